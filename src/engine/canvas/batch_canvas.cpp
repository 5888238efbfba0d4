/*
 * Turns shapes, textures and text into one growing list of vertices, indices and draw commands in
 * layer pixels. A draw call maps its points through the current transform and either hands them to
 * fill_pixels() or stroke_pixels() or adds vertices itself, with prepare() run first so that the
 * new indices fall under a command with the right texture and clip. Shape edges are smoothed by
 * geometry, with a thin rim that fades from full colour to zero alpha. begin() starts a list, and
 * finish() completes it, hands it out and starts the next. The scratch buffers are reused from
 * call to call.
 */
#include "engine/canvas/batch_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "core/utf8.hpp"
#include "engine/canvas/geometry.hpp"

namespace zel {

namespace {

constexpr float TWO_PI = 6.28318531f;

// Alpha is the top byte. The colour bytes are kept, so a rim between a colour and its transparent
// twin fades in alpha only: 0xFF3366CC becomes 0x003366CC.
uint32_t transparent(uint32_t c) { return c & 0x00FFFFFFu; }

uint32_t scaled_alpha(uint32_t c, float k) {
  // Adding 0.5 before the cut to an integer rounds to the nearest value: alpha 255 at k 0.5 gives
  // 128.
  uint32_t a = uint32_t(std::clamp(float(c >> 24) * k + 0.5f, 0.0f, 255.0f));
  return transparent(c) | a << 24;
}

// A vector too short to have a direction gives (1, 0), so no division by zero spreads NaN into the
// vertices.
glm::vec2 safe_normalize(glm::vec2 v) {
  float l = glm::length(v);
  return l > 1e-6f ? v / l : glm::vec2(1.0f, 0.0f);
}

// Offsets that move each point of a closed outline half a pixel outward along its corner's
// mitre (at most four times as far at sharp corners); repeated points share their neighbours'.
void feather_offsets(std::span<const glm::vec2> pts, std::vector<glm::vec2>& off) {
  size_t n = pts.size();
  off.assign(n, glm::vec2(0.0f));
  // The winding decides which perpendicular points out. For (0,0), (1,0), (1,1), (0,1) the area is
  // positive and the first edge (1,0) gives (0,-1), away from the square.
  float sign = geometry::signed_area(pts) >= 0.0f ? 1.0f : -1.0f;
  auto outward = [sign](glm::vec2 d) { return sign > 0 ? glm::vec2(d.y, -d.x) : glm::vec2(-d.y, d.x); };
  auto distinct = [&](size_t i, int step) {
    for (size_t k = 1; k < n; ++k) {
      // For step -1 the cast wraps round, and unsigned arithmetic brings the sum back to i + n -
      // k, which stays positive because k < n.
      size_t j = (i + n + size_t(step) * k) % n;
      if (glm::length(pts[j] - pts[i]) > 1e-5f) return j;
    }
    return i;
  };
  for (size_t i = 0; i < n; ++i) {
    size_t a = distinct(i, -1), c = distinct(i, 1);
    // No point differs from this one, so there is no edge to move away from and the offset stays
    // zero.
    if (a == i || c == i) continue;
    glm::vec2 n0 = outward(safe_normalize(pts[i] - pts[a])), n1 = outward(safe_normalize(pts[c] - pts[i]));
    glm::vec2 m = n0 + n1;
    float len = glm::length(m);
    // The two normals cancel where the outline folds straight back on itself; the next edge's
    // normal then stands in for the mitre.
    m = len < 1e-4f ? n1 : m / len;
    // Stretches the mitre so that the edges, not the corner, move half a pixel. At a right angle
    // the dot is 0.707, so the corner moves 0.707 pixels, which is 0.5 along each axis. The floor
    // of 0.25 caps the move at 2 pixels.
    float k = 1.0f / std::max(glm::dot(m, n1), 0.25f);
    off[i] = m * (0.5f * k);
  }
}

// Points of a unit circle, `segments` of them, kept per count.
const std::vector<glm::vec2>& unit_circle(int segments) {
  // Indexed by segment count. A later call with a larger count may move the inner vectors, so a
  // returned reference should not be held across calls.
  thread_local std::vector<std::vector<glm::vec2>> cache;
  if (size_t(segments) >= cache.size()) cache.resize(size_t(segments) + 1);
  auto& pts = cache[size_t(segments)];
  if (pts.empty())
    for (int i = 0; i < segments; ++i) {
      float a = TWO_PI * float(i) / float(segments);
      pts.push_back({std::cos(a), std::sin(a)});
    }
  return pts;
}

}  // namespace

BatchCanvas::BatchCanvas() : _list(std::make_shared<DrawList>()) {}

void BatchCanvas::begin() {
  _list->clear();
  _missing = 0;
  reset_state();
}

std::shared_ptr<const DrawList> BatchCanvas::finish() {
  // The last command's index count is only brought up to date here, so this has to come before the
  // list is handed out.
  seal();
  std::shared_ptr<DrawList> out = _list;
  // A use count of 1 means that the receiver has let go of the list from the previous finish(), so
  // its memory can be used again. A list that is still held is left alone, as begin() below would
  // clear it under its reader. With prompt receivers two lists simply take turns.
  if (_spare && _spare.use_count() == 1)
    _list = std::move(_spare);
  else
    _list = std::make_shared<DrawList>();
  _spare = out;
  begin();
  return out;
}

// Makes the last command fit what is about to be drawn, opening a new one only when the clip or
// the texture differs. Plain shapes pass null and fit under any texture, so a rectangle, a glyph
// and another rectangle with the same clip share one command. Call it before adding indices.
void BatchCanvas::prepare(const TexturePtr& texture) {
  // Updates the last command's count, which the test for an empty command below relies on.
  seal();
  DrawList& l = *_list;
  bool clip_on = clipped();
  Rect2 clip_rect = clip_on ? clip() : Rect2{};
  if (!l.commands.empty()) {
    DrawCommand& c = l.commands.back();
    bool same_clip = c.clipped == clip_on && (!clip_on || c.clip == clip_rect);
    if (same_clip && (!texture || !c.texture || c.texture == texture)) {
      // So far the command held only untextured shapes, so it can take on this texture without
      // changing them.
      if (texture && !c.texture) c.texture = texture;
      return;
    }
    // Nothing was drawn under this command, so it is overwritten instead of leaving an empty one
    // in the list.
    if (c.index_count == 0) {
      c = {texture, clip_on, clip_rect, uint32_t(l.indices.size()), 0};
      return;
    }
  }
  l.commands.push_back({texture, clip_on, clip_rect, uint32_t(l.indices.size()), 0});
}


// Only the last command can still grow, so its count is all the indices since its first: 100
// indices with first_index 60 give 40. Calling it again is harmless.
void BatchCanvas::seal() const {
  if (_list->commands.empty()) return;
  DrawCommand& c = _list->commands.back();
  c.index_count = uint32_t(_list->indices.size()) - c.first_index;
}

// Maps points to pixels and drops those that land on the one before. The result is a view of
// `out`, valid until that buffer is next changed, and `pts` must not lie in `out`, which is
// cleared first. A last point equal to the first is kept; callers with closed outlines remove it.
std::span<const glm::vec2> BatchCanvas::to_pixels(std::span<const glm::vec2> pts, std::vector<glm::vec2>& out) const {
  out.clear();
  const Affine2& t = transform();
  for (glm::vec2 p : pts) {
    glm::vec2 q = t.apply(p);
    if (out.empty() || glm::length(q - out.back()) > 1e-5f) out.push_back(q);
  }
  return out;
}

// Needs one colour per point. `convex` is the caller's promise that a fan from point 0 covers the
// shape; otherwise the outline is triangulated, and nothing is drawn if that gives no triangles.
void BatchCanvas::fill_pixels(std::span<const glm::vec2> pts, std::span<const uint32_t> colors, bool antialias,
                              bool convex) {
  size_t n = pts.size();
  if (n < 3) return;
  _tris.clear();
  if (convex) {
    // Four points give the triangles 0 1 2 and 0 2 3.
    for (uint32_t k = 1; k + 1 < n; ++k) _tris.insert(_tris.end(), {0u, k, k + 1});
  } else {
    geometry::triangulate(pts, _tris);
  }
  if (_tris.empty()) return;
  prepare(nullptr);
  uint32_t base = uint32_t(_list->vertices.size());
  if (!antialias) {
    for (size_t i = 0; i < n; ++i) add_vertex(pts[i], colors[i]);
    for (size_t k = 0; k < _tris.size(); k += 3) add_triangle(base + _tris[k], base + _tris[k + 1], base + _tris[k + 2]);
    return;
  }
  thread_local std::vector<glm::vec2> off;
  feather_offsets(pts, off);
  // Vertices base to base + n - 1 are the ring half a pixel inside, and the next n are the
  // transparent ring half a pixel outside. The triangles fill the inner ring and one quad per edge
  // spans the fade, so a square takes 8 vertices, 2 triangles and 4 quads.
  for (size_t i = 0; i < n; ++i) add_vertex(pts[i] - off[i], colors[i]);
  for (size_t i = 0; i < n; ++i) add_vertex(pts[i] + off[i], transparent(colors[i]));
  for (size_t k = 0; k < _tris.size(); k += 3) add_triangle(base + _tris[k], base + _tris[k + 1], base + _tris[k + 2]);
  uint32_t outer = base + uint32_t(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = (i + 1) % uint32_t(n);
    add_quad(base + i, base + j, outer + j, outer + i);
  }
}

void BatchCanvas::stroke_pixels(std::span<const glm::vec2> pts, bool closed, float width, const Color& color) {
  size_t n = pts.size();
  if (n < 2 || color.a <= 0.0f || width <= 0.0f) return;
  if (closed && n < 3) closed = false;
  uint32_t col = pack_color(color);
  // A line thinner than a pixel is drawn one pixel wide with less alpha instead: width 0.25 keeps
  // a quarter of it.
  if (width < 1.0f) {
    col = scaled_alpha(col, width);
    width = 1.0f;
  }
  // Half widths of the solid core and of the fringe's outer edge. Width 3 gives 1 and 2, so alpha
  // is down to half at 1.5, the line's true edge.
  const float hc = (width - 1.0f) * 0.5f, hf = hc + 1.0f;
  prepare(nullptr);
  size_t segs = closed ? n : n - 1;
  thread_local std::vector<glm::vec2> dirs;
  dirs.resize(segs);
  for (size_t i = 0; i < segs; ++i) dirs[i] = safe_normalize(pts[(i + 1) % n] - pts[i]);
  auto nrm = [](glm::vec2 d) { return glm::vec2(-d.y, d.x); };
  // A cross-section: outer fringe, core, core, outer fringe; `m` is the offset of one unit of half width.
  auto section = [&](glm::vec2 p, glm::vec2 m, bool faded) {
    uint32_t core = faded ? transparent(col) : col;
    uint32_t first = add_vertex(p + m * hf, transparent(col));
    add_vertex(p + m * hc, core);
    add_vertex(p - m * hc, core);
    add_vertex(p - m * hf, transparent(col));
    return first;
  };
  auto connect = [&](uint32_t s, uint32_t t) {
    for (uint32_t k = 0; k < 3; ++k) add_quad(s + k, s + k + 1, t + k + 1, t + k);
  };
  // The joint at point i between directions d0 and d1: one mitred section, or two (bevel).
  auto joint = [&](size_t i, glm::vec2 d0, glm::vec2 d1, uint32_t& in, uint32_t& out) {
    glm::vec2 n0 = nrm(d0), n1 = nrm(d1), m = n0 + n1;
    float len = glm::length(m);
    if (len > 1e-4f) {
      m /= len;
      float c = glm::dot(m, n1);
      // c is the cosine of half the turn, and dividing by it keeps the line's width through the
      // corner: a right-angle turn has c = 0.707 and stretches the section 1.414 times. Below 0.5,
      // a turn of more than 120 degrees, the spike would exceed twice the half width, so the bevel
      // below is used.
      if (c >= 0.5f) {
        in = out = section(pts[i], m / c, false);
        return;
      }
    }
    in = section(pts[i], n0, false);
    out = section(pts[i], n1, false);
    connect(in, out);
  };
  if (!closed) {
    // The end cap is a section one pixel beyond the line with no alpha, so the end fades out like
    // the sides.
    uint32_t cap = section(pts[0] - dirs[0], nrm(dirs[0]), true);
    uint32_t prev = section(pts[0], nrm(dirs[0]), false);
    connect(cap, prev);
    for (size_t i = 1; i + 1 < n; ++i) {
      uint32_t in, out;
      joint(i, dirs[i - 1], dirs[i], in, out);
      connect(prev, in);
      prev = out;
    }
    uint32_t last = section(pts[n - 1], nrm(dirs[segs - 1]), false);
    connect(prev, last);
    connect(last, section(pts[n - 1] + dirs[segs - 1], nrm(dirs[segs - 1]), true));
    return;
  }
  thread_local std::vector<uint32_t> ins, outs;
  ins.resize(n);
  outs.resize(n);
  // All the joints are built before any are connected, because the last segment has to link back
  // to the first joint. Joint 0 takes its incoming direction from the closing segment.
  for (size_t i = 0; i < n; ++i) joint(i, dirs[(i + segs - 1) % segs], dirs[i], ins[i], outs[i]);
  for (size_t i = 0; i < n; ++i) connect(outs[i], ins[(i + 1) % n]);
}

void BatchCanvas::fill_rect(const Rect2& r, const Color& color) {
  Color c = faded(color);
  if (c.a <= 0.0f || r.empty()) return;
  const Affine2& t = transform();
  glm::vec2 pts[4] = {t.apply(r.position), t.apply({r.right(), r.top()}), t.apply(r.end()),
                      t.apply({r.left(), r.bottom()})};
  uint32_t col = pack_color(c);
  uint32_t cols[4] = {col, col, col, col};
  // An affine transform keeps the rectangle a parallelogram, so the convex path holds under
  // rotation and skew too.
  fill_pixels(std::span<const glm::vec2>(pts, 4), cols, true, true);
}

void BatchCanvas::stroke_rect(const Rect2& r, const Color& color, float width) {
  glm::vec2 pts[4] = {r.position, {r.right(), r.top()}, r.end(), {r.left(), r.bottom()}};
  draw_polyline(std::span<const glm::vec2>(pts, 4), color, width, true);
}

void BatchCanvas::draw_line(glm::vec2 a, glm::vec2 b, const Color& color, float width) {
  glm::vec2 pts[2] = {a, b};
  draw_polyline(std::span<const glm::vec2>(pts, 2), color, width, false);
}

void BatchCanvas::draw_polyline(std::span<const glm::vec2> points, const Color& color, float width, bool closed) {
  auto px = to_pixels(points, _pts);
  // A closed outline that repeats its first point would have a closing segment of no length, whose
  // direction would be the made-up (1, 0) of safe_normalize().
  if (closed && px.size() > 2 && glm::length(px.front() - px.back()) <= 1e-5f) px = px.first(px.size() - 1);
  stroke_pixels(px, closed, pixel_width(width), faded(color));
}

void BatchCanvas::draw_dashed_polyline(std::span<const glm::vec2> points, const Color& color, float width,
                                       float dash, float gap, bool closed) {
  Color c = faded(color);
  float w = pixel_width(width);
  const Affine2& t = transform();
  // Dashes are cut before the transform, so `dash` and `gap` are in the same units as the points.
  // Each dash is an open line with its own soft ends.
  for (auto [a, b] : geometry::dashes(points, closed, dash, gap)) {
    glm::vec2 seg[2] = {t.apply(a), t.apply(b)};
    if (glm::length(seg[1] - seg[0]) <= 1e-5f) continue;
    stroke_pixels(std::span<const glm::vec2>(seg, 2), false, w, c);
  }
}

void BatchCanvas::fill_polygon(std::span<const glm::vec2> points, const Color& color) {
  Color c = faded(color);
  if (c.a <= 0.0f) return;
  auto px = to_pixels(points, _pts);
  while (px.size() > 1 && glm::length(px.front() - px.back()) <= 1e-5f) px = px.first(px.size() - 1);
  // Filled after the repeated points are gone, so that there is one colour for each point that is
  // left.
  _colors.assign(px.size(), pack_color(c));
  fill_pixels(px, _colors, true);
}

void BatchCanvas::fill_polygon(std::span<const glm::vec2> points, std::span<const Color> colors) {
  _pts.clear();
  _colors.clear();
  const Affine2& t = transform();
  for (size_t i = 0; i < points.size(); ++i) {
    glm::vec2 q = t.apply(points[i]);
    // A repeated point is skipped together with its colour, which to_pixels() could not do; the
    // two lists have to stay the same length. Points beyond the end of `colors` are white.
    if (!_pts.empty() && glm::length(q - _pts.back()) <= 1e-5f) continue;
    _pts.push_back(q);
    _colors.push_back(pack_color(faded(i < colors.size() ? colors[i] : Color(1.0f))));
  }
  while (_pts.size() > 1 && glm::length(_pts.front() - _pts.back()) <= 1e-5f) {
    _pts.pop_back();
    _colors.pop_back();
  }
  fill_pixels(_pts, _colors, true);
}

void BatchCanvas::fill_disc(glm::vec2 center, float radius, const Color& color, int segments) {
  if (radius <= 0.0f) return;
  const Affine2& t = transform();
  // The count follows the radius in pixels, after scaling, so a zoomed disc gets the segments its
  // size on the layer calls for.
  if (segments <= 0) segments = circle_segments(radius * t.max_scale());
  // Under a similarity (no skew, equal scales) the disc stays a regular polygon: its feathered
  // rings follow from the centre and radius alone.
  float sx = glm::length(t.x), sy = glm::length(t.y);
  if (std::abs(sx - sy) <= 1e-4f * sx && std::abs(glm::dot(t.x, t.y)) <= 1e-4f * sx * sy) {
    Color c = faded(color);
    if (c.a <= 0.0f) return;
    segments = std::max(3, segments);
    glm::vec2 cp = t.apply(center);
    float r = radius * sx, rotation = std::atan2(t.x.y, t.x.x);
    // A polygon's edges lie nearer its centre than its corners, by the cosine of half a segment's
    // angle. Dividing by it moves the edges half a pixel: with 4 segments the corners move 0.707.
    float half = 0.5f / std::cos(3.14159265f / float(segments));
    uint32_t col = pack_color(c), clear = transparent(col);
    prepare(nullptr);
    uint32_t base = uint32_t(_list->vertices.size()), n = uint32_t(segments);
    const std::vector<glm::vec2>& unit = unit_circle(segments);
    for (uint32_t i = 0; i < n; ++i) {
      glm::vec2 d = rotation == 0.0f ? unit[i]
                                     : glm::vec2(unit[i].x * std::cos(rotation) - unit[i].y * std::sin(rotation),
                                                 unit[i].x * std::sin(rotation) + unit[i].y * std::cos(rotation));
      // Inner and outer vertices alternate, so inner ones sit at even offsets, which is why the
      // fan below steps by two. A disc smaller than the rim has its inner ring collapse onto the
      // centre rather than turn inside out.
      add_vertex(cp + d * std::max(0.0f, r - half), col);
      add_vertex(cp + d * (r + half), clear);
    }
    for (uint32_t k = 1; k + 1 < n; ++k) add_triangle(base, base + 2 * k, base + 2 * k + 2);
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t j = (i + 1) % n;
      add_quad(base + 2 * i, base + 2 * j, base + 2 * j + 1, base + 2 * i + 1);
    }
    return;
  }
  _pts2.clear();
  geometry::arc_points(center, radius, 0.0f, TWO_PI, segments, _pts2);
  // The end of the full turn falls on its start, and fill_polygon() closes the outline by itself.
  _pts2.pop_back();
  fill_polygon(_pts2, color);
}

