/*
 * Builds, inverts, cleans up, blends and compares transforms made of a 3x3 basis and an origin.
 * Rotation is read through the orthonormalised basis and scale from the raw column lengths;
 * blending takes both parts from each side and rebuilds a transform from them. Shear is therefore
 * not carried through a blend.
 */
#include "engine/math/xform.hpp"

#include <cmath>

namespace zel {

namespace {
// Expects a unit vector: the 0.9 test picks a helper axis that cannot be nearly parallel to v.
glm::vec3 perpendicular_to(const glm::vec3& v) {
  glm::vec3 other = std::fabs(v.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  return glm::normalize(glm::cross(v, other));
}
}  // namespace

Xform Xform::from(const glm::quat& rotation, const glm::vec3& position, const glm::vec3& scale) {
  // Normalising first keeps the columns at unit length, so the lengths after scaling are the scale
  // alone.
  glm::mat3 b = glm::mat3_cast(glm::normalize(rotation));
  b[0] *= scale.x;
  b[1] *= scale.y;
  b[2] *= scale.z;
  return {b, position};
}

Xform Xform::affine_inverse() const {
  glm::mat3 inv = glm::inverse(basis);
  // Solving p = B * x + o gives x = inv * p - inv * o. With scale 2 and origin (4, 0, 0), the
  // inverse has scale 0.5 and origin (-2, 0, 0).
  return {inv, -(inv * origin)};
}

// X keeps its direction, Y loses its part along X, and Z its parts along both, so the order
// decides which axis absorbs shear. Columns of near-zero length get a substitute instead of a
// division by zero. A mirrored basis stays mirrored, because Z is projected and not rebuilt from X
// and Y.
Xform Xform::orthonormalized() const {
  glm::vec3 x = basis[0];
  glm::vec3 y = basis[1];
  glm::vec3 z = basis[2];
  float lx = glm::length(x);
  x = lx > 1e-12f ? x / lx : glm::vec3(1, 0, 0);
  y -= x * glm::dot(x, y);
  float ly = glm::length(y);
  y = ly > 1e-12f ? y / ly : perpendicular_to(x);
  z -= x * glm::dot(x, z) + y * glm::dot(y, z);
  float lz = glm::length(z);
  z = lz > 1e-12f ? z / lz : glm::cross(x, y);
  return {glm::mat3(x, y, z), origin};
}

glm::quat Xform::rotation() const {
  glm::mat3 o = orthonormalized().basis;
  // A mirrored basis has no rotation of its own; take the rotation of its un-mirrored form.
  if (glm::determinant(o) < 0.0f) o = -o;
  return glm::normalize(glm::quat_cast(o));
}

glm::vec3 Xform::scale() const {
  return {glm::length(basis[0]), glm::length(basis[1]), glm::length(basis[2])};
}

Xform Xform::interpolate_with(const Xform& b, float w) const {
  glm::quat r = glm::slerp(rotation(), b.rotation(), w);
  glm::vec3 s = glm::mix(scale(), b.scale(), w);
  return from(r, glm::mix(origin, b.origin, w), s);
}

bool Xform::is_equal_approx(const Xform& b, float eps) const {
  // c serves both as basis column and as origin component. The tolerance is absolute, so it does
  // not grow with large coordinates.
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (std::fabs(basis[c][r] - b.basis[c][r]) > eps) return false;
    }
    if (std::fabs(origin[c] - b.origin[c]) > eps) return false;
  }
  return true;
}

}  // namespace zel
