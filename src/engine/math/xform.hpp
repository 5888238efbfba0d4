#pragma once
// A 3D transform held as a basis and an origin. The basis columns are the transformed X, Y and Z
// axes and may carry scale, so a transform is not reduced to rotation + position: code that
// measures scale error or bends bases keeps working on the full matrix.
//
// Quaternions are glm's: glm::quat(w, x, y, z) takes w first, while every data file of ours
// writes [x, y, z, w]. Use quat_from_xyzw / quat_to_xyzw at those boundaries.
#include <array>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zel {

inline glm::quat quat_from_xyzw(float x, float y, float z, float w) { return glm::quat(w, x, y, z); }
inline std::array<float, 4> quat_to_xyzw(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

struct Xform {
  glm::mat3 basis{1.0f};
  glm::vec3 origin{0.0f};

  Xform() = default;
  Xform(const glm::mat3& basis_, const glm::vec3& origin_) : basis(basis_), origin(origin_) {}

  // Rotation, then scale along the rotated axes, then translation.
  static Xform from(const glm::quat& rotation, const glm::vec3& position = glm::vec3(0.0f),
                    const glm::vec3& scale = glm::vec3(1.0f));
  static Xform translation(const glm::vec3& position) { return {glm::mat3(1.0f), position}; }

  // this * other: other's frame expressed in this one's parent frame.
  Xform operator*(const Xform& other) const {
    return {basis * other.basis, basis * other.origin + origin};
  }
  Xform& operator*=(const Xform& other) { return *this = *this * other; }
  glm::vec3 operator*(const glm::vec3& point) const { return basis * point + origin; }
  glm::vec3 xform(const glm::vec3& point) const { return basis * point + origin; }
  glm::vec3 xform_dir(const glm::vec3& dir) const { return basis * dir; }

  // Inverse of any invertible basis (scaled or sheared).
  Xform affine_inverse() const;
  // Basis columns made orthonormal (Gram-Schmidt in X, Y, Z order); the origin is kept.
  Xform orthonormalized() const;
  // The rotation of the orthonormalised basis.
  glm::quat rotation() const;
  // Length of each basis column.
  glm::vec3 scale() const;
  // Rotation by spherical interpolation, scale and origin linearly; w = 0 gives this, 1 gives b.
  Xform interpolate_with(const Xform& b, float w) const;

  bool is_equal_approx(const Xform& b, float eps = 1e-5f) const;
};

}  // namespace zel
