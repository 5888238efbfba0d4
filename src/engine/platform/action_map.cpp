/*
 * Turns device events into the state of named actions. Each action keeps a list of holds, one per
 * binding and device pressing it, and its pressed flag, strength and change frames are derived
 * from that list by settle(). feed() adds and removes holds, and edits to bindings or an explicit
 * release adjust the same lists and settle again. The match functions test an event against the
 * bindings without touching state. Names are looked up through an index of positions in the entry
 * vector, which has to be rebuilt when an erase shifts them.
 */
#include "engine/platform/action_map.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

// How one binding takes an event for the action's state: `on` with a strength, or off.
struct Hit {
  // False means the event does not concern the binding and state stays as it is. True with `on`
  // false is a release, which must still reach the holds.
  bool hit = false;
  bool on = false;
  float strength = 0.0f;
};

Hit hit_binding(const InputBinding& b, const DeviceEvent& event, float deadzone) {
  if (b.device != InputBinding::ANY_DEVICE && b.device != event.device) return {};
  switch (event.kind()) {
    case DeviceEvent::Kind::Key: {
      const auto& k = std::get<DeviceEvent::Key>(event.data);
      int code = 0;
      if (b.kind == InputBinding::Kind::PhysicalKey) {
        code = static_cast<int>(k.physical);
      } else if (b.kind == InputBinding::Kind::LogicalKey) {
        code = static_cast<int>(k.logical);
      } else {
        return {};
      }
      // Code 0 matches nothing, so a key event without a code cannot trigger a binding left at its
      // default code.
      if (code != b.code || code == 0) return {};
      // Modifiers are checked on presses alone. If Shift is let go before Tab, the Tab release
      // still has to end the hold of ui_previous.
      if (k.pressed && b.mods && *b.mods != k.mods) return {};
      return {true, k.pressed, k.pressed ? 1.0f : 0.0f};
    }
    case DeviceEvent::Kind::PadButton: {
      const auto& p = std::get<DeviceEvent::PadButton>(event.data);
      if (b.kind != InputBinding::Kind::PadButton || b.code != p.button) return {};
      return {true, p.pressed, p.pressed ? 1.0f : 0.0f};
    }
    case DeviceEvent::Kind::PadAxis: {
      const auto& a = std::get<DeviceEvent::PadAxis>(event.data);
      if (b.kind != InputBinding::Kind::PadAxis || b.code != a.axis) return {};
      // After the sign, positive means toward the binding's side: a value of -0.8 with sign -1
      // gives 0.8.
      float v = float(b.axis_sign) * a.value;
      bool on = v > deadzone;
      // An axis at rest or on the far side is still a hit, with `on` false, so a stick flicked
      // from one side to the other releases the first.
      return {true, on, on ? std::min(v, 1.0f) : 0.0f};
    }
    default: return {};
  }
}

bool is_axis(const DeviceEvent& e) { return e.kind() == DeviceEvent::Kind::PadAxis; }

// Binding and device together identify a hold, so the same button on two pads makes two holds and
// the action lasts until both are up.
template <class V>
auto find_hold(V& holds, int binding, int device) {
  return std::find_if(holds.begin(), holds.end(),
                      [&](const auto& h) { return h.binding == binding && h.device == device; });
}

}  // namespace

InputBinding InputBinding::physical_key(KeyId key, int device) {
  return {Kind::PhysicalKey, static_cast<int>(key), 1, device, std::nullopt};
}
InputBinding InputBinding::logical_key(KeyId key, int device) {
  return {Kind::LogicalKey, static_cast<int>(key), 1, device, std::nullopt};
}
InputBinding InputBinding::pad_button(PadButtonId button, int device) {
  return {Kind::PadButton, static_cast<int>(button), 1, device, std::nullopt};
}
InputBinding InputBinding::pad_axis(PadAxisId axis, int sign, int device) {
  return {Kind::PadAxis, static_cast<int>(axis), sign < 0 ? -1 : 1, device, std::nullopt};
}

ActionMap::ActionMap() {
  using B = InputBinding;
  struct Default {
    const char* name;
    std::vector<B> bindings;
  };
  // The {} given to with_mods for ui_next is a KeyMods value, not an empty optional, so that
  // binding demands exact modifiers. Without it, Shift+Tab would press ui_next as well as
  // ui_previous.
  const Default defaults[] = {
      {"ui_accept", {B::physical_key(KeyId::Enter), B::physical_key(KeyId::Space), B::pad_button(PadButtonId::A)}},
      {"ui_cancel", {B::physical_key(KeyId::Escape), B::pad_button(PadButtonId::B)}},
      {"ui_up", {B::physical_key(KeyId::Up), B::pad_button(PadButtonId::DpadUp)}},
      {"ui_down", {B::physical_key(KeyId::Down), B::pad_button(PadButtonId::DpadDown)}},
      {"ui_left", {B::physical_key(KeyId::Left), B::pad_button(PadButtonId::DpadLeft)}},
      {"ui_right", {B::physical_key(KeyId::Right), B::pad_button(PadButtonId::DpadRight)}},
      {"ui_next", {B::physical_key(KeyId::Tab).with_mods({})}},
      {"ui_previous", {B::physical_key(KeyId::Tab).with_mods({.shift = true})}},
  };
  for (const auto& d : defaults) {
    add_action(d.name);
    for (const auto& b : d.bindings) add_binding(d.name, b);
  }
}

