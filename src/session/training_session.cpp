/*
 * Turns commands and passing song time into engine events and spreads those to the presenter, the
 * director, the HUD, the stage and the mastery. Two paths drive the engine: _on_command() submits
 * a press at its own song time, and frame() advances it to the present; both then drain the events
 * through _dispatch(). Segments come back from the presenter by its signal and by flush(), and a
 * flushed one with an impact beat waits in _pending_impact until the visual beat reaches it.
 * Grades are kept by command seq, so that an impact finds the verdict of the command behind it.
 */
#include "session/training_session.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/audio/sound.hpp"
#include "engine/audio/sound_player.hpp"
#include "engine/scene/tree.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"
#include "session/response_probe.hpp"

namespace zel {

Json LastCommand::to_json() const {
  Json j = Json::object();
  j["source"] = source;
  j["action"] = action;
  j["modifier"] = modifier;
  j["direction"] = direction;
  j["move"] = move;
  j["accepted"] = accepted;
  j["grade"] = grade;
  j["delay_ms"] = delay_ms;
  j["beat"] = beat;
  j["seq"] = seq;
  j["input_usec"] = input_usec;
  j["judged_usec"] = judged_usec;
  j["accepted_usec"] = accepted_usec ? Json(*accepted_usec) : Json(nullptr);
  return j;
}

Json LastSegment::to_json() const {
  return Json{{"move", move},
              {"cause_seq", cause_seq},
              {"scheduled_beat", scheduled_beat},
              {"presented_beat", presented_beat},
              {"presented_usec", presented_usec}};
}

Json ImpactRecord::to_json() const {
  return Json{{"move_id", move_id}, {"beat", beat},     {"visual_beat", visual_beat},
              {"count", count},     {"accent", accent}, {"phrase_start", phrase_start}};
}

// The combo is clamped to 0..6 before it counts: GOOD at combo 3 gives 0.3 + 0.18 = 0.48, and
// PERFECT at combo 6 or above gives 0.45 + 0.36 = 0.81. Another grade still earns the combo's
// share.
CrowdReactIntensity CrowdReact::accepted(std::string_view grade, int combo) {
  const double base = grade == TimingJudge::PERFECT ? 0.45 : grade == TimingJudge::GOOD ? 0.3 : 0.0;
  return base + 0.06 * std::min(std::max(combo, 0), 6);
}

// Ranges from 0.55 to 0.9 (PERFECT on an accent). An empty grade, from a segment with no recorded
// command, gets the 0.55 base.
CrowdReactIntensity CrowdReact::impact(std::string_view grade, bool accent) {
  return 0.55 + (grade == TimingJudge::PERFECT ? 0.25 : 0.0) + (accent ? 0.1 : 0.0);
}

// The parts are moved into the base before the body runs, so the names tested below are the
// session's members, not the argument's. A signal is connected only when its collaborator was
// given; a session built from empty Parts therefore starts with none of these connections.
TrainingSession::TrainingSession(Parts parts, std::string name)
    : Node3D(std::move(name)), TrainingSessionParts(std::move(parts)) {
  auto player = std::make_unique<SoundPlayer>("HitSfx");
  player->set_gain_db(HIT_SFX_GAIN_DB);
  // A missing sound leaves the player silent.
  player->set_sound(load_sound(HIT_SFX_PATH));
  // The tree owns the player from here on; _hit_player is a plain pointer to the child.
  _hit_player = add_child(std::move(player));

  if (presenter) {
    _segment_connection = presenter->segment_played.connect(
        [this](const Ref<MoveStartEvent>& event, double visual_beat) { _on_segment_played(event, visual_beat); });
  }
  if (calibration) _calibration_connection = calibration->changed.connect([this](double) { _refresh_calibration(); });
  if (input) {
    _command_connection = input->command_issued.connect(
        [this](const std::string& a, const std::string& m, const std::string& d) { _on_command(a, m, d); });
  }
  if (hud) {
    _panel_connection =
        hud->calibration_requested.connect([this](const std::string& action) { _on_calibration_requested(action); });
  }
}

TrainingSession::~TrainingSession() = default;

// The given clock wins, then the tree's, then the system clock for a session outside a tree. Press
// delays subtract the input mapper's stamps from this reading, so both must count from the same
// origin.
std::int64_t TrainingSession::_now_usec() const {
  if (monotonic) return monotonic->usec();
  if (tree()) return tree()->clock().usec();
  return SystemClock::instance().usec();
}

// A press is timed in the past, so its beat can lie behind an engine that a frame has already
// advanced. With the engine at 16.0, a press calibrated to 15.9 is judged at 16.0, which keeps
// engine time from running backwards.
double TrainingSession::_beat_of_song_time(double song_s) const {
  const double compensated = calibration ? calibration->compensate(song_s) : song_s;
  return std::max(beat_map.time_to_beat(compensated), engine->now_beat);
}

double TrainingSession::input_beat() { return _beat_of_song_time(clock->song_time()); }

// The end beat itself is outside the demonstration: with an end of 32, input counts again from
// beat 32.0.
bool TrainingSession::_demonstration_running() {
  return demonstration.configured && clock->current_beat() < demonstration.end_beat;
}

// The waiting impact goes with the rest; left in place, one due at beat 40 could fire when the
// next run reached beat 40.
void TrainingSession::reset_road() {
  combo = 0;
  _combo_last.clear();
  _pending_impact.reset();
  _command_grades.clear();
  hits.clear();
  _deviations.clear();
  _last_command = {};
  _last_accepted = {};
  _last_segment = {};
  _punch = 0.0;
  _follow.reset();
}

// ---- The frame ----------------------------------------------------------------------------

bool TrainingSession::scene_paused() const { return tree() && tree()->is_paused(); }

// The tree runs no frame of a paused scene.
void TrainingSession::process(double delta) {
  // Only the tree's call is held back until the page starts the run; frame() has no such test, so
  // a direct caller gets its frame regardless.
  if (host_page && !run_started) return;
  frame(delta);
}

// The steps depend on their order: the engine advances before its events are drained, the
// presenter receives those events before its queue is flushed, and the flush comes before the
// impact check, so a segment that starts late can still land in the same frame. The steps that
// take visual_beat share one reading of the clock; _process_engine_events() reads it for itself
// because _on_command() calls it too.
void TrainingSession::frame(double delta) {
  if (quitting) return;                                       // 1
  const double visual_beat = clock->current_beat();           // 2
  _update_rhythm(visual_beat);                                // 3
  if (online_battle && _process_battle(visual_beat, delta)) return;  // 4
  _sample_frame(delta), _sample_performance(visual_beat, delta);  // 5
  _sample_contacts();                                         // 6
  if (demonstration.configured) _run_autoplay(visual_beat);   // 7
  _advance_engine();                                          // 8
  _process_engine_events();                                   // 9
  _flush_visual_queue(visual_beat);                           // 10
  _tick_mastery(visual_beat);                                 // 11
  _update_presenter(visual_beat, delta);                      // 12
  _check_impact(visual_beat);                                 // 13
  _sync_dancer(visual_beat);                                  // 14
  _update_training_position(delta);                           // 15
  _update_hud(visual_beat);                                   // 16
  _performance_line();                                        // 17
  _decay_punch(delta);                                        // 18
  _update_camera(visual_beat, delta);                         // 19
  _maybe_capture(visual_beat);                                // 20
  _report_telemetry();                                        // 21
  _check_quit(visual_beat);                                   // 22
}

// Uses the calibrated input beat, not the frame's visual beat, so the engine shares its timeline
// with the presses submitted to it.
void TrainingSession::_advance_engine() { engine->advance(_round_input_beat(input_beat())); }
void TrainingSession::_tick_mastery(double visual_beat) { mastery->tick(visual_beat); }
void TrainingSession::_update_presenter(double visual_beat, double delta) { presenter->update(visual_beat, delta); }
void TrainingSession::_sync_dancer(double visual_beat) {
  if (dancer) dancer->sync(visual_beat);
}
// The fall is linear and stops at 0: from 1.0, a frame of 0.05 s takes off 0.2, and the punch is
// gone after 0.25 s.
void TrainingSession::_decay_punch(double delta) { _punch = std::max(0.0, _punch - delta / PUNCH_DECAY_S); }

// ---- A command's road ---------------------------------------------------------------------

namespace {

std::string with_modifier(const std::string& action, const std::string& modifier) {
  return modifier.empty() ? action : action + "+" + modifier;
}

}  // namespace

// The gates come first and return without submitting anything. After them the press is judged, the
// event is stamped with its timings, and only then are the engine's events dispatched.
void TrainingSession::_on_command(const std::string& action, const std::string& modifier,
                                  const std::string& direction) {
  // A command before the run has started, or while the scene is paused, would reach an engine
  // that no restart has reset.
  if (scene_paused() || (host_page && !run_started)) return;
  if (online_battle && !_battle_player_may_input()) return;  // 1
  if (director && !director->player_can_act()) return;      // 2

  // A cancel leaves the road here: it does not reach the tutorial notice and does not replace
  // _last_command. With a graph that uses no intents it has no effect.
  if (action == "cancel") {  // 3
    if (graph->uses_intent()) {
      const double song_s = clock->song_time_at(input->last_command_usec());
      Ref<CancelEvent> cancel = engine->cancel_intent(_round_input_beat(_beat_of_song_time(song_s)), song_s);
      // A negative cancelled_seq means that no intent was waiting, which the player is told at
      // once.
      if (cancel && cancel->cancelled_seq < 0) hud->set_status("Nada pendente para cancelar");
      _process_engine_events();
    }
    return;
  }

  const std::string source = input->last_command_source();  // 4
  if (director) director->tutorial_input(source);

  // Autoplay's own commands pass; those from other sources are dropped with a console line and a
  // HUD status, before the engine sees them.
  if (source != InputMapper::SOURCE_AUTOPLAY && _demonstration_running()) {  // 5
    const double beat = clock->current_beat();
    console::print(strf("[humano:%s] ignorado durante o autoplay (beat %.2f): %s%s%s", source.c_str(), beat,
                        action.c_str(), modifier.empty() ? "" : ("+" + modifier).c_str(),
                        direction == "neutral" ? "" : (" " + direction).c_str()));
    // Rounded up so that the status does not name a beat at which input is still ignored: an end
    // at 31.5 shows as 32.
    hud->set_status(strf("Entrada do %s ignorada: demonstração até o beat %d", source.c_str(),
                         static_cast<int>(std::ceil(demonstration.end_beat))));
    return;
  }

  // The current move is read before the submission, which may change it, and its id is copied so
  // that the probe gets the move that was under way at the press.
  const std::int64_t input_usec = input->last_command_usec();  // 6
  const MoveDefinition* current = engine->current_move();
  const std::string current_id = current ? current->id : "";
  const double song_s = clock->song_time_at(input_usec);

  // The engine gets the press in two forms: the beat, which is calibrated, held at or above its
  // present and capped to the round, and the raw song time.
  const double beat = _round_input_beat(_beat_of_song_time(song_s));
  Ref<CommandEvent> event = engine->submit_command(action, modifier, direction, beat, song_s);  // 7
  // 8: the battle's packets go here.
  const bool anticipated = dancer && dancer->is_anticipation_enabled();
  if (probe) probe->on_command(*event, input_usec, _now_usec(), current_id, anticipated);  // 9

  // Read after the submission, so the delay covers the wait from press to verdict. A press at
  // 5,000,000 µs judged at 5,012,346 µs gives 12.346 ms in the event, and 12.35 in LastCommand,
  // which rounds.
  const std::int64_t judged_usec = _now_usec();  // 10
  const double delay_ms = static_cast<double>(judged_usec - input_usec) / 1000.0;
  event->set_extra("input_offset_ms", calibration ? calibration->offset_ms() : 0.0);
  event->set_extra("input_source", source);
  event->set_extra("input_usec", input_usec);
  event->set_extra("judged_usec", judged_usec);
  if (event->accepted) event->set_extra("accepted_usec", judged_usec);
  event->set_extra("input_delay_ms", delay_ms);

  LastCommand last;  // 11
  last.source = source;
  last.action = action;
  last.modifier = modifier;
  last.direction = direction;
  last.move = event->requested_move;
  last.accepted = event->accepted;
  last.grade = event->timing.grade;
  last.delay_ms = snap(delay_ms, 0.01);
  last.beat = snap(event->beat, 0.001);
  last.seq = event->seq;
  last.input_usec = input_usec;
  last.judged_usec = judged_usec;
  if (event->accepted) last.accepted_usec = judged_usec;
  _last_command = last;
  // A refused command replaces _last_command only, so the last accepted one stays available beside
  // it.
  if (event->accepted) _last_accepted = last;

  // Must follow the set_extra() calls: _on_command_event() reads "input_source" from the event to
  // label its console line. Draining here also shows the verdict at the press instead of in the
  // next frame.
  _process_engine_events();  // 12
}

// ---- Dispatch -----------------------------------------------------------------------------

void TrainingSession::_process_engine_events() {
  const double visual_beat = clock->current_beat();
  for (const EngineEventPtr& event : engine->drain_events()) _dispatch(event, visual_beat);
}

void TrainingSession::_dispatch(const EngineEventPtr& event, double visual_beat) {
  presenter->handle_event(event, visual_beat);
  if (director) director->on_engine_event(event);
  switch (event->type()) {
      case EventType::Command:
        _on_command_event(std::static_pointer_cast<CommandEvent>(event));
        break;
      case EventType::Crash:
        _on_crash(*event_as<CrashEvent>(event));
        break;
      case EventType::MoveStart:
        _count_combo(*event_as<MoveStartEvent>(event));
        break;
      case EventType::IntentExecuted:
      case EventType::IntentCancelled:
        _on_intent(*event);
        break;
      // Types without a case have still reached the presenter and the director above.
      default:
        break;
  }
}

void TrainingSession::_on_command_event(const Ref<CommandEvent>& event) {
  const CommandEvent& e = *event;
  // Commands not played as the player's own training earn no mastery. _on_segment_played() tests
  // the same condition before presented(), so the two should change together.
  if (!online_battle && !story_auto_player) mastery->command(e);
  _command_grades[e.seq] = e.timing.grade;
  hud->show_command(e, *graph);
  arena->flash(e.accepted ? FlashColor::ACCEPTED : FlashColor::REFUSED);
  // The combo here is the count so far; the move this command asks for adds to it only when its
  // MoveStart event reaches _count_combo().
  if (e.accepted) arena->crowd_react(CrowdReact::accepted(e.timing.grade, combo));
  _record_deviation(e);

  const Json* source = e.extra("input_source");
  const std::string src = source && source->is_string() ? source->get<std::string>() : "";
  if (demonstration.configured || !src.empty()) {
    const std::string tag = src == InputMapper::SOURCE_AUTOPLAY ? "autoplay" : "humano:" + src;
    const std::string verdict = e.accepted ? "ACEITO" : "REJEITADO(" + e.reason_code + ")";
    console::print(strf("[%s] beat %.2f %s -> %s %s %s", tag.c_str(), e.beat, with_modifier(e.action, e.modifier).c_str(),
                        e.requested_move.c_str(), verdict.c_str(), e.timing.grade.c_str()));
  }
}

// Clearing _combo_last as well as the count lets the move counted just before the crash count
// again after it.
void TrainingSession::_on_crash(const CrashEvent& event) {
  mastery->crash(event.beat);
  hud->show_crash();
  arena->flash(FlashColor::CRASH);
  arena->crowd_react(CrowdReact::CRASH);
  combo = 0;
  _combo_last.clear();
}

// Counts changes of move, not moves. For known moves A and B, the run A, A, B, A counts 1, 1, 2,
// 3. A bridge neither counts nor becomes the last move, so A, bridge, A stays at 1. A recovery
// does not count but does become the last move, so repeating it straight afterwards adds nothing.
// The start move sets everything back to zero, and a move the graph does not know is passed over.
void TrainingSession::_count_combo(const MoveStartEvent& event) {
  if (event.move_id == ComboEngine::START_MOVE) {
    combo = 0;
    _combo_last.clear();
    return;
  }
  if (event.recovery) {
    _combo_last = event.move_id;
    return;
  }
  const MoveDefinition* move = graph->get_move(event.move_id);
  if (move && !move->is_bridge && event.move_id != _combo_last) {
    ++combo;
    _combo_last = event.move_id;
    combo_best = std::max(combo_best, combo);
  }
}

void TrainingSession::_on_intent(const EngineEvent& event) {
  hud->show_intent(event, *graph);
  // The HUD shows intents at any time; the console lines are only for a demonstration that has not
  // reached its end beat.
  if (!_demonstration_running()) return;
  if (const auto* done = event_as<IntentExecutedEvent>(event)) {
    console::print(strf("[autoplay] beat %.2f intenção #%d %s %s", done->beat, done->seq, "intent_executed",
                        strf("espera %.2f", done->wait_beats).c_str()));
  } else if (const auto* cancelled = event_as<IntentCancelledEvent>(event)) {
    console::print(strf("[autoplay] beat %.2f intenção #%d %s %s", cancelled->beat, cancelled->seq,
                        "intent_cancelled", cancelled->reason.c_str()));
  }
}

// ---- Segments and impacts -----------------------------------------------------------------

void TrainingSession::_flush_visual_queue(double visual_beat) {
  for (const Ref<MoveStartEvent>& segment : presenter->flush(visual_beat)) {
    // There is one slot and the newest segment takes it. A segment without an impact beat empties
    // it, so a move replaced before its landing fires no impact.
    _pending_impact = segment->impact_beat ? segment : nullptr;
    hud->on_segment(*segment, *graph);
  }
  if (latency_display) _show_last_latency();
}

void TrainingSession::_check_impact(double visual_beat) {
  if (!_pending_impact || visual_beat < *_pending_impact->impact_beat) return;
  // The slot is emptied before the effects run, so an impact fires once.
  const Ref<MoveStartEvent> event = std::move(_pending_impact);
  _pending_impact = nullptr;
  const double impact_beat = *event->impact_beat;
  const int count = beat_map.count_of(impact_beat);
  if (_hit_player && _hit_player->sound()) _hit_player->play();
  _punch = 1.0;
  arena->flash(FlashColor::IMPACT);
  // No grade is found when the segment's cause_seq matches no recorded command; the crowd then
  // gets the base reaction and the HUD a dash.
  const auto grade = _command_grades.find(event->cause_seq);
  const std::string grade_text = grade != _command_grades.end() ? grade->second : "";
  arena->crowd_react(CrowdReact::impact(grade_text, event->accent));
  const MoveDefinition* move = graph->get_move(event->move_id);
  const std::string name = move && !move->display_name.empty() ? move->display_name : event->move_id;
  const bool phrase_start = event->phrase_start.value_or(false);
  hud->show_hit(name, count, event->accent, phrase_start, grade_text.empty() ? "—" : grade_text);
  hits.push_back(ImpactRecord{event->move_id, impact_beat, visual_beat, count, event->accent, phrase_start});
}

void TrainingSession::_on_segment_played(const Ref<MoveStartEvent>& event, double visual_beat) {
  if (probe) {  // 1
    MoveSegment segment;
    segment.move_id = event->move_id;
    segment.cause_seq = event->cause_seq;
    segment.start_beat = event->beat;
    segment.kind = event->kind;
    probe->on_segment(segment);
  }
  _update_practice(*event);  // 2
  if (!online_battle && !story_auto_player) mastery->presented(*event, graph->get_move(event->move_id));  // 3
  const std::int64_t usec = _now_usec();  // 4
  // Written on the shared event, so whoever else holds it can read when it was shown.
  event->set_extra("presented_beat", visual_beat);
  event->set_extra("presented_usec", usec);
  _last_segment = LastSegment{event->move_id, event->cause_seq, event->beat, visual_beat, usec};  // 5
  // 6: the battle's "segment" packet goes here.
  if (host_diagnostics) {  // 7
    const MoveDefinition* move = graph->get_move(event->move_id);
    // A bridge is listed once, in the order of first appearance.
    if (move && move->is_bridge &&
        std::find(_bridge_report.begin(), _bridge_report.end(), event->move_id) == _bridge_report.end()) {
      _bridge_report.push_back(event->move_id);
    }
  }
}

// ---- Calibration --------------------------------------------------------------------------

void TrainingSession::_record_deviation(const CommandEvent& event) {
  const double delta = event.timing.delta_ms;
  // Written as a negated test so that a NaN is turned away too; one kept NaN would spoil the mean
  // of the whole window.
  if (!(std::abs(delta) <= DEVIATION_LIMIT_MS)) return;
  _deviations.push_back(delta);
  if (_deviations.size() > static_cast<std::size_t>(DEVIATION_SAMPLES)) {
    // Drops the oldest entries: with nine stored, the range from begin to end − 8 is the first
    // one.
    _deviations.erase(_deviations.begin(), _deviations.end() - DEVIATION_SAMPLES);
  }
  _refresh_calibration();
}

void TrainingSession::_on_calibration_requested(const std::string& action) {
  if (calibration) {
    if (action == "down") {
      calibration->nudge(-1);
    } else if (action == "up") {
      calibration->nudge(1);
    } else if (action == "reset") {
      calibration->reset();
    } else if (action == "suggest") {
      // The deviations were measured under the old offset, so they are cleared once they have been
      // used; otherwise a second request would correct for the same error again. A nudge or a
      // reset keeps them.
      calibration->set_offset(InputCalibration::suggest(_deviations, calibration->offset_ms()));
      _deviations.clear();
    }
  }
  // Needed even where a change of offset has already refreshed the panel, because the deviations
  // are cleared after set_offset().
  _refresh_calibration();
}

// Also reached from the calibration's changed signal, which is connected whether or not there is a
// HUD; hence the test.
void TrainingSession::_refresh_calibration() {
  if (!hud) return;
  const double offset = calibration ? calibration->offset_ms() : 0.0;
  // An empty window shows a mean of 0 instead of dividing by zero; −20, 10 and 40 ms give 30 / 3 =
  // 10.
  const double mean = _deviations.empty()
                          ? 0.0
                          : std::accumulate(_deviations.begin(), _deviations.end(), 0.0) / _deviations.size();
  hud->update_calibration(offset, mean, static_cast<int>(_deviations.size()),
                          InputCalibration::suggest(_deviations, offset));
}

}  // namespace zel
