#pragma once
// Skeletons from rig descriptions: the standard rig file and rigs in the same form,
//   {"bones": [{"name": "hips", "parent": "root", "rest": [px, py, pz, qx, qy, qz, qw], ...}]}
// Bones keep the file's order; a child may stand before its parent (the skeleton computes its
// globals in dependency order). Keys other than these three are ignored.
#include <filesystem>
#include <string_view>

#include "core/json.hpp"
#include "core/status.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel {

inline constexpr std::string_view STANDARD_RIG_PATH = "game/data/avatar/standard_rig_v1.json";

// Replaces the skeleton's bones by the rig's, at rest pose. On an invalid description (not an
// object, no "bones" array, an entry without a unique name or a 7-number "rest", a parent that is
// not in the file, a parent cycle) the skeleton is left without bones and the error says why.
Status build_rig(Skeleton& skeleton, const Json& rig);

// Reads a rig file into the skeleton; on failure one warning line and no bones.
Status load_rig_file(Skeleton& skeleton, const std::filesystem::path& path);

}  // namespace zel
