/*
 * Turns key, pad, touch and autoplay input into three kinds of signal: move commands, rhythm taps
 * and system actions. Entering the tree registers the bindings, and late_input then classifies
 * each device event against them, claims the ones it uses and emits. Touch does not pass through
 * late_input; it calls the touch_ methods, which keep a table of holds per finger. A command
 * carries the modifier and direction held at that moment, read from the action map, the autoplay
 * keys or the touch holds according to its source. The time of the last tap or command is stored
 * before its signal goes out, so listeners can read it.
 */
#include "session/input_mapper.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

namespace {

using B = InputBinding;

// One row of the action table: an action, which of two deadzones it gets and the inputs that press
// it. Any one of the bindings is enough.
struct ActionDef {
  const char* name;
  bool near_deadzone;  // ACTION_DEADZONE (else the map's default)
  std::vector<B> bindings;
};

// key() and pkey() bind the physical key, so moves and directions keep their place on other
// keyboard layouts, while lkey() binds what the layout produces.
B key(char c) { return B::physical_key(key_for_char(char32_t(c))); }
B pkey(KeyId k) { return B::physical_key(k); }
B lkey(KeyId k) { return B::logical_key(k); }
B pad(PadButtonId b) { return B::pad_button(b); }

// The action table, in its order.
const std::vector<ActionDef>& table() {
  // Built once on first use and never changed, so its name pointers stay valid. The calibration
  // actions use logical keys, because brackets, minus, plus and digits sit in different places
  // from one layout to another.
  static const std::vector<ActionDef> defs = {
      {"zv_toprock", true, {key('J'), pad(PadButtonId::A)}},
      {"zv_footwork", true, {key('K'), pad(PadButtonId::B)}},
      {"zv_power", true, {key('L'), pad(PadButtonId::X)}},
      {"zv_freeze", true, {key('I'), pad(PadButtonId::Y)}},
      {"zv_cancel", true, {key('U'), pad(PadButtonId::RightStick)}},
      {"zv_mod_a", true, {key('Q'), pad(PadButtonId::LeftShoulder)}},
      {"zv_mod_b", true, {key('E'), pad(PadButtonId::RightShoulder)}},
      {"zv_left", true, {key('A'), pkey(KeyId::Left), pad(PadButtonId::DpadLeft), B::pad_axis(PadAxisId::LeftX, -1)}},
      {"zv_right", true, {key('D'), pkey(KeyId::Right), pad(PadButtonId::DpadRight), B::pad_axis(PadAxisId::LeftX, 1)}},
      {"zv_up", true, {key('W'), pkey(KeyId::Up), pad(PadButtonId::DpadUp), B::pad_axis(PadAxisId::LeftY, -1)}},
      {"zv_down", true, {key('S'), pkey(KeyId::Down), pad(PadButtonId::DpadDown), B::pad_axis(PadAxisId::LeftY, 1)}},
      {"zv_restart", true, {key('R'), pad(PadButtonId::Start)}},
      {"zv_metronome", true, {key('M'), pad(PadButtonId::Back)}},
      {"zv_help", true, {pkey(KeyId::F1)}},
      {"zv_anticipation", true, {pkey(KeyId::F2)}},
      {"zv_latency", true, {pkey(KeyId::F3)}},
      {"zv_experimental", true, {pkey(KeyId::F4)}},
      {"zv_reference", true, {pkey(KeyId::F5)}},
      {"zv_rhythm_highway", true, {pkey(KeyId::F6)}},
      {"zv_camera", true, {key('C')}},
      {"zv_touch", true, {key('V')}},
      {"zv_touch_mode", true, {key('B')}},
      {"zv_contacts", true, {pkey(KeyId::F8)}},
      {"zv_diagnostics", true, {pkey(KeyId::F9)}},
      {"zv_calib_down", false, {lkey(KeyId::BracketLeft), lkey(KeyId::Minus), lkey(KeyId::KpSubtract)}},
      {"zv_calib_up", false, {lkey(KeyId::BracketRight), lkey(KeyId::Equal), lkey(KeyId::Plus), lkey(KeyId::KpAdd)}},
      {"zv_calib_reset", false, {lkey(KeyId::Digit0), lkey(KeyId::Kp0)}},
  };
  return defs;
}

// The two rhythm actions are kept out of the table because configure_rhythm() binds them from its
// arguments, so code that walks the table has to treat them separately.
constexpr std::string_view RHYTHM = "zv_rhythm";
constexpr std::string_view RHYTHM_RIGHT = "zv_rhythm_right";
constexpr std::string_view RIGHT_CONTROL = "rhythm_right";

// Pairs an action in the map with the name its signal carries. Both views point at string
// literals, so a Classification can hand them on without owning them.
struct Issued {
  std::string_view action;
  std::string_view issues;
};
constexpr std::array<Issued, 5> MOVES{{{"zv_toprock", "toprock"},
                                       {"zv_footwork", "footwork"},
                                       {"zv_power", "power"},
                                       {"zv_freeze", "freeze"},
                                       {"zv_cancel", "cancel"}}};
// Together with MOVES this covers the table except the modifiers and directions. Those issue
// nothing themselves and are only read as held state when a command arrives.
constexpr std::array<Issued, 16> SYSTEM{{{"zv_restart", "restart"},
                                         {"zv_metronome", "metronome"},
                                         {"zv_calib_down", "calibration_down"},
                                         {"zv_calib_up", "calibration_up"},
                                         {"zv_calib_reset", "calibration_reset"},
                                         {"zv_help", "help"},
                                         {"zv_anticipation", "toggle_anticipation"},
                                         {"zv_latency", "toggle_latency"},
                                         {"zv_experimental", "toggle_experimental"},
                                         {"zv_reference", "toggle_reference"},
                                         {"zv_camera", "toggle_camera"},
                                         {"zv_touch", "toggle_touch"},
                                         {"zv_touch_mode", "toggle_touch_mode"},
                                         {"zv_contacts", "toggle_contacts"},
                                         {"zv_diagnostics", "toggle_diagnostics"},
                                         {"zv_rhythm_highway", "toggle_rhythm_highway"}}};

// Compares the issued name, not the action's: "toprock" is a move and "zv_toprock" is not.
bool is_move(std::string_view action) {
  return std::any_of(MOVES.begin(), MOVES.end(), [&](const Issued& m) { return m.issues == action; });
}

// A key that autoplay has never sent is absent from the map and counts as released.
bool held(const InputMapper::AutoplayKeys& keys, KeyId k) {
  auto it = keys.find(static_cast<int>(k));
  return it != keys.end() && it->second;
}

}  // namespace

