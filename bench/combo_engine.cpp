// The engine over a long run at 95 bpm with one command a beat on the legacy catalog v4: ten
// minutes (950 commands) and thirty minutes (2,850). The cost of one command (its submission
// plus the advance to the next beat) at the start and at the end of the run, the score's share
// of it at the end, the resimulation of the whole run from its replay, and the reading of the
// replay's text followed by that resimulation. The argument of each figure is the run's length
// in minutes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "rules/replay_log.hpp"
#include "rules/score_rules.hpp"

namespace {

using namespace zel;

constexpr int COMMANDS_PER_MINUTE = 95;

struct Press {
  const char* action;
  const char* modifier;
  const char* direction;
};

// A mix that keeps every kind of step busy: bridges, loops, a power move, freezes, repeats.
const Press CYCLE[] = {
    {"toprock", "", "right"},  {"footwork", "", "neutral"}, {"footwork", "", "right"}, {"power", "mod_a", "neutral"},
    {"footwork", "", "right"}, {"freeze", "", "neutral"},   {"footwork", "", "neutral"}, {"power", "", "neutral"},
    {"power", "", "neutral"},  {"power", "", "down"},       {"footwork", "", "right"}, {"toprock", "", "down"},
};

double command_beat(int i) { return 1.9 + i; }

void submit(ComboEngine& e, int i) {
  const Press& p = CYCLE[i % (sizeof(CYCLE) / sizeof(CYCLE[0]))];
  e.submit_command(p.action, p.modifier, p.direction, command_beat(i));
  e.advance(command_beat(i) + 1.0);
}

std::shared_ptr<MoveGraph> graph() {
  static std::shared_ptr<MoveGraph> g = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
  return g;
}

int run_commands(const benchmark::State& state) { return static_cast<int>(state.range(0)) * COMMANDS_PER_MINUTE; }

// The engine after the first `commands` commands of the run.
std::unique_ptr<ComboEngine> engine_after(int commands) {
  auto e = std::make_unique<ComboEngine>(graph(), BeatMap::create(95));
  e->reset(0.0);
  for (int i = 0; i < commands; ++i) submit(*e, i);
  return e;
}

// The whole run, built once per length.
const ComboEngine& whole_run(int commands) {
  static std::map<int, std::unique_ptr<ComboEngine>> runs;
  auto& slot = runs[commands];
  if (!slot) slot = engine_after(commands);
  return *slot;
}

// The commands [at, at + STRETCH) played on a copy of the engine at that point of the run; the
// time reported is the mean per command, and only the commands are timed.
constexpr int STRETCH = 50;

// The "score_us" counter is one score over the same logs (each command computes one), so the
// command's own cost is the time less that counter.
void time_commands_from(benchmark::State& state, int at) {
  using clock = std::chrono::steady_clock;
  const auto base = engine_after(at);
  double score_s = 0.0;
  std::int64_t scores = 0;
  for (auto _ : state) {
    ComboEngine e = *base;
    // A copied log has no spare room; the run's own log grows geometrically.
    e.event_log.reserve(e.event_log.size() * 2);
    double command_s = 0.0;
    for (int i = at; i < at + STRETCH; ++i) {
      const auto t0 = clock::now();
      submit(e, i);
      const auto t1 = clock::now();
      benchmark::DoNotOptimize(ScoreRules::compute(e.event_log));
      const auto t2 = clock::now();
      command_s += std::chrono::duration<double>(t1 - t0).count();
      score_s += std::chrono::duration<double>(t2 - t1).count();
      ++scores;
    }
    state.SetIterationTime(command_s / STRETCH);
  }
  state.counters["events"] = static_cast<double>(base->event_log.size());
  state.counters["score_us"] = scores ? score_s / static_cast<double>(scores) * 1e6 : 0.0;
}

void BM_CommandAtStart(benchmark::State& state) { time_commands_from(state, 0); }
BENCHMARK(BM_CommandAtStart)->UseManualTime()->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_CommandAtEnd(benchmark::State& state) { time_commands_from(state, run_commands(state) - STRETCH); }
BENCHMARK(BM_CommandAtEnd)->Arg(10)->Arg(30)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// The score each command recomputes over the whole log, at the end of the run.
void BM_ScoreAtEnd(benchmark::State& state) {
  const ComboEngine& e = whole_run(run_commands(state));
  for (auto _ : state) benchmark::DoNotOptimize(ScoreRules::compute(e.event_log));
  state.counters["events"] = static_cast<double>(e.event_log.size());
}
BENCHMARK(BM_ScoreAtEnd)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_ResimulateRun(benchmark::State& state) {
  const ComboEngine& e = whole_run(run_commands(state));
  const ReplayLog replay = ReplayLog::from_engine(e);
  for (auto _ : state) benchmark::DoNotOptimize(replay.resimulate(graph(), e.beat_map));
  state.counters["events"] = static_cast<double>(e.event_log.size());
}
BENCHMARK(BM_ResimulateRun)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Reading the saved replay's text, then rebuilding its run: what loading a replay costs.
void BM_LoadAndResimulate(benchmark::State& state) {
  const ComboEngine& e = whole_run(run_commands(state));
  const std::string text = ReplayLog::from_engine(e, {{"mode", "training"}}).to_json();
  for (auto _ : state) {
    auto replay = ReplayLog::from_json(text);
    benchmark::DoNotOptimize(replay->resimulate(graph(), e.beat_map));
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadAndResimulate)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Reading alone.
void BM_ReplayFromJson(benchmark::State& state) {
  const ComboEngine& e = whole_run(run_commands(state));
  const std::string text = ReplayLog::from_engine(e, {{"mode", "training"}}).to_json();
  for (auto _ : state) benchmark::DoNotOptimize(ReplayLog::from_json(text));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReplayFromJson)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
