// One frame of the opening video (640 x 360, 4:2:0): decoded with libtheora and converted to
// RGBA, as the video widget does for every frame it shows. The run walks the whole file again
// and again (its key frames, its moving frames and its still ones), reopening it between laps
// outside the timing; a second figure is the conversion alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/video/theora_file.hpp"

namespace {

using namespace zel;

constexpr const char* OPENING = "game/assets/android/opening.ogv";

void BM_DecodeAndConvertOneOpeningFrame(benchmark::State& state) {
  auto file = TheoraFile::open(OPENING);
  if (!file) {
    state.SkipWithError("opening.ogv is missing");
    return;
  }
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(file->width()) * file->height() * 4);
  for (auto _ : state) {
    if (!file->next_frame()) {
      state.PauseTiming();
      file = TheoraFile::open(OPENING);
      state.ResumeTiming();
      file->next_frame();
    }
    file->to_rgba(rgba.data());
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndConvertOneOpeningFrame)->Unit(benchmark::kMillisecond);

void BM_ConvertOneOpeningFrame(benchmark::State& state) {
  auto file = TheoraFile::open(OPENING);
  if (!file) {
    state.SkipWithError("opening.ogv is missing");
    return;
  }
  for (int i = 0; i < 45; ++i) file->next_frame();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(file->width()) * file->height() * 4);
  for (auto _ : state) {
    file->to_rgba(rgba.data());
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(BM_ConvertOneOpeningFrame)->Unit(benchmark::kMillisecond);

}  // namespace
