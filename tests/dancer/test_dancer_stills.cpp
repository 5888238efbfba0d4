// Stills of the technical dancer: every procedural clip drawn at four moments on the software
// rasteriser, through the model's own clip player, skeleton and skinned mesh instance; and the
// dancer as the game sets it up (the technical body and the richest mentor, with the legacy
// manifest's clips and the chapter's contacts) playing through its whole modifier stack. The
// pictures go to the stills folder (stills.hpp), one strip per clip or body, for people to look
// at; the check here is that the body is drawn inside the view at every moment.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "dancer/move_library.hpp"
#include "dancer/technical_body.hpp"
#include "dancer_fixture.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/scene_pass.hpp"
#include "stills.hpp"

namespace zel {
namespace {

constexpr int W = 360, H = 360;

TEST(TechnicalDancerStills, EveryClipIsDrawnInsideTheViewAtFourMoments) {
  auto data = TechnicalBody::shared();
  ASSERT_TRUE(data);
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;

  auto model = TechnicalBody::create_model(*data);
  ASSERT_TRUE(model);
  auto* player = model->find_first<ClipPlayer>();
  auto* skeleton = model->find_first<Skeleton>();
  ASSERT_TRUE(player && skeleton && model->find_first<MeshInstance3D>());
  const int hips = skeleton->find_bone("hips");

  for (const std::string& id : player->default_library()->ids()) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(player->play(id));
    const double length = player->current_length();
    std::vector<Image> frames;
    for (int k = 0; k < 4; ++k) {
      player->seek(length * (k + 0.5) / 4.0, true);
      glm::vec3 hips_at = skeleton->bone_global_pose(hips).origin;
      const glm::vec3 focus{hips_at.x, 0.7f, hips_at.z};
      auto img = stills::draw(*win, *model, focus, 0.6f);
      ASSERT_TRUE(img);
      // The dancer is there: enough pixels differ from the empty stage drawn the same way.
      auto bare = stills::draw_stage(*win, focus, 0.6f);
      ASSERT_TRUE(bare);
      EXPECT_GT(stills::differing_pixels(*img, *bare), W * H / 50) << "beat " << length * (k + 0.5) / 4.0;
      frames.push_back(std::move(*img));
    }
    EXPECT_TRUE(stills::save(stills::strip({&frames[0], &frames[1], &frames[2], &frames[3]}), id));
  }
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

TEST(DancerSetUpStills, EachBodyPlaysThroughItsStack) {
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;
  struct Body {
    const char* name;
    std::vector<std::string> args;
  };
  const Body bodies[] = {{"technical", {}}, {"mentor", {"--avatar=meshy", "--rig=anatomico_v3_maos"}}};
  for (const Body& body : bodies) {
    SCOPED_TRACE(body.name);
    test::DancerRun run(test::options(body.args));
    DancerAnimator& d = run.enter([](DancerAnimator& dancer) {
      dancer.library_manifest = std::string(MoveLibrary::DEFAULT_MANIFEST);
      dancer.contact_adaptation = DancerAnimator::chapter_contact_config(DancerAnimator::WEB_CHAPTER);
    });
    d.setup(nullptr, 95.0);
    ASSERT_TRUE(d.skeleton() && d.player());
    const int hips = d.skeleton()->find_bone("hips");
    std::vector<Image> frames;
    for (const char* clip : {"ready", "windmill"}) {
      ASSERT_TRUE(d.player()->play(clip)) << clip;
      const double length = d.player()->current_length();
      for (double share : {0.3, 0.7}) {
        d.player()->seek(length * share, true);
        for (int i = 0; i < 20; ++i) run.tree.process_frame(0.0);  // the stack settles on the moment
        const glm::vec3 h = d.skeleton()->bone_global_pose(hips).origin;
        const glm::vec3 focus{h.x, 0.7f, h.z};
        auto img = stills::draw(*win, d, focus, 0.6f);
        auto bare = stills::draw_stage(*win, focus, 0.6f);
        ASSERT_TRUE(img && bare);
        EXPECT_GT(stills::differing_pixels(*img, *bare), W * H / 50) << clip << " at " << share;
        frames.push_back(std::move(*img));
      }
    }
    EXPECT_TRUE(stills::save(stills::strip({&frames[0], &frames[1], &frames[2], &frames[3]}),
                             std::string("dancer_set_up_") + body.name));
  }
}

}  // namespace
}  // namespace zel
