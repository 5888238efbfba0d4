/*
 * Picks the beat at which a running segment is left for a target, then lays out the segments from
 * that beat on. The exit search gathers candidates from doors or, when none lead to the target,
 * from exit windows and the loop seam, and adds the end of a move that does not loop. The chain
 * builder starts from an exit beat and entry offset, as an ExitPlan holds them, and hands time,
 * stance and previous move from segment to segment. Neither keeps state between calls.
 */
#include "rules/intent_planner.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "rules/transition_controller.hpp"

namespace zel {

namespace {

// Shortest segments a target entered past its own start may last.
constexpr double MIN_ENTERED_LENGTH = 0.25;
// Exit windows of a looping move are looked at over this many cycles.
constexpr int WINDOW_CYCLES = 3;

Json window_door(const BeatWindow& w) {
  Json door = Json::object();
  door["window"] = w.to_json();
  return door;
}

// Keeps the earliest plan: a later candidate replaces it only when earlier by more than EPSILON.
void offer(std::optional<ExitPlan>& best, double beat, double enter, Json door) {
  // Of two offers on the same beat the first stays, so the order of calls in next_exit matters: a
  // door or window wins over the plain end.
  if (!best || beat < best->beat - EPSILON) best = ExitPlan{beat, enter, std::move(door)};
}

}  // namespace

std::vector<ExitDoor> IntentPlanner::door_points(const MoveDefinition& move, const MoveDefinition* target) {
  if (!target || move.exit_doors.empty()) return {};
  for (const std::string& tag : target->target_tags()) {
    const std::vector<ExitDoor>* doors = move.exit_doors.find(tag);
    if (doors && !doors->empty()) return *doors;
  }
  return {};
}

std::optional<ExitPlan> IntentPlanner::next_exit(const MoveGraph& graph, const MoveSegment& anchor,
                                                 const MoveDefinition& anchor_move, double now, double grace,
                                                 const MoveDefinition* target, double not_before) {
  const double start = anchor.start_beat;
  const double offset = anchor.anim_offset_beats;
  const double length = anchor.end_beat - start;
  const double duration = anchor_move.duration_beats;
  const bool loops = anchor_move.loopable;
  // Windows and the move's end may lie up to `grace` behind the command, but not before the
  // segment or `not_before`.
  const double from = std::max({now - grace, start, not_before});

  std::optional<ExitPlan> best;
  const std::vector<ExitDoor> doors = door_points(anchor_move, target);

  if (!doors.empty()) {
    // No door is taken behind the command.
    const double door_from = std::max({now, start, not_before});
    for (const ExitDoor& door : doors) {
      double beat;
      if (loops) {
        if (!(duration > 0.0)) continue;
        // With start 8, duration 4, phase 1 and offset 3, fposmod(-2, 4) is 2 and the door first
        // opens at beat 10.
        beat = start + fposmod(door.phase - offset, duration);
        if (beat < door_from - EPSILON) {
          // Skips whole cycles: from beat 10 with duration 4 and door_from 15, ceil(1.25) is 2,
          // giving 18.
          beat += std::ceil((door_from - EPSILON - beat) / duration) * duration;
        }
      } else {
        const double rel = door.phase - offset;
        if (rel < -EPSILON || rel > length + EPSILON) continue;
        beat = start + rel;
        if (beat < door_from - EPSILON) continue;
      }
      offer(best, beat, door.enter, door.to_json());
    }
  } else {
    const std::vector<BeatWindow> windows =
        anchor_move.windows_for(target, anchor_move.exit_ports.empty() ? 0.0 : offset);
    const double rel = now - start;
    const int cycles = loops ? WINDOW_CYCLES : 1;
    for (const BeatWindow& w : windows) {
      for (int cycle = 0; cycle < cycles; ++cycle) {
        const double ws = w.start + cycle * duration;
        const double we = w.end + cycle * duration;
        if (!loops && we > length + EPSILON) break;  // no longer fits a shortened segment
        if (rel > we + grace + EPSILON) continue;     // passed
        double exit_offset;
        if (rel > we) {
          exit_offset = we;
        } else {
          // Takes the next whole beat counted from the segment start, or the window's end if that
          // beat lies outside. For [1.5, 3.5], rel 2.2 gives 3, while rel 3.2 would give 4 and so
          // gives 3.5.
          const double n = std::ceil(std::max(ws, rel) - EPSILON);
          exit_offset = n <= we + EPSILON ? n : we;
        }
        if (start + exit_offset >= from - EPSILON) {
          offer(best, start + exit_offset, -1.0, window_door(w));
          break;  // the first counting cycle gives this window's beat
        }
      }
    }

    // The seam just behind a repeated cycle's start.
    if (loops && anchor.loop && now - start <= grace + EPSILON && start >= not_before - EPSILON) {
      // A window ending at the cycle's length, such as [3, 4] in a 4-beat move, closed for the
      // previous cycle on this segment's start, so a command within `grace` of it can still use
      // it.
      for (const BeatWindow& w : windows) {
        if (std::fabs(w.end - duration) > EPSILON) continue;
        Json door = window_door(w);
        door["loop_boundary"] = true;
        offer(best, start, -1.0, std::move(door));
      }
    }
  }

  // A move that does not loop may always leave at its end.
  if (!loops) {
    const double end = start + length;
    if (end >= from - EPSILON) offer(best, end, -1.0, Json{{"end", true}});
  }

  // With now at 10, two horizon cycles, a 4-beat move and grace 0.25, exits after 18.25 are
  // refused. Taking the longer of length and duration keeps a shortened segment from shrinking the
  // horizon.
  const double horizon =
      std::max({now, start, not_before}) + graph.intent_horizon_cycles * std::max(length, duration) + grace;
  if (!best || best->beat > horizon + EPSILON) return std::nullopt;
  return best;
}

std::vector<MoveSegment> IntentPlanner::build_segments(const MoveGraph& graph, double exit_beat,
                                                       const std::vector<std::string>& bridge_ids,
                                                       std::string_view target_id, int cause_seq,
                                                       std::string_view from_stance, std::string_view from_move,
                                                       double enter) {
  std::vector<MoveSegment> chain;
  double t = exit_beat;
  std::string stance(from_stance);
  std::string previous(from_move);
  for (const std::string& id : bridge_ids) {
    const MoveDefinition* bridge = graph.get_move(id);
    if (!bridge) continue;
    // Testing the chain and not the index gives `enter` to the first bridge the graph holds, even
    // when earlier ids were skipped.
    const double anim_offset = chain.empty() && enter >= 0.0 ? enter : 0.0;
    MoveSegment seg = TransitionController::make_segment(*bridge, t, anim_offset, cause_seq, stance, previous);
    seg.end_beat = t + bridge->duration_beats - anim_offset;
    t = seg.end_beat;
    stance = bridge->exit_stance;
    previous = bridge->id;
    chain.push_back(std::move(seg));
  }

  const bool bridged = !chain.empty();
  if (bridged && graph.intent_grid_beats > 0.0) {
    const double grid = graph.intent_grid_beats;
    // With a grid of 1, bridges ending at 9.5 give 10, and the last one holds for 0.5.
    const double on_grid = std::ceil((t - EPSILON) / grid) * grid;
    if (on_grid > t + EPSILON) {
      chain.back().end_beat = on_grid;
      chain.back().hold_beats = on_grid - t;
    }
    // The target starts on the grid even when the bridges end within the tolerance of it.
    t = on_grid;
  }

  const MoveDefinition* target = graph.get_move(target_id);
  if (!target) return chain;
  // A bridge has already used up `enter`, so a target behind one takes its own entry offset.
  const bool entered = !bridged && enter >= 0.0;
  const double anim_offset = entered ? enter : target->entry_offset_for(stance, previous);
  MoveSegment seg = TransitionController::make_segment(*target, t, anim_offset, cause_seq, stance, previous);
  if (entered && !target->loopable) {
    // Entering a 4-beat move at 3.9 would leave 0.1 beats; the minimum makes it 0.25.
    seg.end_beat = t + std::max(target->duration_beats - enter, MIN_ENTERED_LENGTH);
  }
  chain.push_back(std::move(seg));
  return chain;
}

}  // namespace zel
