/*
 * Stores each drawing call as a record that can be inspected afterwards. Every draw method goes
 * through `add`, which appends the record, captures the current transform, opacity and clip, and
 * converts the points; the method then fills in the fields its kind uses. Colours pass through
 * `faded` at the time of the call, so later state changes do not alter earlier records. Polygons
 * and text go further and run the real triangulation and font layout.
 */
#include "engine/canvas/recording_canvas.hpp"

#include "core/utf8.hpp"
#include "engine/canvas/geometry.hpp"

namespace zel {

// The pointers lead into `_ops`, so they hold only until the next drawing call or `clear`.
std::vector<const CanvasOp*> RecordingCanvas::ops_of(CanvasOp::Kind kind) const {
  std::vector<const CanvasOp*> out;
  for (const auto& op : _ops)
    if (op.kind == kind) out.push_back(&op);
  return out;
}

// The returned reference is valid until the next `add`, which may move the vector's storage;
// callers finish filling it before adding again.
CanvasOp& RecordingCanvas::add(CanvasOp::Kind kind, std::span<const glm::vec2> points) {
  CanvasOp& op = _ops.emplace_back();
  op.kind = kind;
  op.transform = transform();
  // Kept for inspection only: the recorded colours already include it, so it must not be applied
  // to them again.
  op.opacity = opacity();
  op.clipped = clipped();
  // When nothing clips, `clip` keeps its default value, so read `clipped` first.
  if (op.clipped) op.clip = clip();
  for (glm::vec2 p : points) op.points.push_back(op.transform.apply(p));
  return op;
}

namespace {
std::vector<glm::vec2> corners(const Rect2& r) { return {r.position, {r.right(), r.top()}, r.end(), {r.left(), r.bottom()}}; }
}  // namespace

void RecordingCanvas::fill_rect(const Rect2& rect, const Color& color) {
  auto& op = add(CanvasOp::Kind::Rect, corners(rect));
  op.rect = rect;
  op.colors = {faded(color)};
}

void RecordingCanvas::stroke_rect(const Rect2& rect, const Color& color, float width) {
  auto& op = add(CanvasOp::Kind::RectOutline, corners(rect));
  op.rect = rect;
  op.colors = {faded(color)};
  op.width = width;
  op.closed = true;
}

void RecordingCanvas::draw_box(const Rect2& box, const BoxSkin& skin) {
  // The points follow the skin's drawn rectangle, while `rect` below keeps the box as passed in.
  auto& op = add(CanvasOp::Kind::Box, corners(skin.draw_rect(box)));
  op.rect = box;
  op.skin = skin;
  op.texture = skin.texture;
  op.colors = {faded(skin.kind == BoxSkin::Kind::Flat ? skin.fill : skin.tint), faded(skin.border_color)};
}

void RecordingCanvas::draw_line(glm::vec2 from, glm::vec2 to, const Color& color, float width) {
  glm::vec2 pts[2] = {from, to};
  auto& op = add(CanvasOp::Kind::Line, pts);
  op.colors = {faded(color)};
  op.width = width;
}

void RecordingCanvas::draw_polyline(std::span<const glm::vec2> points, const Color& color, float width, bool closed) {
  auto& op = add(CanvasOp::Kind::Polyline, points);
  op.colors = {faded(color)};
  op.width = width;
  op.closed = closed;
}

void RecordingCanvas::draw_dashed_polyline(std::span<const glm::vec2> points, const Color& color, float width,
                                           float dash, float gap, bool closed) {
  auto& op = add(CanvasOp::Kind::DashedPolyline, points);
  op.colors = {faded(color)};
  op.width = width;
  op.start = dash;
  op.end = gap;
  op.closed = closed;
}

void RecordingCanvas::fill_polygon(std::span<const glm::vec2> points, const Color& color) {
  auto& op = add(CanvasOp::Kind::Polygon, points);
  op.colors.assign(points.size(), faded(color));
  // Runs on the transformed points, which match the input one to one, so the indices fit both. A
  // mirroring transform reverses the winding, which the triangulation accepts; one that flattens
  // the polygon to no area leaves no triangles.
  op.triangles = geometry::triangulate(op.points);
}

void RecordingCanvas::fill_polygon(std::span<const glm::vec2> points, std::span<const Color> colors) {
  auto& op = add(CanvasOp::Kind::Polygon, points);
  // Points beyond the end of `colors` get Color(1.0f), faded like the rest, and surplus colours
  // are ignored, so there is one colour per point.
  for (size_t i = 0; i < points.size(); ++i) op.colors.push_back(faded(i < colors.size() ? colors[i] : Color(1.0f)));
  op.triangles = geometry::triangulate(op.points);
}

void RecordingCanvas::fill_disc(glm::vec2 center, float radius, const Color& color, int segments) {
  glm::vec2 c[1] = {center};
  auto& op = add(CanvasOp::Kind::Disc, c);
  // Only the centre is transformed. The radius stays in local units, so a scale has to be read
  // from `transform`.
  op.radius = radius;
  op.segments = segments;
  op.colors = {faded(color)};
}

void RecordingCanvas::stroke_circle(glm::vec2 center, float radius, const Color& color, float width, int segments) {
  glm::vec2 c[1] = {center};
  auto& op = add(CanvasOp::Kind::Circle, c);
  op.radius = radius;
  op.width = width;
  op.segments = segments;
  op.closed = true;
  op.colors = {faded(color)};
}

void RecordingCanvas::stroke_arc(glm::vec2 center, float radius, float start, float end, const Color& color,
                                 float width, int segments) {
  glm::vec2 c[1] = {center};
  auto& op = add(CanvasOp::Kind::Arc, c);
  op.radius = radius;
  op.start = start;
  op.end = end;
  op.width = width;
  op.segments = segments;
  op.colors = {faded(color)};
}

void RecordingCanvas::draw_texture(const TexturePtr& texture, const Rect2& dest, const Color& tint,
                                   const glm::vec4& region) {
  auto& op = add(CanvasOp::Kind::Texture, corners(dest));
  op.rect = dest;
  op.texture = texture;
  op.region = region;
  op.colors = {faded(tint)};
}

void RecordingCanvas::fill_gradient(std::span<const glm::vec2> points, glm::vec2 from, glm::vec2 to,
                                    const Color& from_color, const Color& to_color) {
  auto& op = add(CanvasOp::Kind::Gradient, points);
  // Added after the outline, so the last two entries are always the gradient's ends: a polygon of
  // 4 points records 6.
  op.points.push_back(op.transform.apply(from));
  op.points.push_back(op.transform.apply(to));
  op.colors = {faded(from_color), faded(to_color)};
}

void RecordingCanvas::draw_text(glm::vec2 baseline, std::string_view text, const TextStyle& style, HAlign align) {
  glm::vec2 b[1] = {baseline};
  auto& op = add(CanvasOp::Kind::Text, b);
  op.text = style.uppercase ? utf8::upper(text) : std::string(text);
  op.style = style;
  op.align = align;
  op.colors = {faded(style.color), faded(style.outline_color), faded(style.shadow_color)};
  const Font& font = style.face();
  size_t start = 0;
  // Views the stored text, not the argument, so the glyphs match the upper-cased form. `op.text`
  // must stay unchanged while the loop runs.
  std::string_view all = op.text;
  // `<=` lets an empty text or a trailing newline still lay out one empty line: for "a\n" the
  // lines are "a" and "", then start is 3 and the loop ends. Glyphs of all lines go into one list,
  // with pen positions starting again at 0 on each line.
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    font.layout(all.substr(start, end - start), style.size, op.glyphs);
    start = end + 1;
  }
}

}  // namespace zel
