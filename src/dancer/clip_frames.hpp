#pragma once
// Frames of a clip being built: for each frame, every bone's local rotation and position (scale is
// not carried), bones in one shared order. The clip builder cuts them from source clips, joins,
// moves root motion and corrects the hands on them before writing the clip.
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zel {

struct FrameBone {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
};

struct ClipFrames {
  std::vector<std::string> bones;
  std::vector<std::vector<FrameBone>> frames;  // frames[i][bone]

  // The bone's index in `bones`, or -1.
  int find(std::string_view bone) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
      if (bones[i] == bone) return int(i);
    return -1;
  }
  std::size_t size() const { return frames.size(); }
};

}  // namespace zel
