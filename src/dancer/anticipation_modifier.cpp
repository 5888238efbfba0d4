#include "dancer/anticipation_modifier.hpp"

#include <algorithm>

namespace zel {

namespace {
bool same(const Xform& a, const Xform& b) {
  return a.origin == b.origin && a.basis[0] == b.basis[0] && a.basis[1] == b.basis[1] && a.basis[2] == b.basis[2];
}
}  // namespace

bool AnticipationModifier::set_body(const Skeleton& skeleton, const MeshPoints& mesh_points) {
  rig = AnticipationRig::from_skeleton(skeleton, mesh_points);
  _state.forget();
  active = rig != nullptr;
  return active;
}

void AnticipationModifier::process_modification(Skeleton& skeleton, double delta) {
  last.reset();
  if (!layer || !rig) return;
  layer->mix_into(_mix);
  if (_mix.empty()) {
    _state.forget();
    return;
  }
  const int bones = skeleton.bone_count();
  if (std::size_t(bones) != rig->bone_names().size()) return;  // a rig of another body

  _local.resize(std::size_t(bones));
  for (int b = 0; b < bones; ++b) _local[std::size_t(b)] = skeleton.bone_pose(b);
  rig->apply_into(_local, _mix, spin_sign, &_state, std::max(delta, 0.001), _work, _result);
  for (int b = 0; b < bones; ++b) {
    const Xform& now = _result.local[std::size_t(b)];
    if (same(now, _local[std::size_t(b)])) continue;
    skeleton.set_bone_pose_rotation(b, now.rotation());
    skeleton.set_bone_pose_position(b, now.origin);
  }

  AnticipationInfo info;
  info.offset_m = _result.offset_m;
  info.lock_shift_m = _result.lock_shift_m;
  info.floor_excess_m = _result.floor_excess_m;
  info.scale = _result.scale;
  info.seqs = layer->active_seqs();
  info.weight = layer->total_weight();
  last = info;
  applied.emit(*last);
}

}  // namespace zel
