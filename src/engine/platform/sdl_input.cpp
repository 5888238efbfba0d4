/*
 * Feeds an input router from SDL's event queue. A poll starts with begin_poll, which fixes the
 * times that stamp measures against and rearms the close request; handle then translates events
 * one by one and injects the results. Pads and fingers live in two small tables that map SDL's ids
 * to our low numbers, so a button, axis or drag from something not in its table is dropped.
 * Pointer positions are scaled to pixels with the window when one is set, otherwise left as they
 * come or spread over the stored view size.
 */
#include "engine/platform/sdl_input.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/input_router.hpp"

namespace zel {

// Runs of keys are mapped by their distance from the first one, so KeyId must keep letters, digits
// 1 to 9, F1 to F12 and keypad 1 to 9 contiguous and in SDL's order. The C key, for example, is
// SDL_SCANCODE_A + 2 and becomes KeyId::A + 2.
KeyId key_from_scancode(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return static_cast<KeyId>(int(KeyId::A) + scancode - SDL_SCANCODE_A);
  }
  // SDL places 0 after 9, both here and on the keypad, so the two zeros fall outside these runs
  // and are handled in the switch.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return static_cast<KeyId>(int(KeyId::Digit1) + scancode - SDL_SCANCODE_1);
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return static_cast<KeyId>(int(KeyId::F1) + scancode - SDL_SCANCODE_F1);
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return static_cast<KeyId>(int(KeyId::Kp1) + scancode - SDL_SCANCODE_KP_1);
  }
  switch (scancode) {
    case SDL_SCANCODE_0: return KeyId::Digit0;
    case SDL_SCANCODE_RETURN: return KeyId::Enter;
    case SDL_SCANCODE_ESCAPE: return KeyId::Escape;
    case SDL_SCANCODE_BACKSPACE: return KeyId::Backspace;
    case SDL_SCANCODE_TAB: return KeyId::Tab;
    case SDL_SCANCODE_SPACE: return KeyId::Space;
    case SDL_SCANCODE_MINUS: return KeyId::Minus;
    case SDL_SCANCODE_EQUALS: return KeyId::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return KeyId::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyId::BracketRight;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return KeyId::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyId::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyId::Apostrophe;
    case SDL_SCANCODE_GRAVE: return KeyId::Grave;
    case SDL_SCANCODE_COMMA: return KeyId::Comma;
    case SDL_SCANCODE_PERIOD: return KeyId::Period;
    case SDL_SCANCODE_SLASH: return KeyId::Slash;
    case SDL_SCANCODE_CAPSLOCK: return KeyId::CapsLock;
    case SDL_SCANCODE_INSERT: return KeyId::Insert;
    case SDL_SCANCODE_HOME: return KeyId::Home;
    case SDL_SCANCODE_PAGEUP: return KeyId::PageUp;
    case SDL_SCANCODE_DELETE: return KeyId::Delete;
    case SDL_SCANCODE_END: return KeyId::End;
    case SDL_SCANCODE_PAGEDOWN: return KeyId::PageDown;
    case SDL_SCANCODE_RIGHT: return KeyId::Right;
    case SDL_SCANCODE_LEFT: return KeyId::Left;
    case SDL_SCANCODE_DOWN: return KeyId::Down;
    case SDL_SCANCODE_UP: return KeyId::Up;
    case SDL_SCANCODE_KP_DIVIDE: return KeyId::KpDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyId::KpMultiply;
    case SDL_SCANCODE_KP_MINUS: return KeyId::KpSubtract;
    case SDL_SCANCODE_KP_PLUS: return KeyId::KpAdd;
    case SDL_SCANCODE_KP_ENTER: return KeyId::KpEnter;
    case SDL_SCANCODE_KP_0: return KeyId::Kp0;
    case SDL_SCANCODE_KP_PERIOD: return KeyId::KpPeriod;
    case SDL_SCANCODE_APPLICATION:
    case SDL_SCANCODE_MENU: return KeyId::Menu;
    // Left and right modifiers collapse into one key, so a receiver cannot tell them apart, and
    // releasing one side reports the key up even while the other side is still held.
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return KeyId::Shift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return KeyId::Ctrl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return KeyId::Alt;
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return KeyId::Meta;
    case SDL_SCANCODE_AC_BACK: return KeyId::Back;
    default: return KeyId::Unknown;
  }
}

