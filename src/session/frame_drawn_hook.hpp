#pragma once
// A subscription to a renderer's drawn-frame notification that ends with the object holding it.
// The renderer keeps its callbacks for its whole life, which may be longer than a scene's node:
// the callback checks a token the hook shares with it, so a node freed (or disconnected) is
// never called again.
#include <functional>
#include <memory>

namespace zel {

class RenderBackend;

class FrameDrawnHook {
 public:
  FrameDrawnHook() = default;
  ~FrameDrawnHook() { disconnect(); }
  FrameDrawnHook(const FrameDrawnHook&) = delete;
  FrameDrawnHook& operator=(const FrameDrawnHook&) = delete;

  // Calls `on_drawn` after each frame `renderer` draws, until disconnected; replaces an earlier
  // connection. A null renderer only disconnects.
  void connect(RenderBackend* renderer, std::function<void()> on_drawn);
  void disconnect();
  RenderBackend* renderer() const { return _renderer; }

 private:
  RenderBackend* _renderer = nullptr;
  std::shared_ptr<bool> _live;
};

}  // namespace zel
