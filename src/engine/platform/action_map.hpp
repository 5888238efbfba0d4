#pragma once
// Named input actions: what keys, pad buttons and pad axes mean to the game.
//
// An action has a deadzone (0.5 unless given) and bindings: a physical key (the key's place),
// a logical key (what the layout makes of it), a pad button, or a pad axis toward one side,
// each for one device or for any. A key binding may ask for exact modifiers (Shift+Tab is
// not Tab); without them the modifiers held do not matter.
//
// State comes from the events the input router feeds in arrival order, before the scene's
// handlers see each event: an action is pressed while any of its bindings holds it; its
// strength is 1 for keys and buttons and an axis's raw deflection once past the deadzone (not
// rescaled; below the deadzone the axis does not hold the action). Just-pressed and
// just-released hold for the frame in which the change happened (the router starts each
// frame). Key echoes change nothing. `release` lets go of an action until the next press of
// one of its inputs: a held key has to be pressed again, a held axis has to come back inside
// the deadzone first.
//
// The interface actions exist from the start: ui_accept (Enter, Space, pad A), ui_cancel
// (Escape, pad B), ui_up / ui_down / ui_left / ui_right (arrows, D-pad), ui_next (Tab) and
// ui_previous (Shift+Tab).
#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/platform/input_event.hpp"

namespace zel {

struct InputBinding {
  enum class Kind { PhysicalKey, LogicalKey, PadButton, PadAxis };
  static constexpr int ANY_DEVICE = -1;

  Kind kind = Kind::PhysicalKey;
  int code = 0;       // a KeyId, a pad button or a pad axis
  int axis_sign = 1;  // pad axes: +1 or -1, the side that presses the action
  int device = ANY_DEVICE;
  std::optional<KeyMods> mods;  // keys: the exact modifiers a press needs

  static InputBinding physical_key(KeyId key, int device = ANY_DEVICE);
  static InputBinding logical_key(KeyId key, int device = ANY_DEVICE);
  static InputBinding pad_button(PadButtonId button, int device = ANY_DEVICE);
  static InputBinding pad_axis(PadAxisId axis, int sign, int device = ANY_DEVICE);
  InputBinding with_mods(KeyMods m) const {
    InputBinding b = *this;
    b.mods = m;
    return b;
  }
  bool operator==(const InputBinding&) const = default;
};

// How an event stands to an action: whether one of its bindings takes the event, and if so
// whether the event presses it and how strongly.
struct ActionMatch {
  bool matched = false;
  bool pressed = false;
  float strength = 0.0f;
};

class ActionMap {
 public:
  static constexpr float DEFAULT_DEADZONE = 0.5f;

  ActionMap();

  // Adds an action without bindings; false (nothing changed) when the name is taken.
  bool add_action(std::string_view name, float deadzone = DEFAULT_DEADZONE);
  // Removes an action with its bindings and state; false when there is none.
  bool erase_action(std::string_view name);
  bool has_action(std::string_view name) const;
  // The actions' names in the order they were added.
  std::vector<std::string> actions() const;
  float deadzone(std::string_view name) const;
  void set_deadzone(std::string_view name, float deadzone);

  // False when the action does not exist or already has the binding.
  bool add_binding(std::string_view name, const InputBinding& binding);
  bool erase_binding(std::string_view name, const InputBinding& binding);
  void clear_bindings(std::string_view name);
  std::vector<InputBinding> bindings(std::string_view name) const;

  // The event against the action's bindings. Key presses need the binding's modifiers when
  // it has them; releases match by key alone. An axis matches the binding on its side of the
  // rest position and presses it beyond the deadzone. An action event matches its name.
  ActionMatch match(const DeviceEvent& event, std::string_view name) const;
  bool matches(const DeviceEvent& event, std::string_view name) const { return match(event, name).matched; }
  // A press of the action that is not an echo.
  bool is_press(const DeviceEvent& event, std::string_view name) const;

  bool is_pressed(std::string_view name) const;
  bool is_just_pressed(std::string_view name) const;
  bool is_just_released(std::string_view name) const;
  float strength(std::string_view name) const;
  void release(std::string_view name);
  // The four actions' strengths as a vector (x right, y down) with a radial deadzone: a length
  // up to `deadzone` reads zero, longer ones are rescaled so that deadzone..1 becomes 0..1,
  // and nothing is longer than 1.
  glm::vec2 vector(std::string_view left, std::string_view right, std::string_view up, std::string_view down,
                   float deadzone = DEFAULT_DEADZONE) const;

  // Takes the event into the actions' state (the input router does this).
  void feed(const DeviceEvent& event);
  // Starts a frame: just-pressed and just-released of the last frame end.
  void new_frame() { ++_frame; }

 private:
  struct Hold {
    int binding;  // index into the action's bindings, -1 for action events
    int device;
    float strength;
  };
  struct Entry {
    std::string name;
    float deadzone;
    std::vector<InputBinding> bindings;
    std::vector<Hold> holds;
    std::vector<Hold> released;  // inputs let go by release() until they are pressed again
    bool pressed = false;
    float strength = 0.0f;
    std::uint64_t press_frame = 0;
    std::uint64_t release_frame = 0;
  };

  Entry* find(std::string_view name);
  const Entry* find(std::string_view name) const;
  ActionMatch match_entry(const Entry& e, const DeviceEvent& event) const;
  void settle(Entry& e);

  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void reindex();

  std::vector<Entry> _entries;
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> _index;
  std::uint64_t _frame = 1;
};

}  // namespace zel
