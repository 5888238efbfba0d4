#pragma once
// The technical model held in a pose for modifier tests: its own skeleton, skinned mesh and clip
// player (the shipped standard model, so no test process runs the clip generator), optionally a
// clip manifest built into it, a pose sampler over it, poses taken from its clips and written as
// the base pose, and lowest-point measurements of what the skeleton shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dancer/move_library.hpp"
#include "dancer/pose_sampler.hpp"
#include "shipped_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"

namespace zel::test {

struct HeldBody {
  std::unique_ptr<Node3D> model;
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<PoseSampler> sampler;

  BuildReport report;  // of the manifest built in, if any

  HeldBody() : HeldBody(nullptr) {}
  // With a clip manifest built into the model at `bpm`, set versions overridden.
  explicit HeldBody(const Json* manifest, std::map<std::string, std::string> overrides = {}, double bpm = 95.0) {
    model = shipped_body();
    EXPECT_TRUE(model);
    if (!model) return;
    skeleton = model->find_first<Skeleton>();
    player = model->find_first<ClipPlayer>();
    player->set_update_mode(UpdateMode::manual);
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    if (manifest) report = MoveLibrary(*manifest, std::move(overrides), bpm).build_into(*player, *skeleton);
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

// --- the legs in a pose -----------------------------------------------------------------------

// A bone's transform relative to another's.
inline Xform relative(const Pose& p, std::string_view parent, std::string_view child) {
  return p.at(parent).affine_inverse() * p.at(child);
}
// R(axis, degrees) applied before a transform's basis.
inline Xform turned_by(Xform t, const glm::vec3& axis, double degrees) {
  t.basis = glm::mat3_cast(glm::angleAxis(float(deg_to_rad(degrees)), axis)) * t.basis;
  return t;
}
inline double angle_deg(const glm::vec3& a, const glm::vec3& b) {
  return rad_to_deg(std::acos(std::clamp(double(glm::dot(glm::normalize(a), glm::normalize(b))), -1.0, 1.0)));
}
// The angle of the V between the thighs, degrees.
inline double spread_deg(const Pose& p) {
  return angle_deg(p.at("shin.L").origin - p.at("thigh.L").origin, p.at("shin.R").origin - p.at("thigh.R").origin);
}
// A knee's bend, degrees: 0 for a straight leg.
inline double knee_deg(const Pose& p, const std::string& side) {
  return angle_deg(p.at("shin." + side).origin - p.at("thigh." + side).origin,
                   p.at("foot." + side).origin - p.at("shin." + side).origin);
}

}  // namespace zel::test
