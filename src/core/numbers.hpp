#pragma once
// Rounding rules shared by the whole game. Both snap helpers first remove floating-point noise,
// so 0.285 (stored as 0.28499999...) snaps to 0.29 like the decimal it stands for.
#include <cstdint>

namespace zel {

// Nearest multiple of step, halves toward +infinity.
double snap(double value, double step);
// Nearest integer, halves away from zero (3.5 -> 4, -0.5 -> -1).
double round_half_away(double value);
// True when value is an integer up to floating-point noise (3.0 yes, 3.5 no).
bool is_whole(double value, double tolerance = 1e-9);
// Modulo with a non-negative result for a positive modulus.
std::int64_t posmod(std::int64_t a, std::int64_t m);
double fposmod(double a, double m);
// Finite and within [lo, hi].
bool finite_in(double value, double lo, double hi);

}  // namespace zel
