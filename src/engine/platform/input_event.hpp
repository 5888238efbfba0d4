#pragma once
// Input events as the game sees them: one tagged value per key, pad, mouse, touch, gesture,
// text or action event, each stamped on the game's monotonic clock, plus the notices the
// platform gives beside them (focus, application pause, view size, close and back requests,
// pads coming and going).
//
// Key codes are our own (KeyId): letters are upper-case ASCII (F 70, T 84), digits 48-57,
// Space 32 and the ASCII punctuation keys their characters; named keys lie above the Unicode
// range, so a logical key that a layout gives as any character keeps that code point. Pad
// buttons and axes follow SDL's game-controller numbering (A 0 ... Misc1 15; left stick X 0,
// Y 1, right stick X 2, Y 3, triggers 4 and 5).
//
// Positions are in the view's pixels (the drawable's size), top left at (0, 0).
#include <cstdint>
#include <glm/vec2.hpp>
#include <limits>
#include <string>
#include <variant>

namespace zel {

enum class KeyId : std::int32_t {
  Unknown = 0,
  Space = 32,
  Apostrophe = 39,
  Plus = 43,
  Comma = 44,
  Minus = 45,
  Period = 46,
  Slash = 47,
  Digit0 = 48, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Semicolon = 59,
  Equal = 61,
  A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  BracketLeft = 91,
  Backslash = 92,
  BracketRight = 93,
  Grave = 96,
  // Named keys, above every Unicode code point.
  Escape = 0x110000, Tab, Backspace, Enter, Insert, Delete, Home, End, PageUp, PageDown,
  Left, Right, Up, Down,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
  KpAdd, KpSubtract, KpMultiply, KpDivide, KpPeriod, KpEnter,
  Shift, Ctrl, Alt, Meta, CapsLock, Menu,
  Back,  // the Android system back button
};

// The key for a character: ASCII letters upper-cased, other codes as they are.
constexpr KeyId key_for_char(char32_t c) {
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  return static_cast<KeyId>(c);
}

enum class PadButtonId : int {
  A = 0, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight, Misc1, Paddle1, Paddle2, Paddle3, Paddle4, Touchpad,
};
enum class PadAxisId : int { LeftX = 0, LeftY, RightX, RightY, TriggerLeft, TriggerRight };
enum class MouseButtonId : int { Left = 1, Right, Middle, WheelUp, WheelDown, WheelLeft, WheelRight, Extra1, Extra2 };
// Bit of a mouse button in MouseMotion::buttons.
constexpr int mouse_button_mask(MouseButtonId b) { return 1 << (static_cast<int>(b) - 1); }

struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const KeyMods&) const = default;
};

class DeviceEvent {
 public:
  // A key: the physical key (the key's place, whatever the layout) and the logical key (what
  // the layout makes of it); `echo` marks the keyboard's automatic repeats of a held key.
  struct Key {
    KeyId physical = KeyId::Unknown;
    KeyId logical = KeyId::Unknown;
    bool pressed = false;
    bool echo = false;
    KeyMods mods;
  };
  struct PadButton {
    int button = 0;
    bool pressed = false;
  };
  // Sticks run -1..1 (up and left negative), triggers 0..1.
  struct PadAxis {
    int axis = 0;
    float value = 0.0f;
  };
  // Wheel turns come as a press and a release of a wheel button with the number of steps.
  struct MouseButton {
    int button = 1;
    bool pressed = false;
    glm::vec2 position{0.0f};
    int wheel_steps = 0;
    bool emulated = false;  // made by the platform from a touch
  };
  struct MouseMotion {
    glm::vec2 position{0.0f};
    glm::vec2 relative{0.0f};
    int buttons = 0;  // mouse_button_mask bits of the buttons held
    bool emulated = false;
  };
  // A finger on the screen: the lowest index free when it went down, kept until it lifts.
  // `cancelled` marks a lift the platform forced (focus lost, application paused).
  struct Touch {
    int index = 0;
    glm::vec2 position{0.0f};
    bool pressed = false;
    bool cancelled = false;
  };
  struct Drag {
    int index = 0;
    glm::vec2 position{0.0f};
    glm::vec2 relative{0.0f};
  };
  // A pinch gesture: the factor by which the content should grow.
  struct Magnify {
    float factor = 1.0f;
    glm::vec2 position{0.0f};
  };
  struct Text {
    std::string utf8;
  };
  // A synthetic action press or release; the action map takes it as that action's state.
  struct Action {
    std::string name;
    bool pressed = false;
    float strength = 1.0f;
  };

  using Data = std::variant<Key, PadButton, PadAxis, MouseButton, MouseMotion, Touch, Drag, Magnify, Text, Action>;
  enum class Kind { Key, PadButton, PadAxis, MouseButton, MouseMotion, Touch, Drag, Magnify, Text, Action };

  // time_usec of an event to be stamped when it is queued (the clock's now).
  static constexpr std::int64_t NOW = std::numeric_limits<std::int64_t>::min();

  DeviceEvent() : data(Key{}) {}  // spelled out: some compilers cannot default it here
  template <class T>
  DeviceEvent(T data, int device = 0, std::int64_t time_usec = NOW)  // NOLINT: implicit on purpose
      : data(std::move(data)), time_usec(time_usec), device(device) {}

  // A key event with the same physical and logical key.
  static DeviceEvent key(KeyId key, bool pressed, int device = 0, std::int64_t time_usec = NOW);

  Data data;
  std::int64_t time_usec = NOW;  // monotonic microseconds on the game's clock
  int device = 0;                // keyboard and mouse 0; pads their device number

  Kind kind() const { return static_cast<Kind>(data.index()); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&data);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&data);
  }
  // Pressed keys, buttons and fingers and pressed actions; false for everything else.
  bool is_pressed() const;
  // An automatic repeat of a held key.
  bool is_echo() const;

  // Stops the event's dispatch: no later handler sees it.
  void claim() { _claimed = true; }
  bool is_claimed() const { return _claimed; }

 private:
  bool _claimed = false;
};

// What the platform says beside the events. Window notices become the scene tree's signals,
// pad notices the input router's.
struct InputNotice {
  enum class Kind {
    FocusLost,
    FocusGained,
    AppPaused,
    AppResumed,
    ViewResized,  // width, height: the view's new size in pixels
    CloseRequested,
    BackRequested,
    PadConnected,     // device, name
    PadDisconnected,  // device, name
  };
  Kind kind = Kind::FocusLost;
  int width = 0;
  int height = 0;
  int device = 0;
  std::string name;
  std::int64_t time_usec = DeviceEvent::NOW;
};

}  // namespace zel
