#pragma once
// The configuration of one online battle, as the host page sends it in a "battle" service
// event, and the checks that decide whether this game can play it.
//
//   key           type     check
//   protocol      integer  1
//   catalog       text     the move graph's catalog_version
//   engine        text     the move graph's engine_rules ("" for the legacy rules)
//   rulesVersion  text     the score rules' version
//   audio         text     the beat map's id
//   bpm           real     the beat map's bpm, exactly
//   beatsPerBar   integer  the beat map's beats_per_bar
//   offsetMs      real     / 1000, the beat map's offset_s, exactly
//   roundMs       real     length of one round: finite, MIN_ROUND_MS..MAX_ROUND_MS
//   bufferMs      real     delay of the opponent's playback: finite, 0..MAX_BUFFER_MS
//   id            text     the match id (a number as its text); packets of other matches
//                          are dropped
//   uid           text     this player's id, not empty
//   otherUid      text     the opponent's id, not empty and not uid
//   hostUid       text     uid or otherUid: the host dances the first round
//   hostAvatar, guestAvatar   optional avatar base ids ("tavico" when absent)
//   hostLook, guestLook       optional avatar looks
// Every key from protocol to hostUid is required. The first four texts and the id are read as
// the page's script would print them (a number as its JSON text); the reals and integers must
// be numbers, compared exactly; the three uids must be texts. The round and
// buffer bounds keep a hostile page from making the round length zero or not a number (it
// divides the song into rounds).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "rules/beat_map.hpp"
#include "rules/move_graph.hpp"

namespace zel {

struct BattleConfig {
  static constexpr int PROTOCOL = 1;
  static constexpr double MIN_ROUND_MS = 1000.0;
  static constexpr double MAX_ROUND_MS = 600000.0;
  static constexpr double MAX_BUFFER_MS = 10000.0;
  static constexpr std::array<std::string_view, 14> REQUIRED{
      "protocol", "catalog", "engine", "rulesVersion", "audio", "bpm",      "beatsPerBar",
      "offsetMs", "roundMs", "bufferMs", "id",         "uid",   "otherUid", "hostUid"};

  // The record as the page sent it; empty until accepted.
  Json record = Json::object();
  std::string id;
  std::string uid;
  std::string other_uid;
  std::string host_uid;
  double round_ms = 0.0;
  double buffer_ms = 0.0;

  bool empty() const { return record.empty(); }
  bool is_host() const { return !empty() && uid == host_uid; }

  // The configuration when every check above holds for this graph and beat map, else none.
  static std::optional<BattleConfig> accept(const Json& value, const MoveGraph& graph, const BeatMap& map);
};

}  // namespace zel
