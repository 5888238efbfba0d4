#pragma once
// Rotations of bases that are rotations up to rounding, as the floor modifiers produce them:
// cleaned through their quaternion, which is far cheaper than column-by-column
// orthonormalisation. A basis that carries scale or a mirror takes the general road.
#include <algorithm>
#include <cmath>

#include "engine/math/xform.hpp"

namespace zel {

inline bool is_rotation_basis(const glm::mat3& m) {
  const float worst = std::max({std::fabs(glm::dot(m[0], m[0]) - 1.0f), std::fabs(glm::dot(m[1], m[1]) - 1.0f),
                                std::fabs(glm::dot(m[2], m[2]) - 1.0f)});
  return worst < 1e-3f && glm::determinant(m) > 0.0f;
}

// The rotation of a basis (Xform::rotation's answer).
inline glm::quat rotation_of(const glm::mat3& m) {
  return is_rotation_basis(m) ? glm::normalize(glm::quat_cast(m)) : Xform(m, glm::vec3(0.0f)).rotation();
}

// The basis made orthonormal.
inline glm::mat3 orthonormal_basis(const glm::mat3& m) {
  return is_rotation_basis(m) ? glm::mat3_cast(glm::normalize(glm::quat_cast(m)))
                              : Xform(m, glm::vec3(0.0f)).orthonormalized().basis;
}

}  // namespace zel
