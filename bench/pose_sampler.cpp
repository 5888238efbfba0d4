// The pose sampler on the technical body: one sampled pose of a procedural clip (every bone of
// the standard rig, the root included), and the lowest skinned point of a sampled pose through
// the per-bone box trees (trees already built, as after the first query).
#include <benchmark/benchmark.h>

#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"

namespace {

struct Body {
  std::unique_ptr<zel::Node3D> model = zel::TechnicalBody::create_model();
  std::shared_ptr<zel::PoseSampler> sampler = model ? zel::PoseSampler::from_model(*model) : nullptr;
};

const Body& body() {
  static Body b;
  return b;
}

void BM_PoseTechnicalBody(benchmark::State& state) {
  const auto& s = *body().sampler;
  zel::Pose pose = s.pose("windmill", 0.0, true);
  double t = 0.0;
  for (auto _ : state) {
    t += 0.013;
    if (t > 2.0) t -= 2.0;
    pose = s.pose("windmill", t, true);
    benchmark::DoNotOptimize(pose);
  }
}
BENCHMARK(BM_PoseTechnicalBody);

void BM_MeshLowestSampledPose(benchmark::State& state) {
  const auto& s = *body().sampler;
  std::vector<zel::Pose> poses;
  for (int i = 0; i < 64; ++i) poses.push_back(s.pose(i % 2 ? "windmill" : "ch1.proc.baby_freeze", i * 0.045, true));
  for (const auto& p : poses) benchmark::DoNotOptimize(s.mesh_lowest(p));
  std::size_t i = 0;
  for (auto _ : state) {
    auto low = s.mesh_lowest(poses[i++ & 63]);
    benchmark::DoNotOptimize(low);
  }
}
BENCHMARK(BM_MeshLowestSampledPose);

}  // namespace