InputMapper::InputMapper(std::string name) : Node(std::move(name)) {}
InputMapper::~InputMapper() = default;

// ---- Class-level ----

const std::vector<std::string>& InputMapper::action_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ActionDef& d : table()) out.emplace_back(d.name);
    return out;
  }();
  return names;
}

void InputMapper::register_actions(ActionMap& map) {
  for (const ActionDef& d : table()) {
    // Erasing first makes a second call start afresh instead of adding the same bindings twice. It
    // also discards any rebinding made to these actions in the meantime.
    map.erase_action(d.name);
    map.add_action(d.name, d.near_deadzone ? ACTION_DEADZONE : ActionMap::DEFAULT_DEADZONE);
    for (const B& b : d.bindings) map.add_binding(d.name, b);
  }
}

void InputMapper::configure_rhythm(ActionMap& map, int key_code, int button) {
  const auto k = static_cast<KeyId>(key_code);
  // Only Space, F and T are accepted for the rhythm key and only the default button or Misc1 for
  // the pad; anything else falls back to its default without an error.
  if (k != KeyId::Space && k != KeyId::F && k != KeyId::T) key_code = DEFAULT_RHYTHM_KEY;
  constexpr int misc1 = static_cast<int>(PadButtonId::Misc1);
  if (button != DEFAULT_RHYTHM_BUTTON && button != misc1) button = DEFAULT_RHYTHM_BUTTON;
  map.erase_action(RHYTHM);
  map.add_action(RHYTHM);
  map.add_binding(RHYTHM, B::physical_key(static_cast<KeyId>(key_code)));
  map.add_binding(RHYTHM, B::pad_button(static_cast<PadButtonId>(button)));
  if (!map.has_action(RHYTHM_RIGHT)) map.add_action(RHYTHM_RIGHT);
  map.clear_bindings(RHYTHM_RIGHT);
  map.add_binding(RHYTHM_RIGHT, B::physical_key(KeyId::G));
  // The right-hand action takes whichever of the two buttons the main one did not, so the same
  // button never triggers both. Choosing Misc1 for the main action puts the default button here.
  map.add_binding(RHYTHM_RIGHT, B::pad_button(static_cast<PadButtonId>(button == misc1 ? DEFAULT_RHYTHM_BUTTON : misc1)));
}

