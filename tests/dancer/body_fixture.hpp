#pragma once
// The technical model held in a pose for modifier tests: its own skeleton, skinned mesh and clip
// player, a pose sampler over it, poses taken from its procedural clips and written as the base
// pose, and lowest-point measurements of what the skeleton shows. The model carries only the
// procedural clips these tests hold (generating every clip would cost each test process seconds).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel::test {

// The technical body with the procedural clips the floor tests hold, built once per process.
inline const TechnicalBodyData& held_body_data() {
  static const std::shared_ptr<TechnicalBodyData> data = [] {
    const auto rig = json::load_object(*paths::packaged(BodyRig::STANDARD_PATH));
    auto clips = json::load_object(*paths::packaged(ProceduralClipSet::DATA_PATH));
    EXPECT_TRUE(rig && clips);
    Json kept = Json::object();
    for (const char* id : {"ready", "ch1.proc.baby_freeze", "windmill", "windmill_first"}) kept[id] = (*clips)["clips"][id];
    (*clips)["clips"] = kept;
    std::string why;
    auto built = TechnicalBody::build(*rig, *clips, &why);
    EXPECT_TRUE(built) << why;
    return built;
  }();
  return *data;
}

struct HeldBody {
  std::unique_ptr<Node3D> model;
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<PoseSampler> sampler;

  HeldBody() {
    model = TechnicalBody::create_model(held_body_data());
    EXPECT_TRUE(model);
    if (!model) return;
    skeleton = model->find_first<Skeleton>();
    player = model->find_first<ClipPlayer>();
    player->set_update_mode(UpdateMode::manual);
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    sampler = PoseSampler::from_model(*model);
    EXPECT_TRUE(sampler && sampler->has_mesh());
  }

  int bone(std::string_view name) const { return skeleton->find_bone(name); }

  // The clip's pose at a time (without root motion) as the base pose.
  void hold(std::string_view clip, double beat) {
    const std::vector<Xform> locals = sampler->local_pose(clip, beat);
    for (size_t i = 0; i < locals.size() && int(i) < skeleton->bone_count(); ++i)
      skeleton->set_bone_pose(int(i), BonePose::from_xform(locals[i]));
  }
  // Moves the whole held body up (down for dy < 0).
  void raise(double dy) {
    const int hips = bone("hips");
    skeleton->set_bone_pose_position(hips, skeleton->bone_base_pose(hips).position + glm::vec3(0, float(dy), 0));
  }

  // What the skeleton shows now, as a sampler pose.
  Pose shown() const {
    Pose p(sampler->bones());
    for (size_t i = 0; i < p.size() && int(i) < skeleton->bone_count(); ++i) p[i] = skeleton->bone_global_pose(int(i));
    return p;
  }
  double lowest(const std::vector<std::string>& bones) const { return sampler->mesh_lowest_of(shown(), bones); }
  // Raises or lowers the held body so that the bones' lowest point is at `height`.
  void place(const std::vector<std::string>& bones, double height) { raise(height - lowest(bones)); }

  void step(double dt = 1.0 / 60.0) { skeleton->advance_modifiers(dt); }
};

}  // namespace zel::test
