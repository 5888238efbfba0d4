// The hand pose modifier: the support state machine on synthetic palms, pose blending, the
// support schedule's queries, and the pass on the standard rig with curled fingers (declared and
// fallback supports, the fingertip floor fit, manual poses, a missing poses file).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/console.hpp"
#include "dancer/hand_poses.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "engine/math/rotation.hpp"
#include "detailed_rigs.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

constexpr double DT = 1.0 / 60.0;
const HandAutoSettings SETTINGS;

double weight_of(const PoseWeights& w, const std::string& id) {
  for (const auto& [k, v] : w)
    if (k == id) return v;
  return 0.0;
}

TEST(HandSupportStates, EachMoveOfTheStateTable) {
  enum Start { FREE, SUPPORT, LIGHT, RELEASE };
  const DeclaredSupport none;
  const DeclaredSupport full{true, true, "sustentação"};
  const DeclaredSupport light{true, true, "palma leve"};
  const DeclaredSupport off{true, false, ""};
  const HandLoad loaded{1.0, 0.4};
  struct Case {
    const char* name;
    Start start;
    double height;  // palm above the floor, metres
    double speed;   // m/s
    DeclaredSupport declared;
    HandLoad load;
    const char* pose;
    bool support;
    const char* source;
  } cases[] = {
      {"free: declared support", FREE, 1.2, 0.0, full, loaded, "apoio_afastado", true, "declarado"},
      {"free: declared light support", FREE, 1.2, 0.0, light, loaded, "apoio_palma", true, "declarado"},
      {"free: still, low and loaded", FREE, 0.05, 0.0, none, loaded, "apoio_afastado", true, "reserva"},
      {"free: low but moving fast", FREE, 0.05, 1.0, none, loaded, "relaxada", false, "reserva"},
      {"free: low, palm up", FREE, 0.05, 0.0, none, {0.2, 0.4}, "relaxada", false, "reserva"},
      {"free: low, hips too close", FREE, 0.05, 0.0, none, {1.0, 0.1}, "relaxada", false, "reserva"},
      {"free: not low enough", FREE, 0.08, 0.0, none, loaded, "relaxada", false, "reserva"},
      {"free: declared free, though low", FREE, 0.05, 0.0, off, loaded, "relaxada", false, "declarado"},
      {"support: moving fast stays", SUPPORT, 0.05, 1.0, none, loaded, "apoio_afastado", true, "reserva"},
      {"support: between the heights stays", SUPPORT, 0.10, 0.0, none, loaded, "apoio_afastado", true, "reserva"},
      {"support: rises above 11 cm", SUPPORT, 0.12, 0.0, none, loaded, "liberacao", false, "reserva"},
      {"support: palm turned up", SUPPORT, 0.05, 0.0, none, {0.2, 0.4}, "liberacao", false, "reserva"},
      {"support: declared ends", SUPPORT, 0.05, 0.0, off, loaded, "liberacao", false, "declarado"},
      {"support: declared holds with the palm up", SUPPORT, 0.5, 2.0, full, {-1.0, -0.3}, "apoio_afastado", true, "declarado"},
      {"support: declared kind turns light", SUPPORT, 0.05, 0.0, light, loaded, "apoio_palma", true, "declarado"},
      {"light: declared kind turns full", LIGHT, 0.05, 0.0, full, loaded, "apoio_afastado", true, "declarado"},
      {"light: fallback keeps it, kind gone", LIGHT, 0.05, 0.0, none, loaded, "apoio_afastado", true, "reserva"},
      {"light: declared ends", LIGHT, 0.05, 0.0, off, loaded, "liberacao", false, "declarado"},
      {"release: held", RELEASE, 0.5, 0.0, none, loaded, "liberacao", false, "reserva"},
      {"release: a support begins", RELEASE, 0.05, 0.0, none, loaded, "apoio_afastado", true, "reserva"},
      {"release: a declared light support begins", RELEASE, 0.5, 0.0, light, loaded, "apoio_palma", true, "declarado"},
  };
  for (const Case& c : cases) {
    HandPoseState s = HandPoseModifier::new_state("relaxada");
    s.support = c.start == SUPPORT || c.start == LIGHT;
    if (c.start == LIGHT) s.kind = "palma leve";
    if (c.start == RELEASE) s.release_left = 0.1;
    const glm::vec3 palm(0.3f, float(c.height), 0.2f);
    s.last_palm = palm - glm::vec3(float(c.speed * DT), 0.0f, 0.0f);
    s.has_last = true;
    const std::string pose = HandPoseModifier::step_auto(s, palm, 0.0, DT, SETTINGS, c.declared, c.load);
    EXPECT_EQ(pose, c.pose) << c.name;
    EXPECT_EQ(s.support, c.support) << c.name;
    EXPECT_EQ(s.source, c.source) << c.name;
    if (std::string(c.pose) == "liberacao" && c.start != RELEASE) {
      EXPECT_NEAR(s.release_left, SETTINGS.release_s - DT, 1e-12) << c.name;
    }
  }
}

