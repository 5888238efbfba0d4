/*
 * Draws a model on a fixed stage, reads the picture back, and compares, joins or saves such
 * pictures. The stage is built anew for each draw with the same floor and light, so pictures taken
 * with equal focus, yaw and distance differ by the model alone. Both draw functions need a window
 * from open_window first.
 */
#include "stills.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/mesh.hpp"
#include "engine/render/material.hpp"
#include "engine/render/scene_pass.hpp"

namespace zel::stills {

std::filesystem::path dir() {
  const char* env = std::getenv("ZEL_STILLS_DIR");
  // A variable that is set but empty counts as unset.
  auto d = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "dancer_stills";
  std::error_code ec;
  std::filesystem::create_directories(d, ec);
  return d;
}

FrameDescription stage(const glm::vec3& focus, float yaw, float distance) {
  FrameDescription f;
  f.camera.fov = 50.0f;
  // The height grows with the distance, so the downward angle stays the same: 1.1 above the focus
  // at 3.2, 2.2 at 6.4. Yaw 0 puts the eye on the +z side.
  glm::vec3 eye = focus + glm::vec3(distance * std::sin(yaw), 1.1f * distance / 3.2f, distance * std::cos(yaw));
  f.camera.look_at(eye, focus);
  f.environment.background_color = {0.16f, 0.17f, 0.2f};
  f.environment.ambient_color = {1.0f, 1.0f, 1.0f};
  f.environment.ambient_energy = 0.35f;
  DrawItem floor;
  floor.mesh = primitives::plane({12, 12}, 12, 12);
  floor.material_override = Material::standard({0.55f, 0.52f, 0.48f, 1.0f}, 0.9f);
  floor.cast_shadow = false;
  f.items.push_back(floor);
  Light sun;
  sun.kind = LightKind::Directional;
  // lookAt gives a world-to-view matrix; its inverse places the light at (2, 5, 3) with its -z
  // axis towards the origin.
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(2.0f, 5.0f, 3.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0)));
  sun.energy = 1.1f;
  sun.shadow = true;
  f.lights.push_back(sun);
  return f;
}

std::unique_ptr<Window> open_window(int width, int height, std::string* why) {
  WindowConfig cfg;
  cfg.width = width;
  cfg.height = height;
  auto win = Window::open(cfg, why);
  // A window can open and still draw nothing; turning that into null leaves callers a single case
  // to test.
  if (win && !win->renderer().draws_pixels()) {
    if (why) *why = "the renderer draws no pixels";
    return nullptr;
  }
  return win;
}

std::optional<Image> draw(Window& win, const Node& model, const glm::vec3& focus, float yaw, float distance) {
  FrameDescription f = stage(focus, yaw, distance);
  FrameDescription body = collect_frame(model);
  for (auto& item : body.items) f.items.push_back(item);
  win.renderer().render(f);
  return win.renderer().read_frame();
}

std::optional<Image> draw_stage(Window& win, const glm::vec3& focus, float yaw, float distance) {
  win.renderer().render(stage(focus, yaw, distance));
  return win.renderer().read_frame();
}

int differing_pixels(const Image& a, const Image& b, int threshold, int x0, int y0, int w, int h) {
  if (w <= 0 || h <= 0) {
    x0 = y0 = 0;
    w = a.width;
    h = a.height;
  }
  int n = 0;
  for (int y = std::max(0, y0); y < std::min({y0 + h, a.height, b.height}); ++y)
    for (int x = std::max(0, x0); x < std::min({x0 + w, a.width, b.width}); ++x) {
      const uint8_t* p = a.at(x, y);
      const uint8_t* q = b.at(x, y);
      // Alpha is ignored. With a threshold of 30, channel differences of 10, 10 and 10 do not
      // count, while 11, 10 and 10 do.
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > threshold) ++n;
    }
  return n;
}

Image strip(const std::vector<const Image*>& frames) {
  if (frames.empty() || !frames[0]) return Image{};
  const int w = frames[0]->width, h = frames[0]->height;
  Image out = Image::make(w * int(frames.size()), h, 4);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // A missing or differently sized frame leaves its slot undrawn, so the later frames keep their
    // places.
    if (!frames[k] || frames[k]->width != w || frames[k]->height != h) continue;
    for (int y = 0; y < h; ++y) std::memcpy(out.at(w * int(k), y), frames[k]->at(0, y), std::size_t(w) * 4);
  }
  return out;
}

bool save(const Image& image, std::string name) {
  for (char& c : name)
    if (c == '.') c = '_';
  return images::save_png(image, (dir() / (name + ".png")).string()).ok;
}

}  // namespace zel::stills
