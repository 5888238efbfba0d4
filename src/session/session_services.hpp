#pragma once
// What the training session asks of the modules above it: the heads-up display, the stage, the
// story director, the move mastery and the music clock. The session holds each one through the
// small interface here; until the module that owns it lands, a stand-in below keeps what it is
// asked (the HUD stand-in also prints verdicts, crashes and hits on the console).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "dancer/dancer_playback.hpp"

#include "engine/scene/node.hpp"
#include "engine/scene/node3d.hpp"
#include "engine/scene/signal.hpp"
#include "rules/engine_events.hpp"
#include "rules/score_rules.hpp"
#include "session/rhythm_highway.hpp"
#include "session/hud_feed.hpp"
#include "session/host_page.hpp"

namespace zel {

class BeatConductor;
class MoveDefinition;
class MoveGraph;

// The music clock as the session reads it: song seconds now and at a monotonic stamp, and the
// visual beat.
class MusicClock {
 public:
  virtual ~MusicClock() = default;
  virtual double song_time() = 0;
  // The song time at a monotonic microsecond stamp of the past (a press).
  virtual double song_time_at(std::int64_t usec) = 0;
  virtual double current_beat() = 0;
  // The metronome's click on each beat.
  virtual bool metronome_enabled() { return _metronome; }
  virtual void set_metronome_enabled(bool on) { _metronome = on; }

  // The clock's run, for the page's pause and resume and for leaving the scene; a scripted clock
  // may ignore them.
  virtual void pause_clock() {}
  virtual void resume_clock() {}
  virtual void stop() {}
  // Whether the song time comes from the audio output (on the web: the page's audioRunning()).
  virtual bool is_audio_clock() { return false; }
  // The host page as the song time's source (none: the clock's own).
  virtual void set_web_audio(std::optional<HostPage> page) { (void)page; }

 private:
  bool _metronome = false;
};

// The scene's BeatConductor as the session's music clock.
class ConductorClock final : public MusicClock {
 public:
  explicit ConductorClock(BeatConductor& conductor) : _conductor(conductor) {}
  double song_time() override;
  double song_time_at(std::int64_t usec) override;
  double current_beat() override;
  bool metronome_enabled() override;
  void set_metronome_enabled(bool on) override;
  void pause_clock() override;
  void resume_clock() override;
  void stop() override;
  bool is_audio_clock() override;
  void set_web_audio(std::optional<HostPage> page) override;
  BeatConductor& conductor() const { return _conductor; }

 private:
  BeatConductor& _conductor;
};

// ---------------------------------------------------------------------------------------------
// Heads-up display.

// The HUD's beat meter as the session sets it.
struct HudBeatMeter {
  int beats_per_bar = 4;
  bool subdivisions = false;  // the bar is drawn with subdivision gaps
  double beat = 0.0;
  // The last plain rhythm tap's verdict, added to the mode line for 1.5 beats.
  std::optional<RhythmTapResult> rhythm_feedback;
  void clear_feedback() { rhythm_feedback.reset(); }
};

// The HUD's effects layer.
struct HudEffects {
  // "full", "lite" or "off"; any other value becomes "full".
  std::string quality = "full";
  void set_quality(const std::string& value) {
    quality = value == "lite" || value == "off" ? value : "full";
  }
};

// The node "Hud" of the training scene; it keeps running while the scene is paused, only shows
// things and emits requests.
class TrainingHud : public Node {
 public:
  explicit TrainingHud(std::string name = "Hud") : Node(std::move(name)) { set_pause_rule(PauseRule::Always); }
  std::string_view type_name() const override { return "TrainingHud"; }

  Signal<> restart_requested;
  Signal<> pause_requested;
  Signal<> resume_requested;
  Signal<> sound_requested;
  Signal<const std::string&> navigate_requested;     // "story", "moves" or "menu"
  Signal<const std::string&> calibration_requested;  // "down", "up", "reset" or "suggest"
  Signal<const std::string&> diagnostics_requested;

