#pragma once
// The hub of the training scene. Every frame it advances the combo engine to the calibrated
// input beat and hands the engine's events to the dance presenter, the story director, the move
// mastery, the HUD and the stage, plays the due segments on the dancer and fires the impact of a
// landing move; every move command travels one road from the input mapper to its verdict
// (_on_command), judged at the song time of the press.
//
// The engine runs on the input beat (input_beat: the calibrated song time in beats, never below
// the engine's present); the presenter, the impacts, the dancer, the HUD and the camera run on
// the visual beat the music clock reads once at the frame's start.
//
// The session is assembled from its collaborators (TrainingSession::Parts), so tests build one
// from a fixture catalog without the scene's start-up. The frame's steps that other parts of the
// session fill (rhythm highway, battle, samplers, autoplay, walk, HUD feed, camera, capture,
// telemetry, quit beat) are members called in their fixed place.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/json.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/renderer.hpp"
#include "engine/math/xform.hpp"
#include "engine/scene/node3d.hpp"
#include "engine/scene/signal.hpp"
#include "rules/beat_map.hpp"
#include "dancer/contact_adaptation.hpp"
#include "rules/engine_events.hpp"
#include "session/camera_rig.hpp"
#include "session/host_page.hpp"
#include "session/mode_navigation.hpp"
#include "session/rhythm_training.hpp"
#include "session/scene_companions.hpp"
#include "session/session_diagnostics.hpp"
#include "session/session_options.hpp"
#include "session/session_services.hpp"
#include "session/session_settings.hpp"
#include "session/telemetry_report.hpp"

namespace zel {

class BeatConductor;
class Camera3D;
class Clock;
class RenderBackend;
class ComboEngine;
class DancePresenter;
class DancerAnimator;
class InputCalibration;
class InputMapper;
class MoveGraph;
class RenderBackend;
class ResponseProbe;
class SoundPlayer;
class UiLayer;

// The last command submitted through the session's command road.
struct LastCommand {
  std::string source;
  std::string action;
  std::string modifier;
  std::string direction;
  std::string move;  // the requested move, "" when none
  bool accepted = false;
  std::string grade;
  double delay_ms = 0.0;  // rounded to 0.01
  double beat = 0.0;      // rounded to 0.001
  int seq = 0;
  std::int64_t input_usec = 0;
  std::int64_t judged_usec = 0;
  std::optional<std::int64_t> accepted_usec;  // null when refused

  bool empty() const { return seq == 0 && action.empty(); }
  // The 13 keys in their order.
  Json to_json() const;
};

// The last segment the presenter played on the session's dancer.
struct LastSegment {
  std::string move;
  int cause_seq = 0;
  double scheduled_beat = 0.0;
  double presented_beat = 0.0;
  std::int64_t presented_usec = 0;

  bool empty() const { return move.empty(); }
  Json to_json() const;
};

// One impact fired.
struct ImpactRecord {
  std::string move_id;
  double beat = 0.0;         // the impact beat
  double visual_beat = 0.0;  // of the frame it fired in
  int count = 1;             // 1..8 in its two-bar phrase
  bool accent = false;
  bool phrase_start = false;

