/*
 * Implements the scalar ramps, angle wrapping and quaternion conversions on top of glm. The
 * functions share no state. Those taking quaternions for Euler angles or angle differences
 * normalise them first, while the swing and twist split uses its inputs as given.
 */
#include "engine/math/rotation.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

double smoothstep(double a, double b, double x) {
  // Equal edges would divide by zero below. Reversed edges work: a = 1, b = 0, x = 0.25 gives s =
  // 0.75 and a result of 0.84375.
  if (a == b) return x < a ? 0.0 : 1.0;
  double s = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return s * s * (3.0 - 2.0 * s);
}

// Shifting by PI puts the seam at the half turn: 3pi/2 becomes 5pi/2, wraps to pi/2 and returns
// -pi/2. An input of pi returns -pi.
double wrap_angle(double radians) { return fposmod(radians + PI, TAU) - PI; }

float heading(const Xform& xform) { return std::atan2(xform.basis[2].x, xform.basis[2].z); }

glm::quat shortest_arc(const glm::vec3& from, const glm::vec3& to) {
  float lf = glm::length(from);
  float lt = glm::length(to);
  if (lf < 1e-12f || lt < 1e-12f) return glm::quat(1, 0, 0, 0);
  glm::vec3 a = from / lf;
  glm::vec3 b = to / lt;
  float d = glm::dot(a, b);
  if (d >= 1.0f - 1e-7f) return glm::quat(1, 0, 0, 0);
  // Near opposite directions 1 + d and the cross product both vanish, leaving nothing to
  // normalise, so a half turn (w = 0) is built directly. The helper axis is X unless a lies close
  // to X, which keeps the cross product well away from zero.
  if (d <= -1.0f + 1e-7f) {
    glm::vec3 other = std::fabs(a.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    glm::vec3 axis = glm::normalize(glm::cross(a, other));
    return glm::quat(0.0f, axis.x, axis.y, axis.z);
  }
  glm::vec3 c = glm::cross(a, b);
  // (1 + cos t, sin t * axis) is parallel to (cos t/2, sin t/2 * axis), so normalising halves the
  // angle without trigonometry. At 90 degrees, (1, axis) becomes about (0.707, 0.707 * axis).
  return glm::normalize(glm::quat(1.0f + d, c.x, c.y, c.z));
}

glm::vec3 euler_yxz(const glm::quat& q) {
  glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // m[column][row]; for R = Ry Rx Rz: row 1, column 2 is -sin(x).
  float m12 = m[2][1];
  glm::vec3 e(0.0f);
  if (m12 < 1.0f - 1e-6f) {
    if (m12 > -1.0f + 1e-6f) {
      e.x = std::asin(-m12);
      e.y = std::atan2(m[2][0], m[2][2]);
      e.z = std::atan2(m[0][1], m[1][1]);
      return e;
    }
    e.x = static_cast<float>(PI / 2.0);
  } else {
    e.x = static_cast<float>(-PI / 2.0);
  }
  // At the poles y and z turn about the same line, so z is set to 0 and column 0, then (cos y, 0,
  // -sin y), yields the whole turn.
  e.y = std::atan2(-m[0][2], m[0][0]);
  e.z = 0.0f;
  return e;
}

glm::quat from_euler_yxz(const glm::vec3& angles) {
  return glm::angleAxis(angles.y, glm::vec3(0, 1, 0)) * glm::angleAxis(angles.x, glm::vec3(1, 0, 0)) *
         glm::angleAxis(angles.z, glm::vec3(0, 0, 1));
}

float angle_between(const glm::quat& q1, const glm::quat& q2) {
  // q and -q are the same rotation, hence the absolute value. Rounding can push the dot product
  // above 1, where acos gives NaN, hence the min.
  float d = std::fabs(glm::dot(glm::normalize(q1), glm::normalize(q2)));
  return 2.0f * std::acos(std::min(1.0f, d));
}

SwingTwist swing_twist(const glm::quat& q, const glm::vec3& axis) {
  glm::vec3 v(q.x, q.y, q.z);
  // Projects the vector part of q onto the axis; a non-unit axis would scale p and falsify the
  // twist angle.
  glm::vec3 p = axis * glm::dot(v, axis);
  glm::quat twist(q.w, p.x, p.y, p.z);
  float len = glm::length(twist);
  if (len < 1e-9f) {
    twist = glm::quat(1, 0, 0, 0);
  } else {
    twist = twist / len;
  }
  // Dividing the twist out on the right is what makes swing * twist give q back.
  return {q * glm::inverse(twist), twist};
}

}  // namespace zel
