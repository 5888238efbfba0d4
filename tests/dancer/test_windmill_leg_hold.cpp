// The windmill leg hold on the technical model: the capture and its refusals, the ramp in and the
// drop out, the strain that balance and fatigue give and the bends it makes, and the floor guard
// that swings a sinking leg back toward the animated one.
#include <gtest/gtest.h>

#include <cmath>

#include "body_fixture.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/math/rotation.hpp"

namespace zel {
namespace {

const Json LEG_HOLD = Json{{"acquire_phase", 0.28}, {"first_beats", 2.0}, {"ramp_beats", 0.3}};
constexpr double FRAME = 1.0 / 60.0;

using test::relative;
using test::turned_by;

double angle_deg(const Xform& a, const Xform& b) { return rad_to_deg(angle_between(a.rotation(), b.rotation())); }

struct Held : test::HeldBody {
  WindmillLegHoldModifier* mod = nullptr;
  Held() {
    mod = skeleton->add_modifier(std::make_unique<WindmillLegHoldModifier>());
    EXPECT_TRUE(mod->configure(sampler, LEG_HOLD, "windmill_first", 0.0));
    mod->bpm = 95.0;
    mod->sustaining = true;
    hold_pose(0.5);
  }
  void hold_pose(double beat) { hold("windmill", beat); }
};

TEST(WindmillLegHold, ConfigureCapturesAtTheAcquirePhaseOrRefuses) {
  test::HeldBody body;
  // With no lead, the reference is the first clip's pose at 0.28 x 2 = 0.56 beats, root included.
  WindmillLegHoldModifier m;
  ASSERT_TRUE(m.configure(body.sampler, LEG_HOLD, "windmill_first", 0.0));
  EXPECT_TRUE(m.is_configured());
  const Pose at = body.sampler->pose("windmill_first", 0.56, true);
  const WindmillLegHold& h = m.hold();
  EXPECT_TRUE(h.reference[0][0].is_equal_approx(relative(at, "hips", "thigh.L"), 1e-5f));
  EXPECT_TRUE(h.reference[1][1].is_equal_approx(relative(at, "thigh.R", "shin.R"), 1e-5f));
  EXPECT_TRUE(h.reference[1][2].is_equal_approx(relative(at, "shin.R", "foot.R"), 1e-5f));
  EXPECT_NEAR(glm::length(h.spread_axis), 1.0f, 1e-5);
  // The spread axis is normal to both thigh directions (in the hips' frame).
  const glm::mat3 hips_inv = glm::inverse(at.at("hips").basis);
  for (const char* side : {"L", "R"}) {
    const std::string s(side);
    const glm::vec3 dir = glm::normalize(at.at("shin." + s).origin - at.at("thigh." + s).origin);
    EXPECT_NEAR(glm::dot(hips_inv * dir, h.spread_axis), 0.0f, 1e-4) << side;
  }
  // A lead moves the capture earlier; a negative capture time, an empty config, a missing clip
  // or sampler are refused.
  WindmillLegHoldModifier lead;
  ASSERT_TRUE(lead.configure(body.sampler, LEG_HOLD, "windmill_first", 0.5));
  EXPECT_TRUE(lead.hold().reference[0][0].is_equal_approx(
      relative(body.sampler->pose("windmill_first", 0.06, true), "hips", "thigh.L"), 1e-5f));
  struct Refusal {
    const char* what;
    bool sampler;
    Json config;
    const char* clip;
    double offset;
  };
  const Refusal refusals[] = {{"lead past the capture", true, LEG_HOLD, "windmill_first", 0.57},
                              {"empty config", true, Json::object(), "windmill_first", 0.0},
                              {"config not an object", true, Json::array(), "windmill_first", 0.0},
                              {"no such clip", true, LEG_HOLD, "windmill_nope", 0.0},
                              {"no sampler", false, LEG_HOLD, "windmill_first", 0.0}};
  for (const Refusal& r : refusals) {
    WindmillLegHoldModifier refused;
    EXPECT_FALSE(refused.configure(r.sampler ? body.sampler : nullptr, r.config, r.clip, r.offset)) << r.what;
    EXPECT_FALSE(refused.is_configured()) << r.what;
  }
  // The config's numbers default one by one.
  auto partial = LegHoldConfig::from_json(Json{{"ramp_beats", 0.5}, {"first_beats", "x"}});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->ramp_beats, 0.5);
  EXPECT_EQ(partial->first_beats, 2.0);
  EXPECT_EQ(partial->acquire_phase, 0.28);
}

TEST(WindmillLegHold, RampsInOverItsBeatsAndDropsAtOnce) {
  Held body;
  // 95 bpm at 60 frames a second: a frame is 95 / 3600 beats; full weight in the 12th frame.
  const double per_frame = 95.0 / 3600.0 / 0.3;
  for (int frame = 1; frame <= 13; ++frame) {
    body.step(FRAME);
    EXPECT_NEAR(body.mod->weight, smoothstep(std::min(per_frame * frame, 1.0)), 1e-12) << frame;
    if (frame == 11) {
      EXPECT_LT(body.mod->weight, 1.0);
    }
    if (frame == 12) {
      EXPECT_EQ(body.mod->weight, 1.0);
    }
  }
  // The next clip is not "windmill": weight 0 in that very pass, the legs as animated.
  body.mod->sustaining = false;
  body.hold_pose(1.0);
  const Pose animated = body.shown();
  body.step(FRAME);
  EXPECT_EQ(body.mod->weight, 0.0);
  const Pose after = body.shown();
  for (std::string_view b : WindmillLegHoldModifier::LEG_BONES)
    EXPECT_TRUE(after.at(b).is_equal_approx(animated.at(b), 1e-6f)) << b;
  // A ramp of 0 is taken as 0.01 beats: full weight in one frame.
  WindmillLegHoldModifier quick;
  ASSERT_TRUE(quick.configure(body.sampler, Json{{"ramp_beats", 0.0}}, "windmill_first", 0.0));
  quick.sustaining = true;
  quick.process_modification(*body.skeleton, FRAME);
  EXPECT_EQ(quick.weight, 1.0);
}

// The legs after enough beats of windmill at a given engine balance, floor guard off.
struct Strained {
  Held body;
  Pose held;
  Strained(double balance, double beats) {
    body.mod->floor_guard = false;
    body.mod->engine_balance = balance;
    for (double b = 0.0; b < beats; b += 95.0 / 3600.0) {
      body.hold_pose(0.5);
      body.step(FRAME);
    }
    held = body.shown();
  }
};

TEST(WindmillLegHold, StrainFollowsBalanceAndFatigueAndBendsTheLegsAsGiven) {
  struct Case {
    double balance, beats, strain_low, strain_high;
  };
  // Full balance and little fatigue: no strain. No balance: about 0.65, more once fatigue
  // passes 0.1 (about seven beats in).
  const Case cases[] = {{100.0, 4.0, 0.0, 0.0}, {0.0, 5.0, 0.62, 0.652}, {0.0, 24.0, 0.7, 0.9}, {50.0, 6.0, 0.3, 0.34}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "balance " << c.balance << " beats " << c.beats);
    Strained s(c.balance, c.beats);
    const double strain = s.body.mod->strain();
    EXPECT_GE(strain, c.strain_low);
    EXPECT_LE(strain, c.strain_high);
    // The held legs: the captured spread, turned by strain about the spread axis (+14 left,
    // -10 right) and at the knees (+12 left, +17 right).
    const WindmillLegHold& h = s.body.mod->hold();
    EXPECT_TRUE(relative(s.held, "hips", "thigh.L").is_equal_approx(turned_by(h.reference[0][0], h.spread_axis, 14 * strain), 1e-4f));
    EXPECT_TRUE(relative(s.held, "hips", "thigh.R").is_equal_approx(turned_by(h.reference[1][0], h.spread_axis, -10 * strain), 1e-4f));
    EXPECT_TRUE(relative(s.held, "thigh.L", "shin.L").is_equal_approx(turned_by(h.reference[0][1], h.knee_axes[0], 12 * strain), 1e-4f));
    EXPECT_TRUE(relative(s.held, "thigh.R", "shin.R").is_equal_approx(turned_by(h.reference[1][1], h.knee_axes[1], 17 * strain), 1e-4f));
    EXPECT_TRUE(relative(s.held, "shin.L", "foot.L").is_equal_approx(h.reference[0][2], 1e-4f));
    // In the body's terms: the V between the thighs narrows by 24 x strain degrees, and each
    // knee bends by its share.
    const Pose ref = s.body.sampler->pose("windmill_first", 0.56, true);
    EXPECT_NEAR(test::spread_deg(ref) - test::spread_deg(s.held), 24.0 * strain, 0.05);
    EXPECT_NEAR(test::knee_deg(s.held, "L") - test::knee_deg(ref, "L"), 12.0 * strain, 0.05);
    EXPECT_NEAR(test::knee_deg(s.held, "R") - test::knee_deg(ref, "R"), 17.0 * strain, 0.05);
  }
}

