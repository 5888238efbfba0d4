#pragma once
// The canvas of the GL batcher: it turns drawing calls into a DrawList of triangles in layer
// pixels, which the GL backend draws in a few batches (a new batch starts only where the
// texture or the clip changes; shapes join whatever batch is open).
//
// Shapes are antialiased by feathering: filled shapes get a one-pixel fringe that fades to
// transparent across their outline, lines a one-pixel fringe on each side and at open ends, so
// edges look smooth without multisampling. Text is drawn from the shared glyph atlas: coverage
// bitmaps for the fill, distance fields for outlines and outlined shadows; glyphs snap to whole
// pixels while the transform only translates.
//
// Use: begin a frame (or reuse after `finish`), draw, then `finish` hands the list over for a
// FrameDescription's canvas layer; the canvas reuses the list's storage once the frame that drew
// it has let it go.
#include <memory>

#include "engine/canvas/canvas.hpp"
#include "engine/canvas/draw_list.hpp"

namespace zel {

class BatchCanvas final : public Canvas {
 public:
  BatchCanvas();

  // Empties the list and the state stacks.
  void begin();
  // The list built since the last begin or finish; a new empty one is started.
  std::shared_ptr<const DrawList> finish();
  const DrawList& list() const {
    seal();
    return *_list;
  }
  // Missing-glyph boxes drawn since the last begin or finish.
  uint64_t missing_glyphs() const { return _missing; }

  // Default arguments repeat the interface's.
  void fill_rect(const Rect2& rect, const Color& color) override;
  void stroke_rect(const Rect2& rect, const Color& color, float width) override;
  void draw_box(const Rect2& box, const BoxSkin& skin) override;
  void draw_line(glm::vec2 from, glm::vec2 to, const Color& color, float width) override;
  void draw_polyline(std::span<const glm::vec2> points, const Color& color, float width,
                     bool closed = false) override;
  void draw_dashed_polyline(std::span<const glm::vec2> points, const Color& color, float width, float dash,
                            float gap, bool closed = true) override;
  void fill_polygon(std::span<const glm::vec2> points, const Color& color) override;
  void fill_polygon(std::span<const glm::vec2> points, std::span<const Color> colors) override;
  void fill_disc(glm::vec2 center, float radius, const Color& color, int segments = 0) override;
  void stroke_circle(glm::vec2 center, float radius, const Color& color, float width,
                     int segments = 0) override;
  void stroke_arc(glm::vec2 center, float radius, float start, float end, const Color& color, float width,
                  int segments = 0) override;
  void draw_texture(const TexturePtr& texture, const Rect2& dest, const Color& tint = Color(1.0f),
                    const glm::vec4& region = {0, 0, 1, 1}) override;
  void fill_gradient(std::span<const glm::vec2> points, glm::vec2 from, glm::vec2 to, const Color& from_color,
                     const Color& to_color) override;
  using Canvas::fill_gradient;
  void draw_text(glm::vec2 baseline, std::string_view text, const TextStyle& style,
                 HAlign align = HAlign::Left) override;

 private:
  // Makes the open command fit a draw with this texture (null: solid) under the current clip.
  void prepare(const TexturePtr& texture);
  // The open command's index count catches up with the indices added since it opened.
  void seal() const;
  uint32_t add_vertex(glm::vec2 pos, uint32_t color, VertexMode mode = VertexMode::Solid, glm::vec2 uv = {0, 0},
                      uint8_t edge = 0) {
    auto& v = _list->vertices.emplace_back();
    v.pos = pos;
    v.uv = uv;
    v.color = color;
    v.mode = uint8_t(mode);
    v.edge = edge;
    return uint32_t(_list->vertices.size() - 1);
  }
  void add_triangle(uint32_t a, uint32_t b, uint32_t c) {
    auto& idx = _list->indices;
    idx.push_back(a);
    idx.push_back(b);
    idx.push_back(c);
  }
  void add_quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    add_triangle(a, b, c);
    add_triangle(a, c, d);
  }
  // Layer-pixel geometry (already transformed).
  // Convex outlines are fanned; others are ear-clipped.
  void fill_pixels(std::span<const glm::vec2> pts, std::span<const uint32_t> colors, bool antialias,
                   bool convex = false);
  void stroke_pixels(std::span<const glm::vec2> pts, bool closed, float width, const Color& color);
  // The points transformed into layer pixels, consecutive repeats dropped.
  std::span<const glm::vec2> to_pixels(std::span<const glm::vec2> pts, std::vector<glm::vec2>& out) const;
  float pixel_width(float width) const { return width * transform().max_scale(); }
  void draw_flat_box(const Rect2& rect, const BoxSkin& skin);
  void draw_nine_patch(const Rect2& rect, const BoxSkin& skin);
  void text_pass(std::string_view text, int size, const Font& font, glm::vec2 baseline, HAlign align,
                 glm::vec2 offset, GlyphKind kind, float outline, const Color& color);

  std::shared_ptr<DrawList> _list, _spare;
  uint64_t _missing = 0;
  std::vector<glm::vec2> _pts, _pts2;
  std::vector<uint32_t> _colors, _tris;
  std::vector<PlacedGlyph> _glyphs;
};

}  // namespace zel
