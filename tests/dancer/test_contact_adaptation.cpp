// The floor-contact layer on the technical model held in a pose, with the clip time injected
// and a plan of one window: when a region is pinned or guarded and by how much, how the hips
// lift and the limbs share the correction, the smoothing and the lift clamp, the clip search,
// and the set-up's failures.
#include <gtest/gtest.h>

#include <cmath>

#include "body_fixture.hpp"
#include "core/console.hpp"
#include "dancer/contact_adaptation.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

const double ALPHA_60 = (1.0 / 60.0) / (1.0 / 60.0 + ContactAdaptationLayer::WEIGHT_TAU);
const std::vector<std::string> HAND_L = {"hand.L"};
const std::vector<std::string> FOOT_L = {"foot.L"};

AnatomicalProfile technical() { return AnatomicalProfile::load_from_file(AnatomicalProfile::DEFAULT_PATH, "technical"); }

Json window(const std::string& label, double start, double end, const std::string& mode = "pin") {
  return Json{{"label", label}, {"parts", Json::array()}, {"start", start}, {"end", end}, {"mode", mode}};
}

// The held body with a layer whose clip time the test sets.
struct Layered : test::HeldBody {
  ContactAdaptationLayer* layer = nullptr;
  ContactClipTime now{"move", 1.0, 2.0};  // halfway through a two-beat clip

  explicit Layered(const Json& plan_windows = Json::array(), AnatomicalProfile profile = technical()) {
    layer = skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
    layer->configure(std::move(profile), sampler);
    layer->set_contact_plan(Json{{"move", plan_windows}});
    layer->time_source = [this] { return now; };
  }
  const ContactPartEntry* part(std::string_view name) const { return layer->last_report().part(name); }
  double applied(const std::string& name) const {
    for (const auto& [n, v] : layer->last_report().applied)
      if (n == name) return v;
    return NAN;
  }
};

// One pass on a pose whose region lies at a given height, and what the report says of it.
struct DecisionCase {
  const char* what;
  const char* clip;
  double beat;
  std::vector<std::string> bones;  // the region's bones
  const char* region;
  double height;       // of the region's lowest point
  const char* label;   // the one window's label, "" for none
  const char* mode;    // the window's mode
  double strength;
  double speed;        // m/s of the whole body, from a first still pass outside the window
  bool listed;
  double pin;          // share of ALPHA_60
  double guard;
  double want_per_pin;  // want = this x pin (+ want_fixed)
  double want_fixed;
};

class ContactDecisions : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(ContactDecisions, PinGuardAndWant) {
  const DecisionCase& c = GetParam();
  Json windows = Json::array();
  if (*c.label) windows.push_back(window(c.label, 0.25, 0.75, c.mode));
  Layered body(windows);
  body.layer->strength = c.strength;
  body.hold(c.clip, c.beat);
  body.place(c.bones, c.height);
  if (c.speed != 0.0) {
    body.now.time = 0.0;  // outside the window: the first pass only learns the height
    body.step();
    body.now.time = 1.0;
    body.raise(c.speed / 60.0);
  }
  body.step();
  const ContactPartEntry* e = body.part(c.region);
  ASSERT_EQ(e != nullptr, c.listed);
  if (!e) return;
  const double pin = c.pin * ALPHA_60;
  EXPECT_NEAR(e->surface_y, c.height + c.speed / 60.0, 2e-4);
  EXPECT_NEAR(e->pin, pin, 1e-3);
  EXPECT_NEAR(e->guard, c.guard, 0.01);
  EXPECT_NEAR(e->need_m, (c.want_per_pin * pin + c.want_fixed) * c.strength, 2e-4);
  EXPECT_EQ(e->mode, pin > 0.001 ? "pin" : "guard");
  EXPECT_EQ(e->weight, 1.0);
}

const char* FREEZE = "ch1.proc.baby_freeze";
const char* STAND = "ready";

