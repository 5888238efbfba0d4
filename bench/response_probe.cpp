// The latency probe's summary over 2,000 commands, each with all four stages stamped (what the
// quit report and the latency file compute after a long run).
#include <benchmark/benchmark.h>

#include "dancer/anticipation_modifier.hpp"
#include "rules/engine_events.hpp"
#include "session/response_probe.hpp"

namespace {

void BM_ProbeSummary2000(benchmark::State& state) {
  zel::ResponseProbe probe;
  for (int seq = 1; seq <= 2000; ++seq) {
    zel::CommandEvent e;
    e.seq = seq;
    e.accepted = seq % 10 != 0;
    e.action = "toprock";
    e.requested_move = "top";
    std::int64_t input = seq * 100000LL;
    probe.on_command(e, input, input + 300 + seq % 7 * 50, "ready", true);
    zel::MoveSegment s;
    s.move_id = "top";
    s.cause_seq = seq;
    probe.on_segment(s);
    zel::AnticipationInfo body;
    body.offset_m = 0.05;
    body.seqs = {seq};
    probe.on_body(body);
    probe.frame_drawn(input + 16000 + seq % 13 * 900);
  }
  for (auto _ : state) {
    auto summary = probe.summary();
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK(BM_ProbeSummary2000)->Unit(benchmark::kMicrosecond);

}  // namespace
