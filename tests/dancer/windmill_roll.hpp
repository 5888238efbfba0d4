#pragma once
// What makes a windmill: each turn rolls the body over a shoulder, the upper back, the other
// shoulder and the chest, so the chest's front (+Z) faces up and then down in every turn, and
// while it faces up the body rests on its back: the lowest skin point belongs to the chest, a
// shoulder or an upper arm.
#include <algorithm>
#include <string>
#include <vector>

#include "core/strf.hpp"
#include "dancer/pose_sampler.hpp"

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

}  // namespace zel::test