  Json to_json() const;
};

// The crowd's answer to each occasion.
struct CrowdReact {
  static CrowdReactIntensity accepted(std::string_view grade, int combo);
  static CrowdReactIntensity impact(std::string_view grade, bool accent);
  static constexpr CrowdReactIntensity CRASH = -1.0;
};

// The stage's flash colours.
struct FlashColor {
  static constexpr glm::vec3 ACCEPTED{0.3f, 1.0f, 0.4f};
  static constexpr glm::vec3 REFUSED{1.0f, 0.15f, 0.15f};
  static constexpr glm::vec3 CRASH{1.0f, 0.15f, 0.15f};
  static constexpr glm::vec3 IMPACT{1.0f, 0.85f, 0.3f};
};

// The collaborators of a session. Everything but the director, the touch pad and the heel trail
// is required; none is owned except through the shared pointers.
struct TrainingSessionParts {
  std::shared_ptr<MoveGraph> graph;
  BeatMap beat_map;
  std::shared_ptr<ComboEngine> engine;
  std::shared_ptr<DancePresenter> presenter;
  DancerAnimator* dancer = nullptr;
  MusicClock* clock = nullptr;
  InputMapper* input = nullptr;
  InputCalibration* calibration = nullptr;
  ResponseProbe* probe = nullptr;
  TrainingHud* hud = nullptr;
  ArenaBuilder* arena = nullptr;
  MoveMastery* mastery = nullptr;
  MissionDirector* director = nullptr;  // none outside story missions
  TouchControls* touch = nullptr;
  HeelTrail* heel_trail = nullptr;
  const Clock* monotonic = nullptr;  // none: the tree's clock
};

class TrainingSession : public Node3D, public TrainingSessionParts {
 public:
  static constexpr int DEVIATION_SAMPLES = 8;
  // Deviations beyond the default judge's early/late window are not kept.
  static constexpr double DEVIATION_LIMIT_MS = 220.0;
  static constexpr std::string_view HIT_SFX_PATH = "game/assets/audio/freeze_hit.wav";
  static constexpr double HIT_SFX_GAIN_DB = -3.0;
  static constexpr double PUNCH_DECAY_S = 0.25;

  // What the session is built from (its collaborators, kept as its members).
  using Parts = TrainingSessionParts;

  // An autoplay demonstration configured for the run: human commands are dropped while the
  // clock's beat is below its end beat.
  struct Demonstration {
    bool configured = false;
    double end_beat = 0.0;
  };

  explicit TrainingSession(Parts parts, std::string name = "TrainingSession");
  ~TrainingSession() override;
  std::string_view type_name() const override { return "TrainingSession"; }

  // ---- Run state (reset_road empties it unless said otherwise) ----
  int combo = 0;
  int combo_best = 0;  // over the scene's life
  std::string _combo_last;
  Ref<MoveStartEvent> _pending_impact;
  std::map<int, std::string> _command_grades;
  std::vector<ImpactRecord> hits;
  std::vector<double> _deviations;
  LastCommand _last_command;
  LastCommand _last_accepted;
  LastSegment _last_segment;
  double _punch = 0.0;
  CameraFollow _follow;
  // The bridges the diagnostics report lists (with the host page's diagnostics flag).
  std::vector<std::string> _bridge_report;

  // ---- Mode flags, set by start-up and the other parts of the session ----
  bool quitting = false;
  bool host_page = false;    // the web build's page drives the run
  bool run_started = true;   // with the host page: its "start" has come
  bool online_battle = false;
  bool story_auto_player = false;
  bool host_diagnostics = false;
  bool latency_display = false;
  Demonstration demonstration;
  std::optional<double> quit_at_beat;

  // ---- The road ----
  double input_beat();
  void _on_command(const std::string& action, const std::string& modifier, const std::string& direction);
  void _process_engine_events();
  // One drained event, by its type (the presenter and the director first).
  void _dispatch(const EngineEventPtr& event, double visual_beat);
  void _flush_visual_queue(double visual_beat);
  void _check_impact(double visual_beat);
  void _record_deviation(const CommandEvent& event);
  void _on_segment_played(const Ref<MoveStartEvent>& event, double visual_beat);
  void _on_calibration_requested(const std::string& action);
  void _refresh_calibration();
  // The scene's pause (the desktop pause or the page's) is its tree's.
  bool scene_paused() const;
  // Empties the run state kept here (combo_best survives).
  void reset_road();
  // One frame of `delta` seconds.
  void frame(double delta);

  SoundPlayer* hit_player() const { return _hit_player; }

