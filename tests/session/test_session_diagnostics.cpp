// The scene's self-measurement: the frame and contact samplers' bounds, warm-up and floor p95,
// the performance samples and report file, the throttled ARENA_DEV line and the panel's lines.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "engine/render/renderer.hpp"
#include "session/response_probe.hpp"
#include "session/session_diagnostics.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Feeds the samplers, the report, the throttle and the panel formatter hand-picked numbers, with
// no session behind them, and checks exact results. Frame times and contact samples go into
// bounded windows that drop their oldest values; statistics are computed from what is left.
// Performance samples are gathered apart from frame times, and the report joins both when it is
// turned into JSON or written to disk. The throttle and the panel lines depend only on the time or
// state handed to them, so their expected text is compared whole.
TEST(SessionDiagnostics, TwentyValuesGiveEachRulesP95) {
  std::vector<double> twenty;
  FrameTimes frames;
  ContactSampler contacts;
  contacts.set_enabled(true, true);
  contacts.sample(900.0);  // the warm-up
  // Values arrive from 20 down to 1, so index 19 of the unsorted input would be 1. The expected 20
  // comes out only if the statistics sort first.
  for (int i = 20; i >= 1; --i) {
    twenty.push_back(i);
    frames.push(i);
    contacts.sample(i);
  }
  // Sorted upwards, value k sits at index k − 1. With n = 20 this rule picks index 18, value 19,
  // and the floor rule picks index 19, value 20.
  EXPECT_EQ(ResponseProbe::summarize(twenty).p95, 19.0);  // ceil(0.95 n) − 1
  EXPECT_EQ(frames.stats()->p95, 20.0);                   // floor(0.95 n)
  ContactStats c = contacts.stats();
  EXPECT_EQ(c.frames, 20);
  EXPECT_EQ(c.p95_us, 20.0);
  EXPECT_EQ(c.mean_us, 11.0);  // 10.5 rounded
  EXPECT_EQ(c.max_us, 20.0);
  EXPECT_EQ(c.warmup_us, 900.0);
  // An even count takes the upper of the two middle values, here index 10, and does not average 10
  // and 11 to 10.5.
  EXPECT_EQ(frames.stats()->median, 11.0);  // index floor(20 / 2)
}

TEST(SessionDiagnostics, ContactSamplerSwitchWarmUpAndBounds) {
  ContactSampler s;
  s.sample(50.0);  // off: nothing
  EXPECT_EQ(s.stats().frames, 0);
  // The second argument says whether a configuration exists; the return value is the resulting
  // state, not the requested one.
  EXPECT_FALSE(s.set_enabled(true, false));  // no configuration: stays off
  ContactStats none = s.stats();
  EXPECT_FALSE(none.enabled);
  EXPECT_EQ(none.mean_us + none.p95_us + none.max_us, 0.0);
  EXPECT_TRUE(s.set_enabled(true, true));
  // Zero and an absent value are skipped without using up the warm-up, so 400 still becomes the
  // warm-up below.
  s.sample(0.0);            // no report
  s.sample(std::nullopt);
  s.sample(400.0);          // the first time after switching on
  EXPECT_EQ(s.stats().frames, 0);
  EXPECT_EQ(s.stats().warmup_us, 400.0);
  // The window holds 600 samples, so 101 to 700 remain. Had it kept the earliest ones instead, the
  // maximum would be 600.
  for (int i = 0; i < 700; ++i) s.sample(i + 1.0);
  EXPECT_EQ(s.stats().frames, 600);
  EXPECT_EQ(s.stats().max_us, 700.0);
  // Switching off empties the window but keeps the availability and the last warm-up, which is why
  // 400.0 is still in the JSON.
  s.set_enabled(false, true);
  EXPECT_EQ(s.stats().frames, 0);
  EXPECT_TRUE(s.stats().available);
  EXPECT_EQ(json::dump(s.stats().to_json()),
            R"({"enabled":false,"available":true,"frames":0,"mean_us":0.0,"p95_us":0.0,"max_us":0.0,"warmup_us":400.0})");

  FrameTimes f;
  EXPECT_FALSE(f.stats());
  EXPECT_EQ(json::dump(f.to_json()), "{}");
  // The first 60 pushes are 1000 ms and the window holds 240, so exactly the slow ones fall out.
  // One survivor would make the maximum 1000.
  for (int i = 0; i < 300; ++i) f.push(i < 60 ? 1000.0 : 16.666);
  EXPECT_EQ(f.size(), 240u);
  EXPECT_EQ(f.stats()->max, 16.67);  // the oldest 60 are gone; rounded to 0.01
}

