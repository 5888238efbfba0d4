// The HUD feed's next move, stance label and mode line; the camera's follow, sway and punch
// against hand-computed poses; the idle walk's speed, limit, lock and turn; and the system
// actions' ignore rules, cycles and status lines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "rules/combo_engine.hpp"
#include "rules/combo_fixture.hpp"
#include "engine/render/camera.hpp"
#include "session/camera_rig.hpp"
#include "session/hud_feed.hpp"
#include "session/system_actions.hpp"

namespace zel {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

void expect_near(const glm::vec3& a, const glm::vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

// NextMoveInfo::of() has three outcomes, all covered here: a coming move with its wait, a
// recovery, or nothing. The move passed in is the one on screen, and the beat is the moment from
// which the wait is counted.
TEST(HudFeed, NextMoveIsThePendingMoveOrTheRecovery) {
  // Intent rules: a command waiting for the toprock's door is a pending intent with its wait.
  auto intent = test::make_engine(test::combo_catalog("intent_v1"));
  ASSERT_TRUE(intent->reset(0.0).ok);
  intent->submit_command("toprock", "", "neutral", 1.0);
  intent->advance(1.1);
  // Footwork comes in at beat 1.2 while the toprock is playing, so it is still waiting when the
  // feed is asked at 1.25.
  intent->submit_command("footwork", "", "neutral", 1.2);
  NextMoveInfo info = NextMoveInfo::of(*intent, intent->current_move(), 1.25);
  ASSERT_FALSE(info.empty);
  EXPECT_EQ(info.name, "Six Step");
  EXPECT_TRUE(info.pending);
  // The wait runs from the beat handed to of(), 1.25, not from the engine's last advance at 1.1 or
  // the command's own beat.
  EXPECT_DOUBLE_EQ(info.wait_beats, intent->pending_exit_beat() - 1.25);
  EXPECT_TRUE(std::isfinite(info.wait_beats));
  // The move shown is the pending one: nothing next.
  EXPECT_TRUE(NextMoveInfo::of(*intent, intent->graph->get_move("six"), 1.25).empty);

  // Legacy rules: a queued segment without a buffered command waits without end.
  auto legacy = test::make_engine(test::combo_catalog(""));
  ASSERT_TRUE(legacy->reset(0.0).ok);
  legacy->submit_command("footwork", "", "neutral", 1.0);  // the bridge plays, the move is queued
  ASSERT_EQ(legacy->pending_move_id(), "six");
  ASSERT_EQ(legacy->current_move()->id, "drop");
  info = NextMoveInfo::of(*legacy, legacy->current_move(), 1.0);
  EXPECT_EQ(info.name, "Six Step");
  EXPECT_EQ(info.wait_beats, INF);
  EXPECT_FALSE(info.pending);
  // JSON has no infinity, so the endless wait is written as null. The key itself stays in the
  // object.
  EXPECT_EQ(json::dump(info.to_json()), R"({"name":"Six Step","wait_beats":null,"pending":false})");

  // Nothing pending while locked after a crash: recovering; not locked: empty.
  auto idle = test::make_engine(test::combo_catalog("intent_v1"));
  ASSERT_TRUE(idle->reset(0.0).ok);
  EXPECT_TRUE(NextMoveInfo::of(*idle, idle->current_move(), 0.5).empty);
  // The two fields are set by hand instead of playing a crash. Beat 5.0 lies before the lock's end
  // at 6.0, which with no pending move reads as recovering; the JSON then carries that one key and
  // neither name nor wait.
  idle->now_beat = 5.0;
  idle->locked_until = 6.0;
  info = NextMoveInfo::of(*idle, idle->current_move(), 5.0);
  EXPECT_TRUE(info.recovering);
  EXPECT_EQ(json::dump(info.to_json()), R"({"recovering":true})");
}

TEST(HudFeed, StanceLabels) {
  Json catalog = test::combo_catalog("intent_v1");
  // Only the first stance gets a label of its own; the others keep what the fixture gives them,
  // which is how the fallback to the id is reached.
  catalog["stances"][0] = Json{{"id", "standing"}, {"label", "Em pé"}};
  auto graph = MoveGraph::from_dict(catalog);
  EXPECT_EQ(stance_label(*graph, graph->get_move("top")), "Em pé");
  EXPECT_EQ(stance_label(*graph, graph->get_move("six")), "ground_support");  // label defaults to the id
  // The bridge move shows both ends, and by id: `standing` stays `standing` here although the same
  // stance reads "Em pé" for the toprock.
  EXPECT_EQ(stance_label(*graph, graph->get_move("drop")), "standing → ground_support");
  EXPECT_EQ(stance_label(*graph, nullptr), "");
  // The move is copied, so the graph keeps its own. Changing only exit_stance changes the label,
  // so the single-stance text follows the exit; a stance the catalogue does not know is shown by
  // its raw id.
  MoveDefinition odd = *graph->get_move("top");
  odd.exit_stance = "unknown_stance";
  EXPECT_EQ(stance_label(*graph, &odd), "unknown_stance");
}

TEST(HudFeed, ModeTextVariants) {
  struct Case {
    ModeTextInput in;
    const char* text;
  } cases[] = {
      {{.bpm = 95.0, .catalog_version = "legacy_v5"}, "95 BPM · TREINO LIVRE · LEGACY_V5"},
      {{.bpm = 89.6, .chapter = true, .catalog_version = "chapter_1"}, "90 BPM · CAPÍTULO 1 · TREINO"},
      {{.bpm = 90.0, .chapter = true, .assisted_training = true}, "90 BPM · TREINO COM BBOY TAVICO"},
      {{.bpm = 95.0, .catalog_version = "v6", .touch_simplified = true}, "95 BPM · TREINO LIVRE · V6 · SIMPLIFICADO"},
      {{.bpm = 95.0, .chapter = true, .touch_simplified = true, .demonstration = true},
       "95 BPM · CAPÍTULO 1 · TREINO · SIMPLIFICADO · DEMONSTRAÇÃO"},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_text(c.in), c.text);
}

TEST(TrainingCamera, PosesAtChosenBeatsAndPunches) {
  const glm::vec3 base(0.0f, 1.6f, 6.0f);
  // One unit vector serves all rows because the base position and its target shift by the same
  // focus. The sway is added to the position alone and does not bend the direction of the punch.
  const glm::vec3 d = glm::vec3(0.0f, -1.0f, -6.0f) / std::sqrt(37.0f);  // base toward (0, 0.6, 0)
  // That is about 10.47 beats. At this beat the sway reaches its full 0.35, and at the negative
  // beat −0.35.
  const double quarter = std::numbers::pi / 2 / 0.15;                    // sin(0.15 beat) = 1
  struct Case {
    const char* mode;
    // The dancer's height is dropped, so a followed point at y = 0.9 gives a focus at y = 0.
    // Without a followed point the focus is the origin.
    std::optional<glm::vec3> followed;
    // On the plaza the focus is kept within x ±3.25 and z −1.5 to 2.0: (5, −3) becomes (3.25,
    // −1.5). Off the plaza the same point passes unchanged.
    bool plaza;
    double beat;
    double punch;
    glm::vec3 focus;
    float sway;
  } cases[] = {
      {"segue", glm::vec3(1.0f, 0.9f, -0.5f), true, 0.0, 0.0, {1.0f, 0.0f, -0.5f}, 0.0f},
      {"segue", glm::vec3(5.0f, 0.9f, -3.0f), true, quarter, 1.0, {3.25f, 0.0f, -1.5f}, 0.35f},
      {"segue", glm::vec3(-5.0f, 0.9f, 3.0f), true, -quarter, 0.5, {-3.25f, 0.0f, 2.0f}, -0.35f},
      {"segue", glm::vec3(5.0f, 0.9f, -3.0f), false, 0.0, 0.5, {5.0f, 0.0f, -3.0f}, 0.0f},
      {"segue", std::nullopt, true, 0.0, 0.0, {0.0f, 0.0f, 0.0f}, 0.0f},
      {"fixa", glm::vec3(1.0f, 0.9f, -0.5f), true, quarter, 0.5, {0.0f, 0.0f, 0.0f}, 0.35f},
  };
  for (const Case& c : cases) {
    TrainingCamera cam;
    cam.mode = c.mode;
    cam.punch = c.punch;
    glm::vec3 focus = cam.focus(c.followed, c.plaza);
    expect_near(focus, c.focus, c.mode);
    CameraPose p = cam.pose(base, focus, c.beat);
    // The push toward the target grows with the square of the punch: 0.18 at full strength, but
    // only 0.045 at half.
    auto k = static_cast<float>(0.18 * c.punch * c.punch);
    expect_near(p.position, base + c.focus + glm::vec3(c.sway, 0.0f, 0.0f) + d * k, c.mode);
    expect_near(p.target, glm::vec3(0.0f, 0.6f, 0.0f) + c.focus, c.mode);
  }
  // The punch falls linearly over 0.25 s.
  TrainingCamera cam;
  // An impact sets the punch to 1. After 0.1 s it is 1 − 0.1/0.25 = 0.6; the next 0.2 s would take
  // off 0.8, so it stops at exactly 0 rather than turning negative.
  cam.impact();
  cam.decay(0.1);
  EXPECT_NEAR(cam.punch, 0.6, 1e-12);
  cam.decay(0.2);
  EXPECT_EQ(cam.punch, 0.0);
  // The backdrop peaks on the same beat as the camera, but by 0.12 instead of 0.35.
  EXPECT_EQ(TrainingCamera::backdrop_sway(quarter), glm::vec2(0.12f, 0.0f));
  // The first toggle lands on the fixed mode, so a new camera starts by following. The returned
  // text describes the mode just entered.
  EXPECT_EQ(cam.toggle_mode(), "Câmera: fixa no centro (C)");
  EXPECT_EQ(cam.mode, "fixa");
  EXPECT_EQ(cam.toggle_mode(), "Câmera: acompanha o personagem (C)");
}

TEST(TrainingCamera, DancerScreenPointOrMinusOne) {
  Camera camera;
  camera.look_at({0.0f, 1.6f, 6.0f}, {0.0f, 1.0f, 0.0f});
  const glm::vec2 view(1280.0f, 720.0f);
  // The point the camera looks at must land in the middle of the view, at 1280/2 and 720/2. The
  // (−1, −1) of the cases below lies outside the view, so it can't be mistaken for this or another
  // visible spot.
  glm::vec2 p = dancer_screen_point(&camera, glm::vec3(0.0f, 1.0f, 0.0f), view);
  EXPECT_NEAR(p.x, 640.0f, 0.5f);
  EXPECT_NEAR(p.y, 360.0f, 0.5f);
  EXPECT_EQ(dancer_screen_point(&camera, glm::vec3(0.0f, 1.0f, 9.0f), view), glm::vec2(-1.0f, -1.0f));  // behind
  EXPECT_EQ(dancer_screen_point(&camera, std::nullopt, view), glm::vec2(-1.0f, -1.0f));
  EXPECT_EQ(dancer_screen_point(nullptr, glm::vec3(0.0f), view), glm::vec2(-1.0f, -1.0f));
}

TEST(IdleWalk, WalksRelativeToTheCameraUpToTheLimitAndAlwaysTurns) {
  const glm::vec3 camera(0.0f, 1.6f, 6.0f);
  // The tilt of 0.3 must be dropped before the vector is used. If it were kept and the vector
  // normalised, a sideways step would cover about 0.23 instead of the 0.24 expected below.
  const glm::vec3 right(1.0f, 0.3f, 0.0f);  // flattened onto the floor
  struct Case {
    const char* direction;
    bool locked;
    // The floor position is two-dimensional: its y holds the world's z, as the facing computed
    // further down shows.
    glm::vec2 start;
    glm::vec2 end;
  } cases[] = {
      {"up", false, {0.0f, 0.0f}, {0.0f, -0.24f}},  // away from the camera, 2.4 m/s
      {"down", false, {0.0f, 0.0f}, {0.0f, 0.24f}},
      {"left", false, {0.0f, 0.0f}, {-0.24f, 0.0f}},
      {"right", false, {3.4f, 0.0f}, {3.5f, 0.0f}},  // stops 3.5 m from the centre
      {"right", false, {3.5f, 0.0f}, {3.5f, 0.0f}},
      {"neutral", false, {1.0f, 1.0f}, {1.0f, 1.0f}},
      {"up", true, {1.0f, 1.0f}, {1.0f, 1.0f}},  // locked floor: no walking
  };
  for (const Case& c : cases) {
    IdleWalk walk;
    walk.floor = c.start;
    // One step lasts 0.1 s, so an unhindered walk covers 2.4 × 0.1 = 0.24. From 3.4 that would
    // reach 3.64, which the limit cuts to 3.5.
    walk.step(c.direction, c.locked, camera, right, 0.1);
    EXPECT_NEAR(walk.floor.x, c.end.x, 1e-5) << c.direction;
    EXPECT_NEAR(walk.floor.y, c.end.y, 1e-5) << c.direction;
    // The facing is worked out from the position after the step, so step() has to walk first and
    // turn second. After the step to the left the angle is already about 0.04 instead of 0.
    float facing = std::atan2(camera.x - walk.floor.x, camera.z - walk.floor.y);
    // The yaw starts at 0 and covers 1 − 1/e, about 63 %, of the remaining angle in this 0.1 s.
    EXPECT_NEAR(walk.yaw, facing * (1.0f - std::exp(-1.0f)), 1e-5) << c.direction;  // turned even when locked
  }
  // The shortest way round: from 3.0 toward −3.0 the yaw crosses π.
  IdleWalk walk;
  walk.yaw = 3.0f;
  const float target = -3.0f;
  // The camera is placed five units from the walker, in the direction whose angle is −3.0, so the
  // yaw has to head there.
  walk.step("neutral", false, glm::vec3(std::sin(target), 0.0f, std::cos(target)) * 5.0f, right, 0.1);
  // Going straight from 3.0 to −3.0 would be a turn of −6.0; the other way round is only 2π − 6,
  // about 0.283. The step covers 0.179 of it and reaches 3.179, past π, so the stored yaw is
  // wrapped to about −3.104.
  float expected = 3.0f + (2.0f * std::numbers::pi_v<float> - 6.0f) * (1.0f - std::exp(-1.0f));
  EXPECT_NEAR(walk.yaw, expected - 2.0f * std::numbers::pi_v<float>, 1e-4);
}

// Restart is refused in a battle but allowed on the page, while the reference and experimental
// toggles are refused in both. The camera toggle passes even when both hold.
TEST(SystemActions, IgnoreRules) {
  struct Case {
    const char* action;
    bool battle, page, ignored;
  } cases[] = {
      {"restart", true, false, true},           {"restart", false, true, false},
      {"toggle_reference", true, false, true},  {"toggle_reference", false, true, true},
      {"toggle_experimental", true, false, true}, {"toggle_experimental", false, true, true},
      {"toggle_experimental", false, false, false}, {"toggle_camera", true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemActions::ignored(c.action, c.battle, c.page), c.ignored) << c.action << c.battle << c.page;
}

TEST(SystemActions, CyclesAndStatuses) {
  AnticipationSetting a;  // on at 100 %
  const char* statuses[] = {"Antecipação corporal: 150% (F2)", "Antecipação corporal: desligada (F2)",
                            "Antecipação corporal: 100% (F2)", "Antecipação corporal: 150% (F2)"};
  // Four presses go once round the cycle and one step further, each starting from the setting the
  // last one returned.
  for (const char* status : statuses) {
    a = SystemActions::next_anticipation(a);
    EXPECT_EQ(SystemActions::anticipation_status(a), status);
  }
  // Started without anticipation: the first press turns it on at 100 %.
  EXPECT_EQ(SystemActions::next_anticipation({false, 1.5}), (AnticipationSetting{true, 1.0}));
  EXPECT_EQ(SystemActions::next_anticipation({false, 1.5}).intensity, 1.0);
  // Switching off keeps the 1.5. That is why switching on has to set the intensity back to 1.0
  // itself instead of reusing what is stored.
  EXPECT_EQ(SystemActions::next_anticipation({true, 1.5}), (AnticipationSetting{false, 1.5}));

  EXPECT_EQ(SystemActions::next_reference_key("v6"), "v5");
  EXPECT_EQ(SystemActions::next_reference_key("v5"), "v4");
  EXPECT_EQ(SystemActions::next_reference_key("v4"), "v6");
  // A key outside the cycle leads to its newest entry, so F5 works from the chapter catalogue as
  // well.
  EXPECT_EQ(SystemActions::next_reference_key("chapter"), "v6");
  // The first argument is only printed; the second, the reference key, picks the description.
  EXPECT_EQ(SystemActions::reference_status("legacy_v5", "v5"),
            "Catálogo legacy_v5 (F5): capturados com as regras antigas (buffer de 2 tempos)");
  EXPECT_EQ(SystemActions::reference_status("ref_v4", "v4"),
            "Catálogo ref_v4 (F5): referência procedural (Indian Step, Six-Step, CC, Baby Freeze)");
  EXPECT_EQ(SystemActions::reference_status("v6", "v6"), "Catálogo v6 (F5): transições responsivas (intenção persistente)");

  EXPECT_EQ(SystemActions::latency_status(true), "Latência: medindo (F3 esconde)");
  // Hiding the measurement gives an empty status instead of a message that it is off.
  EXPECT_EQ(SystemActions::latency_status(false), "");
  EXPECT_EQ(SystemActions::experimental_status(true), "Transições experimentais: LIGADAS — cortes visíveis (F4)");
  EXPECT_EQ(SystemActions::experimental_status(false), "Transições experimentais: desligadas (F4)");
  EXPECT_EQ(SystemActions::contacts_status(true), "Adaptação de contatos: variante C (F8)");
  EXPECT_EQ(SystemActions::contacts_status(false), "Adaptação de contatos: desligada — retarget original (A) (F8)");

  struct Fx {
    const char* current;
    const char* next;
    const char* status;
  } fx[] = {{"full", "lite", "Efeitos: leves"}, {"lite", "off", "Efeitos: desligados"},
            {"off", "full", "Efeitos: completos"}, {"", "full", "Efeitos: completos"}};
  // These buttons pass straight through as `toggle_` plus the button's name and ask for no
  // settings change.
  for (const char* button : {"contacts", "touch", "touch_mode", "camera"}) {
    auto r = SystemActions::panel_request(button, "full");
    EXPECT_EQ(r.system_action, std::string("toggle_") + button);
    EXPECT_FALSE(r.settings_change);
  }
  auto close = SystemActions::panel_request("close", "full");
  EXPECT_EQ(close.settings_change, (Json{{"diagnostics", false}}));
  EXPECT_EQ(close.system_action, "");
  // `restart` is a system action but not a panel button, so the request comes back with all three
  // parts empty.
  auto other = SystemActions::panel_request("restart", "full");
  EXPECT_TRUE(other.system_action.empty() && !other.settings_change && other.status.empty());
  for (const Fx& f : fx) {
    auto r = SystemActions::panel_request("fx", f.current);
    // A current value outside the cycle, as in the last row, goes to `full`. The panel request and
    // next_fx_quality() have to agree, or the button would store something other than the next
    // quality.
    EXPECT_EQ(r.settings_change, (Json{{"fx", f.next}})) << f.current;
    EXPECT_EQ(r.status, f.status) << f.current;
    EXPECT_EQ(SystemActions::next_fx_quality(f.current), f.next) << f.current;
  }
}

}  // namespace
}  // namespace zel