TEST(WindmillLegHold, BeginPowerStartsAFreshBodyAndMissingBonesAreLeftAlone) {
  Strained s(0.0, 3.0);
  EXPECT_GT(s.body.mod->strain(), 0.3);
  EXPECT_LT(s.body.mod->state().balance, 10.0);
  s.body.mod->begin_power();
  EXPECT_EQ(s.body.mod->strain(), 0.0);
  EXPECT_EQ(s.body.mod->state().balance, 100.0);
  EXPECT_EQ(s.body.mod->state().fatigue, 0.0);

  // A rig whose right foot goes by another name: the right leg is not held, the left one is.
  Held body;
  body.skeleton->set_bone_name(body.bone("foot.R"), "foot_other.R");
  body.mod->floor_guard = false;
  body.hold_pose(1.2);
  const Pose animated = body.shown();
  for (int i = 0; i < 15; ++i) body.step(FRAME);
  const Pose after = body.shown();
  for (const char* b : {"thigh.R", "shin.R"}) EXPECT_TRUE(after.at(b).is_equal_approx(animated.at(b), 1e-6f)) << b;
  EXPECT_TRUE(relative(after, "hips", "thigh.L").is_equal_approx(body.mod->hold().reference[0][0], 1e-4f));
}

// The floor guard on poses of the rest stance: the reference leg hangs straight down, the
// animated left leg swings forward so its sole rises; the body stands `height` above the floor.
struct GuardScene {
  test::HeldBody body;
  WindmillLegHold hold;
  Pose animated;
  const std::vector<std::string> leg = {"thigh.L", "shin.L", "foot.L"};

