/*
 * Checks the rounding and modulo helpers against tables, then holds the C-library number routines
 * to the behaviour of std::to_chars and std::from_chars. In the second half the standard library
 * is the reference, so no expected texts are written out. The two rounding helpers treat negative
 * halves differently on purpose of the tables: snap goes up, round_half_away goes outward.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "core/numbers.hpp"
#include "core/rng.hpp"

namespace zel {
namespace {

struct SnapCase {
  double value, step, expected;
};

class SnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapTest, HalvesGoUp) {
  const auto& c = GetParam();
  // Multiples of 0.01 are mostly inexact in binary, so a few units in the last place are allowed.
  EXPECT_DOUBLE_EQ(snap(c.value, c.step), c.expected) << c.value << " / " << c.step;
}

// Up means towards positive infinity: -0.125 is -12.5 steps and becomes -12, giving -0.12. The
// 0.285 row needs a tolerance, because its stored value lies just under 28.5 steps and would
// otherwise give 0.28.
INSTANTIATE_TEST_SUITE_P(Steps, SnapTest,
                         ::testing::Values(SnapCase{0.285, 0.01, 0.29},    // 0.28499999... in binary
                                           SnapCase{0.125, 0.01, 0.13}, SnapCase{-0.125, 0.01, -0.12},
                                           SnapCase{-0.005, 0.01, 0.0}, SnapCase{60.004, 0.01, 60.0},
                                           SnapCase{31.57894736, 0.01, 31.58}, SnapCase{1.00005, 0.0001, 1.0001},
                                           SnapCase{-1.00005, 0.0001, -1.0}, SnapCase{2.5, 1.0, 3.0},
                                           SnapCase{-2.5, 1.0, -2.0}, SnapCase{87.5, 0.01, 87.5}));

TEST(Numbers, NearestRoundsHalvesAwayFromZero) {
  const double cases[][2] = {{3.5, 4}, {-0.5, -1}, {2.4999, 2}, {-2.5, -3}, {0.5, 1}, {4.05, 4}, {-0.4, 0}};
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c[0]), c[1]) << c[0];
}

TEST(Numbers, WholeNumberTest) {
  EXPECT_TRUE(is_whole(3.0));
  EXPECT_FALSE(is_whole(3.5));
  // The product misses 3 by one unit in the last place and must still count as whole, while an
  // error of 0.001 must not.
  EXPECT_TRUE(is_whole(0.1 * 30));  // 3.0000000000000004
  EXPECT_FALSE(is_whole(3.001));
  EXPECT_TRUE(is_whole(-2.0));
}

TEST(Numbers, PositiveModulo) {
  EXPECT_EQ(posmod(-1, 4), 3);
  EXPECT_EQ(posmod(9, 8), 1);
  // A zero divisor yields 0, where the built-in % would be undefined.
  EXPECT_EQ(posmod(5, 0), 0);
  EXPECT_DOUBLE_EQ(fposmod(-0.5, 4.0), 3.5);
  EXPECT_DOUBLE_EQ(fposmod(8.0, 4.0), 0.0);
}


// The C library's forms stand in for floating-point to_chars and from_chars where the
// standard library lacks them (the web build): they must give the same texts and accept the
// same texts, or a settings file or a data file reads differently on the web.
std::string to_chars_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end pointer gives the length. The shortest form of
  // a double fits easily in 64 characters.
  return std::string(buf, res.ptr);
}

TEST(Numbers, TheCLibraryTextsMatchTheStandardLibrary) {
  const double max = std::numeric_limits<double>::max(), min = std::numeric_limits<double>::min();
  const double tricky[] = {0.1,     0.29,     -0.285,   1.0,        100.0,        1e16,      12345678901234568.0,
                           1e20,    1e21,     1e22,     1e23,       123456.789,   0.0001,    0.00012,
                           1e-5,    1.5e-7,   5e-324,   min,        max,          -max,      1.0 / 3.0,
                           2.0 / 3, 87.5,     60.004,   4.35,       0.3,          1e100,     9007199254740993.0,
                           -0.0,    0.0,      std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : tricky) EXPECT_EQ(detail::shortest_text_c(v), to_chars_text(v)) << to_chars_text(v);
  // And a spread of bit patterns over the whole range.
  Rng rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t bits = rng.next_u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // Random bits give a NaN about once in 2048 draws; those are left out of the comparison.
    if (std::isnan(v)) continue;
    ASSERT_EQ(detail::shortest_text_c(v), to_chars_text(v)) << to_chars_text(v);
  }
}

TEST(Numbers, TheCLibraryReadsWhatTheStandardLibraryReads) {
  // Several texts are ones strtod takes but from_chars does not read in full: a leading plus, a
  // leading space and the 0x prefix.
  const char* texts[] = {"0",      "-0",    "1.5",   "-2.25e3", "1e-5", ".5",     "5.",     "inf",  "-inf",
                         "nan",    "1e400", "1e-400", "5e-324", "+1",   " 1",     "1 ",     "0x10", "-0x1p3",
                         "",       "-",     "e5",     "1e",     "1.2.3", "infinity", "NaN", "12abc", "--1"};
  for (const char* t : texts) {
    double std_value = -7.0, c_value = -7.0;
    std::string_view text(t);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), std_value);
    // from_chars succeeds on a valid prefix, so the end must be checked too: "12abc" reads 12 and
    // stops at the a, and "1e" stops after the 1.
    const bool std_ok = ec == std::errc() && end == text.data() + text.size();
    const bool c_ok = detail::parse_double_c(text, c_value);
    EXPECT_EQ(c_ok, std_ok) << "\"" << t << "\"";
    // NaN differs from itself, so for NaN texts only acceptance is compared.
    if (std_ok && c_ok && !std::isnan(std_value)) {
      EXPECT_EQ(c_value, std_value) << t;
      // -0.0 equals 0.0, so a lost sign would pass the line above.
      EXPECT_EQ(std::signbit(c_value), std::signbit(std_value)) << t;
    }
  }
}

}  // namespace
}  // namespace zel
