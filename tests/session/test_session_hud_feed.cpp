// The session's presentation side on a session assembled from its parts: what each frame hands
// the HUD, the mode line's variants, the chapter's control hint, the camera's follow, sway,
// punch and presentation spot, the dancer's screen point, and the idle walk on the plaza.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "engine/anim/skeleton.hpp"
#include "rules/move_graph.hpp"
#include "session_hud_fixture.hpp"

namespace zel::test {
namespace {

void expect_near(const glm::vec3& a, const glm::vec3& b, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, 1e-4) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

glm::vec3 hips_of(const DancerAnimator& dancer) {
  const Skeleton& skeleton = *dancer.skeleton();
  return skeleton.global_transform().xform(skeleton.bone_global_pose(skeleton.find_bone("hips")).origin);
}

// ---- The HUD feed --------------------------------------------------------------------------

TEST(SessionHudFeed, EachFrameFeedsTheHudFromTheEngineAndTheDancer) {
  HudRig h;
  SessionRig& r = h.rig;
  r.frame();
  EXPECT_EQ(r.hud.mode_text, "60 BPM · TREINO LIVRE · FIXTURE_V1");
  EXPECT_EQ(r.hud.state.move, "ready");
  EXPECT_EQ(r.hud.state.stance, "standing");
  EXPECT_TRUE(r.hud.state.next.empty);
  EXPECT_DOUBLE_EQ(r.hud.state.bpm, 60.0);
  EXPECT_NEAR(r.hud.state.beat, r.music.current_beat(), 1e-9);
  EXPECT_EQ(h.trail.family, "idle");
  EXPECT_EQ(h.trail.color, GraffitiTheme::FAMILY_COLORS().at("idle"));
  EXPECT_EQ(r.hud.playing.animation, r.dancer->now_playing().animation);
  EXPECT_TRUE(r.hud.show_key_hints);  // the pad is hidden
  EXPECT_EQ(r.hud.reserved, glm::dvec3(0.0));
  EXPECT_DOUBLE_EQ(h.touch.visual_beat, r.hud.state.beat);

  // Legacy rules: the footwork from standing plays its bridge and queues the move, which waits
  // without end while no command is buffered; the bridge's stance label names both stances.
  r.press(KeyId::K, 1.0);
  r.run_to(1.2);
  ASSERT_EQ(r.engine->current_move()->id, "drop");
  EXPECT_EQ(r.hud.state.move, "drop");
  EXPECT_EQ(r.hud.state.stance, "standing → ground_support");
  EXPECT_EQ(r.hud.state.next.name, "Six Step");
  EXPECT_EQ(r.hud.state.next.wait_beats, std::numeric_limits<double>::infinity());
  EXPECT_EQ(h.trail.color, GraffitiTheme::FAMILY_COLORS().at("transition"));
  r.run_to(2.5);
  EXPECT_EQ(r.hud.state.move, "six");
  EXPECT_EQ(r.hud.combo, 1);
  EXPECT_EQ(r.hud.score.total, r.engine->score().total);

  // The full pad keeps its zones clear and hides the key hints; rhythm-only shows them again.
  h.touch.set_visible(true);
  h.touch.reserved_left = 200;
  h.touch.reserved_right = 260;
  h.touch.reserved_height = 310;
  r.frame();
  EXPECT_FALSE(r.hud.show_key_hints);
  EXPECT_EQ(r.hud.reserved, glm::dvec3(200, 260, 310));
  h.touch.set_rhythm_only(true);
  r.frame();
  EXPECT_TRUE(r.hud.show_key_hints);
  EXPECT_EQ(r.hud.reserved, glm::dvec3(0.0));
  h.session->online_battle = true;
  h.session->_update_hud(2.6);
  EXPECT_FALSE(r.hud.show_key_hints);  // never in an online battle
}

TEST(SessionHudFeed, DiagnosticsRefreshEveryQuarterSecondWhileThePanelShows) {
  HudRig h;
  SessionRig& r = h.rig;
  int refreshes = 0;
  auto count_frames = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      r.frame();
      if (!r.hud.diagnostics.empty()) ++refreshes;
      r.hud.diagnostics.clear();
    }
  };
  count_frames(60);
  EXPECT_EQ(refreshes, 0);  // hidden panel: nothing built
  r.hud.diagnostics_visible = true;
  count_frames(60);  // one second of 60 fps frames
  EXPECT_EQ(refreshes, 4);
}

struct ModeCase {
  const char* name;
  std::function<void(HudRig&)> set_up;
  const char* text;
};

