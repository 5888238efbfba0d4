// A frame loop with the null window backend on a fixed step, as headless tests run the game.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/platform/frame_loop.hpp"

namespace zel::test {

// Fails the calling test (with the loop's reason) when the loop does not open.
inline std::unique_ptr<FrameLoop> headless_loop(int fixed_fps = 60) {
  FrameLoopConfig config;
  config.window.backend = BackendChoice::Null;
  config.fixed_fps = fixed_fps;
  std::string error;
  auto loop = FrameLoop::open(config, &error);
  EXPECT_TRUE(loop) << error;
  return loop;
}

}  // namespace zel::test
