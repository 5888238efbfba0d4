#pragma once
// One packet of an online battle: a record with a `kind` and the fields of its kind, sent to
// the page as JSON text. The page's relay adds three stamps before the packets come back in
// "events" batches: `matchId` (the configuration's id), `uid` (the sender) and `sequence` (an
// integer above 0 counting the sender's packets).
//
//   kind        fields                                          sent
//   "request"   action, modifier, direction, beat, timeMs,      for every command and cancel
//               cause (the command's seq, a cancel's
//               cancelled_seq; at least 0)
//   "decision"  beat, cause, accepted, move (requested_move)    after each request not a cancel
//   "segment"   move, beat, entry (anim_offset_beats),          each segment played on the
//               blend (blend_beats), loop, cause (cause_seq)    dancer while the player inputs
//   "snapshot"  beat (the visual beat)                          every 5 s of the player's round
//   "result"    score (the engine's score total)                once, when the round ends
//
// Only "request" and "segment" packets are read back by the game. The builders below make what
// the training scene sends; timeMs is the song time in whole milliseconds.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "rules/engine_events.hpp"

namespace zel {

struct BattlePacket {
  static constexpr std::string_view REQUEST = "request";
  static constexpr std::string_view DECISION = "decision";
  static constexpr std::string_view SEGMENT = "segment";
  static constexpr std::string_view SNAPSHOT = "snapshot";
  static constexpr std::string_view RESULT = "result";
  static constexpr std::string_view CANCEL_ACTION = "cancel";
  // The relay's stamps.
  static constexpr std::string_view MATCH_ID = "matchId";
  static constexpr std::string_view UID = "uid";
  static constexpr std::string_view SEQUENCE = "sequence";
  // Keys are the uid, "/" and the sequence with at least four digits, so their text order is
  // sequence order up to here; no packet above it is kept.
  static constexpr std::int64_t MAX_SEQUENCE = 9999;

  Json data = Json::object();  // the whole record, stamps included
  std::string kind;
  std::string uid;
  std::int64_t sequence = 0;
  double beat = 0.0;  // the record's `beat` (requests and segments); 0 when it has none

  // "%s/%04d"
  static std::string key_of(std::string_view uid, std::int64_t sequence);
  std::string key() const { return key_of(uid, sequence); }
  // Whether the two records hold the same keys and values, stamps left out (numbers compare
  // by value, so 3 and 3.0 are the same, as after a trip through the page's script).
  static bool same_content(const Json& a, const Json& b);

  // --- what the training scene sends ---------------------------------------------------------
  // For a command (its beat and seq) or a cancel (its beat and cancelled_seq); cause never
  // below 0; timeMs the song time × 1000 to the nearest whole number.
  static Json request(const EngineEvent& event, std::string_view action, std::string_view modifier,
                      std::string_view direction, double song_time_s);
  static Json request(std::string_view action, std::string_view modifier, std::string_view direction, double beat,
                      double song_time_s, std::int64_t cause);
  static Json decision(const CommandEvent& command);
  static Json segment(const MoveStartEvent& start);
  static Json snapshot(double visual_beat);
  static Json result(double score_total);
};

}  // namespace zel
