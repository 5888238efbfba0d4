#pragma once
// The 2D drawing interface every widget, HUD piece and effect paints through. A canvas draws
// into one 2D layer whose units are the layer's pixels (origin top left, y down).
//
// State, kept by the base class and shared by every implementation:
// - a transform stack: each push multiplies onto the current transform (translate, rotate,
//   scale or any affine map); points, widths and text follow it;
// - a modulate stack: each push multiplies the current modulate colour (channel by channel,
//   opacity included), which multiplies every colour drawn; an opacity push is a modulate of
//   white at that opacity;
// - a clip-rectangle stack: a push intersects the current clip with a rectangle given in the
//   current coordinates (its bounding box in layer pixels, rounded to whole pixels, when the
//   transform rotates). Nothing is clipped unless a clip is pushed: a widget's custom drawing
//   may reach outside its own rectangle; scroll areas push their clip.
// Pops beyond what was pushed are ignored.
//
// Two implementations: `BatchCanvas` builds a `DrawList` that the GL backend draws (shapes with
// feathered one-pixel edges, so no multisampling is needed), and `RecordingCanvas` records the
// calls for tests that run without GL.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/canvas/canvas_types.hpp"
#include "engine/canvas/font.hpp"
#include "engine/render/image.hpp"

namespace zel {

struct Corners {
  float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

  Corners() = default;
  Corners(float all) : top_left(all), top_right(all), bottom_right(all), bottom_left(all) {}
  Corners(float tl, float tr, float br, float bl) : top_left(tl), top_right(tr), bottom_right(br), bottom_left(bl) {}
};

// How a panel, button or other box is painted behind its content.
//
// Flat: a fill (skipped when fully transparent), a border of its own width on each side in one
// colour (drawn inside the box), and rounded corners of their own radius each.
// Nine-patch: a texture cut by its texture margins (texture pixels) into nine pieces; the
// corners keep their size, the edges stretch along one axis, the centre along both (or is left
// out), all tinted. When the box is smaller than the margins, the margins shrink in proportion.
// Both: the skin is drawn over the box grown by `expand`; content sits inside the box shrunk by
// `content` (`content_rect`), which layouts read; the canvas draws nothing there.
struct BoxSkin {
  enum class Kind { Flat, NinePatch };
  Kind kind = Kind::Flat;

  // Flat
  Color fill{0.0f, 0.0f, 0.0f, 0.0f};
  Margins border;
  Color border_color{0.0f, 0.0f, 0.0f, 1.0f};
  Corners radius;

  // Nine-patch
  TexturePtr texture;
  Margins texture_margins;
  Color tint{1.0f};
  bool draw_center = true;

  Margins expand;
  Margins content;

  Rect2 draw_rect(const Rect2& box) const { return box.grown(expand.left, expand.top, expand.right, expand.bottom); }
  Rect2 content_rect(const Rect2& box) const {
    return box.grown(-content.left, -content.top, -content.right, -content.bottom);
  }

