#pragma once
// Helper bones of the mentor's detailed rig: bones the clips never animate that follow their
// neighbours to keep the skin in shape at twisting and bending joints.
//
// Each helper is named after a row of SPECS with a side suffix ("elbow.L") and is a child of the
// row's parent on the same side ("hips" carries no side). A "twist" helper turns about its own
// +Y by `factor` times its driver's twist about the driver's bone axis, fading out as the twist
// passes TWIST_FADE_FROM degrees toward a half turn; a "half" helper takes `factor` of its
// driver's turn from rest. In a second-generation rig (one with "shoulder_joint.L") the elbow
// and knee helpers also slide outward by up to `fold` metres as the joint bends.
//
// The live modifier (anatomical_helpers.hpp) and pose sampling (filter_for) share these rules;
// the clip builder leaves helper and finger bones out of its clips (is_extra).
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/xform.hpp"

namespace zel {

class Pose;

struct HelperSpec {
  std::string_view helper;
  std::string_view type;  // "twist" or "half"
  std::string_view parent;
  std::string_view driver;
  float factor;
  float fold;  // metres; 0 for none
};

struct HelperBone {
  int bone = -1;
  int parent = -1;
  int driver = -1;
  std::string_view type;  // "twist" or "half"
  float factor = 0.0f;
  float fold = 0.0f;            // the row's fold in a second-generation rig, else 0
  Xform rest;                   // the helper's local rest
  glm::quat driver_rest{1.0f, 0.0f, 0.0f, 0.0f};  // the driver's local rest rotation
  glm::vec3 axis{0.0f, 1.0f, 0.0f};  // the driver's bone axis in the frame of the driver's parent
  // Derived once by describe, for the per-frame rules: the rest's rotation, the driver's rest
  // inverted, and whether the type is "half".
  glm::quat rest_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::quat driver_rest_inverse{1.0f, 0.0f, 0.0f, 0.0f};
  bool is_half = false;

  bool half() const { return is_half; }
};

// A helper's local rotation and position.
struct HelperPose {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
};

// Completes a sampled pose (bone name -> skeleton-space transform) in place: the helper bones
// placed from their drivers. The pose sampler's filter type.
using PoseFilter = std::function<void(Pose&)>;

class RigHelpers {
 public:
  static constexpr std::array<HelperSpec, 7> SPECS = {{
      {"upper_arm_twist", "twist", "upper_arm", "upper_arm", -0.5f, 0.0f},
      {"forearm_twist", "twist", "forearm", "hand", 0.5f, 0.0f},
      {"thigh_twist", "twist", "thigh", "thigh", -0.5f, 0.0f},
      {"elbow", "half", "upper_arm", "forearm", 0.5f, 0.04f},
      {"knee", "half", "thigh", "shin", 0.5f, 0.03f},
      {"shoulder_joint", "half", "shoulder", "upper_arm", 0.5f, 0.0f},
      {"hip_joint", "half", "hips", "thigh", 0.5f, 0.0f},
  }};
  static constexpr std::array<std::string_view, 1> UNSIDED_PARENTS = {"hips"};
  static constexpr float TWIST_FADE_FROM = 110.0f;  // degrees
  // A rig with this bone is second-generation (its elbow and knee helpers fold).
  static constexpr std::string_view SECOND_GENERATION_BONE = "shoulder_joint.L";

  // A helper bone: the name has a "." and, less its final "." suffix, is a row of SPECS.
  static bool is_helper(std::string_view bone_name);
  // A helper bone or a finger bone.
  static bool is_extra(std::string_view bone_name);
  // The row of that helper name (without side), or null.
  static const HelperSpec* spec(std::string_view helper);
  // The parent's name on a side ("upper_arm.L"; "hips" stays "hips").
  static std::string sided_parent(std::string_view parent, std::string_view side);

  // The helpers whose driver and parent exist and whose actual parent is the row's, in bone order.
  static std::vector<HelperBone> describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                          const std::vector<Xform>& rests);
  // The helper's local rotation and position for its driver's current local rotation.
  static glm::quat local_rotation(const HelperBone& helper, const glm::quat& driver_local);
  static glm::vec3 local_position(const HelperBone& helper, const glm::quat& driver_local);
  // Both at once (what the modifier and the pose filter use).
  static HelperPose local_pose(const HelperBone& helper, const glm::quat& driver_local);

  // A filter that places every helper of the rig in a sampled pose of the rig, or an empty
  // function when the rig has no helper bone. Only helper entries change; a pose that lacks a
  // helper's parent or driver keeps that helper as it was.
  static PoseFilter filter_for(const std::vector<std::string>& names, const std::vector<int>& parents,
                               const std::vector<Xform>& rests);
};

}  // namespace zel
