#pragma once
// Exit planning under the legacy rules: a command leaves the move now playing inside one of
// its exit windows, on a whole beat when the window holds one, up to a grace behind the
// command and no further than a lead limit ahead of it.

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"

namespace zel {

class TransitionController {
 public:
  // The answer of compute_exit_beat when the move cannot be left in time.
  static constexpr double REJECT = -std::numeric_limits<double>::infinity();

  // The beat at which a command given at `now` leaves `move` (started at `move_start`), or
  // REJECT. `target` (may be null) picks the exit ports; `phase_offset` is how far into the
  // cycle the segment's animation began.
  static double compute_exit_beat(const MoveDefinition& move, double move_start, double now,
                                  double lead_beats, double grace_beats, bool is_loop_iteration = false,
                                  const MoveDefinition* target = nullptr, double phase_offset = 0.0);

  // The bridges back to back at full length from the exit, then the target at its entry
  // offset. Ids the graph does not hold are skipped.
  static std::vector<MoveSegment> build_segments(const MoveGraph& graph, double exit_beat,
                                                 const std::vector<std::string>& bridge_ids,
                                                 std::string_view target_id, int cause_seq,
                                                 std::string_view from_stance = "",
                                                 std::string_view from_move = "");

  // One segment of `move` lasting its full duration, whatever the animation offset.
  static MoveSegment make_segment(const MoveDefinition& move, double start_beat, double anim_offset_beats,
                                  int cause_seq, std::string_view from_stance = "",
                                  std::string_view from_move = "");
};

}  // namespace zel
