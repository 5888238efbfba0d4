// Screen queries on SDL's offscreen driver and without a window.
#include <gtest/gtest.h>

#include "engine/platform/screen.hpp"

namespace zel {
namespace {

// Opens a window from a config and checks the figures query_screen derives from it, first with the
// default backend choice and then on the null backend, where the window itself serves as the
// screen.
TEST(Screen, OffscreenWindowReportsItsSizeAndAScaleOfAtLeastAHalf) {
  WindowConfig cfg;
  cfg.width = 640;
  cfg.height = 360;
  std::string why;
  auto win = Window::open(cfg, &why);
  ASSERT_TRUE(win) << why;
  ScreenInfo s = query_screen(*win);
  EXPECT_EQ(s.window_size, glm::ivec2(640, 360));
  EXPECT_GE(s.scale, 0.5f);
  EXPECT_GT(s.dpi, 0.0f);
  EXPECT_EQ(s.view_size, glm::vec2(640, 360));
  EXPECT_FALSE(s.screen.empty());
  EXPECT_FALSE(s.safe_area.empty());
  // Intersecting with the screen gives the safe area back unchanged only when it lies wholly
  // inside the screen.
  EXPECT_EQ(s.safe_area.intersection(s.screen), s.safe_area);
}

TEST(Screen, WithoutAWindowTheScreenIsTheWindowAtScaleOne) {
  WindowConfig cfg;
  cfg.width = 300;
  cfg.height = 200;
  cfg.backend = BackendChoice::Null;
  auto win = Window::open(cfg);
  ASSERT_TRUE(win);
  ScreenInfo s = query_screen(*win);
  EXPECT_EQ(s.window_size, glm::ivec2(300, 200));
  EXPECT_FLOAT_EQ(s.scale, 1.0f);
  EXPECT_EQ(s.screen, Rect2(0, 0, 300, 200));
  EXPECT_EQ(s.safe_area, s.screen);
}

}  // namespace
}  // namespace zel