INSTANTIATE_TEST_SUITE_P(
    Cases, ContactDecisions,
    ::testing::Values(
        // A still hand 3 cm up inside a window: the gate is open (2.5 cm over the clearance is
        // below half of 10 cm) and it is drawn down by 2.5 cm x the pin.
        DecisionCase{"hand_3cm_pinned", FREEZE, 1.5, HAND_L, "hand.L", 0.03, "LeftHand", "pin", 1.0, 0.0, true, 1.0,
                     0.0, -0.025, 0.0},
        // A window whose mode is "guard" pins alike.
        DecisionCase{"guard_mode_window_pins", FREEZE, 1.5, HAND_L, "hand.L", 0.03, "LeftHand", "guard", 1.0, 0.0,
                     true, 1.0, 0.0, -0.025, 0.0},
        // Half the strength, half the want.
        DecisionCase{"half_strength", FREEZE, 1.5, HAND_L, "hand.L", 0.03, "LeftHand", "pin", 0.5, 0.0, true, 1.0, 0.0,
                     -0.025, 0.0},
        // The same hand moving up at 1 m/s: the gate is shut, and above the band it is not guarded.
        DecisionCase{"hand_moving_not_pinned", FREEZE, 1.5, HAND_L, "hand.L", 0.03, "LeftHand", "pin", 1.0, 1.0, false,
                     0.0, 0.0, 0.0, 0.0},
        // 7 cm up (gate half shut) and outside any window: untouched.
        DecisionCase{"hand_high_no_window", FREEZE, 1.5, HAND_L, "hand.L", 0.07, "", "pin", 1.0, 0.0, false, 0.0, 0.0,
                     0.0, 0.0},
        // A foot 1 cm under the floor outside every window is pushed up: guard 1, want 1.5 cm.
        DecisionCase{"foot_under_guarded", STAND, 1.0, FOOT_L, "foot.L", -0.01, "", "pin", 1.0, 0.0, true, 0.0, 1.0, 0.0,
                     0.015},
        // Exactly at the clearance: guard 0.5 and want 0, still listed.
        DecisionCase{"foot_at_clearance", STAND, 1.0, FOOT_L, "foot.L", 0.005, "", "pin", 1.0, 0.0, true, 0.0, 0.5, 0.0,
                     0.0}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.what); });

TEST(ContactAdaptation, PinnedHandIsHeldAtTheClearance) {
  Layered body(Json::array({window("LeftHand", 0.0, 1.0)}));
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  const glm::vec3 hips_before = body.skeleton->bone_global_pose(body.bone("hips")).origin;
  for (int i = 0; i < 40; ++i) body.step();
  EXPECT_NEAR(body.lowest(HAND_L), 0.005, 0.001);
  // Drawn down by its arm alone: nothing asked the hips to rise.
  EXPECT_EQ(body.layer->last_report().lift, 0.0);
  EXPECT_NEAR(glm::length(body.skeleton->bone_global_pose(body.bone("hips")).origin - hips_before), 0.0, 1e-6);
  // The hand took the place the pin gave it and kept its rotation.
  EXPECT_NEAR(body.applied("hand.L"), body.part("hand.L")->need_m, 1e-12);
}

TEST(ContactAdaptation, PinFollowsItsRawValueWithTheSmoothingOfSixtyFramesASecond) {
  Layered body(Json::array({window("LeftHand", 0.0, 1.0)}));
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  EXPECT_NEAR(ALPHA_60, 0.3226, 1e-4);
  body.step();
  EXPECT_NEAR(body.part("hand.L")->pin, ALPHA_60, 1e-6);
  body.hold(FREEZE, 1.5);  // keep the hand where it was, so the gate stays open
  body.place(HAND_L, 0.03);
  body.step();
  EXPECT_NEAR(body.part("hand.L")->pin, ALPHA_60 + (1.0 - ALPHA_60) * ALPHA_60, 1e-6);
  // A short frame counts as 1/240 s.
  Layered fast(Json::array({window("LeftHand", 0.0, 1.0)}));
  fast.hold(FREEZE, 1.5);
  fast.place(HAND_L, 0.03);
  fast.step(0.0005);
  EXPECT_NEAR(fast.part("hand.L")->pin, (1.0 / 240.0) / (1.0 / 240.0 + 0.035), 1e-6);
}