  bool show_key_hints = true;
  bool diagnostics_visible = false;
  HudBeatMeter beat_meter;
  HudEffects fx;
  // Where the effects burst: the dancer's screen point, (−1, −1) when there is none (the HUD
  // then uses its own default point).
  std::function<glm::vec2()> dancer_screen;

  virtual void show_command(const CommandEvent& event, const MoveGraph& graph) = 0;
  virtual void show_crash() = 0;
  // An "intent_executed" or "intent_cancelled" record.
  virtual void show_intent(const EngineEvent& event, const MoveGraph& graph) = 0;
  virtual void on_segment(const MoveStartEvent& event, const MoveGraph& graph) = 0;
  virtual void show_hit(const std::string& move_name, int count, bool accent, bool phrase_start,
                        const std::string& grade) = 0;
  virtual void set_status(const std::string& text) = 0;
  virtual void set_combo(int count) = 0;
  virtual void set_mode_text(const std::string& text) = 0;
  virtual void set_controls(const std::string& text) = 0;
  virtual void set_diagnostics(const std::vector<std::string>& lines) = 0;
  virtual void update_score(const ScoreResult& score) = 0;
  virtual void update_calibration(double offset_ms, double mean_delta_ms, int samples, double suggestion_ms) = 0;
  virtual void toggle_help() = 0;
  virtual std::string score_breakdown() const = 0;

  // What the start-up and the run's lifecycle set (the displays keep nothing by default).
  bool sao_bento_arena = false;  // a change lays the HUD out for the plaza or the mat arena
  int beats_per_bar = 4;         // the beat meter's
  virtual void set_practice(const std::string& text) { (void)text; }
  virtual void set_help_text(const std::string& text) { (void)text; }
  // The help card of a legacy catalog, by its catalog version.
  virtual void set_catalog(const std::string& version) { (void)version; }
  virtual void set_device(const std::string& text) { (void)text; }
  // The command history, the verdict, the last shown score and the combo puzzle emptied.
  virtual void clear_history() {}
  virtual void show_paused(bool on) { (void)on; }
  // The sound button's icon and tooltip.
  virtual void set_sound_muted(bool muted) = 0;
  virtual void set_diagnostics_visible(bool visible) = 0;
  // A small effect at the beat meter for a plain rhythm tap's verdict.
  virtual void on_rhythm(const RhythmTapResult& result) = 0;
  // Lays the HUD out again (screen metrics, page layout, the touch pad's reserved zones).
  virtual void relayout() = 0;
  // The move shown with its stance label, the next move, the meters and the beat meter's beat.
  virtual void update_state(const MoveDefinition* move, const std::string& stance, const NextMoveInfo& next,
                            double flow, double balance, double beat, double bpm, bool metronome) = 0;
  // The playing-clip line of the diagnostics panel.
  virtual void update_playing(const NowPlaying& playing, bool captured_clips) = 0;
  // Keeps the HUD clear of the touch pad.
  virtual void set_reserved(double left, double right, double height) = 0;
};

// The HUD until the interface module stands: keeps the last values and prints each verdict,
// crash and hit as a "[hud]" console line. Off the web, Esc and P ask for the pause.
class ConsoleHud : public TrainingHud {
 public:
  using TrainingHud::TrainingHud;
  std::string_view type_name() const override { return "ConsoleHud"; }

  // The calibration panel's texts.
  static std::string calibration_offset_text(double offset_ms);
  static std::string calibration_mean_text(double mean_delta_ms, int samples, double suggestion_ms);
  static std::string breakdown_text(const ScoreResult& score);