TEST(SessionHudFeed, ModeTextVariants) {
  const ModeCase cases[] = {
      {"legacy", [](HudRig&) {}, "60 BPM · TREINO LIVRE · FIXTURE_V1"},
      {"chapter", [](HudRig& h) { h.rig.graph->catalog_version = "story_ch1"; }, "60 BPM · CAPÍTULO 1 · TREINO"},
      {"mentor",
       [](HudRig& h) {
         h.rig.graph->catalog_version = "story_ch1";
         h.rig.engine->assisted_training = true;
       },
       "60 BPM · TREINO COM BBOY TAVICO"},
      {"simplified pad",
       [](HudRig& h) {
         h.touch.set_visible(true);
         h.touch.set_mode("simplificado");
       },
       "60 BPM · TREINO LIVRE · FIXTURE_V1 · SIMPLIFICADO"},
      {"hidden simplified pad", [](HudRig& h) { h.touch.set_mode("simplificado"); },
       "60 BPM · TREINO LIVRE · FIXTURE_V1"},
      {"demonstration running",
       [](HudRig& h) { h.session->demonstration = {true, 16.0}; },
       "60 BPM · TREINO LIVRE · FIXTURE_V1 · DEMONSTRAÇÃO"},
      {"demonstration over",
       [](HudRig& h) {
         h.session->demonstration = {true, 0.5};
         h.rig.run_to(1.0);
       },
       "60 BPM · TREINO LIVRE · FIXTURE_V1"},
  };
  for (const ModeCase& c : cases) {
    HudRig h;
    c.set_up(h);
    EXPECT_EQ(h.session->_mode_text(), c.text) << c.name;
  }
}

// ---- The chapter's control guide -----------------------------------------------------------

// The fixture catalog as a chapter: a second toprock input scoped to the six step, and a
// scoped freeze entry that claims the footwork key from the six step.
Json chapter_catalog() {
  Json catalog = combo_catalog("");
  catalog["catalog_version"] = "story_fixture";
  for (Json& move : catalog["moves"]) {
    if (move["id"] == "top") {
      move.erase("input");
      move["inputs"] = Json::array({Json{{"action", "toprock"}},
                                    Json{{"action", "toprock"}, {"modifier", "mod_a"}, {"direction", "up"},
                                         {"from", Json::array({"six"})}}});
    }
    if (move["id"] == "baby") {
      move.erase("input");
      move["inputs"] = Json::array(
          {Json{{"action", "freeze"}}, Json{{"action", "footwork"}, {"from", Json::array({"six"})}}});
    }
  }
  return catalog;
}

TEST(SessionHudFeed, ChapterControlsHintAndContextualRows) {
  auto graph = MoveGraph::from_dict(chapter_catalog());
  ASSERT_TRUE(ChapterControls::is_chapter(*graph));
  const MoveDefinition* six = graph->get_move("six");

  // From the six step: the scoped rows come first; the scoped freeze entry takes the footwork
  // key, so the six step (not loopable) is not offered; the toprock keeps both its rows.
  std::vector<std::string> keys;
  for (const ControlRow& row : ChapterControls::available(*graph, six, false)) {
    keys.push_back(row.move_id + ":" + row.input + (row.scoped ? ":scoped" : ""));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"top:Q (LB)+Seta cima+J (A):scoped", "baby:K (B):scoped", "top:J (A)",
                                            "mill:L (X)", "baby:I (Y)"}));
  std::vector<std::string> contextual;
  for (const ControlRow& row : ChapterControls::contextual(*graph, six, false)) contextual.push_back(row.move_id);
  EXPECT_EQ(contextual, (std::vector<std::string>{"top", "baby", "mill"}));
  EXPECT_EQ(ChapterControls::available_text(*graph, six, false),
            "Agora: Q (LB)+Seta cima+J (A) Toprock · K (B) Baby Freeze · L (X) Windmill");

  // A bridge reasons from itself when its stance names no move; no move: nothing follows.
  EXPECT_EQ(ChapterControls::anchor_move(*graph, graph->get_move("drop"))->id, "drop");
  EXPECT_EQ(ChapterControls::available_text(*graph, nullptr, false), "Agora: — (termina sozinho)");

  // The session hands the hint to the HUD without its "Agora: ".
  HudRig h;
  h.session->graph = graph;
  h.session->_update_hud(0.5);
  EXPECT_EQ(h.rig.hud.controls, ChapterControls::available_text(*graph, h.rig.engine->current_move(), false)
                                    .substr(std::string("Agora: ").size()));
  EXPECT_EQ(h.rig.hud.mode_text, "60 BPM · CAPÍTULO 1 · TREINO");
}

