#pragma once
// Joint limits of the mentor's rig, a developer tool the game never runs: a frame per joint
// built from a rest pose, poses measured joint by joint as flexion, lateral bend, twist and
// swing (degrees), the measures outside the limits, segment lengths and bone scale, and poses
// composed from joint angles.
//
// game/data/rig/tavico_anatomical_limits_v1.json:
//   {"joints": {id: {"prox": bone, "dist": bone, "kind": "hinge" | other,
//                    "flexion" | "lateral" | "twist" | "swing": {"hard": [lo, hi], "warn": [lo, hi]}}},
//    "flexion_sign": {id: sign},   (default 1)
//    "segments": {id: [bone, bone]}}   (base names, measured per side)
// A joint whose two bones exist in the rest pose as written is unsided (key "id"); otherwise it
// is built per side (keys "id.L", "id.R"), each name that does not exist as written taking the
// side suffix. A hinge whose rest limb is bent by more than 3 degrees takes that bend's axis as
// its flexion axis and the bend as its rest flexion (offset); any other joint flexes about the
// skeleton's +X seen from the proximal bone.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "dancer/pose_sampler.hpp"

namespace zel {

struct JointFrame {
  std::string id;    // the key: the file's id, plus "." and the side for a sided joint
  std::string prox;  // bone names with the side applied
  std::string dist;
  std::string kind;
  glm::vec3 dir{0.0f, 1.0f, 0.0f};   // the distal bone's +Y in the proximal rest frame
  glm::vec3 axis{1.0f, 0.0f, 0.0f};  // flexion axis in the proximal rest frame
  double sign = 1.0;
  double offset = 0.0;  // degrees: a bent hinge's rest flexion
  glm::quat rest{1.0f, 0.0f, 0.0f, 0.0f};  // distal rest rotation relative to the proximal bone
  std::string joint;  // the file's id
};

struct JointMeasure {
  double flexion = 0.0;
  double lateral = 0.0;
  double twist = 0.0;
  double swing = 0.0;
  double metric(std::string_view name) const;
};

struct LimitViolation {
  std::string joint;   // the joint key
  std::string metric;  // "flexion", "lateral", "twist" or "swing"
  double value = 0.0;
  std::string level;   // "hard" or "warn"
  double excess = 0.0;  // degrees beyond the range
};

struct SegmentSpec {
  std::string a, b;
  double rest = 0.0;  // rest distance between the two origins, metres
};

class RigAnatomy {
 public:
  static constexpr std::string_view LIMITS_PATH = "game/data/rig/tavico_anatomical_limits_v1.json";
  static constexpr std::array<std::string_view, 4> METRICS = {"flexion", "lateral", "twist", "swing"};

  // The parsed limits file (a packaged path or a file-system path); empty with *error set when it
  // cannot be read as a JSON object with "joints".
  static std::optional<Json> load_limits(std::string_view path = LIMITS_PATH, std::string* error = nullptr);

  // Frames from a rest pose (every bone in skeleton space). Empty limits are read from
  // LIMITS_PATH; status() tells whether that worked.
  explicit RigAnatomy(const Pose& rest, Json limits = Json());

  const Status& status() const { return _status; }
  const Json& limits() const { return _limits; }
  const std::map<std::string, JointFrame>& frames() const { return _frames; }
  const JointFrame* frame(std::string_view key) const;
  const std::map<std::string, SegmentSpec>& segments() const { return _segments; }

  // Every joint whose bones the pose has.
  std::map<std::string, JointMeasure> measure(const Pose& pose) const;
  // One joint; zeros for an unknown key or a pose without its bones.
  JointMeasure measure_joint(const Pose& pose, std::string_view key) const;
  // The measures outside their joint's limits: "hard" when outside the hard range, else "warn"
  // when outside the warning range; one per joint and metric at most.
  std::vector<LimitViolation> violations(const std::map<std::string, JointMeasure>& measures) const;
  // Segment key -> current length - rest length (m).
  std::map<std::string, double> segment_errors(const Pose& pose) const;
  // The largest |scale component - 1| over every bone of the pose.
  static double max_scale_error(const Pose& pose);

  // The distal bone's rotation relative to the proximal bone for those angles (degrees); the
  // identity for an unknown key.
  glm::quat relative_for(std::string_view key, double flexion, double lateral = 0.0, double twist = 0.0) const;
  // Skeleton-space pose from local transforms (bone order, parents first), with edited joints
  // (key -> [flexion, lateral, twist], the last two optional) set through relative_for.
  Pose compose(const std::vector<std::string>& names, const std::vector<int>& parents, const std::vector<Xform>& base,
               const std::map<std::string, std::vector<double>>& edits) const;

 private:
  void _build(const Pose& rest);

  Json _limits;
  Status _status;
  std::map<std::string, JointFrame> _frames;
  std::map<std::string, SegmentSpec> _segments;
};

}  // namespace zel