  // ==== Start-up, catalogs and run lifecycle (training_session_startup.cpp) ====
  // Starts a new run.
  void restart();
  // Saves the current run as a replay; the file's absolute path.
  std::string save_replay();
  void _set_arena(bool plaza);
  void _load_catalog(const std::string& key);
  void _set_help();
  std::string _library_status();
  // The HUD's restart, pause, resume, sound, navigate, calibration and diagnostics requests
  // answered (the start-up connects them; a session assembled from its parts, when asked).
  void _connect_hud_requests();
  void _on_pause_requested();
  void _set_desktop_paused(bool on);
  // Quits once: the replay, the reports and the final lines; the program ends a frame later.
  void _quit();
  static constexpr std::string_view CATALOG_PATH = "shared/move_definitions/moves_v6.json";
  static constexpr std::string_view CATALOG_V5_PATH = "shared/move_definitions/moves_v5.json";
  static constexpr std::string_view CATALOG_REFERENCE_PATH = "shared/move_definitions/moves_v4.json";
  static constexpr std::string_view TRAINING_BEATMAP_PATH = "game/resources/beatmaps/heat_sao_bento.json";
  static constexpr std::string_view FINAL_BEATMAP_PATH = "game/resources/beatmaps/final_freeze_frame.json";
  static constexpr std::string_view BEATMAP_PATH = "game/resources/beatmaps/practice_loop_95.json";
  static constexpr std::string_view BEATMAP_90_PATH = "game/resources/beatmaps/practice_loop_90.json";
  static constexpr std::string_view FINAL_TRACK = "final_freeze_frame";
  // The folder of replays inside the per-user data folder.
  static constexpr std::string_view REPLAY_DIR = "replays";
  static constexpr std::string_view STUDIO_SCENE = "game/scenes/character_studio";
  static constexpr std::string_view BATTLE_DANCER = "game/scenes/dancer";
  static constexpr glm::vec3 TRAINING_TAVICO_SPOT{2.35f, 0.0f, -4.25f};
  static constexpr double TRAINING_TAVICO_YAW = -0.55;
  static constexpr std::string_view TRAINING_TAVICO_CLIP = "ch1.clip.idle";
  static constexpr std::string_view PRACTICE_DONE = "Sequência executada. Confira as notas de ritmo no HUD.";
  // CATALOGS: the file of a legacy key ("v6", "v5", "v4"), "" for any other.
  static std::string_view catalog_path(std::string_view key);
  // CATALOG_CYCLE: v6 -> v5 -> v4 -> v6 (any other key -> v5).
  static std::string_view next_catalog(std::string_view key);
  // BEATMAP_CHAPTER_PATHS: the practice loop of a whole bpm, "" when there is none.
  static std::string_view chapter_beatmap_path(int bpm);

  // What the program running the scene tells every session: the readings of time and the
  // renderer. The session reads monotonic µs, the wall clock and the milliseconds since the
  // program started; a virtual run (`fixed_time`) reads the tree's clock for all three, the wall
  // clock counting from `fixed_wall_origin_s` (UTC seconds), so two runs write the same bytes.
  // The renderer's drawn frames feed the captures and the latency probe (none headless).
  struct RunContext {
    bool fixed_time = false;
    std::int64_t fixed_wall_origin_s = 1'767'225'600;  // 2026-01-01T00:00:00
    RenderBackend* renderer = nullptr;
  };
  static RunContext& run_context();
  // "YYYY-MM-DDTHH:MM:SS" of the UTC (or, with `local`, the local) wall clock now.
  std::string _wall_time_text(bool local) const;
  std::int64_t _ms_since_start() const;