KeyId key_from_keycode(int keycode) {
  // Keys without a character are their scancode with a mark; keypad keys among them.
  if (keycode & SDLK_SCANCODE_MASK) return key_from_scancode(keycode & ~SDLK_SCANCODE_MASK);
  // These keys have control characters as their keycodes, so they carry no scancode mark and would
  // otherwise fall through to Unknown.
  switch (keycode) {
    case SDLK_RETURN: return KeyId::Enter;
    case SDLK_ESCAPE: return KeyId::Escape;
    case SDLK_BACKSPACE: return KeyId::Backspace;
    case SDLK_TAB: return KeyId::Tab;
    case SDLK_DELETE: return KeyId::Delete;
    default: break;
  }
  if (keycode >= 32 && keycode < 127) return key_for_char(char32_t(keycode));
  // The value itself becomes the KeyId, without a named enumerator: é (0xE9) arrives as 0xE9. The
  // upper bound is one past the last Unicode code point.
  if (keycode >= 128 && keycode < 0x110000) return static_cast<KeyId>(keycode);  // a layout's own character
  return KeyId::Unknown;
}

namespace {

// The KMOD masks cover the left and right bits together, so either side sets the flag.
KeyMods mods_of(Uint16 mod) { return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0}; }

// Returns 0 for a button with no counterpart here; handle relies on that to drop the event.
int mouse_button_of(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return int(MouseButtonId::Left);
    case SDL_BUTTON_MIDDLE: return int(MouseButtonId::Middle);
    case SDL_BUTTON_RIGHT: return int(MouseButtonId::Right);
    case SDL_BUTTON_X1: return int(MouseButtonId::Extra1);
    case SDL_BUTTON_X2: return int(MouseButtonId::Extra2);
    default: return 0;
  }
}

// Rebuilds SDL's held-button bits one at a time, because our mask has its own layout, given by
// mouse_button_mask. Bits not in the table are ignored.
int mouse_mask_of(Uint32 state) {
  int out = 0;
  const std::pair<Uint32, MouseButtonId> bits[] = {{SDL_BUTTON_LMASK, MouseButtonId::Left},
                                                   {SDL_BUTTON_MMASK, MouseButtonId::Middle},
                                                   {SDL_BUTTON_RMASK, MouseButtonId::Right},
                                                   {SDL_BUTTON_X1MASK, MouseButtonId::Extra1},
                                                   {SDL_BUTTON_X2MASK, MouseButtonId::Extra2}};
  for (auto [bit, id] : bits) {
    if (state & bit) out |= mouse_button_mask(id);
  }
  return out;
}

float axis_value(int axis, Sint16 raw) {
  // Sint16 reaches one further below zero than above, so -32768 / 32767 comes out slightly under
  // -1; the clamps below bring it back into range. Triggers are limited to 0..1 and the sticks to
  // -1..1.
  float v = float(raw) / 32767.0f;
  if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return std::clamp(v, 0.0f, 1.0f);
  return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

SdlInput::SdlInput(InputRouter& router, const Clock& clock, bool virtual_time)
    : _router(router), _clock(clock), _virtual_time(virtual_time) {
  // Added to an SDL time in microseconds, this gives the game clock's time. SDL counts whole
  // milliseconds, so the result can be off by up to one, which stamp allows for.
  _offset_usec = _clock.usec() - std::int64_t(SDL_GetTicks64()) * 1000;
  // A failure here costs only the pads: _started stays false, no controller is opened below, and
  // the destructor leaves the subsystem alone.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    console::warn(strf("SdlInput: controles indisponíveis: %s", SDL_GetError()));
  } else {
    _started = true;
  }
  // Needed before the pads are opened, since with virtual time their connect notices are stamped
  // with _poll_usec, which would still be 0.
  begin_poll();
  if (_started) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      // SDL may also queue an added event for a pad found here; open_pad recognises the instance
      // and ignores the second one.
      if (SDL_IsGameController(i)) open_pad(i);
    }
  }
}

