/*
 * Holds the state of one battle, from the accepted configuration to the rebuilt score. configure()
 * must succeed first, because add() and keep_sent() do nothing without it. Received packets pass
 * through _admit into `packets`, while the player's own enter through keep_sent; the opponent's
 * segments are also queued by pointer in `segments`. pull_segments empties that queue as the music
 * advances, and replay_for reads the stored requests to recompute a round. Because the queue
 * points into the map, entries must not leave the map while the queue refers to them.
 */
#include "session/battle_round.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "core/utf8.hpp"
#include "rules/replay_log.hpp"

namespace zel {

namespace {

// The value when it is a number, not-a-number otherwise (a missing key, null, a text).
double real_or_nan(const Json& record, std::string_view key) {
  const Json* v = json::find(record, key);
  return v ? json::as_num(*v, NAN) : NAN;
}

// A whole number, 0 when absent, −1 when present but not a whole number.
std::int64_t sequence_of(const Json& record) {
  const Json* v = json::find(record, BattlePacket::SEQUENCE);
  if (!v) return 0;
  if (v->is_number_integer() || v->is_number_unsigned()) {
    // Converting such a value directly would turn it negative. Saturating it instead makes _admit
    // refuse it as above 9999, not as invalid.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return INT64_MAX;
    return v->get<std::int64_t>();
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return -1;
    // The limits lie just inside the 64-bit range (about 9.22e18), so the cast is reached only
    // with a value it can represent.
    return d > 9.0e18 ? INT64_MAX : d < -9.0e18 ? -1 : static_cast<std::int64_t>(d);
  }
  return -1;
}

// A page's or the track's number as a whole number for a text; 0 when it is not one.
long long whole(double value) {
  // The cast cuts towards zero, so a countdown of 3.7 shows as 3; the clamp keeps huge values
  // within what the cast can represent.
  return std::isfinite(value) ? static_cast<long long>(std::clamp(value, -1.0e15, 1.0e15)) : 0;
}

int clamp_int(std::int64_t value, std::int64_t lo) { return static_cast<int>(std::clamp<std::int64_t>(value, lo, INT_MAX)); }

// A peer's value as it goes into the console line: JSON text (so no control character or
// line break of the peer's reaches the console), cut short.
std::string shown(const Json* value) {
  if (!value) return "?";
  std::string text = json::dump(*value);
  return utf8::length(text) > 80 ? utf8::truncate(text, 79) + "…" : text;
}

}  // namespace

bool BattleRound::configure(const Json& value, const MoveGraph& graph, const BeatMap& map) {
  // Everything is worked out in locals first, so a refused record leaves the current
  // configuration, packets and counters as they were.
  auto accepted = BattleConfig::accept(value, graph, map);
  if (!accepted) return false;
  const double round_beats_now = map.seconds_to_beats(accepted->round_ms / 1000.0);
  const double buffer_beats_now = map.seconds_to_beats(accepted->buffer_ms / 1000.0);
  // round_at divides by round_beats, so zero, a negative value and not-a-number must all stop
  // here; the negated test catches the last.
  if (!(round_beats_now > 0.0 && std::isfinite(round_beats_now)) || !std::isfinite(buffer_beats_now)) return false;
  config = std::move(*accepted);
  round_beats = round_beats_now;
  buffer_beats = buffer_beats_now;
  // Both containers are cleared together: once the map is empty, pointers left in `segments` would
  // dangle.
  packets.clear();
  segments.clear();
  last_sequence = 0;
  remote_applied = 0;
  _sent_count = 0;
  return true;
}

void BattleRound::add(const Json& batch) {
  if (!batch.is_array() || !configured()) return;
  bool new_segment = false;
  for (const Json& packet : batch) {
    std::string reason;
    const std::size_t before = segments.size();
    if (_admit(packet, reason) == Outcome::Refused) _refuse(packet, reason);
    new_segment = new_segment || segments.size() != before;
  }
  // One sort after the whole batch is enough, as nothing reads the queue in between. It also
  // places late arrivals: 5 still waiting and 4 just received become 4, 5.
  if (new_segment) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const BattlePacket* a, const BattlePacket* b) { return a->sequence < b->sequence; });
  }
}