  // The body choice, when the session enters the scene (before its children set up); the
  // start-up, once they have.
  void on_enter_tree() override;
  // Clean-up: the probe's frame signal, the clock, the online services and the page callback.
  void on_exit_tree() override;
  void _choose_body();
  void ready();
  bool is_ready() const { return _ready_done; }
  // The same, with the error's text in *error ("" on success).
  std::string save_replay(std::string* error);
  void _build_training_tavico();
  std::shared_ptr<MoveGraph> _chapter_graph();
  bool _assisted_training();
  std::string _beatmap_path();
  // The beat map of a path; the 95 bpm map (with a console line) when it does not load.
  BeatMap _load_beat_map(const std::string& path);
  void _show_practice();
  void _save_android_record();
  void _on_back_requested();
  void _on_app_paused();
  void _on_close_requested();
  // The page object, when the page offers one (the page link's, else found on the tree's page).
  std::optional<HostPage> _host_page();
  bool _online_match();
  bool _story_active();
  bool _chapter_used() const { return !_chapter_path.empty(); }

  // The metadata merged into the header of every replay.
  struct ReplayMetadata {
    std::string mode = "training";
    std::string beatmap_audio;
    std::string saved_at;  // UTC, YYYY-MM-DDTHH:MM:SS
    double input_offset_ms = 0.0;
    bool audio_clock = true;
    Json to_json() const;
  };
  ReplayMetadata _replay_metadata() const;

  std::string _catalog_key;
  std::string _chapter_path;
  Json _chapter_options = Json::object();
  std::string _arena_variant = "3d";
  std::vector<std::string> _practice;
  int _practice_step = 0;
  bool _playing_as_tavico = false;
  bool _desktop_paused = false;
  Node3D* _training_tavico = nullptr;
  MissionDirector* _story = nullptr;
  Node3D* _camera = nullptr;
  Xform _camera_initial;
  std::int64_t _arena_setup_ms = 0;
  // The replays written, in order (absolute paths).
  std::vector<std::string> saved_replays;

  // The scene's children and the parts the start-up makes for them (a session built from its
  // parts keeps the ones it was given). The names the story director reaches are kept here.
  BeatConductor* _conductor = nullptr;
  TrainingHud*& _hud = hud;
  DancerAnimator*& _dancer = dancer;

 private:
  std::unique_ptr<MusicClock> _own_clock;
  std::unique_ptr<InputCalibration> _own_calibration;
  std::unique_ptr<ResponseProbe> _own_probe;
  std::unique_ptr<MoveMastery> _own_mastery;
  std::unique_ptr<HeelTrail> _own_heel_trail;
  std::unique_ptr<UiMetrics> _own_ui_metrics;
  std::vector<ScopedConnection> _startup_connections;
  bool _ready_done = false;
  bool _fixed_calibration = false;

 public:
  // -- end of start-up --

  // ==== Command-line options, autoplay and frame capture (training_session_autoplay.cpp) ====
  SessionOptions options;
  // Reads the command-line options into `options` (once, at start-up): the capture folder is
  // made at once (with its parents; a failure is ignored) and the quit beat set.
  void _parse_args();
  // A synthetic key event from the autoplay device, with the key as its physical and logical
  // code, queued on the tree's input as the keyboard's are.
  void _send_key(int key, bool pressed);
  // A capture of the frame being made, saved once it has been drawn, as
  // "<folder>/frame_<counter>_beat_<beat>.png"; 0×0 keeps the drawn size. A frame that cannot be
  // read or saved is ignored.
  void _capture(double beat, int width, int height);
  // The renderer whose drawn frames the captures read (the start-up sets it). Without one,
  // captures are dropped.
  void set_capture_renderer(class RenderBackend* renderer);
  // The step captures' size.
  static constexpr int STEP_CAPTURE_WIDTH = 800;
  static constexpr int STEP_CAPTURE_HEIGHT = 450;
  // The script position, the keys to release on the next frame, the capture counter and the
  // next step-capture beat run from the scene's start: a restart keeps them, so a demo plays
  // once per scene start.
  std::size_t _autoplay_next = 0;
  std::vector<int> _autoplay_release;
  int _capture_count = 0;
  double _next_step_capture_beat = 0.0;
  struct PendingCapture {
    std::string path;
    int width = 0;
    int height = 0;
  };
  std::vector<PendingCapture> _pending_captures;
  // The renderer's drawn-frame notification while the session lives.
  std::shared_ptr<class FrameDrawnHook> _capture_hook;
  void _save_pending_captures();
  // -- end of options --