TEST(HandSupportStates, ALowStillHandSupportsThenReleasesForAFifthOfASecond) {
  HandPoseState s = HandPoseModifier::new_state("relaxada");
  const HandLoad load{1.0, 0.40};
  EXPECT_EQ(HandPoseModifier::step_auto(s, {0.3f, 0.05f, 0.0f}, 0.0, DT, SETTINGS, {}, load), "apoio_afastado");
  for (int i = 0; i < 30; ++i) EXPECT_EQ(HandPoseModifier::step_auto(s, {0.3f, 0.05f, 0.0f}, 0.0, DT, SETTINGS, {}, load), "apoio_afastado");
  // Rising slowly (0.3 m/s): still a support up to 11 cm, then the release pose for 0.2 s.
  float y = 0.05f;
  std::string pose = "apoio_afastado";
  while (pose == "apoio_afastado") {
    y += 0.005f;
    pose = HandPoseModifier::step_auto(s, {0.3f, y, 0.0f}, 0.0, DT, SETTINGS, {}, load);
  }
  EXPECT_EQ(pose, "liberacao");
  EXPECT_GT(y, 0.11f);
  EXPECT_LT(y, 0.11f + 0.0051f);
  int release_frames = 1;
  while (HandPoseModifier::step_auto(s, {0.3f, y, 0.0f}, 0.0, DT, SETTINGS, {}, load) == "liberacao") ++release_frames;
  EXPECT_EQ(release_frames, 12);  // 0.2 s at 60 Hz
  EXPECT_EQ(HandPoseModifier::step_auto(s, {0.3f, y, 0.0f}, 0.0, DT, SETTINGS, {}, load), "relaxada");
  // A floor raised under the hand counts: heights are above the floor given.
  EXPECT_EQ(HandPoseModifier::step_auto(s, {0.3f, y, 0.0f}, double(y) - 0.05, DT, SETTINGS, {}, load), "apoio_afastado");
}

TEST(HandPoseBlend, WeightsMoveByTheTimeConstantAndStayNormalised) {
  HandPoseState s = HandPoseModifier::new_state("relaxada");
  HandPoseModifier::blend(s, "apoio_afastado", DT, 0.1);
  EXPECT_NEAR(weight_of(s.weights, "apoio_afastado"), 1.0 - std::exp(-DT / 0.1), 1e-12);
  EXPECT_NEAR(weight_of(s.weights, "apoio_afastado"), 0.15, 0.005);
  EXPECT_EQ(s.target, "apoio_afastado");
  // A third target: the others fade, those below 0.001 drop out, the sum stays 1.
  for (int i = 0; i < 120; ++i) HandPoseModifier::blend(s, "liberacao", DT, 0.1);
  double sum = 0.0;
  for (const auto& [id, w] : s.weights) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  ASSERT_EQ(s.weights.size(), 1u);
  EXPECT_EQ(s.weights[0].first, "liberacao");
  // No time constant: the target at once.
  HandPoseModifier::blend(s, "relaxada", DT, 0.0);
  ASSERT_EQ(s.weights.size(), 1u);
  EXPECT_EQ(s.weights[0].first, "relaxada");
  EXPECT_DOUBLE_EQ(s.weights[0].second, 1.0);
}