void ActionMap::reindex() {
  _index.clear();
  for (std::size_t i = 0; i < _entries.size(); ++i) _index.emplace(_entries[i].name, i);
}

// Lookup takes the string_view directly thanks to the transparent hash. The pointer refers into
// _entries, so adding or erasing an action may invalidate it.
ActionMap::Entry* ActionMap::find(std::string_view name) {
  auto it = _index.find(name);
  return it == _index.end() ? nullptr : &_entries[it->second];
}

const ActionMap::Entry* ActionMap::find(std::string_view name) const {
  auto it = _index.find(name);
  return it == _index.end() ? nullptr : &_entries[it->second];
}

bool ActionMap::add_action(std::string_view name, float deadzone) {
  if (name.empty() || find(name)) return false;
  Entry e;
  e.name = std::string(name);
  e.deadzone = deadzone;
  _entries.push_back(std::move(e));
  // Reads the name from the stored entry because e has been moved from.
  _index.emplace(_entries.back().name, _entries.size() - 1);
  return true;
}

bool ActionMap::erase_action(std::string_view name) {
  auto it = _index.find(name);
  if (it == _index.end()) return false;
  _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Entries after the erased one have moved down by one, so their stored positions are stale until
  // this runs.
  reindex();
  return true;
}

bool ActionMap::has_action(std::string_view name) const { return find(name) != nullptr; }

std::vector<std::string> ActionMap::actions() const {
  std::vector<std::string> out;
  out.reserve(_entries.size());
  for (const auto& e : _entries) out.push_back(e.name);
  return out;
}

float ActionMap::deadzone(std::string_view name) const {
  const Entry* e = find(name);
  return e ? e->deadzone : DEFAULT_DEADZONE;
}

void ActionMap::set_deadzone(std::string_view name, float deadzone) {
  if (Entry* e = find(name)) e->deadzone = deadzone;
}

bool ActionMap::add_binding(std::string_view name, const InputBinding& binding) {
  Entry* e = find(name);
  // Duplicates are judged on every field: the same key for another device or with other modifiers
  // counts as a new binding.
  if (!e || std::find(e->bindings.begin(), e->bindings.end(), binding) != e->bindings.end()) return false;
  e->bindings.push_back(binding);
  return true;
}

bool ActionMap::erase_binding(std::string_view name, const InputBinding& binding) {
  Entry* e = find(name);
  if (!e) return false;
  auto it = std::find(e->bindings.begin(), e->bindings.end(), binding);
  if (it == e->bindings.end()) return false;
  // Taken before the erase, which invalidates the iterator. With holds on bindings 0, 1 and 2,
  // erasing binding 1 drops its hold and turns 2 into 1.
  int index = static_cast<int>(it - e->bindings.begin());
  e->bindings.erase(it);
  // Holds name bindings by index: drop the erased one's and renumber those after it.
  for (auto* list : {&e->holds, &e->released}) {
    std::erase_if(*list, [&](const Hold& h) { return h.binding == index; });
    for (Hold& h : *list) {
      if (h.binding > index) --h.binding;
    }
  }
  // If the erased binding was the last one holding the action, this records a release in the
  // current frame.
  settle(*e);
  return true;
}

void ActionMap::clear_bindings(std::string_view name) {
  Entry* e = find(name);
  if (!e) return;
  e->bindings.clear();
  // Holds from action events carry index -1 and depend on no binding, so they survive.
  std::erase_if(e->holds, [](const Hold& h) { return h.binding >= 0; });
  std::erase_if(e->released, [](const Hold& h) { return h.binding >= 0; });
  settle(*e);
}

std::vector<InputBinding> ActionMap::bindings(std::string_view name) const {
  const Entry* e = find(name);
  return e ? e->bindings : std::vector<InputBinding>{};
}

ActionMatch ActionMap::match_entry(const Entry& e, const DeviceEvent& event) const {
  if (const auto* a = event.as<DeviceEvent::Action>()) {
    if (a->name != e.name) return {};
    return {true, a->pressed, a->pressed ? a->strength : 0.0f};
  }
  ActionMatch out;
  for (const auto& b : e.bindings) {
    Hit h = hit_binding(b, event, e.deadzone);
    if (!h.hit) continue;
    // hit_binding also reports the far side, which feed() needs for releases; here it would make a
    // left push match a right binding. A value of exactly 0 matches both sides.
    if (is_axis(event) && float(b.axis_sign) * event.as<DeviceEvent::PadAxis>()->value < 0.0f) continue;
    out.matched = true;
    // When several bindings take the event, the strongest press decides the strength.
    if (h.on && h.strength >= out.strength) {
      out.pressed = true;
      out.strength = h.strength;
    }
  }
  return out;
}