  // ==== Settings, touch layer and rhythm lanes (training_session_settings.cpp) ====
  SessionSettings settings;
  void apply_settings(const Json& changes);
  void set_fx_quality(const std::string& value);
  void _update_touch_visibility();
  void _setup_touch();
  void _apply_web_settings(const std::string& json);
  void _apply_web_layout(const std::string& json);
  void _on_rhythm_tap(const std::string& source, const std::string& control);
  // At a restart: the rhythm taps, the highway chart and the rhythm feedback of the touch pad
  // and the beat meter.
  void _reset_rhythm();
  // What the touch pad asks for each frame.
  TouchContext _touch_context() const;
  // The lanes' input time of a song time: calibrated, less the chart's clamped input offset.
  double _rhythm_input_time(double song_s) const;
  void _play_rhythm_chime();
  // The telemetry's "rhythm_highway" block ({} without a chart) and "rhythm" block.
  Json _rhythm_telemetry();
  Json _rhythm_taps_report() const { return _rhythm.taps_report(); }
  // The rhythm lanes: the highway's chart and the plain taps of the run.
  RhythmTraining _rhythm;
  // The touch layer "TouchLayer" holding the pad and then the highway view.
  UiLayer* _touch_layer = nullptr;
  RhythmHighway* _highway_view = nullptr;
  SoundPlayer* _rhythm_chime = nullptr;  // made at the first chime
  // The screen metrics with the host page's layout.
  UiMetrics _ui_metrics;
  ScopedConnection _touch_seen_connection;
  SettingsContext _settings_context() const;
  // The pad shown in full, rhythm-only or hidden; a change of visibility lifts every touch hold.
  void _show_touch(const TouchVisibility& pad);
  // The effects quality to the HUD's effects layer and the heel trail.
  void _hand_fx_quality(const std::string& quality);
  // The command-line options' settings and then, on Android, the preferences' (start-up, before
  // the settings are first applied).
  void _merge_startup_settings();
  // -- end of settings --

  // ==== HUD feed, camera, system actions and diagnostics (training_session_hud.cpp) ====
  void _on_system_action(const std::string& name);
  void _cycle_anticipation();
  // Where the dancer stands on screen, (−1, −1) when it cannot be placed.
  glm::vec2 _dancer_screen_point();
  void _on_diagnostics_requested(const std::string& what);
  void set_contacts_enabled(bool enabled);
  // Start-up: the floor-contact configuration and whether adaptation starts fresh.
  void _setup_contacts(bool chapter_used);
  // At a restart: the contact samples.
  void _reset_contact_samples();
  // At quit: the performance report when one was asked for.
  void _write_perf_report();

  static constexpr double PUNCH_DISTANCE = 0.18;  // metres
  static constexpr std::int64_t DIAGNOSTICS_PERIOD_MS = 250;
  // The scene's camera, its renderer and screen metrics (the start-up sets them; without a
  // camera the camera steps do nothing, without a renderer the counters read 0).
  Camera3D* camera = nullptr;
  RenderBackend* renderer = nullptr;
  UiMetrics* ui_metrics = nullptr;
  glm::vec3 _camera_base{0.0f};                    // the camera's rest position
  std::string _camera_mode{TrainingCamera::FOLLOW};  // "segue" or "fixa"; kept across restarts
  std::int64_t _diag_next = 0;                     // monotonic ms of the next panel refresh
  // The Android preferences are active (the start-up sets it); the performance line is printed
  // only then, in debug builds, while the diagnostics panel shows.
  bool android_active = false;
  double _arena_build_ms = 0.0;  // the last stage build's milliseconds (the start-up sets it)
  // The floor-contact configuration the session took at start-up.
  std::optional<ContactAdaptationConfig> _contact_config;
  FrameTimes _frame_times;
  ContactSampler _contact_samples;
  PerfSamples _perf_samples;
  ArenaDevLine _arena_dev_line;