TEST(ContactAdaptation, WindowEndingAtTheClipsEndStopsPinningAtTheLoopPoint) {
  Layered body(Json::array({window("LeftHand", 0.5, 1.0)}));
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  body.now.time = 1.998;  // t_norm 0.999
  body.step();
  const double before = body.part("hand.L")->pin;
  EXPECT_NEAR(before, ALPHA_60, 1e-6);
  body.now.time = 2.004;  // just past the seam: t_norm 0.002
  body.step();
  EXPECT_NEAR(body.layer->last_report().t_norm, 0.002, 1e-9);
  EXPECT_NEAR(body.part("hand.L")->pin, before * (1.0 - ALPHA_60), 1e-6);
}

TEST(ContactAdaptation, ZeroStrengthStopsThePassAndKeepsTheLastReport) {
  Layered body(Json::array({window("LeftHand", 0.0, 1.0)}));
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  body.step();
  const Json report = body.layer->last_report().to_json();
  ASSERT_FALSE(report.empty());
  body.layer->strength = 0.0;
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  const double hand_y = body.skeleton->bone_global_pose(body.bone("hand.L")).origin.y;
  body.step();
  EXPECT_EQ(body.layer->last_report().to_json(), report);
  EXPECT_EQ(body.skeleton->bone_global_pose(body.bone("hand.L")).origin.y, hand_y);  // the pose as given
}

TEST(ContactAdaptation, LiftFollowsItsFilterWithinItsBudgets) {
  // The whole body sunk 3 cm: the back and head, which move by the hips alone, ask for a lift
  // the filter reaches only over several frames; then the body comes back up and the filter
  // lags the other way.
  Layered body;
  const int hips = body.bone("hips");
  double worst_below = 0.0, worst_above = 0.0;
  for (int frame = 0; frame < 40; ++frame) {
    body.hold(FREEZE, 1.5);
    body.place({"head"}, frame < 30 ? -0.03 : 0.05);
    const double hips_base = body.skeleton->bone_global_pose(hips).origin.y;
    body.step();
    const ContactReport& r = body.layer->last_report();
    EXPECT_GE(r.lift, std::max(r.lift_target - 0.01, 0.0) - 1e-12) << frame;
    EXPECT_LE(r.lift, r.lift_target + 0.02 + 1e-12) << frame;
    worst_below = std::max(worst_below, r.lift_target - r.lift);
    worst_above = std::max(worst_above, r.lift - r.lift_target);
    if (r.lift > 0.0005) {
      EXPECT_NEAR(body.skeleton->bone_global_pose(hips).origin.y - hips_base, r.lift, 1e-5);
    }
    // The clamp is not fed back: the filter itself is still on its way.
    if (frame == 0) {
      EXPECT_LT(body.layer->lift_filter().value, r.lift - 0.005);
    }
    if (frame == 30) {
      EXPECT_GT(body.layer->lift_filter().value, r.lift + 0.005);
    }
  }
  EXPECT_NEAR(worst_below, 0.01, 1e-9);  // the clamp held the lift up while the filter rose
  EXPECT_NEAR(worst_above, 0.02, 1e-9);  // and down while it fell
}

TEST(ContactAdaptation, GuardedFootRisesByItsLegWithTheKneeForward) {
  Layered body;
  body.hold(STAND, 1.0);
  body.place(FOOT_L, -0.01);
  const glm::vec3 knee_before = body.skeleton->bone_global_pose(body.bone("shin.L")).origin;
  body.step();
  EXPECT_EQ(body.layer->last_report().lift, 0.0);  // a straight leg can raise its foot itself
  EXPECT_NEAR(body.lowest(FOOT_L), 0.005, 0.001);
  EXPECT_NEAR(body.applied("foot.L"), 0.015, 2e-4);
  const glm::vec3 knee_after = body.skeleton->bone_global_pose(body.bone("shin.L")).origin;
  EXPECT_GT(knee_after.z, knee_before.z + 0.005f);  // bent forward, the way knees bend
}

