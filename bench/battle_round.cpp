// The online battle's two per-match costs on the shipped intent catalog (v6) and the 90 bpm
// heat track, seen by the host:
// - add: one relay batch of the first 100 of the guest's packets (requests, decisions,
//   segments and snapshots of a one-minute round played by a CPU dancer, stamped, in the
//   relay's shuffled order) into a freshly configured battle;
// - replay_for: the guest's 30-second (45-beat) round rebuilt from its 90 requests (two a beat,
//   every tenth a cancel) among the decisions of its 81 commands and its segments, through a
//   fresh engine to the round's end.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/rng.hpp"
#include "rules/beat_map.hpp"
#include "rules/combo_engine.hpp"
#include "rules/cpu_dancer.hpp"
#include "rules/move_graph.hpp"
#include "rules/score_rules.hpp"
#include "session/battle_packet.hpp"
#include "session/battle_round.hpp"

namespace {

using namespace zel;

// If the beat map file does not load, the map falls back to a generated one at 90 bpm, so the
// tempo arithmetic in these benchmarks still holds.
struct World {
  std::shared_ptr<MoveGraph> graph = MoveGraph::load_from_file("shared/move_definitions/moves_v6.json");
  BeatMap map = BeatMap::load_from_file("game/resources/beatmaps/heat_sao_bento.json").value_or(BeatMap::create(90));
};

// The static is built on the first call, which both benchmarks make during their set-up, so the
// file reads stay out of the timed loops.
const World& world() {
  static const World w;
  return w;
}

// The local player "ana" is also the host, and the guest is "bia". The catalog, engine and tempo
// fields are read from the same world the round is configured with, so they agree with it.
Json host_config(double round_ms) {
  const World& w = world();
  return {{"protocol", 1},        {"catalog", w.graph->catalog_version}, {"engine", w.graph->engine_rules},
          {"rulesVersion", ScoreRules::RULES_VERSION}, {"audio", w.map.id}, {"bpm", w.map.bpm},
          {"beatsPerBar", w.map.beats_per_bar}, {"offsetMs", w.map.offset_s * 1000.0},
          {"roundMs", round_ms},   {"bufferMs", 650.0}, {"id", "m1"}, {"uid", "ana"}, {"otherUid", "bia"},
          {"hostUid", "ana"}};
}

BattleRound configured(double round_ms = 30000.0) {
  BattleRound b;
  b.configure(host_config(round_ms), *world().graph, world().map);
  return b;
}

// The match id and sender repeat the "id" and "otherUid" of host_config. The packet is taken by
// value, so the caller's copy stays unstamped.
Json stamp(Json packet, std::int64_t sequence) {
  packet["matchId"] = "m1";
  packet["uid"] = "bia";
  packet["sequence"] = sequence;
  return packet;
}

// The guest's stream of its round (from `start` to `end`) played at 60 frames a second, stamped
// in sending order.
std::vector<Json> guest_stream(double start, double end) {
  const World& w = world();
  ComboEngine engine(w.graph, w.map);
  engine.reset(start);
  CpuProfile profile;
  for (const auto* m : w.graph->selectable_moves()) profile.moves.push_back(m->id);
  profile.hold_beats = {1.0, 2.0};
  CpuDancer dancer(engine, profile, 5);
  dancer.reset(start);
  std::vector<Json> out;
  double next_snapshot = start + w.map.seconds_to_beats(BattleRound::SNAPSHOT_SECONDS);
  // At 90 bpm a second holds 1.5 beats, so a frame is 1.5 / 60 = 0.025 beat.
  for (double beat = start; beat < end; beat += 1.5 / 60.0) {
    if (auto c = dancer.tick(beat)) {
      out.push_back(BattlePacket::request(*c, c->action, c->modifier, c->direction, w.map.beat_to_time(beat)));
      out.push_back(BattlePacket::decision(*c));
    }
    engine.advance(beat);
    // Draining on every frame places a segment right after the command sent in that frame. Events
    // other than move starts are dropped here.
    for (const auto& e : engine.drain_events()) {
      if (const auto* m = event_as<MoveStartEvent>(e)) out.push_back(BattlePacket::segment(*m));
    }
    if (beat >= next_snapshot) {
      out.push_back(BattlePacket::snapshot(beat));
      // The next snapshot is counted from the frame that sent this one, so the gap is rounded up
      // to whole frames.
      next_snapshot = beat + w.map.seconds_to_beats(BattleRound::SNAPSHOT_SECONDS);
    }
  }
  // Numbering from 1 happens before any shuffle, so the sequence keeps the sending order.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = stamp(out[i], static_cast<std::int64_t>(i) + 1);
  return out;
}

void BM_BattleAdd100Packets(benchmark::State& state) {
  // Beats 90 to 180 last 60 seconds at 90 bpm, matching the 60000 ms round configured below.
  const std::vector<Json> stream = guest_stream(90.0, 180.0);
  if (stream.size() < 100) {
    state.SkipWithError(("the round sent only " + std::to_string(stream.size()) + " packets").c_str());
    return;
  }
  Json batch = Json::array();
  for (std::size_t i = 0; i < 100; ++i) batch.push_back(stream[i]);
  Rng rng(3);
  // A Fisher-Yates shuffle done once from a constant seed: the first step swaps slot 99 with one
  // of slots 0 to 99. Every iteration therefore adds the same order.
  for (std::size_t i = batch.size(); i > 1; --i) {
    std::swap(batch[i - 1], batch[static_cast<std::size_t>(rng.randi_range(0, static_cast<std::int64_t>(i) - 1))]);
  }
  for (auto _ : state) {
    // Each iteration needs a fresh round, since an earlier one already holds these packets. Its
    // set-up and its destruction both fall in paused stretches, leaving add as the timed work.
    state.PauseTiming();
    auto round = std::make_unique<BattleRound>(configured(60000.0));
    state.ResumeTiming();
    round->add(batch);
    benchmark::DoNotOptimize(round->packets.size());
    state.PauseTiming();
    round.reset();
    state.ResumeTiming();
  }
  state.counters["packets"] = 100;
  state.counters["round_packets"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_BattleAdd100Packets)->Unit(benchmark::kMicrosecond);

struct Press {
  const char* action;
  const char* modifier;
  const char* direction;
};

// Nine presses against a cancel on every tenth turn: turns 9, 19, ... 89 fall on entries 0, 1, ...
// 8, so each entry is skipped once and played nine times, 81 commands in all.
const Press CYCLE[] = {
    {"toprock", "", "neutral"}, {"footwork", "", "neutral"}, {"freeze", "", "neutral"}, {"power", "mod_a", "neutral"},
    {"footwork", "", "neutral"}, {"power", "", "neutral"},   {"toprock", "", "down"},    {"power", "", "down"},
    {"footwork", "", "neutral"},
};

// A live engine plays the round and its packets fill the battle once. The timed loop only replays,
// and the live score is the reference for the result.
void BM_BattleReplayRound(benchmark::State& state) {
  const World& w = world();
  BattleRound round = configured();
  ComboEngine live(w.graph, w.map);
  live.reset(45.0);
  Json batch = Json::array();
  std::int64_t seq = 0;
  for (int i = 0; i < 90; ++i) {
    // Presses run from beat 45.02 to 89.52, so the last one still falls before the round's end at
    // 90.
    const double beat = 45.0 + 0.5 * i + 0.02;
    const double time = w.map.beat_to_time(beat);
    if (i % 10 == 9) {
      auto c = live.cancel_intent(beat, time);
      // With nothing to cancel, the request carries 0 as the cancelled sequence. A cancel sends no
      // decision.
      batch.push_back(stamp(BattlePacket::request("cancel", "", "", beat, time, c ? c->cancelled_seq : 0), ++seq));
      continue;
    }
    const Press& p = CYCLE[i % std::size(CYCLE)];
    auto c = live.submit_command(p.action, p.modifier, p.direction, beat, time);
    batch.push_back(stamp(BattlePacket::request(*c, p.action, p.modifier, p.direction, time), ++seq));
    batch.push_back(stamp(BattlePacket::decision(*c), ++seq));
    live.advance(beat);
    for (const auto& e : live.drain_events()) {
      if (const auto* m = event_as<MoveStartEvent>(e)) batch.push_back(stamp(BattlePacket::segment(*m), ++seq));
    }
  }
  round.add(batch);
  // The live engine must reach the same end beat as the replay before the two scores can be
  // compared.
  live.advance(90.0);
  double total = 0.0;
  for (auto _ : state) {
    auto engine = round.replay_for("bia", w.graph, w.map, 90.0);
    total = engine->score().total;
    benchmark::DoNotOptimize(total);
  }
  // The comparison is exact, with no tolerance: the replay has to repeat the same floating-point
  // arithmetic. It checks the last iteration's total.
  if (total != live.score().total) state.SkipWithError("the replay differs from the live round");
  state.counters["requests"] = 90;
  state.counters["packets"] = static_cast<double>(round.packets.size());
}
BENCHMARK(BM_BattleReplayRound)->Unit(benchmark::kMillisecond);

}  // namespace