void BatchCanvas::stroke_circle(glm::vec2 center, float radius, const Color& color, float width, int segments) {
  if (radius <= 0.0f) return;
  if (segments <= 0) segments = circle_segments(radius * transform().max_scale());
  _pts2.clear();
  geometry::arc_points(center, radius, 0.0f, TWO_PI, segments, _pts2);
  _pts2.pop_back();
  // draw_polyline() writes to _pts, so the points passed to it have to be in the other buffer.
  draw_polyline(_pts2, color, width, true);
}

void BatchCanvas::stroke_arc(glm::vec2 center, float radius, float start, float end, const Color& color, float width,
                             int segments) {
  if (radius <= 0.0f) return;
  if (segments <= 0)
    segments = std::max(2, int(std::ceil(float(circle_segments(radius * transform().max_scale())) *
                                         std::abs(end - start) / TWO_PI)));
  _pts2.clear();
  geometry::arc_points(center, radius, start, end, segments, _pts2);
  draw_polyline(_pts2, color, width, false);
}

void BatchCanvas::draw_texture(const TexturePtr& texture, const Rect2& d, const Color& tint, const glm::vec4& region) {
  if (!texture || d.empty()) return;
  Color c = faded(tint);
  if (c.a <= 0.0f) return;
  prepare(texture);
  VertexMode mode = texture->image.channels == 1 ? VertexMode::Coverage : VertexMode::Image;
  const Affine2& t = transform();
  uint32_t col = pack_color(c);
  // The region is an origin and a size in texture coordinates: (0.25, 0, 0.5, 1) covers u from
  // 0.25 to 0.75.
  glm::vec2 uv0(region.x, region.y), uv1(region.x + region.z, region.y + region.w);
  uint32_t a = add_vertex(t.apply(d.position), col, mode, uv0);
  uint32_t b = add_vertex(t.apply({d.right(), d.top()}), col, mode, {uv1.x, uv0.y});
  uint32_t e = add_vertex(t.apply(d.end()), col, mode, uv1);
  uint32_t f = add_vertex(t.apply({d.left(), d.bottom()}), col, mode, {uv0.x, uv1.y});
  add_quad(a, b, e, f);
}