TEST(ContactAdaptation, RegionAtTheClearanceSolvesItsLimbInPlace) {
  Layered body;
  body.hold(STAND, 1.0);
  body.place(FOOT_L, 0.005);
  const Xform foot_before = body.skeleton->bone_global_pose(body.bone("foot.L"));
  body.step();
  ASSERT_TRUE(body.part("foot.L"));
  EXPECT_NEAR(body.applied("foot.L"), 0.0, 1e-5);
  EXPECT_TRUE(body.skeleton->bone_global_pose(body.bone("foot.L")).is_equal_approx(foot_before, 1e-4f));
}

TEST(ContactAdaptation, RegionWithoutAUsableChainIsLiftedByTheHips) {
  // Chains naming a bone the rig lacks, or of fewer than three bones, count as none.
  for (const Json& chain : {Json::array({"thigh.L", "knee_cap.L", "foot.L"}), Json::array({"shin.L", "foot.L"})}) {
    SCOPED_TRACE(json::dump(chain));
    Json regions = Json::object();
    regions["foot.L"] = Json{{"bones", Json::array({"foot.L"})}, {"chain", chain}};
    Layered body(Json::array(), AnatomicalProfile::from_dict(Json{{"regions", regions}}, "custom"));
    body.hold(STAND, 1.0);
    body.place(FOOT_L, -0.01);
    body.step();
    const ContactReport& r = body.layer->last_report();
    ASSERT_TRUE(body.part("foot.L"));
    EXPECT_FALSE(body.part("foot.L")->has_chain);
    EXPECT_NEAR(r.lift_target, 0.015, 2e-4);
    EXPECT_TRUE(r.applied.empty());
  }
}

TEST(ContactAdaptation, RegionsClaimTheMeshBelowThemInProfileOrder) {
  // A "leg" on the thigh takes the shin's and the foot's mesh, unless the foot came first.
  double with_foot = 0.0, without_foot = 0.0;
  auto leg_surface = [&](bool foot_first) {
    Json regions = Json::object();
    const Json foot = Json{{"bones", Json::array({"foot.L"})}};
    if (foot_first) regions["foot.L"] = foot;
    regions["leg"] = Json{{"bones", Json::array({"thigh.L"})}};
    if (!foot_first) regions["foot.L"] = foot;
    regions["gone"] = Json{{"bones", Json::array({"no_such_bone"})}};  // dropped at set-up
    regions["bare"] = Json{{"bones", Json::array({"prop"})}};          // no mesh points: never measured
    Layered body(Json::array({window("leg", 0.0, 1.0), window("gone", 0.0, 1.0), window("bare", 0.0, 1.0)}),
                 AnatomicalProfile::from_dict(Json{{"regions", regions}}, "custom"));
    const int prop = body.skeleton->add_bone("prop");
    body.skeleton->set_bone_parent(prop, body.bone("hand.L"));
    body.hold(STAND, 1.0);
    body.place(FOOT_L, 0.01);
    with_foot = body.lowest({"thigh.L", "shin.L", "foot.L"});
    without_foot = body.lowest({"thigh.L", "shin.L"});
    body.step();
    EXPECT_FALSE(body.part("gone"));
    EXPECT_FALSE(body.part("bare"));
    const ContactPartEntry* leg = body.part("leg");
    return leg ? leg->surface_y : INFINITY;
  };
  const double whole_leg = leg_surface(false);
  EXPECT_NEAR(whole_leg, with_foot, 1e-6);
  const double thigh_and_shin = leg_surface(true);
  EXPECT_NEAR(thigh_and_shin, without_foot, 1e-6);
  EXPECT_GT(without_foot - with_foot, 0.02);  // the ankle stands above the sole
}

