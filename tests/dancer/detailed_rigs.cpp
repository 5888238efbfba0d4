/*
 * Builds each test rig on a freshly loaded standard skeleton, which DetailedRig then extends in
 * place; the caller owns the result, and hand_rig reads its description from such a skeleton.
 */
#include "detailed_rigs.hpp"

#include "core/paths.hpp"
#include "dancer/detailed_rig.hpp"
#include "engine/anim/rig.hpp"

namespace zel::fixture {

std::unique_ptr<Skeleton> standard_skeleton() {
  auto s = std::make_unique<Skeleton>();
  auto path = paths::packaged(STANDARD_RIG_PATH);
  // A missing rig file still gives a non-null skeleton, only without the standard bones.
  if (path) load_rig_file(*s, *path);
  return s;
}

std::unique_ptr<Skeleton> hand_skeleton(bool curled) {
  auto s = standard_skeleton();
  DetailedRig::add_fingers(*s, curled);
  return s;
}

std::unique_ptr<Skeleton> helper_skeleton(int generation) {
  auto s = standard_skeleton();
  DetailedRig::add_helpers(*s, generation);
  return s;
}

HandRig hand_rig(bool curled, const char* side) {
  auto s = hand_skeleton(curled);
  RigBones b = RigBones::of(*s);
  auto rigs = RigHands::describe(b.names, b.parents, b.rests);
  auto it = rigs.find(side);
  return it == rigs.end() ? HandRig{} : it->second;
}

}  // namespace zel::fixture
