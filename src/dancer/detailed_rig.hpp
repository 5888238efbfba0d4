#pragma once
// The mentor's extra bones laid onto a standard-rig skeleton, built in code: fifteen finger bones
// per hand named as the finger rig expects (rig_hands.hpp) and the helper bones of
// RigHelpers::SPECS, plus a skinned mesh of palms and finger segments. Used to make detailed
// rigs without model files (tests, benchmarks, the generated mentor body).
//
// Finger layout, in the hand bone's frame as the standard rig's hands stand: the bone's +Y runs
// along the arm, the back of the left hand faces its +X (the palm its -X) and the thumb lies
// toward -Z; the right hand is the mirror image (x negated in its own frame). Knuckles sit 8 to
// 9 cm from the wrist; a finger's bones run along their own +Y.
#include <memory>

#include "engine/anim/skeleton.hpp"

namespace zel {

class MeshInstance3D;

class DetailedRig {
 public:
  // Adds the finger bones of each hand ("hand.L", "hand.R") of the skeleton that has none yet.
  // Curled: the joints rest bent a little toward the palm and the thumb a little toward the
  // fingers; straight: every finger bone rests along the hand and the thumb along its own line.
  // Returns the number of bones added.
  static int add_fingers(Skeleton& skeleton, bool curled = true);
  // Adds the helper bones of both sides where their parent and driver exist; generation 1 leaves
  // out "shoulder_joint" (which makes a rig second-generation). Returns the number added.
  static int add_helpers(Skeleton& skeleton, int generation = 2);
  // A skinned mesh of the palms and finger segments of the skeleton's hands at rest (bind i is
  // bone i), to be added under the skeleton.
  static std::unique_ptr<MeshInstance3D> hand_mesh(const Skeleton& skeleton);
};

}  // namespace zel
