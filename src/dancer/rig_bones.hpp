#pragma once
// A rig's bones as the rig tools read them: names, parent indices (-1 for a root) and local
// rest transforms, with the global rests and a few vector helpers shared by the finger rig,
// the helper bones and the corrective shapes.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/xform.hpp"

namespace zel {

class Skeleton;

struct RigBones {
  std::vector<std::string> names;
  std::vector<int> parents;
  std::vector<Xform> rests;

  static RigBones of(const Skeleton& skeleton);
};

// Index of the bone of that name, or -1.
int find_bone(const std::vector<std::string>& names, std::string_view name);

// Global rest of every bone: the product of the local rests down the hierarchy. Bones may be
// listed in any order; a parent index out of range (or a cycle) makes the bone a root.
std::vector<Xform> global_rests(const std::vector<int>& parents, const std::vector<Xform>& rests);

// v / |v|, or `fallback` when v is too short to have a direction.
glm::vec3 unit_or(const glm::vec3& v, const glm::vec3& fallback);

// Skeleton-space poses of a few chosen bones and their ancestors, from the skeleton's current
// local poses (inside a modifier pass: the working pose). A modifier that reads a handful of
// globals right after an earlier one wrote other bones uses it instead of the skeleton's forward
// kinematics of every bone.
class BoneGlobals {
 public:
  // Chooses the bones (indices out of range are ignored); ancestors are added.
  void track(const Skeleton& skeleton, const std::vector<int>& bones);
  void update(const Skeleton& skeleton);
  // The pose of a tracked bone after the last update (identity for others).
  const Xform& operator[](int bone) const;
  const std::vector<int>& order() const { return _order; }

 private:
  std::vector<int> _order;    // parents first
  std::vector<int> _parents;  // of each bone in _order
  std::vector<Xform> _globals;
};

}  // namespace zel
