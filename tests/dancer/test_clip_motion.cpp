// The procedural clips as the model's clip player plays them: joints move continuously (also
// across the seam of a looping clip), nothing of the skinned body sinks into the floor, and the
// hands and feet that a move rests on touch it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"

namespace zel {
namespace {

// Largest distance any joint may travel in 1/60 beat (the fastest spins move the feet about
// 0.12 m in that time).
constexpr float MAX_JOINT_STEP = 0.18f;
constexpr float FLOOR_TOLERANCE = 0.005f;  // how far the skin may dip below y = 0
constexpr float CONTACT_GAP = 0.02f;       // how far a resting hand or foot may float

struct Model {
  std::unique_ptr<Node3D> root;
  ClipPlayer* player = nullptr;
  Skeleton* skeleton = nullptr;
  MeshInstance3D* body = nullptr;
};

Model make_model(const TechnicalBodyData& data) {
  Model m;
  m.root = TechnicalBody::create_model(data);
  m.player = m.root->find_first<ClipPlayer>();
  m.skeleton = m.root->find_first<Skeleton>();
  m.body = m.root->find_first<MeshInstance3D>();
  return m;
}

std::vector<glm::vec3> joints(const Skeleton& s) {
  std::vector<glm::vec3> out;
  for (int b = 0; b < s.bone_count(); ++b) out.push_back(s.bone_global_pose(b).origin);
  return out;
}

float largest_step(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b, int* bone) {
  float worst = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    float d = glm::length(a[i] - b[i]);
    if (d > worst) worst = d, *bone = int(i);
  }
  return worst;
}

class ClipMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    data = TechnicalBody::shared();
    ASSERT_TRUE(data);
    model = make_model(*data);
    ASSERT_TRUE(model.player && model.skeleton && model.body);
  }
  std::shared_ptr<const TechnicalBodyData> data;
  Model model;
};

TEST_F(ClipMotion, JointsMoveContinuouslyAndLoopsCloseTheirSeam) {
  for (const PoseClip& pose : data->poses) {
    SCOPED_TRACE(pose.id);
    ASSERT_TRUE(model.player->play(pose.id));
    const int steps = int(std::lround(pose.length * 60.0));
    model.player->seek(0.0, true);
    std::vector<glm::vec3> prev = joints(*model.skeleton);
    const std::vector<glm::vec3> first = prev;
    for (int i = 1; i <= steps; ++i) {
      // A looping clip wraps at its end, so the last sample stands just before it.
      double t = std::min(pose.length * (pose.loop ? 0.99999 : 1.0), i / 60.0);
      model.player->seek(t, true);
      std::vector<glm::vec3> now = joints(*model.skeleton);
      int bone = 0;
      float step = largest_step(prev, now, &bone);
      ASSERT_LE(step, MAX_JOINT_STEP) << data->rig.names[size_t(bone)] << " at beat " << t;
      prev = now;
    }
    if (pose.loop) {
      int bone = 0;
      EXPECT_LE(largest_step(prev, first, &bone), 0.005f) << "seam, " << data->rig.names[size_t(bone)];
    }
  }
}

TEST_F(ClipMotion, SkinStaysAboveTheFloorAndRestingLimbsTouchIt) {
  int ends[PLANT_COUNT];
  for (size_t l = 0; l < PLANT_COUNT; ++l) ends[l] = data->rig.find(PLANT_LIMBS[l]);
  for (const PoseClip& pose : data->poses) {
    SCOPED_TRACE(pose.id);
    ASSERT_TRUE(model.player->play(pose.id));
    for (size_t f = 0; f < pose.frames.size(); ++f) {
      double t = std::min(pose.length * (pose.loop ? 0.99999 : 1.0), pose.frame_time(f));
      model.player->seek(t, true);
      auto shared_palette = model.body->skinning_palette();
      ASSERT_TRUE(shared_palette);
      const std::vector<glm::mat4>& palette = *shared_palette;
      ASSERT_EQ(palette.size(), size_t(data->rig.size()));
      float lowest = 1e9f;
      float limb_lowest[PLANT_COUNT] = {1e9f, 1e9f, 1e9f, 1e9f, 1e9f};
      for (const Surface& s : model.body->mesh()->surfaces)
        for (size_t v = 0; v < s.positions.size(); ++v) {
          glm::vec4 p(0.0f);
          for (int k = 0; k < BONES_PER_VERTEX; ++k)
            p += s.bone_weights[v][k] * (palette[s.bone_indices[v][size_t(k)]] * glm::vec4(s.positions[v], 1.0f));
          lowest = std::min(lowest, p.y);
          for (size_t l = 0; l < PLANT_COUNT; ++l)
            if (s.bone_indices[v][0] == ends[l]) limb_lowest[l] = std::min(limb_lowest[l], p.y);
        }
      ASSERT_GE(lowest, -FLOOR_TOLERANCE) << "beat " << t;
      // Every move keeps some part of the body on the floor: the dancer never floats.
      EXPECT_LE(lowest, CONTACT_GAP) << "beat " << t;
      for (size_t l = 0; l < PLANT_COUNT; ++l) {
        if (pose.plants[f][l] < 0.999f) continue;
        EXPECT_LE(limb_lowest[l], CONTACT_GAP) << PLANT_LIMBS[l] << " at beat " << t;
      }
    }
  }
}

}  // namespace
}  // namespace zel