BattleRound::Outcome BattleRound::_admit(const Json& record, std::string& reason) {
  if (!record.is_object()) {
    reason = "não é um objeto";
    return Outcome::Refused;
  }
  const Json* match = json::find(record, BattlePacket::MATCH_ID);
  // Compared as text, so a matchId of 7 and one of "7" are the same match.
  if ((match ? json::text_of(*match) : std::string()) != config.id) {
    reason = "de outra partida";
    return Outcome::Refused;
  }
  const Json* uid = json::find(record, BattlePacket::UID);
  if (!uid || !uid->is_string() ||
      (uid->get_ref<const std::string&>() != config.uid && uid->get_ref<const std::string&>() != config.other_uid)) {
    reason = "remetente desconhecido";
    return Outcome::Refused;
  }
  const std::int64_t sequence = sequence_of(record);
  // Covers three cases at once: sequence_of gives 0 for an absent key, −1 for a value that is not
  // whole, and a number below 1 as it stands or as −1.
  if (sequence < 1) {
    reason = "sequência inválida";
    return Outcome::Refused;
  }
  // Beyond four digits the text order of the keys breaks: "10000" sorts before "9999", and
  // replay_for relies on that order.
  if (sequence > BattlePacket::MAX_SEQUENCE) {
    reason = "sequência acima de 9999";
    return Outcome::Refused;
  }

  std::string key = BattlePacket::key_of(uid->get_ref<const std::string&>(), sequence);
  // A packet under the player's own uid is never stored from here, whatever it holds: it is either
  // recognised as an echo or refused.
  if (uid->get_ref<const std::string&>() == config.uid) {
    if (_is_echo(key, record)) return Outcome::Silent;
    reason = "com o uid do próprio jogador";
    return Outcome::Refused;
  }
  // lower_bound serves twice: it finds a packet already stored under the key, and otherwise gives
  // the insertion hint used at the end. Nothing may change the map in between.
  auto found = packets.lower_bound(key);
  if (found != packets.end() && found->first == key) {
    if (BattlePacket::same_content(found->second.data, record)) return Outcome::Silent;
    reason = "sequência repetida com outro conteúdo";
    return Outcome::Refused;
  }

  BattlePacket packet;
  packet.uid = uid->get<std::string>();
  packet.sequence = sequence;
  packet.kind = json::get_str(record, "kind");
  const bool segment = packet.kind == BattlePacket::SEGMENT;
  if (segment) {
    const double beat = real_or_nan(record, "beat");
    if (!std::isfinite(beat)) {
      reason = "segmento com batida inválida";
      return Outcome::Refused;
    }
    const double start = _opponent_start();
    // Both ends are included. With 45 beats per round, a host accepts segments from beat 45 to 90
    // and a guest from 0 to 45.
    if (beat < start || beat > start + round_beats) {
      reason = "segmento fora do round do adversário";
      return Outcome::Refused;
    }
    if (!std::isfinite(real_or_nan(record, "entry")) || !std::isfinite(real_or_nan(record, "blend"))) {
      reason = "segmento com entrada ou mistura inválida";
      return Outcome::Refused;
    }
    packet.beat = beat;
  } else if (packet.kind == BattlePacket::REQUEST) {
    const double beat = real_or_nan(record, "beat");
    if (!std::isfinite(beat) || !std::isfinite(real_or_nan(record, "timeMs"))) {
      reason = "pedido com batida ou tempo inválido";
      return Outcome::Refused;
    }
    packet.beat = beat;
  } else {
    // Other kinds, unknown ones included, are stored without checks on their fields, since
    // pull_segments and replay_for pass them over.
    packet.beat = json::get_num(record, "beat", 0.0);
  }
  packet.data = record;
  auto stored = packets.emplace_hint(found, std::move(key), std::move(packet));
  // A std::map never moves its elements when others are inserted, so this pointer holds until the
  // entry itself is removed.
  if (segment) segments.push_back(&stored->second);
  return Outcome::Stored;
}

bool BattleRound::_is_echo(const std::string& key, const Json& record) const {
  // The relay numbers this player's packets as keep_sent did unless something was lost on
  // the way; the whole own range is searched only then.
  auto same = packets.find(key);
  if (same != packets.end() && BattlePacket::same_content(same->second.data, record)) return true;
  // Keys that start with "uid/" sort from "uid/" up to, but not including, "uid0", which bounds
  // the search to one stretch of the map.
  const std::string from = config.uid + "/";
  const std::string to = config.uid + "0";  // '0' follows '/'
  for (auto it = packets.lower_bound(from); it != packets.end() && it->first < to; ++it) {
    // The uid is compared again because the range can hold another player's keys: for the uid
    // "ana", a packet of "ana/b" has the key "ana/b/0001" and falls inside it.
    if (it->second.uid == config.uid && BattlePacket::same_content(it->second.data, record)) return true;
  }
  return false;
}

