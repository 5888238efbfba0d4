/*
 * Places nodes in 3D through a local transform and a global one computed on demand. Setters change
 * the local and mark the node and the 3D descendants that follow it dirty; the next read of a
 * global recomputes it, going up through the parents.
 */
#include "engine/scene/node3d.hpp"

namespace zel {

void Node3D::set_transform(const Xform& t) {
  _local = t;
  _invalidate();
}

void Node3D::set_position(const glm::vec3& p) {
  _local.origin = p;
  _invalidate();
}

void Node3D::set_basis(const glm::mat3& b) {
  _local.basis = b;
  _invalidate();
}

void Node3D::set_quaternion(const glm::quat& q) {
  _local = Xform::from(q, _local.origin, _local.scale());
  _invalidate();
}

Node3D* Node3D::parent_3d() const {
  if (_top_level) return nullptr;
  return dynamic_cast<Node3D*>(parent());
}

const Xform& Node3D::global_transform() const {
  if (_global_dirty) {
    const Node3D* p = parent_3d();
    // Reading the parent's global cleans the parent too, so a clean node does not hang on a dirty
    // one; _invalidate relies on this to stop early.
    _global = p ? p->global_transform() * _local : _local;
    _global_dirty = false;
  }
  return _global;
}

void Node3D::set_global_transform(const Xform& t) {
  const Node3D* p = parent_3d();
  // Under a parent that only shifts by (1,0,0), a target at (3,0,0) gives a local origin of
  // (2,0,0).
  set_transform(p ? p->global_transform().affine_inverse() * t : t);
}

void Node3D::set_top_level(bool value) {
  if (value == _top_level) return;
  _top_level = value;
  _invalidate();
}

bool Node3D::is_visible_in_tree() const {
  // Climbs through plain and top-level nodes too, unlike the transform chain.
  for (const Node* n = this; n; n = n->parent()) {
    if (const auto* n3 = dynamic_cast<const Node3D*>(n); n3 && !n3->visible) return false;
  }
  return true;
}

void Node3D::_invalidate() {
  // Every 3D descendant of a dirty node is dirty too, so the walk stops at dirty nodes, except
  // for the node that changed itself.
  _global_dirty = true;
  on_global_changed();
  for (const auto& c : children()) {
    auto* c3 = dynamic_cast<Node3D*>(c.get());
    if (c3 && !c3->_top_level && !c3->_global_dirty) c3->_invalidate();
  }
}

}  // namespace zel
