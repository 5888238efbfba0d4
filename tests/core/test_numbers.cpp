#include <gtest/gtest.h>

#include "core/numbers.hpp"

namespace zel {
namespace {

struct SnapCase {
  double value, step, expected;
};

class SnapTest : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapTest, HalvesGoUp) {
  const auto& c = GetParam();
  EXPECT_DOUBLE_EQ(snap(c.value, c.step), c.expected) << c.value << " / " << c.step;
}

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
  EXPECT_TRUE(is_whole(0.1 * 30));  // 3.0000000000000004
  EXPECT_FALSE(is_whole(3.001));
  EXPECT_TRUE(is_whole(-2.0));
}

TEST(Numbers, PositiveModulo) {
  EXPECT_EQ(posmod(-1, 4), 3);
  EXPECT_EQ(posmod(9, 8), 1);
  EXPECT_EQ(posmod(5, 0), 0);
  EXPECT_DOUBLE_EQ(fposmod(-0.5, 4.0), 3.5);
  EXPECT_DOUBLE_EQ(fposmod(8.0, 4.0), 0.0);
}

}  // namespace
}  // namespace zel
