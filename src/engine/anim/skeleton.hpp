#pragma once
// A skeleton: bones with parents, rest transforms and poses, and the stack of modifiers that
// correct the pose each frame.
//
// Bones. Each bone has a name (unique), a parent index (-1 for a root), a local rest transform
// and a local pose (position, rotation, scale). Globals come from forward kinematics in
// dependency order, so a skeleton built from a file that lists a child before its parent works;
// parents_first() tells whether the bone order itself is parents-first (every skeleton the game
// builds or imports is, and code that walks bones by index may rely on it).
//
// Poses. The skeleton holds three poses:
//   - the base pose, written only by clips and by code outside a modifier pass (a pose reset);
//   - the working pose of a modifier pass: each pass starts from a copy of the base pose and the
//     modifiers read and write only it, in child order, so their output never accumulates from
//     frame to frame (also in a frame in which no clip was applied);
//   - the shown pose: the result of the last pass.
// Outside a pass the pose getters and global poses read the shown pose; a bone written since the
// last pass (by a clip or by code) shows its new base value at once. Inside a pass they read and
// write the working pose.
//
// Modifiers are SkeletonModifier children of the skeleton; they run in child order. The pass
// runs in the tree's modifier phase in automatic mode, or on advance_modifiers() in manual mode;
// force_update() runs one at once. `updated` fires after every pass; `child_order_changed`
// (from Node) fires when modifiers are added, removed or reordered.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/anim/update_mode.hpp"
#include "engine/math/xform.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

class SkeletonModifier;

struct BonePose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};

  Xform to_xform() const { return Xform::from(rotation, position, scale); }
  static BonePose from_xform(const Xform& t) { return {t.origin, t.rotation(), t.scale()}; }
};

class Skeleton : public Node3D {
 public:
  static constexpr std::string_view DEFAULT_NAME = "Skeleton";

  explicit Skeleton(std::string name = std::string(DEFAULT_NAME));
  ~Skeleton() override;
  std::string_view type_name() const override { return "Skeleton"; }

  // --- bones -------------------------------------------------------------------------------
  // Adds a root bone at identity rest and pose; returns its index, or -1 when the name is empty
  // or taken.
  int add_bone(std::string name);
  void clear_bones();
  int bone_count() const { return static_cast<int>(_names.size()); }
  int find_bone(std::string_view name) const;
  const std::string& bone_name(int bone) const;
  bool set_bone_name(int bone, std::string name);
  int bone_parent(int bone) const;
  // -1 makes the bone a root. Refused (false) when it would make a cycle.
  bool set_bone_parent(int bone, int parent);
  // Direct children of a bone, in index order.
  std::vector<int> bone_children(int bone) const;
  // True when every bone's parent has a lower index.
  bool parents_first() const;
  // Bone indices with every parent before its children (the index order when parents_first).
  const std::vector<int>& dependency_order() const;

  const Xform& bone_rest(int bone) const;
  void set_bone_rest(int bone, const Xform& rest);
  const Xform& bone_global_rest(int bone) const;
  // The rest split into position, rotation and scale (what a pose reset writes).
  const BonePose& bone_rest_pose(int bone) const;

  // --- poses -------------------------------------------------------------------------------
  const BonePose& bone_pose_parts(int bone) const;
  Xform bone_pose(int bone) const { return bone_pose_parts(bone).to_xform(); }
  const glm::vec3& bone_pose_position(int bone) const { return bone_pose_parts(bone).position; }
  const glm::quat& bone_pose_rotation(int bone) const { return bone_pose_parts(bone).rotation; }
  const glm::vec3& bone_pose_scale(int bone) const { return bone_pose_parts(bone).scale; }
  void set_bone_pose(int bone, const BonePose& pose);
  void set_bone_pose_position(int bone, const glm::vec3& p);
  void set_bone_pose_rotation(int bone, const glm::quat& q);
  void set_bone_pose_scale(int bone, const glm::vec3& s);
  // The bone's pose in skeleton space.
  const Xform& bone_global_pose(int bone) const;
  // Sets the local pose so that the bone's skeleton-space pose becomes `global`.
  void set_bone_global_pose(int bone, const Xform& global);
  // Writes every bone's rest into the pose.
  void reset_poses_to_rest();
  // The base pose of a bone (what clips and code wrote, before any modifier).
  const BonePose& bone_base_pose(int bone) const;

  // --- modifiers ---------------------------------------------------------------------------
  template <class T>
  T* add_modifier(std::unique_ptr<T> modifier) {
    T* raw = add_child(std::move(modifier));
    _modifier_added(raw);
    return raw;
  }
  SkeletonModifier* find_modifier(std::string_view name) const;
  std::unique_ptr<SkeletonModifier> remove_modifier(std::string_view name);
  bool move_modifier_to_end(std::string_view name);
  std::vector<std::string> modifier_order() const;
  std::vector<SkeletonModifier*> modifiers() const;

  UpdateMode modifier_update_mode() const { return _mode; }
  void set_modifier_update_mode(UpdateMode mode) { _mode = mode; }
  // Runs one modifier pass with the given time step (seconds), whatever the mode.
  void advance_modifiers(double delta);
  // Runs one pass at once with a zero time step.
  void force_update() { advance_modifiers(0.0); }
  bool in_modifier_pass() const { return _in_pass; }
  std::uint64_t pass_count() const { return _passes; }

  Signal<> updated;  // after every modifier pass

 protected:
  void step_modifiers(double delta) override;
  void on_child_removed(Node* child) override;

 private:
  void _modifier_added(SkeletonModifier* m);
  bool _valid(int bone) const { return bone >= 0 && bone < static_cast<int>(_names.size()); }
  void _pose_changed() { _globals_dirty = true; }
  void _structure_changed();
  void _update_order() const;
  void _update_globals() const;
  void _update_global_rests() const;

  std::vector<std::string> _names;
  std::unordered_map<std::string, int> _index;
  std::vector<int> _parents;
  std::vector<Xform> _rests;
  std::vector<BonePose> _rest_poses;
  std::vector<BonePose> _base;
  std::vector<BonePose> _shown;
  std::vector<BonePose> _work;

  mutable std::vector<int> _order;
  mutable bool _order_dirty = true;
  mutable bool _parents_first = true;
  mutable std::vector<Xform> _globals;
  mutable bool _globals_dirty = true;
  mutable std::vector<Xform> _global_rests;
  mutable bool _global_rests_dirty = true;

  UpdateMode _mode = UpdateMode::automatic;
  bool _in_pass = false;
  std::uint64_t _passes = 0;
  std::vector<SkeletonModifier*> _pass_list;  // the modifiers in child order, as last collected
  std::uint64_t _pass_epoch = ~std::uint64_t(0);  // the scene epoch they were collected at
};

}  // namespace zel
