// One frame of a dancer on the standard rig: sample a four-beat clip (a rotation track on every
// bone, position tracks on root and hips, 80 keys per beat), apply it, forward kinematics of every
// bone and an empty modifier pass. The crowd variant runs 33 such bodies through the scene tree's
// frame, as the stage does with one dancer and 32 ambient players.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/paths.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/rig.hpp"
#include "engine/scene/tree.hpp"

namespace {

constexpr double BPM = 95.0;
constexpr int KEYS_PER_BEAT = 80;

std::shared_ptr<zel::Clip> make_clip(const zel::Skeleton& s) {
  auto clip = std::make_shared<zel::Clip>("toprock", 4.0);
  clip->loop_mode = zel::LoopMode::linear;
  clip->step = 1.0 / KEYS_PER_BEAT;
  const int keys = 4 * KEYS_PER_BEAT;
  for (int b = 0; b < s.bone_count(); ++b) {
    std::string path = "Armature/Skeleton:" + s.bone_name(b);
    auto r = clip->add_track(zel::TrackType::rotation, path);
    for (int k = 0; k <= keys; ++k) {
      float t = static_cast<float>(k) / KEYS_PER_BEAT;
      glm::quat q = glm::angleAxis(0.3f * std::sin(t * 1.7f + b), glm::normalize(glm::vec3(1, 0.2f * b, 0.5f)));
      clip->track(r).insert_key(t, s.bone_rest_pose(b).rotation * q);
    }
    if (s.bone_name(b) == "root" || s.bone_name(b) == "hips") {
      auto p = clip->add_track(zel::TrackType::position, path);
      for (int k = 0; k <= keys; ++k) {
        float t = static_cast<float>(k) / KEYS_PER_BEAT;
        clip->track(p).insert_key(t, s.bone_rest_pose(b).position + glm::vec3(0.02f * std::sin(t), 0.01f * t, 0));
      }
    }
  }
  return clip;
}

// Model / Armature / Skeleton with the player beside Armature, as the dancer scene is laid out.
struct Body {
  zel::Node3D* model = nullptr;
  zel::Skeleton* skeleton = nullptr;
  zel::ClipPlayer* player = nullptr;
};

Body add_body(zel::Node* parent, const std::shared_ptr<zel::ClipLibrary>& shared, double phase) {
  Body b;
  b.model = parent->make_child<zel::Node3D>("Model");
  b.skeleton = b.model->make_child<zel::Node3D>("Armature")->make_child<zel::Skeleton>();
  auto rig = zel::paths::packaged(std::string(zel::STANDARD_RIG_PATH));
  if (rig) zel::load_rig_file(*b.skeleton, *rig);
  b.player = b.model->make_child<zel::ClipPlayer>();
  b.player->set_root_motion_track("Armature/Skeleton:root");
  auto lib = shared;
  if (!lib) {
    lib = std::make_shared<zel::ClipLibrary>();
    lib->add("toprock", make_clip(*b.skeleton));
  }
  b.player->set_default_library(lib);
  b.player->speed_scale = BPM / 60.0;
  b.player->play("toprock");
  b.player->seek(phase);
  return b;
}

void BM_DancerFrame(benchmark::State& state) {
  zel::Node3D holder("stage");
  Body b = add_body(&holder, nullptr, 0.0);
  b.player->set_update_mode(zel::UpdateMode::manual);
  b.skeleton->set_modifier_update_mode(zel::UpdateMode::manual);
  const int bones = b.skeleton->bone_count();
  for (auto _ : state) {
    b.player->advance(1.0 / 60.0);
    b.skeleton->advance_modifiers(1.0 / 60.0);
    for (int i = 0; i < bones; ++i) benchmark::DoNotOptimize(b.skeleton->bone_global_pose(i));
  }
  state.SetLabel(std::to_string(bones) + " bones");
}
BENCHMARK(BM_DancerFrame);

void BM_CrowdFrame(benchmark::State& state) {
  zel::SceneTree tree;
  auto lib = std::make_shared<zel::ClipLibrary>();
  std::vector<Body> bodies;
  for (int i = 0; i < 33; ++i) {
    auto* slot = tree.root()->make_child<zel::Node3D>("Slot");
    bodies.push_back(add_body(slot, i == 0 ? nullptr : lib, 0.37 * i));
    if (i == 0) lib = bodies[0].player->default_library();
  }
  for (auto _ : state) {
    tree.process_frame(1.0 / 60.0);
    for (const Body& b : bodies) {
      for (int i = 0; i < b.skeleton->bone_count(); ++i) benchmark::DoNotOptimize(b.skeleton->bone_global_pose(i));
    }
  }
  state.SetLabel("33 bodies");
}
BENCHMARK(BM_CrowdFrame);

}  // namespace