TEST(HandSupportQuery, CoveredSpansAreWidenedAndWindowEndsInclusive) {
  HandSupportSchedule schedule;
  ClipSupportEntry e;
  e.left = {{0.5, 1.5, "sustentação"}, {1.0, 3.0, "leve"}};
  e.right = {{0.5, 1.0, "sustentação"}, {2.0, 2.5, "sustentação"}};
  e.covered = {{0.0, 2.0}, {3.0, 4.0}};
  schedule.clips["clip"] = e;
  struct Case {
    const char* clip;
    double t;
    const char* side;
    bool covered, support;
    const char* kind;
  } cases[] = {
      {"other", 1.0, "L", false, false, ""},
      {"clip", 1.0, "L", true, true, "sustentação"},  // the first window that holds
      {"clip", 1.5, "L", true, true, "sustentação"},  // a window's end is inside it
      {"clip", 1.5001, "L", true, true, "leve"},
      {"clip", 0.4999, "L", true, false, ""},
      {"clip", 2.001, "L", true, true, "leve"},  // 0.001 past the covered span still counts
      {"clip", 2.0011, "L", false, false, ""},
      {"clip", -0.001, "R", true, false, ""},
      {"clip", 1.0, "R", true, true, "sustentação"},
      {"clip", 1.0001, "R", true, false, ""},  // just past a window's end
      {"clip", 2.5, "R", false, false, ""},  // inside a window but outside every span
      {"clip", 3.0, "R", true, false, ""},
  };
  for (const Case& c : cases) {
    DeclaredSupport d = schedule.query(c.clip, c.t, c.side);
    EXPECT_EQ(d.covered, c.covered) << c.clip << " " << c.t << " " << c.side;
    EXPECT_EQ(d.support, c.support) << c.clip << " " << c.t << " " << c.side;
    EXPECT_EQ(d.kind, c.kind) << c.clip << " " << c.t << " " << c.side;
  }
}

// The standard rig with curled fingers, the left hand placed palm down at a height, the right
// one left in the T pose; the modifier in manual-step passes.
struct HandPass {
  std::unique_ptr<Skeleton> s = fixture::hand_skeleton(true);
  HandPoseModifier* hands = nullptr;
  int hand_l = s->find_bone("hand.L");

  HandPass() {
    s->set_modifier_update_mode(UpdateMode::manual);
    hands = s->add_modifier(std::make_unique<HandPoseModifier>());
  }
  void place_left(float height, bool palm_up = false) {
    Xform g = s->bone_global_rest(hand_l);
    if (palm_up) g.basis = g.basis * glm::mat3_cast(glm::angleAxis(float(PI), glm::vec3(0, 1, 0)));
    g.origin = {0.45f, height, 0.15f};
    s->set_bone_global_pose(hand_l, g);
  }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) s->advance_modifiers(DT);
  }
  glm::quat rot(const char* bone) const { return s->bone_pose_rotation(s->find_bone(bone)); }
  float angle(const char* bone, const glm::quat& q) const { return float(rad_to_deg(angle_between(rot(bone), q))); }
};

TEST(HandPoseModifierPass, ALowHandRestsItsFingertipsJustAboveTheFloor) {
  HandPass p;
  p.place_left(0.05f);
  p.run(60);
  EXPECT_TRUE(p.hands->supported("L"));
  EXPECT_EQ(p.hands->source("L"), "reserva");
  EXPECT_FALSE(p.hands->supported("R"));
  EXPECT_GT(p.hands->support_weight("L"), 0.99);
  EXPECT_NEAR(weight_of(p.hands->weights("R"), "relaxada"), 1.0, 1e-9);
  auto tips = p.hands->tips("L");
  ASSERT_EQ(tips.size(), 5u);
  for (const char* f : {"index", "middle", "ring", "pinky"}) EXPECT_NEAR(tips[f], 0.004, 0.0006) << f;
  for (const auto& [f, h] : tips) EXPECT_GT(h, 0.0) << f;
  EXPECT_TRUE(p.hands->tips("X").empty());
  // The recorded heights are where the posed bones put the tips.
  const HandRig& rig = p.hands->describe_fingers().at("L");
  const int last = rig.chain(MIDDLE)[2].bone;
  const Xform& g = p.s->bone_global_pose(last);
  EXPECT_NEAR(g.origin.y + glm::normalize(g.basis[1]).y * rig.chain(MIDDLE)[2].length, tips["middle"], 1e-4);

  // The same hand without the floor fit keeps its fingers where the pose puts them, higher up.
  HandPass q;
  q.hands->floor_contact = false;
  q.place_left(0.05f);
  q.run(60);
  EXPECT_TRUE(q.hands->supported("L"));
  EXPECT_GT(q.hands->tips("L")["middle"], 0.02);
}