// ---- The camera ----------------------------------------------------------------------------

struct CameraCase {
  const char* name;
  const char* mode;
  double beat;
  double punch;
  glm::vec2 dancer;  // the dancer node's floor point
  bool plaza;
};

// The hand-computed pose: the follow's focus after one step of 0.45 s (half the gap to the dead
// zone's edge), clamped on the plaza; the sway; the punch toward the look point.
TEST(SessionCamera, FollowSwayAndPunchAtChosenBeats) {
  const double quarter = std::numbers::pi / 2.0 / 0.15;  // sin(0.15 b) = 1
  const CameraCase cases[] = {
      {"fixa at rest", "fixa", 0.0, 0.0, {1.0f, 0.0f}, true},
      {"fixa sway and half punch", "fixa", quarter, 0.5, {1.0f, 0.0f}, true},
      {"segue within dead zone", "segue", 0.0, 0.0, {0.0f, 0.0f}, true},
      {"segue", "segue", quarter, 1.0, {2.0f, 1.0f}, true},
      {"segue clamped on the plaza", "segue", 0.0, 0.0, {12.0f, -8.0f}, true},
      {"segue unclamped on the mat", "segue", 0.0, 0.0, {12.0f, -8.0f}, false},
  };
  for (const CameraCase& c : cases) {
    HudRig h;
    SessionRig& r = h.rig;
    h.session->_camera_mode = c.mode;
    h.session->_punch = c.punch;
    r.arena.plaza = c.plaza;
    r.dancer->set_position({c.dancer.x, 0.0f, c.dancer.y});
    const glm::vec3 hips = hips_of(*r.dancer);
    h.session->_update_camera(c.beat, 0.45);

    glm::vec3 focus(0.0f);
    if (std::string(c.mode) == "segue") {
      const glm::vec2 target(hips.x, hips.z);
      const float distance = glm::length(target);
      if (distance > 0.35f) {
        const glm::vec2 f = 0.5f * (target - target / distance * 0.35f);
        focus = {f.x, 0.0f, f.y};
      }
      if (c.plaza) {
        focus.x = std::clamp(focus.x, -3.25f, 3.25f);
        focus.z = std::clamp(focus.z, -1.5f, 2.0f);
      }
    }
    const glm::vec3 look(0.0f, 0.6f, 0.0f);
    const glm::vec3 d = glm::normalize(look - CAMERA_BASE);
    const glm::vec3 expected = CAMERA_BASE + focus +
                               glm::vec3(0.35f * static_cast<float>(std::sin(0.15 * c.beat)), 0.0f, 0.0f) +
                               d * 0.18f * static_cast<float>(c.punch * c.punch);
    const Camera placed = h.camera->placed();
    expect_near(placed.position(), expected, c.name);
    expect_near(placed.forward(), glm::normalize(look + focus - expected), c.name);
  }
}

TEST(SessionCamera, PunchDecaysOverAQuarterSecondInTheFrame) {
  HudRig h;
  h.session->_camera_mode = "fixa";
  h.session->_punch = 1.0;
  h.rig.frame();  // 1/60 s of decay before the camera moves
  const double punch = 1.0 - (FRAME_USEC / 1e6) / 0.25;
  EXPECT_NEAR(h.session->_punch, punch, 1e-9);
  const glm::vec3 d = glm::normalize(glm::vec3(0.0f, 0.6f, 0.0f) - CAMERA_BASE);
  const double beat = h.rig.music.current_beat();
  const glm::vec3 expected = CAMERA_BASE + glm::vec3(0.35f * static_cast<float>(std::sin(0.15 * beat)), 0.0f, 0.0f) +
                             d * 0.18f * static_cast<float>(punch * punch);
  expect_near(h.camera->placed().position(), expected, "after one frame");
  for (int i = 0; i < 15; ++i) h.rig.frame();
  EXPECT_EQ(h.session->_punch, 0.0);
}

