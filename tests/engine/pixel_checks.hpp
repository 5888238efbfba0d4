#pragma once
// What the drawing tests share: the game's palette, an offscreen window to draw a frame in and
// read it back, colours compared within a band (so checks hold across rasteriser versions),
// and the build folder, where the PNGs go for people to look at.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <memory>
#include <optional>

#include "engine/canvas/canvas_types.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/image.hpp"

namespace zel::test {

namespace palette {
inline const Color BG = color_hex("#1b1a24");
inline const Color INK = color_hex("#111218");
inline const Color PAPER = color_hex("#fff7e7");
inline const Color YELLOW = color_hex("#ffc400");
inline const Color CYAN = color_hex("#00c8d4");
inline const Color PINK = color_hex("#f02b9a");
inline const Color ORANGE = color_hex("#ff7900");
inline const Color GREEN = color_hex("#70ff35");
inline const Color LOCKED = color_hex("#73727e");
inline const Color NEUTRAL = color_hex("#a9a4b7");
}  // namespace palette

// A window of that size drawing real pixels (offscreen without a display); null, with the
// reason in *why, when none can be opened.
inline std::unique_ptr<Window> pixel_window(int width, int height, std::string* why) {
  WindowConfig cfg;
  cfg.width = width;
  cfg.height = height;
  auto win = Window::open(cfg, why);
  if (win && !win->renderer().draws_pixels()) {
    *why = "the window draws no pixels";
    return nullptr;
  }
  return win;
}

// A mesh drawn at a transform with a material of its own.
inline DrawItem solid(MeshPtr mesh, const glm::mat4& transform, MaterialPtr material, bool cast_shadow = true) {
  DrawItem d;
  d.mesh = std::move(mesh);
  d.transform = transform;
  d.material_override = std::move(material);
  d.cast_shadow = cast_shadow;
  return d;
}

// The frame drawn and read back.
inline std::optional<Image> draw_and_read(Window& win, const FrameDescription& frame) {
  win.renderer().render(frame);
  return win.renderer().read_frame();
}

struct Rgb {
  int r, g, b;
};

inline Rgb px(const Image& img, float x, float y) {
  const uint8_t* p = img.at(std::clamp(int(x), 0, img.width - 1), std::clamp(int(y), 0, img.height - 1));
  return {p[0], p[1], p[2]};
}

inline bool near(Rgb a, const Color& c, int tolerance = 40) {
  return std::abs(a.r - int(c.r * 255)) <= tolerance && std::abs(a.g - int(c.g * 255)) <= tolerance &&
         std::abs(a.b - int(c.b * 255)) <= tolerance;
}

inline std::string describe(Rgb a) {
  return std::to_string(a.r) + "," + std::to_string(a.g) + "," + std::to_string(a.b);
}

// The folder of the running test executable (the build folder).
inline std::filesystem::path build_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::temp_directory_path() : exe.parent_path();
}

}  // namespace zel::test
