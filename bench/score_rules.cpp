// Score of a long run: one command a beat at 95 bpm, each followed by the
// start of its move, with a displaced command and a looping cycle now and then
// (about 2,000 events for ten minutes, 6,000 for thirty; the argument is the
// run's length in minutes). The engine recomputes this on every command and
// the HUD on every frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "rules/engine_events.hpp"
#include "rules/score_rules.hpp"

namespace {

using namespace zel;

struct MoveInfo {
  const char* id;
  const char* family;
  double quality;
};

constexpr MoveInfo MOVES[] = {
  {"toprock_cmu_01", "toprock", 40.0}, {"six_step", "footwork", 55.0},
  {"footwork_1", "footwork", 50.0},    {"windmill", "power", 85.0},
  {"flair", "power", 80.0},            {"baby_freeze", "freeze", 70.0},
};
constexpr const char* GRADES[] = {"PERFECT", "GOOD", "EARLY", "PERFECT", "LATE", "MISS", "GOOD"};

EventLog run_of(int minutes) {
  const int beats = minutes * 95;
  EventLog log;
  auto ready = std::make_shared<MoveStartEvent>();
  ready->move_id = "ready";
  ready->family = "idle";
  log.push_back(ready);
  for (int b = 1; b <= beats; ++b) {
    auto c = std::make_shared<CommandEvent>();
    c->seq = b;
    c->beat = b;
    c->timing.grade = GRADES[b % 7];
    c->accepted = b % 9 != 0;
    c->flow = 40.0 + (b % 50);
    if (b % 13 == 0) {
      auto s = std::make_shared<SupersededEvent>();
      s->seq = b - 1;
      s->by = b;
      s->beat = b;
      log.push_back(s);
    }
    log.push_back(c);

    const MoveInfo& m = MOVES[(b * 7 / 3) % 6];
    auto start = std::make_shared<MoveStartEvent>();
    start->move_id = m.id;
    start->family = m.family;
    start->base_quality = m.quality;
    start->balance = 100.0 - (b % 60);
    start->scored = true;
    start->loop = b % 5 == 0;
    start->accent = b % 4 == 0;
    start->beat = b + 0.5;
    log.push_back(start);
  }
  return log;
}

void BM_ScoreRun(benchmark::State& state) {
  const EventLog log = run_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ScoreResult r = ScoreRules::compute(log);
    benchmark::DoNotOptimize(r);
  }
  state.counters["events"] = static_cast<double>(log.size());
}
BENCHMARK(BM_ScoreRun)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);

}  // namespace


