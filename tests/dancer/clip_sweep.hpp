#pragma once
// A sweep of one clip as the model's clip player plays it, skinned the way the renderer skins it:
// the pose is applied at many samples a beat, keys and between, and each sample's skinned
// vertices are compared with the floor and with the previous sample's.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"

namespace zel::test {

struct SweepResult {
  float lowest = 1e9f;      // lowest skinned y of any sample
  double lowest_at = 0.0;   // beat of that sample
  float fastest = 0.0f;     // largest distance a vertex moved between two samples
  double fastest_at = 0.0;  // beat of the later sample
  std::string fastest_bone;  // the moving vertex's heaviest bone
};

// The skinned vertices of a mesh instance, computed with plain arithmetic (the sweeps skin
// thousands of poses, in unoptimised builds too).
class Skinner {
 public:
  explicit Skinner(const MeshInstance3D& body) : _body(body) {
    for (const Surface& s : body.mesh()->surfaces)
      for (std::size_t v = 0; v < s.positions.size(); ++v) {
        _first.push_back(_bone.size());
        for (int k = 0; k < BONES_PER_VERTEX; ++k)
          if (s.bone_weights[v][k] > 0.0f) {
            _bone.push_back(s.bone_indices[v][std::size_t(k)]);
            _weight.push_back(s.bone_weights[v][k]);
          }
        _pos.push_back(s.positions[v]);
        _main.push_back(s.bone_indices[v][0]);
      }
    _first.push_back(_bone.size());
  }
  std::size_t size() const { return _pos.size(); }
  int main_bone(std::size_t v) const { return _main[v]; }

  // Positions under the skeleton's current pose.
  void skin(std::vector<glm::vec3>& out) const {
    auto palette = _body.skinning_palette();
    out.assign(_pos.size(), glm::vec3(0.0f));
    if (!palette) return;
    std::vector<float> rows(palette->size() * 12);
    for (std::size_t i = 0; i < palette->size(); ++i)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[i * 12 + std::size_t(r * 4 + c)] = (*palette)[i][c][r];
    for (std::size_t v = 0; v < _pos.size(); ++v) {
      const float px = _pos[v].x, py = _pos[v].y, pz = _pos[v].z;
      float x = 0.0f, y = 0.0f, z = 0.0f;
      for (std::size_t k = _first[v]; k < _first[v + 1]; ++k) {
        const float* m = &rows[std::size_t(_bone[k]) * 12];
        const float w = _weight[k];
        x += w * (m[0] * px + m[1] * py + m[2] * pz + m[3]);
        y += w * (m[4] * px + m[5] * py + m[6] * pz + m[7]);
        z += w * (m[8] * px + m[9] * py + m[10] * pz + m[11]);
      }
      out[v] = glm::vec3(x, y, z);
    }
  }

 private:
  const MeshInstance3D& _body;
  std::vector<std::size_t> _first;
  std::vector<uint16_t> _bone;
  std::vector<float> _weight;
  std::vector<glm::vec3> _pos;
  std::vector<int> _main;
};

// Plays `clip` on the player and samples it `per_beat` times a beat from 0 to its length (a
// looping clip through its seam, back to its start).
inline SweepResult sweep_clip(ClipPlayer& player, const Skeleton& skeleton, const MeshInstance3D& body,
                              const std::string& clip, int per_beat = 120) {
  SweepResult r;
  if (!player.play(clip)) return r;
  const double length = player.current_length();
  const bool loop = player.get_animation(clip)->loops();
  const int steps = std::max(1, int(std::lround(length * per_beat)));
  const Skinner skinner(body);
  std::vector<glm::vec3> prev, now;
  for (int i = 0; i <= steps; ++i) {
    double t = length * double(i) / double(steps);
    if (loop && i == steps) t = 0.0;  // the seam: from the last sample back to the start
    player.seek(t, true);
    skinner.skin(now);
    for (std::size_t v = 0; v < now.size(); ++v) {
      if (now[v].y < r.lowest) r.lowest = now[v].y, r.lowest_at = t;
      if (!prev.empty()) {
        const glm::vec3 d = now[v] - prev[v];
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (d2 > r.fastest * r.fastest) {
          r.fastest = std::sqrt(d2);
          r.fastest_at = loop && i == steps ? length : t;
          r.fastest_bone = skeleton.bone_name(skinner.main_bone(v));
        }
      }
    }
    std::swap(prev, now);
  }
  return r;
}

}  // namespace zel::test
