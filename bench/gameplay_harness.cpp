// The offline gameplay harness on the technical dancer built from the legacy animation manifest,
// over moves_v4 at 95 bpm:
//   - FullRun: `run` of the FULL script to beat 64 (about 2,430 steps at 60 steps per second,
//     each with the engine, the presenter, the dancer's sync and step and one modifier pass, and
//     a frame record), construction outside the timing;
//   - Construction: the harness made and its dancer set up (the clip library built) and freed;
//   - Reports: switch_report and max_steps over a finished FULL run.
#include <benchmark/benchmark.h>

#include <memory>

#include "dancer/dancer_animator.hpp"
#include "session/gameplay_harness.hpp"

namespace {

using namespace zel;

void BM_HarnessFullRun(benchmark::State& state) {
  std::size_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto harness = std::make_unique<GameplayHarness>();
    if (!harness->status.ok || harness->dancer->avatar != "technical" || !harness->dancer->library_active()) {
      state.SkipWithError("harness not set up");
      break;
    }
    state.ResumeTiming();
    harness->run(GameplayHarness::FULL, 64.0);
    state.PauseTiming();
    frames = harness->frames.size();
    if (harness->moves_played() != GameplayHarness::FULL_EXPECTED) state.SkipWithError("unexpected moves");
    harness.reset();
    state.ResumeTiming();
  }
  state.counters["steps"] = double(frames);
}
BENCHMARK(BM_HarnessFullRun)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HarnessConstruction(benchmark::State& state) {
  for (auto _ : state) {
    GameplayHarness harness;
    benchmark::DoNotOptimize(harness.dancer);
  }
}
BENCHMARK(BM_HarnessConstruction)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HarnessReports(benchmark::State& state) {
  GameplayHarness harness;
  harness.run(GameplayHarness::FULL, 64.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(harness.switch_report());
    benchmark::DoNotOptimize(harness.max_steps());
  }
}
BENCHMARK(BM_HarnessReports)->Unit(benchmark::kMicrosecond);

}  // namespace
