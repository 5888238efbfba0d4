// The zelvora executable. Until the training scene stands it loads every packaged data set the
// game stands on, checks each one and reports on the console (data_check.hpp), then shows the
// indoor arena under its stage lights: in a window on a desktop with a display, offscreen where
// there is none, or with no GL at all under "--renderer=null". "--frames=N" ends the arena after N frames (without a
// display it ends after 120). The exit status is non-zero when any data set fails to load or to
// validate, or the arena cannot be shown.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data_check.hpp"
#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/showcase.hpp"

namespace {

using namespace zel;

bool display_present() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::string(driver) == "offscreen") return false;
  return (x11 && *x11) || (wayland && *wayland);
}

bool show_arena(const std::vector<std::string>& args) {
  WindowConfig config;
  int frames = display_present() ? 0 : 120;
  for (const auto& a : args) {
    if (a == "--renderer=null") config.backend = BackendChoice::Null;
    if (a.rfind("--frames=", 0) == 0) frames = std::max(1, std::atoi(a.c_str() + 9));
  }
  ShowcaseRun run = run_showcase_window(config, frames);
  if (!run.ok) {
    console::tagged("zelvora", "não foi possível mostrar a arena: " + run.error);
    return false;
  }
  console::tagged("zelvora", strf("arena: %d quadros, renderizador %s, %s", run.frames, run.renderer.c_str(),
                                  run.has_display ? "na tela" : (run.draws_pixels ? "fora da tela" : "sem GL")));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool ok = app::check_data();
  ok &= show_arena(args);
  return ok ? 0 : 1;
}