  static BoxSkin flat(const Color& fill, const Corners& radius = {}, const Margins& border = {},
                      const Color& border_color = {0, 0, 0, 1}) {
    BoxSkin s;
    s.fill = fill;
    s.radius = radius;
    s.border = border;
    s.border_color = border_color;
    return s;
  }
  static BoxSkin nine_patch(TexturePtr texture, const Margins& texture_margins, const Margins& content = {},
                            const Color& tint = Color(1.0f)) {
    BoxSkin s;
    s.kind = Kind::NinePatch;
    s.texture = std::move(texture);
    s.texture_margins = texture_margins;
    s.content = content;
    s.tint = tint;
    return s;
  }
};

// How text looks. The outline is drawn from the glyphs' distance fields, `outline_size` pixels
// (at the text's own size) around each glyph; the shadow is the text's shape (outline
// included) in `shadow_color` moved by `shadow_offset`, drawn first. An outline of 0 or a
// transparent shadow colour draws none.
struct TextStyle {
  FontPtr font;  // null: the default font
  int size = 16;
  Color color{1.0f};
  float outline_size = 0.0f;
  Color outline_color{0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec2 shadow_offset{0.0f};
  Color shadow_color{0.0f, 0.0f, 0.0f, 0.0f};
  bool uppercase = false;  // draws utf8::upper of the text ("transição" -> "TRANSIÇÃO")

  const Font& face() const { return font ? *font : *Font::default_font(); }
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextBoxOptions {
  HAlign halign = HAlign::Left;
  VAlign valign = VAlign::Top;
  TextWrap wrap = TextWrap::None;
  float line_spacing = 0.0f;  // added to the font's line height
};

// One line of a laid-out text box: its text and baseline start in the box's coordinates.
struct TextBoxLine {
  std::string text;
  glm::vec2 baseline{0.0f};
  float width = 0.0f;
};

// The lines of `text` in `box`: wrapped to the box's width, each aligned, the block placed
// vertically, the first baseline one ascent below the block's top.
std::vector<TextBoxLine> layout_text_box(const Rect2& box, std::string_view text, const TextStyle& style,
                                         const TextBoxOptions& options);

// Default segment count of a full circle of this radius in layer pixels.
int circle_segments(float radius);

class Canvas {
 public:
  virtual ~Canvas() = default;

  // ---- state ----
  void push_transform(const Affine2& m);
  void push_translate(glm::vec2 by) { push_transform(Affine2::translation(by)); }
  void push_rotate(float radians, glm::vec2 pivot = glm::vec2(0.0f)) {
    push_transform(Affine2::about(pivot, Affine2::rotation(radians)));
  }
  void push_scale(glm::vec2 by, glm::vec2 pivot = glm::vec2(0.0f)) {
    push_transform(Affine2::about(pivot, Affine2::scaling(by)));
  }
  void pop_transform();
  const Affine2& transform() const { return _transforms.back(); }

  void push_modulate(const Color& color);
  void pop_modulate();
  const Color& modulate() const { return _modulates.back(); }
  void push_opacity(float opacity) { push_modulate({1.0f, 1.0f, 1.0f, opacity}); }
  void pop_opacity() { pop_modulate(); }
  float opacity() const { return _modulates.back().a; }

  void push_clip(const Rect2& rect);
  void pop_clip();
  bool clipped() const { return _clips.size() > 1; }
  // The current clip in layer pixels (meaningful only while `clipped`).
  const Rect2& clip() const { return _clips.back(); }

  // ---- drawing (coordinates in the current transform) ----
  virtual void fill_rect(const Rect2& rect, const Color& color) = 0;
  // The rectangle's outline, centred on its edges.
  virtual void stroke_rect(const Rect2& rect, const Color& color, float width) = 0;
  virtual void draw_box(const Rect2& box, const BoxSkin& skin) = 0;
  virtual void draw_line(glm::vec2 from, glm::vec2 to, const Color& color, float width) = 0;
  // Antialiased, with mitred joins (bevelled where a mitre would reach past twice the width).
  virtual void draw_polyline(std::span<const glm::vec2> points, const Color& color, float width,
                             bool closed = false) = 0;
  // Dashes of `dash` length and gaps of `gap` along each edge; every edge begins with a dash at
  // its corner, so the dashes restart at each corner.
  virtual void draw_dashed_polyline(std::span<const glm::vec2> points, const Color& color, float width,
                                    float dash, float gap, bool closed = true) = 0;
  // Any simple polygon, either winding, concave ones included (ear clipping); repeated and
  // collinear points are tolerated. The per-vertex form takes one colour per point.
  virtual void fill_polygon(std::span<const glm::vec2> points, const Color& color) = 0;
  virtual void fill_polygon(std::span<const glm::vec2> points, std::span<const Color> colors) = 0;
  // Segment counts of 0 choose one from the radius.
  virtual void fill_disc(glm::vec2 center, float radius, const Color& color, int segments = 0) = 0;
  virtual void stroke_circle(glm::vec2 center, float radius, const Color& color, float width,
                             int segments = 0) = 0;
  // From angle `start` to `end` (radians, clockwise on screen); segments cover that span.
  virtual void stroke_arc(glm::vec2 center, float radius, float start, float end, const Color& color, float width,
                          int segments = 0) = 0;
  // The texture's region (uv x, y, w, h; top-left origin) over `dest`, tinted.
  virtual void draw_texture(const TexturePtr& texture, const Rect2& dest, const Color& tint = Color(1.0f),
                            const glm::vec4& region = {0, 0, 1, 1}) = 0;
  // A convex polygon filled with a linear gradient: `from_color` at and before `from`,
  // `to_color` at and beyond `to`, blended in between along the line from `from` to `to`.
  virtual void fill_gradient(std::span<const glm::vec2> points, glm::vec2 from, glm::vec2 to,
                             const Color& from_color, const Color& to_color) = 0;
  void fill_gradient(const Rect2& rect, glm::vec2 from, glm::vec2 to, const Color& from_color,
                     const Color& to_color);
  // One line per '\n', the first baseline at `baseline`; `align` places each line's start,
  // centre or end at baseline.x.
  virtual void draw_text(glm::vec2 baseline, std::string_view text, const TextStyle& style,
                         HAlign align = HAlign::Left) = 0;
  // Text laid out in a box (see layout_text_box), each line drawn with draw_text.
  void draw_text_box(const Rect2& box, std::string_view text, const TextStyle& style,
                     const TextBoxOptions& options = {});

 protected:
  Canvas();
  // Empties the stacks (called when an implementation starts a new frame).
  void reset_state();
  // A colour with the current modulate (and so the opacity) applied.
  Color faded(const Color& c) const { return c * _modulates.back(); }

 private:
  std::vector<Affine2> _transforms;
  std::vector<Color> _modulates;
  std::vector<Rect2> _clips;
};

}  // namespace zel
