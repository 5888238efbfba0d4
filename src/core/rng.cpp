/*
 * Produces a repeatable stream of random values from one seed, plus a text hash that uses no
 * generator state. Fresh randomness comes from next_u64(), so the number and order of draws decide
 * the later values. Reseeding also drops the kept Gaussian half, or the next normal value would
 * still come from the old stream.
 */
#include "core/rng.hpp"

#include <cmath>

namespace zel {

namespace {
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Rng::set_seed(std::uint64_t seed) {
  _seed = seed;
  std::uint64_t x = seed;
  for (auto& s : _s) s = splitmix64(x);
  _has_spare = false;
  _spare = 0.0;
}

std::uint64_t Rng::next_u64() {
  const std::uint64_t result = rotl(_s[1] * 5, 7) * 9;
  const std::uint64_t t = _s[1] << 17;
  _s[2] ^= _s[0];
  _s[3] ^= _s[1];
  _s[1] ^= _s[2];
  _s[0] ^= _s[3];
  _s[2] ^= t;
  _s[3] = rotl(_s[3], 45);
  return result;
}

// Keeps the top 53 bits, as many as a double's significand holds, and scales by 2^-53, so the
// result stays below 1.0.
double Rng::randf() { return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0); }

double Rng::randf_range(double from, double to) { return from + (to - from) * randf(); }

std::int64_t Rng::randi_range(std::int64_t from, std::int64_t to) {
  if (from > to) std::swap(from, to);
  // Unsigned arithmetic: the span of a wide range does not fit a signed integer.
  const std::uint64_t base = static_cast<std::uint64_t>(from);
  const std::uint64_t span = static_cast<std::uint64_t>(to) - base + 1;
  // A full 64-bit range has 2^64 values, which wraps to 0; the raw draw already covers it, and the
  // modulo below would divide by zero.
  if (span == 0) return static_cast<std::int64_t>(next_u64());
  // Rejection keeps the draw unbiased.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
  std::uint64_t v;
  do {
    v = next_u64();
  } while (v >= limit);
  return static_cast<std::int64_t>(base + v % span);
}

double Rng::randfn(double mean, double deviation) {
  if (_has_spare) {
    _has_spare = false;
    return mean + deviation * _spare;
  }
  double u1;
  do {
    u1 = randf();
  } while (u1 <= 0.0);
  const double u2 = randf();
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double theta = 2.0 * 3.14159265358979323846 * u2;
  // Stored unscaled, so the next call applies its own mean and deviation to it and draws nothing.
  _spare = r * std::sin(theta);
  _has_spare = true;
  return mean + deviation * r * std::cos(theta);
}

std::uint64_t hash64(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace zel
