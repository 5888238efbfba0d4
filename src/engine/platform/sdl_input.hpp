#pragma once
// The SDL2 input backend: turns SDL's events into DeviceEvents and notices on an input router.
//
// - Keys: the physical key from the scancode, the logical key from the keycode (upper-case
//   ASCII letters, our own named keys; never SDL's own codes), repeats as echoes, Shift, Ctrl
//   and Alt held. The Android back button is the key Back and also a back request.
// - Pads: SDL game controllers, those present at start and those plugged in later, each with a
//   device number (the lowest free one) kept while it stays connected; connect and disconnect
//   notices carry the pad's name. Joysticks that are not game controllers are ignored.
// - Mouse and touch: positions in the view's pixels; mouse events SDL makes from touches are
//   flagged as emulated; fingers take the lowest free index when they go down.
// - Window: focus lost and gained, application paused and resumed, view resized, close
//   requested (the window's and the system's quit, once per poll).
// - Time: each event's SDL time mapped onto the game clock by an offset taken when the backend
//   starts, never later than the poll; with a virtual clock (fixed-step runs) the poll's time.
//
// It starts SDL's game-controller subsystem itself. Pads deliver events while no window has
// focus only with SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS=1 (headless runs and tests).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "engine/platform/input_event.hpp"

union SDL_Event;

namespace zel {

class InputRouter;

// SDL's keys in our codes.
KeyId key_from_scancode(int scancode);
KeyId key_from_keycode(int keycode);

class SdlInput {
 public:
  // `virtual_time`: stamp every event with the poll's time (fixed-step runs).
  SdlInput(InputRouter& router, const Clock& clock, bool virtual_time = false);
  ~SdlInput();
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  // The window whose coordinates and size the pointer events are read against (SDL_Window*);
  // without one, positions are taken as they come and fingers span the view size.
  void set_window(void* sdl_window) { _window = sdl_window; }
  void set_view_size(int width, int height);
  // Called with the view's new size in pixels before the resize notice is queued.
  void on_view_resized(std::function<void(int, int)> fn) { _on_resize = std::move(fn); }

  // Takes every pending SDL event.
  void pump();
  // For a caller that polls SDL itself: start the poll, then hand each event over.
  void begin_poll();
  void handle(const SDL_Event& event);

 private:
  struct Pad {
    int device;
    std::int32_t instance;
    void* controller;  // SDL_GameController*
    std::string name;
  };
  struct Finger {
    std::int64_t touch;
    std::int64_t finger;
    int index;
  };

  std::int64_t stamp(std::uint32_t sdl_ms) const;
  void open_pad(int joystick_index);
  void close_pad(std::int32_t instance);
  const Pad* pad_of(std::int32_t instance) const;
  float pixel_scale() const;
  void forget_fingers() { _fingers.clear(); }

  InputRouter& _router;
  const Clock& _clock;
  bool _virtual_time;
  bool _started = false;
  void* _window = nullptr;
  std::function<void(int, int)> _on_resize;
  int _view_w = 1280, _view_h = 720;
  std::int64_t _offset_usec = 0;  // game clock minus SDL's clock, taken at start
  std::int64_t _poll_usec = 0;
  std::uint64_t _poll_ticks = 0;
  bool _close_queued = false;  // one close request per poll
  std::vector<Pad> _pads;
  std::vector<Finger> _fingers;
};

}  // namespace zel
