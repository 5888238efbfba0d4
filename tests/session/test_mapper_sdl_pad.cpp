// A virtual SDL game controller through the SDL input backend into the input mapper.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/input_router.hpp"
#include "engine/platform/sdl_input.hpp"
#include "engine/scene/tree.hpp"
#include "session/input_mapper.hpp"
#include "support/virtual_pad.hpp"

namespace zel {
namespace {

// Plugs in a virtual controller, presses and releases one button, unplugs it, and compares the
// whole log of commands and device notices in order. The frame lambda pumps SDL, opens the input
// frame and then runs the tree, and each button change gets a frame of its own.
TEST(MapperSdlPad, AVirtualPadsXIssuesPowerFromTheGamepad) {
  // Without this hint SDL drops joystick events while no window of the program has focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  SceneTree tree;
  auto* mapper = tree.root()->make_child<InputMapper>();
  std::vector<std::string> log;
  mapper->command_issued.connect([&](const std::string& a, const std::string& m, const std::string& d) {
    // The source is read inside the callback, while this command is still the last one.
    log.push_back(a + "/" + m + "/" + d + "/" + mapper->last_command_source());
  });
  mapper->device_changed.connect([&](const std::string& d) { log.push_back(d); });
  {
    // The block destroys this object before SDL_QuitSubSystem shuts the subsystems down.
    SdlInput input(tree.input(), tree.clock());
    auto frame = [&] {
      input.pump();
      tree.input().begin_frame();
      tree.process_frame(1.0 / 60.0);
    };
    const int index = test::attach_virtual_pad("Controle Virtual");
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr) << SDL_GetError();
    frame();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_X, 1);
    frame();
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_X, 0);
    frame();
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
    // One more frame lets the removal reach the log as the closing keyboard notice.
    frame();
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  // The pad's connection comes before the first frame's end, so its first notice names it.
  EXPECT_EQ(log, (std::vector<std::string>{"Teclado + Gamepad: Controle Virtual", "Teclado + Gamepad: Controle Virtual",
                                           "power//neutral/gamepad", "Teclado"}));
}

}  // namespace
}  // namespace zel
