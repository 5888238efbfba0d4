// The latency probe: which stages a command gets and when (queued, then stamped at the end of
// the next drawn frame, never twice), the body threshold, the summary's p95 rule, the report
// lines and file, and the live latency text.
#include <gtest/gtest.h>

#include <cmath>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/renderer.hpp"
#include "rules/engine_events.hpp"
#include "session/response_probe.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Builds a command the way the tests need it: a refused one carries a reason code and loses its
// bridges, whatever the caller passed. The beat follows from the sequence number, 2 + seq, which
// is why command 1 is printed as beat 3.00 in the report lines.
CommandEvent command(int seq, bool accepted, std::string requested, std::vector<std::string> bridges = {},
                     std::string modifier = "") {
  CommandEvent e;
  e.seq = seq;
  e.beat = 2.0 + seq;
  e.action = "footwork";
  e.modifier = std::move(modifier);
  e.accepted = accepted;
  e.requested_move = std::move(requested);
  e.reason_code = accepted ? "" : "WINDOW_CLOSED";
  if (accepted) e.bridges = std::move(bridges);
  return e;
}

MoveSegment segment(int cause, std::string move) {
  MoveSegment s;
  s.move_id = std::move(move);
  s.cause_seq = cause;
  return s;
}

// The sequence numbers are the commands a body movement answers, so one call can concern several
// records at once.
AnticipationInfo body(double offset_m, std::vector<std::int64_t> seqs) {
  AnticipationInfo info;
  info.offset_m = offset_m;
  info.seqs = std::move(seqs);
  return info;
}

TEST(ResponseProbe, StagesAreQueuedAndStampedAtTheNextDrawnFrame) {
  ResponseProbe probe;
  // The two times are microseconds, the press and then the engine's answer. The engine stage is
  // known at once as their difference, 0.5 ms here and 0.2 ms for the next command, while the
  // other stages wait for a frame.
  probe.on_command(command(1, true, "six", {"drop"}), 1000, 1500, "top", true);
  probe.on_command(command(2, true, "top"), 2000, 2200, "ready", false);
  probe.on_command(command(3, false, "mill"), 3000, 3100, "top", false);
  // A reference, not a copy, so the checks after each frame read the stamps as they stand then. It
  // must not be read after clear().
  const ProbeRecord& bridged = probe.records()[0];
  EXPECT_EQ(bridged.first_segment, "drop");
  EXPECT_EQ(probe.records()[1].first_segment, "top");
  EXPECT_EQ(probe.records()[2].first_segment, "");  // refused

  probe.on_segment(segment(1, "drop"));  // a bridge first: transition only
  probe.on_segment(segment(2, "top"));   // the requested move at once: both
  probe.on_segment(segment(3, "mill"));  // refused commands take stamps like any other
  probe.on_segment(segment(0, "ready")); // the engine's own segment
  probe.on_segment(segment(9, "six"));   // no such command
  probe.on_body(body(0.019, {1, 2}));    // under the threshold
  EXPECT_FALSE(probe.pending(1, "body"));
  // The threshold itself counts: 0.02 m queues the stage where 0.019 m did not. Number 7 belongs
  // to no command and is passed over without disturbing number 1.
  probe.on_body(body(0.02, {1, 7}));
  EXPECT_TRUE(probe.pending(1, "transition"));
  EXPECT_FALSE(bridged.transition);  // not before the frame is drawn
  probe.frame_drawn(10000);
  EXPECT_EQ(bridged.transition, 10000);
  EXPECT_EQ(bridged.body, 10000);
  // The segment shown was the bridge "drop", not the requested "six", so the target stage stays
  // open.
  EXPECT_FALSE(bridged.target);
  EXPECT_EQ(probe.records()[1].transition, 10000);
  EXPECT_EQ(probe.records()[1].target, 10000);

  probe.on_segment(segment(1, "six"));  // the requested move later: target, transition kept
  probe.on_body(body(0.5, {1}));
  probe.on_segment(segment(2, "top"));  // already stamped: nothing
  probe.frame_drawn(20000);
  EXPECT_EQ(bridged.transition, 10000);
  EXPECT_EQ(bridged.target, 20000);
  EXPECT_EQ(bridged.body, 10000);
  EXPECT_EQ(probe.records()[1].target, 10000);
  probe.frame_drawn(30000);  // an empty queue changes nothing
  EXPECT_EQ(bridged.target, 20000);

  // Only accepted records enter the summary; the refused one keeps its stamps in the file.
  auto summary = probe.summary();
  // One entry for each stage, in the order engine, body, transition, target, even where a stage
  // has few samples.
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0].first, "engine");
  EXPECT_EQ(summary[0].second.n, 2);
  EXPECT_DOUBLE_EQ(summary[0].second.mean, (0.5 + 0.2) / 2);
  EXPECT_EQ(summary[1].first, "body");
  EXPECT_EQ(summary[1].second.n, 1);
  // Stages are measured from the press: command 1 reached its target at 20000 − 1000 = 19 ms,
  // command 2 at 10000 − 2000 = 8 ms.
  EXPECT_DOUBLE_EQ(summary[3].second.max, 19.0);
  Json report = probe.to_dict();
  EXPECT_EQ(report["body_threshold_m"], 0.02);
  // The records hold raw microsecond stamps, unlike the summary's milliseconds. A stage that was
  // never stamped has no key at all, rather than a null.
  EXPECT_EQ(report["records"][2]["transition"], 10000);
  EXPECT_FALSE(report["records"][2].contains("body"));

  probe.clear();
  EXPECT_TRUE(probe.records().empty());
  // Number 1 was known before clear(), so this shows that the segment now finds no record to queue
  // a stage for.
  probe.on_segment(segment(1, "six"));
  EXPECT_FALSE(probe.pending(1, "transition"));
}