TEST(ContactAdaptation, DefaultSearchFindsThePlayerBesideTheSkeleton) {
  // The technical model: Model / {Skeleton, AnimationPlayer}. The player plays the freeze; a
  // window on its clip pins the hand that the clip holds 3 cm up.
  Layered body;
  body.layer->time_source = nullptr;
  body.layer->set_contact_plan(Json{{FREEZE, Json::array({window("LeftHand", 0.0, 1.0)})}});
  ASSERT_TRUE(body.player->play(FREEZE));
  body.player->seek(1.5, true);
  body.place(HAND_L, 0.03);
  body.step();
  const ContactReport& r = body.layer->last_report();
  EXPECT_EQ(r.anim, FREEZE);
  EXPECT_NEAR(r.t_norm, 1.5 / body.player->current_length(), 1e-9);
  ASSERT_TRUE(body.part("hand.L"));
  EXPECT_GT(body.part("hand.L")->pin, 0.3);
}

TEST(ContactAdaptation, PlayerElsewhereMeansNoClipAndOnlyTheGuard) {
  // The skeleton moved under an "Armature" while the player stays beside it: the search under
  // the skeleton's parent finds nothing.
  test::HeldBody held;
  auto* armature = held.model->make_child<Node3D>("Armature");
  auto owned = held.model->remove_child(held.skeleton);
  armature->add_child(std::move(owned));
  auto* layer = held.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(technical(), held.sampler);
  layer->set_contact_plan(Json{{FREEZE, Json::array({window("LeftHand", 0.0, 1.0)})}});
  ASSERT_TRUE(held.player->play(FREEZE));
  held.hold(FREEZE, 1.5);
  held.place(HAND_L, 0.03);
  held.step();
  const ContactReport& r = layer->last_report();
  EXPECT_EQ(r.anim, "");
  EXPECT_EQ(r.t_norm, 0.0);
  EXPECT_FALSE(r.part("hand.L"));  // would be pinned with the clip seen
  // The guard still acts: a hand pushed under the floor comes up.
  held.hold(FREEZE, 1.5);
  held.place(HAND_L, -0.01);
  held.step();
  ASSERT_TRUE(layer->last_report().part("hand.L"));
  EXPECT_EQ(layer->last_report().part("hand.L")->mode, "guard");
  EXPECT_GE(held.lowest(HAND_L), 0.005 - 0.001);
}

TEST(ContactAdaptation, SetUpWaitsForBonesAndMeshAndEmptyProfilesOnlyReportTime) {
  // A skeleton without bones: nothing runs and nothing is reported, until it has them.
  test::HeldBody held;
  Skeleton bare;
  auto* layer = bare.add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(technical(), held.sampler);
  bare.advance_modifiers(1.0 / 60.0);
  EXPECT_FALSE(layer->last_report().present);
  EXPECT_TRUE(layer->last_report().to_json().empty());
  for (int i = 0; i < held.skeleton->bone_count(); ++i) {
    bare.add_bone(held.skeleton->bone_name(i));
    bare.set_bone_parent(i, held.skeleton->bone_parent(i));
    bare.set_bone_rest(i, held.skeleton->bone_rest(i));
  }
  bare.reset_poses_to_rest();
  bare.advance_modifiers(1.0 / 60.0);
  EXPECT_TRUE(layer->last_report().present);

  // A sampler without mesh points never lets the set-up through.
  Node3D no_mesh("Model");
  auto* skel = no_mesh.make_child<Skeleton>();
  for (int i = 0; i < held.skeleton->bone_count(); ++i) skel->add_bone(held.skeleton->bone_name(i));
  auto meshless = PoseSampler::from_model(no_mesh);
  ASSERT_TRUE(meshless);
  auto* blind = skel->add_modifier(std::make_unique<ContactAdaptationLayer>());
  blind->configure(technical(), meshless);
  for (int i = 0; i < 3; ++i) skel->advance_modifiers(1.0 / 60.0);
  EXPECT_FALSE(blind->last_report().present);

  // An unreadable catalog or an id it lacks: no regions; each pass corrects nothing and still
  // reports its time.
  test::TempDir dir;
  console::Capture quiet;
  for (const AnatomicalProfile& profile :
       {AnatomicalProfile::load_from_file((dir / "absent.json").string()),
        AnatomicalProfile::load_from_file(AnatomicalProfile::DEFAULT_PATH, "nobody")}) {
    Layered body(Json::array({window("BothHands", 0.0, 1.0)}), profile);
    body.hold(FREEZE, 1.5);
    body.place(HAND_L, -0.02);
    const double hand_y = body.skeleton->bone_global_pose(body.bone("hand.L")).origin.y;
    body.step();
    const ContactReport& r = body.layer->last_report();
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.parts.empty());
    EXPECT_GE(r.us, 0);
    EXPECT_EQ(body.skeleton->bone_global_pose(body.bone("hand.L")).origin.y, hand_y);
  }
}

