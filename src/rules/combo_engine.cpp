/*
 * Plays a timeline of move segments measured in beats. One segment is current, a queue holds those
 * that follow it, and a buffer holds a command waiting for its exit beat. submit_command first
 * advances the clock, then resolves and plans the request, buffers the planned segments and
 * advances again so that an exit already due happens at once. Events go both to a log the score is
 * computed from and to an outbox that callers drain. A successful reset must come first: without
 * it the clock stands still and commands are refused.
 */
#include "rules/combo_engine.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "rules/intent_planner.hpp"
#include "rules/transition_controller.hpp"

namespace zel {

namespace {

// Stands for "no such beat": -INF in locked_until means no lock, and +INF from pending_exit_beat
// means nothing is waiting.
constexpr double INF = std::numeric_limits<double>::infinity();

// A segment without a grade restores nothing. submit_command grades just the last segment it
// builds, so the bridges leading to a move do not earn its balance back.
bool restores_balance(const std::optional<std::string>& grade) {
  return grade && (*grade == TimingJudge::PERFECT || *grade == TimingJudge::GOOD);
}

}  // namespace

// Gives a change to add to flow, not a level. An unknown grade changes nothing.
double ComboEngine::flow_by_grade(std::string_view grade) {
  if (grade == TimingJudge::PERFECT) return 12.0;
  if (grade == TimingJudge::GOOD) return 8.0;
  if (grade == TimingJudge::EARLY || grade == TimingJudge::LATE) return 3.0;
  if (grade == TimingJudge::MISS) return -4.0;
  return 0.0;
}

// A null graph is replaced by one built from an empty object, so the other members can dereference
// it. The resolver and the buffer read the graph member, not the moved-from parameter, so graph
// must stay declared before them in the class.
ComboEngine::ComboEngine(std::shared_ptr<MoveGraph> graph_, BeatMap beat_map_, TimingJudge judge_)
    : graph(graph_ ? std::move(graph_) : MoveGraph::from_dict(Json::object())),
      beat_map(std::move(beat_map_)),
      judge(judge_),
      resolver(*graph),
      buffer(graph->input_buffer_beats, 1) {}

// Chooses between two rule sets. With intent rules, exits come from IntentPlanner and a command
// can wait for a door; otherwise TransitionController computes the exit or rejects the command as
// outside its window.
bool ComboEngine::_intent_rules() const { return graph->uses_intent(); }

// Clears the run before checking the catalog, so a failure leaves no current segment and
// _catalog_ok false. Set assisted_training beforehand, since the starting flow depends on it.
// Commands are numbered from 1, which leaves 0 free to mean "no command" in causes.
Status ComboEngine::reset(double start) {
  start_beat = start;
  now_beat = start;
  queue.clear();
  buffer.clear();
  flow = assisted_training ? FLOW_MAX : FLOW_START;
  balance = BALANCE_MAX;
  locked_until = -INF;
  _rhythm_assist_until = -INF;
  event_log.clear();
  _outbox.clear();
  _command_counter = 0;
  _last_total = 0.0;
  current.reset();

  // The timeline assumes the start move exists and that every move lasts a playable time;
  // without that, advancing could repeat forever, flood the log or reach for a move that is
  // not there.
  _catalog_ok = false;
  const MoveDefinition* ready = graph->get_move(std::string(START_MOVE));
  if (!ready) return Status::failure("ComboEngine: catálogo inválido: sem o movimento inicial \"ready\"");
  for (const auto& id : graph->move_order) {
    const MoveDefinition* m = graph->get_move(id);
    // The negated comparison also catches NaN, which a plain "<= 0" test would let through.
    if (m && !(m->duration_beats > 0.0)) {
      return Status::failure(strf("ComboEngine: catálogo inválido: %s sem duração positiva", id.c_str()));
    }
    if (m && !MoveDefinition::playable_duration(m->duration_beats)) {
      return Status::failure(
          strf("ComboEngine: catálogo inválido: %s com duração abaixo de 1/64 de tempo ou infinita", id.c_str()));
    }
  }
  _catalog_ok = true;
  _start_segment(TransitionController::make_segment(*ready, start, 0.0, 0));
  return Status::success();
}

// Both lists share the same event object, so a field filled in after recording shows up in the log
// and in the outbox alike. submit_command relies on this for points and for the "by" of a replaced
// intent.
void ComboEngine::_record(EngineEventPtr event) {
  event_log.push_back(event);
  _outbox.push_back(std::move(event));
}

// Returns the event already recorded so that the caller can still set who replaced it. The
// requested move is the last segment; those before it are the way there.
Ref<IntentCancelledEvent> ComboEngine::_record_intent_cancelled(const PendingCommand& pending, double beat,
                                                                std::string reason) {
  auto ev = std::make_shared<IntentCancelledEvent>();
  ev->seq = pending.seq;
  ev->beat = beat;
  ev->reason = std::move(reason);
  ev->requested_move = pending.segments.empty() ? "" : pending.segments.back().move_id;
  _record(ev);
  return ev;
}

// A bridge reports the first stance it can be entered from, as the dancer has not yet reached the
// far side. Other moves report the stance they exit to.
StateSummary ComboEngine::_state_of(const MoveSegment& segment) const {
  StateSummary state;
  state.move = segment.move_id;
  if (const MoveDefinition* move = graph->get_move(segment.move_id)) {
    if (!move->is_bridge) {
      state.stance = move->exit_stance;
    } else if (!move->entry_stances.empty()) {
      state.stance = move->entry_stances.front();
    }
  }
  return state;
}

// The point new commands are planned from: the last segment already committed, not necessarily the
// one playing. It needs a current segment when the queue is empty, and the reference holds only
// until the queue or current changes.
const MoveSegment& ComboEngine::_anchor() const { return queue.empty() ? *current : queue.back(); }

void ComboEngine::advance(double to_beat) {
  // A beat that is not finite would never be reached by looping moves.
  if (!current || !std::isfinite(to_beat)) return;
  // Each pass handles the earliest due happening, either the buffered exit or the end of the
  // current segment, so a large jump in beats plays out in the same order as many small ones.
  while (true) {
    double step = INF;
    bool leave = false;
    if (const PendingCommand* pending = buffer.peek()) {
      step = pending->exit_beat;
      leave = true;
    }
    const double end = current->end_beat;
    // On a tie, a non-empty queue lets the segment end first, so the queued segments are played
    // before the exit. With an empty queue the exit wins: a move ending at beat 8 with an exit at
    // 8 leaves directly instead of starting another loop.
    if (end < step - EPSILON || (std::fabs(end - step) <= EPSILON && !queue.empty())) {
      step = end;
      leave = false;
    }
    if (!(step <= to_beat + EPSILON)) break;
    if (leave) {
      _leave();
    } else {
      _segment_end();
    }
  }
  // The clock does not run backwards: a command stamped earlier than now_beat leaves it where it
  // is.
  now_beat = std::max(now_beat, to_beat);
}

// Leaving skips _segment_end, so a segment cut short this way regenerates no balance. The target
// id is copied before the segments are moved out. After scheduling, current is the first new
// segment, so its start gives the real wait: asked at 5.5 and started at 8 gives 2.5.
void ComboEngine::_leave() {
  std::optional<PendingCommand> pending = buffer.pop();
  if (!pending || pending->segments.empty()) return;
  const std::string target = pending->segments.back().move_id;
  _schedule(std::move(pending->segments));
  if (_intent_rules()) {
    auto ev = std::make_shared<IntentExecutedEvent>();
    ev->seq = pending->seq;
    ev->beat = current->start_beat;
    ev->requested_beat = pending->beat;
    ev->wait_beats = snap(current->start_beat - pending->beat, 0.0001);
    ev->requested_move = target;
    ev->first_segment = current->move_id;
    _record(ev);
  }
}

// The first segment becomes current (with its move start), the rest replaces the queue.
void ComboEngine::_schedule(std::vector<MoveSegment> segments) {
  if (segments.empty()) return;
  queue.assign(std::make_move_iterator(segments.begin() + 1), std::make_move_iterator(segments.end()));
  _start_segment(std::move(segments.front()));
}

// Makes the segment current, settles its balance and then records the start, so the event carries
// the balance after cost and restore.
void ComboEngine::_start_segment(MoveSegment segment) {
  current = std::move(segment);
  const MoveSegment& seg = *current;
  const MoveDefinition* move = graph->get_move(seg.move_id);
  const bool repeated = seg.loop;
  const bool in_recovery = seg.recovery.has_value();
  if (move) {
    // The cost is paid on each start, loop cycles included, but not during a crash recovery or
    // assisted training.
    if (!assisted_training && move->balance_cost > 0.0 && !in_recovery) {
      balance = std::max(0.0, balance - move->balance_cost);
    }
    // Loop cycles are left out, otherwise one well-timed command would go on restoring balance for
    // as long as the move repeats.
    if (!repeated && move->balance_restore > 0.0 && restores_balance(seg.cause_grade)) {
      balance = std::min(BALANCE_MAX, balance + move->balance_restore);
    }
  }
  auto ev = std::make_shared<MoveStartEvent>();
  ev->move_id = seg.move_id;
  ev->animation = !seg.animation.empty() ? seg.animation : (move ? move->animation : seg.move_id);
  ev->family = move ? move->family : "";
  ev->kind = seg.kind;
  ev->beat = seg.start_beat;
  ev->anim_offset_beats = seg.anim_offset_beats;
  ev->blend_beats = seg.blend_beats;
  ev->cause_seq = seg.cause_seq;
  ev->loop = repeated;
  ev->scored = move && move->is_scored() && !in_recovery;
  ev->base_quality = move ? move->base_quality : 0.0;
  ev->accent = beat_map.is_accent(seg.start_beat);
  // For a move with an impact, the accent is judged where the hit lands rather than where the
  // segment starts. The part of the animation skipped by the offset is subtracted: start 8, impact
  // at 2 and offset 0.5 put the hit at beat 9.5.
  if (move && move->has_impact() && !repeated) {
    const double impact = seg.start_beat + move->impact_beats - seg.anim_offset_beats;
    ev->accent = beat_map.is_accent(impact);
    ev->impact_beat = impact;
    ev->phrase_start = beat_map.is_phrase_start(impact);
  }
  ev->balance = balance;
  ev->flow = flow;
  if (in_recovery) ev->recovery = *seg.recovery;
  _record(ev);
}

void ComboEngine::_segment_end() {
  // A copy, because _start_segment overwrites current while the ending segment is still needed.
  const MoveSegment ending = *current;
  const double end = ending.end_beat;
  const MoveDefinition* move = graph->get_move(ending.move_id);
  // Regeneration comes before the crash test below, so the finished cycle counts towards affording
  // the next one. Intent rules use the beats really played; the other rules credit the move's full
  // duration. The "power" family regenerates nothing.
  if (move && move->family != "power") {
    const double length = _intent_rules() ? ending.end_beat - ending.start_beat : move->duration_beats;
    balance = std::min(BALANCE_MAX, balance + BALANCE_REGEN_PER_BEAT * std::max(0.0, length));
  }
  // Queued segments come first; looping, crashing or returning to the start move is considered
  // only once nothing else is scheduled.
  if (!queue.empty()) {
    MoveSegment next = std::move(queue.front());
    queue.pop_front();
    _start_segment(std::move(next));
    return;
  }
  if (move && move->loopable) {
    if (!assisted_training) {
      if (move->is_scored()) {
        flow = std::max(0.0, flow + FLOW_STAGNATION);
      } else if (move->family == MoveDefinition::FAMILY_IDLE) {
        flow = std::max(0.0, flow + FLOW_IDLE);
      }
      // Tests whether the next cycle can be paid for. With a cost of 20, a balance of 15 crashes,
      // while exactly 20 plays on and drops to 0.
      if (move->balance_cost > 0.0 && balance < move->balance_cost) {
        _crash(end, *move, ending);
        return;
      }
    }
    // The next cycle keeps the animation phase, wrapped into one duration: an offset of 5 in a
    // 4-beat move becomes 1. Its loop flag stops _start_segment from restoring balance or
    // reporting the impact again.
    MoveSegment cycle = TransitionController::make_segment(
        *move, end, fposmod(ending.anim_offset_beats, move->duration_beats), ending.cause_seq);
    cycle.loop = true;
    _start_segment(std::move(cycle));
    return;
  }
  _return_to_ready(end, move);
}

// Looks for bridges only when the start move does not accept the stance being left. With no source
// move it goes straight there. The cause is 0 because no command asked for it.
void ComboEngine::_return_to_ready(double beat, const MoveDefinition* from) {
  const MoveDefinition* ready = graph->get_move(std::string(START_MOVE));
  if (!ready) return;
  std::vector<std::string> bridges;
  std::string from_stance = from ? from->exit_stance : "";
  std::string from_id = from ? from->id : "";
  if (from && !from->exit_stance.empty() &&
      std::find(ready->entry_stances.begin(), ready->entry_stances.end(), from->exit_stance) ==
          ready->entry_stances.end()) {
    bridges = graph->find_bridge_path(from->exit_stance, ready->entry_stances);
  }
  _schedule(TransitionController::build_segments(*graph, beat, bridges, std::string(START_MOVE), 0, from_stance,
                                                 from_id));
}

// Records the crash, drops any waiting command, then schedules the fall or, without a usable
// recovery, the way back to the start move.
void ComboEngine::_crash(double beat, const MoveDefinition& move, const MoveSegment& ending) {
  flow = std::max(0.0, flow + FLOW_CRASH);
  const double phase = fposmod(ending.anim_offset_beats, move.duration_beats);
  std::optional<CrashRecovery> recovery = graph->crash_recovery_for(move.id, phase);
  // A recovery into a move the graph does not hold cannot be played: the dancer goes back to
  // the start move as if there were none.
  const MoveDefinition* target = nullptr;
  if (recovery) {
    target = graph->get_move(recovery->target);
    if (!target || target->is_bridge) {
      recovery.reset();
      target = nullptr;
    }
  }

  auto crash = std::make_shared<CrashEvent>();
  crash->beat = beat;
  crash->move_id = move.id;
  crash->balance = balance;
  if (recovery) {
    crash->recovery = recovery->id;
    crash->recovery_target = recovery->target;
  }
  _record(crash);

  // The waiting exit was planned from the segment that has just failed, so it cannot be kept. The
  // cancellation is recorded before the clear, while the command can still be read.
  if (_intent_rules()) {
    if (const PendingCommand* pending = buffer.peek()) {
      _record_intent_cancelled(*pending, beat, "crash");
    }
  }
  buffer.clear();

  if (!recovery) {
    _return_to_ready(beat, &move);
  } else {
    std::vector<MoveSegment> segments;
    double t = beat;
    // A negative door_phase starts the fall at once. Otherwise the move runs on until its cycle
    // reaches that phase: with a duration of 4, phase 3 and door 1, the wait wraps from -2 to 2
    // beats, and a rest segment fills it.
    if (recovery->door_phase >= 0.0) {
      const double wait = fposmod(recovery->door_phase - phase, move.duration_beats);
      if (wait > EPSILON) {
        MoveSegment rest = TransitionController::make_segment(move, beat, phase, 0);
        rest.end_beat = beat + wait;
        rest.loop = true;
        segments.push_back(std::move(rest));
        t = beat + wait;
      }
    }
    std::vector<std::string> fall;
    // Ids that are unknown or are not bridges are dropped, so the fall is built from the remaining
    // ones.
    for (const auto& id : recovery->bridges) {
      const MoveDefinition* b = graph->get_move(id);
      if (b && b->is_bridge) fall.push_back(id);
    }
    auto chain = TransitionController::build_segments(*graph, t, fall, recovery->target, 0, move.exit_stance, move.id);
    for (auto& s : chain) segments.push_back(std::move(s));
    // The tag on each segment, the target included, makes _start_segment charge no balance and
    // mark the start as unscored.
    for (auto& s : segments) s.recovery = recovery->id;
    _schedule(std::move(segments));
  }
  // The lock lasts until the final segment of the chain begins, so control returns as the dancer
  // enters it, not when it ends. With a single segment the lock is the crash beat itself.
  locked_until = queue.empty() ? beat : queue.back().start_beat;
}

}  // namespace zel

