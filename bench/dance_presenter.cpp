// The dance presenter and the dancer's playback on the game's own dancer (the technical body or
// the richest mentor, "anatomico_v3_maos", both set up as the game sets them up, over moves_v4 at
// 95 bpm and the shipped anticipation catalog):
//   - HandleAcceptedCommand: handle_event of the engine's accepted "footwork" command (the
//     preparation toward "six_step" from "ready", retargeted on every call after the first);
//   - Flush*: two flushes, each playing one segment whose move is loopable, four beats long and
//     without exit ports (a four-candidate door): "six_step" while "toprock_cmu_01" plays, then
//     the other way round;
//   - Sync: the per-frame sync of a playing loop 0.05 beat off the beat.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dancer/anticipation_layer.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/scene/tree.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"

namespace {

using namespace zel;

HostInfo host(std::vector<std::string> args) {
  HostInfo h;
  h.user_args = std::move(args);
  return h;
}

struct Stage {
  ScopedHostInfo scoped;
  SceneTree tree;
  std::shared_ptr<MoveGraph> graph;
  std::shared_ptr<ComboEngine> engine;
  DancerAnimator* dancer = nullptr;
  std::unique_ptr<DancePresenter> presenter;
  std::string problem;

  explicit Stage(bool mentor)
      : scoped(host(mentor ? std::vector<std::string>{"--avatar=meshy", "--rig=anatomico_v3_maos"}
                           : std::vector<std::string>{})) {
    graph = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
    if (!graph) {
      problem = "no moves_v4";
      return;
    }
    engine = std::make_shared<ComboEngine>(graph, BeatMap::create(95.0));
    engine->reset(0.0);
    dancer = tree.root()->add_child(DancerAnimator::create());
    dancer->setup(graph, 95.0);
    dancer->set_manual_stepping(true);
    if (!dancer->missing_animations.empty()) problem = "clips missing";
    presenter = std::make_unique<DancePresenter>(std::shared_ptr<const ComboEngine>(engine), dancer);
  }

  Ref<MoveStartEvent> segment(const std::string& move, double beat) const {
    auto s = std::make_shared<MoveStartEvent>();
    s->move_id = move;
    s->beat = beat;
    s->blend_beats = 0.25;
    return s;
  }
};

void BM_HandleAcceptedCommand(benchmark::State& state) {
  Stage s(false);
  if (!s.problem.empty()) return state.SkipWithError(s.problem.c_str());
  s.engine->advance(0.5);
  for (const EngineEventPtr& e : s.engine->drain_events()) s.presenter->handle_event(e, 0.5);
  Ref<CommandEvent> command = s.engine->submit_command("footwork", "", "", 0.5);
  if (!command->accepted) return state.SkipWithError("the command is refused");
  const EngineEventPtr event = command;
  for (auto _ : state) s.presenter->handle_event(event, 0.6);
  if (s.dancer->anticipation()->preps.empty()) state.SkipWithError("no preparation");
}
BENCHMARK(BM_HandleAcceptedCommand);

void run_flush(benchmark::State& state, bool mentor) {
  Stage s(mentor);
  if (!s.problem.empty()) return state.SkipWithError(s.problem.c_str());
  s.presenter->handle_event(s.segment("toprock_cmu_01", 0.0), 0.0);
  s.presenter->flush(0.0);
  s.dancer->step(0.3);
  const int doors = s.dancer->stats.doors.value_or(0);
  double beat = 1.0;
  for (auto _ : state) {
    s.presenter->handle_event(s.segment("six_step", beat), beat);
    s.presenter->flush(beat);
    s.presenter->handle_event(s.segment("toprock_cmu_01", beat), beat);
    s.presenter->flush(beat);
    beat += 0.01;
  }
  if (s.dancer->stats.doors.value_or(0) - doors != 2 * static_cast<int>(state.iterations()))
    state.SkipWithError("a segment entered without a door");
  state.SetLabel("two flushes per iteration, " + std::to_string(s.dancer->skeleton()->bone_count()) + " bones, " + s.dancer->avatar);
}
void BM_FlushTechnical(benchmark::State& state) { run_flush(state, false); }
void BM_FlushMentor(benchmark::State& state) { run_flush(state, true); }
BENCHMARK(BM_FlushTechnical);
BENCHMARK(BM_FlushMentor);

void BM_Sync(benchmark::State& state) {
  Stage s(false);
  if (!s.problem.empty()) return state.SkipWithError(s.problem.c_str());
  s.presenter->handle_event(s.segment("six_step", 0.0), 0.0);
  s.presenter->flush(0.0);
  s.dancer->step(1.0);  // 95/60 beats in
  const double beat = s.dancer->player()->current_position() + 0.05;
  for (auto _ : state) {
    s.dancer->sync(beat);
    benchmark::DoNotOptimize(s.dancer->player()->speed_scale);
  }
  if (s.dancer->stats.seeks != 0) state.SkipWithError("a hard re-sync");
}
BENCHMARK(BM_Sync);

}  // namespace
