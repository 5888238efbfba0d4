// The training scene's start-up: the body choice, the catalogs and the track, the stage and the
// mentor's idle figure; the run's lifecycle: restart, the practice sequence, replays, the
// desktop pause, the notifications and quitting.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <variant>

#include <glm/gtc/quaternion.hpp>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/page_bridge.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/renderer.hpp"
#include "engine/scene/tree.hpp"
#include "rules/avatar_config.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "rules/replay_log.hpp"
#include "session/android_preferences.hpp"
#include "session/beat_conductor.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"
#include "session/response_probe.hpp"
#include "session/scene_companions.hpp"
#include "session/training_session.hpp"
#include "session/windmill_preview.hpp"

namespace zel {

namespace {

// When the packaged lookup finds nothing, the relative path itself is returned, so the caller's
// own load is what succeeds or fails.
std::string packaged_path(std::string_view relative) {
  auto p = paths::packaged(relative);
  return p ? p->string() : std::string(relative);
}

// Drops folders and the last extension: "maps/track.json" gives "track". restart() compares this
// with the loaded beat map's id.
std::string file_stem(std::string_view path) { return std::filesystem::path(std::string(path)).stem().string(); }

// A preference that holds anything but text reads as "", so comparing it with a name such as
// "tavico" is then simply false.
std::string pref_text(std::string_view key) {
  const ConfigValue value = AndroidPreferences::get_value(key);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(sep)) + item;
  return out;
}

// The ms since the program started, on the system clock.
const std::int64_t g_program_start_usec = SystemClock::instance().usec();

// Calls back once when it enters the tree: the last child the session adds while entering, so
// its call comes after every child of the scene has set itself up.
class ReadyNotice final : public Node {
 public:
  explicit ReadyNotice(std::function<void()> ready) : Node("ReadyNotice"), _ready(std::move(ready)) {}

 protected:
  void on_enter_tree() override {
    // The callback is moved to a local first, so the member no longer holds it while the node is
    // queued for removal and the call runs.
    auto ready = std::move(_ready);
    queue_free();
    if (ready) ready();
  }

 private:
  std::function<void()> _ready;
};

// Ends the program on the frame after the one that asked for it.
class QuitTimer final : public Node {
 public:
  // The rule lets the node process while the tree is paused; otherwise quitting from a paused
  // session would never reach quit(0).
  QuitTimer() : Node("QuitTimer") { set_pause_rule(PauseRule::Always); }
  void process(double) override {
    if (tree()) tree()->quit(0);
  }
};

}  // namespace

// ---- Constants ------------------------------------------------------------------------------

std::string_view TrainingSession::catalog_path(std::string_view key) {
  if (key == "v6") return CATALOG_PATH;
  if (key == "v5") return CATALOG_V5_PATH;
  if (key == "v4") return CATALOG_REFERENCE_PATH;
  return "";
}

// Cycles v6, v5, v4 and back to v6. An unknown or empty key moves on to v5, just as v6 does.
std::string_view TrainingSession::next_catalog(std::string_view key) {
  if (key == "v6") return "v5";
  if (key == "v5") return "v4";
  if (key == "v4") return "v6";
  return "v5";
}

// Only 90 and 95 BPM have a track here. For other tempos the result is "", which _beatmap_path
// answers with a warning and the 95 BPM track.
std::string_view TrainingSession::chapter_beatmap_path(int bpm) {
  if (bpm == 90) return BEATMAP_90_PATH;
  if (bpm == 95) return BEATMAP_PATH;
  return "";
}

// These keys end up in the replay: save_replay passes this object to ReplayLog::from_engine.
Json TrainingSession::ReplayMetadata::to_json() const {
  return Json{{"mode", mode},
              {"beatmap_audio", beatmap_audio},
              {"saved_at", saved_at},
              {"input_offset_ms", input_offset_ms},
              {"audio_clock", audio_clock}};
}

// ---- Time -----------------------------------------------------------------------------------

TrainingSession::RunContext& TrainingSession::run_context() {
  // A function-local static, so all sessions in the process share one run context and a change to
  // it reaches every one of them.
  static RunContext source;
  return source;
}

