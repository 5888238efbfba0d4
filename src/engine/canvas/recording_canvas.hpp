#pragma once
// A canvas that records its calls instead of drawing, for tests that run without GL. Every
// call becomes one CanvasOp holding its arguments as given, the points carried into layer
// pixels by the transform of the moment, its colours with the opacity of the moment applied,
// and the clip in force. Filled polygons also record their triangles (the same triangulation
// the batch canvas draws), and text records its laid-out glyphs with the font that supplies
// each (a null face is a missing-glyph box).
#include <string>
#include <vector>

#include "engine/canvas/canvas.hpp"

namespace zel {

struct CanvasOp {
  enum class Kind {
    Rect,
    RectOutline,
    Box,
    Line,
    Polyline,
    DashedPolyline,
    Polygon,
    Disc,
    Circle,
    Arc,
    Texture,
    Gradient,
    Text,
  };
  Kind kind = Kind::Rect;
  // Layer pixels: a rectangle's or box's corners (the box grown by its skin's expand margins),
  // a line's or polygon's points, a circle's centre, the text's baseline start; for a gradient
  // the polygon's points followed by `from` and `to`.
  std::vector<glm::vec2> points;
  // Opacity applied. Text: fill, outline, shadow. Box: fill (or tint), border. Gradient: from,
  // to. Per-vertex polygons: one per point.
  std::vector<Color> colors;
  std::vector<uint32_t> triangles;  // Polygon: index triples into `points`
  Rect2 rect;                       // Rect, RectOutline, Box, Texture: as given (local)
  float width = 0.0f;               // line width as given
  float radius = 0.0f;
  float start = 0.0f, end = 0.0f;  // Arc angles; DashedPolyline dash and gap
  int segments = 0;
  bool closed = false;
  Affine2 transform;
  float opacity = 1.0f;
  bool clipped = false;
  Rect2 clip;
  BoxSkin skin;
  TexturePtr texture;
  glm::vec4 region{0, 0, 1, 1};
  std::string text;  // as drawn (upper-cased when the style asks)
  TextStyle style;
  HAlign align = HAlign::Left;
  std::vector<PlacedGlyph> glyphs;  // every line's glyphs, in order
};

class RecordingCanvas final : public Canvas {
 public:
  const std::vector<CanvasOp>& ops() const { return _ops; }
  // Forgets the calls and empties the state stacks.
  void clear() {
    _ops.clear();
    reset_state();
  }
  // The recorded calls of one kind.
  std::vector<const CanvasOp*> ops_of(CanvasOp::Kind kind) const;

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
  CanvasOp& add(CanvasOp::Kind kind, std::span<const glm::vec2> points = {});
  std::vector<CanvasOp> _ops;
};

}  // namespace zel
