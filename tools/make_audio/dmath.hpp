#pragma once
// Math that gives the same bits on every build of the generator: plain IEEE arithmetic, no
// library transcendental functions (whose last bits may differ between builds, optimisation
// levels or libm versions), so the generated audio files come out byte for byte the same.
#include <cmath>

namespace zel::synth {

constexpr double PI = 3.14159265358979323846;
constexpr double TWO_PI = 6.28318530717958647692;

// sin(x): reduced to [-pi/2, pi/2], then a Taylor series (error below 1e-11).
inline double dsin(double x) {
  const double k = std::floor(x / TWO_PI + 0.5);
  // 2π in two parts keeps the reduction accurate for large arguments.
  double r = (x - k * 6.28318530717958623200) - k * 2.44929359829470635445e-16;
  if (r > PI / 2) r = PI - r;
  if (r < -PI / 2) r = -PI - r;
  const double r2 = r * r;
  double t = r, sum = r;
  for (int n = 1; n <= 8; ++n) {
    t *= -r2 / ((2 * n) * (2 * n + 1));
    sum += t;
  }
  return sum;
}

inline double dcos(double x) { return dsin(x + PI / 2); }

// exp(x): x = k·ln2 + r with |r| ≤ ln2/2, a Taylor series for e^r, and an exact scaling by 2^k.
inline double dexp(double x) {
  if (x < -700.0) return 0.0;
  if (x > 700.0) x = 700.0;
  constexpr double LN2 = 0.69314718055994530942;
  const double k = std::floor(x / LN2 + 0.5);
  const double r = (x - k * 0.69314718036912381649) - k * 1.90821492927058770002e-10;
  double t = 1.0, sum = 1.0;
  for (int n = 1; n <= 13; ++n) {
    t *= r / n;
    sum += t;
  }
  return std::ldexp(sum, static_cast<int>(k));
}

inline double dtanh(double x) {
  if (x > 20.0) return 1.0;
  if (x < -20.0) return -1.0;
  const double e = dexp(2.0 * x);
  return (e - 1.0) / (e + 1.0);
}

// 2^x.
inline double dexp2(double x) { return dexp(x * 0.69314718055994530942); }

// The frequency of a MIDI note (A4 = 69 = 440 Hz).
inline double midi_hz(double note) { return 440.0 * dexp2((note - 69.0) / 12.0); }

}  // namespace zel::synth
