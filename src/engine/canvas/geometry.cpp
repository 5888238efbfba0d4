/*
 * Turns outlines into plain lists of points, index triples or segments that a caller can draw. The
 * point builders append to the caller's vector, so several arcs or corners can be chained into one
 * outline. A rounded rectangle first scales its radii to fit, picks a point count per corner, then
 * emits four quarter arcs. Triangulation cleans the outline, fans it when convex and otherwise
 * clips ears, working in double precision on indices so its result refers to the caller's own
 * points. Apart from a per-thread scratch ring that is refilled on each call, no state is kept.
 */
#include "engine/canvas/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace zel::geometry {

namespace {

constexpr float PI = 3.14159265358979f;

double cross(glm::dvec2 a, glm::dvec2 b) { return a.x * b.y - a.y * b.x; }

// Points closer than this (in layer pixels) count as one point.
constexpr double SAME_POINT = 1e-5;

bool same(glm::vec2 a, glm::vec2 b) {
  return std::abs(double(a.x) - b.x) <= SAME_POINT && std::abs(double(a.y) - b.y) <= SAME_POINT;
}

// The turn at b: positive when a -> b -> c turns the polygon's way; zero for straight runs and
// spikes that fold back on themselves (both enclose nothing).
double turn(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c, double sign) {
  glm::dvec2 e0 = b - a, e1 = c - b;
  double cr = cross(e0, e1);
  double scale = glm::length(e0) * glm::length(e1);
  // The limit scales with both edge lengths, so it tests the sine of the angle and gives the same
  // answer for tiny and huge polygons. An edge of zero length also lands here, as 0 <= 0.
  if (std::abs(cr) <= 1e-9 * scale) return 0.0;
  return cr * sign;
}

// p inside triangle abc or on its boundary (abc wound with `sign`).
bool in_triangle(glm::dvec2 p, glm::dvec2 a, glm::dvec2 b, glm::dvec2 c, double sign) {
  // Slightly negative, so a point on an edge still counts as inside and blocks the ear despite
  // rounding.
  const double eps = -1e-9;
  return cross(b - a, p - a) * sign >= eps * glm::length(b - a) && cross(c - b, p - b) * sign >= eps * glm::length(c - b) &&
         cross(a - c, p - c) * sign >= eps * glm::length(a - c);
}

}  // namespace

