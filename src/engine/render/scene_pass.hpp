#pragma once
// Collecting what a scene tree holds into frame descriptions, and drawing them.
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/renderer.hpp"

namespace zel {

// The frame of the world under `root`: visible mesh instances (skinned ones with their
// palettes and blend-shape weights), lights, the current camera (the first Camera3D marked
// current, else the first one) and the first WorldEnvironment. Sub-viewports are not entered.
FrameDescription collect_frame(const Node& root);

class SceneRenderer {
 public:
  explicit SceneRenderer(RenderBackend& backend) : _backend(backend) {}
  // Frees the targets it made (the backend must outlive it); the viewports still alive lose theirs.
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;
  // Draws every active sub-viewport's world into its target, then the main world. `extra`
  // may add to the main frame (2D layers) before it is drawn. Targets of sub-viewports that
  // were freed since the last call are released first.
  void draw(const Node& root, const std::function<void(FrameDescription&)>& extra = {});
  void release(SubViewport& vp);

 private:
  struct OwnedTarget {
    SubViewport* viewport;
    std::weak_ptr<char> alive;
    int target;
  };
  void free_orphans();
  void forget(int target);

  RenderBackend& _backend;
  std::vector<OwnedTarget> _owned;
};

}  // namespace zel