// The first match wins, so the order settles an input bound to several actions: right rhythm,
// rhythm, moves, then system actions. An empty result means the event is not for this mapper.
InputMapper::Classification InputMapper::classify(const ActionMap& map, const DeviceEvent& event) {
  using K = Classification::Kind;
  // Key repeats are dropped here, so holding a move key issues one command and not a stream of
  // them.
  if (event.is_echo()) return {};
  if (map.is_press(event, RHYTHM_RIGHT)) return {K::RhythmTap, RIGHT_CONTROL};
  if (map.is_press(event, RHYTHM)) return {K::RhythmTap, ""};
  for (const Issued& m : MOVES) {
    if (map.is_press(event, m.action)) return {K::Command, m.issues};
  }
  for (const Issued& s : SYSTEM) {
    if (map.is_press(event, s.action)) return {K::System, s.issues};
  }
  return {};
}

std::string_view InputMapper::source_of(const DeviceEvent& event) {
  // The device is checked before the event kind, because autoplay sends key events too and would
  // otherwise be reported as the keyboard.
  if (event.device == AUTOPLAY_DEVICE) return SOURCE_AUTOPLAY;
  if (event.kind() == DeviceEvent::Kind::PadButton || event.kind() == DeviceEvent::Kind::PadAxis) return SOURCE_GAMEPAD;
  return SOURCE_KEYBOARD;
}

std::string InputMapper::autoplay_modifier(const AutoplayKeys& keys) {
  // E is tested first, so mod_b wins when both modifiers are held. current_modifier() and
  // touch_modifier_of() keep the same precedence.
  if (held(keys, KeyId::E)) return "mod_b";
  if (held(keys, KeyId::Q)) return "mod_a";
  return "";
}

std::string InputMapper::autoplay_direction(const AutoplayKeys& keys) {
  // Opposite keys cancel out: with A and D both held x is 0, and S alone still gives "down". The
  // arrow keys count the same as the letters, and holding both for one side does not add up to 2.
  const float x = float(held(keys, KeyId::D) || held(keys, KeyId::Right)) - float(held(keys, KeyId::A) || held(keys, KeyId::Left));
  const float y = float(held(keys, KeyId::S) || held(keys, KeyId::Down)) - float(held(keys, KeyId::W) || held(keys, KeyId::Up));
  return direction_of(x, y);
}

std::string InputMapper::direction_of(float x, float y) {
  // Written as a negated >= so that a NaN length also ends as "neutral". For example, (0.3, 0.3)
  // has a length of about 0.42 and is neutral.
  if (!(std::sqrt(x * x + y * y) >= 0.5f)) return "neutral";
  // On an exact diagonal the vertical axis wins, since the comparison is strict: (0.7, 0.7) gives
  // "down". Positive y means down.
  if (std::fabs(x) > std::fabs(y)) return x > 0.0f ? "right" : "left";
  return y > 0.0f ? "down" : "up";
}

std::string InputMapper::describe_devices(const std::vector<PadInfo>& pads) {
  if (pads.empty()) return "Teclado";
  // Only the first pad is named, even when several are connected.
  return strf("Teclado + Gamepad: %s", pads.front().name.c_str());
}

