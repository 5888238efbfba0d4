#pragma once
// Small value types of 2D drawing: colours, rectangles, margins and affine transforms. Canvas
// coordinates are a 2D layer's pixels with the origin at the top left and y growing downward,
// so a positive rotation turns clockwise on screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string_view>

namespace zel {

// A colour with straight (not premultiplied) alpha, in display (sRGB) space, each channel 0..1.
using Color = glm::vec4;

// "#rrggbb" or "#rrggbbaa" (the '#' optional); opaque black for anything else.
Color color_hex(std::string_view hex);
inline Color with_alpha(Color c, float alpha) { return {c.r, c.g, c.b, c.a * alpha}; }
// Per channel a + (b - a) * k, opacity included.
inline Color blend(const Color& a, const Color& b, float k) { return a + (b - a) * k; }

struct Rect2 {
  glm::vec2 position{0.0f};
  glm::vec2 size{0.0f};

  Rect2() = default;
  Rect2(glm::vec2 p, glm::vec2 s) : position(p), size(s) {}
  Rect2(float x, float y, float w, float h) : position(x, y), size(w, h) {}

  float left() const { return position.x; }
  float top() const { return position.y; }
  float right() const { return position.x + size.x; }
  float bottom() const { return position.y + size.y; }
  glm::vec2 end() const { return position + size; }
  glm::vec2 center() const { return position + size * 0.5f; }
  bool empty() const { return size.x <= 0.0f || size.y <= 0.0f; }
  bool contains(glm::vec2 p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
  // Grown by the given amounts on each side (negative amounts shrink it).
  Rect2 grown(float left_by, float top_by, float right_by, float bottom_by) const {
    return {position.x - left_by, position.y - top_by, size.x + left_by + right_by, size.y + top_by + bottom_by};
  }
  Rect2 grown(float by) const { return grown(by, by, by, by); }
  // The overlap of two rectangles; an empty rectangle when they do not meet.
  Rect2 intersection(const Rect2& o) const {
    glm::vec2 a = glm::max(position, o.position), b = glm::min(end(), o.end());
    return {a, glm::max(b - a, glm::vec2(0.0f))};
  }
  bool operator==(const Rect2& o) const { return position == o.position && size == o.size; }
};

// Lengths on the four sides of a rectangle.
struct Margins {
  float left = 0, top = 0, right = 0, bottom = 0;

  Margins() = default;
  Margins(float all) : left(all), top(all), right(all), bottom(all) {}
  Margins(float x, float y) : left(x), top(y), right(x), bottom(y) {}
  Margins(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  bool zero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

// p' = x * p.x + y * p.y + origin: the columns of a 2x3 matrix.
struct Affine2 {
  glm::vec2 x{1.0f, 0.0f};
  glm::vec2 y{0.0f, 1.0f};
  glm::vec2 origin{0.0f};

  glm::vec2 apply(glm::vec2 p) const { return x * p.x + y * p.y + origin; }
  glm::vec2 apply_vector(glm::vec2 v) const { return x * v.x + y * v.y; }
  // The transform that applies `o` first, then this one.
  Affine2 operator*(const Affine2& o) const { return {apply_vector(o.x), apply_vector(o.y), apply(o.origin)}; }
  float determinant() const { return x.x * y.y - x.y * y.x; }
  // The inverse map (identity when this one is singular).
  Affine2 inverse() const {
    float d = determinant();
    if (d == 0.0f) return {};
    Affine2 r{{y.y / d, -x.y / d}, {-y.x / d, x.x / d}, {0, 0}};
    r.origin = -r.apply_vector(origin);
    return r;
  }
  // How much lengths grow at most (the larger singular value).
  float max_scale() const;
  // A pure translation (no rotation, scale or skew).
  bool is_translation() const { return x == glm::vec2(1.0f, 0.0f) && y == glm::vec2(0.0f, 1.0f); }
  // Maps axis-aligned rectangles to axis-aligned rectangles (no rotation other than quarter turns, no skew).
  bool keeps_axes() const { return (x.y == 0.0f && y.x == 0.0f) || (x.x == 0.0f && y.y == 0.0f); }

  static Affine2 translation(glm::vec2 t) { return {{1, 0}, {0, 1}, t}; }
  static Affine2 rotation(float radians) {
    float c = std::cos(radians), s = std::sin(radians);
    return {{c, s}, {-s, c}, {0, 0}};
  }
  static Affine2 scaling(glm::vec2 s) { return {{s.x, 0}, {0, s.y}, {0, 0}}; }
  // Shears x by `k` times y: a rectangle becomes a parallelogram leaning right for k > 0.
  static Affine2 skew_x(float k) { return {{1, 0}, {k, 1}, {0, 0}}; }
  // `m` applied about a pivot instead of the origin.
  static Affine2 about(glm::vec2 pivot, const Affine2& m) {
    return translation(pivot) * m * translation(-pivot);
  }
};

}  // namespace zel
