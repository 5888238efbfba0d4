/*
 * Poses helper bones from their drivers, using descriptions taken once from the skeleton's names,
 * parents and rests, so a bone added after the start is not picked up. A change of child order is
 * answered by at most one queued move at a time.
 */
#include "dancer/anatomical_helpers.hpp"

#include "dancer/rig_bones.hpp"

namespace zel {

void AnatomicalHelpersModifier::on_enter_tree() {
  if (skeleton()) start();
}

void AnatomicalHelpersModifier::start() {
  if (_started) return;
  Skeleton* s = skeleton();
  if (!s) return;
  _started = true;
  const RigBones bones = RigBones::of(*s);
  _helpers = RigHelpers::describe(bones.names, bones.parents, bones.rests);
  _order_connection = s->child_order_changed.connect([this] { _order_changed(); });
}

void AnatomicalHelpersModifier::_order_changed() {
  Node* p = parent();
  if (!p || p->child_count() == 0 || p->child(p->child_count() - 1) == this || _move_queued) return;
  auto move_last = [this] {
    // Cleared before the move so that later changes can queue again; a signal raised by the move
    // itself ends at the last-place check above.
    _move_queued = false;
    if (Node* q = parent()) q->move_child_to_end(this);
  };
  _move_queued = call_deferred(move_last);
  if (!_move_queued) move_last();
}

void AnatomicalHelpersModifier::process_modification(Skeleton& skeleton, double) {
  if (!_started) start();
  for (const HelperBone& h : _helpers) {
    const HelperPose pose = RigHelpers::local_pose(h, skeleton.bone_pose_rotation(h.driver));
    skeleton.set_bone_pose_rotation(h.bone, pose.rotation);
    skeleton.set_bone_pose_position(h.bone, pose.position);
  }
}

}  // namespace zel
