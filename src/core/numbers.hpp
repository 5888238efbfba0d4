#pragma once
// Rounding rules shared by the whole game. Both snap helpers first remove floating-point noise,
// so 0.285 (stored as 0.28499999...) snaps to 0.29 like the decimal it stands for.
#include <cstdint>
#include <string>
#include <string_view>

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

// Text for a double as std::to_chars writes it: the fewest digits that read back to the same
// value, plain or with an exponent, whichever is shorter ("0.29", "1e+20", "inf", "nan").
std::string shortest_text(double value);
// Reads a whole text as a double as std::from_chars does: no leading space or '+', no hex,
// "inf" and "nan" accepted; false when the text is not one or is out of range.
bool parse_double(std::string_view text, double& out);

namespace detail {
// The same two through the C library, for standard libraries without floating-point
// to_chars and from_chars (the web build's); compiled everywhere so the desktop tests hold
// them to the standard library's answers.
std::string shortest_text_c(double value);
bool parse_double_c(std::string_view text, double& out);
}  // namespace detail

}  // namespace zel
