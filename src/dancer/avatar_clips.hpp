#pragma once
// Clip libraries moved onto an avatar's skeleton: what the avatars' assembler does for the
// dancer when an assembled body takes over the technical body's clips, and the height ratio of
// an avatar's hips to the standard rig's.
#include <memory>

namespace zel {

class ClipLibrary;
class ClipPlayer;
class Skeleton;

class AvatarClips {
 public:
  // A new library: a deep copy of every clip, each bone track (rotation, position, scale)
  // re-addressed at `skeleton` ("<path from the player's root node to the skeleton>:<bone>");
  // with a ratio other than 1, the height of every key of the position tracks of "hips" is
  // multiplied by it. Blend-shape tracks keep their paths. A skeleton the player's root node
  // cannot reach leaves the tracks' node paths as they were.
  static std::shared_ptr<ClipLibrary> retarget_library(const ClipLibrary& library, const ClipPlayer& player,
                                                       const Skeleton& skeleton, double hips_ratio = 1.0);
  // The skeleton's global rest height of "hips" over that of the standard rig
  // (game/data/avatar/standard_rig_v1.json); 1.0 when either has no "hips" or the standard's
  // height is not above 0.
  static double hip_ratio(const Skeleton& skeleton);
};

}  // namespace zel
