// The mentor body's set-up on the richest generated variant, "anatomico_v3_maos" (62 bones:
// fingers, second-generation helper bones, corrective shapes): Meshy::load_model of the file,
// add_clips of every clip of the technical body, then prepare_clips of them all (arm widening of
// the standing clips and the floor fit). It runs once, inside the one-second start-up; the
// budget is 300 ms. The technical body is built once, outside the measure.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/paths.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"

namespace {

using namespace zel;

void BM_MentorSetUp(benchmark::State& state) {
  auto technical = TechnicalBody::create_model();
  auto standard = technical ? PoseSampler::from_model(*technical) : nullptr;
  const auto file = paths::packaged(std::string(RigVariants::GENERATED_DIR) + "/tavico_meshy_anatomical_v3_maos.glb");
  if (!standard || !file) {
    state.SkipWithError("technical body or generated variant missing");
    return;
  }
  std::size_t clips = 0;
  for (auto _ : state) {
    auto model = Meshy::load_model(*file, *standard);
    if (!model) {
      state.SkipWithError("the variant does not load");
      return;
    }
    clips = Meshy::add_clips(*model, *technical).size();
    FitReport report = Meshy::prepare_clips(*model);
    benchmark::DoNotOptimize(report);
  }
  state.SetLabel(std::to_string(clips) + " clips");
}
BENCHMARK(BM_MentorSetUp)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
