#pragma once
// The beat-driven state machine of a run: judged commands go in at their beats, scheduled
// segments, the flow and balance meters, loops, crashes, recoveries and events come out. It
// never reads a clock; its driver passes every beat.
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "rules/beat_map.hpp"
#include "rules/combo_resolver.hpp"
#include "rules/engine_events.hpp"
#include "rules/input_buffer.hpp"
#include "rules/move_graph.hpp"
#include "rules/score_rules.hpp"

namespace zel {

// The pending command as the HUD and the CPU dancer see it.
struct PendingIntent {
  int seq = 0;
  double beat = 0.0;
  double exit_beat = 0.0;
  std::string move_id;
};

// The judge's windows, in milliseconds.
struct TimingWindows {
  double perfect = 0.0;
  double good = 0.0;
  double early_late = 0.0;
};

class ComboEngine {
 public:
  static constexpr std::string_view START_MOVE = "ready";
  static constexpr double FLOW_START = 50.0;
  static constexpr double FLOW_MAX = 100.0;
  static constexpr double FLOW_REJECT = -8.0;
  static constexpr double FLOW_REPEAT = -6.0;
  static constexpr double FLOW_STAGNATION = -3.0;
  static constexpr double FLOW_IDLE = -2.0;
  static constexpr double FLOW_CRASH = -20.0;
  static constexpr double BALANCE_MAX = 100.0;
  static constexpr double BALANCE_REGEN_PER_BEAT = 4.0;
  static constexpr double EPSILON = 0.0001;
  // A rhythm-lane hit widens the exit grace by this much for one beat.
  static constexpr double RHYTHM_ASSIST_MS = 24.0;
  static constexpr double RHYTHM_ASSIST_BEATS = 1.0;
  static constexpr double RHYTHM_FLOW_CAP = 8.0;
  static constexpr double RHYTHM_BALANCE_CAP = 12.0;
  // Refusal of every command on an engine whose graph cannot run.
  static constexpr std::string_view INVALID_CATALOG = "INVALID_CATALOG";
  // Refusal of a command whose beat is not a finite number, under either rule set: such a beat
  // can be neither judged, planned nor replayed.
  static constexpr std::string_view INVALID_BEAT = "INVALID_BEAT";
  static constexpr std::string_view INVALID_BEAT_REASON = "batida inválida";

  // Flow change of an accepted command by its timing grade.
  static double flow_by_grade(std::string_view grade);

  // A null graph stands for an empty one (which `reset` refuses).
  ComboEngine(std::shared_ptr<MoveGraph> graph, BeatMap beat_map, TimingJudge judge = TimingJudge());

  // Fields read by the drivers.
  std::shared_ptr<MoveGraph> graph;
  BeatMap beat_map;
  TimingJudge judge;
  ComboResolver resolver;
  InputBuffer buffer;
  double start_beat = 0.0;
  double now_beat = 0.0;
  std::optional<MoveSegment> current;
  std::deque<MoveSegment> queue;
  bool assisted_training = false;
  double flow = FLOW_START;
  double balance = BALANCE_MAX;
  double locked_until = -std::numeric_limits<double>::infinity();
  EventLog event_log;

  // Starts a run at the beat. On a graph without the start move, or with a move whose length is
  // not positive, the result is an error and the engine refuses every command until a reset on
  // a sound graph.
  Status reset(double start_beat = 0.0);
  // Runs the timeline up to the beat; a beat that is not finite is ignored.
  void advance(double to_beat);
  Ref<CommandEvent> submit_command(std::string_view action, std::string_view modifier, std::string_view direction,
                                   double beat, double time_s = 0.0);
  // Null under the legacy rules.
  Ref<CancelEvent> cancel_intent(double beat, double time_s = 0.0);
  void apply_training_rhythm(double at_beat, double flow_gain, double balance_gain);
  EventLog drain_events();
  ScoreResult score() const;

  const MoveDefinition* current_move() const;
  std::string anchor_move_id() const;
  std::optional<PendingIntent> pending_intent() const;
  double pending_exit_beat() const;
  std::string pending_move_id() const;
  TimingWindows judge_windows() const;
  double grace_beats() const;
  double current_progress() const;

  bool catalog_ok() const { return _catalog_ok; }

 private:
  bool _intent_rules() const;
  const MoveSegment& _anchor() const;
  void _record(EngineEventPtr event);
  // Records the cancellation of a pending command; returns the record so callers can add to it.
  Ref<IntentCancelledEvent> _record_intent_cancelled(const PendingCommand& pending, double beat, std::string reason);
  StateSummary _state_of(const MoveSegment& segment) const;
  void _leave();
  void _segment_end();
  void _start_segment(MoveSegment segment);
  void _return_to_ready(double beat, const MoveDefinition* from);
  void _crash(double beat, const MoveDefinition& move, const MoveSegment& ending);
  void _schedule(std::vector<MoveSegment> segments);
  Ref<CommandEvent> _refuse_invalid(std::string_view action, std::string_view modifier, std::string_view direction,
                                    double beat, double time_s);

  bool _catalog_ok = false;
  double _rhythm_assist_until = -std::numeric_limits<double>::infinity();
  int _command_counter = 0;
  EventLog _outbox;
  double _last_total = 0.0;
};

}  // namespace zel