  void show_command(const CommandEvent& event, const MoveGraph& graph) override;
  void show_crash() override;
  void show_intent(const EngineEvent& event, const MoveGraph& graph) override;
  void on_segment(const MoveStartEvent& event, const MoveGraph& graph) override;
  void show_hit(const std::string& move_name, int count, bool accent, bool phrase_start,
                const std::string& grade) override;
  void set_status(const std::string& text) override { status = text; }
  void set_combo(int count) override { combo = count; }
  void set_mode_text(const std::string& text) override { mode_text = text; }
  void set_controls(const std::string& text) override { controls = text; }
  void set_diagnostics(const std::vector<std::string>& lines) override { diagnostics = lines; }
  void update_score(const ScoreResult& value) override { score = value; }
  void update_calibration(double offset_ms, double mean_delta_ms, int samples, double suggestion_ms) override;
  void toggle_help() override { help_visible = !help_visible; }
  std::string score_breakdown() const override { return breakdown_text(score); }
  void set_practice(const std::string& text) override { practice = text; }
  void set_help_text(const std::string& text) override { help_text = text; }
  void set_catalog(const std::string& version) override { catalog = version; }
  void set_device(const std::string& text) override { device = "Entrada: " + text; }
  void clear_history() override {
    verdict.clear();
    score = {};
    ++history_clears;
  }
  void show_paused(bool on) override { paused_panel = on; }
  void set_sound_muted(bool muted) override { sound_muted = muted; }
  void set_diagnostics_visible(bool visible) override { diagnostics_visible = visible; }
  void on_rhythm(const RhythmTapResult& result) override { rhythm_effects.push_back(result); }
  void relayout() override { ++relayouts; }
  void update_state(const MoveDefinition* move, const std::string& stance, const NextMoveInfo& next, double flow,
                    double balance, double beat, double bpm, bool metronome) override;
  void update_playing(const NowPlaying& value, bool captured_clips) override {
    playing = value;
    captured = captured_clips;
  }
  void set_reserved(double left, double right, double height) override { reserved = {left, right, height}; }

  // What was shown last.
  std::string verdict;
  std::string status;
  std::string mode_text;
  std::string controls;
  std::vector<std::string> diagnostics;
  std::string calibration_offset;
  std::string calibration_mean;
  std::string last_hit;
  int combo = 0;
  int crashes = 0;
  bool help_visible = false;
  bool sound_muted = false;
  std::vector<RhythmTapResult> rhythm_effects;
  int relayouts = 0;
  ScoreResult score;
  std::string practice;
  std::string help_text;
  std::string catalog;
  std::string device;
  int history_clears = 0;
  bool paused_panel = false;
  // update_state's arguments.
  struct State {
    std::string move;  // the move's id, "" for none
    std::string stance;
    NextMoveInfo next;
    double flow = 0.0, balance = 0.0, beat = 0.0, bpm = 0.0;
    bool metronome = false;
  } state;
  NowPlaying playing;
  bool captured = false;
  glm::dvec3 reserved{0.0};  // left, right, height

 protected:
  void late_input(DeviceEvent& event) override;
};

// ---------------------------------------------------------------------------------------------
// Stage.

// What the session hands the stage's crowd: below 0 the featured spectators go back to idle,
// from 0.35 they clap, from 0.75 they cheer; in between nothing changes.
using CrowdReactIntensity = double;

// The stage's photo backdrop, which places the camera itself.
class HybridBackdrop {
 public:
  virtual ~HybridBackdrop() = default;
  // Shifts the camera sideways within the backdrop's parallax (variant "hybrid_c" only).
  virtual void set_sway(glm::vec2 offset) = 0;
};

// The node "Arena" of the training scene.
class ArenaBuilder : public Node3D {
 public:
  static constexpr double PLAZA_RADIUS = 4.05;
  // Where the camera stands between story battle rounds.
  static constexpr glm::vec3 PRESENTATION_CAMERA{3.0f, 2.4f, 7.7f};

  explicit ArenaBuilder(std::string name = "Arena") : Node3D(std::move(name)) {}
  std::string_view type_name() const override { return "ArenaBuilder"; }
  // Builds the plaza or the mat arena, throwing the current stage away.
  virtual void build(bool plaza) = 0;
  // The ring light takes the colour at full pulse.
  virtual void flash(const glm::vec3& color) = 0;
  virtual void crowd_react(CrowdReactIntensity intensity) = 0;
  virtual void on_beat(int index, bool accent) = 0;

  // The number of crowd figures on stage.
  virtual int crowd_count() const { return 0; }

