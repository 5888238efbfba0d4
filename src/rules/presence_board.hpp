#pragma once
// Who is in the circle now: the roster's CPU training partners followed by the players of the
// host page's presence feed, sanitised and capped.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "rules/bboy_roster.hpp"

namespace zel {

struct PresenceRow {
  std::string uid;
  std::string nickname;
  std::string bboy;
  std::string status;
  std::string note;  // CPU partners only

  Json to_dict() const;
};

struct PresenceState {
  std::string_view id;
  std::string_view label;
  std::string_view color;
};

class PresenceBoard {
 public:
  static constexpr size_t MAX_ENTRIES = 24;
  static constexpr size_t MAX_UID = 128;
  static constexpr size_t MAX_NICKNAME = 24;
  static constexpr size_t MAX_BBOY = 32;
  static const std::vector<PresenceState> STATES;
  static const PresenceState* state(std::string_view id);

  std::string source = "none";
  std::vector<PresenceRow> entries;

  // Feed items in order while fewer than MAX_ENTRIES rows are kept. Items that are not objects,
  // whose uid is not a text of 1 to 128 code points, or whose uid claims a CPU partner ("cpu:")
  // are skipped and do not count.
  static std::vector<PresenceRow> sanitize(const Json& raw);
  void set_feed(const Json& raw);
  std::vector<PresenceRow> rows(const BboyRoster& roster, std::string_view own_uid = "") const;
  int online_count(std::string_view own_uid = "") const;
};

}  // namespace zel