TEST(ContactAdaptation, MarkersAndTheReportRecord) {
  Layered body(Json::array({window("BothHands", 0.0, 1.0)}));
  body.layer->visualize = true;
  body.hold(FREEZE, 1.5);
  body.place(HAND_L, 0.03);
  body.step();
  const ContactReport& r = body.layer->last_report();
  ASSERT_FALSE(r.markers.empty());
  EXPECT_EQ(body.layer->contact_markers().size(), r.parts.size());
  for (const ContactMarker& m : r.markers) {
    const ContactPartEntry* e = r.part(m.part);
    ASSERT_TRUE(e);
    EXPECT_EQ(m.y, e->surface_y);
    EXPECT_NEAR(m.position.y, m.y, 1e-5);
  }
  const Json j = r.to_json();
  for (const char* key : {"anim", "t_norm", "lift_target", "lift", "parts", "applied", "markers", "residual", "us"})
    EXPECT_TRUE(j.contains(key)) << key;
  EXPECT_EQ(j["anim"], "move");
  EXPECT_EQ(j["parts"][0]["ik"]["end"], "hand.L");
  EXPECT_EQ(j["parts"][0]["chain"].size(), 3u);
  // reset forgets the pins: the next pass starts them again from 0.
  body.layer->reset();
  body.step();
  EXPECT_NEAR(body.part("hand.L")->pin, ALPHA_60, 1e-6);
}

TEST(ContactAdaptationConfig, ReadsTheDancersRecord) {
  EXPECT_FALSE(ContactAdaptationConfig::from_json(Json::object()));
  EXPECT_FALSE(ContactAdaptationConfig::from_json(Json::array()));
  auto c = ContactAdaptationConfig::from_json(Json{{"strength", 1.0}, {"plan", Json::array()}, {"source", "catalog"},
                                                   {"tuning", "x"}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->profile, "");
  EXPECT_EQ(c->profile_path, "game/data/rig/anatomical_profiles_v1.json");
  EXPECT_TRUE(c->plan.is_object() && c->plan.empty());  // not an object: ignored
  EXPECT_TRUE(c->tuning.is_object() && c->tuning.empty());
  EXPECT_EQ(c->source, "catalog");
  EXPECT_FALSE(c->visualize);
}

TEST(ContactAdaptation, TuningOverridesWinOverTheProfile) {
  test::HeldBody held;
  auto* layer = held.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(technical(), held.sampler, Json{{"clearance_m", 0.02}, {"lift_max_speed", 0.5}});
  EXPECT_EQ(layer->profile().tune("clearance_m", 0.0), 0.02);
  EXPECT_EQ(layer->profile().tune("gate_high_m", 0.0), 0.1);
  EXPECT_EQ(layer->lift_filter().max_speed, 0.5);
  layer->time_source = [] { return ContactClipTime{}; };
  held.hold(STAND, 1.0);
  held.place(FOOT_L, 0.005);
  held.step();
  EXPECT_NEAR(held.lowest(FOOT_L), 0.02, 0.001);  // guarded up to the new clearance
}

}  // namespace
}  // namespace zel
