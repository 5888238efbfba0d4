#pragma once
// The GL side of the 2D batcher: draws a DrawList into the bound framebuffer in one pass per
// draw command (a texture and a clip each), blended over what is there. Needs a current GL 3.3
// core or GLES 3.0 context; the GL backend owns one and calls it for each canvas layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/canvas/draw_list.hpp"

namespace zel {

class CanvasGl {
 public:
  // The backend's GL name for a texture (its own upload or a render target's colour; a white
  // texel for null), decoded from sRGB when `srgb`.
  using TextureLookup = std::function<unsigned(const TexturePtr& texture, bool srgb)>;

  // nullptr with *why set when the shaders do not build.
  static std::unique_ptr<CanvasGl> create(bool gles, std::string* why);
  ~CanvasGl();
  CanvasGl(const CanvasGl&) = delete;
  CanvasGl& operator=(const CanvasGl&) = delete;

  struct Target {
    int layer_width = 1, layer_height = 1;        // the layer's pixels the list was built in
    int viewport_width = 1, viewport_height = 1;  // the bound viewport they are stretched over
    bool linear = false;  // a linear-light target (behind the 3D view): colours are decoded from sRGB
  };
  // Draws the list; adds its draw calls and triangles to the counters.
  void draw(const DrawList& list, const Target& target, const TextureLookup& lookup, uint64_t& draw_calls,
            uint64_t& triangles);
  // Bytes of the single-channel textures (glyph atlas pages, masks) held on the GPU.
  uint64_t texture_bytes() const { return _mask_bytes; }

 private:
  CanvasGl() = default;
  unsigned mask_texture(const TexturePtr& texture);

  struct Mask;
  unsigned _program = 0, _vao = 0, _vbo = 0, _ibo = 0;
  int _loc_scale = -1, _loc_linear = -1, _loc_tex = -1;
  size_t _vbo_size = 0, _ibo_size = 0;
  std::unique_ptr<std::vector<Mask>> _masks;
  uint64_t _mask_bytes = 0;
};

// The draw calls and triangles a list costs (one call per command that draws anything).
inline void count_canvas_draws(const DrawList& list, uint64_t& draw_calls, uint64_t& triangles) {
  for (const auto& c : list.commands)
    if (c.index_count > 0) {
      ++draw_calls;
      triangles += c.index_count / 3;
    }
}

}  // namespace zel