TEST(SessionCamera, PresentationSpotAndPhotoBackdrop) {
  HudRig h(/*rules=*/"", /*with_director=*/true);
  SessionRig& r = h.rig;
  r.arena.plaza = true;
  r.director.current_state = "interlude";
  h.session->_update_camera(3.0, 0.016);
  const Camera placed = h.camera->placed();
  expect_near(placed.position(), {3.0f, 2.4f, 7.7f}, "interlude");
  expect_near(placed.forward(), glm::normalize(glm::vec3(0.0f, 1.2f, -1.2f) - glm::vec3(3.0f, 2.4f, 7.7f)),
              "interlude");

  // The backdrop places the camera itself and only takes the sway.
  r.director.current_state = "playing";
  r.arena.hybrid = &h.backdrop;
  h.camera->look_at_from(CAMERA_BASE, TrainingCamera::LOOK_POINT);
  h.session->_update_camera(10.0, 0.016);
  ASSERT_EQ(h.backdrop.sways.size(), 1u);
  EXPECT_NEAR(h.backdrop.sways[0].x, 0.12 * std::sin(1.5), 1e-6);
  EXPECT_EQ(h.backdrop.sways[0].y, 0.0f);
  expect_near(h.camera->placed().position(), CAMERA_BASE, "backdrop");
}

TEST(SessionCamera, DancerScreenPointOrMinusOne) {
  HudRig h;
  const glm::vec2 point = h.session->_dancer_screen_point();
  EXPECT_GT(point.x, 0.0f);
  EXPECT_GT(point.y, 0.0f);
  EXPECT_NEAR(point.x, 640.0f, 40.0f);  // the dancer stands at the centre of the 1280-wide view
  // The camera turned away: the hips lie behind it.
  h.camera->look_at_from(CAMERA_BASE, CAMERA_BASE + glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(h.session->_dancer_screen_point(), glm::vec2(-1.0f, -1.0f));
  h.session->camera = nullptr;
  EXPECT_EQ(h.session->_dancer_screen_point(), glm::vec2(-1.0f, -1.0f));
}

// ---- The idle walk -------------------------------------------------------------------------

TEST(SessionWalk, WalksAwayFromTheCameraUpToTheLimitAndAlwaysTurns) {
  HudRig h;
  SessionRig& r = h.rig;
  r.arena.plaza = true;
  ASSERT_EQ(r.dancer->current_family(), "idle");
  r.mapper->touch_hold(1, std::string(InputMapper::TOUCH_KIND_DIRECTION), "up");
  h.session->_update_training_position(0.5);
  EXPECT_NEAR(r.dancer->position().z, -1.2f, 1e-4);  // 2.4 m/s away from the camera
  EXPECT_NEAR(r.dancer->position().x, 0.0f, 1e-4);
  for (int i = 0; i < 4; ++i) h.session->_update_training_position(0.5);
  EXPECT_NEAR(glm::length(glm::vec2(r.dancer->position().x, r.dancer->position().z)), 3.5f, 1e-4);

  // Locked on the floor: it stays but still turns toward the camera by 1 − e^(−10 Δ).
  r.dancer->lock_floor_position = true;
  r.dancer->set_position({1.0f, 0.0f, 0.0f});
  r.dancer->set_quaternion(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  h.session->_update_training_position(0.1);
  EXPECT_EQ(r.dancer->position(), glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::vec3 forward = r.dancer->quaternion() * glm::vec3(0.0f, 0.0f, 1.0f);
  const double facing = std::atan2(CAMERA_BASE.x - 1.0, CAMERA_BASE.z - 0.0);
  EXPECT_NEAR(std::atan2(forward.x, forward.z), facing * (1.0 - std::exp(-1.0)), 1e-4);
}

struct WalkGuard {
  const char* name;
  std::function<void(HudRig&)> set_up;
};

TEST(SessionWalk, StandsStillOffThePlazaAndOutsideFreeTraining) {
  const WalkGuard guards[] = {
      {"mat arena", [](HudRig& h) { h.rig.arena.plaza = false; }},
      {"demonstration", [](HudRig& h) { h.session->demonstration = {true, 8.0}; }},
      {"desktop pause", [](HudRig& h) { h.session->_desktop_paused = true; }},
      {"online battle", [](HudRig& h) { h.session->online_battle = true; }},
      {"story director", [](HudRig& h) { h.session->director = &h.rig.director; }},
  };
  for (const WalkGuard& g : guards) {
    HudRig h;
    h.rig.arena.plaza = true;
    g.set_up(h);
    h.rig.mapper->touch_hold(1, std::string(InputMapper::TOUCH_KIND_DIRECTION), "right");
    h.session->_update_training_position(0.5);
    EXPECT_EQ(glm::vec2(h.rig.dancer->position().x, h.rig.dancer->position().z), glm::vec2(0.0f)) << g.name;
  }
}

}  // namespace
}  // namespace zel::test
