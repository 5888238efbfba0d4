#pragma once
// The finger rig of the mentor's detailed hands, as static operations with no state:
//   - which bones are finger bones ("index_02.L": finger, joint 1 to 3 from the knuckle, side);
//   - the description of a hand from the skeleton's rest pose: per joint the flexion axis, the
//     spread axis, the rest flexion and the segment length, the palm normal, and a thumb
//     opposition axis fitted so that a curled thumb reaches across the palm;
//   - the named hand poses of game/data/rig/hand_poses_v2.json turned into per-finger
//     parameters, mixed by weight and turned into joint rotations;
//   - finger chains placed in space, the overlap of neighbouring fingers (capsules, counting only
//     what rest does not already have) and a small search that bends a pose out of overlap.
//
// Angles are degrees, lengths metres. Flexion is measured as rest_flex is (positive curls toward
// the palm), so a pose value equal to a joint's rest_flex leaves it at rest; the thumb's fitted
// first joint is "relative": its pose value is the angle from rest about the opposition axis.
// The hand pose modifier (hand_poses.hpp) is the main user.
#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/math/xform.hpp"

namespace zel {

inline constexpr int FINGER_COUNT = 5;
inline constexpr int FINGER_JOINTS = 3;
// Finger indices follow this order everywhere.
inline constexpr std::array<std::string_view, FINGER_COUNT> FINGERS = {"thumb", "index", "middle", "ring", "pinky"};
enum FingerIndex : int { THUMB = 0, INDEX = 1, MIDDLE = 2, RING = 3, PINKY = 4 };

struct FingerJoint {
  int bone = -1;
  glm::quat rest{1.0f, 0.0f, 0.0f, 0.0f};  // local rest rotation
  glm::vec3 rest_origin{0.0f};              // local rest position
  float rest_flex = 0.0f;                   // degrees, positive curled toward the palm
  float rest_lateral = 0.0f;                // first joint: sideways angle at rest, toward the index side
  glm::vec3 axis{1.0f, 0.0f, 0.0f};         // flexion axis in the bone's frame
  glm::vec3 spread_axis{0.0f, 0.0f, 1.0f};  // spread axis in the bone's frame
  bool relative = false;                    // the thumb's fitted first joint
  float length = 0.0f;                      // to the next joint; the tip segment is TIP_FACTOR x the middle one
  float opposition_miss_m = 0.0f;           // thumb's first joint: how far the fitted thumb misses its target
};

using FingerChain = std::array<FingerJoint, FINGER_JOINTS>;

struct HandRig {
  std::array<FingerChain, FINGER_COUNT> fingers;  // FINGERS order, knuckle first
  int _hand = -1;                                 // the hand bone
  Xform _hand_rest;                               // its global rest, skeleton space
  glm::vec3 _palm_normal{0.0f, 0.0f, 1.0f};       // hand frame, out of the palm toward the curl

  const FingerChain& chain(int finger) const { return fingers[size_t(finger)]; }
};

// One hand pose as parameters: per finger three flexion angles (knuckle first) and the spread
// with the finger's sign applied. `empty` stands for the rest pose.
struct FingerParams {
  std::array<float, FINGER_JOINTS> flex{};
  float spread = 0.0f;
};
struct HandPoseParams {
  bool empty = true;
  std::array<FingerParams, FINGER_COUNT> fingers{};
};

// One weighted entry of a pose mix; params must outlive the mix.
struct PoseMixItem {
  const HandPoseParams* params = nullptr;
  float weight = 0.0f;
};
using PoseMix = std::span<const PoseMixItem>;

struct JointDelta {
  float flex = 0.0f;    // degrees
  float spread = 0.0f;  // degrees, first joint only
};

// The three joint origins and the fingertip.
using ChainPoints = std::array<glm::vec3, FINGER_JOINTS + 1>;
using HandPoints = std::array<ChainPoints, FINGER_COUNT>;

struct FingerOverlap {
  float m = 0.0f;    // the deepest penetration beyond rest, metres
  std::string pair;  // "index_2 × middle_2", empty without overlap
};

struct SolvedPose {
  HandPoseParams params;
  float overlap_before = 0.0f;
  float overlap_after = 0.0f;
};

class RigHands {
 public:
  static constexpr std::string_view POSES_PATH = "game/data/rig/hand_poses_v2.json";
  static constexpr std::array<float, FINGER_COUNT> SPREAD_SIGN = {1.0f, 1.0f, 0.0f, -1.0f, -1.5f};
  static constexpr std::array<float, FINGER_COUNT> RADIUS = {0.012f, 0.009f, 0.0095f, 0.0095f, 0.0085f};
  static constexpr std::array<std::array<int, 2>, 5> PAIRS = {
      {{INDEX, MIDDLE}, {MIDDLE, RING}, {RING, PINKY}, {THUMB, INDEX}, {THUMB, MIDDLE}}};
  static constexpr float TIP_FACTOR = 0.85f;
  static constexpr std::array<float, FINGER_JOINTS> OPPOSITION_PROBE = {40.0f, 25.0f, 20.0f};
  static constexpr float SOLVE_LIMIT_SPREAD = 12.0f;
  static constexpr float SOLVE_LIMIT_FLEX = 10.0f;
  static constexpr float SOLVE_LIMIT_THUMB = 25.0f;

  // A finger bone: the name less any final "." suffix is a finger name followed by "_" and two
  // more characters ("index_01.L", "pinky_03").
  static bool is_finger(std::string_view bone_name);
  // Finger index of a finger name, or -1.
  static int finger_index(std::string_view finger);

  // The poses file as an object; an empty object when it is missing or not a JSON object.
  static Json load_poses(std::string_view path = POSES_PATH);

  // Side ("L", "R") -> hand, for every side whose hand bone and fifteen finger bones exist.
  static std::map<std::string, HandRig> describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                                 const std::vector<Xform>& rests);

  // A pose object of the file as parameters ("rest": true gives the empty record). Missing
  // numbers read as 0; pose_complete tells whether the required fields are there.
  static HandPoseParams pose_params(const Json& pose);
  static bool pose_complete(const Json& pose);

  // The mixed flexion (and, at the first joint, spread) of one joint, relative to its rest.
  static JointDelta flex_delta(const FingerJoint& joint, int finger, int joint_index, PoseMix mix);
  // rest x [spread about spread_axis, first joint only] x flexion about axis.
  static glm::quat rotation_for(const FingerJoint& joint, int joint_index, float flex_deg, float spread_deg);
  static glm::quat local_rotation(const FingerJoint& joint, int finger, int joint_index, PoseMix mix);

  // The chain placed from its parent's transform with the given flexion deltas; the extra
  // knuckle flexion and the spread act on the first joint only.
  static ChainPoints chain_points(const Xform& parent, const FingerChain& chain, const std::array<float, FINGER_JOINTS>& deltas,
                                  float extra_knuckle = 0.0f, float spread = 0.0f);
  // Every finger placed from the hand's rest with params at weight 1 (empty: the rest points).
  static HandPoints pose_points(const HandRig& rig, const HandPoseParams& params);

  static FingerOverlap overlap(const HandPoints& points, const HandPoints& rest_points);
  static double overlap_cost(const HandPoints& points, const HandPoints& rest_points);

  // Adjusts a copy of the params to remove finger overlap (coordinate search over eleven
  // spreads and flexions, within limits of the starting values).
  static SolvedPose solve_pose(const HandRig& rig, const HandPoseParams& params);
};

}  // namespace zel
