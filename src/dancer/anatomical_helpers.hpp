#pragma once
// The skeleton modifier "AnatomicalHelpers": each pass sets every helper bone's local rotation
// and position from its driver's current local rotation (rig_helpers.hpp), so the helpers
// follow whatever the clips and the earlier modifiers did.
//
// It runs last in the modifier stack. At start it describes the helpers and listens for changes
// of its skeleton's child order; when a change leaves it anywhere but last, it moves itself to
// the last place at the end of the frame (the tree's deferred calls), so the order that stood
// holds for the rest of that frame. On a skeleton outside a tree there is no frame to wait for
// and it moves at once.
//
// Start runs once: when the modifier enters the tree under its skeleton, or at its first pass on
// a skeleton driven outside a tree. The mentor model loader adds it when the rig has helper bones.
#include <string>
#include <string_view>
#include <vector>

#include "dancer/rig_helpers.hpp"
#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

class AnatomicalHelpersModifier : public SkeletonModifier {
 public:
  static constexpr std::string_view NAME = "AnatomicalHelpers";

  explicit AnatomicalHelpersModifier(std::string name = std::string(NAME)) : SkeletonModifier(std::move(name)) {}
  std::string_view type_name() const override { return "AnatomicalHelpersModifier"; }

  // Describes the helpers and starts listening to the skeleton's child order; once.
  void start();
  bool started() const { return _started; }
  const std::vector<HelperBone>& helpers() const { return _helpers; }

  void process_modification(Skeleton& skeleton, double delta) override;

 protected:
  void on_enter_tree() override;

 private:
  void _order_changed();

  bool _started = false;
  bool _move_queued = false;
  std::vector<HelperBone> _helpers;
  ScopedConnection _order_connection;
};

}  // namespace zel
