// The training session over moves_v4 at 95 bpm with the technical dancer, the real engine,
// presenter, input mapper, calibration and probe, and the HUD and stage stand-ins (console lines
// discarded), at the end of a ten-minute run: a key press on every beat, cycling through the four
// move actions, from the start (about 2,000 events in the engine's log).
//   - Frame: one frame of the session as the run goes on (its 22 steps, a press handled about
//     every 38th frame; the dancer steps by hand, so the clip application and the skeleton's
//     modifier pass are left out), 1/60 s later each time.
//   - CommandRoad: one key press handled by the input mapper, through the session's command
//     road to its drained verdict (a frame, untimed, between two presses).
//   - HudCamera: the frame's HUD feed and camera steps alone (the next move, the stance label,
//     the meters, the mode line, the score recomputed over the log, the follow and the camera's
//     pose), on the plaza with the camera following the dancer; Score: the score alone, so the
//     feed's own cost is HudCamera less Score.
//   - ChapterHint: the controls hint a chapter graph adds to the feed (ChapterControls'
//     available_text from the chapter's start move, every link checked), over the shipped
//     chapter at 90 bpm.
//   - TelemetryReport: one diagnostics-mode telemetry report of that run, built and written as
//     the page's compact JSON text (the score recomputed over the whole log, the mentor's
//     figure placed on screen, every diagnostics key gathered).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/clock.hpp"
#include "core/console.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/render/nodes.hpp"
#include "engine/scene/tree.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"
#include "session/response_probe.hpp"
#include "session/session_services.hpp"
#include "session/training_session.hpp"

namespace {

using namespace zel;

constexpr double BPM = 95.0;
constexpr std::int64_t FRAME_USEC = 16'667;
constexpr std::int64_t ORIGIN = 1'000'000;

class ClockOnManual final : public MusicClock {
 public:
  ClockOnManual(const ManualClock& clock, BeatMap map) : _clock(clock), _map(map) {}
  double song_time() override { return song_time_at(_clock.usec()); }
  double song_time_at(std::int64_t usec) override { return double(usec - ORIGIN) / 1e6; }
  double current_beat() override { return _map.time_to_beat(song_time()); }

 private:
  const ManualClock& _clock;
  BeatMap _map;
};

class QuietArena final : public ArenaBuilder {
 public:
  void build(bool) override {}
  void flash(const glm::vec3&) override {}
  void crowd_react(CrowdReactIntensity) override {}
  void on_beat(int, bool) override {}
};

// The frame's presentation steps, opened for the benchmark.
class OpenSession final : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;
  using TrainingSession::_update_camera;
  using TrainingSession::_update_hud;
};

struct Run {
  console::Sink previous = console::set_sink([](console::Level, const std::string&) {});
  ScopedHostInfo host{HostInfo{}};
  StandInNeighbours neighbours;
  ScopedNeighbours installed{neighbours};
  ManualClock clock{ORIGIN};
  SceneTree tree;
  std::shared_ptr<MoveGraph> graph = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
  BeatMap map = BeatMap::create(BPM);
  std::shared_ptr<ComboEngine> engine;
  ClockOnManual music{clock, map};
  InputCalibration calibration;
  ResponseProbe probe;
  ConsoleHud hud;
  QuietArena arena;
  QuietMastery mastery;
  std::shared_ptr<DancePresenter> presenter;
  DancerAnimator* dancer = nullptr;
  InputMapper* mapper = nullptr;
  OpenSession* session = nullptr;
  TouchControls touch;
  HeelTrail trail;
  int presses = 0;

  Run() {
    if (!graph) return;
    tree.set_clock(&clock);
    engine = std::make_shared<ComboEngine>(graph, map);
    dancer = tree.root()->add_child(DancerAnimator::create());
    dancer->setup(graph, BPM);
    dancer->set_manual_stepping(true);
    presenter = std::make_shared<DancePresenter>(std::shared_ptr<const ComboEngine>(engine), dancer);
    mapper = tree.root()->make_child<InputMapper>();
    TrainingSession::Parts parts;
    parts.graph = graph;
    parts.beat_map = map;
    parts.engine = engine;
    parts.presenter = presenter;
    parts.dancer = dancer;
    parts.clock = &music;
    parts.input = mapper;
    parts.calibration = &calibration;
    parts.probe = &probe;
    parts.hud = &hud;
    parts.arena = &arena;
    parts.mastery = &mastery;
    parts.touch = &touch;
    parts.heel_trail = &trail;
    session = tree.root()->add_child(std::make_unique<OpenSession>(std::move(parts)));
    auto* camera = tree.root()->make_child<Camera3D>();
    camera->look_at_from({0.0f, 1.6f, 4.0f}, {0.0f, 0.6f, 0.0f});
    session->camera = camera;
    session->_camera_base = {0.0f, 1.6f, 4.0f};
    arena.plaza = true;
    engine->reset(0.0);
    session->reset_road();
    session->_process_engine_events();
    session->_flush_visual_queue(0.0);
    while (music.song_time() < 600.0) play_frame();
  }
  ~Run() { console::set_sink(previous); }