std::string InputMapper::touch_modifier_of(const TouchHolds& holds) {
  bool a = false;
  for (const auto& [finger, h] : holds) {
    if (h.kind != TOUCH_KIND_MODIFIER) continue;
    // mod_b ends the search at once, while mod_a is only remembered, because a later finger may
    // still hold mod_b.
    if (h.value == "mod_b") return "mod_b";
    a = a || h.value == "mod_a";
  }
  return a ? "mod_a" : "";
}

std::string InputMapper::touch_direction_of(const TouchHolds& holds) {
  const TouchHold* newest = nullptr;
  for (const auto& [finger, h] : holds) {
    // The highest order number marks the latest hold. When that finger lifts, the direction falls
    // back to an older one that is still down.
    if (h.kind == TOUCH_KIND_DIRECTION && (!newest || h.order > newest->order)) newest = &h;
  }
  return newest ? newest->value : "neutral";
}

// ---- Held state ----

std::string InputMapper::current_modifier() const {
  if (!tree()) return "";
  const ActionMap& map = tree()->input().actions();
  if (map.is_pressed("zv_mod_b")) return "mod_b";
  if (map.is_pressed("zv_mod_a")) return "mod_a";
  return "";
}

std::string InputMapper::current_direction() const {
  if (!tree()) return "neutral";
  // The four actions merge keys, d-pad and left stick into one vector, which direction_of() then
  // reduces to a single direction, so sticks and keys follow the same rule.
  glm::vec2 v = tree()->input().actions().vector("zv_left", "zv_right", "zv_up", "zv_down", STICK_DEADZONE);
  return direction_of(v.x, v.y);
}

void InputMapper::clear_held_actions() {
  // Forgetting the triggers means one that is still pulled taps again at its next event at or
  // above TRIGGER_PRESS. Triggers and touch holds are cleared even outside a tree; the rest needs
  // the router.
  _triggers.clear();
  _touch.clear();
  if (!tree()) return;
  InputRouter& router = tree()->input();
  // The rhythm action is not in action_names(), so the loop below would leave it pressed.
  router.actions().release(RHYTHM);
  router.flush_buffered();
  for (const std::string& name : action_names()) router.actions().release(name);
}

// ---- Touch ----

void InputMapper::touch_rhythm(const std::string& control, std::optional<std::int64_t> pressed_usec) {
  // A caller that knows when the finger landed passes that time; otherwise the tree's clock is
  // used, or the system clock outside a tree.
  _last_tap_usec = pressed_usec ? *pressed_usec : (tree() ? tree()->clock() : SystemClock::instance()).usec();
  static const std::string touch(SOURCE_TOUCH);
  rhythm_tapped.emit(touch, control);
}

void InputMapper::touch_hold(int finger, const std::string& kind, const std::string& value) {
  // An empty or neutral value is how a finger reports its release, so no neutral entry is ever
  // stored.
  if (value.empty() || value == "neutral") {
    _touch.erase(finger);
    return;
  }
  auto it = _touch.find(finger);
  // An unchanged hold keeps its order number. If finger 1 holds left (1) and finger 2 then holds
  // up (2), a repeated left from finger 1 leaves up in charge, but a slide to right gets 3 and
  // takes over.
  if (it != _touch.end() && it->second.kind == kind && it->second.value == value) return;
  _touch[finger] = {kind, value, ++_touch_order};
}

void InputMapper::touch_command(const std::string& action, std::int64_t pressed_usec, const std::string& modifier,
                                const std::string& direction, bool explicit_input) {
  // An unknown action is refused before anything is stored, so the last command's time and source
  // still describe a real command.
  if (!is_move(action)) {
    console::warn(strf("InputMapper: ação touch desconhecida '%s'", action.c_str()));
    return;
  }
  _last_command_usec = pressed_usec;
  _last_command_source = SOURCE_TOUCH;
  // Explicit input uses the modifier and direction passed in and ignores the fingers held now;
  // otherwise both arguments are ignored and the touch holds decide.
  if (explicit_input) {
    command_issued.emit(action, modifier, direction.empty() ? std::string("neutral") : direction);
  } else {
    command_issued.emit(action, touch_modifier(), touch_direction());
  }
}

// ---- Events ----