TEST(HandPoseModifierPass, FloorFitNeedsAPalmFacingDownAndLeavesTipsWithinTwoMillimetresAlone) {
  // Reference: the support pose without the fit.
  HandPass ref;
  ref.hands->floor_contact = false;
  ref.place_left(0.05f);
  ref.run(1);
  ref.hands->set_pose("L", "apoio_afastado");
  ref.run(90);
  const double middle_tip = ref.hands->tips("L")["middle"];
  const glm::quat middle = ref.rot("middle_01.L"), ring = ref.rot("ring_01.L");

  // The floor 1 mm short of the fit's goal under the middle tip: that knuckle stays, the others
  // are fitted.
  HandPass fit;
  fit.hands->floor_y = middle_tip - HandAutoSettings{}.tip_clearance_m - 0.001;
  fit.place_left(0.05f);
  fit.run(1);
  fit.hands->set_pose("L", "apoio_afastado");
  fit.run(90);
  EXPECT_LT(fit.angle("middle_01.L", middle), 1e-3f);
  EXPECT_GT(fit.angle("ring_01.L", ring), 0.5f);

  // Palm up: no fit at all, whatever the support weight.
  HandPass up;
  up.hands->floor_y = middle_tip - 0.03;
  up.place_left(0.05f, true);
  up.run(1);
  up.hands->set_pose("L", "apoio_afastado");
  up.run(90);
  EXPECT_GT(up.hands->support_weight("L"), 0.99);
  HandPass up_ref;
  up_ref.hands->floor_contact = false;
  up_ref.place_left(0.05f, true);
  up_ref.run(1);
  up_ref.hands->set_pose("L", "apoio_afastado");
  up_ref.run(90);
  for (const char* b : {"index_01.L", "middle_01.L", "ring_01.L", "pinky_01.L", "thumb_01.L"})
    EXPECT_LT(up.angle(b, up_ref.rot(b)), 1e-3f) << b;
}

TEST(HandPoseModifierPass, DeclaredWindowsDecideWhileTheyCoverTheClip) {
  HandPass p;
  auto schedule = std::make_shared<HandSupportSchedule>();
  ClipSupportEntry e;
  e.left = {{1.0, 2.0, "sustentação"}};
  e.right = {{0.0, 4.0, "ponta dos dedos"}};
  e.covered = {{0.0, 4.0}};
  schedule->clips["giro"] = e;
  p.hands->schedule = schedule;
  PlayingClip now{"giro", 1.5};
  bool playing = true;
  p.hands->clip_query = [&]() -> std::optional<PlayingClip> {
    if (!playing) return std::nullopt;
    return now;
  };
  p.place_left(1.0f);  // high in the air: only the declaration makes it a support
  p.run(40);
  EXPECT_TRUE(p.hands->supported("L"));
  EXPECT_EQ(p.hands->source("L"), "declarado");
  EXPECT_GT(weight_of(p.hands->weights("L"), "apoio_afastado"), 0.99);
  EXPECT_TRUE(p.hands->supported("R"));
  EXPECT_GT(weight_of(p.hands->weights("R"), "apoio_palma"), 0.99);

  now.position = 2.5;  // covered, no window: the support ends
  p.run(1);
  EXPECT_FALSE(p.hands->supported("L"));
  EXPECT_EQ(p.hands->state("L")->target, "liberacao");

  playing = false;  // no clip: the fallback test decides, and a hand in the air is free
  p.run(30);
  EXPECT_EQ(p.hands->source("L"), "reserva");
  EXPECT_FALSE(p.hands->supported("R"));
  EXPECT_EQ(p.hands->state("R")->target, "relaxada");
}

