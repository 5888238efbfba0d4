/*
 * Queues events and notices, then hands them on in arrival order once per frame. An event first
 * updates the action map, then the lists of what is held down, and last reaches the scene tree.
 * Those lists let the router make up the missing releases when focus is lost, the application
 * pauses or a pad goes away. Made-up releases take the same path as real ones, but directly,
 * without passing through the queue.
 */
#include "engine/platform/input_router.hpp"

#include <algorithm>

#include "engine/scene/tree.hpp"

namespace zel {

InputRouter::InputRouter(SceneTree& tree) : _tree(tree) {}

void InputRouter::inject(DeviceEvent event) {
  // Stamped on queuing, so the time is that of the injection even if dispatch comes later.
  if (event.time_usec == DeviceEvent::NOW) event.time_usec = _tree.clock().usec();
  _queue.emplace_back(std::move(event));
}

void InputRouter::inject(InputNotice notice) {
  if (notice.time_usec == DeviceEvent::NOW) notice.time_usec = _tree.clock().usec();
  _queue.emplace_back(std::move(notice));
}

void InputRouter::begin_frame() {
  // The action map starts its new frame before the queue is emptied, so this frame's events count
  // towards it.
  _actions.new_frame();
  flush_buffered();
}

void InputRouter::flush_buffered() {
  // A handler may call this from inside a dispatch; returning here keeps events from nesting and
  // preserves their order.
  if (_dispatching) return;  // the dispatch under way takes them once the current event is done
  _dispatching = true;
  while (!_queue.empty()) {
    // The item leaves the queue before it is handled, so a handler can inject more while this one
    // stays intact.
    Item item = std::move(_queue.front());
    _queue.pop_front();
    if (auto* e = std::get_if<DeviceEvent>(&item)) {
      handle(*e);
    } else {
      handle(std::get<InputNotice>(item));
    }
  }
  _dispatching = false;
}

void InputRouter::handle(DeviceEvent& event) {
  _actions.feed(event);
  track(event);
  // The tree comes last: its handlers find the action map already up to date, and claiming the
  // event cannot stop the tracking.
  _tree.dispatch_input(event);
}

void InputRouter::track(const DeviceEvent& e) {
  auto same_device = [&](const auto& h) { return h.device == e.device; };
  switch (e.kind()) {
    case DeviceEvent::Kind::Key: {
      const auto& k = std::get<DeviceEvent::Key>(e.data);
      if (k.echo) break;
      auto it = std::find_if(_keys.begin(), _keys.end(),
                             [&](const HeldKey& h) { return same_device(h) && h.key.physical == k.physical; });
      // One entry per device and physical key: a second press adds nothing, and a release with no
      // entry is ignored.
      if (k.pressed && it == _keys.end()) _keys.push_back({e.device, k});
      if (!k.pressed && it != _keys.end()) _keys.erase(it);
      break;
    }
    case DeviceEvent::Kind::MouseButton: {
      const auto& m = std::get<DeviceEvent::MouseButton>(e.data);
      // Wheel steps are momentary, so they never count as held buttons.
      if (m.wheel_steps != 0) break;
      auto it = std::find_if(_mouse_buttons.begin(), _mouse_buttons.end(),
                             [&](const HeldButton& h) { return same_device(h) && h.button == m.button; });
      if (m.pressed && it == _mouse_buttons.end()) _mouse_buttons.push_back({e.device, m.button, m.position});
      if (!m.pressed && it != _mouse_buttons.end()) _mouse_buttons.erase(it);
      break;
    }
    case DeviceEvent::Kind::MouseMotion:
      for (HeldButton& h : _mouse_buttons) {
        // Keeps the position current, so a made-up release happens where the pointer last was, not
        // where the press began.
        if (same_device(h)) h.position = std::get<DeviceEvent::MouseMotion>(e.data).position;
      }
      break;
    case DeviceEvent::Kind::PadButton: {
      const auto& p = std::get<DeviceEvent::PadButton>(e.data);
      auto it = std::find_if(_pad_buttons.begin(), _pad_buttons.end(),
                             [&](const HeldButton& h) { return same_device(h) && h.button == p.button; });
      if (p.pressed && it == _pad_buttons.end()) _pad_buttons.push_back({e.device, p.button, {}});
      if (!p.pressed && it != _pad_buttons.end()) _pad_buttons.erase(it);
      break;
    }
    case DeviceEvent::Kind::PadAxis: {
      const auto& a = std::get<DeviceEvent::PadAxis>(e.data);
      auto it = std::find_if(_axes.begin(), _axes.end(),
                             [&](const HeldAxis& h) { return same_device(h) && h.axis == a.axis; });
      // An axis counts as held while it is off zero: 0.5 then 0.7 leave one entry, and 0 removes
      // it.
      if (a.value != 0.0f && it == _axes.end()) _axes.push_back({e.device, a.axis});
      if (a.value == 0.0f && it != _axes.end()) _axes.erase(it);
      break;
    }
    case DeviceEvent::Kind::Touch: {
      const auto& t = std::get<DeviceEvent::Touch>(e.data);
      auto it = std::find_if(_fingers.begin(), _fingers.end(), [&](const HeldFinger& f) { return f.index == t.index; });
      if (t.pressed && it == _fingers.end()) _fingers.push_back({t.index, t.position});
      if (!t.pressed && it != _fingers.end()) _fingers.erase(it);
      break;
    }
    case DeviceEvent::Kind::Drag: {
      const auto& d = std::get<DeviceEvent::Drag>(e.data);
      for (HeldFinger& f : _fingers) {
        if (f.index == d.index) f.position = d.position;
      }
      break;
    }
    default: break;
  }
}

// Lifts fingers, keys, mouse buttons and pad buttons, in that order, all stamped with the same
// time. Held axes are left as they are.
void InputRouter::release_all(std::int64_t t) {
  // Each release goes through the whole road (action map, tree); the lists shrink as it does.
  while (!_fingers.empty()) {
    // A copy, because handling the release erases the list entry through track().
    HeldFinger f = _fingers.front();
    DeviceEvent e(DeviceEvent::Touch{f.index, f.position, false, true}, 0, t);
    handle(e);
    // Tracking has normally removed the entry already; erasing it here as well guarantees that the
    // loop moves on.
    std::erase_if(_fingers, [&](const HeldFinger& h) { return h.index == f.index; });
  }
  while (!_keys.empty()) {
    HeldKey k = _keys.front();
    DeviceEvent e(DeviceEvent::Key{k.key.physical, k.key.logical, false, false, {}}, k.device, t);
    handle(e);
    std::erase_if(_keys, [&](const HeldKey& h) { return h.device == k.device && h.key.physical == k.key.physical; });
  }
  while (!_mouse_buttons.empty()) {
    HeldButton b = _mouse_buttons.front();
    DeviceEvent e(DeviceEvent::MouseButton{b.button, false, b.position, 0, false}, b.device, t);
    handle(e);
    std::erase_if(_mouse_buttons, [&](const HeldButton& h) { return h.device == b.device && h.button == b.button; });
  }
  while (!_pad_buttons.empty()) {
    HeldButton b = _pad_buttons.front();
    DeviceEvent e(DeviceEvent::PadButton{b.button, false}, b.device, t);
    handle(e);
    std::erase_if(_pad_buttons, [&](const HeldButton& h) { return h.device == b.device && h.button == b.button; });
  }
}

void InputRouter::release_pad(int device, std::int64_t t) {
  // Walks a copy, since each release erases from the real list during the loop.
  for (HeldButton b : std::vector<HeldButton>(_pad_buttons)) {
    if (b.device != device) continue;
    DeviceEvent e(DeviceEvent::PadButton{b.button, false}, device, t);
    handle(e);
  }
  for (HeldAxis a : std::vector<HeldAxis>(_axes)) {
    if (a.device != device) continue;
    // An axis has no release event; a value of zero brings it back to rest.
    DeviceEvent e(DeviceEvent::PadAxis{a.axis, 0.0f}, device, t);
    handle(e);
  }
  std::erase_if(_pad_buttons, [&](const HeldButton& h) { return h.device == device; });
  std::erase_if(_axes, [&](const HeldAxis& h) { return h.device == device; });
}

void InputRouter::handle(const InputNotice& n) {
  using K = InputNotice::Kind;
  switch (n.kind) {
    case K::PadConnected:
      // A device number that connects again replaces its old entry, so a pad is listed once.
      std::erase_if(_pads, [&](const PadInfo& p) { return p.device == n.device; });
      _pads.push_back({n.device, n.name});
      pad_connected.emit(n.device, n.name);
      return;
    case K::PadDisconnected:
      // The releases go out while the pad is still listed; listeners hear of the disconnection
      // only after its buttons and axes are at rest.
      release_pad(n.device, n.time_usec);
      std::erase_if(_pads, [&](const PadInfo& p) { return p.device == n.device; });
      pad_disconnected.emit(n.device, n.name);
      return;
    case K::FocusLost:
    // Everything is released before the tree hears the notice, so its listeners see no input still
    // held by these lists except axes.
    case K::AppPaused: release_all(n.time_usec); break;
    default: break;
  }
  _tree.notify(n);
}

}  // namespace zel