// The outline has to be convex, as its pieces are drawn as fans.
void BatchCanvas::fill_gradient(std::span<const glm::vec2> points, glm::vec2 from, glm::vec2 to, const Color& c0,
                                const Color& c1) {
  auto px = to_pixels(points, _pts);
  while (px.size() > 1 && glm::length(px.front() - px.back()) <= 1e-5f) px = px.first(px.size() - 1);
  if (px.size() < 3) return;
  Color a = faded(c0), b = faded(c1);
  // t as an affine function of layer pixels: t = dot(p, g) + h.
  glm::vec2 dir = to - from;
  float len2 = glm::dot(dir, dir);
  Affine2 inv = transform().inverse();
  glm::vec2 g(0.0f);
  // With `from` equal to `to` there is no direction: g stays zero and t is 1 throughout, so the
  // shape gets the second colour.
  float h = 1.0f;
  if (len2 > 1e-12f) {
    // Comes from putting the inverse transform into t = dot(local - from, dir) / len2. Without a
    // transform, from (0,0) to (10,0) gives g = (0.1, 0) and h = 0, so a pixel at x = 5 has t =
    // 0.5.
    g = glm::vec2(glm::dot(inv.x, dir), glm::dot(inv.y, dir)) / len2;
    h = glm::dot(inv.origin - from, dir) / len2;
  }
  auto color_at = [&](glm::vec2 p) { return blend(a, b, std::clamp(glm::dot(p, g) + h, 0.0f, 1.0f)); };
  thread_local std::vector<glm::vec2> off;
  feather_offsets(px, off);
  std::vector<geometry::ColoredPoint> inner;
  for (size_t i = 0; i < px.size(); ++i) inner.push_back({px[i] - off[i], color_at(px[i] - off[i])});
  prepare(nullptr);
  auto fan = [&](const std::vector<geometry::ColoredPoint>& poly) {
    if (poly.size() < 3) return;
    uint32_t base = uint32_t(_list->vertices.size());
    for (const auto& cp : poly) add_vertex(cp.p, pack_color(cp.c));
    for (uint32_t k = 1; k + 1 < poly.size(); ++k) add_triangle(base, base + k, base + k + 1);
  };
  // The clamp bends the colour ramp at t = 0 and t = 1, and a triangle can only blend evenly
  // between its corners. Cutting the shape there keeps each piece on one side of a bend.
  if (len2 > 1e-12f) {
    fan(geometry::clip_half_plane(inner, -g, h));                                             // t <= 0
    fan(geometry::clip_half_plane(geometry::clip_half_plane(inner, g, -h), -g, h - 1.0f));    // 0 < t < 1
    fan(geometry::clip_half_plane(inner, g, 1.0f - h));                                       // t >= 1
  } else {
    fan(inner);
  }
  // The rim gets its own copy of the inner ring, since the clipped pieces no longer match the
  // outline point for point.
  uint32_t base = uint32_t(_list->vertices.size());
  uint32_t n = uint32_t(px.size());
  for (uint32_t i = 0; i < n; ++i) add_vertex(inner[i].p, pack_color(inner[i].c));
  for (uint32_t i = 0; i < n; ++i) add_vertex(px[i] + off[i], transparent(pack_color(color_at(px[i] + off[i]))));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t j = (i + 1) % n;
    add_quad(base + i, base + j, base + n + j, base + n + i);
  }
}

