#pragma once
// A skeleton modifier: a named child node of a skeleton that corrects the pose in the skeleton's
// modifier pass, after the clips of the frame were applied.
//
// process_modification reads and writes the skeleton's working pose through the ordinary pose
// getters and setters (bone_pose_*, set_bone_pose_*, bone_global_pose): it sees the clip pose of
// the frame as changed by the modifiers before it, and what it writes is seen by the modifiers
// after it and by every reader until the next pass. An inactive modifier is skipped.
#include "engine/anim/skeleton.hpp"

namespace zel {

class SkeletonModifier : public Node {
 public:
  explicit SkeletonModifier(std::string name = "SkeletonModifier") : Node(std::move(name)) {}
  std::string_view type_name() const override { return "SkeletonModifier"; }

  bool active = true;

  // The skeleton this modifier works on (its parent), or null.
  Skeleton* skeleton() const { return dynamic_cast<Skeleton*>(parent()); }

  // One pass with the frame's time step in seconds (0 for a forced update).
  virtual void process_modification(Skeleton& skeleton, double delta) = 0;
  // Called once when the modifier is added with Skeleton::add_modifier.
  virtual void on_added(Skeleton& skeleton) { (void)skeleton; }
};

}  // namespace zel