float signed_area(std::span<const glm::vec2> pts) {
  double a = 0;
  for (size_t i = 0, n = pts.size(); i < n; ++i) {
    // The modulo closes the outline. For the square (0,0), (2,0), (2,2), (0,2) the terms are 0, 4,
    // 4, 0, and half their sum is the area 4.
    glm::dvec2 p = pts[i], q = pts[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return float(a * 0.5);
}

std::vector<uint32_t> triangulate(std::span<const glm::vec2> points) {
  std::vector<uint32_t> out;
  triangulate(points, out);
  return out;
}

// Appends to `out` without clearing it. The ring holds indices into `points`, so dropping vertices
// never renumbers what is emitted.
void triangulate(std::span<const glm::vec2> points, std::vector<uint32_t>& out) {
  thread_local std::vector<uint32_t> ring;
  ring.clear();
  for (uint32_t i = 0; i < points.size(); ++i)
    if (ring.empty() || !same(points[ring.back()], points[i])) ring.push_back(i);
  while (ring.size() > 1 && same(points[ring.front()], points[ring.back()])) ring.pop_back();
  if (ring.size() < 3) return;
  double area = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    glm::dvec2 p = points[ring[i]], q = points[ring[(i + 1) % ring.size()]];
    area += p.x * q.y - q.x * p.y;
  }
  // `area` is still twice the real area here; only its size against zero and its sign matter.
  if (std::abs(area) < 1e-9) return;
  const double sign = area > 0 ? 1.0 : -1.0;
  auto pt = [&](size_t k) { return glm::dvec2(points[ring[k]]); };
  auto prev = [&](size_t k) { return (k + ring.size() - 1) % ring.size(); };
  auto next = [&](size_t k) { return (k + 1) % ring.size(); };

  // Straight runs and folded spikes enclose nothing: drop them first.
  for (bool dropped = true; dropped && ring.size() >= 3;) {
    dropped = false;
    // Each removal changes the turn at both neighbours, so the scan restarts. Cutting the tip b of
    // a spike a, b, a leaves two equal points, and the next scan drops one of them as a zero turn.
    for (size_t k = 0; k < ring.size() && ring.size() >= 3; ++k)
      if (turn(pt(prev(k)), pt(k), pt(next(k)), sign) == 0.0) {
        ring.erase(ring.begin() + long(k));
        dropped = true;
        break;
      }
  }
  if (ring.size() < 3) return;

  bool convex = true;
  for (size_t k = 0; k < ring.size() && convex; ++k) convex = turn(pt(prev(k)), pt(k), pt(next(k)), sign) > 0.0;
  if (convex) {
    // A fan from the first vertex: a ring of 5 gives 3 triangles.
    for (size_t k = 1; k + 1 < ring.size(); ++k) out.insert(out.end(), {ring[0], ring[k], ring[k + 1]});
    return;
  }

  // Each pass removes one vertex or returns, so the loop ends. `ring.size()` serves as the "none
  // found" value of `ear` and `fallback`.
  while (ring.size() > 3) {
    size_t ear = ring.size();
    double best_turn = 0.0;
    size_t fallback = ring.size();
    for (size_t k = 0; k < ring.size(); ++k) {
      glm::dvec2 a = pt(prev(k)), b = pt(k), c = pt(next(k));
      double t = turn(a, b, c, sign);
      if (t == 0.0) {  // became straight after a neighbour was clipped
        ear = k;
        break;
      }
      // A reflex corner is never an ear, nor a candidate for the fallback.
      if (t < 0.0) continue;
      if (t > best_turn) {
        best_turn = t;
        fallback = k;
      }
      bool blocked = false;
      for (size_t j = 0; j < ring.size() && !blocked; ++j) {
        if (j == k || j == prev(k) || j == next(k)) continue;
        glm::dvec2 p = pt(j);
        if (p == a || p == b || p == c) continue;  // a touching vertex of the same position
        blocked = in_triangle(p, a, b, c, sign);
      }
      if (!blocked) {
        ear = k;
        break;
      }
    }
    if (ear == ring.size()) ear = fallback;  // a self-touching outline: clip the sharpest corner
    if (ear == ring.size()) return;          // nothing convex is left (the rest encloses nothing)
    // A corner that became straight is removed without a triangle, since it covers no area.
    if (turn(pt(prev(ear)), pt(ear), pt(next(ear)), sign) != 0.0)
      out.insert(out.end(), {ring[prev(ear)], ring[ear], ring[next(ear)]});
    ring.erase(ring.begin() + long(ear));
  }
  if (turn(pt(0), pt(1), pt(2), sign) != 0.0) out.insert(out.end(), {ring[0], ring[1], ring[2]});
}

void arc_points(glm::vec2 center, float radius, float a0, float a1, int segments, std::vector<glm::vec2>& out) {
  // At least one segment keeps the division below valid. Both ends are emitted, so a full circle
  // repeats its first point at the end.
  segments = std::max(1, segments);
  for (int i = 0; i <= segments; ++i) {
    float a = a0 + (a1 - a0) * float(i) / float(segments);
    out.push_back(center + glm::vec2(std::cos(a), std::sin(a)) * radius);
  }
}

int corner_point_count(float radius) {
  if (radius <= 0.01f) return 1;
  // About one step per 2.5 units of the quarter's length. Radius 10 has a quarter of 15.7, so 7
  // steps and 8 points; radius 1 would give 2 and is raised to 3, and radius 40 would give 27 and
  // is cut to 24.
  return std::clamp(int(std::ceil(radius * 0.5f * PI / 2.5f)) + 1, 3, 24);
}

void corner_points(glm::vec2 center, glm::vec2 radii, float a0, int count, std::vector<glm::vec2>& out) {
  if (count <= 1) {
    out.push_back(center + glm::vec2(std::cos(a0), std::sin(a0)) * radii);
    return;
  }
  for (int i = 0; i < count; ++i) {
    float a = a0 + 0.5f * PI * float(i) / float(count - 1);
    out.push_back(center + glm::vec2(std::cos(a), std::sin(a)) * radii);
  }
}

Corners clamped_radii(const Rect2& r, const Corners& c) {
  Corners k{std::max(0.0f, c.top_left), std::max(0.0f, c.top_right), std::max(0.0f, c.bottom_right),
            std::max(0.0f, c.bottom_left)};
  // One factor for all four corners keeps their proportions. With radii of 30 on a 100 by 40
  // rectangle, the vertical sums of 60 exceed 40, so f is 2/3 and each radius becomes 20.
  float f = 1.0f;
  auto limit = [&](float sum, float room) {
    if (sum > room && sum > 0.0f) f = std::min(f, std::max(0.0f, room) / sum);
  };
  limit(k.top_left + k.top_right, r.size.x);
  limit(k.bottom_left + k.bottom_right, r.size.x);
  limit(k.top_left + k.bottom_left, r.size.y);
  limit(k.top_right + k.bottom_right, r.size.y);
  return {k.top_left * f, k.top_right * f, k.bottom_right * f, k.bottom_left * f};
}

void rounded_rect_points(const Rect2& r, const Corners& radius, std::vector<glm::vec2>& out, const int* counts) {
  Corners k = clamped_radii(r, radius);
  float x0 = r.left(), y0 = r.top(), x1 = r.right(), y1 = r.bottom();
  // With forced counts a square corner repeats its single position, which keeps the point indices
  // of two outlines aligned. `counts` must hold four entries.
  auto n = [&](int i, float rad) { return counts ? counts[i] : corner_point_count(rad); };
  corner_points({x0 + k.top_left, y0 + k.top_left}, glm::vec2(k.top_left), PI, n(0, k.top_left), out);
  corner_points({x1 - k.top_right, y0 + k.top_right}, glm::vec2(k.top_right), 1.5f * PI, n(1, k.top_right), out);
  corner_points({x1 - k.bottom_right, y1 - k.bottom_right}, glm::vec2(k.bottom_right), 0.0f, n(2, k.bottom_right),
                out);
  corner_points({x0 + k.bottom_left, y1 - k.bottom_left}, glm::vec2(k.bottom_left), 0.5f * PI, n(3, k.bottom_left),
                out);
}

std::vector<std::pair<glm::vec2, glm::vec2>> dashes(std::span<const glm::vec2> pts, bool closed, float dash,
                                                    float gap) {
  std::vector<std::pair<glm::vec2, glm::vec2>> out;
  size_t n = pts.size();
  if (n < 2) return out;
  size_t edges = closed ? n : n - 1;
  for (size_t i = 0; i < edges; ++i) {
    glm::vec2 a = pts[i], b = pts[(i + 1) % n];
    float len = glm::length(b - a);
    // Skipped because the direction below divides by the length.
    if (len <= 0.0f) continue;
    glm::vec2 dir = (b - a) / len;
    // Without a positive dash and gap the edge comes out solid; this also guarantees that the loop
    // below moves forward.
    if (dash <= 0.0f || gap <= 0.0f) {
      out.emplace_back(a, b);
      continue;
    }
    // An edge of length 10 with dash 4 and gap 2 gives 0 to 4 and 6 to 10. The pattern restarts on
    // the next edge.
    for (float t = 0.0f; t < len; t += dash + gap) out.emplace_back(a + dir * t, a + dir * std::min(t + dash, len));
  }
  return out;
}

std::vector<ColoredPoint> clip_half_plane(const std::vector<ColoredPoint>& poly, glm::vec2 normal, float offset) {
  std::vector<ColoredPoint> out;
  size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const ColoredPoint& a = poly[i];
    const ColoredPoint& b = poly[(i + 1) % n];
    float da = glm::dot(a.p, normal) - offset, db = glm::dot(b.p, normal) - offset;
    if (da >= 0.0f) out.push_back(a);
    if ((da >= 0.0f) != (db >= 0.0f)) {
      // The two distances lie on different sides, so the divisor is never zero. With da 3 and db
      // -1 the cut is at 0.75 of the way from a to b. A kept point exactly on the line whose
      // neighbour is outside is emitted twice, as t is 0.
      float t = da / (da - db);
      out.push_back({a.p + (b.p - a.p) * t, a.c + (b.c - a.c) * t});
    }
  }
  return out;
}

}  // namespace zel::geometry
