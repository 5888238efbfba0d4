// Support for the GL frame tests under the leak checker.
//
// The GL driver stack (libepoxy's dispatch tables, Mesa's context objects) keeps a few blocks
// alive until the process exits. One small offscreen window stays open for the whole run so the
// driver stays loaded and those blocks can be traced to it and left alone; closing the last
// window would unload the driver and leave its blocks without a readable origin.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/platform/window.hpp"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libepoxy.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libLLVM\n"
         "leak:libSDL2\n";
}

namespace {

zel::Window* g_driver_keeper = nullptr;  // reachable until exit, on purpose

class KeepGlDriverLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    // Only runs that draw with GL need it.
    bool draws = false;
    auto* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
      const auto* suite = unit->GetTestSuite(i);
      std::string name = suite->name();
      if (suite->test_to_run_count() > 0 &&
          (name == "OffscreenRender" || name == "MaterialFrames" || name == "Window" || name == "GlesContext"))
        draws = true;
    }
    if (!draws) return;
    zel::WindowConfig cfg;
    cfg.width = 16;
    cfg.height = 16;
    if (!g_driver_keeper) g_driver_keeper = zel::Window::open(cfg).release();
  }
};

const auto* g_env = ::testing::AddGlobalTestEnvironment(new KeepGlDriverLoaded);

}  // namespace
