/*
 * Turns the layer's mix into bone changes on each skeleton pass. The current pose is copied into
 * local transforms, the rig returns an adjusted pose, and only rotations and positions that differ
 * are written back. A pass does nothing until there is a layer and `set_body` has built a rig. The
 * buffers are members, so passes reuse their storage.
 */
#include "dancer/anticipation_modifier.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

bool same_basis(const glm::mat3& a, const glm::mat3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The rotation of a basis; the rig's bases are orthonormal unless the animation scaled a bone.
glm::quat rotation_of(const glm::mat3& basis) {
  // A squared column length off 1 by more than 1e-4 counts as scaled, because quat_cast needs a
  // pure rotation.
  for (int c = 0; c < 3; ++c)
    if (std::fabs(glm::dot(basis[c], basis[c]) - 1.0f) > 1e-4f) return Xform(basis, glm::vec3(0.0f)).rotation();
  return glm::normalize(glm::quat_cast(basis));
}

}  // namespace

bool AnticipationModifier::set_body(const Skeleton& skeleton, const MeshPoints& mesh_points) {
  rig = AnticipationRig::from_skeleton(skeleton, mesh_points);
  rig_state.forget();
  active = rig != nullptr;
  return active;
}

void AnticipationModifier::process_modification(Skeleton& skeleton, double delta) {
  last.reset();
  if (!layer || !rig) return;
  layer->mix_into(_mix);
  if (_mix.empty()) {
    rig_state.forget();
    return;
  }
  const int bones = skeleton.bone_count();
  if (std::size_t(bones) != rig->bone_names().size()) return;  // a rig of another body

  _local.resize(std::size_t(bones));
  for (int b = 0; b < bones; ++b) {
    const BonePose& pose = skeleton.bone_pose_parts(b);
    Xform& x = _local[std::size_t(b)];
    x.basis = glm::mat3_cast(glm::normalize(pose.rotation));
    x.origin = pose.position;
    if (pose.scale != glm::vec3(1.0f)) x = pose.to_xform();
  }
  // The 1 ms minimum keeps dt above 0, which the rig needs to use `rig_state`: a frame with delta
  // 0 still ramps locks and scale by 0.001 s.
  rig->apply_into(_local, _mix, spin_sign, &rig_state, std::max(delta, 0.001), _work, _result);
  // Only what changed is written back (a bone's unchanged part is what the skeleton holds).
  for (int b = 0; b < bones; ++b) {
    const Xform& now = _result.local[std::size_t(b)];
    const Xform& was = _local[std::size_t(b)];
    if (!same_basis(now.basis, was.basis)) skeleton.set_bone_pose_rotation(b, rotation_of(now.basis));
    if (now.origin != was.origin) skeleton.set_bone_pose_position(b, now.origin);
  }

  AnticipationInfo& info = last.emplace();
  info.offset_m = _result.offset_m;
  info.lock_shift_m = _result.lock_shift_m;
  info.floor_excess_m = _result.floor_excess_m;
  info.scale = _result.scale;
  info.seqs = layer->active_seqs();
  info.weight = layer->total_weight();
  applied.emit(info);
}

}  // namespace zel
