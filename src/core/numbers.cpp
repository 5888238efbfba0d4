#include "core/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

// Floating-point std::to_chars and std::from_chars are missing from some standard libraries
// (the web build's); there the same forms come from the C library, in its default locale.
std::string shortest_text(double value) {
#if defined(__cpp_lib_to_chars)
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
#else
  return detail::shortest_text_c(value);
#endif
}

bool parse_double(std::string_view text, double& out) {
#if defined(__cpp_lib_to_chars)
  double d = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = d;
  return true;
#else
  return detail::parse_double_c(text, out);
#endif
}

namespace detail {

std::string shortest_text_c(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";
  char sci[48];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, value);
    if (std::strtod(sci, nullptr) == value) break;
  }
  // sci is [-]d[.ddd]e(+|-)XX: its digits and exponent give the plain form too.
  std::string text(sci);
  const bool negative = text[0] == '-';
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string plain = negative ? "-" : "";
  if (exponent < 0) {
    plain += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
  } else if (std::size_t(exponent) + 1 >= digits.size()) {
    char whole[320];  // a whole number is written with all its exact digits
    std::snprintf(whole, sizeof whole, "%.0f", value);
    plain = whole;
  } else {
    plain += digits.substr(0, std::size_t(exponent) + 1) + "." + digits.substr(std::size_t(exponent) + 1);
  }
  return plain.size() <= text.size() ? plain : text;
}

bool parse_double_c(std::string_view text, double& out) {
  std::string_view body = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (body.empty() || std::isspace(static_cast<unsigned char>(body[0])) || body[0] == '+' || body[0] == '-') return false;
  if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) return false;
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return false;
  if (errno == ERANGE && (d == 0.0 || std::isinf(d))) return false;  // beyond the doubles, not merely subnormal
  out = d;
  return true;
}

}  // namespace detail
}  // namespace zel
