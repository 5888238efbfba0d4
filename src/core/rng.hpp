#pragma once
// Seeded random numbers and string hashes that give the same results on every platform and
// compiler (saved, compared and sent values depend on them): xoshiro256** seeded through
// splitmix64, Box–Muller for the Gaussian, FNV-1a for the hash.
#include <cstdint>
#include <string_view>

namespace zel {

class Rng {
 public:
  explicit Rng(std::uint64_t seed = 0) { set_seed(seed); }
  void set_seed(std::uint64_t seed);
  std::uint64_t seed() const { return _seed; }

  std::uint64_t next_u64();
  std::uint32_t next_u32() { return static_cast<std::uint32_t>(next_u64() >> 32); }
  double randf();                                   // [0, 1)
  double randf_range(double from, double to);       // [from, to)
  std::int64_t randi_range(std::int64_t from, std::int64_t to);  // inclusive; order-insensitive
  double randfn(double mean = 0.0, double deviation = 1.0);       // normal distribution

 private:
  std::uint64_t _seed = 0;
  std::uint64_t _s[4] = {0, 0, 0, 0};
  bool _has_spare = false;
  double _spare = 0.0;
};

std::uint64_t hash64(std::string_view text);

}  // namespace zel
