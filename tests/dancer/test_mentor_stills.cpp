// Stills of the generated mentor body: every rig variant loaded as the dancer loads it, in the T
// pose and in two of the technical body's clips after they were fitted to it (a standing clip,
// whose arms are widened, and a freeze on one hand), through the model's own clip player, skeleton
// modifiers and skinned mesh. The pictures go to the stills folder (stills.hpp), one strip per
// variant, for people to look at; the check here is that the figure is in view in every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dancer/rig_variants.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "mentor_models.hpp"
#include "stills.hpp"

namespace zel {
namespace {

constexpr int W = 360, H = 400;

TEST(MentorStills, EachVariantInTheTPoseAndTwoFittedClips) {
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;
  struct Shot {
    const char* clip;
    double at;  // share of the clip's length
    float yaw, distance;
  };
  const Shot shots[] = {{"t_pose", 0.0, 0.35f, 3.0f}, {"ready", 0.3, 0.7f, 2.8f}, {"baby_freeze", 0.5, 1.1f, 2.6f}};
  for (const std::string& id : RigVariants::ids()) {
    SCOPED_TRACE(id);
    auto model = test::prepared_variant(id, {"ready", "baby_freeze"});
    ASSERT_TRUE(model);
    Meshy::add_t_pose(*model);
    auto* player = model->find_first<ClipPlayer>();
    auto* skeleton = model->find_first<Skeleton>();
    ASSERT_TRUE(player && skeleton);
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    const int hips = skeleton->find_bone("hips");
    std::vector<Image> frames;
    for (const Shot& shot : shots) {
      ASSERT_TRUE(player->play(shot.clip));
      player->seek(player->current_length() * shot.at, true);
      for (int i = 0; i < 30; ++i) skeleton->advance_modifiers(1.0 / 60.0);  // the hands settle into their pose
      const glm::vec3 h = skeleton->bone_global_pose(hips).origin;
      const glm::vec3 focus{h.x, std::min(h.y, 0.85f), h.z};
      auto img = stills::draw(*win, *model, focus, shot.yaw, shot.distance);
      auto bare = stills::draw_stage(*win, focus, shot.yaw, shot.distance);
      ASSERT_TRUE(img && bare);
      EXPECT_GT(stills::differing_pixels(*img, *bare), W * H / 40) << shot.clip << ": the figure is in view";
      frames.push_back(std::move(*img));
    }
    EXPECT_TRUE(stills::save(stills::strip({&frames[0], &frames[1], &frames[2]}), "mentor_" + id));
  }
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

}  // namespace
}  // namespace zel
