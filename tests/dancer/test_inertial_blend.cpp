// The inertial blend on a four-bone skeleton (root, hips, chest, arm) whose base pose a test
// writes as a clip would: a switch from pose A to pose B armed for a blend, then passes of the
// modifier with a time step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dancer/inertial_blend.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"

namespace zel {
namespace {

constexpr double DT = 1.0 / 60.0;
const glm::vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

glm::quat turn(const glm::vec3& axis, double degrees) { return glm::angleAxis(float(deg_to_rad(degrees)), axis); }
double degrees_between(const glm::quat& a, const glm::quat& b) { return rad_to_deg(angle_between(a, b)); }

struct Rig {
  Skeleton skeleton;
  InertialBlend* blend = nullptr;
  int root, hips, chest, arm;

  Rig() {
    root = skeleton.add_bone("root");
    hips = skeleton.add_bone("hips");
    chest = skeleton.add_bone("chest");
    arm = skeleton.add_bone("arm");
    skeleton.set_bone_parent(hips, root);
    skeleton.set_bone_parent(chest, hips);
    skeleton.set_bone_parent(arm, chest);
    skeleton.set_modifier_update_mode(UpdateMode::manual);
    blend = skeleton.add_modifier(std::make_unique<InertialBlend>());
  }
  // The clip's pose of this frame: the chest and the arm turned by an angle, the hips at a
  // height, the arm's position and the root's turn as given.
  void clip_pose(double chest_deg, double hips_y, double root_deg = 0.0, glm::vec3 arm_at = {0, 0.3f, 0}) {
    skeleton.set_bone_pose(root, {glm::vec3(0), turn(Y, root_deg), glm::vec3(1)});
    skeleton.set_bone_pose(hips, {glm::vec3(0, float(hips_y), 0), glm::quat(1, 0, 0, 0), glm::vec3(1)});
    skeleton.set_bone_pose(chest, {glm::vec3(0, 0.2f, 0), turn(X, chest_deg), glm::vec3(1)});
    skeleton.set_bone_pose(arm, {arm_at, turn(Z, chest_deg), glm::vec3(1)});
  }
  void pass(double dt = DT) { skeleton.advance_modifiers(dt); }
  const glm::quat& shown(int bone) const { return skeleton.bone_pose_rotation(bone); }
};

// What remains of a captured offset after `elapsed` of `duration`.
double remaining(double elapsed, double duration) { return 1.0 - smoothstep(0.0, 1.0, std::min(1.0, elapsed / duration)); }

TEST(InertialBlend, ASwitchBlendsFromTheShownPoseAndTheCapturePassAlreadyBlends) {
  Rig r;
  r.clip_pose(0.0, 0.9);
  r.pass();  // a full last pose: A
  r.clip_pose(40.0, 0.8);
  r.blend->arm(0.25);
  r.pass();  // the capture pass
  ASSERT_TRUE(r.blend->is_blending());
  ASSERT_TRUE(r.blend->last_capture());
  EXPECT_DOUBLE_EQ(r.blend->last_capture()->angle_deg, 40.0);
  EXPECT_DOUBLE_EQ(r.blend->last_capture()->hips_m, 0.1);
  // The offset is already eased by one step: elapsed = dt, not 0.
  const double k = remaining(DT, 0.25);
  EXPECT_GT(k, 0.0);
  EXPECT_LT(k, 1.0);
  EXPECT_NEAR(degrees_between(r.shown(r.chest), turn(X, 40.0)), 40.0 * k, 1e-3);
  EXPECT_NEAR(degrees_between(r.shown(r.arm), turn(Z, 40.0)), 40.0 * k, 1e-3);
  EXPECT_NEAR(r.skeleton.bone_pose_position(r.hips).y, 0.8 + 0.1 * k, 1e-6);
  // ... and runs out at the armed time (15 steps of 1/60 s, give or take the sum's rounding),
  // then shows the clip's pose.
  int passes = 1;
  while (r.blend->is_blending() && passes < 30) {
    r.pass();
    ++passes;
  }
  EXPECT_GE(passes, 15);
  EXPECT_LE(passes, 16);
  EXPECT_NEAR(degrees_between(r.shown(r.chest), turn(X, 40.0)), 0.0, 1e-4);
  EXPECT_NEAR(r.skeleton.bone_pose_position(r.hips).y, 0.8, 1e-6);
}

TEST(InertialBlend, AnArmBeforeAFullPoseOrAfterResetIsDroppedAndTheSwitchIsACut) {
  for (bool after_reset : {false, true}) {
    Rig r;
    r.clip_pose(0.0, 0.9);
    if (after_reset) {
      r.pass();
      r.clip_pose(20.0, 0.9);
      r.blend->arm(0.2);
      r.pass();
      ASSERT_TRUE(r.blend->is_blending());
      r.blend->reset();
      EXPECT_FALSE(r.blend->is_blending());
      EXPECT_FALSE(r.blend->last_capture());
    }
    r.clip_pose(40.0, 0.8);
    r.blend->arm(0.25);
    r.pass();
    EXPECT_FALSE(r.blend->is_blending()) << after_reset;
    EXPECT_LT(r.blend->pending(), 0.0) << "disarmed in every case";
    EXPECT_FALSE(r.blend->last_capture());
    EXPECT_NEAR(degrees_between(r.shown(r.chest), turn(X, 40.0)), 0.0, 1e-4);
    // The pose of that pass is the last pose now: the next switch blends.
    r.clip_pose(0.0, 0.9);
    r.blend->arm(0.25);
    r.pass();
    EXPECT_TRUE(r.blend->is_blending());
  }
}

struct ArmCase {
  double armed;
  double duration;
};

class InertialBlendArm : public ::testing::TestWithParam<ArmCase> {};

TEST_P(InertialBlendArm, ArmsAtLeastOneFrame) {
  Rig r;
  r.clip_pose(0.0, 0.9);
  r.pass();
  r.clip_pose(30.0, 0.9);
  r.blend->arm(GetParam().armed);
  EXPECT_DOUBLE_EQ(r.blend->pending(), GetParam().duration);
  r.pass(0.0);
  EXPECT_DOUBLE_EQ(r.blend->duration(), GetParam().duration);
}

INSTANTIATE_TEST_SUITE_P(Cases, InertialBlendArm,
                         ::testing::Values(ArmCase{0.005, 1.0 / 60.0}, ArmCase{0.0, 1.0 / 60.0}, ArmCase{-1.0, 1.0 / 60.0},
                                           ArmCase{1.0 / 60.0, 1.0 / 60.0}, ArmCase{0.3, 0.3}));

TEST(InertialBlend, ASwitchDuringABlendCarriesWhatRemainsIntoTheNewBlend) {
  Rig r;
  r.clip_pose(0.0, 0.9);
  r.pass();
  r.clip_pose(40.0, 0.9);
  r.blend->arm(0.5);
  r.pass();
  r.pass();
  const glm::quat shown_chest = r.shown(r.chest);  // what the viewer sees: part of the 40 degrees left
  const double left = degrees_between(shown_chest, turn(X, 40.0));
  ASSERT_GT(left, 30.0);
  r.clip_pose(-20.0, 0.9);
  r.blend->arm(0.5);
  r.pass();
  // The new offset starts from the pose shown, not from either clip's pose.
  EXPECT_NEAR(r.blend->last_capture()->angle_deg, snap(degrees_between(shown_chest, turn(X, -20.0)), 0.1), 0.051);
  EXPECT_NEAR(degrees_between(r.shown(r.chest), turn(X, -20.0)),
              degrees_between(shown_chest, turn(X, -20.0)) * remaining(DT, 0.5), 1e-3);
}

TEST(InertialBlend, NeverTurnsTheRootNorMovesAnyBoneButTheHips) {
  Rig r;
  r.clip_pose(0.0, 0.9, 0.0, {0, 0.3f, 0});
  r.pass();
  r.clip_pose(40.0, 0.9, 90.0, {0.1f, 0.25f, 0});
  r.blend->arm(0.5);
  r.pass();
  ASSERT_TRUE(r.blend->is_blending());
  EXPECT_NEAR(degrees_between(r.shown(r.root), turn(Y, 90.0)), 0.0, 1e-4);
  EXPECT_EQ(r.skeleton.bone_pose_position(r.arm), glm::vec3(0.1f, 0.25f, 0));
  EXPECT_EQ(r.skeleton.bone_pose_position(r.chest), glm::vec3(0, 0.2f, 0));
  // The root's turn does not count in the capture's angle either.
  EXPECT_DOUBLE_EQ(r.blend->last_capture()->angle_deg, 40.0);
}

struct CaptureCase {
  const char* name;
  double from_deg, to_deg;
  double from_y, to_y;
  double angle_deg, hips_m;  // last_capture
};

class InertialBlendCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(InertialBlendCapture, ReportsTheLargestOffsetTheShorterWayRounded) {
  const CaptureCase& c = GetParam();
  Rig r;
  r.clip_pose(c.from_deg, c.from_y);
  r.pass();
  r.clip_pose(c.to_deg, c.to_y);
  r.blend->arm(0.2);
  r.pass();
  ASSERT_TRUE(r.blend->last_capture());
  EXPECT_NEAR(r.blend->last_capture()->angle_deg, c.angle_deg, 1e-9);
  EXPECT_NEAR(r.blend->last_capture()->hips_m, c.hips_m, 1e-9);
  EXPECT_EQ(r.blend->last_capture()->to_json(), (Json{{"angle_deg", c.angle_deg}, {"hips_m", c.hips_m}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InertialBlendCapture,
    ::testing::Values(CaptureCase{"rounded", 0.0, 12.345, 0.9, 0.8876, 12.3, 0.012},
                      CaptureCase{"past_half_turn", 0.0, 350.0, 0.9, 0.9, 10.0, 0.0},
                      CaptureCase{"no_change", 15.0, 15.0, 0.9, 0.9, 0.0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel
