// Frame time of the lit arena as the game shows it (two unshadowed spots, a shadowed point key,
// a shadowed sun, glow 0.6, fog 0.02, filmic tone mapping) with the technical dancer and 32
// spectators on the standard rig, each posed by its own clip player every frame, on the
// software rasteriser. With ZEL_ARENA_STILLS set to a folder, each size also saves a PNG of the
// frame after the timed ones there, to compare the look of renderer changes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "dancer/lit_arena.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/image.hpp"
#include "engine/render/renderer.hpp"

namespace {

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void arena_frame(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "8", 0);  // the CI machine's core count; an outside value wins
  zel::WindowConfig cfg;
  cfg.width = int(state.range(0));
  cfg.height = int(state.range(1));
  cfg.vsync = false;
  cfg.render_scale = float(state.range(2)) / 100.0f;
  std::string why;
  auto win = zel::Window::open(cfg, &why);
  if (!win) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto& r = win->renderer();
  zel::ArenaShow show({.crowd = 32});
  float t = 0.0f;
  for (int i = 0; i < 5; ++i) {  // shader compilation and first uploads
    r.render(show.frame_at(t += 1.0f / 60.0f));
    r.finish();
  }
  std::vector<double> ms;
  double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    r.render(show.frame_at(t += 1.0f / 60.0f));
    r.finish();
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    ms.push_back(s * 1000.0);
    state.SetIterationTime(s);
    win->present();
  }
  if (!ms.empty()) {
    // Work done by every thread (the rasteriser's included) per frame: steadier than the wall
    // time on a shared machine.
    state.counters["cpu_ms_all_threads"] = (process_cpu_seconds() - cpu0) * 1000.0 / double(ms.size());
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  }
  if (const char* dir = std::getenv("ZEL_ARENA_STILLS"); dir && *dir) {
    // The frame after the timed ones, for comparing the look of renderer changes.
    r.render(show.frame_at(t += 1.0f / 60.0f));
    if (auto img = r.read_frame())
      zel::images::save_png(*img, std::string(dir) + "/arena_" + std::to_string(cfg.width) + "x" +
                                      std::to_string(cfg.height) + "_" + std::to_string(state.range(2)) + ".png");
  }
  auto st = r.stats();
  state.counters["draw_calls"] = double(st.draw_calls);
  state.counters["triangles"] = double(st.primitives);
  const char* threads = std::getenv("LP_NUM_THREADS");
  state.SetLabel(st.renderer_name + " LP_NUM_THREADS=" + (threads ? threads : "?"));
}

// The same scene's CPU side alone: every clip player and skeleton stepped, the frame collected,
// drawn by the null backend.
void arena_scene_step(benchmark::State& state) {
  zel::ArenaShow show({.crowd = 32});
  auto r = zel::make_null_backend({});
  float t = 0.0f;
  for (auto _ : state) {
    r->render(show.frame_at(t += 1.0f / 60.0f));
    benchmark::DoNotOptimize(r->stats().primitives);
  }
}

BENCHMARK(arena_scene_step)->Unit(benchmark::kMillisecond);

BENCHMARK(arena_frame)
    ->ArgNames({"w", "h", "scale%"})
    ->Args({1280, 720, 100})
    ->Args({640, 360, 100})
    ->Args({1280, 720, 75})
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

}  // namespace
