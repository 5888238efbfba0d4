#pragma once
// Screen queries for layouts: the window's size in physical pixels, the screen's scale factor
// and density, the screen's rectangle and the display's safe area (the part of the screen not
// taken by notches, bars and rounded corners), and the size of the view in canvas units (the 2D
// layers' pixels, which are the renderer's output pixels).
//
// On the desktop and Android these come from SDL: the scale is the drawable size over the
// window's size in screen coordinates, the density the display's diagonal dots per inch, the
// screen rectangle the display's bounds and the safe area its usable bounds. On the web the
// page's layout record (the safe-area insets the page reports) stands in for the safe area, so
// here the safe area is the whole screen. Without a window (the null backend) the screen is the
// window's own size at scale 1.
#include "engine/canvas/canvas_types.hpp"
#include "engine/platform/window.hpp"

namespace zel {

// Density reported when the display gives none (the usual desktop density).
constexpr float DEFAULT_SCREEN_DPI = 96.0f;
constexpr float MIN_SCREEN_SCALE = 0.5f;

struct ScreenInfo {
  glm::ivec2 window_size{0};  // physical pixels
  float scale = 1.0f;         // at least MIN_SCREEN_SCALE
  float dpi = DEFAULT_SCREEN_DPI;
  Rect2 screen;     // the display showing the window, in screen coordinates
  Rect2 safe_area;  // inside `screen`
  glm::vec2 view_size{0.0f};  // canvas units
};

ScreenInfo query_screen(const Window& window);

}  // namespace zel