namespace zel {

// Refuses a command without touching the clock, flow or balance. It still takes a sequence number,
// so numbering stays unique, and repeats the last known score total.
Ref<CommandEvent> ComboEngine::_refuse_invalid(std::string_view action, std::string_view modifier,
                                               std::string_view direction, double beat, double time_s) {
  auto ev = std::make_shared<CommandEvent>();
  ev->seq = ++_command_counter;
  ev->beat = beat;
  ev->time_s = time_s;
  ev->action = std::string(action);
  ev->modifier = std::string(modifier);
  ev->direction = std::string(direction);
  ev->timing = judge.judge_beat(beat_map, beat);
  ev->accepted = false;
  ev->reason_code = std::string(INVALID_CATALOG);
  ev->reason = "catálogo inválido";
  ev->state_after = ev->state_before;
  if (_intent_rules()) ev->intent = "incompatible";
  ev->flow = flow;
  ev->balance = balance;
  ev->points = 0.0;
  ev->score_total = _last_total;
  _record(ev);
  return ev;
}

// Judges, plans and buffers one command, then returns its event, whether accepted or refused. The
// grade does not decide acceptance: a MISS with a valid exit is still accepted, but costs flow.
Ref<CommandEvent> ComboEngine::submit_command(std::string_view action, std::string_view modifier,
                                              std::string_view direction, double beat, double time_s) {
  if (!_catalog_ok || !current) return _refuse_invalid(action, modifier, direction, beat, time_s);
  const bool intent = _intent_rules();
  // Brings the timeline to the moment of the command first, so that the anchor and the reported
  // state are those the player was in.
  advance(beat);
  const int seq = ++_command_counter;
  const MoveSegment anchor = _anchor();
  const MoveDefinition* anchor_move = graph->get_move(anchor.move_id);

  auto ev = std::make_shared<CommandEvent>();
  ev->seq = seq;
  ev->beat = beat;
  ev->time_s = time_s;
  ev->action = std::string(action);
  ev->modifier = std::string(modifier);
  ev->direction = std::string(direction);
  ev->timing = judge.judge_beat(beat_map, beat);
  ev->state_before = _state_of(*current);
  const std::string grade = ev->timing.grade;

  std::string code;
  std::string reason;
  std::vector<MoveSegment> segments;
  double exit = 0.0;
  const MoveDefinition* target = nullptr;
  ResolveResult res;
  std::optional<ExitPlan> plan;
  // The checks run from general to specific, and the first one to fail supplies the reason. The
  // recovery lock refuses commands here only without intent rules; with them, it is handed to the
  // planner as a limit instead.
  if (!std::isfinite(beat)) {
    code = std::string(INVALID_BEAT);
    reason = std::string(INVALID_BEAT_REASON);
  } else if (!intent && beat < locked_until - EPSILON) {
    code = "RECOVERING";
    reason = "recuperando do erro";
  } else if (!anchor_move) {
    code = std::string(INVALID_CATALOG);
    reason = "catálogo inválido";
  } else {
    res = resolver.resolve(action, modifier, *anchor_move, direction, intent && assisted_training);
    ev->requested_move = res.move_id;
    target = res.ok ? graph->get_move(res.move_id) : nullptr;
    // Two failures meet here: the resolver's own refusal keeps its code, while a resolved id that
    // the graph does not hold is reported as an invalid catalog.
    if (!res.ok || !target) {
      code = res.ok ? std::string(INVALID_CATALOG) : res.code;
      reason = res.ok ? "catálogo inválido" : res.reason;
    } else if (!intent) {
      exit = TransitionController::compute_exit_beat(*anchor_move, anchor.start_beat, beat, graph->input_buffer_beats,
                                                     grace_beats(), anchor.loop, target,
                                                     anchor.anim_offset_beats);
      if (exit == TransitionController::REJECT) {
        code = "WINDOW_CLOSED";
        reason = strf("fora da janela de %s", anchor_move->display_name.c_str());
      } else {
        segments = TransitionController::build_segments(*graph, exit, res.bridges, target->id, seq,
                                                        anchor_move->exit_stance, anchor_move->id);
      }
    } else {
      plan = IntentPlanner::next_exit(*graph, anchor, *anchor_move, beat, grace_beats(), target, locked_until);
      // In assisted training, a move with no door to the target is left at the anchor's end
      // instead of refusing the command.
      if (!plan && assisted_training) {
        ExitPlan end_plan;
        end_plan.beat = anchor.end_beat;
        end_plan.enter = -1.0;
        end_plan.door = Json{{"end", true}};
        plan = end_plan;
      }
      if (!plan) {
        code = "NO_DOOR";
        reason = strf("%s não tem porta para %s", anchor_move->display_name.c_str(), target->display_name.c_str());
      } else {
        exit = plan->beat;
        std::vector<std::string> bridges = res.bridges;
        const std::string door_bridge = json::get_str(plan->door, "bridge");
        if (!door_bridge.empty()) {
          const MoveDefinition* b = graph->get_move(door_bridge);
          // The door's own bridge goes ahead of the resolver's, as it is the first step out of the
          // anchor move.
          if (b && b->is_bridge) bridges.insert(bridges.begin(), door_bridge);
        }
        // Written back so the command event lists the bridges actually planned, the door's
        // included.
        res.bridges = bridges;
        segments = IntentPlanner::build_segments(*graph, exit, bridges, target->id, seq, anchor_move->exit_stance,
                                                 anchor_move->id, plan->enter);
      }
    }
  }

  // Having segments is what counts as acceptance; the refusal branches above leave the list empty.
  if (!segments.empty()) {
    segments.back().cause_grade = grade;
    PendingCommand pending;
    pending.seq = seq;
    pending.beat = beat;
    pending.exit_beat = exit;
    pending.segments = std::move(segments);
    std::optional<PendingCommand> displaced = buffer.push(std::move(pending));
    // A newer command replaces the waiting one. These events are recorded before the new command's
    // own event, and flow already earned by the replaced command is kept.
    if (displaced) {
      auto sup = std::make_shared<SupersededEvent>();
      sup->seq = displaced->seq;
      sup->by = seq;
      sup->beat = beat;
      _record(sup);
      if (intent) {
        _record_intent_cancelled(*displaced, beat, "replaced")->by = seq;
      }
    }
    flow += flow_by_grade(grade);
    if (target->id == anchor_move->id) flow += FLOW_REPEAT;
    ev->accepted = true;
    ev->reason_code = "OK";
    ev->reason = "";
    ev->exit_beat = exit;
    ev->bridges = res.bridges;
    if (res.experimental) ev->experimental = true;
    ev->state_after = StateSummary{target->id, target->exit_stance};
    if (intent) {
      // An exit later than the command is pending: beat 5.5 with an exit at 8 waits 2.5 beats. An
      // exit at or before the command is immediate, with a wait of 0.
      ev->intent = exit > beat + EPSILON ? "pending" : "immediate";
      ev->wait_beats = snap(std::max(0.0, exit - beat), 0.0001);
      // The plan is present here because, under intent rules, segments are built only from a plan.
      ev->door = DoorSummary::of_plan(*plan);
    }
  } else {
    // Covers a plan that passed every check but produced no segments, so a refusal still carries a
    // code.
    if (code.empty()) {
      code = std::string(INVALID_CATALOG);
      reason = "catálogo inválido";
    }
    flow += FLOW_REJECT;
    ev->accepted = false;
    ev->reason_code = code;
    ev->reason = reason;
    ev->state_after = ev->state_before;
    if (intent) ev->intent = "incompatible";
  }
  // Assisted training pins flow at its maximum whatever the grade; balance is not pinned here.
  flow = assisted_training ? FLOW_MAX : std::clamp(flow, 0.0, FLOW_MAX);
  ev->flow = flow;
  ev->balance = balance;
  // Recorded before the second advance, so the log shows the command ahead of the move starts it
  // triggers.
  _record(ev);

  advance(beat);

  // The total is computed over the whole log, and points are the difference since the previous
  // command. Moves that started between two commands therefore count towards the later one. The
  // event is already recorded and gets these values through the shared pointer.
  const double total = score().total;
  ev->points = snap(total - _last_total, 0.01);
  ev->score_total = total;
  _last_total = total;
  return ev;
}

// Returns null without intent rules or before a successful reset. Advancing first means a command
// whose exit has been reached is played rather than cancelled. With nothing waiting, the event is
// still recorded, with -1 as the cancelled number.
Ref<CancelEvent> ComboEngine::cancel_intent(double beat, double time_s) {
  if (!_intent_rules() || !_catalog_ok || !current) return nullptr;
  advance(beat);
  std::optional<PendingCommand> pending = buffer.pop();
  auto ev = std::make_shared<CancelEvent>();
  ev->beat = beat;
  ev->time_s = time_s;
  ev->cancelled_seq = pending ? pending->seq : -1;
  _record(ev);
  if (pending) {
    auto sup = std::make_shared<SupersededEvent>();
    sup->seq = pending->seq;
    // Zero matches no command, as numbering starts at 1, so the replacement reads as a
    // cancellation.
    sup->by = 0;
    sup->beat = beat;
    sup->cause = "cancel";
    _record(sup);
    _record_intent_cancelled(*pending, beat, "cancel");
  }
  return ev;
}

void ComboEngine::apply_training_rhythm(double at_beat, double flow_gain, double balance_gain) {
  if (!_catalog_ok || !current) return;
  advance(at_beat);
  // Gains are capped per call and cannot be negative; a gain that is not finite counts as 0.
  const double fg = std::isfinite(flow_gain) ? std::clamp(flow_gain, 0.0, RHYTHM_FLOW_CAP) : 0.0;
  const double bg = std::isfinite(balance_gain) ? std::clamp(balance_gain, 0.0, RHYTHM_BALANCE_CAP) : 0.0;
  flow = std::min(FLOW_MAX, flow + fg);
  balance = std::min(BALANCE_MAX, balance + bg);
  // Opens a period in which grace_beats is wider. A further call restarts it from its own beat
  // rather than adding to it.
  _rhythm_assist_until = at_beat + RHYTHM_ASSIST_BEATS;
  auto ev = std::make_shared<TrainingRhythmEvent>();
  ev->beat = at_beat;
  ev->flow_gain = fg;
  ev->balance_gain = bg;
  _record(ev);
}

// Hands over the events since the last drain and leaves the outbox empty. The event log is
// untouched, so the score does not depend on draining.
EventLog ComboEngine::drain_events() {
  EventLog out;
  out.swap(_outbox);
  return out;
}

ScoreResult ComboEngine::score() const { return ScoreRules::compute(event_log); }

const MoveDefinition* ComboEngine::current_move() const {
  return current ? graph->get_move(current->move_id) : nullptr;
}

std::string ComboEngine::anchor_move_id() const {
  if (!queue.empty()) return queue.back().move_id;
  return current ? current->move_id : "";
}

// Describes a command still waiting for its exit. Once _leave has taken it from the buffer, this
// is empty even while its bridges are playing.
std::optional<PendingIntent> ComboEngine::pending_intent() const {
  const PendingCommand* p = buffer.peek();
  if (!p) return std::nullopt;
  return PendingIntent{p->seq, p->beat, p->exit_beat, p->segments.empty() ? "" : p->segments.back().move_id};
}

double ComboEngine::pending_exit_beat() const {
  const PendingCommand* p = buffer.peek();
  return p ? p->exit_beat : INF;
}

// Prefers the waiting command, then the end of the queue, so the target stays visible while
// bridges lead to it. It is empty when only the current segment remains.
std::string ComboEngine::pending_move_id() const {
  if (const PendingCommand* p = buffer.peek()) return p->segments.empty() ? "" : p->segments.back().move_id;
  if (!queue.empty()) return queue.back().move_id;
  return "";
}

TimingWindows ComboEngine::judge_windows() const { return {judge.perfect_ms, judge.good_ms, judge.early_late_ms}; }

// The rhythm bonus widens the exit tolerance, not the grading, which uses the judge's own windows.
// The beat map converts the time: at 120 BPM, 100 ms is 0.2 beats.
double ComboEngine::grace_beats() const {
  double ms = judge.early_late_ms;
  if (now_beat < _rhythm_assist_until) ms += RHYTHM_ASSIST_MS;
  return beat_map.seconds_to_beats(ms / 1000.0);
}

double ComboEngine::current_progress() const {
  if (!current) return 0.0;
  const double length = current->end_beat - current->start_beat;
  // A length that is zero, negative or NaN counts as finished, which avoids dividing by it.
  if (!(length > 0.0)) return 1.0;
  return std::clamp((now_beat - current->start_beat) / length, 0.0, 1.0);
}

}  // namespace zel