ActionMatch ActionMap::match(const DeviceEvent& event, std::string_view name) const {
  const Entry* e = find(name);
  return e ? match_entry(*e, event) : ActionMatch{};
}

bool ActionMap::is_press(const DeviceEvent& event, std::string_view name) const {
  if (event.is_echo()) return false;
  ActionMatch m = match(event, name);
  return m.matched && m.pressed;
}

bool ActionMap::is_pressed(std::string_view name) const {
  const Entry* e = find(name);
  return e && e->pressed;
}

bool ActionMap::is_just_pressed(std::string_view name) const {
  const Entry* e = find(name);
  // _frame starts at 1 and the stored frames at 0, so a fresh action reads as neither just pressed
  // nor just released.
  return e && e->press_frame == _frame;
}

bool ActionMap::is_just_released(std::string_view name) const {
  const Entry* e = find(name);
  // A press and release fed within one frame make this and is_just_pressed both true, while
  // is_pressed is already false.
  return e && e->release_frame == _frame;
}

float ActionMap::strength(std::string_view name) const {
  const Entry* e = find(name);
  return e ? e->strength : 0.0f;
}

void ActionMap::release(std::string_view name) {
  Entry* e = find(name);
  if (!e) return;
  for (const Hold& h : e->holds) {
    // Remembers each input let go, once per binding and device, so that feed() can tell a stick
    // still pushed from a new push.
    if (find_hold(e->released, h.binding, h.device) == e->released.end()) e->released.push_back(h);
  }
  e->holds.clear();
  settle(*e);
}

glm::vec2 ActionMap::vector(std::string_view left, std::string_view right, std::string_view up,
                            std::string_view down, float deadzone) const {
  glm::vec2 v(strength(right) - strength(left), strength(down) - strength(up));
  float len = std::sqrt(v.x * v.x + v.y * v.y);
  // Written as a negation so a NaN length also reads zero. The second test prevents dividing by a
  // zero length when the deadzone is negative.
  if (!(len > deadzone) || len <= 0.0f) return glm::vec2(0.0f);
  // With a deadzone of 0.5, a length of 0.75 becomes 0.25 / 0.5 = 0.5. A full diagonal (1, 1) is
  // capped to length 1, about (0.707, 0.707). A deadzone of 1 or more skips the division, whose
  // divisor would be zero or negative.
  float scaled = deadzone >= 1.0f ? 1.0f : std::min(1.0f, (len - std::max(0.0f, deadzone)) / (1.0f - std::max(0.0f, deadzone)));
  return v * (scaled / len);
}

// Must follow every change to holds. Frames are stamped on a change of the pressed flag alone, so
// a second key pressed while the first is held is no new press, and the release comes when the
// last hold goes.
void ActionMap::settle(Entry& e) {
  bool was = e.pressed;
  e.pressed = !e.holds.empty();
  e.strength = 0.0f;
  for (const Hold& h : e.holds) e.strength = std::max(e.strength, h.strength);
  if (!was && e.pressed) e.press_frame = _frame;
  if (was && !e.pressed) e.release_frame = _frame;
}

void ActionMap::feed(const DeviceEvent& event) {
  if (event.is_echo()) return;
  const bool axis = is_axis(event);
  const auto* action = event.as<DeviceEvent::Action>();
  auto apply = [&](Entry& e, int binding, bool on, float strength) {
    auto rel = find_hold(e.released, binding, event.device);
    if (rel != e.released.end()) {
      // Let go by release(): an axis still past the deadzone stays let go; a new press or the
      // input coming back takes it out.
      if (on && axis) return;
      e.released.erase(rel);
    }
    auto h = find_hold(e.holds, binding, event.device);
    if (on) {
      if (h == e.holds.end()) {
        e.holds.push_back({binding, event.device, strength});
      } else {
        // The input already holds the action, as when a stick moves further out, so its strength
        // is refreshed without adding a second hold.
        h->strength = strength;
      }
    } else if (h != e.holds.end()) {
      e.holds.erase(h);
    }
    settle(e);
  };
  for (Entry& e : _entries) {
    if (action) {
      if (action->name == e.name) apply(e, -1, action->pressed, action->pressed ? action->strength : 0.0f);
      continue;
    }
    // Runs through all bindings without stopping at the first hit, since one event may press one
    // binding and release another, such as the two sides of an axis.
    for (std::size_t i = 0; i < e.bindings.size(); ++i) {
      Hit h = hit_binding(e.bindings[i], event, e.deadzone);
      if (h.hit) apply(e, static_cast<int>(i), h.on, h.strength);
    }
  }
}

}  // namespace zel