  GuardScene(double height, double swing_deg) {
    Pose rest = body.sampler->rest_pose();
    EXPECT_TRUE(hold.capture(rest));
    body.skeleton->reset_poses_to_rest();
    const int thigh = body.bone("thigh.L");
    body.skeleton->set_bone_pose_rotation(
        thigh, glm::angleAxis(float(deg_to_rad(swing_deg)), glm::vec3(1, 0, 0)) * body.skeleton->bone_rest_pose(thigh).rotation);
    body.raise(height - body.lowest({"foot.R"}));  // the right sole `height` up
    animated = body.shown();
  }
  double lowest(const Pose& p) const { return body.sampler->mesh_lowest_of(p, leg); }
};

TEST(WindmillLegHold, FloorGuardSwingsASinkingLegBackTowardTheAnimatedFoot) {
  enum Outcome { REACHES, ALL_THE_WAY, AT_THE_LIMIT };
  struct Case {
    const char* what;
    double height;   // of the straight (held) right sole
    double deficit;  // > 0: swing the animated leg so its lowest point stands this much higher
    double swing_deg;
    double weight;
    Outcome outcome;
  };
  const Case cases[] = {
      // The animated leg's lowest point 2 cm above the held one's, under 6.5 cm: swung back
      // until it has risen 2 cm x weight.
      {"2 cm deficit", 0.01, 0.02, 0.0, 1.0, REACHES},
      {"2 cm deficit, half weight", 0.01, 0.02, 0.0, 0.5, REACHES},
      // Held 6.9 cm up, the animated leg higher still: inside the soft band above the 6.5 cm
      // ceiling, a small rise.
      {"soft band", 0.069, 0.0, 50.0, 1.0, REACHES},
      // The soft rise asks for more than the animated leg stands higher: all the way back to it.
      {"soft rise past the animation", 0.02, 0.004, 0.0, 1.0, ALL_THE_WAY},
      // Sunk deep: 36 degrees is as far as it swings.
      {"past the swing limit", -0.3, 0.0, 80.0, 1.0, AT_THE_LIMIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double swing = c.swing_deg;
    if (c.deficit > 0.0) {
      double lo = 0.0, hi = 60.0;
      for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        GuardScene probe(c.height, mid);
        (probe.lowest(probe.animated) - c.height < c.deficit ? lo : hi) = mid;
      }
      swing = hi;
    }
    GuardScene g(c.height, swing);
    const double floor_y = std::min(0.065, g.lowest(g.animated));
    Pose unguarded = g.hold.apply(g.animated, g.body.sampler, c.weight, 0.0, false);
    Pose guarded = g.hold.apply(g.animated, g.body.sampler, c.weight, 0.0, true);
    const double low = g.lowest(unguarded);
    const double deficit = floor_y - low;
    ASSERT_LT(low, floor_y + WindmillLegHold::FLOOR_BLEND);
    double rise = deficit;
    if (deficit < WindmillLegHold::FLOOR_BLEND) {
      const double e = std::min(deficit + 0.008, 0.016);
      rise = e * e / 0.032;
    }
    rise *= c.weight;
    // A rigid swing about the hip, toward the animated foot, of at most 36 degrees.
    const glm::vec3 hip = unguarded.at("thigh.L").origin;
    EXPECT_NEAR(glm::length(guarded.at("thigh.L").origin - hip), 0.0f, 1e-5);
    const double turned = angle_deg(guarded.at("thigh.L"), unguarded.at("thigh.L"));
    EXPECT_NEAR(angle_deg(guarded.at("foot.L"), unguarded.at("foot.L")), turned, 1e-3);
    const glm::vec3 to_animated = g.animated.at("foot.L").origin - unguarded.at("foot.L").origin;
    EXPECT_GT(glm::dot(guarded.at("foot.L").origin - unguarded.at("foot.L").origin, to_animated), 0.0f);
    const glm::vec3 held_ray = glm::normalize(unguarded.at("foot.L").origin - hip);
    const glm::vec3 safe_ray = glm::normalize(g.animated.at("foot.L").origin - hip);
    const double between = rad_to_deg(std::acos(std::clamp(double(glm::dot(held_ray, safe_ray)), -1.0, 1.0)));
    switch (c.outcome) {
      case REACHES:  // the smallest swing that rises enough
        EXPECT_NEAR(g.lowest(guarded), low + rise, 1e-4);
        EXPECT_LE(turned, std::min(36.0, between) + 1e-3);
        break;
      case ALL_THE_WAY:
        EXPECT_NEAR(turned, between, 1e-3);
        EXPECT_NEAR(g.lowest(guarded), g.lowest(g.animated), 1e-4);
        break;
      case AT_THE_LIMIT:
        EXPECT_GT(between, 36.0);
        EXPECT_NEAR(turned, 36.0, 1e-3);
        EXPECT_LT(g.lowest(guarded), low + rise);
        break;
    }
    // The right leg hangs as held: the animation has it straight too, so nothing to guard.
    EXPECT_TRUE(guarded.at("foot.R").is_equal_approx(unguarded.at("foot.R"), 1e-6f));
  }
}

