#pragma once
// What makes a windmill: each turn rolls the body over a shoulder, the upper back, the other
// shoulder and the chest, so the chest's front (+Z) faces up and then down in every turn, and
// while it faces up the body rests on its back: the lowest skin point belongs to the chest, a
// shoulder or an upper arm. The legs hold one wide V in the hips' frame all the while, the hips
// carrying it round (the windmill leg hold keeps the V it captured relative to the hips).
#include <algorithm>
#include <string>
#include <vector>

#include "core/strf.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/math/rotation.hpp"

namespace zel::test {

constexpr float CHEST_UP = 0.7f;     // y of the chest's +Z while on the back
constexpr float CHEST_DOWN = -0.3f;  // y of the chest's +Z while over the chest

// Problems of one clip of `turns` turns, sampled `per_beat` times a beat; empty when it rolls.
inline std::vector<std::string> windmill_roll_problems(const PoseSampler& sampler, const std::string& clip,
                                                       int turns, int per_beat = 120) {
  std::vector<std::string> out;
  const double length = sampler.length(clip);
  const int per_turn = std::max(1, int(length / turns * per_beat));
  for (int turn = 0; turn < turns; ++turn) {
    float up = -1.0f, down = 1.0f;
    for (int i = 0; i < per_turn; ++i) {
      const double t = length * (turn + double(i) / per_turn) / turns;
      const Pose pose = sampler.pose(clip, t, true);
      const float y = glm::normalize(pose.at("chest").basis[2]).y;
      up = std::max(up, y);
      down = std::min(down, y);
      if (y < CHEST_UP) continue;
      const std::string bone = sampler.mesh_lowest(pose).bone;
      if (bone != "chest" && bone.rfind("shoulder.", 0) != 0 && bone.rfind("upper_arm.", 0) != 0)
        out.push_back(strf("%s beat %.3f: on the back, lowest on %s", clip.c_str(), t, bone.c_str()));
    }
    if (up < CHEST_UP) out.push_back(strf("%s turn %d: chest never faces up (%.2f)", clip.c_str(), turn, up));
    if (down > CHEST_DOWN) out.push_back(strf("%s turn %d: chest never faces down (%.2f)", clip.c_str(), turn, down));
  }
  return out;
}

// The largest angle, in degrees, by which the legs turn in the hips' frame between `from` and `to`
// of a clip, sampled `per_beat` times a beat: each thigh relative to the hips and each shin
// relative to its thigh, compared with the same at `from`.
inline double leg_turn_in_hips_deg(const PoseSampler& sampler, const std::string& clip, double from, double to,
                                   int per_beat = 120) {
  const char* const pairs[4][2] = {{"hips", "thigh.L"}, {"hips", "thigh.R"}, {"thigh.L", "shin.L"}, {"thigh.R", "shin.R"}};
  auto relative = [](const Pose& p, const char* parent, const char* child) {
    return (p.at(parent).affine_inverse() * p.at(child)).rotation();
  };
  const Pose start = sampler.pose(clip, from, true);
  double worst = 0.0;
  const int samples = std::max(1, int((to - from) * per_beat));
  for (int i = 1; i <= samples; ++i) {
    const Pose pose = sampler.pose(clip, from + (to - from) * i / samples, true);
    for (const auto& pair : pairs)
      worst = std::max(worst, double(angle_between(relative(pose, pair[0], pair[1]), relative(start, pair[0], pair[1]))));
  }
  return rad_to_deg(worst);
}

}  // namespace zel::test