TEST(ResponseProbe, SummarizeTakesTheCeilingP95) {
  // Given out of order on purpose. The rank is ceil(0.95 × 3) = 3, so the p95 of three samples is
  // the largest.
  StageSummary s = ResponseProbe::summarize({5, 1, 3});
  EXPECT_EQ(s.n, 3);
  EXPECT_EQ(s.mean, 3.0);
  EXPECT_EQ(s.p95, 5.0);
  EXPECT_EQ(s.max, 5.0);
  std::vector<double> twenty;
  // Pushed from 20 down to 1, so the right answer depends on the samples being sorted first.
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  EXPECT_EQ(ResponseProbe::summarize(twenty).p95, 19.0);  // index ceil(19) − 1 = 18
  EXPECT_EQ(ResponseProbe::summarize({7}).p95, 7.0);
  StageSummary none = ResponseProbe::summarize({});
  EXPECT_EQ(none.n, 0);
  EXPECT_TRUE(std::isnan(none.mean) && std::isnan(none.p95) && std::isnan(none.max));
  // JSON has no NaN, so the statistics of an empty stage are written as null.
  EXPECT_EQ(json::dump(none.to_json()), R"({"n":0,"mean":null,"p95":null,"max":null})");
}

TEST(ResponseProbe, ReportLinesFileAndLiveText) {
  ResponseProbe probe;
  EXPECT_FALSE(probe.last_latency_text());
  probe.on_command(command(1, true, "six", {}, "mod_a"), 1000, 3500, "top", false);
  probe.on_segment(segment(1, "six"));
  // 17650 − 1000 is 16.65 ms, which the lines below print as 16.6 for both transition and target.
  probe.frame_drawn(17650);
  probe.on_command(command(2, false, "mill"), 20000, 20400, "six", false);
  auto lines = probe.report_lines();
  // Four stage lines, then one line for each of the two commands, refused ones included.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[latência] input→engine     n= 1  média     2.5 ms  p95     2.5 ms  máx     2.5 ms");
  EXPECT_EQ(lines[1], "[latência] input→body       n= 0  média     nan ms  p95     nan ms  máx     nan ms");
  EXPECT_EQ(lines[3], "[latência] input→target     n= 1  média    16.6 ms  p95    16.6 ms  máx    16.6 ms");
  EXPECT_EQ(lines[4], "[latência] #1 footwork+mod_a beat 3.00 top→six ACEITO | engine 2.5 · body — · transition 16.6 · target 16.6");
  EXPECT_EQ(lines[5], "[latência] #2 footwork beat 4.00 six→mill REJEITADO | engine 0.4 · body — · transition — · target —");
  // The live text rounds to whole milliseconds, so 0.4 shows as 0 and the 1.6 of the next command
  // as 2. A refused command shows "rejeitado" where the move would stand.
  EXPECT_EQ(*probe.last_latency_text(), "Último comando (six→rejeitado): engine 0 ms · body — · transition — · target —");
  probe.on_command(command(3, true, "top"), 30000, 31600, "six", false);
  EXPECT_EQ(*probe.last_latency_text(), "Último comando (six→top): engine 2 ms · body — · transition — · target —");

  test::TempDir dir;
  ASSERT_TRUE(probe.write_report(dir / "latency.json"));
  auto text = files::read_text(dir / "latency.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->back(), '\n');
  EXPECT_NE(text->find("\n  \"summary_ms\": {"), std::string::npos);  // two-space indentation
  auto parsed = json::parse(*text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["summary_ms"]["body"]["mean"], nullptr);
  EXPECT_EQ((*parsed)["records"].size(), 3u);
  // A plain file stands where the path needs a folder, so opening the report fails on any platform
  // and the false result can be checked.
  dir.write("plain_file", "x");
  EXPECT_FALSE(probe.write_report(dir / "plain_file" / "latency.json"));  // cannot be opened
}

TEST(ResponseProbe, StampsOnTheRenderersDrawnFrame) {
  ManualClock clock(5000);
  // The null backend still announces its drawn frames, which is all the probe listens for.
  auto renderer = make_null_backend({});
  ASSERT_TRUE(renderer);
  FrameDescription frame;
  {
    ResponseProbe probe;
    probe.connect_frame_signal(*renderer, clock);
    probe.connect_frame_signal(*renderer, clock);  // once only
    probe.on_command(command(1, true, "six", {"drop"}), 1000, 2000, "top", false);
    probe.on_segment(segment(1, "drop"));
    // The stamp is the clock's time when the frame is drawn, not when the segment began, so the
    // clock must move before render().
    clock.set_usec(9000);
    renderer->render(frame);
    EXPECT_EQ(probe.records()[0].transition, 9000);
    probe.on_segment(segment(1, "six"));
    clock.set_usec(26000);
    renderer->render(frame);
    EXPECT_EQ(probe.records()[0].target, 26000);
    EXPECT_GT(*probe.records()[0].target, *probe.records()[0].transition);
    EXPECT_GT(*probe.records()[0].transition, probe.records()[0].engine);
    probe.disconnect_frame_signal();
    EXPECT_FALSE(probe.frame_signal_connected());
    probe.on_command(command(2, true, "top"), 30000, 31000, "six", false);
    probe.on_segment(segment(2, "top"));
    renderer->render(frame);
    EXPECT_FALSE(probe.records()[1].transition);
    // Connected again so that the probe is destroyed while still listening; the render after this
    // block depends on that.
    probe.connect_frame_signal(*renderer, clock);
  }
  renderer->render(frame);  // the probe is gone: its callback does nothing
}

}  // namespace
}  // namespace zel