  std::string _mode_text();
  ContactStats contact_stats() const;
  // {} (none) before the first frame.
  std::optional<FrameStats> _frame_stats() const;
  std::vector<std::string> _diagnostic_lines();
  // The live latency status of the last probe record.
  void _show_last_latency();
  void _report_android_performance();
  // At quit, after the performance report: the probe's lines, and its file when one was asked
  // for ("[latência] relatório salvo em %s"; nothing when it cannot be written).
  void _write_latency_report();
  // The performance samples of the frame (while a performance report is asked for).
  void _sample_performance(double visual_beat, double delta);
  // The latency probe on the renderer's drawn frames (once) and on the body reports of the
  // dancer's anticipation; called at start-up and again for every new dancer.
  void _connect_probe(DancerAnimator* body);
  ScopedConnection _probe_body_connection;
  // The full pad (not only its rhythm buttons) shows.
  bool _full_pad_visible() const;
  // The process's resident memory in bytes (0 where it cannot be read).
  static double static_memory_bytes();
  // -- end of HUD --

  // ==== Host page link and telemetry (training_session_page.cpp) ====
  // The page object, when the page offers one (`host_page` mirrors its presence;
  // `run_started` is the page's run started, `host_diagnostics` its diagnostics flag).
  std::optional<HostPage> _web;
  int _web_restarts = 0;
  // The action callback bound to the page; dropping it (with the session) silences the page.
  PageCallback _web_action;
  // When the next telemetry report is due, in monotonic milliseconds; 0 until the first one.
  std::int64_t _web_next_report = 0;
  // The mode navigation; none: the process's stand-in.
  ModeNavigation* navigation = nullptr;
  // What the telemetry reads beyond the session's collaborators; whoever builds the scene sets
  // what it has (each may stay none).
  struct TelemetrySources {
    const RenderStats* render = nullptr;     // the last frame's draw figures
    const Camera* camera = nullptr;          // the scene's camera, for screen points
    const UiMetrics* metrics = nullptr;      // view size, units per dp and safe area
    Node3D* training_tavico = nullptr;       // the mentor's idle figure on the plaza
  } telemetry_sources;
  // Start-up: the page callback, the scene role, the diagnostics flag, the clock's page time.
  void _bind_page();
  // Start-up, with the page: its settings and safe area instead of the defaults.
  void _apply_page_settings();
  // The end of start-up, with the page: the frame off, unless the page returns to training or a
  // story mission starts at once, which starts the run.
  void _start_page_run(bool story_autostart);
  void _unbind_page();
  void _on_web_action(const HostAction& action);
  void _navigate_mode(const std::string& mode);
  // Sends one telemetry report when one is allowed.
  void _report_web();
  // The HUD's sound request (connected at start-up with the HUD's other requests): the page's
  // toggleSound(); on Android "music_muted" flipped, stored and applied; elsewhere nothing.
  void _on_sound_requested();
  // The mentor's idle figure for the report: {} without one, hidden, or in a story mission.
  Json _training_tavico_telemetry();
  // The report of the current state (the diagnostics parts only in diagnostics mode).
  TelemetryReport _telemetry_report();
  // The page's asks of the run: a new run, and the plaza as its stage.
  virtual void _page_restart() { restart(); }
  virtual void _page_choose_plaza() { _set_arena(true); }
  // -- end of page --

