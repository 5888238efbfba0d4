#pragma once
// The indoor arena under its stage lighting, built straight into a FrameDescription: the
// scene the render check, the benchmark and the window check draw.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/skin.hpp"
#include "engine/render/text.hpp"

namespace zel {

// A capsule figure of 14 bones, each limb rigidly skinned to its bone.
struct ShowcaseRig {
  std::vector<std::string> bone_names;
  std::vector<int> parents;           // -1 for the root
  std::vector<glm::mat4> rest_local;  // bone to parent at rest
  MeshPtr mesh;                       // skinned, model space
  Skin skin;
  // Global bone transforms from local rotations (one per bone, identity = rest).
  std::vector<glm::mat4> globals(const std::vector<glm::mat4>& local_pose) const;
};
// The full figure, or a low-poly one for crowds (the same bones and binds).
std::shared_ptr<const ShowcaseRig> showcase_rig(bool low_poly = false);

struct ShowcaseOptions {
  int crowd = 32;  // skinned figures around the mat besides the dancer
  bool text = true;
  bool pulse_spots = true;
};

class Showcase {
 public:
  explicit Showcase(const ShowcaseOptions& opt = {});
  // The frame at time t (seconds): poses every figure and lets the spots pulse on the beat.
  const FrameDescription& frame_at(float t);
  FrameDescription& frame() { return _frame; }
  // Where things stand, for checks.
  static glm::vec3 box_position() { return {1.2f, 0.4f, 0.6f}; }
  static glm::vec3 dancer_position() { return {-0.8f, 0.0f, 0.4f}; }
  static glm::vec3 label_position() { return {0.0f, 3.2f, -6.7f}; }
  size_t dancer_item() const { return _dancer; }

 private:
  ShowcaseOptions _opt;
  FrameDescription _frame;
  std::shared_ptr<const ShowcaseRig> _rig, _crowd_rig;
  std::vector<size_t> _figures;  // item indices
  std::vector<float> _phases;
  size_t _dancer = 0;
  size_t _spot_left = 0, _spot_right = 0;
};

struct ShowcaseRun {
  bool ok = false;
  std::string error;
  int frames = 0;
  std::string renderer;
  bool has_display = false;
  bool draws_pixels = false;
};

// Opens a window with the given configuration and shows the scene for `frames` frames (0 = until
// the window is closed), stepping time by 1/60 s per frame.
ShowcaseRun run_showcase_window(const struct WindowConfig& config, int frames, const ShowcaseOptions& opt = {});

}  // namespace zel
