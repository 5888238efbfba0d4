#pragma once
// The geometry a batch canvas builds for one 2D layer: vertices in the layer's pixels, indexed
// triangles, and draw commands that each cover a run of indices with one texture and one clip
// rectangle. The GL backend draws it; the null backend counts it.
#include <cstdint>
#include <vector>

#include "engine/canvas/canvas_types.hpp"
#include "engine/render/image.hpp"

namespace zel {

// How a vertex takes its colour from the command's texture.
enum class VertexMode : uint8_t {
  Solid = 0,     // vertex colour only; the texture is not read (shapes join any command)
  Image = 1,     // texture colour times vertex colour
  Coverage = 2,  // vertex colour, opacity times the texture's first channel (glyphs, masks)
  Distance = 3,  // vertex colour where the distance field's first channel is above `edge`
};

struct CanvasVertex {
  glm::vec2 pos{0.0f};  // layer pixels
  glm::vec2 uv{0.0f};
  uint32_t color = 0;  // RGBA8, red in the lowest byte; display colour, straight alpha
  uint8_t mode = 0;    // VertexMode
  uint8_t edge = 0;    // Distance: the field value (0..255) at the drawn shape's edge
  uint8_t unused[2] = {0, 0};
};
static_assert(sizeof(CanvasVertex) == 24);

struct DrawCommand {
  TexturePtr texture;  // null while the command holds only solid geometry
  bool clipped = false;
  Rect2 clip;  // layer pixels, whole numbers
  uint32_t first_index = 0;
  uint32_t index_count = 0;
};

struct DrawList {
  std::vector<CanvasVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<DrawCommand> commands;

  void clear() {
    vertices.clear();
    indices.clear();
    commands.clear();
  }
  bool empty() const { return indices.empty(); }
  uint64_t triangle_count() const { return indices.size() / 3; }
};

// RGBA8 of a display colour (clamped), red in the lowest byte.
inline uint32_t pack_color(const Color& c) {
  auto ch = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return ch(c.r) | ch(c.g) << 8 | ch(c.b) << 16 | ch(c.a) << 24;
}

}  // namespace zel
