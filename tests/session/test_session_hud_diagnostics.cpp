// The session's self-measurement on a session assembled from its parts: the latency probe's
// records of a real command stamped on the renderer's drawn frames, the live latency line, the
// performance and latency report files, the floor-contact switch and samples, the panel's lines
// from a fixed state, and the Android performance line's spacing.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/files.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/render/renderer.hpp"
#include "session_hud_fixture.hpp"
#include "support/test_support.hpp"

namespace zel::test {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A session drawn by the null renderer after every frame, with the probe on its drawn frames.
struct DrawnRig {
  DrawnRig() : renderer(make_null_backend(RenderSettings{})) {
    h.session->renderer = renderer.get();
    h.session->_connect_probe(h.rig.dancer);
  }
  void frame() {
    h.rig.frame();
    renderer->render(FrameDescription{});
  }
  void run_to(double song_s) {
    while (h.rig.song_s() < song_s) frame();
  }
  HudRig h;
  std::unique_ptr<RenderBackend> renderer;
};

TEST(SessionProbe, ABridgedCommandIsStampedAtTwoDrawnFrames) {
  DrawnRig d;
  SessionRig& r = d.h.rig;
  d.run_to(1.0);
  r.press(KeyId::K, 1.0);  // footwork from standing: the bridge first, then the six step
  d.run_to(1.1);
  ASSERT_EQ(r.probe.records().size(), 1u);
  // A body report of the dancer's anticipation for the command: stamped at the next drawn frame.
  AnticipationInfo body;
  body.offset_m = 0.05;
  body.seqs = {r.probe.records()[0].seq};
  r.dancer->modifier()->applied.emit(body);
  const ProbeRecord& record = r.probe.records()[0];
  EXPECT_EQ(record.source_move, "ready");
  EXPECT_EQ(record.requested_move, "six");
  EXPECT_EQ(record.first_segment, "drop");
  EXPECT_TRUE(record.anticipated);
  EXPECT_EQ(record.input, r.usec_at(1.0));
  EXPECT_GE(record.engine, record.input);
  d.run_to(3.0);
  ASSERT_TRUE(record.transition && record.target);
  EXPECT_TRUE(d.h.session->probe->frame_signal_connected());
  ASSERT_TRUE(record.body) << "the anticipation's body reports reach the probe";
  EXPECT_GT(*record.body, record.engine);
  // The bridge is presented in the command's own frame: its drawn end, on a clock that stands
  // still within the frame.
  EXPECT_GE(*record.transition, record.engine);
  EXPECT_GT(*record.target, *record.transition) << "stamped at the end of two different drawn frames";

  // The live latency line shows the record after each flush while the display is on.
  r.hud.statuses.clear();
  d.h.session->_on_system_action("toggle_latency");
  d.frame();
  ASSERT_FALSE(r.hud.statuses.empty());
  EXPECT_EQ(r.hud.status, *r.probe.last_latency_text());
  EXPECT_EQ(r.hud.status.rfind("Último comando (ready→six): engine ", 0), 0u) << r.hud.status;
}

TEST(SessionReports, PerformanceReportKeysInOrder) {
  TempDir dir;
  DrawnRig d;
  SessionRig& r = d.h.rig;
  d.h.session->options.perf_report = (dir.path() / "perf.json").string();
  d.h.session->_arena_build_ms = 12.0;
  d.run_to(6.0);  // two seconds of frames past beat 4
  d.h.session->_write_perf_report();
  const std::string text = read_text(dir.path() / "perf.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.substr(0, 4), "{\n  ");  // two-space indentation
  Json report = json::parse(text).value_or(Json());
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"arena", "renderer", "viewport", "arena_setup_ms", "primitives_median",
                                            "fps_avg", "frame_ms", "draw_calls_median", "draw_calls_max",
                                            "video_mem_mib", "texture_mem_mib", "static_mem_mib", "crowd"}));
  EXPECT_EQ(report["arena"], "3d");
  EXPECT_EQ(report["renderer"], d.renderer->name());
  EXPECT_EQ(report["viewport"], Json::array({1280, 720}));
  EXPECT_EQ(report["arena_setup_ms"], 12.0);
  EXPECT_NEAR(report["fps_avg"].get<double>(), 60.0, 0.2);
  EXPECT_NEAR(report["frame_ms"]["median"].get<double>(), 16.67, 0.01);
  EXPECT_GT(report["static_mem_mib"].get<double>(), 0.0);

