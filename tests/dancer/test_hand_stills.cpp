// Stills of the detailed hand: the standard rig's left hand with curled fingers and its skinned
// palm and finger mesh, posed by the hand pose modifier in each shipped pose, and resting on the
// floor with and without the fingertip floor fit. The pictures go to the stills folder
// (stills.hpp) for people to look at; the check here is that every pose shows differently.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dancer/detailed_rig.hpp"
#include "dancer/hand_poses.hpp"
#include "engine/render/nodes.hpp"
#include "detailed_rigs.hpp"
#include "stills.hpp"

namespace zel {
namespace {

constexpr int W = 400, H = 300;
constexpr double DT = 1.0 / 60.0;

struct Hand {
  std::unique_ptr<Node3D> model = std::make_unique<Node3D>("Model");
  Skeleton* s = nullptr;
  HandPoseModifier* hands = nullptr;

  explicit Hand(float height, bool floor_fit = true) {
    s = model->add_child(fixture::hand_skeleton(true));
    s->add_child(DetailedRig::hand_mesh(*s));
    s->set_modifier_update_mode(UpdateMode::manual);
    hands = s->add_modifier(std::make_unique<HandPoseModifier>());
    hands->floor_contact = floor_fit;
    const int hand = s->find_bone("hand.L");
    Xform g = s->bone_global_rest(hand);
    g.origin = {0.3f, height, 0.0f};
    s->set_bone_global_pose(hand, g);
    s->advance_modifiers(DT);
  }
  void settle() {
    for (int i = 0; i < 90; ++i) s->advance_modifiers(DT);
  }
};

TEST(HandStills, EachPoseAndTheFloorFitShowDifferently) {
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;
  // Looking at the left hand from its thumb side, in front of the body and a little above.
  const float yaw = 0.6f, distance = 0.32f;

  std::vector<std::string> names;
  std::vector<Image> shots;
  for (const char* pose : {"relaxada", "apoio_afastado", "apoio_palma", "liberacao", "punho"}) {
    Hand h(0.16f, false);
    h.hands->set_pose("L", pose);
    h.settle();
    const glm::vec3 focus{0.38f, 0.14f, 0.0f};
    auto img = stills::draw(*win, *h.model, focus, yaw, distance);
    ASSERT_TRUE(img);
    names.push_back(pose);
    shots.push_back(std::move(*img));
  }
  // Palm down on the floor (the fallback support): fingertips brought down, and the same hand
  // without the fit.
  for (bool fit : {true, false}) {
    Hand h(0.018f, fit);
    h.settle();
    ASSERT_TRUE(h.hands->supported("L"));
    // From in front of the body, level with the hand, so the floor line shows under the fingers.
    auto img = stills::draw(*win, *h.model, {0.38f, 0.0f, 0.0f}, 0.0f, 0.26f);
    ASSERT_TRUE(img);
    names.push_back(fit ? "apoio_no_chao" : "apoio_sem_ajuste");
    shots.push_back(std::move(*img));
  }
  auto bare = stills::draw_stage(*win, {0.38f, 0.14f, 0.0f}, yaw, distance);
  ASSERT_TRUE(bare);
  for (size_t i = 0; i < shots.size(); ++i) {
    EXPECT_GT(stills::differing_pixels(shots[i], *bare), W * H / 40) << names[i] << ": the hand is in view";
    for (size_t j = 0; j < i; ++j)
      EXPECT_GT(stills::differing_pixels(shots[i], shots[j]), 150) << names[i] << " and " << names[j] << " look the same";
  }
  std::vector<const Image*> poses, floor;
  for (size_t i = 0; i < shots.size(); ++i) (i < 5 ? poses : floor).push_back(&shots[i]);
  EXPECT_TRUE(stills::save(stills::strip(poses), "hand_poses"));
  EXPECT_TRUE(stills::save(stills::strip(floor), "hand_floor_fit"));
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

}  // namespace
}  // namespace zel
