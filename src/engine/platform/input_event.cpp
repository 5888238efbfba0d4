/*
 * Builds simple key events and answers whether an event is a press or a repeat, whatever
 * alternative it holds.
 */
#include "engine/platform/input_event.hpp"

namespace zel {

DeviceEvent DeviceEvent::key(KeyId key, bool pressed, int device, std::int64_t time_usec) {
  return DeviceEvent(Key{key, key, pressed, false, {}}, device, time_usec);
}

bool DeviceEvent::is_pressed() const {
  // The kind is the variant's index, so each std::get below asks for the alternative actually
  // held.
  switch (kind()) {
    case Kind::Key: return std::get<Key>(data).pressed;
    case Kind::PadButton: return std::get<PadButton>(data).pressed;
    case Kind::MouseButton: return std::get<MouseButton>(data).pressed;
    case Kind::Touch: return std::get<Touch>(data).pressed;
    case Kind::Action: return std::get<Action>(data).pressed;
    default: return false;
  }
}

bool DeviceEvent::is_echo() const {
  const Key* k = as<Key>();
  return k && k->echo;
}

}  // namespace zel
