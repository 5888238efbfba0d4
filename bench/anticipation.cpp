// One pass of the anticipation modifier in the technical body's skeleton, with a preparation at
// full weight:
//   - Idle/ready: standing, preparing the drop to the floor (both feet locked); the pose at full
//     scale passes the floor guard.
//   - Idle/six_step: in footwork, preparing the windmill entry (both hands and feet locked).
//   - Engaged/toprock: mid-step in a toprock, the same drop would push a leg's box under the
//     floor: the guard halves five times and, the halved scale lying under the 0.9 the last
//     scale may sink to in one frame, tries the soft pose.
// Each iteration starts from the steady rig state of that frame with the applied scale at 1, so
// every engaged pass runs the whole guard. The pass includes the skeleton's own modifier pass
// (base pose to working pose, the globals) around the modifier; BM_SkeletonPass_AnticipationOff
// measures that part alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "dancer/anticipation_modifier.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"

namespace {

constexpr double FRAME = 1.0 / 60.0;

struct Scene {
  std::unique_ptr<zel::Node3D> model;
  zel::Skeleton* skeleton = nullptr;
  zel::AnticipationModifier* mod = nullptr;
  std::shared_ptr<zel::AnticipationLayer> layer;
  zel::AnticipationRigState start;
};

std::unique_ptr<Scene> make_scene(const char* clip, double beat, const char* key, std::string* why) {
  auto s = std::make_unique<Scene>();
  s->model = zel::TechnicalBody::create_model();
  if (!s->model) return *why = "no technical body", nullptr;
  s->skeleton = s->model->find_first<zel::Skeleton>();
  s->skeleton->set_modifier_update_mode(zel::UpdateMode::manual);
  s->layer = std::make_shared<zel::AnticipationLayer>(zel::AnticipationLayer::load_from_file());
  s->mod = s->skeleton->add_modifier(std::make_unique<zel::AnticipationModifier>());
  s->mod->layer = s->layer;
  if (!s->mod->set_body(*s->skeleton, zel::PoseSampler::collect_mesh_points(*s->model))) return *why = "no rig", nullptr;
  auto* player = s->model->find_first<zel::ClipPlayer>();
  if (!player->play(clip, 0.0)) return *why = "no clip", nullptr;
  player->seek(beat, true);
  if (!s->layer->begin(1, key, 0.0, 1.0)) return *why = "no profile", nullptr;
  s->layer->update(1.0);
  for (int i = 0; i < 10; ++i) s->skeleton->advance_modifiers(FRAME);
  s->start = s->mod->rig_state;
  s->start.scale = 1.0f;
  return s;
}

void run(benchmark::State& state, const char* clip, double beat, const char* key, bool engaged) {
  std::string why;
  auto s = make_scene(clip, beat, key, &why);
  if (!s) return state.SkipWithError(why.c_str());
  s->mod->rig_state = s->start;
  s->skeleton->advance_modifiers(FRAME);
  const double scale = s->mod->last ? s->mod->last->scale : -1.0;
  if ((scale < 1.0) != engaged) return state.SkipWithError("the guard is not in the state the case names");
  for (auto _ : state) {
    s->mod->rig_state = s->start;
    s->skeleton->advance_modifiers(FRAME);
    benchmark::DoNotOptimize(s->mod->last);
  }
  state.counters["scale"] = scale;
}

void BM_AnticipationPass_Idle_Ready(benchmark::State& state) {
  run(state, "ready", 0.0, "ch1.bridge.zel.idle.zel.six_step", false);
}
void BM_AnticipationPass_Idle_SixStep(benchmark::State& state) {
  run(state, "six_step", 1.0, "zel.windmill@ch:zel.six_step", false);
}
void BM_AnticipationPass_Engaged_Toprock(benchmark::State& state) {
  run(state, "toprock_cmu_01", 1.375, "ch1.bridge.zel.idle.zel.six_step", true);
}
// The same skeleton pass with the modifier switched off: what the skeleton itself costs.
void BM_SkeletonPass_AnticipationOff(benchmark::State& state) {
  std::string why;
  auto s = make_scene("ready", 0.0, "ch1.bridge.zel.idle.zel.six_step", &why);
  if (!s) return state.SkipWithError(why.c_str());
  s->mod->active = false;
  for (auto _ : state) s->skeleton->advance_modifiers(FRAME);
}
BENCHMARK(BM_SkeletonPass_AnticipationOff);
BENCHMARK(BM_AnticipationPass_Idle_Ready);
BENCHMARK(BM_AnticipationPass_Idle_SixStep);
BENCHMARK(BM_AnticipationPass_Engaged_Toprock);

}  // namespace
