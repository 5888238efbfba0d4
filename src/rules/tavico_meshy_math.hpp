#pragma once
// Rotation arithmetic of the mentor model tools that needs no platform: the shortest-arc angle
// between two rotations given as quaternions [x, y, z, w] (the order of every data file of ours).
#include <array>

namespace zel {

class TavicoMeshyMath {
 public:
  using Quat = std::array<double, 4>;  // x, y, z, w

  // The angle in degrees of the shortest turn from a to b: the rotation a^-1 * b, taken on the
  // hemisphere of positive scalar part, is 2 asin(|its vector part|). Neither needs to be unit
  // length beyond float noise; the result lies in [0, 180].
  static double angle_deg(const Quat& a, const Quat& b);
};

}  // namespace zel
