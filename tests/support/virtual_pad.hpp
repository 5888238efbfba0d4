#pragma once
// A virtual SDL game controller with every standard button (Misc1 included) and axis, for the
// tests that drive pads through the SDL input backend. SDL's joystick subsystem must be up.
#include <SDL.h>

namespace zel::test {

// The joystick index of the new pad, negative (SDL_GetError says why) when it failed.
inline int attach_virtual_pad(const char* name) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MISC1 + 1;
  desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_MISC1 + 1)) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace zel::test
