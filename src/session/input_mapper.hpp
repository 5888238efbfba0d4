#pragma once
// The training scene's input node: the game's `zv_` input actions on the tree's action map,
// and four notifications made from the key, pad and stick events no interface control took,
// from the on-screen touch pad's calls and from the synthetic key events of autoplay demos:
// a move command, a rhythm tap, a system action and a change of input devices.
//
// Actions (register_actions and configure_rhythm, run when the node enters the tree; each
// erased and made anew). Keys are physical (the key's place, whatever the layout) except the
// three calibration actions, which take logical keys (the character the layout makes); every
// key and button counts from any device. zv_toprock .. zv_diagnostics have a deadzone of
// ACTION_DEADZONE, which only the left stick's four direction axes meet.
//   move      zv_toprock J/A  zv_footwork K/B  zv_power L/X  zv_freeze I/Y  zv_cancel U/right stick
//   modifier  zv_mod_a Q/left shoulder  zv_mod_b E/right shoulder
//   direction zv_left A,Left/D-pad,stick-  zv_right D,Right  zv_up W,Up  zv_down S,Down (likewise)
//   system    zv_restart R/Start  zv_metronome M/Back  zv_help F1  zv_anticipation F2
//             zv_latency F3  zv_experimental F4  zv_reference F5  zv_rhythm_highway F6
//             zv_camera C  zv_touch V  zv_touch_mode B  zv_contacts F8  zv_diagnostics F9
//   calib     zv_calib_down [ - kp-   zv_calib_up ] = + kp+   zv_calib_reset 0 kp0
//   rhythm    zv_rhythm: the rhythm key (Space, F or T) and button (left stick click or Misc1);
//             zv_rhythm_right: G and the other of the two buttons. The right trigger taps too.
//
// One unclaimed event (late_input), in this order: the right trigger is a rhythm input on its
// own (a tap when it reaches TRIGGER_PRESS while not held; held until below TRIGGER_RELEASE);
// an autoplay key event (device AUTOPLAY_DEVICE) records its key in the autoplay held keys;
// then classify(): a command stamps last_command_usec and last_command_source and emits
// command_issued with the held modifier and direction (autoplay: from its own held keys); a
// rhythm tap stamps last_tap_usec and emits rhythm_tapped (never for autoplay); a system action
// emits system_action; what issued something is claimed. The stamps are the event's own time
// (DeviceEvent::time_usec, or the touch pad's press time): events are handled at the frame's
// start, and the time they are handled would put up to a frame of error into the judgement.
//
// clear_held_actions forgets the trigger and touch holds, releases zv_rhythm, hands the
// platform's buffered events over (InputRouter::flush_buffered: inside a handler they run right
// after it returns, never nested) and releases every other action; it also runs when the
// window loses focus or the application is paused, so no key stays stuck.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/action_map.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

class InputMapper : public Node {
 public:
  static constexpr std::string_view SOURCE_KEYBOARD = "teclado";
  static constexpr std::string_view SOURCE_GAMEPAD = "gamepad";
  static constexpr std::string_view SOURCE_TOUCH = "touch";
  static constexpr std::string_view SOURCE_AUTOPLAY = "autoplay";
  static constexpr int AUTOPLAY_DEVICE = 4242;
  static constexpr float STICK_DEADZONE = 0.5f;
  static constexpr float ACTION_DEADZONE = 0.2f;
  static constexpr float TRIGGER_PRESS = 0.65f;
  static constexpr float TRIGGER_RELEASE = 0.35f;
  static constexpr std::string_view TOUCH_KIND_MODIFIER = "modifier";
  static constexpr std::string_view TOUCH_KIND_DIRECTION = "direction";
  static constexpr int DEFAULT_RHYTHM_KEY = static_cast<int>(KeyId::Space);
  static constexpr int DEFAULT_RHYTHM_BUTTON = static_cast<int>(PadButtonId::LeftStick);

  struct TouchHold {
    std::string kind;
    std::string value;
    int order = 0;
  };
  using TouchHolds = std::map<int, TouchHold>;  // by finger
  using AutoplayKeys = std::map<int, bool>;     // physical key code: pressed

  // What an event issues; `name` is the command's action, the tap's control or the system
  // action's name.
  struct Classification {
    enum class Kind { None, Command, RhythmTap, System };
    Kind kind = Kind::None;
    std::string_view name;
    bool empty() const { return kind == Kind::None; }
    bool operator==(const Classification&) const = default;
  };

