#pragma once
// Exit planning under the intent rules: a command waits for the next exit door toward its
// target (or, on a move without such doors, the next exit window, the loop boundary or the
// move's end) within a horizon of a few cycles of the move being left.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"

namespace zel {

class IntentPlanner {
 public:
  // The earliest exit from `anchor` (a segment of `anchor_move`) for a command given at `now`,
  // never before `not_before`; empty when there is none within the horizon. `target` may be null.
  static std::optional<ExitPlan> next_exit(const MoveGraph& graph, const MoveSegment& anchor,
                                           const MoveDefinition& anchor_move, double now, double grace,
                                           const MoveDefinition* target,
                                           double not_before = -std::numeric_limits<double>::infinity());

  // The move's doors toward the target: those under the first of the target's tags that has
  // any. Empty without a target or doors.
  static std::vector<ExitDoor> door_points(const MoveDefinition& move, const MoveDefinition* target);

  // The chain from the exit: the first bridge may start `enter` beats into its animation
  // (enter < 0: at its start), the last bridge is held until the intent grid, and the target
  // follows. Ids the graph does not hold are skipped.
  static std::vector<MoveSegment> build_segments(const MoveGraph& graph, double exit_beat,
                                                 const std::vector<std::string>& bridge_ids,
                                                 std::string_view target_id, int cause_seq,
                                                 std::string_view from_stance, std::string_view from_move,
                                                 double enter);
};

}  // namespace zel
