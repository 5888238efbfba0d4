// The training scene's per-frame music clock and its key road.
//
// BM_ClockFrame: one frame of the music clock on the shipped heat_sao_bento track and beat map,
// playing on the null device: the beat check (stall check, visual beat, the signal when a new
// beat is reached) plus the song time and the visual beat the rest of the frame reads. The
// device is not mixed during the loop: the readings (position, time since the mix, latency)
// take the same road either way.
//
// BM_KeyPressToCommand: one key press from the input queue to `command_issued` (with the
// handler reading the press's song time, as the session does), alone or with the key's
// release, in a training-scene tree of 200 nodes whose interface hook tries its eight actions
// first.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/paths.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "session/beat_conductor.hpp"
#include "session/input_mapper.hpp"

namespace {

using namespace zel;

BeatMap shipped_map() {
  auto path = paths::packaged("game/resources/beatmaps/heat_sao_bento.json");
  auto map = path ? BeatMap::load_from_file(path->string()) : std::nullopt;
  return map ? *map : BeatMap::create(90.0);
}

void BM_ClockFrame(benchmark::State& state) {
  ManualClock clock(1'000'000);
  NullAudioDevice device(clock);
  SceneTree tree;
  tree.set_clock(&clock);
  auto* conductor = tree.root()->make_child<BeatConductor>();
  conductor->setup(shipped_map());
  if (!conductor->music_player()->sound()) state.SkipWithError("the shipped track did not load");
  conductor->start();
  clock.advance_usec(16'667);
  device.update();
  long beats = 0;
  conductor->beat.connect([&](int, bool) { ++beats; });
  double sink = 0.0;
  for (auto _ : state) {
    clock.advance_usec(16'667);
    conductor->process(1.0 / 60.0);
    sink += conductor->song_time() + conductor->current_beat();
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["beats"] = double(beats);
}
BENCHMARK(BM_ClockFrame);

// Arg 0: presses only (a held key pressed again is a press, not an echo); arg 1: each press
// followed by its release.
void BM_KeyPressToCommand(benchmark::State& state) {
  const bool releases = state.range(0) != 0;
  SceneTree tree;
  Node* session = tree.root()->make_child<Node>("TrainingSession");
  auto* conductor = session->make_child<BeatConductor>();
  conductor->setup(BeatMap::create(90.0));
  conductor->start();
  auto* mapper = session->make_child<InputMapper>();
  // The rest of the scene: the dancer, the stage, the HUD and the crowd as nested groups, then
  // the touch layer added last.
  for (const char* group : {"Dancer", "Arena", "Hud", "Camera"}) {
    Node* g = session->make_child<Node>(group);
    for (int i = 0; i < 6; ++i) {
      Node* part = g->make_child<Node>("Parte");
      for (int j = 0; j < 6; ++j) part->make_child<Node>("Peca");
    }
  }
  Node* crowd = session->make_child<Node>("Crowd");
  while (tree.root()->find_all<Node>().size() + 1 < 198) crowd->make_child<Node>("Figura");
  session->make_child<Node>("TouchLayer")->make_child<Node>("TouchControls");
  if (tree.root()->find_all<Node>().size() + 1 != 200) state.SkipWithError("the tree is not 200 nodes");
  ActionMap& map = tree.input().actions();
  static const char* ui[] = {"ui_accept", "ui_cancel", "ui_up", "ui_down", "ui_left", "ui_right", "ui_next", "ui_previous"};
  tree.set_gui_input([&](DeviceEvent& e) {
    for (const char* a : ui) {
      if (map.is_press(e, a)) return;
    }
  });
  tree.process_frame(0.0);  // the first frame's device notice
  long commands = 0;
  double sink = 0.0;
  mapper->command_issued.connect([&](const std::string&, const std::string&, const std::string&) {
    ++commands;
    sink += conductor->song_time_at(mapper->last_command_usec());
  });
  for (auto _ : state) {
    tree.input().inject(DeviceEvent::key(KeyId::J, true));
    tree.input().begin_frame();
    if (releases) {
      tree.input().inject(DeviceEvent::key(KeyId::J, false));
      tree.input().begin_frame();
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["commands"] = double(commands);
}
BENCHMARK(BM_KeyPressToCommand)->Arg(0)->Arg(1);

}  // namespace
