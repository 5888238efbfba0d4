/*
 * Times two small beat-map operations, judging a beat and converting seconds to beats, with an
 * input that moves on after each call so the argument keeps changing.
 */
#include <benchmark/benchmark.h>

#include "rules/beat_map.hpp"

namespace {

void BM_JudgeBeat(benchmark::State& state) {
  zel::BeatMap map = zel::BeatMap::create(95);
  zel::TimingJudge judge;
  double beat = 0.0;
  for (auto _ : state) {
    auto j = judge.judge_beat(map, beat);
    benchmark::DoNotOptimize(j);
    // Steps of 0.37 land on shifting fractions of a beat: 0, 0.37, 0.74, then 1.11.
    beat += 0.37;
  }
}
BENCHMARK(BM_JudgeBeat);

void BM_TimeToBeat(benchmark::State& state) {
  zel::BeatMap map = zel::BeatMap::create(95, 0.12);
  double t = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.time_to_beat(t));
    t += 0.016;
  }
}
BENCHMARK(BM_TimeToBeat);

}  // namespace
