// The command-line options as the session reads them, the autoplay demos played through the
// input mapper as synthetic key presses, and the quit beat.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "autoplay_fixture.hpp"
#include "session/session_options.hpp"

namespace zel::test {
namespace {

// ---- Options ------------------------------------------------------------------------------

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const SessionOptions&)> check;
};

class ParseOptions : public testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, Reads) { GetParam().check(SessionOptions::parse(GetParam().args)); }

INSTANTIATE_TEST_SUITE_P(
    SessionOptions, ParseOptions,
    testing::Values(
        OptionsCase{"Defaults", {},
                    [](const SessionOptions& o) {
                      EXPECT_FALSE(o.autoplay);
                      EXPECT_TRUE(o.active_script().empty());
                      EXPECT_EQ(o.demo_end_beat(), -std::numeric_limits<double>::infinity());
                      EXPECT_EQ(o.capture_beats, SessionOptions::default_capture_beats());
                      EXPECT_FALSE(o.has_quit_beat());
                      EXPECT_FALSE(o.has_calibration());
                      EXPECT_EQ(o.camera_mode, "segue");
                      EXPECT_TRUE(o.anticipation);
                      EXPECT_FALSE(o.keeps_scene_body);
                    }},
        OptionsCase{"LastValueWins",
                    {"--catalog=v5", "--camera=fixa", "--catalog=v4", "--camera=segue", "--quit-at-beat=30",
                     "--quit-at-beat=8"},
                    [](const SessionOptions& o) {
                      EXPECT_EQ(o.catalog_key, "v4");
                      EXPECT_EQ(o.camera_mode, "segue");
                      EXPECT_EQ(o.quit_at_beat, 8.0);
                    }},
        // The last script brings its own capture list, not the first one's.
        OptionsCase{"LastScriptAndItsCaptureList", {"--autoplay=crash", "--autoplay=completo"},
                    [](const SessionOptions& o) {
                      EXPECT_EQ(o.autoplay_script, "completo");
                      EXPECT_EQ(o.capture_beats, SessionOptions::library_capture_beats());
                      EXPECT_EQ(o.demo_end_beat(), 57.0);
                    }},
        OptionsCase{"PlainAutoplayKeepsTheDefaultList", {"--autoplay"},
                    [](const SessionOptions& o) {
                      EXPECT_TRUE(o.autoplay);
                      EXPECT_EQ(o.autoplay_script, "");
                      EXPECT_EQ(o.capture_beats, SessionOptions::default_capture_beats());
                      EXPECT_EQ(o.demo_end_beat(), 22.0);
                      EXPECT_TRUE(o.keeps_scene_body);
                    }},
        OptionsCase{"ResponsiveTakesTheCapturedList", {"--autoplay=responsivo"},
                    [](const SessionOptions& o) {
                      EXPECT_EQ(o.capture_beats, SessionOptions::captured_capture_beats());
                      EXPECT_EQ(o.active_script().size(), 11u);
                    }},
        // Numbers are lenient: text reads as 0, a number followed by text as the number.
        OptionsCase{"LenientNumbers",
                    {"--calibration-ms=abc", "--quit-at-beat=8.5x", "--capture-step=", "--capture-beats=2, 4.5,,x"},
                    [](const SessionOptions& o) {
                      EXPECT_TRUE(o.has_calibration());
                      EXPECT_EQ(o.calibration_ms, 0.0);
                      EXPECT_EQ(o.quit_at_beat, 8.5);
                      EXPECT_EQ(o.capture_step, 0.0);
                      EXPECT_EQ(o.capture_beats, (std::vector<double>{2.0, 4.5, 0.0}));
                    }},
        OptionsCase{"NonFiniteNumbersReadAsZero", {"--quit-at-beat=inf", "--calibration-ms=nan"},
                    [](const SessionOptions& o) {
                      EXPECT_EQ(o.quit_at_beat, 0.0);
                      EXPECT_EQ(o.calibration_ms, 0.0);
                    }},
        // An unknown script is no autoplay, but it still leaves the dancer's body alone.
        OptionsCase{"UnknownOptionsAreIgnored", {"--bogus", "--autoplay=nada", "--catalogo=v4", "--touch=off"},
                    [](const SessionOptions& o) {
                      EXPECT_FALSE(o.autoplay);
                      EXPECT_TRUE(o.keeps_scene_body);
                      EXPECT_EQ(o.catalog_key, "");
                      EXPECT_FALSE(o.touch_on);
                    }},
        OptionsCase{"Switches",
                    {"--no-anticipation", "--touch=simplificado", "--diagnostics", "--train-tavico",
                     "--rhythm-track=final_freeze_frame", "--avatar=x", "--arena=hybrid_c", "--chapter=c.json",
                     "--perf-report=p.json", "--latency-report=l.json", "--camera=outra"},
                    [](const SessionOptions& o) {
                      EXPECT_FALSE(o.anticipation);
                      EXPECT_TRUE(o.touch_on);
                      EXPECT_EQ(o.touch_mode, "simplificado");
                      EXPECT_TRUE(o.diagnostics);
                      EXPECT_TRUE(o.train_tavico);
                      EXPECT_TRUE(o.final_track);
                      EXPECT_TRUE(o.keeps_scene_body);
                      EXPECT_EQ(o.arena_variant, "hybrid_c");
                      EXPECT_EQ(o.chapter_path, "c.json");
                      EXPECT_EQ(o.perf_report, "p.json");
                      EXPECT_EQ(o.latency_report, "l.json");
                      EXPECT_EQ(o.camera_mode, "segue");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Autoplay -----------------------------------------------------------------------------

struct Issued {
  std::string action, modifier, direction, source;
  bool operator==(const Issued&) const = default;
};

std::vector<Issued> commands(const ComboEngine& engine) {
  std::vector<Issued> out;
  for (const auto& c : events_of<CommandEvent>(engine.event_log)) {
    const Json* source = c->extra("input_source");
    out.push_back({c->action, c->modifier, c->direction, source && source->is_string() ? source->get<std::string>() : ""});
  }
  return out;
}

Issued by_autoplay(std::string action, std::string modifier = "") {
  return {std::move(action), std::move(modifier), "neutral", "autoplay"};
}

// Every entry of the default script issues exactly one command through the mapper, with the
// modifier of the keys pressed together with it: 9.0 E+K is footwork with "mod_b".
TEST(Autoplay, EachEntryIssuesOneCommandWithItsHeldModifier) {
  OptionsRig rig;
  rig.start({"--autoplay"});
  rig.step_to(8.9, 1.0 / 60.0);
  const std::size_t before = commands(*rig.engine).size();
  rig.step_to(10.0, 1.0 / 60.0);
  const std::vector<Issued> all = commands(*rig.engine);
  const std::vector<Issued> at_nine(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(at_nine, (std::vector<Issued>{by_autoplay("footwork", "mod_b")}));
  const auto events = events_of<CommandEvent>(rig.engine->event_log);
  ASSERT_FALSE(events.empty());
  EXPECT_NEAR(events.back()->beat, 9.0, 0.02);  // judged at the press, not a frame later

  rig.step_to(22.5, 1.0 / 60.0);
  EXPECT_EQ(commands(*rig.engine),
            (std::vector<Issued>{by_autoplay("toprock"), by_autoplay("power"), by_autoplay("footwork"),
                                 by_autoplay("footwork", "mod_b"), by_autoplay("power"), by_autoplay("freeze"),
                                 by_autoplay("toprock")}));
  EXPECT_TRUE(rig.said.contains(" footwork+mod_b -> ")) << testing::PrintToString(rig.said.lines());
}

// A long frame that passes two entries plays one of them; the other comes a frame later, when
// the keys of the first are let go.
TEST(Autoplay, OneEntryAFrameReleasedOnTheNext) {
  OptionsRig rig;
  rig.start({"--autoplay"});
  rig.step(5.0);  // past 2.0 J and 4.0 L
  EXPECT_TRUE(commands(*rig.engine).empty());  // the press waits for the next frame's input
  rig.step(1.0 / 60.0);
  EXPECT_EQ(commands(*rig.engine), (std::vector<Issued>{by_autoplay("toprock")}));
  rig.step(1.0 / 60.0);
  EXPECT_EQ(commands(*rig.engine), (std::vector<Issued>{by_autoplay("toprock"), by_autoplay("power")}));
  const InputMapper::AutoplayKeys& held = rig.mapper->autoplay_keys();
  const auto pressed = [&](KeyId k) {
    const auto it = held.find(static_cast<int>(k));
    return it != held.end() && it->second;
  };
  EXPECT_FALSE(pressed(KeyId::J));
  EXPECT_TRUE(pressed(KeyId::L));
  rig.step(1.0 / 60.0);
  EXPECT_FALSE(pressed(KeyId::L));
  EXPECT_EQ(commands(*rig.engine).size(), 2u);
}

// The player's keys are dropped until the demonstration's end beat, also in the runs after a
// restart, and the script does not play again: it goes on where it stood.
TEST(Autoplay, PlayerKeysWaitForTheEndBeatAcrossRestarts) {
  OptionsRig rig;
  rig.start({"--autoplay"});
  ASSERT_EQ(rig.session->demonstration.end_beat, 22.0);
  rig.step_to(10.0);
  rig.human_press(KeyId::J);
  rig.step(0.05);
  EXPECT_TRUE(rig.said.contains("[humano:teclado] ignorado durante o autoplay (beat 10.")) << testing::PrintToString(rig.said.lines());
  EXPECT_EQ(commands(*rig.engine).size(), 4u);  // 2.0, 4.0, 6.0 and 9.0

  rig.restart_run();
  rig.step_to(10.5);
  EXPECT_TRUE(commands(*rig.engine).empty());  // nothing played a second time
  rig.human_press(KeyId::K);
  rig.step(0.05);
  EXPECT_TRUE(commands(*rig.engine).empty());
  EXPECT_EQ(rig.hud.statuses.back(), "Entrada do teclado ignorada: demonstração até o beat 22");

  rig.step_to(22.1);
  EXPECT_EQ(commands(*rig.engine),
            (std::vector<Issued>{by_autoplay("power"), by_autoplay("freeze"), by_autoplay("toprock")}));
  rig.human_press(KeyId::K);
  rig.step(0.05);
  ASSERT_EQ(commands(*rig.engine).size(), 4u);
  EXPECT_EQ(commands(*rig.engine).back(), (Issued{"footwork", "", "neutral", "teclado"}));
}

// ---- Quit beat ----------------------------------------------------------------------------

TEST(QuitBeat, EndsTheRunOnTheFirstFrameReachingItOnce) {
  OptionsRig rig;
  rig.start({"--quit-at-beat=8"});
  ASSERT_EQ(rig.session->quit_at_beat, 8.0);
  while (rig.beat() + 0.3 < 8.0) {
    rig.step(0.3);
    ASSERT_FALSE(rig.session->quitting) << "beat " << rig.beat();
  }
  rig.step(0.3);
  EXPECT_GE(rig.beat(), 8.0);
  EXPECT_TRUE(rig.session->quitting);
  // Nothing of the run goes on in the frames that follow.
  const double engine_beat = rig.engine->now_beat;
  for (int i = 0; i < 3; ++i) rig.step(0.3);
  EXPECT_EQ(rig.engine->now_beat, engine_beat);
}

TEST(QuitBeat, NoneWithoutTheOption) {
  OptionsRig rig;
  rig.start({"--quit-at-beat"});  // not the option: it has no "="
  EXPECT_FALSE(rig.session->quit_at_beat.has_value());
}

}  // namespace
}  // namespace zel::test
