// The session's settings applied whole from every source, the touch layer, and the rhythm
// training lanes.
//
// Settings sources, a later one over an earlier one: the defaults; the command-line options
// and then (on Android) the preferences, both merged when the touch layer is set up at start-up;
// the host page's settings and layout (_apply_web_settings, _apply_web_layout); keys and panel
// buttons (the system actions); the first touch seen while `touch` is "auto".
#include "session/training_session.hpp"

#include "core/console.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/audio/sound_player.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_layer.hpp"
#include "engine/ui/ui_system.hpp"
#include "rules/combo_engine.hpp"
#include "session/android_preferences.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"

namespace zel {

namespace {

// Applies settings to the HUD, the pad, the sound and the dancer, builds the touch layer, and
// feeds the rhythm lanes. Changes arrive as JSON; the settings object resolves them against a
// snapshot of the session, and apply_settings() hands out the results. The pad and the lanes are
// linked: when the chart changes, _update_rhythm() has the pad's visibility worked out again. Taps
// are judged by the rhythm object, and their results go to the pad, the HUD and the director. The
// helper here replaces a missing calibration with one shared default, so a reference can be passed
// on in either case.
const InputCalibration& calibration_or_none(const InputCalibration* calibration) {
  static const InputCalibration none;
  return calibration ? *calibration : none;
}

}  // namespace

// ---- Settings -----------------------------------------------------------------------------

SettingsContext TrainingSession::_settings_context() const {
  SettingsContext c;
  c.reduced_motion = GraffitiTheme::reduce_motion();
  c.online_battle = online_battle;
  // Outside a battle it is always the player's turn; in one it depends on whether the player may
  // give input now.
  c.player_turn = !online_battle || _battle_player_may_input();
  c.assisted_training = engine && engine->assisted_training;
  c.chart_exists = _rhythm.has_chart();
  c.pad_visible = touch && touch->visible();
  c.master_mute = HostInfo::current().web || AndroidPreferences::active();
  c.contacts_enabled = dancer && dancer->is_contact_adaptation_enabled();
  return c;
}

void TrainingSession::apply_settings(const Json& changes) {
  // The snapshot is taken before anything is handed out, so the pad and contact states in it are
  // the ones before this change. An empty object is a valid change and simply hands the current
  // values out again.
  const SettingsApplied a = settings.apply(changes, _settings_context());  // 1, 2
  if (hud) hud->set_sound_muted(a.sound_muted);                              // 3
  if (a.master_mute) {
    if (Mixer* mixer = Mixer::main()) mixer->set_master_muted(a.sound_muted);
  }
  _show_touch(a.touch);  // 4
  if (touch) {           // 5
    touch->set_mode(a.touch_mode);
    touch->set_size_scale(a.touch_size);
    touch->set_opacity(a.touch_opacity);
    touch->show_labels = a.touch_labels;
  }
  if (hud) hud->beat_meter.subdivisions = a.subdivisions;  // 6
  // Keys are bound again only when the settings ask for it. The action map is reached through the
  // mapper's tree, so a mapper outside a tree gets no new binding from this call.
  if (a.rebind && input && input->tree()) {                // 7
    InputMapper::configure_rhythm(input->tree()->input().actions(), a.rebind->first, a.rebind->second);
  }
  if (hud) hud->set_diagnostics_visible(a.diagnostics);  // 8
  _hand_fx_quality(a.fx_quality);                        // 9 (`fx` stays as it was)
  // An unset value leaves the dancer's adaptation and its samples alone, so an unrelated change
  // does not disturb them.
  if (a.contacts) set_contacts_enabled(*a.contacts);     // 10
}

void TrainingSession::set_fx_quality(const std::string& value) { _hand_fx_quality(settings.set_fx_quality(value)); }

void TrainingSession::_hand_fx_quality(const std::string& quality) {
  if (hud) hud->fx.set_quality(quality);
  if (heel_trail) heel_trail->quality = quality;
}

void TrainingSession::_update_touch_visibility() { _show_touch(settings.touch_visibility(_settings_context())); }

void TrainingSession::_show_touch(const TouchVisibility& pad) {
  if (!touch) return;
  touch->set_rhythm_only(pad.rhythm_only);
  touch->set_visible(pad.visible);
  // Once the pad has changed, a button under a finger may be gone and unable to send its release,
  // so the mapper's touches are let go here.
  if (pad.changed && input) input->release_touch();
}

void TrainingSession::_merge_startup_settings() {
  Json changes = Json::object();
  // This runs before the pad is built, so the changes are merged into the settings and not sent
  // out through apply_settings().
  if (options.touch_on) {
    changes["touch"] = "on";
    // Touch turned on without a mode gets "completo", which takes the place of a mode already in
    // the settings.
    changes["touch_mode"] = options.touch_mode.empty() ? "completo" : options.touch_mode;
  }
  if (options.diagnostics) changes["diagnostics"] = true;
  settings.merge(changes);
  if (AndroidPreferences::active()) settings.merge(SessionSettings::android_changes());
}

void TrainingSession::_apply_web_settings(const std::string& json) { apply_settings(SessionSettings::web_changes(json)); }

void TrainingSession::_apply_web_layout(const std::string& json) {
  // The settings parser is reused for its lenient reading. The result is kept even when the view
  // has no size yet and the refresh below is skipped.
  _ui_metrics.css = SessionSettings::web_changes(json);
  if (tree()) {
    const glm::vec2 view = tree()->ui().view_size();
    if (view.x > 0.0f && view.y > 0.0f) _ui_metrics.refresh({view.x, view.y});
  }
  // The pad and the HUD are laid out after the refresh, so they see the new metrics.
  if (touch) touch->relayout();
  if (hud) hud->relayout();
}

// ---- The touch layer ----------------------------------------------------------------------

TouchContext TrainingSession::_touch_context() const {
  std::optional<std::pair<int, std::string>> accepted;
  // The sequence number goes with the action, so the same action accepted twice in a row can be
  // told apart.
  if (!_last_accepted.empty()) accepted = std::make_pair(_last_accepted.seq, _last_accepted.action);
  return TouchContext::of(engine.get(), accepted, director ? director->highlighted_controls() : std::vector<std::string>{});
}

void TrainingSession::_setup_touch() {
  if (_touch_layer) return;  // once per scene
  _merge_startup_settings();
  _touch_layer = add_child(std::make_unique<UiLayer>("TouchLayer", 2));  // 1

  auto pad = std::make_unique<TouchControls>("TouchControls");  // 2
  // The pad starts hidden; _show_touch() decides later whether it appears.
  pad->set_visible(false);
  pad->input = input;
  pad->context_provider = [this] { return _touch_context(); };
  // The layer takes ownership, and the session keeps only a plain pointer to the pad.
  touch = _touch_layer->add_child(std::move(pad));
  _touch_seen_connection = touch->touch_detected.connect([this] {  // 3
    // If the settings say this touch matters, an empty change resolves them all again, which
    // brings the pad's new visibility with it.
    if (settings.touch_detected()) apply_settings(Json::object());
  });

  auto view = std::make_unique<RhythmHighway>("RhythmHighway");  // 4: drawn over the pad
  view->set_visible(false);
  _highway_view = _touch_layer->add_child(std::move(view));

  // Hits charge a speed boost that lets a looping toprock play slightly faster.
  if (dancer) dancer->phase_warp = &RhythmHighwayState::motion_phase;
}

// ---- Rhythm lanes -------------------------------------------------------------------------

double TrainingSession::_rhythm_input_time(double song_s) const {
  return _rhythm.input_time(calibration_or_none(calibration), song_s);
}

void TrainingSession::_update_rhythm(double) {
  RhythmHighwayConditions c;
  c.rhythm_highway = settings.rhythm_highway();
  c.autoplay = options.autoplay || demonstration.configured;
  c.story_mission = director != nullptr;
  c.online_battle = online_battle;
  c.page_online_match = _web && _web->online_active();
  c.beat_map_id = beat_map.id;
  const double song_s = clock->song_time();
  // Read before the view is changed below, because lanes that were showing and now go off call for
  // a new look at the pad even if the chart is the same.
  const bool view_was_visible = _highway_view && _highway_view->visible();
  const RhythmFrame f = _rhythm.update(c, beat_map, calibration_or_none(calibration), song_s);
  if (!f.on) {
    if (_highway_view) {
      _highway_view->set_visible(false);
      // The view points into the chart held by _rhythm, so the pointer is cleared when the lanes
      // go off and set again on each frame they are on. A kept one could outlive the chart.
      _highway_view->chart = nullptr;
    }
    if (view_was_visible || f.chart_changed) _update_touch_visibility();
    // Back to normal speed, so a limit raised by hits does not outlast the lanes.
    if (dancer) dancer->training_rhythm_speed = 1.0;
    return;
  }
  if (f.chart_changed) _update_touch_visibility();
  if (dancer) dancer->training_rhythm_speed = f.speed_limit;
  if (_highway_view) {
    _highway_view->chart = &*_rhythm.chart();
    _highway_view->song_s = song_s;
    _highway_view->targets = touch ? touch->rhythm_targets() : Json::object();
    _highway_view->set_visible(true);
    _highway_view->redraw();
  }
}

void TrainingSession::_on_rhythm_tap(const std::string& source, const std::string& control) {
  // The guards are passed on and not tested here, which leaves it to the rhythm object what a tap
  // at a barred moment does.
  RhythmTapGuards guards;
  guards.opponent_turn = online_battle && !_battle_player_may_input();
  guards.paused = scene_paused() || _desktop_paused;
  guards.before_page_start = host_page && !run_started;
  // A tap is judged at its press (up to a frame before it is handled); the story's auto player
  // taps now.
  const double song_s = source == InputMapper::SOURCE_AUTOPLAY || !input || input->last_tap_usec() == 0
                            ? clock->song_time()
                            : clock->song_time_at(input->last_tap_usec());
  // The tap's own beat and the clock's current beat both go in, as they can differ: at 120 bpm a
  // tap handled 10 ms late lies 0.02 beats behind the clock.
  const RhythmTapOutcome out = _rhythm.on_tap(guards, source, control, song_s, _beat_of_song_time(song_s),
                                              clock->current_beat(), calibration_or_none(calibration), *engine);
  // The hit and the result are separate, so the chime does not wait for a result. A tap without
  // one ends on the next line and shows no feedback.
  if (out.hit) _play_rhythm_chime();
  if (!out.result) return;
  const RhythmTapResult& result = *out.result;
  if (touch) touch->show_rhythm_feedback(control, result);
  if (hud) {
    hud->beat_meter.rhythm_feedback = result;
    hud->on_rhythm(result);
  }
  if (director) {
    director->tutorial_input(source);
    director->on_rhythm(result);
  }
}

void TrainingSession::_play_rhythm_chime() {
  if (settings.music_muted()) return;
  // Without a page the player is made at the first chime and kept as a child for later ones. With
  // a page none is made, and the page is passed to play() instead.
  if (!_web && !_rhythm_chime) _rhythm_chime = add_child(RhythmChime::make_player());
  RhythmChime::play(false, _web ? &*_web : nullptr, _rhythm_chime);
}

Json TrainingSession::_rhythm_telemetry() {
  const Json targets = touch ? touch->rhythm_targets() : Json::object();
  return _rhythm.telemetry(targets, engine ? engine->flow : 0.0, engine ? engine->balance : 0.0, clock->song_time());
}

void TrainingSession::_reset_rhythm() {
  _rhythm.reset();
  // The view's pointer is cleared together with the reset, so the lanes cannot draw a chart that
  // _rhythm has let go.
  if (_highway_view) {
    _highway_view->chart = nullptr;
    _highway_view->set_visible(false);
  }
  if (touch) touch->clear_rhythm_feedback();
  if (hud) hud->beat_meter.clear_feedback();
}

}  // namespace zel
