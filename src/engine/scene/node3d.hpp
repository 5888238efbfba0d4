#pragma once
// A node placed in 3D: a local transform relative to its parent 3D node, and a global one.
//
// The parent frame is the direct parent when it is a Node3D; below any other parent (and for a
// top-level node) the global transform is the local one. Globals are cached and recomputed after
// any change above. Node types that draw (mesh instances, lights, cameras) derive from Node3D;
// a renderer walks the tree with find_all<Node3D>() or a type switch on type_name().
#include "engine/math/xform.hpp"
#include "engine/scene/node.hpp"

namespace zel {

class Node3D : public Node {
 public:
  explicit Node3D(std::string name = "Node3D") : Node(std::move(name)) {}
  std::string_view type_name() const override { return "Node3D"; }

  const Xform& transform() const { return _local; }
  void set_transform(const Xform& t);
  const glm::vec3& position() const { return _local.origin; }
  void set_position(const glm::vec3& p);
  const glm::mat3& basis() const { return _local.basis; }
  void set_basis(const glm::mat3& b);
  glm::quat quaternion() const { return _local.rotation(); }
  // Sets the rotation, keeping the scale and the position.
  void set_quaternion(const glm::quat& q);

  const Xform& global_transform() const;
  void set_global_transform(const Xform& t);

  // A top-level node ignores its parents' transforms: its global transform is its local one.
  bool is_top_level() const { return _top_level; }
  void set_top_level(bool value);

  // Shown flag for renderers; a node is drawn only when it and every 3D ancestor are visible.
  bool visible = true;
  bool is_visible_in_tree() const;

  // The 3D node whose frame this node's transform is expressed in, or null.
  Node3D* parent_3d() const;

 protected:
  void on_parent_changed() override { _invalidate(); }
  // Called when the cached global transform is dropped (local set, a parent moved, reparenting).
  virtual void on_global_changed() {}

 private:
  void _invalidate();

  Xform _local;
  mutable Xform _global;
  mutable bool _global_dirty = true;
  bool _top_level = false;
};

}  // namespace zel
