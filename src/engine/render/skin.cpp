/*
 * Prepares a skin for drawing: bind names are first matched to bone indices, then global bone
 * transforms are combined with the bind poses into a palette.
 */
#include "engine/render/skin.hpp"

namespace zel {

int Skin::resolve(const std::vector<std::string>& bone_names) {
  int missing = 0;
  for (auto& b : binds) {
    if (b.name.empty()) {
      if (b.bone < 0 || b.bone >= int(bone_names.size())) ++missing;
      continue;
    }
    // Cleared first, so resolving again with other bone names leaves no stale index.
    b.bone = -1;
    for (size_t i = 0; i < bone_names.size(); ++i)
      if (bone_names[i] == b.name) {
        b.bone = int(i);
        break;
      }
    if (b.bone < 0) ++missing;
  }
  return missing;
}

std::vector<glm::mat4> Skin::palette(const std::vector<glm::mat4>& bone_global) const {
  std::vector<glm::mat4> out(binds.size(), glm::mat4(1.0f));
  for (size_t i = 0; i < binds.size(); ++i) {
    int b = binds[i].bone;
    if (b >= 0 && b < int(bone_global.size())) out[i] = bone_global[size_t(b)] * binds[i].pose;
  }
  return out;
}

}  // namespace zel
