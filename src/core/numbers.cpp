#include "core/numbers.hpp"

#include <cmath>

namespace zel {

namespace {
// Relative slack that absorbs representation error of the quotient value / step.
double noise(double q) { return std::max(1e-9, std::fabs(q) * 1e-12); }
}  // namespace

double snap(double value, double step) {
  if (!(step > 0.0) || !std::isfinite(value)) return value;
  double q = value / step;
  double r = std::floor(q + 0.5 + noise(q));
  double out = r * step;
  // Express the result with the fewest decimals the step allows (0.29, not 0.29000000000000004).
  double inv = 1.0 / step;
  if (std::fabs(inv - std::round(inv)) < 1e-9 && inv <= 1e12) out = r / std::round(inv);
  return out == 0.0 ? 0.0 : out;
}

double round_half_away(double value) {
  if (!std::isfinite(value)) return value;
  double a = std::fabs(value);
  double r = std::floor(a + 0.5 + noise(a));
  return value < 0 ? -r : r;
}

bool is_whole(double value, double tolerance) {
  if (!std::isfinite(value)) return false;
  return std::fabs(value - std::round(value)) <= tolerance;
}

std::int64_t posmod(std::int64_t a, std::int64_t m) {
  if (m <= 0) return 0;
  std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

double fposmod(double a, double m) {
  if (!(m > 0.0)) return 0.0;
  double r = std::fmod(a, m);
  if (r < 0) r += m;
  if (r >= m) r -= m;
  return r;
}

bool finite_in(double value, double lo, double hi) {
  return std::isfinite(value) && value >= lo && value <= hi;
}

}  // namespace zel
