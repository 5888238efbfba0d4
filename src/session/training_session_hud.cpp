// Every frame's HUD feed and camera, the training walk, the system actions, the diagnostics
// panel, the floor-contact switch and samples, and the performance and latency reports.
#include <algorithm>
#include <cmath>
#include <fstream>

#include <glm/gtc/quaternion.hpp>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "core/clock.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/renderer.hpp"
#include "engine/scene/tree.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "session/hud_feed.hpp"
#include "session/input_mapper.hpp"
#include "session/response_probe.hpp"
#include "session/system_actions.hpp"
#include "session/training_session.hpp"

namespace zel {

namespace {

// Turns the session's state into what is shown each frame, and named system actions back into
// state. Engine, dancer, arena and touch values are read and pushed into the HUD, the camera and
// the plaza walk, while an action changes a setting, the graph or the dancer and in many cases
// answers with a status line. Frame times, contact costs and performance samples go into their own
// collectors, which the diagnostics panel and the reports read later. Many collaborators may be
// absent and are tested before use, but the engine, the graph and the clock are used untested and
// must exist.
constexpr double MIB = 1048576.0;

// The world position of the dancer's "hips" bone; none without a skeleton or the bone.
std::optional<glm::vec3> hips_world(const DancerAnimator* dancer) {
  if (!dancer || !dancer->skeleton()) return std::nullopt;
  const Skeleton& skeleton = *dancer->skeleton();
  const int hips = skeleton.find_bone("hips");
  if (hips < 0) return std::nullopt;
  // The bone pose is relative to the skeleton, so the skeleton's global transform carries its
  // origin into the world. The bone's rotation is not used.
  return skeleton.global_transform().xform(skeleton.bone_global_pose(hips).origin);
}

// The dancer's turn about the up axis (0 faces +z).
float yaw_of(const glm::quat& rotation) {
  const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
  // With x as the first argument a forward of (0, 0, 1) gives 0 and (1, 0, 0) gives pi/2. Turning
  // about +y by that angle rebuilds the same heading, which the training walk relies on when it
  // writes the yaw back.
  return std::atan2(forward.x, forward.z);
}

}  // namespace

// ---- Small reads -------------------------------------------------------------------------

bool TrainingSession::_full_pad_visible() const { return touch && touch->visible() && !touch->rhythm_only(); }

double TrainingSession::static_memory_bytes() {
  // Resident pages of the process, where the system lists them.
  std::ifstream statm("/proc/self/statm");
  // The file counts in pages, total size first and resident set second, so both numbers are read
  // to reach the second.
  double size = 0.0, resident = 0.0;
  // A missing file or a number that does not parse gives 0 instead of an error, so a 0 in the
  // panel or a report can mean "not known".
  if (!(statm >> size >> resident)) return 0.0;
  // A page is counted as 4096 bytes: 25600 resident pages give 104857600 bytes, which is 100 after
  // a division by MIB.
  return resident * 4096.0;
}

std::string TrainingSession::_mode_text() {
  // A battle has its own text, so none of the training fields below are consulted while it runs.
  if (online_battle) return _battle_mode_text();
  ModeTextInput in;
  in.bpm = beat_map.bpm;
  in.chapter = ChapterControls::is_chapter(*graph);
  in.catalog_version = graph->catalog_version;
  in.assisted_training = engine->assisted_training;
  // The simplified mode counts only while the pad is on screen; a hidden pad set to it does not
  // alter the text.
  in.touch_simplified = touch && touch->visible() && touch->mode() == "simplificado";
  in.demonstration = _demonstration_running();
  return mode_text(in);
}

// ---- The frame's HUD feed ----------------------------------------------------------------

void TrainingSession::_update_hud(double beat) {
  // Without a HUD the whole feed is skipped, including the parts meant for others: the pad's beat,
  // the dancer's balance and the heel trail's colour.
  if (!hud) return;
  if (touch) touch->visual_beat = beat;  // 1

  // This may be null, for instance before the first run, so the stance and the trail below test
  // it.
  const MoveDefinition* move = engine->current_move();  // 2
  // The opponent's round (and the finished battle) shows the last move presented.
  if (online_battle && !_battle_player_may_input() && !_last_segment.empty()) {
    // The segment's id is looked up in the current graph. An id the graph does not hold leaves the
    // engine's own move on show.
    if (const MoveDefinition* shown = graph->get_move(_last_segment.move)) move = shown;
  }
  const std::string stance = move ? stance_label(*graph, move) : "";     // 3
  // The hints start from the move chosen above, so in the opponent's round they belong to the move
  // on show and not to the engine's.
  const NextMoveInfo next = NextMoveInfo::of(*engine, move, beat);        // 4
  if (dancer) dancer->set_engine_balance(engine->balance);               // 5
  // With no move the trail keeps the family and colour it was last given.
  if (heel_trail && move) {                                              // 6
    heel_trail->family = move->family;
    heel_trail->color = GraffitiTheme::family_color(move->family, GraffitiTheme::ORANGE);
  }
  if (dancer) hud->update_playing(dancer->now_playing(), dancer->has_captured_clips());  // 7
  // Apart from the battle test this is the reverse of _full_pad_visible(). A change to one must
  // reach the other, or key hints and the space reserved for the pad would no longer exclude each
  // other.
  hud->show_key_hints = (!touch || !touch->visible() || touch->rhythm_only()) && !online_battle;  // 8
  if (_full_pad_visible()) {  // 9
    hud->set_reserved(touch->reserved_left, touch->reserved_right, touch->reserved_height);
  } else {
    // The reservation is sent on each feed, so zeros give the space back on the first frame after
    // the pad hides or turns rhythm-only.
    hud->set_reserved(0.0, 0.0, 0.0);
  }
  hud->set_mode_text(_mode_text());  // 10
  hud->set_combo(combo);
  if (ChapterControls::is_chapter(*graph)) {  // 11
    constexpr std::string_view PREFIX = "Agora: ";
    std::string text = ChapterControls::available_text(*graph, move, engine->assisted_training);
    // A search from the end limited to position 0 matches only at the very start, so a text
    // without the prefix, or with it further on, stays whole.
    if (text.rfind(PREFIX, 0) == 0) text.erase(0, PREFIX.size());
    hud->set_controls(text);
  }
  hud->update_state(move, stance, next, engine->flow, engine->balance, beat, beat_map.bpm,  // 12
                    clock->metronome_enabled());
  hud->update_score(engine->score());  // 13
  if (hud->diagnostics_visible) {      // 14
    const std::int64_t now_ms = _now_usec() / 1000;
    // Building the lines opens the process's memory file, so they are renewed at most once per
    // DIAGNOSTICS_PERIOD_MS. The next due time counts from now and not from the missed one, so a
    // long stall is followed by one refresh and not by a burst.
    if (now_ms >= _diag_next) {
      _diag_next = now_ms + DIAGNOSTICS_PERIOD_MS;
      hud->set_diagnostics(_diagnostic_lines());
    }
  }
}

// ---- Camera, screen point and the training walk ------------------------------------------

void TrainingSession::_update_camera(double visual_beat, double delta) {
  if (arena && arena->hybrid) {  // 1: the backdrop places the camera itself
    arena->hybrid->set_sway(TrainingCamera::backdrop_sway(visual_beat));
    return;
  }
  if (!camera) return;
  const bool on_plaza = arena && arena->plaza;
  // The rig is built anew each frame from the mode and punch kept on the session; anything else
  // set on it is gone by the next frame.
  TrainingCamera rig;
  rig.mode = _camera_mode;
  rig.punch = _punch;

  std::optional<glm::vec3> followed;  // 2
  if (_camera_mode == TrainingCamera::FOLLOW) {
    // The story director's focus names the player's dancer or the other one; the session holds
    // only its own, which stands in for both.
    if (const auto hips = hips_world(dancer)) {
      // The follow works on a two-part floor point, so the rise and fall of the hips does not
      // reach the focus. Its y is the world's z, and the focus gets height 0.
      const glm::dvec2 f = _follow.step(CameraFollow::floor_point(glm::dvec3(*hips)), delta);
      followed = glm::vec3(static_cast<float>(f.x), 0.0f, static_cast<float>(f.y));
    }
  }
  // In the other modes, or when the hips cannot be found, followed is empty and the rig has to
  // choose the focus without it.
  const glm::vec3 focus = rig.focus(followed, on_plaza);

  // This comes after the follow has stepped, so in follow mode it keeps up with the dancer during
  // the interlude and does not resume from an old point when the fixed view ends.
  if (on_plaza && director && director->state() == "interlude") {  // 3
    camera->look_at_from(ArenaBuilder::PRESENTATION_CAMERA, glm::vec3(0.0f, 1.2f, -1.2f));
    return;
  }
  const CameraPose pose = rig.pose(_camera_base, focus, visual_beat);  // 4
  camera->look_at_from(pose.position, pose.target);
}

glm::vec2 TrainingSession::_dancer_screen_point() {
  if (!camera) return {-1.0f, -1.0f};
  // The size comes from the renderer, else from the UI view, else it stays 1280 by 720, so a
  // session with neither still has a viewport to project into.
  glm::vec2 viewport(1280.0f, 720.0f);
  if (renderer) {
    viewport = {static_cast<float>(renderer->settings().width), static_cast<float>(renderer->settings().height)};
  } else if (ui_metrics) {
    viewport = glm::vec2(ui_metrics->view);
  }
  // The helper takes an address, so the placed camera is held in a local that lives through the
  // call.
  const Camera placed = camera->placed();
  return dancer_screen_point(&placed, hips_world(dancer), viewport);
}

void TrainingSession::_update_training_position(double delta) {
  if (!dancer || !camera || !arena || !arena->plaza) return;
  // The walk gives way to a demonstration, the desktop pause, the story director and a battle; the
  // next test does the same for an online match on the page.
  if (demonstration.configured || _desktop_paused || director || online_battle) return;
  if (_web && _web->online_active()) return;
  // Directions also matter to moves, so only the idle family walks. Otherwise the same input would
  // slide the dancer while a move is running.
  if (dancer->current_family() != "idle") return;

  std::string direction = input ? input->touch_direction() : "";
  // The touch direction wins, but an empty or "neutral" one falls back to the mapper's current
  // direction, so a resting pad does not mask other input.
  if ((direction.empty() || direction == "neutral") && input) direction = input->current_direction();

  const Camera placed = camera->placed();
  IdleWalk walk;
  const glm::vec3 position = dancer->position();
  walk.floor = {position.x, position.z};
  walk.yaw = yaw_of(dancer->quaternion());
  // The camera's position and its x axis, the first column of its transform, go in with the
  // direction. The step changes floor and yaw in place, and both are written back below.
  walk.step(direction, dancer->lock_floor_position, placed.position(), glm::vec3(placed.transform[0]), delta);
  // The floor pair is (x, z), so its y goes to the world's z while the dancer's own height is put
  // back unchanged.
  dancer->set_position({walk.floor.x, position.y, walk.floor.y});
  dancer->set_quaternion(glm::angleAxis(walk.yaw, glm::vec3(0.0f, 1.0f, 0.0f)));
}

// ---- System actions ----------------------------------------------------------------------

void TrainingSession::_on_system_action(const std::string& name) {
  // The filter runs first, so an ignored action changes nothing and shows no status. A name that
  // matches no branch below also does nothing.
  if (SystemActions::ignored(name, online_battle, host_page)) return;
  if (name == "restart") {
    restart();
  } else if (name == "metronome") {
    clock->set_metronome_enabled(!clock->metronome_enabled());
  } else if (name == "calibration_down") {
    _on_calibration_requested("down");
  } else if (name == "calibration_up") {
    _on_calibration_requested("up");
  } else if (name == "calibration_reset") {
    _on_calibration_requested("reset");
  } else if (name == "help") {
    hud->toggle_help();
  } else if (name == "toggle_anticipation") {
    _cycle_anticipation();
  } else if (name == "toggle_latency") {
    latency_display = !latency_display;
    hud->set_status(SystemActions::latency_status(latency_display));
  } else if (name == "toggle_experimental") {
    graph->allow_experimental = !graph->allow_experimental;
    restart();
    // The status is set after the restart, so it is the last message this action leaves on the
    // HUD.
    hud->set_status(SystemActions::experimental_status(graph->allow_experimental));
  } else if (name == "toggle_reference") {
    // The chapter graph is rebuilt whatever the key, so stepping the legacy key would restart
    // the same chapter under a legacy catalog's label: the chapter has no reference cycle.
    if (!_chapter_path.empty() || ChapterControls::is_chapter(*graph)) return;
    // The log is saved before the catalog changes, while it still belongs to the graph it was
    // played on. A log with one entry or none is not worth a replay and is dropped.
    if (engine->event_log.size() > 1) save_replay();
    const bool experimental = graph->allow_experimental;
    _catalog_key = SystemActions::next_reference_key(_catalog_key);
    _load_catalog(_catalog_key);
    // Loading a catalog can replace the graph, so the flag is carried across by hand, and before
    // the restart so that the new run already has it.
    graph->allow_experimental = experimental;
    restart();
    hud->set_status(SystemActions::reference_status(graph->catalog_version, _catalog_key));
  } else if (name == "toggle_rhythm_highway") {
    const Json& values = settings.values();
    // Presence and type are tested before the value is read, so a missing or non-boolean entry
    // counts as off and the first press turns the lanes on.
    const bool on = values.contains("rhythm_highway") && values["rhythm_highway"].is_boolean() &&
                    values["rhythm_highway"].get<bool>();
    apply_settings(Json{{"rhythm_highway", !on}});
  } else if (name == "toggle_camera") {
    // The rig only lends its toggle here: it steps the mode and returns the status, and the
    // session keeps the new mode for the next _update_camera().
    TrainingCamera rig;
    rig.mode = _camera_mode;
    const std::string status = rig.toggle_mode();
    _camera_mode = rig.mode;
    hud->set_status(status);
  } else if (name == "toggle_touch") {
    // A rhythm-only pad counts as off here, so the press asks for the full pad instead of hiding
    // it.
    apply_settings(Json{{"touch", _full_pad_visible() ? "off" : "on"}});
    // The pad is asked again after the change, so the label tells what is on screen and not what
    // was requested.
    const bool shown = touch && touch->visible();
    hud->set_status(strf("Gamepad virtual %s (V)", shown ? "ligado" : "desligado"));
  } else if (name == "toggle_touch_mode") {
    const bool simplified = touch && touch->mode() == "simplificado";
    apply_settings(Json{{"touch_mode", simplified ? "completo" : "simplificado"}});
    hud->set_status(strf("Controles %s (B)", touch ? touch->mode().c_str() : "completo"));
  } else if (name == "toggle_contacts") {
    set_contacts_enabled(!(dancer && dancer->is_contact_adaptation_enabled()));
    // Without a contact configuration the switch stays off whatever was asked, so the status reads
    // the dancer's state again.
    hud->set_status(SystemActions::contacts_status(dancer && dancer->is_contact_adaptation_enabled()));
  } else if (name == "toggle_diagnostics") {
    // The panel is switched through the settings and not on the HUD directly, so a later
    // apply_settings() does not bring the old state back.
    apply_settings(Json{{"diagnostics", !hud->diagnostics_visible}});
  }
}

void TrainingSession::_cycle_anticipation() {
  if (!dancer || !dancer->anticipation()) return;
  AnticipationLayer& layer = *dancer->anticipation();
  const AnticipationSetting next =
      SystemActions::next_anticipation({dancer->is_anticipation_enabled(), layer.intensity});
  // The intensity is written first, so the layer is switched with the new value already in place.
  layer.intensity = next.intensity;
  dancer->set_anticipation_enabled(next.enabled);
  hud->set_status(SystemActions::anticipation_status(next));
}

// ---- Diagnostics -------------------------------------------------------------------------

void TrainingSession::_on_diagnostics_requested(const std::string& what) {
  // One panel button can lead to an action, a settings change and a status, in that order. The
  // status goes last so that it replaces one shown by the action.
  const SystemActions::PanelRequest request = SystemActions::panel_request(what, hud->fx.quality);
  if (!request.system_action.empty()) _on_system_action(request.system_action);
  if (request.settings_change) apply_settings(*request.settings_change);
  if (!request.status.empty()) hud->set_status(request.status);
}

std::optional<FrameStats> TrainingSession::_frame_stats() const { return _frame_times.stats(); }

ContactStats TrainingSession::contact_stats() const {
  ContactStats stats = _contact_samples.stats();
  // The collector supplies the samples, but these two flags are taken from the dancer and the
  // stored configuration, so they are right even before the first sample.
  stats.enabled = dancer && dancer->is_contact_adaptation_enabled();
  stats.available = _contact_config.has_value();
  return stats;
}

// Takes a snapshot of the session and leaves the wording to diagnostic_lines(). The HUD is used
// without a test, so a caller must have one, as _update_hud() makes sure.
std::vector<std::string> TrainingSession::_diagnostic_lines() {
  DiagnosticState state;
  state.fps = renderer ? static_cast<int>(std::lround(renderer->stats().fps)) : 0;
  state.frame = _frame_stats();
  state.static_memory_bytes = static_memory_bytes();
  state.contacts = contact_stats();
  if (touch) {
    state.touch_visible = touch->visible();
    state.touch_mode = touch->mode();
    state.touch_fingers = touch->held_fingers();
    state.touch_presses = touch->presses;
  }
  if (input) {
    state.touch_modifier = input->touch_modifier();
    state.touch_direction = input->touch_direction();
  }
  if (!_last_command.empty()) {
    state.last_command = DiagnosticState::LastCommand{_last_command.source, _last_command.action,
                                                      _last_command.modifier, _last_command.move,
                                                      _last_command.grade,  _last_command.accepted,
                                                      _last_command.delay_ms};
  }
  state.score_line = hud->score_breakdown();
  state.combo = combo;
  state.combo_best = combo_best;
  state.clip_status = _library_status();
  if (_web) state.web_version = _web->version();
  // Default metrics are used when the session has none. The view and the safe margins are rounded
  // to whole numbers for the panel, while units_per_dp is passed on unrounded.
  const UiMetrics metrics = ui_metrics ? *ui_metrics : UiMetrics{};
  state.view_width = static_cast<int>(std::lround(metrics.view.x));
  state.view_height = static_cast<int>(std::lround(metrics.view.y));
  state.units_per_dp = metrics.units_per_dp;
  state.safe_left = static_cast<int>(std::lround(metrics.safe_left));
  state.safe_top = static_cast<int>(std::lround(metrics.safe_top));
  state.safe_right = static_cast<int>(std::lround(metrics.safe_right));
  state.safe_bottom = static_cast<int>(std::lround(metrics.safe_bottom));
  return diagnostic_lines(state);
}

void TrainingSession::_connect_probe(DancerAnimator* body) {
  if (!probe) return;
  // The probe's time source is the session's monotonic clock if there is one, then the tree's,
  // then the system's.
  if (renderer) probe->connect_frame_signal(*renderer, monotonic ? *monotonic : tree() ? tree()->clock() : SystemClock::instance());
  // Dropping the old connection first means a null body, or one without a modifier, leaves the
  // probe listening to no dancer instead of the previous one.
  _probe_body_connection = ScopedConnection();
  if (body && body->modifier()) {
    // The handler uses the probe without a test, so this connection must end before the probe
    // does.
    _probe_body_connection =
        body->modifier()->applied.connect([this](const AnticipationInfo& info) { probe->on_body(info); });
  }
}

void TrainingSession::_show_last_latency() {
  if (!probe) return;
  if (auto text = probe->last_latency_text()) hud->set_status(*text);
}

// ---- Floor contacts ----------------------------------------------------------------------

void TrainingSession::_setup_contacts(bool chapter_used) {
  // Cleared first, so the configuration of an earlier dancer or chapter cannot carry over. If it
  // stays empty, set_contacts_enabled() cannot turn the adaptation on.
  _contact_config.reset();
  if (!dancer) return;
  if (dancer->contact_adaptation) {
    _contact_config = dancer->contact_adaptation;
  } else if (chapter_used) {
    // A chapter in use with no path of its own means the story's chapter.
    _contact_config = DancerAnimator::chapter_contact_config(
        _chapter_path.empty() ? std::string(NeighbourServices::STORY_CHAPTER) : _chapter_path);
  }
  // An adaptation the dancer installed at its set-up starts with a fresh warm-up.
  _contact_samples.set_enabled(dancer->is_contact_adaptation_enabled(), _contact_config.has_value());
}

void TrainingSession::set_contacts_enabled(bool enabled) {
  if (!dancer) return;
  const bool on = enabled && _contact_config.has_value();
  // Handing over a configuration turns the adaptation on and nullopt turns it off. The session
  // keeps its own copy either way, so it can be turned on again.
  dancer->set_contact_adaptation(on ? _contact_config : std::nullopt);
  _contact_samples.set_enabled(on, _contact_config.has_value());
}

void TrainingSession::_reset_contact_samples() { _contact_samples.clear(); }

void TrainingSession::_sample_contacts() {
  if (!dancer || !dancer->is_contact_adaptation_enabled()) return;
  const ContactReport& report = dancer->contact_report();
  // A frame with no report, or with a time of 0, is passed on as an empty sample and not skipped,
  // so the collector can tell it from a measured cost.
  _contact_samples.sample(report.present && report.us > 0 ? std::optional<double>(static_cast<double>(report.us))
                                                         : std::nullopt);
}

// ---- Frame times and performance ---------------------------------------------------------

void TrainingSession::_sample_frame(double delta) { _frame_times.push(delta * 1000.0); }

void TrainingSession::_sample_performance(double visual_beat, double delta) {
  // Samples are gathered only when a report path was given at the start, so a run without one has
  // none to write.
  if (options.perf_report.empty()) return;
  _perf_samples.sample(visual_beat, delta, renderer ? renderer->stats() : RenderStats{});
}

void TrainingSession::_performance_line() {
#ifndef NDEBUG
  // Compiled only when NDEBUG is not defined, and printed only while the diagnostics panel is
  // open.
  if (android_active && hud && hud->diagnostics_visible) _report_android_performance();
#endif
}

void TrainingSession::_report_android_performance() {
  const std::int64_t now_ms = _now_usec() / 1000;
  // The due test comes before the fields are gathered, which saves the memory file read on most
  // frames. The later call to line() may still return nothing.
  if (!_arena_dev_line.due(now_ms)) return;
  const RenderStats stats = renderer ? renderer->stats() : RenderStats{};
  Json fields = Json::object();
  fields["arena"] = arena && arena->hybrid ? arena->variant : std::string("3d");
  fields["fps"] = stats.fps;
  fields["frame_ms"] = _frame_times.to_json();
  fields["arena_setup_ms"] = _arena_build_ms;
  fields["primitives"] = stats.primitives;
  fields["draw_calls"] = stats.draw_calls;
  fields["static_mib"] = static_memory_bytes() / MIB;
  fields["crowd"] = arena ? arena->crowd_count() : 0;
  if (auto line = _arena_dev_line.line(now_ms, fields)) console::print(*line);
}

void TrainingSession::_write_perf_report() {
  if (options.perf_report.empty()) return;
  PerfReport report;
  report.arena = arena && arena->hybrid ? arena->variant : "3d";
  report.renderer = renderer ? renderer->name() : "null";
  // The UI view's size is used when there is no renderer; with neither, the report keeps its
  // default size.
  if (renderer) {
    report.viewport_width = renderer->settings().width;
    report.viewport_height = renderer->settings().height;
  } else if (ui_metrics) {
    report.viewport_width = static_cast<int>(std::lround(ui_metrics->view.x));
    report.viewport_height = static_cast<int>(std::lround(ui_metrics->view.y));
  }
  report.arena_setup_ms = _arena_build_ms;
  // Memory is read at the moment of writing, so the figure is neither a peak nor an average of the
  // run.
  report.static_memory_bytes = static_memory_bytes();
  report.crowd = arena ? arena->crowd_count() : 0;
  // A file that cannot be written is skipped without a word.
  report.write(options.perf_report, _perf_samples, _frame_times);
}

void TrainingSession::_write_latency_report() {
  if (!probe) return;
  // The lines go to the console with or without a report path. The saved message appears only
  // after a successful write; a failed one prints nothing.
  for (const std::string& line : probe->report_lines()) console::print(line);
  if (options.latency_report.empty()) return;
  if (probe->write_report(options.latency_report)) {
    console::print(strf("[latência] relatório salvo em %s", options.latency_report.c_str()));
  }
}

}  // namespace zel