TEST(SessionDiagnostics, PerfSamplesAndTheReportFile) {
  PerfSamples samples;
  RenderStats stats;
  stats.draw_calls = 40;
  stats.primitives = 9000;
  stats.video_memory = 64 * 1048576;
  stats.texture_memory = 3 * 1048576 / 2;
  // The beat limit is exclusive. Counting this sample would make 31 frames and move the 15th and
  // 30th one step earlier, to 53 and 68.
  samples.sample(4.0, 0.5, stats);  // not past beat 4
  for (int i = 0; i < 30; ++i) {
    stats.draw_calls = 40 + i;
    samples.sample(4.5 + i, 1.0 / 60.0, stats);
  }
  EXPECT_EQ(samples.frames, 30);
  ASSERT_EQ(samples.draw_calls.size(), 2u);  // the 15th and the 30th
  // Draw calls are kept on every 15th counted frame: i = 14 gives 40 + 14 = 54 and i = 29 gives
  // 69.
  EXPECT_EQ(samples.draw_calls[0], 54.0);
  EXPECT_EQ(samples.draw_calls[1], 69.0);

  FrameTimes frames;
  frames.push(16.0);
  PerfReport report;
  report.renderer = "null";
  report.viewport_width = 1280;
  report.viewport_height = 720;
  report.arena_setup_ms = 12.5;
  report.static_memory_bytes = 200.0 * 1048576;
  report.crowd = 8;
  Json j = report.to_json(samples, frames);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The expected order is not alphabetical, so the report's keys must keep the order in which they
  // were added.
  EXPECT_EQ(keys, (std::vector<std::string>{"arena", "renderer", "viewport", "arena_setup_ms", "primitives_median",
                                            "fps_avg", "frame_ms", "draw_calls_median", "draw_calls_max",
                                            "video_mem_mib", "texture_mem_mib", "static_mem_mib", "crowd"}));
  EXPECT_EQ(j["arena"], "3d");
  EXPECT_EQ(j["fps_avg"], 60.0);
  EXPECT_EQ(j["draw_calls_median"], 69.0);  // index floor(2 / 2)
  EXPECT_EQ(j["draw_calls_max"], 69.0);
  EXPECT_EQ(j["video_mem_mib"], 64.0);
  EXPECT_EQ(j["texture_mem_mib"], 1.5);
  EXPECT_EQ(j["static_mem_mib"], 200.0);
  EXPECT_EQ(j["frame_ms"]["median"], 16.0);
  // With no samples the averages and maxima fall back to zero and the frame times to an empty
  // object, so a report can still be built.
  Json empty = report.to_json(PerfSamples{}, FrameTimes{});
  EXPECT_EQ(empty["fps_avg"], 0.0);
  EXPECT_EQ(empty["draw_calls_max"], 0.0);
  EXPECT_EQ(empty["frame_ms"], Json::object());

  test::TempDir dir;
  ASSERT_TRUE(report.write(dir / "perf.json", samples, frames));
  auto text = files::read_text(dir / "perf.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, json::dump(j, 2) + "\n");
  // A regular file cannot act as a directory, so opening a path beneath it fails and write reports
  // false.
  dir.write("plain_file", "x");
  EXPECT_FALSE(report.write(dir / "plain_file" / "perf.json", samples, frames));
}

TEST(SessionDiagnostics, ArenaDevLinesAtMostOncePerSecond) {
  ManualClock clock;
  ArenaDevLine throttle;
  std::vector<std::int64_t> printed;
  // The second is counted from the last printed line, not from whole seconds: after 2100, 3099 is
  // only 999 ms later and is held back, while 3100 passes.
  for (std::int64_t ms : {0, 500, 999, 1000, 1500, 1999, 2100, 2200, 3099, 3100}) {
    clock.set_usec(ms * 1000);
    if (auto line = throttle.line(clock.usec() / 1000, Json{{"arena", "3d"}, {"fps", 60}})) {
      EXPECT_EQ(*line, R"(ARENA_DEV {"arena":"3d","fps":60})");
      printed.push_back(ms);
    }
  }
  EXPECT_EQ(printed, (std::vector<std::int64_t>{0, 1000, 2100, 3100}));
}

TEST(SessionDiagnostics, PanelLinesFromAFixedState) {
  DiagnosticState s;
  s.fps = 59;
  s.frame = FrameStats{16.67, 18.25, 30.0};
  s.static_memory_bytes = 123.45 * 1048576;
  s.contacts.enabled = true;
  s.contacts.available = true;
  s.contacts.mean_us = 412;
  s.contacts.p95_us = 530;
  s.contacts.max_us = 801;
  s.contacts.warmup_us = 2500;
  s.touch_visible = true;
  s.touch_mode = "completo";
  s.touch_fingers = 2;
  s.touch_modifier = "mod_a";
  s.touch_direction = "left";
  s.touch_presses = 17;
  // Positional values: source, action, modifier, move, grade, accepted, delay. The delay 3.25 is
  // an exact tie in binary, like the p95 of 18.25, and the expected text rounds both to the even
  // digit: 3.2 and 18.2.
  s.last_command = DiagnosticState::LastCommand{"teclado", "footwork", "mod_b", "six", "GOOD", true, 3.25};
  s.score_line = "Técnica 40 · Fluxo 55";
  s.combo = 3;
  s.combo_best = 7;
  s.clip_status = "Clipes: 12 capturados";
  s.web_version = "1.4.2";
  s.view_width = 1280;
  s.view_height = 720;
  s.units_per_dp = 1.5;
  s.safe_left = 10;
  s.safe_top = 0;
  s.safe_right = 12;
  s.safe_bottom = 24;
  EXPECT_EQ(diagnostic_lines(s), (std::vector<std::string>{
                                     "FPS 59 · quadro mediano 16.7 ms · p95 18.2 ms · memória 123.5 MiB",
                                     "Contatos: variante C · 412 µs médio · p95 530 µs · máx 801 µs · aquecimento 2500 µs",
                                     "Touch: visível · completo · dedos 2 · mod mod_a · dir left · toques 17",
                                     "Último comando: teclado footwork+mod_b → six aceito (GOOD, 3.2 ms até o julgamento)",
                                     "Pontuação: Técnica 40 · Fluxo 55",
                                     "Combo atual 3 · melhor 7 (só exibição)",
                                     "Clipes: 12 capturados",
                                     "Versão 1.4.2",
                                     "Tela 1280×720 un · 1.50 un/dp · seguro 10/0/12/24",
                                 }));
  // Off the web, before any command, with the adaptation off or missing and the pad hidden.
  s.web_version.reset();
  s.last_command.reset();
  s.frame.reset();
  s.contacts = ContactStats{};
  s.contacts.available = true;
  s.touch_visible = false;
  s.touch_modifier = "";
  auto lines = diagnostic_lines(s);
  // The version and last-command lines are left out entirely when unset, taking nine lines to
  // seven. Missing frame statistics keep their line and print zeros.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "FPS 59 · quadro mediano 0.0 ms · p95 0.0 ms · memória 123.5 MiB");
  EXPECT_EQ(lines[1], "Contatos: desligada (A) · 0 µs médio · p95 0 µs · máx 0 µs · aquecimento 0 µs");
  EXPECT_EQ(lines[2], "Touch: oculto · completo · dedos 2 · mod — · dir left · toques 17");
  // Enabled is false here as it was above; availability alone changes the wording from switched
  // off to unavailable.
  s.contacts.available = false;
  EXPECT_EQ(diagnostic_lines(s)[1], "Contatos: indisponível · 0 µs médio · p95 0 µs · máx 0 µs · aquecimento 0 µs");
}

}  // namespace
}  // namespace zel