  explicit InputMapper(std::string name = "InputMapper");
  ~InputMapper() override;
  std::string_view type_name() const override { return "InputMapper"; }

  // action ("toprock", "footwork", "power", "freeze", "cancel"), modifier ("", "mod_a",
  // "mod_b"), direction ("neutral", "left", "right", "up", "down").
  Signal<const std::string&, const std::string&, const std::string&> command_issued;
  // source (one of the four), control ("", "rhythm_right", or the touch button's id).
  Signal<const std::string&, const std::string&> rhythm_tapped;
  Signal<const std::string&> system_action;
  // "Teclado", or "Teclado + Gamepad: <first pad's name>".
  Signal<const std::string&> device_changed;

  // ---- Class-level ----
  // Every action of the table except the two rhythm actions.
  static void register_actions(ActionMap& map);
  // zv_rhythm on `key` (Space, F or T; anything else Space) and `button` (left stick click or
  // Misc1; else left stick click); zv_rhythm_right on G and the other button.
  static void configure_rhythm(ActionMap& map, int key = DEFAULT_RHYTHM_KEY, int button = DEFAULT_RHYTHM_BUTTON);
  // First match wins: an echo nothing; a press of zv_rhythm_right, of zv_rhythm; of a move
  // action (toprock, footwork, power, freeze, cancel); of a system action (restart,
  // metronome, calibration down, up, reset, help, anticipation, latency, experimental,
  // reference, camera, touch, touch mode, contacts, diagnostics, rhythm highway); else nothing.
  static Classification classify(const ActionMap& map, const DeviceEvent& event);
  // "autoplay" for device AUTOPLAY_DEVICE, "gamepad" for pad buttons and axes, else "teclado".
  static std::string_view source_of(const DeviceEvent& event);
  static std::string autoplay_modifier(const AutoplayKeys& held);
  static std::string autoplay_direction(const AutoplayKeys& held);
  static std::string describe_devices(const std::vector<PadInfo>& pads);
  static std::string touch_modifier_of(const TouchHolds& holds);
  static std::string touch_direction_of(const TouchHolds& holds);
  // The direction a vector (x right, y down, already past the radial deadzone) reads:
  // "neutral" shorter than 0.5, else the larger axis, an exact diagonal vertically.
  static std::string direction_of(float x, float y);
  // The names of the actions register_actions makes, in table order.
  static const std::vector<std::string>& action_names();

  // ---- The held modifier and direction (keys, pad buttons and stick) ----
  std::string current_modifier() const;
  std::string current_direction() const;

  void clear_held_actions();

  // ---- The touch pad ----
  // A tap of the pad's rhythm button; its press time when given, else now.
  void touch_rhythm(const std::string& control, std::optional<std::int64_t> pressed_usec = std::nullopt);
  void touch_hold(int finger, const std::string& kind, const std::string& value);
  void touch_lift(int finger) { _touch.erase(finger); }
  void release_touch() { _touch.clear(); }
  int touch_held_count() const { return static_cast<int>(_touch.size()); }
  std::string touch_modifier() const { return touch_modifier_of(_touch); }
  std::string touch_direction() const { return touch_direction_of(_touch); }
  const TouchHolds& touch_holds() const { return _touch; }
  // A move command from the pad, pressed at `pressed_usec`: with the given modifier and
  // direction when `explicit_input`, else with the touch holds'. An action outside the five
  // moves warns "InputMapper: ação touch desconhecida '<action>'" and issues nothing.
  void touch_command(const std::string& action, std::int64_t pressed_usec, const std::string& modifier = "",
                     const std::string& direction = "neutral", bool explicit_input = false);

  // ---- Read by the session ----
  std::int64_t last_command_usec() const { return _last_command_usec; }
  const std::string& last_command_source() const { return _last_command_source; }
  std::int64_t last_tap_usec() const { return _last_tap_usec; }
  const AutoplayKeys& autoplay_keys() const { return _autoplay; }
  bool trigger_held(int device) const { return _triggers.count(device) > 0; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;
  void late_input(DeviceEvent& event) override;

 private:
  void _emit_devices();
  void _on_trigger(float value, int device, std::int64_t time_usec);

  std::int64_t _last_command_usec = 0;
  std::string _last_command_source;
  std::int64_t _last_tap_usec = 0;
  AutoplayKeys _autoplay;
  TouchHolds _touch;
  int _touch_order = 0;
  std::set<int> _triggers;
  ScopedConnection _pad_in, _pad_out, _focus, _paused;
};

}  // namespace zel
