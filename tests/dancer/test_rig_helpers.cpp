// Helper bones: names, the description of first- and second-generation helper rigs made from the
// standard rig, the twist and half rules with the elbow and knee folds, the pose filter, and the
// modifier that poses them and keeps itself last in the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dancer/anatomical_helpers.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/rig_helpers.hpp"
#include "engine/math/rotation.hpp"
#include "engine/scene/tree.hpp"
#include "rig_fixture.hpp"
#include "detailed_rigs.hpp"

namespace zel {
namespace {

constexpr float RAD = float(PI / 180.0);

std::vector<HelperBone> describe(const Skeleton& s) {
  RigBones b = RigBones::of(s);
  return RigHelpers::describe(b.names, b.parents, b.rests);
}

const HelperBone* find(const std::vector<HelperBone>& helpers, const Skeleton& s, const char* name) {
  for (const HelperBone& h : helpers)
    if (s.bone_name(h.bone) == name) return &h;
  return nullptr;
}

TEST(HelperBones, DescriptionFollowsTheTableAndTheRigsGeneration) {
  struct Case {
    const char* name;
    int generation;
    std::function<void(Skeleton&)> change;
    size_t count;
    float elbow_fold, knee_fold;
  } cases[] = {
      {"generation 1", 1, nullptr, 12, 0.0f, 0.0f},
      {"generation 2", 2, nullptr, 14, 0.04f, 0.03f},
      {"an elbow under the wrong parent", 2,
       [](Skeleton& s) { s.set_bone_parent(s.find_bone("elbow.R"), s.find_bone("forearm.R")); }, 13, 0.04f, 0.03f},
      {"a knee without its driver", 2, [](Skeleton& s) { s.set_bone_name(s.find_bone("shin.R"), "canela.R"); }, 13, 0.04f, 0.03f},
  };
  for (const Case& c : cases) {
    auto s = fixture::helper_skeleton(c.generation);
    if (c.change) c.change(*s);
    std::vector<HelperBone> helpers = describe(*s);
    EXPECT_EQ(helpers.size(), c.count) << c.name;
    for (size_t i = 1; i < helpers.size(); ++i) EXPECT_LT(helpers[i - 1].bone, helpers[i].bone) << c.name;
    const HelperBone* elbow = find(helpers, *s, "elbow.L");
    const HelperBone* knee = find(helpers, *s, "knee.L");
    const HelperBone* hip = find(helpers, *s, "hip_joint.L");
    ASSERT_TRUE(elbow && knee && hip) << c.name;
    EXPECT_EQ(elbow->fold, c.elbow_fold) << c.name;
    EXPECT_EQ(knee->fold, c.knee_fold) << c.name;
    EXPECT_EQ(s->bone_name(hip->parent), "hips");
    EXPECT_EQ(s->bone_name(elbow->driver), "forearm.L");
    EXPECT_EQ(elbow->type, "half");
    // The driver's bone axis, in its parent's frame: the forearm runs along the upper arm's +Y.
    EXPECT_LT(glm::length(elbow->axis - glm::vec3(0, 1, 0)), 1e-5f);
  }
}

// The signed angle of q x rest^-1 about +Y, degrees.
float turn_about_y(const glm::quat& q, const glm::quat& rest) {
  glm::quat d = q * glm::inverse(rest);
  return float(rad_to_deg(wrap_angle(2.0 * std::atan2(double(d.y), double(d.w)))));
}

TEST(HelperBones, TwistAndHalfRulesWithTheFolds) {
  struct Case {
    const char* name;
    int generation;
    const char* helper;
    float degrees;    // the driver's turn from rest
    bool twist;       // about the driver's own bone axis; else a bend about the driver's parent's +Z
    float turn;       // expected: twist helpers about +Y (signed), half helpers from rest (unsigned)
    float fold;       // expected displacement, metres
  } cases[] = {
      {"first-generation elbow at 90", 1, "elbow.L", 90, false, 45, 0},
      {"second-generation elbow at 90", 2, "elbow.L", 90, false, 45, 0.02f},
      {"second-generation elbow at 180", 2, "elbow.L", 180, false, 90, 0.04f},
      {"second-generation knee at 90", 2, "knee.R", 90, false, 45, 0.015f},
      {"shoulder joint has no fold", 2, "shoulder_joint.L", 90, false, 45, 0},
      {"upper arm twisted 120", 2, "upper_arm_twist.L", 120, true, -56.68f, 0},
      {"upper arm twisted 180", 2, "upper_arm_twist.L", 180, true, 0, 0},
      {"upper arm twisted -60", 1, "upper_arm_twist.R", -60, true, 30, 0},
      {"hand twisted 60", 2, "forearm_twist.L", 60, true, 30, 0},
      {"thigh twisted 100", 2, "thigh_twist.L", 100, true, -50, 0},
  };
  for (const Case& c : cases) {
    auto s = fixture::helper_skeleton(c.generation);
    std::vector<HelperBone> helpers = describe(*s);
    const HelperBone* h = find(helpers, *s, c.helper);
    ASSERT_TRUE(h) << c.name;
    const glm::vec3 axis = c.twist ? h->axis : glm::vec3(0, 0, 1);
    const glm::quat delta = glm::angleAxis(c.degrees * RAD, axis);
    const glm::quat driver = delta * h->driver_rest;
    const glm::quat rot = RigHelpers::local_rotation(*h, driver);
    const glm::quat rest = h->rest.rotation();
    if (c.twist) {
      EXPECT_NEAR(turn_about_y(rot, rest), c.turn, 0.02f) << c.name;
    } else {
      EXPECT_NEAR(rad_to_deg(angle_between(rot, rest)), c.turn, 0.02f) << c.name;
    }
    const glm::vec3 moved = RigHelpers::local_position(*h, driver) - h->rest.origin;
    EXPECT_NEAR(glm::length(moved), c.fold, 1e-5f) << c.name;
    if (c.fold > 0.0f) {
      // Along the way the driver's axis tip went.
      const glm::vec3 way = glm::normalize(delta * h->axis - h->axis);
      EXPECT_GT(glm::dot(glm::normalize(moved), way), 0.9999f) << c.name;
    }
  }
}

// Drivers turned away from rest on both sides: bone, local rotation.
std::vector<std::pair<std::string, glm::quat>> bent_drivers(const Skeleton& s) {
  std::vector<std::pair<std::string, glm::quat>> out;
  auto turn = [&](const char* bone, float deg, glm::vec3 axis) {
    out.emplace_back(bone, glm::angleAxis(deg * RAD, glm::normalize(axis)) * s.bone_rest_pose(s.find_bone(bone)).rotation);
  };
  turn("forearm.L", 70, {0, 0, 1});
  turn("forearm.R", 40, {1, 0, 0.3f});
  turn("upper_arm.L", 50, {0.2f, 1, 0});
  turn("hand.R", -80, {0, 1, 0});
  turn("shin.L", 95, {1, 0, 0});
  turn("thigh.R", 30, {1, 0.5f, 0});
  return out;
}

TEST(HelperBones, TheModifierAndTheSampledPoseFilterPlaceEachHelperFromItsDriver) {
  auto s = fixture::helper_skeleton(2);
  s->set_modifier_update_mode(UpdateMode::manual);
  auto* m = s->add_modifier(std::make_unique<AnatomicalHelpersModifier>());
  for (const auto& [bone, q] : bent_drivers(*s)) s->set_bone_pose_rotation(s->find_bone(bone), q);
  s->advance_modifiers(1.0 / 60.0);
  ASSERT_EQ(m->helpers().size(), 14u);
  for (const HelperBone& h : m->helpers()) {
    const glm::quat driver = s->bone_pose_rotation(h.driver);
    EXPECT_LT(angle_between(s->bone_pose_rotation(h.bone), RigHelpers::local_rotation(h, driver)), 1e-5f) << s->bone_name(h.bone);
    EXPECT_LT(glm::length(s->bone_pose_position(h.bone) - RigHelpers::local_position(h, driver)), 1e-6f) << s->bone_name(h.bone);
  }

  // The same bend as a clip of a model, sampled without playing it: the sampler's filter puts
  // every helper where the modifier put it, and leaves every other bone as the clip has it.
  auto model = std::make_unique<Node3D>("Model");
  auto* skeleton = model->add_child(fixture::helper_skeleton(2));
  auto clip = std::make_shared<Clip>("dobra", 1.0);
  for (const auto& [bone, q] : bent_drivers(*skeleton)) test::rotation_keys(*clip, bone, {{0.0, q}, {1.0, q}});
  auto* player = model->make_child<ClipPlayer>();
  auto lib = std::make_shared<ClipLibrary>();
  lib->add("dobra", clip);
  player->set_default_library(lib);
  auto sampler = PoseSampler::from_model(*model);
  ASSERT_TRUE(sampler && sampler->pose_filter);
  const Pose pose = sampler->pose("dobra", 0.5);
  for (int b = 0; b < s->bone_count(); ++b) {
    const std::string& name = s->bone_name(b);
    if (name == "root") continue;
    EXPECT_TRUE(pose.at(name).is_equal_approx(s->bone_global_pose(b), 1e-5f)) << name;
  }
  RigBones plain = RigBones::of(*fixture::standard_skeleton());
  EXPECT_FALSE(RigHelpers::filter_for(plain.names, plain.parents, plain.rests));
}

// Records that it ran and bends the left forearm by 90 degrees.
class LateModifier : public SkeletonModifier {
 public:
  explicit LateModifier(std::vector<std::string>* log) : SkeletonModifier("Late"), _log(log) {}
  void process_modification(Skeleton& s, double) override {
    const int f = s.find_bone("forearm.L");
    s.set_bone_pose_rotation(f, glm::angleAxis(90 * RAD, glm::vec3(0, 0, 1)) * s.bone_rest_pose(f).rotation);
    _log->push_back("Late");
  }

