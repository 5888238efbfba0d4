#pragma once
// Accepted commands waiting for their exit beat, oldest first.

#include <deque>
#include <optional>
#include <vector>

#include "rules/engine_events.hpp"

namespace zel {

// An accepted command on its way out of the move it was given in.
struct PendingCommand {
  int seq = 0;
  double beat = 0.0;       // when it was given
  double exit_beat = 0.0;  // when it leaves the move being left
  std::vector<MoveSegment> segments;  // the target move last
};

class InputBuffer {
 public:
  explicit InputBuffer(double lifetime_beats = 2.0, int capacity = 1);

  // Adds a command; when the buffer then holds more than its capacity the
  // oldest command is taken out and returned.
  std::optional<PendingCommand> push(PendingCommand command);
  // The oldest command, or null.
  const PendingCommand* peek() const;
  std::optional<PendingCommand> pop();
  // Takes out, from the front, every command given more than the lifetime
  // before `now_beat`, stopping at the first that is not; returns them in order.
  std::vector<PendingCommand> expire(double now_beat);
  void clear();
  int size() const { return static_cast<int>(_items.size()); }
  bool is_empty() const { return _items.empty(); }

  double lifetime_beats() const { return _lifetime_beats; }
  int capacity() const { return _capacity; }

 private:
  double _lifetime_beats;
  int _capacity;
  std::deque<PendingCommand> _items;
};

}  // namespace zel