void BatchCanvas::draw_box(const Rect2& box, const BoxSkin& skin) {
  if (skin.kind == BoxSkin::Kind::NinePatch)
    draw_nine_patch(skin.draw_rect(box), skin);
  else
    draw_flat_box(skin.draw_rect(box), skin);
}

void BatchCanvas::draw_flat_box(const Rect2& r, const BoxSkin& skin) {
  if (r.empty()) return;
  Corners rad = geometry::clamped_radii(r, skin.radius);
  // Point counts come from the outer radii and are used for the inner outline as well, even where
  // its corners shrink to nothing.
  int counts[4] = {geometry::corner_point_count(rad.top_left), geometry::corner_point_count(rad.top_right),
                   geometry::corner_point_count(rad.bottom_right), geometry::corner_point_count(rad.bottom_left)};
  _pts2.clear();
  geometry::rounded_rect_points(r, rad, _pts2, counts);
  Color fill = faded(skin.fill), border = faded(skin.border_color);
  bool has_border = !skin.border.zero() && border.a > 0.0f;
  if (!has_border) {
    // Passes the unfaded colour because fill_polygon() fades it itself; `fill` here would be faded
    // twice.
    if (fill.a > 0.0f) fill_polygon(_pts2, skin.fill);
    return;
  }
  const Margins& bw = skin.border;
  // Borders wider than the box leave an inner size of zero, not a negative one.
  Rect2 in(r.left() + bw.left, r.top() + bw.top, std::max(0.0f, r.size.x - bw.left - bw.right),
           std::max(0.0f, r.size.y - bw.top - bw.bottom));
  // The inner outline has as many points per corner as the outer one, so the two pair up.
  thread_local std::vector<glm::vec2> inner;
  inner.clear();
  const float PI = 3.14159265f;
  auto corner = [&](float radius, float side_x, float side_y, glm::vec2 anchor, glm::vec2 dir, float a0, int count) {
    // Each axis loses its own side's border, so a radius of 8 with a left border of 2 and a top
    // border of 4 gives an inner corner of 6 by 4. A border thicker than the radius gives a square
    // corner.
    glm::vec2 radii(std::max(0.0f, radius - side_x), std::max(0.0f, radius - side_y));
    geometry::corner_points(anchor + dir * radii, radii, a0, count, inner);
  };
  // The corners have to follow the outer outline's order, because points are paired by index.
  corner(rad.top_left, bw.left, bw.top, in.position, {1, 1}, PI, counts[0]);
  corner(rad.top_right, bw.right, bw.top, {in.right(), in.top()}, {-1, 1}, 1.5f * PI, counts[1]);
  corner(rad.bottom_right, bw.right, bw.bottom, in.end(), {-1, -1}, 0.0f, counts[2]);
  corner(rad.bottom_left, bw.left, bw.bottom, {in.left(), in.bottom()}, {1, -1}, 0.5f * PI, counts[3]);
  const Affine2& t = transform();
  size_t n = _pts2.size();
  thread_local std::vector<glm::vec2> outer_px, inner_px, off;
  outer_px.resize(n);
  inner_px.resize(n);
  // Done without to_pixels(), which would drop repeated points and break the pairing of the two
  // outlines.
  for (size_t i = 0; i < n; ++i) {
    outer_px[i] = t.apply(_pts2[i]);
    inner_px[i] = t.apply(inner[i]);
  }
  // The border reaches half a pixel under the fill, whose feathered edge then blends into it.
  thread_local std::vector<glm::vec2> inner_off;
  feather_offsets(outer_px, off);
  bool fill_inside = fill.a > 0.0f && !in.empty();
  if (fill_inside) feather_offsets(inner_px, inner_off);
  prepare(nullptr);
  uint32_t col = pack_color(border);
  // Three rings of n vertices: the outer edge's solid side, its transparent side, and the border's
  // inner edge. The first quad in the loop below is the fade and the second is the border's body.
  uint32_t base = uint32_t(_list->vertices.size()), un = uint32_t(n);
  for (size_t i = 0; i < n; ++i) add_vertex(outer_px[i] - off[i], col);
  for (size_t i = 0; i < n; ++i) add_vertex(outer_px[i] + off[i], transparent(col));
  for (size_t i = 0; i < n; ++i) add_vertex(fill_inside ? inner_px[i] - inner_off[i] : inner_px[i], col);
  for (uint32_t i = 0; i < un; ++i) {
    uint32_t j = (i + 1) % un;
    add_quad(base + i, base + j, base + un + j, base + un + i);
    add_quad(base + 2 * un + i, base + 2 * un + j, base + j, base + i);
  }
  if (fill_inside) {
    // The fill stands alone, so repeated points can go now. It is added after the border and
    // therefore lies over it.
    auto px = to_pixels(inner, _pts);
    while (px.size() > 1 && glm::length(px.front() - px.back()) <= 1e-5f) px = px.first(px.size() - 1);
    _colors.assign(px.size(), pack_color(fill));
    fill_pixels(px, _colors, true, true);
  }
}