  // ==== Online battle (training_session_battle.cpp) ====
  // Start-up: the battle signals and the platform's connection.
  void _connect_online_services();
  void _disconnect_online_services();
  // At a restart: the round index back to −1 and the remote score to 0.
  void _reset_battle();
  // The same start-up step over a platform of the caller's choice (tests, tools); the one
  // above takes the build's platform over the tree's page.
  void _connect_online_services(std::unique_ptr<class PlayerPlatform> platform);
  // The platform services of the scene (created with the first use, kept for its life).
  class PlayerServices& player_services();
  // The accepted battle; none outside online battles. online_battle mirrors it: the system
  // actions (SystemActions::ignored), the touch context and the mastery read that flag.
  std::shared_ptr<class BattleRound> _battle;
  int _battle_round = -1;  // −1 before the first round, 0, 1, 2 = over
  double _battle_next_snapshot = 0.0;
  double _battle_remote_score = 0.0;
  // Where each round's new dancer comes from; none: the dancer scene's own body.
  std::function<std::unique_ptr<DancerAnimator>()> battle_dancer_scene;
  // The handler of battle_changed: the configuration, or {} when no battle is on.
  void _on_battle_changed(const Json& config);
  // Submitted commands and cancels (with the engine's returned event): the "request" packet,
  // then for a command its "decision".
  void _send_battle_command(const EngineEvent& event, const std::string& action, const std::string& modifier,
                            const std::string& direction);
  // A segment played on the player's dancer: the "segment" packet while the player may input.
  void _send_battle_segment(const MoveStartEvent& event);
  // Sends a packet through the services and keeps it for the rebuild of a round.
  void _send_battle_packet(const Json& packet);
  void _enter_battle_round(double visual_beat);
  // The round's avatar on a new dancer, unless the current one already wears it; `look` none
  // for the mentor's model.
  void _show_battle_avatar(const std::string& id, const struct AvatarLook* look);
  // The round input beat for the calibrated input beat now.
  double _round_input_beat() { return _round_input_beat(input_beat()); }
  // The HUD's mode line during a battle; "" outside one.
  std::string _battle_mode_text();
  // The telemetry report's `battle` block; {} outside online battles.
  Json _battle_report();
  // Whether the page reports that the players must wait.
  bool _battle_waiting() const;
  std::shared_ptr<class PlayerServices> _player_services;
  ScopedConnection _battle_changed_connection;
  ScopedConnection _battle_events_connection;
  ScopedConnection _battle_body_connection;  // a round's new dancer's anticipation to the probe
  // -- end of battle --

 protected:
  void process(double delta) override;

  // The frame's steps, in their order. The ones other parts of the session build do nothing yet.
  virtual void _update_rhythm(double visual_beat);
  // True when the battle step ends the frame.
  virtual bool _process_battle(double visual_beat, double delta);
  virtual void _sample_frame(double delta);
  virtual void _sample_contacts();
  virtual void _run_autoplay(double visual_beat);
  virtual void _advance_engine();
  virtual void _tick_mastery(double visual_beat);
  virtual void _update_presenter(double visual_beat, double delta);
  virtual void _sync_dancer(double visual_beat);
  virtual void _update_training_position(double delta);
  virtual void _update_hud(double visual_beat);
  virtual void _performance_line();
  virtual void _decay_punch(double delta);
  virtual void _update_camera(double visual_beat, double delta);
  virtual void _maybe_capture(double visual_beat);
  virtual void _report_telemetry();
  virtual void _check_quit(double visual_beat);

  // The input beat capped at the end of the current online round.
  virtual double _round_input_beat(double beat);
  // In an online battle: whether the player may input now.
  virtual bool _battle_player_may_input() const;
  virtual void _update_practice(const MoveStartEvent& event);

 private:
  double _beat_of_song_time(double song_s) const;
  bool _demonstration_running();
  std::int64_t _now_usec() const;
  void _on_command_event(const Ref<CommandEvent>& event);
  void _on_crash(const CrashEvent& event);
  void _count_combo(const MoveStartEvent& event);
  void _on_intent(const EngineEvent& event);

  SoundPlayer* _hit_player = nullptr;
  ScopedConnection _segment_connection;
  ScopedConnection _calibration_connection;
  ScopedConnection _command_connection;
  ScopedConnection _panel_connection;
};

}  // namespace zel
