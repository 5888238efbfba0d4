/*
 * Measures how far apart two orientations are by forming the relative rotation a^-1 * b and
 * reading the angle from the length of its vector part.
 */
#include "rules/tavico_meshy_math.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

double TavicoMeshyMath::angle_deg(const Quat& a, const Quat& b) {
  // a^-1 = conjugate(a) for a unit quaternion: (-ax, -ay, -az, aw).
  const double ax = -a[0], ay = -a[1], az = -a[2], aw = a[3];
  const double bx = b[0], by = b[1], bz = b[2], bw = b[3];
  double x = aw * bx + ax * bw + ay * bz - az * by;
  double y = aw * by - ax * bz + ay * bw + az * bx;
  double z = aw * bz + ax * by - ay * bx + az * bw;
  double w = aw * bw - ax * bx - ay * by - az * bz;
  if (w < 0.0) {
    x = -x;
    y = -y;
    z = -z;
  }
  // For a 90 degree turn the length is about 0.7071, whose arcsine is 45 degrees, doubled to 90.
  // Rounding can push it just over 1, where asin would give NaN, hence the cap.
  const double len = std::sqrt(x * x + y * y + z * z);
  return 2.0 * std::asin(std::min(len, 1.0)) * 180.0 / 3.14159265358979323846;
}

}  // namespace zel