void InputMapper::_emit_devices() {
  if (!tree()) return;
  device_changed.emit(describe_devices(tree()->input().pads()));
}

void InputMapper::on_enter_tree() {
  InputRouter& router = tree()->input();
  register_actions(router.actions());
  // Runs with the default key and button, so a custom choice has to be applied again after each
  // entry into the tree.
  configure_rhythm(router.actions());
  _pad_in = router.pad_connected.connect([this](int, const std::string&) { _emit_devices(); });
  _pad_out = router.pad_disconnected.connect([this](int, const std::string&) { _emit_devices(); });
  // A release that happens while the app is in the background may never be delivered, so losing
  // focus or pausing drops all held input instead of leaving a direction or modifier stuck.
  _focus = tree()->focus_lost.connect([this] { clear_held_actions(); });
  _paused = tree()->app_paused.connect([this] { clear_held_actions(); });
  // The first device report is deferred, not emitted during entry. If the node has left the tree
  // by the time it runs, _emit_devices() does nothing.
  call_deferred([this] { _emit_devices(); });
}

// The connected lambdas capture this node, so they must not stay connected to the router and tree
// after it leaves.
void InputMapper::on_exit_tree() {
  _pad_in.disconnect();
  _pad_out.disconnect();
  _focus.disconnect();
  _paused.disconnect();
}

// Turns the analogue trigger into single taps. Once a device has fired it stays in _triggers until
// its value drops below TRIGGER_RELEASE, so wobbling around the press level gives one tap, not
// several. Each pad is tracked by itself.
void InputMapper::_on_trigger(float value, int device, std::int64_t time_usec) {
  if (value < TRIGGER_RELEASE) {
    _triggers.erase(device);
    return;
  }
  if (value < TRIGGER_PRESS || _triggers.count(device)) return;
  _triggers.insert(device);
  _last_tap_usec = time_usec;
  static const std::string gamepad(SOURCE_GAMEPAD), right(RIGHT_CONTROL);
  rhythm_tapped.emit(gamepad, right);
}

// Relies on the node being in a tree, as it reads the action map without a check. The right
// trigger is handled first and claimed at every value, even when it makes no tap, so it never
// reaches classify().
void InputMapper::late_input(DeviceEvent& event) {
  if (const auto* axis = event.as<DeviceEvent::PadAxis>(); axis && axis->axis == static_cast<int>(PadAxisId::TriggerRight)) {
    event.claim();
    _on_trigger(axis->value, event.device, event.time_usec);
    return;
  }
  const std::string_view source = source_of(event);
  const bool autoplay = source == SOURCE_AUTOPLAY;
  if (autoplay) {
    // Recorded before classification, because direction and modifier keys classify as nothing and
    // would be lost at the return below. Autoplay must therefore send them ahead of the move key
    // they belong to.
    if (const auto* k = event.as<DeviceEvent::Key>()) _autoplay[static_cast<int>(k->physical)] = k->pressed;
  }
  const Classification c = classify(tree()->input().actions(), event);
  // Events that match nothing stay unclaimed, so other handlers can still use them.
  if (c.empty()) return;
  event.claim();
  // Strings the signals carry; the classification's names are the table's constants.
  const std::string name(c.name);
  switch (c.kind) {
    case Classification::Kind::Command:
      _last_command_usec = event.time_usec;
      _last_command_source = source;
      if (autoplay) {
        // Autoplay reads its own key table and not the action map, so keys the player holds do not
        // alter a demonstration's commands.
        command_issued.emit(name, autoplay_modifier(_autoplay), autoplay_direction(_autoplay));
      } else {
        command_issued.emit(name, current_modifier(), current_direction());
      }
      break;
    case Classification::Kind::RhythmTap:
      // An autoplay rhythm press is claimed but goes no further: no tap is emitted and the last
      // tap time keeps its value.
      if (autoplay) break;
      _last_tap_usec = event.time_usec;
      rhythm_tapped.emit(std::string(source), name);
      break;
    case Classification::Kind::System: system_action.emit(name); break;
    case Classification::Kind::None: break;
  }
}

}  // namespace zel