TEST(WindmillLegHold, FloorGuardIdlesClearOfTheFloorAndWithParallelRays) {
  // Held leg far above the floor: nothing to do.
  GuardScene high(0.3, 20.0);
  Pose a = high.hold.apply(high.animated, high.body.sampler, 1.0, 0.0, false);
  Pose b = high.hold.apply(high.animated, high.body.sampler, 1.0, 0.0, true);
  for (std::string_view bone : WindmillLegHoldModifier::LEG_BONES)
    EXPECT_TRUE(a.at(bone).is_equal_approx(b.at(bone), 1e-7f)) << bone;
  // Held and animated leg along one ray from the hip (the hold equals the animation), sunk under
  // the floor: no axis to swing about.
  GuardScene sunk(-0.05, 0.0);
  Pose c = sunk.hold.apply(sunk.animated, sunk.body.sampler, 1.0, 0.0, true);
  for (std::string_view bone : WindmillLegHoldModifier::LEG_BONES)
    EXPECT_TRUE(c.at(bone).is_equal_approx(sunk.animated.at(bone), 1e-5f)) << bone;
  // Weight 0 hands the pose back as it came.
  Pose d = sunk.hold.apply(high.animated, high.body.sampler, 0.0, 0.5, true);
  for (std::string_view bone : WindmillLegHoldModifier::LEG_BONES)
    EXPECT_TRUE(d.at(bone).is_equal_approx(high.animated.at(bone), 0.0f)) << bone;
}

}  // namespace
}  // namespace zel
