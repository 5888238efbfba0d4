/*
 * Decides whether the page's battle record can be played here and copies out the fields the battle
 * needs. accept() stops at the first check that fails; the small readers above it turn a missing
 * or wrongly typed value into none or false, so such a value ends in a refusal and not in a
 * default. Track, graph and rules must match the local ones because BattleRound replays the
 * opponent's requests with them.
 */
#include "session/battle_config.hpp"

#include <cmath>

#include "rules/score_rules.hpp"

namespace zel {

namespace {

// The value as text (a number as its JSON text), as the page's script would compare it.
bool text_is(const Json& record, std::string_view key, std::string_view expected) {
  const Json* v = json::find(record, key);
  return v && json::text_of(*v) == expected;
}

// The value as a real, none when it is not a number.
std::optional<double> real(const Json& record, std::string_view key) {
  const Json* v = json::find(record, key);
  if (!v || !v->is_number()) return std::nullopt;
  return json::as_num(*v);
}

// The value as an integer (a whole real counts), none otherwise.
std::optional<std::int64_t> integer(const Json& record, std::string_view key) {
  const Json* v = json::find(record, key);
  if (!v || !v->is_number()) return std::nullopt;
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // 4.0 gives 4, 4.5 gives none. The bound is tested before the cast because a real outside the
    // integer's range has no defined conversion.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return json::get_int(record, key);
}

std::optional<std::string> text(const Json& record, std::string_view key) {
  const Json* v = json::find(record, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

}  // namespace

std::optional<BattleConfig> BattleConfig::accept(const Json& value, const MoveGraph& graph, const BeatMap& map) {
  if (!value.is_object() || value.empty()) return std::nullopt;
  for (std::string_view key : REQUIRED) {
    if (!json::find(value, key)) return std::nullopt;
  }
  // An empty optional never equals a plain number, so this one comparison also refuses a missing
  // or non-numeric protocol; beatsPerBar below relies on the same.
  if (integer(value, "protocol") != PROTOCOL) return std::nullopt;
  if (!text_is(value, "catalog", graph.catalog_version) || !text_is(value, "engine", graph.engine_rules) ||
      !text_is(value, "rulesVersion", ScoreRules::RULES_VERSION) || !text_is(value, "audio", map.id)) {
    return std::nullopt;
  }
  const auto bpm = real(value, "bpm");
  const auto offset_ms = real(value, "offsetMs");
  if (!bpm || *bpm != map.bpm || integer(value, "beatsPerBar") != map.beats_per_bar) return std::nullopt;
  if (!offset_ms || *offset_ms / 1000.0 != map.offset_s) return std::nullopt;

  BattleConfig out;
  const auto round_ms = real(value, "roundMs");
  const auto buffer_ms = real(value, "bufferMs");
  // Written as a negated range so that not-a-number, for which both comparisons are false, is
  // refused too.
  if (!round_ms || !(*round_ms >= MIN_ROUND_MS && *round_ms <= MAX_ROUND_MS)) return std::nullopt;
  if (!buffer_ms || !(*buffer_ms >= 0.0 && *buffer_ms <= MAX_BUFFER_MS)) return std::nullopt;
  out.round_ms = *round_ms;
  out.buffer_ms = *buffer_ms;

  const auto uid = text(value, "uid");
  const auto other = text(value, "otherUid");
  const auto host = text(value, "hostUid");
  if (!uid || !other || !host) return std::nullopt;
  if (uid->empty() || other->empty() || *uid == *other) return std::nullopt;
  if (*host != *uid && *host != *other) return std::nullopt;
  // The pointer is not null here: the loop over REQUIRED has already found the id.
  out.id = json::text_of(*json::find(value, "id"));
  out.uid = *uid;
  out.other_uid = *other;
  out.host_uid = *host;
  out.record = value;
  return out;
}

}  // namespace zel