// Seconds precision with no zone suffix, so the text alone does not tell local time from UTC. In a
// fixed-time run the local flag has no effect.
std::string TrainingSession::_wall_time_text(bool local) const {
  const RunContext& source = run_context();
  std::time_t now = 0;
  std::tm parts{};
  if (source.fixed_time) {
    // A virtual run has no time zone: both readings are the fixed origin plus the virtual time.
    now = static_cast<std::time_t>(source.fixed_wall_origin_s + _now_usec() / 1'000'000);
    gmtime_r(&now, &parts);
  } else {
    now = std::time(nullptr);
    if (local) {
      localtime_r(&now, &parts);
    } else {
      gmtime_r(&now, &parts);
    }
  }
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// In a fixed-time run this is the virtual time in ms; otherwise it is the real time since the
// program's static initialisation. Both divisions drop the fraction.
std::int64_t TrainingSession::_ms_since_start() const {
  if (run_context().fixed_time) return _now_usec() / 1000;
  return (SystemClock::instance().usec() - g_program_start_usec) / 1000;
}

// ---- Questions asked of the neighbours and the page ----------------------------------------

std::optional<HostPage> TrainingSession::_host_page() {
  if (_web) return _web;
  if (!tree()) return std::nullopt;
  return HostPage::find(tree()->page());
}

bool TrainingSession::_online_match() {
  auto page = _host_page();
  return page && page->online_active();
}

bool TrainingSession::_story_active() { return NeighbourServices::current().story_active(); }

// ---- Body choice ----------------------------------------------------------------------------

void TrainingSession::on_enter_tree() {
  Node3D::on_enter_tree();
  // A session assembled from its parts is set up by whoever assembled it.
  if (_ready_done || engine) return;
  // The body is chosen now, because _choose_body refuses a dancer that is already set up, while
  // ready() waits until the scene's children have done their set-up.
  _choose_body();
  add_child(std::make_unique<ReadyNotice>([this] { ready(); }));
}

// Picks the dancer's body from one source per platform: the stored preference on Android, the page
// on the web, the command line elsewhere. Every early return leaves the body as the scene made it
// and _playing_as_tavico unchanged.
void TrainingSession::_choose_body() {
  auto* body = dynamic_cast<DancerAnimator*>(find_child("Dancer"));
  if (!body || body->is_set_up()) return;
  NeighbourServices& neighbours = NeighbourServices::current();
  const HostInfo& host = HostInfo::current();
  const SessionOptions asked = SessionOptions::parse(host.user_args);
  if (neighbours.story_active() || asked.keeps_scene_body) return;  // 1

  bool tavico = false;  // 2
  if (AndroidPreferences::active()) {
    tavico = pref_text("dancer") == "tavico";
  } else if (host.web) {
    auto page = _host_page();
    // An online match keeps the scene's body; the page's training choice does not apply to it.
    if (page && page->online_active()) return;
    tavico = page && page->training_dancer() == "tavico";
  } else {
    tavico = asked.train_tavico;
  }
  _playing_as_tavico = tavico;

  // The mentor dances the chapter's clips.
  auto chapter_clips = [&] {
    // The manifest is generated only when there is no packaged library and nobody has supplied
    // one, so a manifest already on the body is kept.
    if (DancerAnimator::uses_packaged_library() || !body->library_manifest_data.empty()) return;
    std::vector<std::string> args = host.user_args;
    // The story chapter is appended to a copy of the arguments used for the manifest. The options
    // on the next line are read from the arguments as the user gave them.
    args.push_back("--chapter=" + std::string(NeighbourServices::STORY_CHAPTER));
    const Json chapter_options = ChapterEngineAdapter::options_from_args(host.user_args);
    body->library_manifest_data = DancerAnimator::chapter_manifest_from_args(args, chapter_options);
    body->chapter_options = chapter_options;
    // The body's present BPM is the default, so options without "bpm" leave it as it was.
    body->chapter_bpm = json::get_num(chapter_options, "bpm", body->chapter_bpm);
  };
  if (tavico) {  // 3
    body->avatar_mode = "meshy";
    chapter_clips();
    return;
  }
  body->avatar_mode = "custom";  // 4
  // The player's saved look is used only if they enabled it for the game; otherwise it is the
  // default "bboy".
  AvatarLook look = neighbours.avatar_use_in_game() ? AvatarConfig::for_play(neighbours.avatar_load_config())
                                                     : AvatarConfig::defaults("bboy");
  // Checked for both the saved and the default look: if the chosen base is not available, the
  // whole look is replaced by the modular default, not just its base.
  if (!neighbours.avatar_base_available(look.base)) look = AvatarConfig::defaults("bboy_modular");
  body->avatar_config = look;
}

// ---- Start-up -------------------------------------------------------------------------------

void TrainingSession::ready() {
  if (_ready_done) return;
  // Set before the work starts, so a second call returns at once. Code called from here already
  // sees it as true, which is why _load_catalog also tests for a presenter.
  _ready_done = true;
  NeighbourServices& neighbours = NeighbourServices::current();
  const HostInfo& host = HostInfo::current();
  const bool android = AndroidPreferences::active();
  const bool story = neighbours.story_active();

  // Parts that were assigned beforehand are kept; the scene is searched only for those still null.
  // The same holds for the clock, mastery, probe, renderer and metrics below, where a default
  // owned by the session fills the gap.
  if (!dancer) dancer = dynamic_cast<DancerAnimator*>(find_child("Dancer"));
  if (!arena) arena = dynamic_cast<ArenaBuilder*>(find_child("Arena"));
  if (!input) input = dynamic_cast<InputMapper*>(find_child("InputMapper"));
  if (!hud) hud = dynamic_cast<TrainingHud*>(find_child("Hud"));
  _conductor = dynamic_cast<BeatConductor*>(find_child("BeatConductor"));
  // Only direct children are examined, and the first camera found is used.
  for (const auto& child : children()) {
    if (auto* camera = dynamic_cast<Camera3D*>(child.get())) {
      _camera = camera;
      break;
    }
  }
  // Without a conductor and without a supplied clock, clock stays null, so its users have to test
  // it.
  if (!clock && _conductor) {
    _own_clock = std::make_unique<ConductorClock>(*_conductor);
    clock = _own_clock.get();
  }
  if (!mastery) {
    _own_mastery = std::make_unique<QuietMastery>();
    mastery = _own_mastery.get();
  }
  if (!probe) {
    _own_probe = std::make_unique<ResponseProbe>();
    probe = _own_probe.get();
  }

  if (!camera) camera = dynamic_cast<Camera3D*>(_camera);
  if (!renderer) renderer = run_context().renderer;
  if (!ui_metrics) {
    _own_ui_metrics = std::make_unique<UiMetrics>();
    ui_metrics = _own_ui_metrics.get();
  }
  android_active = android;
  // Taken before _set_arena, which puts the camera back to this transform whenever it builds a
  // stage.
  if (_camera) _camera_initial = _camera->transform();  // 1
  // The stage variant is settled by the last writer: the Android preference, then a non-empty
  // command-line option, then an accepted value from the web page.
  if (android) _arena_variant = pref_text("arena");     // 2
  _parse_args();                                        // 3
  if (!options.arena_variant.empty()) _arena_variant = options.arena_variant;
  // Anything other than FIXED becomes FOLLOW, so _camera_mode holds just these two values.
  _camera_mode = options.camera_mode == TrainingCamera::FIXED ? std::string(TrainingCamera::FIXED)
                                                               : std::string(TrainingCamera::FOLLOW);
  if (host.web && tree()) {  // 4
    auto page = _host_page();
    const std::string query = page ? page->arena_query() : tree()->page().query_value("arena").value_or("hybrid_b");
    // Other values are ignored and leave the variant chosen so far.
    if (query == "hybrid_b" || query == "hybrid_c" || query == "3d") _arena_variant = query;
  }

  _practice = neighbours.story_practice_moves();  // 5

  // 6: the chapter, or the legacy catalog asked for.
  _catalog_key = options.catalog_key;
  _chapter_path = options.chapter_path;
  const bool studio_chapter = neighbours.story_practice_catalog() == NeighbourServices::STUDIO_CHAPTER;
  // True when neither a catalog, an autoplay nor a chapter was asked for; such a run plays the
  // story chapter. Asking for "v5" alone makes it false and leaves _chapter_path empty, which
  // selects the legacy catalog unless Android or the web sets a chapter below.
  const bool nothing_asked = options.catalog_key.empty() && !options.autoplay && options.chapter_path.empty();
  // These three cases override a chapter named on the command line; the plain default below only
  // fills an empty path.
  if (_playing_as_tavico || story || studio_chapter) _chapter_path = std::string(NeighbourServices::STORY_CHAPTER);
  if (_playing_as_tavico || story || studio_chapter || nothing_asked) {
    if (_chapter_path.empty()) _chapter_path = std::string(NeighbourServices::STORY_CHAPTER);
    _chapter_options = ChapterEngineAdapter::options_from_args(host.user_args);
  } else if (!_chapter_path.empty()) {
    _chapter_options = ChapterEngineAdapter::options_from_args(host.user_args);
  }

  if (android) {  // 7
    if (_chapter_path.empty()) _chapter_path = std::string(NeighbourServices::STORY_CHAPTER);
    if (DancerAnimator::uses_packaged_library() && dancer) _chapter_options = dancer->chapter_options;
    // The graphics preferences are the window's: the game loop applies them when it opens it.
    // The settings from the preferences are merged with the touch layer's set-up, after the
    // command line's.
  }
  if (host.web) {  // 8
    // On the web the chapter is fixed, whatever was decided above, and its options come from the
    // dancer so that graph and clips share them.
    _chapter_path = std::string(DancerAnimator::WEB_CHAPTER);
    if (dancer) _chapter_options = dancer->chapter_options;
    // Binding comes before the stage, the track and the settings, all of which ask or test for the
    // page.
    _bind_page();
  }

  // 9: the stage.
  bool plaza = !_online_match();
  // In story mode the mission alone decides the stage, and the online test no longer counts.
  if (story) plaza = neighbours.story_mission_arena() == "sao_bento";
  _set_arena(plaza);
  // The idle mentor appears only where he is not the player's own body, and only in a live session
  // on the plaza outside the story.
  if (plaza && !story && !options.autoplay && !_playing_as_tavico) _build_training_tavico();  // 10

  // An explicit key is kept. Otherwise v6 is the default, and autoplay picks by script: captured
  // gives v5, responsive stays on v6, any other script gives v4.
  if (_catalog_key.empty()) {  // 11
    _catalog_key = "v6";
    if (options.autoplay && options.catalog_key.empty()) {
      if (options.autoplay_script == SessionOptions::SCRIPT_CAPTURED) {
        _catalog_key = "v5";
      } else if (options.autoplay_script != SessionOptions::SCRIPT_RESPONSIVE) {
        _catalog_key = "v4";
      }
    }
  }
  // Must precede _load_catalog, which takes the tempo and the beat map from here to build the
  // graph, the engine and the dancer's set-up. It must also follow the chapter options, since the
  // path may depend on their BPM.
  beat_map = _load_beat_map(_beatmap_path());  // 12
  if (options.autoplay) {                       // 13
    demonstration.configured = true;
    demonstration.end_beat = options.demo_end_beat();
  }
  _load_catalog(_catalog_key);                  // 14
  if (_conductor) _conductor->setup(beat_map);  // 15
  if (dancer) dancer->set_anticipation_enabled(options.anticipation);  // 16
  // Created after the catalog because it needs the engine. The load above therefore found no
  // presenter and skipped the hand-over and the help text, so _set_help is called explicitly
  // below.
  presenter = std::make_shared<DancePresenter>(std::shared_ptr<const ComboEngine>(engine), dancer);  // 17
  _connect_online_services();  // 18
  _set_help();                 // 19
  _segment_connection = presenter->segment_played.connect(  // 20
      [this](const Ref<MoveStartEvent>& event, double visual_beat) { _on_segment_played(event, visual_beat); });
  _connect_probe(dancer);  // 21: again for every battle dancer
  if (renderer) set_capture_renderer(renderer);
  if (hud) hud->beats_per_bar = beat_map.beats_per_bar;  // 22
  if (_camera) _camera_base = _camera->position();       // 23
  // 24: the impact sound player is the session's own child from its construction.

  if (!calibration) {  // 25
    _own_calibration = std::make_unique<InputCalibration>();
    calibration = _own_calibration.get();
  }
  // An offset given on the command line holds for this run: saved values are not loaded over it,
  // and later changes are not saved.
  _fixed_calibration = options.has_calibration();
  if (_fixed_calibration) {
    calibration->set_offset(options.calibration_ms);
  } else {
    calibration->load_saved();
  }
  // Connected after the offset has been set or loaded, so start-up itself does not trigger a save
  // through this handler.
  _calibration_connection = calibration->changed.connect([this](double) {
    if (!_fixed_calibration) calibration->save();
    _refresh_calibration();
  });

  if (input) {  // 26
    _command_connection = input->command_issued.connect(
        [this](const std::string& a, const std::string& m, const std::string& d) { _on_command(a, m, d); });
    _startup_connections.emplace_back(input->rhythm_tapped.connect(
        [this](const std::string& source, const std::string& control) { _on_rhythm_tap(source, control); }));
    _startup_connections.emplace_back(
        input->system_action.connect([this](const std::string& name) { _on_system_action(name); }));
    _startup_connections.emplace_back(input->device_changed.connect([this](const std::string& text) {
      if (hud) hud->set_device(text);
    }));
  }
  if (_conductor && arena) {  // 27
    _startup_connections.emplace_back(
        _conductor->beat.connect([this](int index, bool accent) { arena->on_beat(index, accent); }));
  }
  _connect_hud_requests();  // 28
  if (!heel_trail) {  // 29
    _own_heel_trail = std::make_unique<HeelTrail>();
    heel_trail = _own_heel_trail.get();
  }
  heel_trail->dancer = dancer;
  _setup_touch();                    // 30
  _setup_contacts(_chapter_used());  // 31
  if (host_page && _web) {           // 32
    _apply_page_settings();
  } else {
    apply_settings(Json::object());
  }
  if (tree()) {  // 33
    // The tree must not quit by itself on a close request: _quit first has to save the replay and
    // write the reports.
    tree()->set_quit_on_close_request(false);
    _startup_connections.emplace_back(tree()->close_requested.connect([this] { _on_close_requested(); }));
    if (android) {
      tree()->set_quit_on_back_request(false);
      _startup_connections.emplace_back(tree()->back_requested.connect([this] { _on_back_requested(); }));
      _startup_connections.emplace_back(tree()->app_paused.connect([this] { _on_app_paused(); }));
      // Losing focus is treated like an app pause. If both signals arrive, the second finds the
      // session already paused and changes nothing there.
      _startup_connections.emplace_back(tree()->focus_lost.connect([this] { _on_app_paused(); }));
    }
  }
  if (dancer && !dancer->missing_animations.empty() && hud) {  // 34
    hud->set_status(strf("Animações ausentes: %s", join(dancer->missing_animations, ", ").c_str()));
  }

  if (host_page && _web) {  // 35
    // Reads the autostart flag, which is cleared just below; swapping the two would make every
    // story run see false.
    _start_page_run(neighbours.story_autostart());
  } else {
    restart();
  }
  if (story) {  // 36
    neighbours.story_set_autostart(false);
    // The mission director is the story module's; it has not landed, so no director is added.
  }
  // The developers' windmill overlay, last so it sees F7 and S before the mapper; without
  // capture files it stays inert.
  if (!find_child(WindmillPreview::NODE_NAME)) place_windmill_preview(*this, renderer);
}

// ---- Leaving the scene ----------------------------------------------------------------------

void TrainingSession::on_exit_tree() {
  // A session that never ran ready() has nothing to stop or unbind.
  if (_ready_done) {
    if (probe) probe->disconnect_frame_signal();
    if (clock) clock->stop();
    _disconnect_online_services();
    _unbind_page();
  }
  Node3D::on_exit_tree();
}

// ---- Stage and the mentor's idle figure -----------------------------------------------------

void TrainingSession::_set_arena(bool plaza) {
  const bool story = _story_active();
  // Done before the early returns, so the mentor's visibility follows the stage even if there is
  // no arena or it needs no rebuild.
  if (_training_tavico) _training_tavico->visible = plaza && !story;  // 1
  if (!arena) return;
  // Rebuilding is skipped when the same kind of stage already stands, and the camera then keeps
  // its current place too.
  if (arena->assembled && arena->plaza == plaza) return;  // 2
  arena->variant = _arena_variant;                         // 3
  // The clock is looked up on each call, so the crowd follows the current one and gets beat 0 when
  // there is none.
  arena->crowd_beat_source = [this] { return clock ? clock->current_beat() : 0.0; };
  // Measured on the system clock, not the session's, so a virtual-time run still reports the real
  // cost of building.
  const std::int64_t start = SystemClock::instance().usec();  // 4
  arena->build(plaza);
  // The integer figure drops the fraction, the other keeps it: 12,700 µs is 12 here and about 12.7
  // below. The clock is read again for the second, so they can differ slightly.
  _arena_setup_ms = (SystemClock::instance().usec() - start) / 1000;
  _arena_build_ms = static_cast<double>(SystemClock::instance().usec() - start) / 1000.0;
  if (dancer && plaza && _playing_as_tavico) dancer->lock_floor_position = true;
  if (hud) hud->sao_bento_arena = plaza;  // 6
  if (_camera) {                          // 7 (no photo backdrop is built yet)
    if (auto* camera = dynamic_cast<Camera3D*>(_camera)) camera->camera.fov = plaza ? 49.0f : 42.0f;
    // The camera returns to its start-up transform, so movement made on the previous stage is not
    // carried over. The base position has to be read again after that.
    _camera->set_transform(_camera_initial);
    _camera_base = _camera->position();
  }
}

// Builds a whole dancer only to take its model: the model is detached, turned into the mentor's
// figure, and the rest is thrown away.
void TrainingSession::_build_training_tavico() {
  // Off the packaged library a run without a display gets no figure: the instance (whose body
  // the clip generator makes) is not worth building then.
  if (!DancerAnimator::uses_packaged_library() && !HostInfo::current().display) return;
  std::unique_ptr<DancerAnimator> instance = DancerAnimator::create();
  if (!instance) return;
  Node* model = instance->find_child(DancerAnimator::MODEL_NAME);
  std::unique_ptr<Node> owned = model ? instance->remove_child(model) : nullptr;
  std::unique_ptr<Node3D> technical(dynamic_cast<Node3D*>(owned.release()));
  std::unique_ptr<Node3D> figure = DancerAnimator::training_tavico_model(std::move(technical));
  // Comes after the model was detached, so destroying the dancer does not destroy the model with
  // it.
  instance.reset();
  if (!figure) return;
  figure->set_name("TrainingTavico");
  figure->set_position(TRAINING_TAVICO_SPOT);
  figure->set_quaternion(glm::angleAxis(static_cast<float>(TRAINING_TAVICO_YAW), glm::vec3(0.0f, 1.0f, 0.0f)));
  // Ownership passes to the scene here; the member is used afterwards to reach the figure and show
  // or hide it.
  _training_tavico = add_child(std::move(figure));
  if (auto* player = _training_tavico->find_first<ClipPlayer>()) {
    if (player->has_animation(TRAINING_TAVICO_CLIP) && player->play(TRAINING_TAVICO_CLIP)) {
      // The clip is placed at time 0 and then stopped, so it does not go on playing on the idle
      // figure.
      player->seek(0.0, true);
      player->stop(true);
    }
  }
}

// ---- Catalogs and the track -----------------------------------------------------------------

bool TrainingSession::_assisted_training() { return _playing_as_tavico && !_story_active() && !_online_match(); }

// If the chapter cannot be opened or loaded, the v6 catalog is returned instead, and that may
// itself be null; _load_catalog handles this. Validation problems are logged, but the graph is
// still built.
std::shared_ptr<MoveGraph> TrainingSession::_chapter_graph() {
  ChapterAnimationCatalog chapter;
  if (!chapter.open(packaged_path(_chapter_path)) || !chapter.load_all()) {
    console::error(strf("Capítulo inválido: %s", chapter.error.c_str()));
    return MoveGraph::load_from_file(packaged_path(CATALOG_PATH));
  }
  if (const auto problems = chapter.validate(); !problems.empty()) {
    console::error(strf("Capítulo inválido: %s", join(problems, ", ").c_str()));
  }
  // The story's restriction comes after validation, so the checks see the whole chapter rather
  // than the allowed subset.
  if (_story_active()) chapter = chapter.restricted(NeighbourServices::current().story_allowed_moves());
  // Uses the loaded track's tempo, so the beat map has to be in place before this is called.
  const double bpm = beat_map.bpm;
  const std::string tempo = json::get_str(_chapter_options, "tempo", "natural");
  return MoveGraph::from_dict(ChapterEngineAdapter::graph_data(chapter, bpm, tempo, _assisted_training()));
}

// Replaces graph and engine together, then hands them to the presenter and the dancer, which would
// otherwise keep working with the old ones. The new engine starts without the old event log, so
// restart() saves the replay first.
void TrainingSession::_load_catalog(const std::string& key) {
  // An unknown key is stored as v6, so _catalog_key always names one of the three catalogs after a
  // load.
  _catalog_key = catalog_path(key).empty() ? "v6" : key;
  std::shared_ptr<MoveGraph> loaded;
  // A chapter takes precedence over the legacy key, which is remembered but not read.
  if (!_chapter_path.empty()) {
    loaded = _chapter_graph();
  } else {
    loaded = MoveGraph::load_from_file(packaged_path(catalog_path(_catalog_key)));
    // A legacy catalog that cannot be read falls back to v6.
    if (!loaded && _catalog_key != "v6") {
      console::warn(strf("Catálogo %s ilegível; usando v6", _catalog_key.c_str()));
      _catalog_key = "v6";
      loaded = MoveGraph::load_from_file(packaged_path(CATALOG_PATH));
    }
  }
  if (!loaded) {
    // Nothing readable: an empty graph, which the engine refuses to play.
    console::error("Catálogo inválido: nenhum catálogo legível");
    // Gives the code below a graph to work with, so neither the engine nor the dancer receives
    // null.
    loaded = MoveGraph::from_dict(Json{{"catalog_version", "empty"}, {"moves", Json::array()}});
    if (hud) hud->set_status("catálogo inválido");
  } else if (const auto problems = loaded->validate(); !problems.empty()) {
    console::error(strf("Catálogo inválido: %s", join(problems, ", ").c_str()));
  }
  // The experimental transitions switch (F4) carries over to the new catalog.
  if (graph) loaded->allow_experimental = graph->allow_experimental;
  graph = loaded;
  engine = std::make_shared<ComboEngine>(graph, beat_map);
  engine->assisted_training = _assisted_training();
  if (presenter) presenter->set_engine(engine);
  if (dancer) dancer->setup(graph, beat_map.bpm);
  if (_ready_done && presenter) _set_help();
}

// The story has its fixed track. Live solo training chooses between the training and final tracks.
// Autoplay and online matches follow the chapter's BPM, or use the 95 BPM track when there is no
// chapter.
std::string TrainingSession::_beatmap_path() {
  if (_story_active()) return std::string(TRAINING_BEATMAP_PATH);
  const bool online = _online_match();
  if (!options.autoplay && !online) {
    bool final_track = options.final_track;
    if (AndroidPreferences::active()) final_track = pref_text("track") == FINAL_TRACK;
    // Asked last, so when a page exists its choice replaces both the option and the Android
    // preference.
    if (auto page = _host_page()) final_track = page->training_track() == FINAL_TRACK;
    return std::string(final_track ? FINAL_BEATMAP_PATH : TRAINING_BEATMAP_PATH);
  }
  if (_chapter_path.empty()) return std::string(BEATMAP_PATH);
  // The BPM is rounded to the nearest whole number before the track is chosen, so 94.6 selects the
  // 95 BPM track.
  const int bpm = static_cast<int>(std::lround(json::get_num(_chapter_options, "bpm", ChapterEngineAdapter::DEFAULT_BPM)));
  const std::string_view path = chapter_beatmap_path(bpm);
  if (!path.empty()) return std::string(path);
  console::warn(strf("Sem faixa de %d BPM; usando a de 95 (os clipes do capítulo seguem o BPM pedido).", bpm));
  return std::string(BEATMAP_PATH);
}

// Never fails: an unreadable map is replaced by a generated one at 95 BPM, so callers always have
// a tempo to work with.
BeatMap TrainingSession::_load_beat_map(const std::string& path) {
  if (auto loaded = BeatMap::load_from_file(packaged_path(path))) return *loaded;
  console::warn(strf("[session] mapa de batidas %s indisponível; usando 95 BPM", path.c_str()));
  BeatMap fallback = BeatMap::create(95.0);
  return fallback;
}

// ---- Restart --------------------------------------------------------------------------------

void TrainingSession::restart() {
  if (!engine) return;
  // Must run before the engine is reset, because it reads the current move and the score.
  _save_android_record();  // 1
  if (input) input->clear_held_actions();  // 2
  if (touch) touch->release_all();
  if (host_page) {  // 3
    ++_web_restarts;
    _bridge_report.clear();
  }
  // A log with at most one event is not worth a file, so the first start and immediate restarts
  // leave no replay.
  if (engine->event_log.size() > 1) save_replay();  // 4
  const std::string path = _beatmap_path();  // 5
  // The player may have picked another track since the last run. Only then are map, catalog and
  // conductor renewed, in that order, because the catalog is built for the map's tempo.
  if (file_stem(path) != beat_map.id) {
    beat_map = _load_beat_map(path);
    _load_catalog(_catalog_key);
    if (_conductor) _conductor->setup(beat_map);
  }
  engine->reset(0.0);  // 6
  mastery->new_round();
  _practice_step = 0;
  // Moves the current graph does not know are dropped, since the sequence could never get past
  // them. This comes after a possible catalog change and alters the list for later restarts as
  // well.
  _practice.erase(std::remove_if(_practice.begin(), _practice.end(),
                                 [this](const std::string& id) { return graph->get_move(id) == nullptr; }),
                  _practice.end());
  _show_practice();
  presenter->reset();  // 7
  _reset_battle();
  apply_settings(Json::object());  // 8
  if (probe) probe->clear();       // 9
  reset_road();
  if (dancer) dancer->reset_pose();
  if (hud) hud->clear_history();
  _reset_rhythm();
  _reset_contact_samples();
  if (_conductor) _conductor->start();  // 10
  _refresh_calibration();               // 11
  // Handles the events already waiting in the engine and flushes the visuals at beat 0, so the new
  // run's opening state does not wait for a later frame.
  _process_engine_events();             // 12
  _flush_visual_queue(0.0);
}

// ---- Practice sequence ----------------------------------------------------------------------

void TrainingSession::_update_practice(const MoveStartEvent& event) {
  // Only a fresh move with a cause counts; loops, recoveries and events without a positive
  // cause_seq neither advance nor break the sequence.
  if (_practice.empty() || event.loop || event.cause_seq <= 0 || event.recovery) return;
  const std::size_t size = _practice.size();
  if (_practice_step < 0 || static_cast<std::size_t>(_practice_step) >= size) _practice_step = 0;
  // With A, B, C and B expected, B moves on to C, A counts as a new beginning with B expected
  // again, and another selectable move goes back to A. Moves that are not selectable leave the
  // step alone.
  if (event.move_id == _practice[static_cast<std::size_t>(_practice_step)]) {
    ++_practice_step;
    if (static_cast<std::size_t>(_practice_step) >= size) {
      if (hud) hud->set_status(std::string(PRACTICE_DONE));
      // The sequence starts over after its last move, so it can be repeated without a restart.
      _practice_step = 0;
    }
  } else if (const MoveDefinition* move = graph->get_move(event.move_id); move && move->is_selectable()) {
    _practice_step = event.move_id == _practice.front() && size > 1 ? 1 : 0;
  }
  _show_practice();
}

void TrainingSession::_show_practice() {
  if (_practice.empty() || !hud) return;
  // The step is clamped to the list, and the subtraction relies on the empty check above. The card
  // counts from 1: step 0 of 3 shows "1/3".
  const std::size_t step = std::min<std::size_t>(static_cast<std::size_t>(std::max(_practice_step, 0)), _practice.size() - 1);
  const MoveDefinition* target = graph->get_move(_practice[step]);
  if (!target) return;
  const std::string name = target->display_name.empty() ? target->id : target->display_name;
  hud->set_practice(strf("Treino %d/%d  ·  %s  ·  %s", static_cast<int>(step) + 1, static_cast<int>(_practice.size()),
                         name.c_str(), NeighbourServices::current().studio_command_text(*target).c_str()));
}

// ---- Help card and library line -------------------------------------------------------------

void TrainingSession::_set_help() {
  if (!hud || !graph) return;
  if (ChapterControls::is_chapter(*graph)) {
    hud->set_help_text(ChapterControls::help_text(*graph, engine && engine->assisted_training));
  } else {
    hud->set_catalog(graph->catalog_version);
  }
}

// Empty until the dancer has a library report, so no line with 0/0 clips is produced.
std::string TrainingSession::_library_status() {
  if (!dancer || dancer->library_report.empty()) return "";
  std::string who = dancer->avatar == "meshy"
                        ? strf("Bboy Tavico Meshy · rig %s%s", dancer->rig.c_str(),
                               dancer->rig_fallback ? " (GLB pedido ausente)" : "")
                        : std::string("Bboy Tavico técnico");
  std::string windmill;
  const std::string version = json::get_str(dancer->windmill_version, "id");
  if (!version.empty()) windmill = strf(" · Windmill %s%s", version.c_str(), dancer->leg_hold() ? " B" : "");
  int built = 0;
  // Only entries marked "built" count as real clips, while the total includes every entry of the
  // report.
  for (const auto& entry : dancer->library_report.entries()) built += entry.second.status == "built" ? 1 : 0;
  std::string chapter;
  if (!dancer->chapter_options.empty()) {
    chapter = strf(" · %d BPM %s · mãos %s", static_cast<int>(std::lround(dancer->chapter_bpm)),
                   json::get_str(dancer->chapter_options, "tempo").c_str(),
                   json::get_str(dancer->chapter_options, "hand_alignment").c_str());
  }
  return strf("%s%s · %d/%d clipes reais%s · F1 controles", who.c_str(), windmill.c_str(), built,
              static_cast<int>(dancer->library_report.size()), chapter.c_str());
}

// ---- Replays --------------------------------------------------------------------------------

TrainingSession::ReplayMetadata TrainingSession::_replay_metadata() const {
  ReplayMetadata meta;
  meta.beatmap_audio = beat_map.audio_path;
  // UTC inside the replay, whereas save_replay uses local time for the file name.
  meta.saved_at = _wall_time_text(false);
  meta.input_offset_ms = calibration ? calibration->offset_ms() : 0.0;
  // Without a conductor the replay is marked as running on the audio clock.
  meta.audio_clock = _conductor ? _conductor->is_audio_clock() : true;
  return meta;
}

std::string TrainingSession::save_replay() { return save_replay(nullptr); }

// The full path is returned even when writing fails; failure shows in the error text. An empty
// result means only that there is no engine.
std::string TrainingSession::save_replay(std::string* error) {
  if (error) error->clear();
  if (!engine) return "";
  const ReplayLog replay = ReplayLog::from_engine(*engine, _replay_metadata().to_json());
  std::string stamp = _wall_time_text(true);
  // Colons are not allowed in Windows file names, so 03:04:05 becomes 03-04-05.
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const std::filesystem::path folder = paths::user_dir() / REPLAY_DIR;
  // The milliseconds since the start tell apart two replays saved within the same second.
  const std::string name = strf("training_%s_%lld.json", stamp.c_str(), static_cast<long long>(_ms_since_start()));
  const std::string path = std::filesystem::absolute(folder / name).lexically_normal().string();
  const Status saved = replay.save(path);
  if (saved.ok) {
    const double total = json::get_num(replay.final_score, "total", 0.0);
    console::print(strf("[replay] salvo em %s (score %.2f)", path.c_str(), total));
    if (hud) hud->set_status(strf("Replay salvo: %s", name.c_str()));
    saved_replays.push_back(path);
  } else {
    console::error(strf("Falha ao salvar replay: %s", saved.error.c_str()));
    // A failure without its own message gets a generic one, so an empty error text always means
    // success or no engine.
    if (error) *error = saved.error.empty() ? "falha ao salvar" : saved.error;
  }
  return path;
}

// ---- The HUD's requests ---------------------------------------------------------------------

void TrainingSession::_connect_hud_requests() {
  if (!hud) return;
  _startup_connections.emplace_back(hud->restart_requested.connect([this] {
    // The pause is lifted first, so the new run does not begin with a paused tree and the pause
    // screen still showing.
    if (_desktop_paused) _set_desktop_paused(false);
    restart();
  }));
  _panel_connection =
      hud->calibration_requested.connect([this](const std::string& action) { _on_calibration_requested(action); });
  _startup_connections.emplace_back(hud->pause_requested.connect([this] { _on_pause_requested(); }));
  _startup_connections.emplace_back(hud->sound_requested.connect([this] { _on_sound_requested(); }));
  _startup_connections.emplace_back(
      hud->navigate_requested.connect([this](const std::string& mode) { _navigate_mode(mode); }));
  _startup_connections.emplace_back(hud->resume_requested.connect([this] { _set_desktop_paused(false); }));
  _startup_connections.emplace_back(
      hud->diagnostics_requested.connect([this](const std::string& what) { _on_diagnostics_requested(what); }));
}

// ---- Pause ----------------------------------------------------------------------------------

void TrainingSession::_on_pause_requested() {
  // Held controls are let go before pausing, as a release made during the pause might not reach
  // the session and the action would stay held.
  if (input) input->clear_held_actions();
  if (touch) touch->release_all();
  if (host_page) {
    // On a hosted page the pause is only requested from the page; the desktop flag, the clock and
    // the tree are not touched here.
    if (auto page = _host_page()) page->request_pause();
    return;
  }
  _set_desktop_paused(!_desktop_paused);
}

void TrainingSession::_set_desktop_paused(bool on) {
  // Repeated requests for the same state stop here, so the clock is not paused or resumed twice.
  // Hosted sessions never use this pause.
  if (host_page || on == _desktop_paused) return;
  _desktop_paused = on;
  if (input) input->clear_held_actions();
  if (touch) touch->release_all();
  if (clock) {
    if (on) {
      clock->pause_clock();
    } else {
      clock->resume_clock();
    }
  }
  if (tree()) tree()->set_paused(on);
  if (hud) hud->show_paused(on);
}

// ---- Notifications --------------------------------------------------------------------------

void TrainingSession::_on_close_requested() { _quit(); }

void TrainingSession::_on_back_requested() {
  // Without the touch layer the back request is ignored. Otherwise it first skips a running
  // cutscene; at other times it acts as a toggle, so a second press resumes.
  if (!touch) return;
  if (_story && _story->state() == "cutscene" && _story->has_cutscene_player()) {
    _story->skip_cutscene();
    return;
  }
  _on_pause_requested();
}

void TrainingSession::_on_app_paused() {
  // The record is saved before pausing, since Android may end an app in the background without
  // further notice.
  _save_android_record();
  // Sets the pause rather than toggling it, so leaving the app while already paused does not
  // resume the run. Returning does not resume by itself here.
  _set_desktop_paused(true);
}

void TrainingSession::_save_android_record() {
  if (!AndroidPreferences::active() || !engine || _story_active()) return;
  // With no current move there is no performance to record, so no score is stored.
  if (!engine->current_move()) return;
  AndroidPreferences::save_record(beat_map.id, engine->score().total);
}

// ---- Quit -----------------------------------------------------------------------------------

void TrainingSession::_check_quit(double visual_beat) {
  // Without a quit beat the session never ends by itself. Later calls past that beat do no harm,
  // because _quit acts only once.
  if (quit_at_beat && visual_beat >= *quit_at_beat) _quit();
}

void TrainingSession::_quit() {
  // A close request and the quit beat can both lead here; the flag keeps the replay and the
  // reports from being written twice.
  if (quitting) return;
  quitting = true;
  if (clock) clock->stop();  // 1
  // Unlike restart(), this saves without looking at the length of the log, so even a run without
  // moves leaves a replay if there is an engine.
  save_replay();                       // 2
  _write_perf_report();                // 3
  if (engine) {                        // 4
    const ScoreResult score = engine->score();
    console::print(strf("[session] score final %.2f %s", score.total, score.to_json()["metrics"].dump().c_str()));
  }
  if (dancer) {
    const glm::vec3 at = dancer->global_transform().origin;
    const glm::vec3 forward = dancer->global_transform().basis * glm::vec3(0.0f, 0.0f, 1.0f);
    // The angle is measured from +Z towards +X: facing +Z prints 0 and facing +X prints 90.
    const double yaw = std::atan2(forward.x, forward.z) * 180.0 / 3.14159265358979323846;
    console::print(strf("[animator] %s posição final (%.2f, %.2f, %.2f) yaw %.0f°", dancer->stats.to_json().dump().c_str(),
                        at.x, at.y, at.z, yaw));
  }
  _write_latency_report();  // 5
  for (const ImpactRecord& hit : hits) {  // 6
    console::print(strf("[impacto] %s cravou no beat %.2f (visual %.3f, contagem %d%s)", hit.move_id.c_str(), hit.beat,
                        hit.visual_beat, hit.count, hit.phrase_start ? ", 1 da frase" : ""));
  }
  // The tree quits when this node is processed, not inside this call, so the caller can finish
  // first. Outside a tree there is nothing to quit.
  if (tree()) add_child(std::make_unique<QuitTimer>());  // 7
}

}  // namespace zel
