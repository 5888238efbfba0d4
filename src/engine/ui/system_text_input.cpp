// SDL's text input for the widgets that edit text: on while one has the focus, so typed text
// arrives as text events and phones show their on-screen keyboard beside the edited area.
#include <SDL2/SDL.h>

#include <cmath>

#include "engine/ui/ui_system.hpp"

namespace zel {

void system_text_input(bool on, const Rect2& area) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  if (!on) {
    SDL_StopTextInput();
    return;
  }
  SDL_Rect r{int(std::lround(area.left())), int(std::lround(area.top())), int(std::lround(area.size.x)),
             int(std::lround(area.size.y))};
  SDL_SetTextInputRect(&r);
  SDL_StartTextInput();
}

}  // namespace zel