SdlInput::~SdlInput() {
  // Controllers must be closed before their subsystem is shut down. No disconnect notices are sent
  // on this path.
  for (const Pad& p : _pads) SDL_GameControllerClose(static_cast<SDL_GameController*>(p.controller));
  _pads.clear();
  if (_started) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlInput::set_view_size(int width, int height) {
  // At least one pixel each way, so a zero or negative size never reaches the finger scaling.
  _view_w = std::max(1, width);
  _view_h = std::max(1, height);
}

// A caller that polls SDL itself must do this before each batch of events: otherwise stamps are
// capped at an old poll's time and a later close request stays suppressed.
void SdlInput::begin_poll() {
  _poll_usec = _clock.usec();
  _poll_ticks = SDL_GetTicks64();
  _close_queued = false;
}

void SdlInput::pump() {
  // Events are gathered before the poll's time is read, so they normally lie at or before it.
  // SDL_PollEvent can gather more while the loop runs; stamp caps those.
  SDL_PumpEvents();
  begin_poll();
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

std::int64_t SdlInput::stamp(std::uint32_t sdl_ms) const {
  if (_virtual_time) return _poll_usec;
  // SDL's 32-bit milliseconds, widened against the poll's 64-bit count; a time after the poll
  // counts as the poll's.
  std::int32_t ago = std::int32_t(std::uint32_t(_poll_ticks) - sdl_ms);
  // The unsigned subtraction survives the 32-bit wrap after about 49.7 days. With the poll at 2^32
  // + 5 and an event at 2^32 - 2, the low halves differ by 7, and 7 taken from the 64-bit count
  // gives 2^32 - 2 again.
  std::int64_t ticks = std::int64_t(_poll_ticks) - std::max<std::int32_t>(ago, 0);
  // The cap also absorbs the rounding in the offset, which could otherwise put an event just after
  // its own poll.
  return std::min(ticks * 1000 + _offset_usec, _poll_usec);
}

// Pixels per window unit, 1 on ordinary displays: a window 800 units wide backed by 1600 pixels
// gives 2. Only the widths are compared, and the result is applied to both axes.
float SdlInput::pixel_scale() const {
  if (!_window) return 1.0f;
  auto* w = static_cast<SDL_Window*>(_window);
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  return ww > 0 && pw > 0 ? float(pw) / float(ww) : 1.0f;
}

// The pointer leads into _pads, so it holds only until a pad is opened or closed.
const SdlInput::Pad* SdlInput::pad_of(std::int32_t instance) const {
  for (const Pad& p : _pads) {
    if (p.instance == instance) return &p;
  }
  return nullptr;
}

// Takes SDL's device index, which shifts as devices come and go; the instance id read from it is
// what identifies the pad from then on.
void SdlInput::open_pad(int joystick_index) {
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(joystick_index);
  // A negative id means the device is already gone, and a known one means the pad is open.
  if (instance < 0 || pad_of(instance)) return;
  SDL_GameController* c = SDL_GameControllerOpen(joystick_index);
  if (!c) {
    console::warn(strf("SdlInput: controle %d não abriu: %s", joystick_index, SDL_GetError()));
    return;
  }
  // Finds the lowest number not in use: with pads 0 and 2 connected, a new one gets 1. Numbers of
  // connected pads never move.
  int device = 0;
  while (std::any_of(_pads.begin(), _pads.end(), [&](const Pad& p) { return p.device == device; })) ++device;
  const char* name = SDL_GameControllerName(c);
  _pads.push_back({device, instance, c, name && *name ? name : "Gamepad"});
  InputNotice n;
  n.kind = InputNotice::Kind::PadConnected;
  n.device = device;
  n.name = _pads.back().name;
  // No event time is passed in here, so the notice takes the current time, or the poll's when time
  // is virtual.
  n.time_usec = _virtual_time ? _poll_usec : _clock.usec();
  _router.inject(std::move(n));
}

void SdlInput::close_pad(std::int32_t instance) {
  auto it = std::find_if(_pads.begin(), _pads.end(), [&](const Pad& p) { return p.instance == instance; });
  if (it == _pads.end()) return;
  // The notice is filled while the entry still exists, as the erase below invalidates the
  // iterator.
  InputNotice n;
  n.kind = InputNotice::Kind::PadDisconnected;
  n.device = it->device;
  n.name = it->name;
  n.time_usec = _virtual_time ? _poll_usec : _clock.usec();
  SDL_GameControllerClose(static_cast<SDL_GameController*>(it->controller));
  _pads.erase(it);
  _router.inject(std::move(n));
}

void SdlInput::handle(const SDL_Event& e) {
  auto notice = [&](InputNotice::Kind kind, std::uint32_t ms) {
    InputNotice n;
    n.kind = kind;
    n.time_usec = stamp(ms);
    return n;
  };
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      DeviceEvent::Key k;
      k.physical = key_from_scancode(e.key.keysym.scancode);
      k.logical = key_from_keycode(e.key.keysym.sym);
      k.pressed = e.type == SDL_KEYDOWN;
      k.echo = e.key.repeat != 0;
      k.mods = mods_of(e.key.keysym.mod);
      _router.inject(DeviceEvent(k, 0, stamp(e.key.timestamp)));
      // Tested on the physical key, and repeats are skipped, so holding the button asks to go back
      // once. The key event itself has already been sent.
      if (k.physical == KeyId::Back && k.pressed && !k.echo) {
        _router.inject(notice(InputNotice::Kind::BackRequested, e.key.timestamp));
      }
      break;
    }
    case SDL_TEXTINPUT:
      _router.inject(DeviceEvent(DeviceEvent::Text{e.text.text}, 0, stamp(e.text.timestamp)));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int button = mouse_button_of(e.button.button);
      if (!button) break;
      float s = pixel_scale();
      // SDL gives mouse positions in window units, so they are scaled to pixels; motion and wheel
      // positions get the same treatment.
      DeviceEvent::MouseButton m{button, e.type == SDL_MOUSEBUTTONDOWN, glm::vec2(e.button.x, e.button.y) * s, 0,
                                 e.button.which == SDL_TOUCH_MOUSEID};
      _router.inject(DeviceEvent(m, 0, stamp(e.button.timestamp)));
      break;
    }
    case SDL_MOUSEMOTION: {
      float s = pixel_scale();
      DeviceEvent::MouseMotion m{glm::vec2(e.motion.x, e.motion.y) * s, glm::vec2(e.motion.xrel, e.motion.yrel) * s,
                                 mouse_mask_of(e.motion.state), e.motion.which == SDL_TOUCH_MOUSEID};
      _router.inject(DeviceEvent(m, 0, stamp(e.motion.timestamp)));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int x = e.wheel.x, y = e.wheel.y;
      // With flipped (natural) scrolling SDL reports the amounts negated, and turning them back
      // makes the direction independent of that setting.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      glm::vec2 pos = glm::vec2(e.wheel.mouseX, e.wheel.mouseY) * pixel_scale();
      bool emulated = e.wheel.which == SDL_TOUCH_MOUSEID;
      // The wheel is modelled as a button pressed and released at once, with the distance as its
      // step count: y = -3 sends one WheelDown press and one release, each with 3 steps, not three
      // pairs.
      auto turn = [&](MouseButtonId id, int steps) {
        for (bool pressed : {true, false}) {
          DeviceEvent::MouseButton m{int(id), pressed, pos, steps, emulated};
          _router.inject(DeviceEvent(m, 0, stamp(e.wheel.timestamp)));
        }
      };
      if (y) turn(y > 0 ? MouseButtonId::WheelUp : MouseButtonId::WheelDown, std::abs(y));
      if (x) turn(x > 0 ? MouseButtonId::WheelRight : MouseButtonId::WheelLeft, std::abs(x));
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // the mouse arrives as itself
      glm::vec2 view{float(_view_w), float(_view_h)};
      if (_window) {
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(static_cast<SDL_Window*>(_window), &pw, &ph);
        if (pw > 0 && ph > 0) view = glm::vec2(float(pw), float(ph));
      }
      // Finger positions are normally fractions of the window, so x = 0.5 in a 1280-pixel view is
      // 640.
      glm::vec2 pos = glm::vec2(e.tfinger.x, e.tfinger.y) * view;
      // Finger ids are matched together with their touch device, as two devices may use the same
      // id.
      auto it = std::find_if(_fingers.begin(), _fingers.end(), [&](const Finger& f) {
        return f.touch == e.tfinger.touchId && f.finger == e.tfinger.fingerId;
      });
      std::int64_t t = stamp(e.tfinger.timestamp);
      if (e.type == SDL_FINGERDOWN) {
        if (it != _fingers.end()) _fingers.erase(it);  // a down without its up: start afresh
        // The lowest index no held finger uses: if 0 lifts while 1 stays down, the next finger
        // becomes 0 and the other keeps 1.
        int index = 0;
        while (std::any_of(_fingers.begin(), _fingers.end(), [&](const Finger& f) { return f.index == index; })) ++index;
        _fingers.push_back({e.tfinger.touchId, e.tfinger.fingerId, index});
        _router.inject(DeviceEvent(DeviceEvent::Touch{index, pos, true, false}, 0, t));
      } else if (it == _fingers.end()) {
        break;  // a finger cancelled already (focus lost) or never seen
      } else if (e.type == SDL_FINGERUP) {
        // Copied out first, because the erase invalidates the iterator.
        int index = it->index;
        _fingers.erase(it);
        _router.inject(DeviceEvent(DeviceEvent::Touch{index, pos, false, false}, 0, t));
      } else {
        glm::vec2 rel = glm::vec2(e.tfinger.dx, e.tfinger.dy) * view;
        _router.inject(DeviceEvent(DeviceEvent::Drag{it->index, pos, rel}, 0, t));
      }
      break;
    }
    // The same field means two things: a device index when a pad is added, an instance id when it
    // is removed.
    case SDL_CONTROLLERDEVICEADDED: open_pad(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: close_pad(e.cdevice.which); break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const Pad* p = pad_of(e.cbutton.which);
      if (!p) break;
      DeviceEvent::PadButton b{e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN};
      _router.inject(DeviceEvent(b, p->device, stamp(e.cbutton.timestamp)));
      break;
    }
    case SDL_CONTROLLERAXISMOTION: {
      const Pad* p = pad_of(e.caxis.which);
      if (!p) break;
      DeviceEvent::PadAxis a{e.caxis.axis, axis_value(e.caxis.axis, e.caxis.value)};
      _router.inject(DeviceEvent(a, p->device, stamp(e.caxis.timestamp)));
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          forget_fingers();  // the router cancels them; their later lifts mean nothing
          _router.inject(notice(InputNotice::Kind::FocusLost, e.window.timestamp));
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          _router.inject(notice(InputNotice::Kind::FocusGained, e.window.timestamp));
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          // These come in window units; with a window set they are replaced by its size in pixels.
          int w = e.window.data1, h = e.window.data2;
          if (_window) SDL_GetWindowSizeInPixels(static_cast<SDL_Window*>(_window), &w, &h);
          // An empty size is ignored, so the last usable view size stays in force.
          if (w <= 0 || h <= 0) break;
          set_view_size(w, h);
          if (_on_resize) _on_resize(w, h);
          InputNotice n = notice(InputNotice::Kind::ViewResized, e.window.timestamp);
          n.width = w;
          n.height = h;
          _router.inject(std::move(n));
          break;
        }
        case SDL_WINDOWEVENT_CLOSE:
          // Closing the last window usually makes SDL send both this event and SDL_QUIT; the flag
          // lets whichever comes first through.
          if (!_close_queued) _router.inject(notice(InputNotice::Kind::CloseRequested, e.window.timestamp));
          _close_queued = true;
          break;
        default: break;
      }
      break;
    case SDL_QUIT:
      if (!_close_queued) _router.inject(notice(InputNotice::Kind::CloseRequested, e.quit.timestamp));
      _close_queued = true;
      break;
    case SDL_APP_WILLENTERBACKGROUND:
      // Fingers held now may never report their lift, and a stale entry would keep its index
      // taken.
      forget_fingers();
      _router.inject(notice(InputNotice::Kind::AppPaused, e.common.timestamp));
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      _router.inject(notice(InputNotice::Kind::AppResumed, e.common.timestamp));
      break;
    default: break;
  }
}

}  // namespace zel
