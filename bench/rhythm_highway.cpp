// The rhythm highway's frame: one advance and one lane tap with 16 notes on screen (a chart of
// eight notes a second shown two seconds ahead), at 60 frames a second of song time.
#include <benchmark/benchmark.h>

#include <vector>

#include "session/rhythm_highway.hpp"

namespace {

void BM_HighwayAdvanceAndTap(benchmark::State& state) {
  std::vector<double> times;
  for (int i = 0; i < 16; ++i) times.push_back(i * 0.125);
  zel::RhythmTrainingConfig config;
  config.lookahead_beats = 4.0;  // 2 s at 120 BPM
  zel::RhythmHighwayState chart(zel::BeatMap::create(120), zel::TimingJudge(70, 140, 140), times, 2.0, config, 0.0);
  double t = 10.0;
  chart.advance(t);
  std::size_t on_screen = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    t += 1.0 / 60.0;
    chart.advance(t);
    on_screen += chart.notes.size();
    ++frames;
    auto hit = chart.tap(zel::RhythmHighwayState::LEFT, t, t);
    benchmark::DoNotOptimize(hit);
  }
  state.counters["notes_on_screen"] = frames ? static_cast<double>(on_screen) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_HighwayAdvanceAndTap);

}  // namespace
