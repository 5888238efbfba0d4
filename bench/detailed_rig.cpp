// The mentor's rig corrections on the full detailed rig: the standard rig with fifteen finger
// bones per hand and the second-generation helper bones (62 bones), in a bent pose (elbows,
// knees and a shoulder bent, arms twisted), both hands planted palm down 5 cm above the floor.
//   - HandPoses: one pass with both hands declared supports by the clip's windows and the
//     fingertip floor fit on every finger;
//   - HelpersAndCorrectives: the "CorrectiveShapes" pass over the shipped eight shapes on a mesh
//     carrying them, then the "AnatomicalHelpers" pass over the fourteen helpers;
//   - EmptyPass: the modifier pass with no modifier (the copy of the clip pose every pass
//     starts from).
// The "Pass" variants run the skeleton's modifier pass with only those modifiers (their work
// plus the pass's own: the copy of the pose and the walk over the skeleton's children); the
// others call the modifiers' per-frame step directly on the same pose, which is their share of
// the dancer's frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/paths.hpp"
#include "dancer/anatomical_helpers.hpp"
#include "dancer/corrective_shapes.hpp"
#include "dancer/detailed_rig.hpp"
#include "dancer/hand_poses.hpp"
#include "engine/anim/rig.hpp"
#include "engine/render/nodes.hpp"

namespace {

using namespace zel;

constexpr double DT = 1.0 / 60.0;

struct Rig {
  std::unique_ptr<Node3D> model = std::make_unique<Node3D>("Model");
  Skeleton* s = nullptr;

  Rig() {
    s = model->make_child<Skeleton>();
    if (auto path = paths::packaged(STANDARD_RIG_PATH)) load_rig_file(*s, *path);
    DetailedRig::add_fingers(*s, true);
    DetailedRig::add_helpers(*s, 2);
    s->set_modifier_update_mode(UpdateMode::manual);
    auto turn = [&](const char* bone, float deg, glm::vec3 axis) {
      const int b = s->find_bone(bone);
      s->set_bone_pose_rotation(b, glm::angleAxis(glm::radians(deg), glm::normalize(axis)) * s->bone_rest_pose(b).rotation);
    };
    turn("forearm.L", 75, {0, 0, 1});
    turn("forearm.R", 60, {0, 0, 1});
    turn("upper_arm.L", 40, {0.3f, 1, 0.2f});
    turn("upper_arm.R", -35, {0, 1, 0});
    turn("shin.L", 100, {1, 0, 0});
    turn("shin.R", 70, {1, 0, 0});
    turn("thigh.L", -60, {1, 0, 0});
    turn("hand.R", 30, {0, 1, 0});
    for (const char* hand : {"hand.L", "hand.R"}) {
      const int b = s->find_bone(hand);
      Xform g = s->bone_global_rest(b);
      g.origin = {hand[5] == 'L' ? 0.4f : -0.4f, 0.05f, 0.2f};
      s->set_bone_global_pose(b, g);
    }
  }
};

void BM_EmptyPass(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) rig.s->advance_modifiers(DT);
  state.SetLabel(std::to_string(rig.s->bone_count()) + " bones");
}
BENCHMARK(BM_EmptyPass);

void BM_HandPoses(benchmark::State& state) {
  Rig rig;
  auto* hands = rig.s->add_modifier(std::make_unique<HandPoseModifier>());
  auto schedule = std::make_shared<HandSupportSchedule>();
  ClipSupportEntry entry;
  entry.left = {{0.0, 4.0, "sustentação"}};
  entry.right = {{0.5, 3.5, "sustentação"}};
  entry.covered = {{0.0, 4.0}};
  schedule->clips["baby_freeze"] = entry;
  hands->schedule = schedule;
  hands->clip_query = [] { return std::optional<PlayingClip>(PlayingClip{"baby_freeze", 2.0}); };
  for (int i = 0; i < 120; ++i) rig.s->advance_modifiers(DT);
  if (state.range(0)) {
    for (auto _ : state) rig.s->advance_modifiers(DT);
  } else {
    for (auto _ : state) hands->process_modification(*rig.s, DT);
  }
  const bool both = hands->supported("L") && hands->supported("R");
  state.SetLabel(std::string(state.range(0) ? "pass, " : "") + (both ? "both hands in support, floor fit" : "NOT BOTH IN SUPPORT"));
}
BENCHMARK(BM_HandPoses)->Arg(0)->Arg(1);

void BM_HelpersAndCorrectives(benchmark::State& state) {
  Rig rig;
  auto correctives = std::make_unique<CorrectiveShapesModifier>();
  // A mesh carrying the eight shapes the data describes (the shapes' vertex count does not
  // change the cost: the modifier sets one weight per shape).
  const RigBones bones = RigBones::of(*rig.s);
  auto desc = CorrectiveShapes::describe(bones.names, bones.parents, bones.rests);
  Surface surface;
  surface.positions = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}};
  for (const auto& d : desc) surface.blend_shapes.push_back({d.shape, std::vector<glm::vec3>(3, glm::vec3(0.01f)), {}});
  auto mesh = std::make_shared<Mesh>();
  mesh->surfaces.push_back(surface);
  rig.s->make_child<MeshInstance3D>("Body")->set_mesh(mesh);
  const bool ok = correctives->setup(*rig.s, *rig.model);
  auto* c = rig.s->add_modifier(std::move(correctives));
  auto* h = rig.s->add_modifier(std::make_unique<AnatomicalHelpersModifier>());
  rig.s->advance_modifiers(DT);
  if (state.range(0)) {
    for (auto _ : state) rig.s->advance_modifiers(DT);
  } else {
    for (auto _ : state) {
      c->process_modification(*rig.s, DT);
      h->process_modification(*rig.s, DT);
    }
  }
  state.SetLabel(std::string(state.range(0) ? "pass, " : "") + std::to_string(c->desc.size()) + " shapes, " +
                 std::to_string(h->helpers().size()) + " helpers" + (ok ? "" : ", NO SETUP"));
}
BENCHMARK(BM_HelpersAndCorrectives)->Arg(0)->Arg(1);

}  // namespace
