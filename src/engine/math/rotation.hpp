#pragma once
// Scalar and rotation helpers used by every weight, ramp and bone correction of the body.
// Angles are radians unless a name says degrees.
#include <utility>

#include "core/numbers.hpp"
#include "engine/math/xform.hpp"

namespace zel {

inline constexpr double PI = 3.14159265358979323846;
inline constexpr double TAU = 2.0 * PI;

// 3s^2 - 2s^3 with s = (x - a) / (b - a) clamped to [0, 1]. With a == b it is a step at a.
double smoothstep(double a, double b, double x);
inline double smoothstep(double x) { return smoothstep(0.0, 1.0, x); }

// x modulo m in [0, m) for negative x too is zel::fposmod (core/numbers.hpp).

// An angle brought into [-pi, pi).
double wrap_angle(double radians);

// Nearest multiple of step, halves upward (the one snapping rule of the game).
inline double snapped(double value, double step) { return snap(value, step); }

inline double deg_to_rad(double deg) { return deg * PI / 180.0; }
inline double rad_to_deg(double rad) { return rad * 180.0 / PI; }

// Heading of a transform: atan2 of the x and z components of its basis's Z axis, so a body
// facing +Z has heading 0 and one facing +X has heading pi/2.
float heading(const Xform& xform);

// The smallest rotation taking direction `from` onto direction `to` (neither needs to be unit).
// Opposite directions give a half turn about an axis perpendicular to `from`; a zero vector gives
// the identity.
glm::quat shortest_arc(const glm::vec3& from, const glm::vec3& to);

// Euler angles (x, y, z) of the rotation R = Ry(y) * Rx(x) * Rz(z). The y component is the yaw
// the Parts read. At x = +-pi/2 the z angle is folded into y.
glm::vec3 euler_yxz(const glm::quat& q);
glm::quat from_euler_yxz(const glm::vec3& angles);

// Angle of the rotation q1^-1 * q2, in [0, pi].
float angle_between(const glm::quat& q1, const glm::quat& q2);

// The rotation of `angle` radians about a unit `axis`, right-handed.
inline glm::quat axis_angle(const glm::vec3& axis, float angle) { return glm::angleAxis(angle, axis); }

// Splits q into swing * twist, where twist turns about `axis` (unit) and swing moves the axis.
// A rotation that turns the axis by a half turn has no defined twist: twist is the identity.
struct SwingTwist {
  glm::quat swing;
  glm::quat twist;
};
SwingTwist swing_twist(const glm::quat& q, const glm::vec3& axis);

}  // namespace zel