TEST(HandPoseModifierPass, SetPoseSwitchesToManualForGoodOnlyForAKnownSideAndPose) {
  HandPass p;
  p.run(1);
  p.hands->set_pose("X", "punho");
  p.hands->set_pose("L", "sem_pose");
  EXPECT_EQ(p.hands->mode, "auto");
  p.hands->set_pose("L", "punho");
  EXPECT_EQ(p.hands->mode, "manual");
  p.place_left(0.05f);  // would be a support in "auto"
  p.run(90);
  EXPECT_GT(weight_of(p.hands->weights("L"), "punho"), 0.99);
  EXPECT_EQ(p.hands->state("R")->target, "relaxada");
  EXPECT_EQ(p.hands->mode, "manual");
  // Every pose was solved for both hands.
  for (const auto& [id, pose] : p.hands->poses.items())
    for (const char* side : {"L", "R"}) EXPECT_TRUE(p.hands->solved_overlap.count(std::string(side) + "/" + id)) << id;
  for (const char* id : {"relaxada", "apoio_afastado", "apoio_palma", "liberacao"})
    EXPECT_LE(p.hands->solved_overlap.at(std::string("L/") + id), 0.0005) << id;
}

TEST(HandPoseModifierPass, WithoutAPosesFileEveryFingerIsHeldAtRest) {
  HandPass p;
  p.hands->poses_path = "game/data/rig/no_such_poses.json";
  // The clip bent a finger; the modifier replaces whatever it gave.
  const int index = p.s->find_bone("index_02.L");
  p.s->set_bone_pose_rotation(index, glm::angleAxis(1.0f, glm::vec3(0, 0, 1)));
  p.place_left(0.5f);
  p.run(10);
  EXPECT_FALSE(p.hands->supported("L"));
  for (int b = 0; b < p.s->bone_count(); ++b) {
    if (!RigHands::is_finger(p.s->bone_name(b))) continue;
    EXPECT_LT(angle_between(p.s->bone_pose_rotation(b), p.s->bone_rest_pose(b).rotation), 1e-4f) << p.s->bone_name(b);
  }
}

TEST(HandPoseModifierPass, IncompletePosesAreLeftOutWithAWarningAndCountAsRest) {
  test::TempDir tmp;
  const auto path = tmp.write("poses.json", R"({"poses": {
      "relaxada": {"fingers": [60, 60, 60], "spread": 0, "thumb_spread": 0},
      "apoio_afastado": {"fingers": [6, 6, 3], "thumb": [0, 6, 4], "spread": 11, "thumb_spread": 18}}})");
  HandPass p;
  p.hands->poses_path = path.string();
  console::Capture log;
  p.run(3);
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_TRUE(log.contains("relaxada"));
  // The free hand's pose is unknown, so it is held at rest.
  EXPECT_EQ(p.hands->state("R")->target, "relaxada");
  for (const char* b : {"index_01.R", "middle_02.R", "thumb_03.R"}) EXPECT_LT(p.angle(b, p.s->bone_rest_pose(p.s->find_bone(b)).rotation), 1e-3f) << b;
}

TEST(HandPoseModifierPass, RigsWithoutFingersAreLeftAlone) {
  auto bare = fixture::standard_skeleton();
  bare->set_modifier_update_mode(UpdateMode::manual);
  auto* m = bare->add_modifier(std::make_unique<HandPoseModifier>());
  bare->advance_modifiers(DT);
  EXPECT_TRUE(m->started());
  EXPECT_TRUE(m->describe_fingers().empty());
  EXPECT_TRUE(m->weights("L").empty());
  EXPECT_FALSE(m->supported("L"));
  EXPECT_EQ(m->source("L"), "");
  EXPECT_EQ(m->support_weight("L"), 0.0);
}

}  // namespace
}  // namespace zel