void BattleRound::_refuse(const Json& packet, std::string_view reason) const {
  // The packet may have been refused for not being an object, so its keys are looked up only when
  // it is one; shown() prints "?" for a null pointer.
  const Json* uid = packet.is_object() ? json::find(packet, BattlePacket::UID) : nullptr;
  const Json* sequence = packet.is_object() ? json::find(packet, BattlePacket::SEQUENCE) : nullptr;
  console::tagged(TAG, strf("pacote recusado: %s #%s: %.*s", shown(uid).c_str(), shown(sequence).c_str(),
                            static_cast<int>(reason.size()), reason.data()));
}

const BattlePacket* BattleRound::keep_sent(const Json& record) {
  // Tested before counting, so a packet that is not kept uses up no number; 9999 is the last one
  // given.
  if (!configured() || !record.is_object() || _sent_count >= BattlePacket::MAX_SEQUENCE) return nullptr;
  BattlePacket packet;
  packet.uid = config.uid;
  packet.sequence = ++_sent_count;
  packet.kind = json::get_str(record, "kind");
  packet.beat = json::get_num(record, "beat", 0.0);
  packet.data = record;
  // The stamps replace any the record already carried. _is_echo still matches the relay's copy,
  // because same_content leaves stamps out.
  packet.data[std::string(BattlePacket::MATCH_ID)] = config.id;
  packet.data[std::string(BattlePacket::UID)] = config.uid;
  packet.data[std::string(BattlePacket::SEQUENCE)] = packet.sequence;
  std::string key = packet.key();
  // The returned pointer stays usable until configure() clears the map or the battle is destroyed.
  // An own segment is not queued in `segments`, which is for the opponent's alone.
  return &packets.insert_or_assign(std::move(key), std::move(packet)).first->second;
}

double BattleRound::_opponent_start() const { return config.is_host() ? round_beats : 0.0; }

bool BattleRound::is_mine(int round) const {
  if (!configured()) return false;
  if (round == 0) return config.is_host();
  if (round == 1) return !config.is_host();
  return false;
}

int BattleRound::round_at(double visual_beat) const {
  // The negated comparison sends not-a-number to −1 along with the negative beats.
  if (!(visual_beat >= 0.0)) return -1;
  const double r = std::floor(visual_beat / round_beats);
  // Capped while still a real, so a huge beat never reaches the cast. With 45 beats per round,
  // 44.9 gives 0, 45 gives 1 and 90 gives 2.
  return r >= 2.0 ? 2 : static_cast<int>(r);
}

std::string BattleRound::avatar_for_round(int round) const {
  const std::string given = json::get_str(config.record, round == 0 ? "hostAvatar" : "guestAvatar", MENTOR);
  const std::string base = AvatarConfig::canonical_base(given);
  const std::vector<std::string> open = AvatarConfig::public_bases();
  // An id that is not public falls back to the mentor, so the page cannot make the stage show a
  // base outside the public list.
  return std::find(open.begin(), open.end(), base) != open.end() ? base : std::string(MENTOR);
}

std::optional<AvatarLook> BattleRound::appearance_for_round(int round) const {
  const std::string base = avatar_for_round(round);
  if (base == MENTOR) return std::nullopt;
  if (!AvatarConfig::is_premade(base)) {
    const Json* look = json::find(config.record, round == 0 ? "hostLook" : "guestLook");
    // A look is used only when its own base agrees with the round's avatar; for a premade base the
    // look sent is not even read.
    if (look && look->is_object() && AvatarConfig::canonical_base(json::get_str(*look, "base")) == base) {
      return AvatarConfig::sanitize(*look).config;
    }
  }
  return AvatarConfig::defaults(base);
}

