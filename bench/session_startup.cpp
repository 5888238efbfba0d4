// The training scene as the game runs it, on the null window, renderer and audio at a fixed
// 60 fps, console lines discarded, replays into a temporary per-user folder:
//   - StartUpToFirstFrame: the scene built, entered (body choice, the 36-step start-up: chapter
//     catalog and graph, heat_sao_bento, the lit arena, the player's body) and its first frame
//     processed, as the desktop starts without options.
//   - TenMinuteRun: "--autoplay=completo", then on to beat 950 at 95 bpm (600 s of music, 36,000
//     frames) on the legacy v4 catalog, to the quit with its replay and final lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "engine/platform/frame_loop.hpp"
#include "engine/platform/host_info.hpp"
#include "session/training_scene.hpp"
#include "session/training_session.hpp"

namespace {

using namespace zel;

struct Quiet {
  console::Sink previous = console::set_sink([](console::Level, const std::string&) {});
  std::filesystem::path user = std::filesystem::temp_directory_path() / "zelvora_bench_user";
  Quiet() {
    std::filesystem::create_directories(user);
    ::setenv("ZELVORA_USER_DIR", user.c_str(), 1);
    TrainingSession::run_context().fixed_time = true;
  }
  ~Quiet() {
    console::set_sink(previous);
    std::error_code ec;
    std::filesystem::remove_all(user, ec);
  }
};

std::unique_ptr<FrameLoop> null_loop() {
  FrameLoopConfig config;
  config.window.backend = BackendChoice::Null;
  config.fixed_fps = 60;
  return FrameLoop::open(config);
}

void StartUpToFirstFrame(benchmark::State& state) {
  Quiet quiet;
  ScopedHostInfo host{HostInfo{}};
  for (auto _ : state) {
    auto loop = null_loop();
    TrainingScene::register_scene(loop->tree().scenes());
    loop->tree().set_current_scene(loop->tree().scenes().instance(TrainingScene::SCENE_PATH));
    loop->step();
    benchmark::DoNotOptimize(loop->frame_count());
    state.PauseTiming();
    loop.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(StartUpToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void TenMinuteRun(benchmark::State& state) {
  Quiet quiet;
  ScopedHostInfo host{HostInfo{false, false, {"--autoplay=completo", "--quit-at-beat=950"}}};
  for (auto _ : state) {
    auto loop = null_loop();
    TrainingScene::register_scene(loop->tree().scenes());
    loop->tree().set_current_scene(loop->tree().scenes().instance(TrainingScene::SCENE_PATH));
    loop->run();
    state.counters["frames"] = static_cast<double>(loop->frame_count());
  }
}
BENCHMARK(TenMinuteRun)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
