#pragma once
// The technical model held in a pose for modifier tests: its own skeleton, skinned mesh and clip
// player, a pose sampler over it, poses taken from its procedural clips and written as the base
// pose, and lowest-point measurements of what the skeleton shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dancer/pose_sampler.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"

namespace zel::test {

struct HeldBody {
  std::unique_ptr<Node3D> model;
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<PoseSampler> sampler;

  HeldBody() {
    model = TechnicalBody::create_model();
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
