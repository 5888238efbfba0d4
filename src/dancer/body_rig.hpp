#pragma once
// The bones of a body as plain arrays (names, parents, local rests) with forward kinematics,
// for the code that builds the technical body and its clips. It reads the rig description
// format of the standard rig file:
//   {"bones": [{"name": "hips", "parent": "root", "rest": [px, py, pz, qx, qy, qz, qw]}, ...]}
// and keeps only rigs whose bones are listed parents first.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

struct BodyPose {
  std::vector<glm::quat> rotation;  // local, one per bone
  std::vector<glm::vec3> position;  // local, one per bone
};

struct BodyGlobals {
  std::vector<glm::quat> rotation;  // skeleton space
  std::vector<glm::vec3> position;
  glm::mat4 matrix(int bone) const;
};

class BodyRig {
 public:
  static constexpr std::string_view STANDARD_PATH = "game/data/avatar/standard_rig_v1.json";

  std::vector<std::string> names;
  std::vector<int> parents;
  std::vector<glm::vec3> rest_position;
  std::vector<glm::quat> rest_rotation;

  // Empty with *error set when the description is not a parents-first list of named bones.
  static std::optional<BodyRig> from_json(const Json& rig, std::string* error = nullptr);
  // The standard rig file; empty with one warning line when it cannot be read.
  static std::optional<BodyRig> load_standard();

  int size() const { return int(names.size()); }
  int find(std::string_view name) const;
  const BodyGlobals& global_rest() const { return _global_rest; }
  BodyPose rest_pose() const;
  BodyGlobals globals(const BodyPose& pose) const;

 private:
  BodyGlobals _global_rest;
};

}  // namespace zel
