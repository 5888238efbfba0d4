#pragma once
// Rigs for the finger, helper-bone and corrective-shape tests: the standard rig with the detailed
// rig's fingers (straight or curled) and helper bones (generation 1 or 2), built in code.
#include <memory>

#include "dancer/rig_bones.hpp"
#include "dancer/rig_hands.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel::fixture {

// The standard rig (packaged file) at rest.
std::unique_ptr<Skeleton> standard_skeleton();
// The standard rig with both hands' fingers.
std::unique_ptr<Skeleton> hand_skeleton(bool curled);
// The standard rig with helper bones of a generation (1: without "shoulder_joint").
std::unique_ptr<Skeleton> helper_skeleton(int generation);
// One side of the described hands of hand_skeleton(curled).
HandRig hand_rig(bool curled, const char* side = "L");

}  // namespace zel::fixture
