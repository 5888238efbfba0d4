/*
 * Fills the result with fallbacks from the window and its renderer first, then overwrites those
 * SDL can answer. Every early return therefore hands back a complete ScreenInfo.
 */
#include "engine/platform/screen.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

namespace zel {

ScreenInfo query_screen(const Window& window) {
  ScreenInfo info;
  info.window_size = {window.width(), window.height()};
  const RenderSettings& rs = window.renderer().settings();
  info.view_size = {float(rs.width), float(rs.height)};
  info.screen = Rect2(0, 0, float(window.width()), float(window.height()));
  info.safe_area = info.screen;
  auto* w = static_cast<SDL_Window*>(window.native_window());
  if (!w) return info;
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_GL_GetDrawableSize(w, &dw, &dh);
  if (dw > 0 && dh > 0) info.window_size = {dw, dh};
  // A drawable 1600 wide in a window 800 wide gives 2.0; 300 over 800 gives 0.375, which the next
  // line lifts to 0.5.
  if (ww > 0 && dw > 0) info.scale = float(dw) / float(ww);
  info.scale = std::max(MIN_SCREEN_SCALE, info.scale);
  int display = SDL_GetWindowDisplayIndex(w);
  // Without a display the size and scale found above are kept, while dpi, screen and safe area
  // stay at their fallbacks.
  if (display < 0) return info;
  float ddpi = 0.0f;
  if (SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0.0f) info.dpi = ddpi;
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
    info.screen = Rect2(float(bounds.x), float(bounds.y), float(bounds.w), float(bounds.h));
    info.safe_area = info.screen;
#if !defined(__EMSCRIPTEN__)
    // Clipped to the display's bounds, so the safe area never reaches outside screen.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0)
      info.safe_area = Rect2(float(usable.x), float(usable.y), float(usable.w), float(usable.h)).intersection(info.screen);
#endif
  }
  return info;
}

}  // namespace zel