  bool plaza = false;
  bool assembled = false;
  std::string variant = "3d";        // "3d", "hybrid_b" or "hybrid_c" (others as given)
  HybridBackdrop* hybrid = nullptr;  // the photo backdrop of the last build, or none
  // The current beat for the crowd, read by the next build.
  std::function<double()> crowd_beat_source;
};

// The stage for tests: a build shows a floor disc (the plaza's radius, or the mat's) under one
// light, and every request is kept.
class RecordingArena : public ArenaBuilder {
 public:
  static constexpr double MAT_RADIUS = 2.6;
  using ArenaBuilder::ArenaBuilder;

  void build(bool plaza) override;
  void flash(const glm::vec3& color) override { flashes.push_back(color); }
  void crowd_react(CrowdReactIntensity intensity) override { reactions.push_back(intensity); }
  void on_beat(int index, bool accent) override { beats.emplace_back(index, accent); }

  int builds = 0;
  std::vector<glm::vec3> flashes;
  std::vector<CrowdReactIntensity> reactions;
  std::vector<std::pair<int, bool>> beats;
};

// ---------------------------------------------------------------------------------------------
// Story director.

class MissionDirector {
 public:
  virtual ~MissionDirector() = default;
  virtual void on_engine_event(const EngineEventPtr& event) = 0;
  virtual bool player_can_act() const = 0;
  virtual void tutorial_input(const std::string& source) = 0;
  // 0 the player's dancer, 1 the other one.
  virtual int focus_dancer() const = 0;
  virtual std::string state() const = 0;
  // The director's cutscene player, when it has one, ends the cutscene.
  virtual bool has_cutscene_player() const { return false; }
  virtual void skip_cutscene() {}
  // A plain rhythm tap's verdict, after tutorial_input with its source.
  virtual void on_rhythm(const RhythmTapResult& result) = 0;
  // The touch control ids or move ids the tutorial highlights.
  virtual std::vector<std::string> highlighted_controls() const = 0;
};

// The story director until the story module lands: answers as told and keeps what it is given.
class RecordingMissionDirector : public MissionDirector {
 public:
  void on_engine_event(const EngineEventPtr& event) override { events.push_back(event); }
  bool player_can_act() const override { return can_act; }
  void tutorial_input(const std::string& source) override { inputs.push_back(source); }
  int focus_dancer() const override { return focus; }
  std::string state() const override { return current_state; }
  bool has_cutscene_player() const override { return cutscene_player; }
  void skip_cutscene() override { ++cutscene_skips; }
  void on_rhythm(const RhythmTapResult& result) override { rhythm.push_back(result); }
  std::vector<std::string> highlighted_controls() const override { return highlight; }

  bool can_act = true;
  int focus = 0;
  std::string current_state = "playing";
  bool cutscene_player = false;
  int cutscene_skips = 0;
  std::vector<EngineEventPtr> events;
  std::vector<std::string> inputs;
  std::vector<RhythmTapResult> rhythm;
  std::vector<std::string> highlight;
};

// ---------------------------------------------------------------------------------------------
// Move mastery.

class MoveMastery {
 public:
  virtual ~MoveMastery() = default;
  virtual void new_round() = 0;
  virtual void command(const CommandEvent& event) = 0;
  // `move` is null when the graph has no such move.
  virtual void presented(const MoveStartEvent& event, const MoveDefinition* move) = 0;
  virtual void tick(double beat) = 0;
  virtual void crash(double beat) = 0;
};

// The scene's mastery until the move studio lands: it keeps nothing (a game runs for hours, and
// the mastery is told every frame).
class QuietMastery final : public MoveMastery {
 public:
  void new_round() override {}
  void command(const CommandEvent&) override {}
  void presented(const MoveStartEvent&, const MoveDefinition*) override {}
  void tick(double) override {}
  void crash(double) override {}
};

// The tests' mastery: every call kept as one line ("command 3", "presented six", "tick 2.50",
// "crash 7.00", "new_round").
class RecordingMastery : public MoveMastery {
 public:
  void new_round() override { calls.emplace_back("new_round"); }
  void command(const CommandEvent& event) override;
  void presented(const MoveStartEvent& event, const MoveDefinition* move) override;
  void tick(double beat) override;
  void crash(double beat) override;

  std::vector<std::string> calls;
};

}  // namespace zel