void BatchCanvas::draw_nine_patch(const Rect2& r, const BoxSkin& skin) {
  const TexturePtr& tex = skin.texture;
  if (!tex || r.empty() || tex->width() <= 0 || tex->height() <= 0) return;
  Color c = faded(skin.tint);
  if (c.a <= 0.0f) return;
  float tw = float(tex->width()), th = float(tex->height());
  const Margins& m = skin.texture_margins;
  float dl = m.left, dr = m.right, dt = m.top, db = m.bottom;
  // Margins too big for the box shrink in proportion: 10 and 30 in a width of 20 become 5 and 15.
  // The texture coordinates keep the full margins, so the corners are squashed, not cropped.
  if (dl + dr > r.size.x) {
    float k = r.size.x / (dl + dr);
    dl *= k;
    dr *= k;
  }
  if (dt + db > r.size.y) {
    float k = r.size.y / (dt + db);
    dt *= k;
    db *= k;
  }
  float xs[4] = {r.left(), r.left() + dl, r.right() - dr, r.right()};
  float ys[4] = {r.top(), r.top() + dt, r.bottom() - db, r.bottom()};
  float us[4] = {0.0f, m.left / tw, 1.0f - m.right / tw, 1.0f};
  float vs[4] = {0.0f, m.top / th, 1.0f - m.bottom / th, 1.0f};
  prepare(tex);
  VertexMode mode = tex->image.channels == 1 ? VertexMode::Coverage : VertexMode::Image;
  const Affine2& t = transform();
  uint32_t col = pack_color(c);
  // The 16 vertices go row by row, so the patch at column i, row j has its corners at a, a + 1, a
  // + 5 and a + 4.
  uint32_t base = uint32_t(_list->vertices.size());
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) add_vertex(t.apply({xs[i], ys[j]}), col, mode, {us[i], vs[j]});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && j == 1 && !skin.draw_center) continue;
      // Patches without width or height are left out, such as those of a zero margin.
      if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
      uint32_t a = base + uint32_t(j * 4 + i);
      add_quad(a, a + 1, a + 5, a + 4);
    }
}