std::vector<Ref<MoveStartEvent>> BattleRound::pull_segments(double view_beat, const MoveGraph& graph) {
  std::vector<Ref<MoveStartEvent>> out;
  // Only the head is examined, which keeps sequence order even when beats disagree with it: with
  // beats 12 then 10 waiting, a view beat of 11 takes neither.
  while (!segments.empty() && segments.front()->beat <= view_beat) {
    const BattlePacket& packet = *segments.front();
    // The reference outlives the pop, since the queue holds pointers and the packet stays in
    // `packets`, where it still answers for repeats.
    segments.pop_front();
    // A segment arriving after a later one has played is dropped: once 5 has played, 4 would take
    // the dancer back.
    if (packet.sequence <= last_sequence) continue;
    const MoveDefinition* move = graph.get_move(json::get_str(packet.data, "move"));
    if (!move) continue;
    // Moves on only when a segment is really played; one whose move is unknown leaves it
    // unchanged.
    last_sequence = packet.sequence;
    ++remote_applied;
    // Kept at 0 or above so that the clamps below never get an upper bound under their lower one.
    const double length = std::max(move->duration_beats, 0.0);
    auto start = std::make_shared<MoveStartEvent>();
    start->move_id = move->id;
    start->animation = move->animation;
    start->beat = packet.beat;
    start->anim_offset_beats = std::clamp(json::get_num(packet.data, "entry"), 0.0, length);
    start->blend_beats = std::clamp(json::get_num(packet.data, "blend"), 0.0, length);
    start->loop = json::get_bool(packet.data, "loop");
    start->cause_seq = clamp_int(json::get_int(packet.data, "cause"), 0);
    out.push_back(std::move(start));
  }
  return out;
}

std::unique_ptr<ComboEngine> BattleRound::replay_for(std::string_view uid, std::shared_ptr<MoveGraph> graph,
                                                     const BeatMap& map, double end_beat) const {
  // Any uid other than the host's is taken as the guest's.
  const double start = uid == config.host_uid ? 0.0 : round_beats;
  // With 45 beats per round, a host's end beat of 60 becomes 45. One that is not finite becomes
  // the start, which gives an engine with nothing played.
  const double end = std::isfinite(end_beat) ? std::clamp(end_beat, start, start + round_beats) : start;

  ReplayLog replay;
  double previous = start;
  // Key order is sequence order within one uid, thanks to the zero padding; the filter below drops
  // the other player's packets and the other kinds.
  for (const auto& [key, packet] : packets) {
    if (packet.uid != uid || packet.kind != BattlePacket::REQUEST) continue;
    // Beats of 10, 9.5 and 11 are replayed as 10, 10 and 11. `previous` starts at `start` and
    // never passes `end`, so the clamp's bounds stay in order.
    const double beat = std::clamp(packet.beat, previous, end);
    previous = beat;
    const double time_s = json::get_num(packet.data, "timeMs") / 1000.0;
    if (json::get_str(packet.data, "action") == BattlePacket::CANCEL_ACTION) {
      auto cancel = std::make_shared<CancelEvent>();
      cancel->beat = beat;
      cancel->time_s = time_s;
      replay.events.push_back(std::move(cancel));
    } else {
      auto command = std::make_shared<CommandEvent>();
      command->action = json::get_str(packet.data, "action");
      command->modifier = json::get_str(packet.data, "modifier");
      command->direction = json::get_str(packet.data, "direction");
      command->beat = beat;
      command->time_s = time_s;
      replay.events.push_back(std::move(command));
    }
  }
  // The replay refuses a run whose end lies far past its last command (an idle round of many
  // minutes): it runs to that bound and the engine is advanced the rest of the way here.
  const double tail = ReplayLog::MAX_TAIL_BARS * map.beats_per_bar;
  // With no requests `previous` is still the round's start, so the allowed tail is counted from
  // there.
  replay.header = {{"start_beat", start}, {"end_beat", std::min(end, previous + tail)}};
  std::unique_ptr<ComboEngine> engine = replay.resimulate(graph, map);
  // When the replay gives no engine, a fresh one reset at the round's start takes its place, so
  // the caller gets an engine either way. `graph` is moved only here, after its last other use.
  if (!engine) {
    engine = std::make_unique<ComboEngine>(std::move(graph), map);
    engine->reset(start);
  }
  // Covers the stretch cut off by the tail bound, or the whole round when the engine is the fresh
  // one.
  engine->advance(end);
  return engine;
}

std::string BattleRound::mode_text(double bpm, int round, bool mine, double countdown) {
  const long long shown_bpm = whole(std::round(bpm));
  if (round < 0) return strf("%lld BPM · INÍCIO EM %lld", shown_bpm, whole(countdown));
  // The index is capped so that 2, the finished battle, still reads "2/2".
  return strf("%lld BPM · %d/2 · %s", shown_bpm, std::min(round, 1) + 1, mine ? "SEU ROUND" : "ROUND DO ADVERSÁRIO");
}

// The segment count is the number pull_segments has given out since configure(); the other values
// are the caller's, passed on unchanged.
Json BattleRound::report(int round, bool mine, double remote_replay_score, double drift_ms) const {
  return {{"round", round},
          {"mine", mine},
          {"remote_segments", remote_applied},
          {"remote_replay_score", remote_replay_score},
          {"drift_ms", drift_ms}};
}

}  // namespace zel
