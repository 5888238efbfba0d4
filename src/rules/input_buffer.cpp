/*
 * Queues commands in arrival order and hands back to the caller those that overflow or expire.
 */
#include "rules/input_buffer.hpp"

#include <utility>

namespace zel {

InputBuffer::InputBuffer(double lifetime_beats, int capacity)
  : _lifetime_beats(lifetime_beats), _capacity(capacity) {}

std::optional<PendingCommand> InputBuffer::push(PendingCommand command) {
  _items.push_back(std::move(command));
  // With capacity 1, a second push returns the first command; with 0, the new one comes straight
  // back.
  if (static_cast<int>(_items.size()) > _capacity) return pop();
  return std::nullopt;
}

const PendingCommand* InputBuffer::peek() const {
  return _items.empty() ? nullptr : &_items.front();
}

std::optional<PendingCommand> InputBuffer::pop() {
  if (_items.empty()) return std::nullopt;
  PendingCommand oldest = std::move(_items.front());
  _items.pop_front();
  return oldest;
}

std::vector<PendingCommand> InputBuffer::expire(double now_beat) {
  std::vector<PendingCommand> expired;
  // Stops at the first live command, so beats must be pushed in ascending order. With lifetime 2,
  // a command from beat 4 stays at 6 and leaves at 6.001.
  while (!_items.empty() && now_beat - _items.front().beat > _lifetime_beats + EPSILON) {
    expired.push_back(std::move(_items.front()));
    _items.pop_front();
  }
  return expired;
}

// Unlike the other removals, returns nothing.
void InputBuffer::clear() { _items.clear(); }

}  // namespace zel