void BatchCanvas::text_pass(std::string_view text, int size, const Font& font, glm::vec2 baseline, HAlign align,
                            glm::vec2 offset, GlyphKind kind, float outline, const Color& color) {
  if (color.a <= 0.0f) return;
  const Affine2& t = transform();
  const bool snap = t.is_translation();
  const uint32_t col = pack_color(color);
  const VertexMode mode = kind == GlyphKind::Distance ? VertexMode::Distance : VertexMode::Coverage;
  int spread = 0;
  uint8_t edge = 0;
  if (kind == GlyphKind::Distance) {
    // The two extra pixels let the distance field reach past the outline's edge. `edge` is the
    // field's value at the outline, scaled to a byte and stored in each glyph vertex.
    spread = Font::distance_spread(outline + 2.0f);
    edge = uint8_t(std::lround(Font::distance_value(outline, spread) * 255.0f));
  }
  // Only the plain pass without an offset counts missing glyphs, so an outline or an offset shadow
  // does not count the same one again.
  const bool counting = kind == GlyphKind::Coverage && outline == 0.0f && offset == glm::vec2(0.0f);
  const float line_h = font.line_height(size);
  const auto& pages = Font::atlas_pages();
  size_t start = 0;
  // The <= lets a text that ends in a newline have its last, empty line. Empty lines add no
  // vertices but still advance `line`, so later ones keep their height.
  for (int line = 0; start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    _glyphs.clear();
    font.layout(text.substr(start, end - start), size, _glyphs);
    start = end + 1;
    if (_glyphs.empty()) continue;
    // Measured for each line, so each is aligned on its own.
    float width = _glyphs.back().x + _glyphs.back().advance;
    float x0 = baseline.x - (align == HAlign::Center ? width * 0.5f : align == HAlign::Right ? width : 0.0f);
    glm::vec2 pen0 = glm::vec2(x0, baseline.y + line_h * float(line)) + offset;
    for (const PlacedGlyph& g : _glyphs) {
      glm::vec2 pen = pen0 + glm::vec2(g.x, 0.0f);
      if (!g.face) {
        Rect2 b = Font::box_rect(size);
        b.position += pen;
        // The box for a glyph no face has is a twelfth of the size thick, at least 1: size 24
        // gives 2.
        float bw = std::max(1.0f, std::round(float(size) / 12.0f));
        if (counting) ++_missing;
        glm::vec2 corners[4] = {t.apply(b.position), t.apply({b.right(), b.top()}), t.apply(b.end()),
                                t.apply({b.left(), b.bottom()})};
        // stroke_pixels() takes a width in pixels, so the scale is applied here. The outline
        // widens the stroke on both sides, hence twice.
        stroke_pixels(std::span<const glm::vec2>(corners, 4), true, (bw + 2.0f * outline) * t.max_scale(), color);
        continue;
      }
      const GlyphBitmap& bm = g.face->bitmap(g.glyph, size, kind, spread);
      if (bm.page < 0) continue;
      prepare(pages[size_t(bm.page)]);
      uint32_t a, b, c, d;
      if (snap) {
        // With a pure translation the pen is rounded to whole pixels, which keeps the glyphs from
        // blurring between them; other transforms map the corners as they are.
        glm::vec2 o = glm::round(t.apply(pen)) + bm.offset;
        a = add_vertex(o, col, mode, bm.uv0, edge);
        b = add_vertex({o.x + bm.size.x, o.y}, col, mode, {bm.uv1.x, bm.uv0.y}, edge);
        c = add_vertex(o + bm.size, col, mode, bm.uv1, edge);
        d = add_vertex({o.x, o.y + bm.size.y}, col, mode, {bm.uv0.x, bm.uv1.y}, edge);
      } else {
        glm::vec2 o = pen + bm.offset;
        a = add_vertex(t.apply(o), col, mode, bm.uv0, edge);
        b = add_vertex(t.apply({o.x + bm.size.x, o.y}), col, mode, {bm.uv1.x, bm.uv0.y}, edge);
        c = add_vertex(t.apply(o + bm.size), col, mode, bm.uv1, edge);
        d = add_vertex(t.apply({o.x, o.y + bm.size.y}), col, mode, {bm.uv0.x, bm.uv1.y}, edge);
      }
      add_quad(a, b, c, d);
    }
  }
}

void BatchCanvas::draw_text(glm::vec2 baseline, std::string_view text, const TextStyle& style, HAlign align) {
  const Font& font = style.face();
  int size = std::clamp(style.size, MIN_FONT_SIZE, MAX_FONT_SIZE);
  std::string upper;
  if (style.uppercase) {
    upper = utf8::upper(text);
    // `text` now views `upper`, which is declared outside the block so that it lasts through the
    // passes.
    text = upper;
  }
  float outline = std::max(0.0f, style.outline_size);
  // Later passes cover earlier ones, so the order is shadow, outline, face. With an outline the
  // shadow is drawn from the distance field at the same width, to match the outlined shape.
  if (style.shadow_color.a > 0.0f)
    text_pass(text, size, font, baseline, align, style.shadow_offset,
              outline > 0.0f ? GlyphKind::Distance : GlyphKind::Coverage, outline, faded(style.shadow_color));
  if (outline > 0.0f)
    text_pass(text, size, font, baseline, align, {0, 0}, GlyphKind::Distance, outline, faded(style.outline_color));
  text_pass(text, size, font, baseline, align, {0, 0}, GlyphKind::Coverage, 0.0f, faded(style.color));
}

}  // namespace zel