  void press() {
    static constexpr KeyId KEYS[] = {KeyId::J, KeyId::K, KeyId::L, KeyId::I};
    const KeyId key = KEYS[presses++ % 4];
    tree.input().inject(DeviceEvent::key(key, true, 0, clock.usec()));
    tree.input().inject(DeviceEvent::key(key, false, 0, clock.usec()));
  }
  void frame() {
    clock.advance_usec(FRAME_USEC);
    tree.input().begin_frame();
    session->frame(FRAME_USEC / 1e6);
  }
  // A frame of the run: a press is due every PRESS_BEATS.
  void play_frame() {
    if (music.current_beat() >= _next_press) {
      press();
      _next_press += PRESS_BEATS;
    }
    frame();
  }
  static constexpr double PRESS_BEATS = 1.0;

 private:
  double _next_press = 1.0;
};

void BM_Frame(benchmark::State& state) {
  Run run;
  if (!run.session) return state.SkipWithError("no moves_v4");
  state.counters["events"] = double(run.engine->event_log.size());
  for (auto _ : state) run.play_frame();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_CommandRoad(benchmark::State& state) {
  Run run;
  if (!run.session) return state.SkipWithError("no moves_v4");
  state.counters["events"] = double(run.engine->event_log.size());
  for (auto _ : state) {
    state.PauseTiming();
    run.frame();
    state.ResumeTiming();
    run.press();
    run.tree.input().begin_frame();
  }
}
// A fixed count, so the log stays near its ten-minute size (each press adds to it, and the score
// is recomputed over the whole log).
BENCHMARK(BM_CommandRoad)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_HudCamera(benchmark::State& state) {
  Run run;
  if (!run.session) return state.SkipWithError("no moves_v4");
  state.counters["events"] = double(run.engine->event_log.size());
  const double beat = run.music.current_beat();
  for (auto _ : state) {
    run.session->_update_hud(beat);
    run.session->_update_camera(beat, FRAME_USEC / 1e6);
  }
}
BENCHMARK(BM_HudCamera)->Unit(benchmark::kMicrosecond);

void BM_Score(benchmark::State& state) {
  Run run;
  if (!run.session) return state.SkipWithError("no moves_v4");
  state.counters["events"] = double(run.engine->event_log.size());
  for (auto _ : state) benchmark::DoNotOptimize(run.engine->score());
}
BENCHMARK(BM_Score)->Unit(benchmark::kMicrosecond);

void BM_ChapterHint(benchmark::State& state) {
  ChapterAnimationCatalog catalog;
  if (!catalog.open(std::string(NeighbourServices::STORY_CHAPTER)) || !catalog.load_all()) {
    return state.SkipWithError("no chapter");
  }
  auto graph = MoveGraph::from_dict(ChapterEngineAdapter::graph_data(catalog, 90.0));
  const MoveDefinition* start = graph->get_move(ComboEngine::START_MOVE);
  state.counters["moves"] = double(graph->selectable_moves().size());
  for (auto _ : state) benchmark::DoNotOptimize(ChapterControls::available_text(*graph, start, false));
}
BENCHMARK(BM_ChapterHint)->Unit(benchmark::kMicrosecond);
void BM_TelemetryReport(benchmark::State& state) {
  Run run;
  if (!run.session) return state.SkipWithError("no moves_v4");
  Node3D* mentor = run.tree.root()->make_child<Node3D>("TavicoIdle");
  Camera camera;
  camera.look_at({0.0f, 1.6f, 4.5f}, {0.0f, 1.0f, 0.0f});
  UiMetrics metrics;
  RenderStats render;
  render.draw_calls = 180;
  render.fps = 60.0;
  run.arena.plaza = true;
  run.session->host_diagnostics = true;
  run.session->telemetry_sources = {&render, &camera, &metrics, mentor};
  state.counters["events"] = double(run.engine->event_log.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = run.session->_telemetry_report().text();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_TelemetryReport)->Unit(benchmark::kMicrosecond);

}  // namespace

