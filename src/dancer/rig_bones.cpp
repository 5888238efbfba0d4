/*
 * Copies a skeleton's names, parents and rests into plain arrays, and builds skeleton-space
 * transforms by multiplying local ones, parent first. The rest version accepts any bone order and
 * finds the parents as it goes. The posed version is split in two: track picks the bones and their
 * order, and update must run again after local poses change before the globals are read.
 */
#include "dancer/rig_bones.hpp"

#include <cmath>

#include "engine/anim/skeleton.hpp"

namespace zel {

RigBones RigBones::of(const Skeleton& skeleton) {
  RigBones out;
  const int n = skeleton.bone_count();
  out.names.reserve(size_t(n));
  out.parents.reserve(size_t(n));
  out.rests.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    out.names.push_back(skeleton.bone_name(i));
    out.parents.push_back(skeleton.bone_parent(i));
    out.rests.push_back(skeleton.bone_rest(i));
  }
  return out;
}

int find_bone(const std::vector<std::string>& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

std::vector<Xform> global_rests(const std::vector<int>& parents, const std::vector<Xform>& rests) {
  const size_t n = rests.size();
  std::vector<Xform> out(n);
  // 0 not placed, 1 being placed (a cycle when met again), 2 placed.
  std::vector<char> state(n, 0);
  std::vector<size_t> chain;
  for (size_t i = 0; i < n; ++i) {
    chain.clear();
    size_t b = i;
    // Climb until a root, a placed ancestor or a bone already in this chain. With parents {1, 0}
    // the chain is 0, 1, and bone 1 becomes the root because bone 0 is still in state 1.
    while (state[b] == 0) {
      state[b] = 1;
      chain.push_back(b);
      int p = b < parents.size() ? parents[b] : -1;
      if (p < 0 || size_t(p) >= n) break;
      b = size_t(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      int p = *it < parents.size() ? parents[*it] : -1;
      bool parent_placed = p >= 0 && size_t(p) < n && state[size_t(p)] == 2;
      out[*it] = parent_placed ? out[size_t(p)] * rests[*it] : rests[*it];
      state[*it] = 2;
    }
  }
  return out;
}

glm::vec3 unit_or(const glm::vec3& v, const glm::vec3& fallback) {
  float len = glm::length(v);
  // The finite test rejects an infinite length; NaN already fails the comparison.
  return len > 1e-9f && std::isfinite(len) ? v / len : fallback;
}

void BoneGlobals::track(const Skeleton& skeleton, const std::vector<int>& bones) {
  const int n = skeleton.bone_count();
  std::vector<char> wanted(size_t(n), 0);
  // The climb stops at a marked bone because its ancestors are marked too.
  for (int b : bones)
    for (int i = b; i >= 0 && i < n && !wanted[size_t(i)]; i = skeleton.bone_parent(i)) wanted[size_t(i)] = 1;
  _order.clear();
  _parents.clear();
  for (int i : skeleton.dependency_order())
    if (wanted[size_t(i)]) {
      _order.push_back(i);
      _parents.push_back(skeleton.bone_parent(i));
    }
  _globals.assign(size_t(n), Xform());
}

void BoneGlobals::update(const Skeleton& skeleton) {
  // With a different bone count the stored indices no longer fit, so the old globals are kept;
  // track has to run first.
  if (_globals.size() != size_t(skeleton.bone_count())) return;
  for (size_t k = 0; k < _order.size(); ++k) {
    const int i = _order[k], p = _parents[k];
    const BonePose& pose = skeleton.bone_pose_parts(i);
    glm::mat3 basis = glm::mat3_cast(glm::normalize(pose.rotation));
    // Scaling the columns applies scale before rotation.
    if (pose.scale != glm::vec3(1.0f)) {
      basis[0] *= pose.scale.x;
      basis[1] *= pose.scale.y;
      basis[2] *= pose.scale.z;
    }
    _globals[size_t(i)] = p < 0 ? Xform(basis, pose.position) : _globals[size_t(p)] * Xform(basis, pose.position);
  }
}

const Xform& BoneGlobals::operator[](int bone) const {
  static const Xform IDENTITY;
  return bone >= 0 && size_t(bone) < _globals.size() ? _globals[size_t(bone)] : IDENTITY;
}

}  // namespace zel
