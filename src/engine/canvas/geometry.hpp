#pragma once
// Plane geometry behind the canvas: polygon triangulation by ear clipping, areas, circle and
// arc points, rounded rectangles, dashes and half-plane clipping.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/canvas/canvas.hpp"

namespace zel::geometry {

// The signed area (shoelace formula): positive when the points run clockwise on screen (y down),
// negative the other way.
float signed_area(std::span<const glm::vec2> points);

// Triangles covering a simple polygon of either winding, as index triples into `points`.
// Convex polygons are fanned; others are ear-clipped (never fanned). Repeated points and
// collinear runs are dropped without triangles of their own, so the triangles' areas add up to
// the polygon's. A polygon of no area gives no triangles.
std::vector<uint32_t> triangulate(std::span<const glm::vec2> points);
void triangulate(std::span<const glm::vec2> points, std::vector<uint32_t>& out);

// segments + 1 points from angle a0 to a1 (radians) on a circle.
void arc_points(glm::vec2 center, float radius, float a0, float a1, int segments, std::vector<glm::vec2>& out);

// Points on an ellipse's quarter from angle a0 over a quarter turn, `count` points (count 1:
// the start point alone).
void corner_points(glm::vec2 center, glm::vec2 radii, float a0, int count, std::vector<glm::vec2>& out);
// Points per rounded corner of this radius (1 for a square corner).
int corner_point_count(float radius);

// The outline of a rectangle with rounded corners, clockwise from the top-left corner's arc.
// Radii are clamped so two corners never overlap. `counts` (optional) forces the points per
// corner (top-left, top-right, bottom-right, bottom-left), so two outlines can be paired.
void rounded_rect_points(const Rect2& rect, const Corners& radius, std::vector<glm::vec2>& out,
                         const int* counts = nullptr);
Corners clamped_radii(const Rect2& rect, const Corners& radius);

// The dashes along a polyline: each edge starts a dash at its first point, dashes of `dash`
// length separated by gaps of `gap`, the last one cut at the edge's end.
std::vector<std::pair<glm::vec2, glm::vec2>> dashes(std::span<const glm::vec2> points, bool closed, float dash,
                                                    float gap);

// A convex polygon with one value per point, cut to the half-plane dot(p, normal) >= offset
// (values interpolated along cut edges).
struct ColoredPoint {
  glm::vec2 p;
  Color c;
};
std::vector<ColoredPoint> clip_half_plane(const std::vector<ColoredPoint>& polygon, glm::vec2 normal, float offset);

}  // namespace zel::geometry
