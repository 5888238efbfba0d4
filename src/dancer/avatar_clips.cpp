/*
 * Copies a clip library onto another skeleton and measures how high that skeleton's hips stand
 * against the standard rig's. The two functions do not call each other: the ratio from hip_ratio
 * is the kind of factor retarget_library takes. The source library is not edited, since the
 * changes go to its deep copy.
 */
#include "dancer/avatar_clips.hpp"

#include <cmath>
#include <string>

#include "dancer/body_rig.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel {

std::shared_ptr<ClipLibrary> AvatarClips::retarget_library(const ClipLibrary& library, const ClipPlayer& player,
                                                           const Skeleton& skeleton, double hips_ratio) {
  const Node* root = player.root();
  std::string prefix = root ? root->path_to(&skeleton) : std::string();
  auto out = library.deep_copy();
  // A NaN or infinite ratio counts as 1, so it cannot reach the keys.
  const bool scale = std::isfinite(hips_ratio) && hips_ratio != 1.0;
  for (const auto& [id, clip] : out->entries()) {
    for (std::size_t t = 0; t < clip->track_count(); ++t) {
      Track& track = clip->track(t);
      if (track.type() == TrackType::blend_shape) continue;
      const std::string bone(track.sub_name());
      if (!prefix.empty()) track.set_path(prefix + ":" + bone);
      if (scale && track.type() == TrackType::position && bone == "hips") {
        for (std::size_t k = 0; k < track.key_count(); ++k) {
          glm::vec3 v = track.key_vec3(k);
          // Only the height scales: with a ratio of 1.1, a key at y 0.9 moves to 0.99 while x and
          // z stay.
          v.y = float(double(v.y) * hips_ratio);
          track.insert_key(track.key_time(k), v);
        }
      }
    }
  }
  return out;
}

double AvatarClips::hip_ratio(const Skeleton& skeleton) {
  // The standard's height, read once it could be read (a failed read is tried again).
  static double standard = -1.0;
  if (standard <= 0.0) {
    if (auto rig = BodyRig::load_standard(); rig && rig->find("hips") >= 0)
      standard = double(rig->global_rest().position[std::size_t(rig->find("hips"))].y);
  }
  const int hips = skeleton.find_bone("hips");
  if (standard <= 0.0 || hips < 0) return 1.0;
  return double(skeleton.bone_global_rest(hips).origin.y) / standard;
}

}  // namespace zel
