// build_into of each shipped clip manifest into a fresh technical model: the windmill manifest
// (the windmill source imported and two clips built) and the chapter manifest at 90 bpm (every
// clip copied from its procedural fallback). The model is made outside the timed part. The
// standard rig's sampler is the dancer's own (the technical model's); the variants without it
// sample game/assets/characters/tavico/tavico.glb, kept by the model cache after the first build
// (warm) or read again on each build (cold, the cache emptied before it).
#include <benchmark/benchmark.h>

#include "core/paths.hpp"
#include "dancer/move_library.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/model_cache.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"

namespace {

using namespace zel;

Json chapter_manifest() {
  ChapterAnimationCatalog catalog;
  auto path = paths::packaged("game/data/animation/chapter_01.json");
  if (!path || !catalog.open(path->string()) || !catalog.load_all()) return Json::object();
  const Json options = ChapterEngineAdapter::options_from_args({});
  return ChapterEngineAdapter::manifest_data(catalog, Json::object(), 90.0, options);
}

void run(benchmark::State& state, const Json& manifest, double bpm, bool own_sampler, bool cold = false) {
  auto reference = TechnicalBody::create_model();
  std::shared_ptr<const PoseSampler> standard = own_sampler ? PoseSampler::from_model(*reference) : nullptr;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = TechnicalBody::create_model();
    auto* player = model->find_first<ClipPlayer>();
    auto* skeleton = model->find_first<Skeleton>();
    if (cold) ModelCache::shared().clear();
    state.ResumeTiming();
    MoveLibrary library(manifest, {}, bpm, standard);
    benchmark::DoNotOptimize(library.build_into(*player, *skeleton).size());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}

void BM_BuildWindmillManifest(benchmark::State& state) {
  static const Json manifest = MoveLibrary::load_manifest();
  run(state, manifest, 95.0, true);
}
BENCHMARK(BM_BuildWindmillManifest)->Unit(benchmark::kMillisecond);

void BM_BuildWindmillManifestLoadingStandardModel(benchmark::State& state) {
  static const Json manifest = MoveLibrary::load_manifest();
  run(state, manifest, 95.0, false);
}
BENCHMARK(BM_BuildWindmillManifestLoadingStandardModel)->Unit(benchmark::kMillisecond);

void BM_BuildWindmillManifestColdStandardModel(benchmark::State& state) {
  static const Json manifest = MoveLibrary::load_manifest();
  run(state, manifest, 95.0, false, true);
}
BENCHMARK(BM_BuildWindmillManifestColdStandardModel)->Unit(benchmark::kMillisecond);

void BM_BuildChapterManifest(benchmark::State& state) {
  static const Json manifest = chapter_manifest();
  run(state, manifest, 90.0, true);
}
BENCHMARK(BM_BuildChapterManifest)->Unit(benchmark::kMillisecond);

}  // namespace
