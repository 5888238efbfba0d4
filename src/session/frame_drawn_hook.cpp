/*
 * Each connect makes a fresh flag that the renderer's callback holds only weakly, so reconnecting,
 * even to the same renderer, leaves the earlier callback registered but silent instead of firing
 * twice.
 */
#include "session/frame_drawn_hook.hpp"

#include <cstdint>
#include <utility>

#include "engine/render/renderer.hpp"

namespace zel {

void FrameDrawnHook::connect(RenderBackend* renderer, std::function<void()> on_drawn) {
  disconnect();
  _renderer = renderer;
  if (!renderer) return;
  _live = std::make_shared<bool>(true);
  std::weak_ptr<bool> token = _live;
  renderer->on_frame_drawn([token, fn = std::move(on_drawn)](std::uint64_t) {
    const auto live = token.lock();
    if (live && *live) fn();
  });
}

void FrameDrawnHook::disconnect() {
  if (_live) *_live = false;
  _live.reset();
  _renderer = nullptr;
}

}  // namespace zel
