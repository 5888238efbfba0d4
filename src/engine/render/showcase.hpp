#pragma once
// The indoor arena under its stage lighting, as a scene tree: the scene the render check, the
// benchmark and the window check draw.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/skin.hpp"
#include "engine/render/text.hpp"
#include "engine/scene/tree.hpp"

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

// A figure in a scene: Node3D "<name>" holding the skeleton "Skeleton" (the rig's bones),
// the skinned mesh "Body" under it and a clip player whose root is the figure.
struct ShowcaseFigure {
  Node3D* root = nullptr;
  Skeleton* skeleton = nullptr;
  MeshInstance3D* body = nullptr;
  ClipPlayer* player = nullptr;
};
ShowcaseFigure add_showcase_figure(Node& parent, const std::string& name, const ShowcaseRig& rig);
// A looping two-beat dance at 90 bpm (seconds), on "Skeleton:<bone>" tracks.
std::shared_ptr<Clip> showcase_dance_clip();

struct ShowcaseOptions {
  int crowd = 32;  // skinned figures around the mat besides the dancer
  bool text = true;
  bool pulse_spots = true;
};

// The indoor arena as a scene tree: floor, mat and ring, walls with glowing panels, props, a
// sign, a dancer and a crowd, each figure with its own clip player; sun and key with shadows,
// two pulsing spots; glow, fog and filmic tone mapping.
class Showcase {
 public:
  explicit Showcase(const ShowcaseOptions& opt = {});
  // The frame at time t (seconds): runs the scene's frame up to t (clip players included), lets
  // the spots pulse on the beat and collects what the tree holds.
  const FrameDescription& frame_at(float t);
  FrameDescription& frame() { return _frame; }
  SceneTree& tree() { return *_tree; }
  static glm::vec3 dancer_position() { return {-0.8f, 0.0f, 0.4f}; }
  const std::vector<ShowcaseFigure>& figures() const { return _figures; }
  std::vector<Light3D*>& lights() { return _lights; }
  WorldEnvironment& environment() { return *_env; }

 private:
  ShowcaseOptions _opt;
  std::unique_ptr<SceneTree> _tree;
  FrameDescription _frame;
  std::vector<ShowcaseFigure> _figures;
  std::vector<Light3D*> _lights;
  Light3D* _spot_left = nullptr;
  Light3D* _spot_right = nullptr;
  WorldEnvironment* _env = nullptr;
  float _time = 0.0f;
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
