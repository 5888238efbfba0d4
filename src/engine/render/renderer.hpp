#pragma once
// Render backends over a FrameDescription: the GL forward renderer and a null backend that
// needs no GL context. Frame services: drawn-frame notification, read-back, statistics.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/image.hpp"

namespace zel {

// The full renderer on the desktop; the reduced compatibility renderer on the web and Android.
enum class RendererKind { Full, Compatibility };
RendererKind build_renderer_kind();

// What the last frame drew (every pass, sub-viewports included) and what the backend holds. The
// null backend counts what the GL backend counts for the same frames.
struct RenderStats {
  uint64_t draw_calls = 0;      // last frame
  uint64_t primitives = 0;      // triangles drawn, every instance counted, last frame
  uint64_t instances = 0;       // objects drawn by the mesh draws of every pass, last frame
  uint64_t objects_drawn = 0;   // main-pass items after culling, last frame
  uint64_t objects_culled = 0;
  uint64_t programs_linked = 0;  // mesh programs linked since the backend started
  uint64_t video_memory = 0;     // bytes: buffers + textures + render targets + shadow maps
  uint64_t texture_memory = 0;   // bytes: textures
  uint64_t buffer_memory = 0;
  double fps = 0.0;  // over the last second of frames
  uint64_t frames = 0;
  std::string renderer_name;  // GL_RENDERER, or "null"
};

struct RenderSettings {
  int width = 1280;  // output size in pixels
  int height = 720;
  float render_scale = 1.0f;   // 3D view resolution relative to the output
  int msaa = 0;                // 0, 2, 4 or 8 samples
  int shadow_map_size = 1024;  // directional
  int omni_shadow_size = 256;  // point, per cube face
  // Lay down depth first so each visible pixel is lit once. Off by default: the software
  // rasteriser shades the little overdraw of a frame drawn nearest first more cheaply than it
  // transforms the geometry a second time on the submitting thread.
  bool depth_prepass = false;
};

// An offscreen target with its own frame (sub-viewports). Its colour output is a Texture
// that can be drawn on layers or materials.
struct RenderTargetInfo {
  int id = -1;
  int width = 0;
  int height = 0;
  TexturePtr texture;
};

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual std::string name() const = 0;
  virtual RendererKind kind() const = 0;
  // True when frames really reach pixels (a GL context); false for the null backend.
  virtual bool draws_pixels() const = 0;

  virtual void resize(int width, int height) = 0;
  virtual void set_settings(const RenderSettings& s) = 0;
  virtual const RenderSettings& settings() const = 0;

  // Draws one frame into the output (the window's framebuffer).
  virtual void render(const FrameDescription& frame) = 0;
  // Render targets: a frame drawn at its own size; the result shows through its texture.
  virtual RenderTargetInfo create_target(int width, int height) = 0;
  virtual void render_to_target(int target, const FrameDescription& frame) = 0;
  virtual void free_target(int target) = 0;

  // The composited output of the last render() (top row first, RGBA).
  virtual std::optional<Image> read_frame() = 0;
  virtual RenderStats stats() const = 0;
  // Waits until the GPU has finished every command sent so far (frame timing).
  virtual void finish() {}

  // Called after every render() with the frame index.
  void on_frame_drawn(std::function<void(uint64_t)> cb) { _frame_drawn.push_back(std::move(cb)); }

 protected:
  void notify_frame_drawn(uint64_t frame) {
    for (auto& cb : _frame_drawn) cb(frame);
  }

 private:
  std::vector<std::function<void(uint64_t)>> _frame_drawn;
};

// Needs no GL: culls and counts like the GL backend, draws nothing, reads back a frame of
// the background colour.
std::unique_ptr<RenderBackend> make_null_backend(const RenderSettings& s);
// Needs a current GL 3.3 core or GLES 3.0 context. nullptr (and a warning line) on failure.
std::unique_ptr<RenderBackend> make_gl_backend(const RenderSettings& s, bool gles);

// Saves the last frame as PNG, resized bilinearly to (w, h) when both are > 0.
Status save_frame_png(RenderBackend& backend, const std::string& path, int w = 0, int h = 0);

}  // namespace zel
