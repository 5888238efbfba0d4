// The web build's link with its host page: the page binding, the actions the page sends, leaving
// the training for another mode, and the telemetry report.
//
// Everything the page sends is read leniently: a flag is the page's truthiness, a text that is
// not one reads as "", a settings or layout payload that is not a JSON object applies {}. What
// the page receives goes as call arguments only (the report's JSON text included).
#include <algorithm>
#include <variant>

#include <glm/gtc/quaternion.hpp>

#include "core/console.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/scene/tree.hpp"
#include "rules/combo_engine.hpp"
#include "session/android_preferences.hpp"
#include "session/input_mapper.hpp"
#include "session/training_session.hpp"

namespace zel {

namespace {

// The page's reports are due at most this often in diagnostics mode.
constexpr std::int64_t REPORT_INTERVAL_MS = 100;

}  // namespace

// ---- Binding --------------------------------------------------------------------------------

void TrainingSession::_bind_page() {
  // The page is found through the scene tree, so a session outside a tree has none, and the page
  // methods here then return at once.
  _web = tree() ? HostPage::find(tree()->page()) : std::nullopt;
  host_page = _web.has_value();
  if (!_web) return;
  // With a page the run waits for its "start" action. Until then this flag holds back restarts,
  // reports and the return of processing on "resume".
  run_started = false;
  // The handler captures this session, and the returned callback is kept because _unbind_page()
  // needs it to end the link.
  _web_action = _web->bind([this](const HostAction& action) { _on_web_action(action); });
  _web->set_scene_role(director ? "mission" : "training");
  host_diagnostics = _web->diagnostics();
  clock->set_web_audio(_web);
}

void TrainingSession::_apply_page_settings() {
  if (!_web) return;
  // Settings go first, so the layout that follows works with the pad's new mode and size.
  _apply_web_settings(_web->settings());
  _apply_web_layout(_web->safe_area());
}

void TrainingSession::_start_page_run(bool story_autostart) {
  if (!_web) return;
  // The scene stands still until the page says "start". Only a return from the studio or a story
  // autostart goes on below and begins the run at once.
  set_process_enabled(false);
  if (!_web->studio_return() && !story_autostart) return;
  // The flag is used up here, so a later load does not start by itself because of an old return.
  _web->clear_studio_return();
  run_started = true;
  set_process_enabled(true);
  _page_restart();
}

void TrainingSession::_unbind_page() {
  if (_web && _web_action) _web->unbind(_web_action);
  // Resetting the callback makes a second call find nothing to unbind.
  _web_action = PageCallback();
}

// ---- Actions --------------------------------------------------------------------------------

namespace {

// Every held key, button and touch let go, as the page's pause and a change of mode need.
void release_held(InputMapper* input, TouchControls* touch) {
  if (input) input->clear_held_actions();
  if (touch) touch->release_all();
}

}  // namespace

void TrainingSession::_on_web_action(const HostAction& host_action) {
  if (!_web) return;
  const std::string& action = host_action.action;
  // A missing payload reads as an empty object, which suits settings and layout. "navigate" tests
  // the optional itself, since without a payload there is no mode to go to.
  const std::string payload = host_action.payload.value_or("{}");
  ModeNavigation& nav = navigation ? *navigation : StandInModeNavigation::shared();
  if (action == "navigate") {
    if (host_action.payload) _navigate_mode(*host_action.payload);
  } else if (action == "start") {
    // The page's flags are tried in the order moves, studio, story, and the first one set ends the
    // action. Each is cleared before the scene changes, or the next "start" would jump there
    // again.
    if (_web->moves()) {
      _web->clear_moves();
      nav.go(*this, "moves", _web);
      return;
    }
    // The studio and story flags change scene straight, without the navigation's clean-up.
    if (_web->studio()) {
      _web->clear_studio();
      if (tree()) tree()->switch_scene(ModeNavigation::STUDIO_SCENE);
      return;
    }
    if (_web->story()) {
      _web->clear_story();
      if (tree()) tree()->switch_scene(ModeNavigation::MENU_SCENE);
      return;
    }
    const bool online = _web->online_active();
    // If the page's dancer is not the one being played, the training is entered anew through the
    // navigation instead of starting this run. With "tavico" chosen and _playing_as_tavico false,
    // true != false leads there. An online match skips the test.
    if (!online && (_web->training_dancer() == "tavico") != _playing_as_tavico) {
      nav.go(*this, "training", _web);
      return;
    }
    // The plaza is chosen before the run restarts, so the run begins in it. An online match leaves
    // the choice alone.
    if (!online) _page_choose_plaza();
    // A second "start" during a run changes nothing here, so the run is not thrown back to its
    // beginning.
    if (!run_started) {
      run_started = true;
      set_process_enabled(true);
      _page_restart();
    }
  } else if (action == "restart") {
    if (!_web->online_active()) _page_choose_plaza();
    // Before the first start, or while paused, no restart happens, though the plaza has already
    // been chosen by then.
    if (run_started && !scene_paused()) _page_restart();
  } else if (action == "settings") {
    _apply_web_settings(payload);
  } else if (action == "layout") {
    _apply_web_layout(payload);
  } else if (action == "pause") {
    // Held input is let go before the tree pauses, because a release made during the pause could
    // be missed and leave a key down on return.
    release_held(input, touch);
    clock->pause_clock();
    if (tree()) tree()->set_paused(true);
    // The report is tried at once and not left to the next frame, so the page can learn of the
    // pause without delay. The limits in _report_web() still apply.
    _report_web();
  } else if (action == "resume") {
    // Processing returns only if a run has begun; a "resume" before the first "start" must not set
    // the waiting scene going.
    if (run_started) set_process_enabled(true);
    release_held(input, touch);
    clock->resume_clock();
    if (tree()) tree()->set_paused(false);
  }
}

void TrainingSession::_navigate_mode(const std::string& mode) {
  // A mode the navigation does not know changes nothing: the run goes on with its music.
  if (ModeNavigation::target(mode, _web.has_value()).empty()) return;
  // A record needs a current move, so leaving before playing writes no score, and story runs are
  // left out.
  if (AndroidPreferences::active() && engine->current_move() && !NeighbourServices::current().story_active()) {
    AndroidPreferences::save_record(beat_map.id, engine->score().total);
  }
  release_held(input, touch);
  // The dance and the music end before go(), which may change the scene.
  presenter->reset();
  clock->stop();
  ModeNavigation& nav = navigation ? *navigation : StandInModeNavigation::shared();
  nav.go(*this, mode, _web);
}

void TrainingSession::_on_sound_requested() {
  // With a page the sound switch belongs to the page, and the stored preference is neither read
  // nor written.
  if (_web) {
    _web->toggle_sound();
    return;
  }
  if (!AndroidPreferences::active()) return;
  const ConfigValue stored = AndroidPreferences::get_value("music_muted");
  const bool* muted = std::get_if<bool>(&stored);
  // Only a stored true counts as muted. A missing or non-boolean value therefore reads as sound
  // on, and the first press mutes.
  const bool now_muted = !(muted && *muted);
  AndroidPreferences::set_value("music_muted", now_muted);
  apply_settings(Json{{"music_muted", now_muted}});
}

// ---- Telemetry ------------------------------------------------------------------------------

void TrainingSession::_report_web() {
  if (!_web) return;
  // Before the first run there is no current move to report, and the page's single report
  // (without its diagnostics flag) must be one of a running scene.
  if (!run_started) return;
  // Outside diagnostics mode one report is enough: a due time of 0 means none has been sent, and
  // any other value stops further ones.
  if (!host_diagnostics && _web_next_report != 0) return;
  // The due time is kept at 1 or more, because 0 is the mark for "none sent yet". A report at 5000
  // ms makes the next one due at 5100.
  _web_next_report = std::max<std::int64_t>(1, _now_usec() / 1000 + REPORT_INTERVAL_MS);
  _web->telemetry(_telemetry_report().text());
}

void TrainingSession::_report_telemetry() {
  // A due time of 0 is already past, so the first report waits only for the run to start.
  if (_web && _now_usec() / 1000 >= _web_next_report) _report_web();
}

Json TrainingSession::_training_tavico_telemetry() {
  Node3D* figure = telemetry_sources.training_tavico;
  // An empty object means there is no figure to report: none given, hidden, under a story director
  // or in an arena without a plaza. Having no arena at all does not rule it out.
  if (!figure || !figure->is_visible_in_tree() || director || (arena && !arena->plaza)) return Json::object();
  const glm::vec3 at = figure->global_transform().origin;
  const UiMetrics metrics = telemetry_sources.metrics ? *telemetry_sources.metrics : UiMetrics{};
  const glm::vec2 view(static_cast<float>(metrics.view.x), static_cast<float>(metrics.view.y));
  const glm::vec3 above = at + glm::vec3(0.0f, 1.0f, 0.0f);
  glm::vec2 screen(-1.0f, -1.0f);
  // A point behind the camera has no usable place on screen, and an empty view would divide by
  // zero. Both cases leave the screen point at (-1, -1).
  if (const Camera* camera = telemetry_sources.camera; camera && !camera->is_position_behind(above) &&
                                                        view.x > 0.0f && view.y > 0.0f) {
    // Dividing by the view turns the position into a fraction of it: x = 640 in a view 1280 wide
    // becomes 0.5.
    screen = camera->unproject_position(above, view) / view;
  }
  return Json{{"position", Json::array({at.x, at.y, at.z})},
              {"screen", Json::array({screen.x, screen.y})},
              {"radius", ArenaBuilder::PLAZA_RADIUS}};
}

TelemetryReport TrainingSession::_telemetry_report() {
  // The fields tested against this flag, such as the avatar's look, the bridges, the button
  // rectangles and the draw calls, are filled only in diagnostics mode. The others go into each
  // report.
  const bool diag = host_diagnostics;
  TelemetryReport r;
  r.diagnostics_mode = diag;
  r.running = run_started;
  r.paused = scene_paused();
  r.battle = _battle_report();
  if (const MoveDefinition* move = engine->current_move()) r.move = move->id;
  r.pending = engine->pending_move_id();
  if (const auto intent = engine->pending_intent()) r.intent = intent->move_id;
  if (dancer) {
    const NowPlaying playing = dancer->now_playing();
    r.animation = playing.animation;
    r.origin = playing.kind;
    const Xform& at = dancer->global_transform();
    r.stage_position = glm::dvec3(at.origin);
    // The axes are normalised because quat_cast expects a pure rotation. With a scale of 2 a
    // column (2, 0, 0) becomes (1, 0, 0); left scaled, it would give a wrong quaternion.
    r.stage_rotation = glm::dquat(glm::quat_cast(glm::mat3(glm::normalize(at.basis[0]), glm::normalize(at.basis[1]),
                                                           glm::normalize(at.basis[2]))));
    r.avatar = dancer->avatar;
    if (dancer->avatar == "custom" && dancer->avatar_config) {
      r.avatar_base = dancer->avatar_config->base;
      if (diag) r.avatar_look = dancer->avatar_config->to_dict();
    }
    // The comparison adds 1 for an entry whose status is "built" and 0 for another.
    for (const auto& [id, report] : dancer->library_report.entries()) r.library_built += report.status == "built";
    r.missing = dancer->missing_animations;
  }
  r.score = engine->score().total;
  r.beat = clock->current_beat();
  r.song_time = clock->song_time();
  // With a page the audio state and latency are the page's; without one the clock answers and the
  // latency is 0.
  r.audio = _web ? _web->audio_running() : clock->is_audio_clock();
  r.output_latency = _web ? _web->latency() : 0.0;
  if (diag) r.bridges = _bridge_report;
  r.bpm = beat_map.bpm;
  r.beat_offset_s = beat_map.offset_s;
  r.track = beat_map.id;
  r.camera = _camera_mode;
  if (graph) {
    const MoveDefinition* move = engine->current_move();
    r.controls = ChapterControls::available_text(*graph, move, engine->assisted_training);
    for (const ControlRow& row : ChapterControls::contextual(*graph, move, engine->assisted_training)) {
      r.contextual.push_back(row.move_id);
    }
  }
  r.restarts = _web_restarts;
  r.combo = combo;
  if (input) r.last_source = input->last_command_source();
  r.last_command = _last_command.to_json();
  r.last_segment = _last_segment.to_json();
  if (diag) r.rhythm_highway = _rhythm_telemetry();
  r.rhythm = _rhythm_taps_report();
  r.subdivisions = settings.subdivisions();
  if (touch) {
    r.touch.visible = touch->visible();
    r.touch.mode = touch->mode();
    r.touch.fingers = touch->held_fingers();
    r.touch.presses = touch->presses;
    r.touch.size = touch->size_scale();
    r.touch.opacity = touch->opacity();
    r.touch.layer = touch->layer_direction;
    r.touch.second = touch->layer_second;
    if (diag) r.touch.rects = touch->button_rects();
  }
  if (input) {
    r.touch.held = input->touch_held_count();
    r.touch.modifier = input->touch_modifier();
    r.touch.direction = input->touch_direction();
  }
  r.contacts = contact_stats().to_json();
  r.diagnostics = hud && hud->diagnostics_visible;
  const UiMetrics metrics = telemetry_sources.metrics ? *telemetry_sources.metrics : UiMetrics{};
  r.view = {metrics.view.x, metrics.view.y, metrics.units_per_dp};
  r.safe = {metrics.safe_left, metrics.safe_top, metrics.safe_right, metrics.safe_bottom};
  r.frame_ms = _frame_times.to_json();
  if (diag) r.training_tavico = _training_tavico_telemetry();
  if (diag && arena) r.crowd_count = arena->crowd_count();
  r.arena_variant = arena && arena->hybrid ? arena->variant : "3d";
  r.arena_setup_ms = _arena_build_ms;
  // These figures come from the telemetry sources and not from the renderer, and without them the
  // fields keep their defaults.
  if (const RenderStats* render = telemetry_sources.render) {
    r.fps = render->fps;
    if (diag) r.draw_calls = render->draw_calls;
    r.primitives = render->primitives;
    r.render_mem = render->video_memory;
  }
  r.static_memory = static_cast<std::uint64_t>(static_memory_bytes());
  r.paused_menu = _desktop_paused;
  return r;
}

}  // namespace zel
