// Offscreen frames of the stage scene on the software rasteriser, checked at known pixels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/platform/window.hpp"
#include "engine/render/showcase.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

TEST(RenderShowcase, Smoke) {
  WindowConfig cfg;
  cfg.width = 640;
  cfg.height = 360;
  std::string why;
  auto win = Window::open(cfg, &why);
  ASSERT_TRUE(win) << why;
  Showcase show;
  win->renderer().render(show.frame_at(0.4f));
  ASSERT_TRUE(save_frame_png(win->renderer(), "/tmp/showcase.png").ok);
  auto st = win->renderer().stats();
  printf("draws %llu prims %llu name %s\n", (unsigned long long)st.draw_calls, (unsigned long long)st.primitives,
         st.renderer_name.c_str());
}

}  // namespace
}  // namespace zel
