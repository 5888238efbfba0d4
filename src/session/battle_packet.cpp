/*
 * Builds the records a player sends during a battle, and gives packets their storage key and their
 * notion of equality. The builders fill in only the fields of their kind; the stamps come later,
 * from the relay or from BattleRound::keep_sent. BattleRound files packets under key_of and uses
 * same_content to tell a repeat or an echo from a conflicting packet.
 */
#include "session/battle_packet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/strf.hpp"

namespace zel {

namespace {

bool is_stamp(std::string_view key) {
  return key == BattlePacket::MATCH_ID || key == BattlePacket::UID || key == BattlePacket::SEQUENCE;
}

// Equal counts let same_content walk one record only: when both hold as many keys and each of the
// first's is found in the second, the second can have no extra one.
std::size_t content_size(const Json& record) {
  std::size_t n = 0;
  for (const auto& [key, value] : record.items()) n += is_stamp(key) ? 0 : 1;
  return n;
}

}  // namespace

std::string BattlePacket::key_of(std::string_view uid, std::int64_t sequence) {
  if (sequence < 0) {
    return strf("%.*s/%04lld", static_cast<int>(uid.size()), uid.data(), static_cast<long long>(sequence));
  }
  // Every packet of a batch is keyed: written by hand, as printf's "%04lld" would.
  char digits[24];
  // to_chars writes no terminating zero, so the length comes from the end pointer; 24 characters
  // are enough for the 19 digits of the largest 64-bit value.
  const auto end = std::to_chars(digits, digits + sizeof digits, sequence).ptr;
  const std::size_t n = static_cast<std::size_t>(end - digits);
  std::string key;
  key.reserve(uid.size() + 1 + std::max<std::size_t>(n, 4));
  key.append(uid).push_back('/');
  // 7 becomes "0007"; 12345 stays as it is.
  if (n < 4) key.append(4 - n, '0');
  key.append(digits, n);
  return key;
}

bool BattlePacket::same_content(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object()) return a == b;
  if (content_size(a) != content_size(b)) return false;
  for (const auto& [key, value] : a.items()) {
    if (is_stamp(key)) continue;
    const Json* other = json::find(b, key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

Json BattlePacket::request(const EngineEvent& event, std::string_view action, std::string_view modifier,
                           std::string_view direction, double song_time_s) {
  double beat = 0.0;
  std::int64_t cause = 0;
  // An event that is neither a command nor a cancel leaves beat and cause at 0.
  if (const auto* c = event_as<CommandEvent>(event)) {
    beat = c->beat;
    cause = c->seq;
  } else if (const auto* x = event_as<CancelEvent>(event)) {
    beat = x->beat;
    cause = x->cancelled_seq;
  }
  return request(action, modifier, direction, beat, song_time_s, cause);
}

Json BattlePacket::request(std::string_view action, std::string_view modifier, std::string_view direction,
                           double beat, double song_time_s, std::int64_t cause) {
  const double ms = std::round(song_time_s * 1000.0);
  // The finite test guards the cast, since clamping does not remove not-a-number and converting it
  // to an integer is undefined. 12.3456 s gives 12346; a time that is not finite gives 0.
  return {{"kind", REQUEST},
          {"action", action},
          {"modifier", modifier},
          {"direction", direction},
          {"beat", beat},
          {"timeMs", std::isfinite(ms) ? static_cast<std::int64_t>(std::clamp(ms, -9.0e15, 9.0e15)) : 0},
          {"cause", std::max<std::int64_t>(cause, 0)}};
}

Json BattlePacket::decision(const CommandEvent& command) {
  return {{"kind", DECISION},
          {"beat", command.beat},
          {"cause", command.seq},
          {"accepted", command.accepted},
          {"move", command.requested_move}};
}

Json BattlePacket::segment(const MoveStartEvent& start) {
  return {{"kind", SEGMENT},
          {"move", start.move_id},
          {"beat", start.beat},
          {"entry", start.anim_offset_beats},
          {"blend", start.blend_beats},
          {"loop", start.loop},
          {"cause", start.cause_seq}};
}

Json BattlePacket::snapshot(double visual_beat) { return {{"kind", SNAPSHOT}, {"beat", visual_beat}}; }

Json BattlePacket::result(double score_total) { return {{"kind", RESULT}, {"score", score_total}}; }

}  // namespace zel