  // A photo backdrop names its variant; a file that cannot be opened is skipped silently.
  RecordingBackdrop backdrop;
  r.arena.hybrid = &backdrop;
  r.arena.variant = "hybrid_c";
  d.h.session->_write_perf_report();
  EXPECT_EQ(json::parse(read_text(dir.path() / "perf.json")).value_or(Json())["arena"], "hybrid_c");
  d.h.session->options.perf_report = (dir.path() / "perf.json" / "inside.json").string();
  r.said.clear();
  d.h.session->_write_perf_report();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "perf.json" / "inside.json"));
}

TEST(SessionReports, NoPerformanceSamplesWithoutTheOption) {
  DrawnRig d;
  d.run_to(6.0);
  EXPECT_EQ(d.h.session->_perf_samples.frames, 0);
  EXPECT_EQ(d.h.session->_frame_times.size(), 240u);  // frame times are kept all the same, the last 240
}

TEST(SessionReports, LatencyReportLinesAndFile) {
  TempDir dir;
  DrawnRig d;
  SessionRig& r = d.h.rig;
  d.h.session->_probe_body_connection = ScopedConnection();  // no body reports: that stage has no samples
  d.run_to(1.0);
  r.press(KeyId::K, 1.0);
  d.run_to(3.0);
  d.h.session->options.latency_report = (dir.path() / "latency.json").string();
  r.said.clear();
  d.h.session->_write_latency_report();
  const std::vector<std::string> lines = r.said.lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].rfind("[latência] input→engine     n= 1  média ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "[latência] input→body       n= 0  média     nan ms  p95     nan ms  máx     nan ms");
  EXPECT_EQ(lines[4].rfind("[latência] #1 footwork beat 1.00 ready→six ACEITO | engine ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5], "[latência] relatório salvo em " + d.h.session->options.latency_report);

  const Json report = json::parse(read_text(dir.path() / "latency.json")).value_or(Json());
  EXPECT_GT(report["summary_ms"]["engine"]["n"].get<int>(), 0);
  EXPECT_EQ(report["summary_ms"]["body"],
            (Json{{"n", 0}, {"mean", nullptr}, {"p95", nullptr}, {"max", nullptr}}));
  EXPECT_EQ(report["records"].size(), 1u);

  // Unwritable: the lines, but no file and no saved line.
  d.h.session->options.latency_report = (dir.path() / "latency.json" / "x.json").string();
  r.said.clear();
  d.h.session->_write_latency_report();
  EXPECT_EQ(r.said.lines().size(), 5u);
}

TEST(SessionContacts, SwitchWarmUpAndSamples) {
  HudRig h;
  SessionRig& r = h.rig;
  // No configuration: switching on leaves it off, and the panel says so.
  h.session->_setup_contacts(false);
  h.session->set_contacts_enabled(true);
  EXPECT_FALSE(r.dancer->is_contact_adaptation_enabled());
  EXPECT_FALSE(h.session->contact_stats().available);
  EXPECT_EQ(h.session->_diagnostic_lines()[1],
            "Contatos: indisponível · 0 µs médio · p95 0 µs · máx 0 µs · aquecimento 0 µs");

  // The chapter's plan when the dancer has none of its own.
  h.session->_setup_contacts(true);
  ASSERT_TRUE(h.session->_contact_config.has_value());
  h.session->set_contacts_enabled(true);
  ASSERT_TRUE(r.dancer->is_contact_adaptation_enabled());
  r.run_to(1.0);
  ContactStats stats = h.session->contact_stats();
  EXPECT_TRUE(stats.enabled);
  EXPECT_TRUE(stats.available);
  EXPECT_GT(stats.warmup_us, 0.0);
  EXPECT_GT(stats.frames, 0);
  EXPECT_LT(stats.frames, 60);  // the warm-up is not a sample
  EXPECT_GE(stats.max_us, stats.p95_us);

  // A restart empties the samples; switching off removes the adaptation.
  h.session->_reset_contact_samples();
  EXPECT_EQ(h.session->contact_stats().frames, 0);
  h.session->set_contacts_enabled(false);
  EXPECT_FALSE(r.dancer->is_contact_adaptation_enabled());
  r.frame();
  stats = h.session->contact_stats();
  EXPECT_EQ(stats.frames, 0);
  EXPECT_FALSE(stats.enabled);
  EXPECT_EQ(h.session->_diagnostic_lines()[1].rfind("Contatos: desligada (A) · ", 0), 0u);
}

TEST(SessionDiagnosticsPanel, LinesFromAFixedState) {
  HudRig h;
  OpenSession& s = *h.session;
  for (double ms : {10.0, 12.0, 11.0, 30.0}) s._sample_frame(ms / 1000.0);
  h.touch.set_visible(true);
  h.touch.set_mode("simplificado");
  h.touch.presses = 7;
  h.rig.mapper->touch_hold(2, std::string(InputMapper::TOUCH_KIND_DIRECTION), "left");
  s.combo = 3;
  s.combo_best = 5;
  s._last_command.source = "teclado";
  s._last_command.action = "power";
  s._last_command.modifier = "mod_a";
  s._last_command.move = "mill";
  s._last_command.accepted = true;
  s._last_command.grade = "GOOD";
  s._last_command.delay_ms = 4.26;
  s._last_command.seq = 4;
  h.metrics.view = {1280.0, 720.0};
  h.metrics.units_per_dp = 1.5;
  h.metrics.safe_left = 10;
  h.metrics.safe_top = 20;
  h.metrics.safe_right = 30;
  h.metrics.safe_bottom = 40;

  const std::vector<std::string> lines = s._diagnostic_lines();
  ASSERT_EQ(lines.size(), 8u);  // no page: no version line
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("FPS 0 · quadro mediano 12\\.0 ms · p95 30\\.0 ms · "
                                                    "memória [0-9]+\\.[0-9] MiB")))
      << lines[0];
  const std::vector<std::string> rest(lines.begin() + 1, lines.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "Contatos: indisponível · 0 µs médio · p95 0 µs · máx 0 µs · aquecimento 0 µs",
                      "Touch: visível · simplificado · dedos 0 · mod — · dir left · toques 7",
                      "Último comando: teclado power+mod_a → mill aceito (GOOD, 4.3 ms até o julgamento)",
                      "Pontuação: " + h.rig.hud.score_breakdown(),
                      "Combo atual 3 · melhor 5 (só exibição)",
                      s._library_status(),
                      "Tela 1280×720 un · 1.50 un/dp · seguro 10/20/30/40",
                  }));

  // Before the run's first command there is no command line.
  s._last_command = {};
  EXPECT_EQ(s._diagnostic_lines().size(), 7u);
}

TEST(SessionDiagnosticsPanel, AndroidPerformanceLineAtMostOncePerSecond) {
#ifdef NDEBUG
  GTEST_SKIP() << "the line is printed by debug builds only";
#endif
  HudRig h;
  SessionRig& r = h.rig;
  h.session->android_active = true;
  r.run_to(0.5);
  EXPECT_TRUE(r.said.lines().empty()) << "panel closed";
  r.hud.diagnostics_visible = true;
  r.said.clear();
  r.run_to(3.0);  // 2.5 s of frames with the panel open
  std::vector<std::string> lines;
  for (const std::string& line : r.said.lines()) {
    if (line.rfind("ARENA_DEV ", 0) == 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u);
  const Json fields = json::parse(lines[0].substr(10)).value_or(Json());
  std::vector<std::string> keys;
  for (const auto& [key, value] : fields.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"arena", "fps", "frame_ms", "arena_setup_ms", "primitives", "draw_calls",
                                            "static_mib", "crowd"}));
}

}  // namespace
}  // namespace zel::test