 private:
  std::vector<std::string>* _log;
};

class FrameHook : public Node {
 public:
  std::function<void()> on_process;
  void process(double) override {
    if (on_process) on_process();
  }
};

TEST(HelperBones, AModifierAddedAfterTheHelpersRunsAfterThemForThatFrameOnly) {
  SceneTree tree;
  auto* hook = tree.root()->make_child<FrameHook>();
  auto* s = tree.root()->add_child(fixture::helper_skeleton(2));
  auto* helpers = s->add_modifier(std::make_unique<AnatomicalHelpersModifier>());
  EXPECT_TRUE(helpers->started());
  std::vector<std::string> log;
  const int elbow = s->find_bone("elbow.L");
  const glm::quat elbow_rest = s->bone_rest_pose(elbow).rotation;
  auto elbow_turn = [&] { return float(rad_to_deg(angle_between(s->bone_pose_rotation(elbow), elbow_rest))); };

  tree.process_frame(1.0 / 60.0);
  hook->on_process = [&] {
    s->add_modifier(std::make_unique<LateModifier>(&log));
    hook->on_process = nullptr;
  };
  tree.process_frame(1.0 / 60.0);
  // That frame ran the old order: the helpers first, so the forearm bent after them.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_LT(elbow_turn(), 0.01f);
  EXPECT_EQ(s->modifier_order(), (std::vector<std::string>{"Late", "AnatomicalHelpers"}));
  tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_NEAR(elbow_turn(), 45.0f, 0.01f);
  // A reorder that leaves the helpers last again asks for nothing.
  s->move_modifier_to_end("AnatomicalHelpers");
  tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(s->modifier_order(), (std::vector<std::string>{"Late", "AnatomicalHelpers"}));
}

}  // namespace
}  // namespace zel
