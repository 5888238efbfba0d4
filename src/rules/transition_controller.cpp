/*
 * Plans how a move hands over to the next. compute_exit_beat finds the beat at which the current
 * move may be left, and build_segments lays bridges and target end to end from that beat, using
 * make_segment for each piece. A REJECT must be caught by the caller in between, since it is minus
 * infinity and no usable start beat. Nothing is stored here: times are in beats and all state
 * comes in as arguments.
 */
#include "rules/transition_controller.hpp"

#include <algorithm>
#include <cmath>

namespace zel {

double TransitionController::compute_exit_beat(const MoveDefinition& move, double move_start, double now,
                                               double lead_beats, double grace_beats, bool is_loop_iteration,
                                               const MoveDefinition* target, double phase_offset) {
  const double rel = now - move_start;
  const double duration = move.duration_beats;
  const std::vector<BeatWindow> windows = move.windows_for(target, phase_offset);

  // The seam between the previous cycle and this one, just behind the command.
  if (is_loop_iteration && rel <= grace_beats && !windows.empty() &&
      std::fabs(windows.back().end - duration) <= EPSILON) {
    return move_start;
  }

  // A loopable move also offers the windows of its next pass. With duration 4, window 1 to 2 and a
  // command at 3.5 past the grace, the next candidate is beat 5.
  const int cycles = move.loopable ? 2 : 1;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const double shift = cycle * duration;
    for (const BeatWindow& w : windows) {
      const double ws = w.start + shift;
      const double we = w.end + shift;
      if (rel > we + grace_beats + EPSILON) continue;  // passed
      if (rel > we) return move_start + we;            // inside the grace, in the past
      // The first whole beat of the window from now on, else the window's end.
      const double n = std::ceil(std::max(ws, rel) - EPSILON);
      const double offset = n <= we + EPSILON ? n : we;
      // The first window not yet passed decides: if it is too far ahead, later ones are not tried.
      // For a command before the move's start, the lead is counted from the start.
      if (offset > std::max(rel, 0.0) + lead_beats + EPSILON) return REJECT;
      return move_start + offset;
    }
  }

  // Reached only when no window is left to use. A move that does not loop can still be left at its
  // natural end, if that is within the lead or the grace.
  if (!move.loopable && rel <= duration + grace_beats && duration - rel <= lead_beats + EPSILON) {
    return move_start + duration;
  }
  return REJECT;
}

std::vector<MoveSegment> TransitionController::build_segments(const MoveGraph& graph, double exit_beat,
                                                              const std::vector<std::string>& bridge_ids,
                                                              std::string_view target_id, int cause_seq,
                                                              std::string_view from_stance,
                                                              std::string_view from_move) {
  std::vector<MoveSegment> chain;
  double t = exit_beat;
  std::string stance(from_stance);
  std::string previous(from_move);
  for (const std::string& id : bridge_ids) {
    const MoveDefinition* bridge = graph.get_move(id);
    // A skipped id leaves time, stance and previous move as they were, so the next piece joins
    // directly to the last one placed.
    if (!bridge) continue;
    chain.push_back(make_segment(*bridge, t, 0.0, cause_seq, stance, previous));
    t = chain.back().end_beat;
    stance = bridge->exit_stance;
    previous = bridge->id;
  }
  // Looked up after the bridges because the entry offset depends on the stance and move that the
  // last of them leaves behind.
  if (const MoveDefinition* target = graph.get_move(target_id)) {
    chain.push_back(
        make_segment(*target, t, target->entry_offset_for(stance, previous), cause_seq, stance, previous));
  }
  return chain;
}

MoveSegment TransitionController::make_segment(const MoveDefinition& move, double start_beat,
                                               double anim_offset_beats, int cause_seq,
                                               std::string_view from_stance, std::string_view from_move) {
  MoveSegment seg;
  seg.move_id = move.id;
  seg.animation = move.animation_for(from_stance, from_move);
  seg.kind = move.is_bridge ? "bridge" : "move";
  seg.start_beat = start_beat;
  seg.end_beat = start_beat + move.duration_beats;
  seg.anim_offset_beats = anim_offset_beats;
  seg.blend_beats = move.blend_in_beats;
  seg.cause_seq = cause_seq;
  return seg;
}

}  // namespace zel
