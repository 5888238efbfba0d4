#pragma once
// The dancer roster: every named dancer with its kind, display name, moveset (which chapter
// moves it may dance and its own signature clips) and presence as a CPU training partner.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

class BboyRoster {
 public:
  static constexpr std::string_view PATH = "game/data/roster/bboys_v1.json";
  static constexpr std::string_view SCHEMA = "bboy_roster_v1";
  static const std::vector<std::string> STATUSES;  // "planned", "captured", "approved"
  static const std::vector<std::string> KINDS;     // "mentor", "premade", "player", "real", "cpu"

  // The parsed file; empty when it could not be read.
  Json data = Json::object();

  static BboyRoster load_default();
  // A file that cannot be read or is not a JSON object gives an empty roster.
  static BboyRoster load_from_file(const std::string& path);
  static BboyRoster from_dict(const Json& data);

  std::vector<std::string> ids() const;
  bool has(std::string_view id) const;
  // The dancer entry; an empty object for an id the roster lacks.
  Json entry(std::string_view id) const;
  std::string display_name(std::string_view id) const;

  // The catalog is given as its move ids in catalog order.
  std::vector<std::string> base_move_ids(const std::vector<std::string>& catalog_moves) const;
  std::vector<std::string> allowed_moves(std::string_view id, const std::vector<std::string>& catalog_moves,
                                         const std::vector<std::string>& learned = {}) const;
  // One row per catalog move: {move_id, source ("base" or "signature"), clip, status}.
  Json moveset(std::string_view id, const std::vector<std::string>& catalog_moves) const;
  // The approved signature clip of the dancer for the move, or "".
  std::string signature_clip(std::string_view id, std::string_view move_id) const;
  // Entries whose presence says cpu_always_available, in file order.
  std::vector<Json> cpu_partners() const;
  std::vector<std::string> validate(const std::vector<std::string>& catalog_moves) const;

 private:
  const Json* _find(std::string_view id) const;
  std::map<std::string, size_t, std::less<>> _index;  // id -> position in data["bboys"]
};

}  // namespace zel
