// The procedural clips swept as the clip player plays them, at 120 samples a beat, keys and
// between: the skin never dips more than 5 mm under the floor and no vertex jumps more than 9 cm
// from one sample to the next. The procedural windmills roll over the back and the chest, their
// legs holding one V in the hips' frame.
#include <gtest/gtest.h>

#include "clip_sweep.hpp"
#include "dancer/pose_sampler.hpp"
#include "shipped_body.hpp"
#include "windmill_roll.hpp"

namespace zel {
namespace {

constexpr float SWEEP_FLOOR = 0.005f;
constexpr float SWEEP_STEP = 0.09f;

TEST(ClipSweep, NothingSinksOrSnapsAt120SamplesABeat) {
  auto model = test::shipped_body();
  ASSERT_TRUE(model);
  auto* player = model->find_first<ClipPlayer>();
  auto* skeleton = model->find_first<Skeleton>();
  auto* body = model->find_first<MeshInstance3D>();
  ASSERT_TRUE(player && skeleton && body);
  const auto ids = player->animation_list();
  ASSERT_GT(ids.size(), 30u);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    const test::SweepResult r = test::sweep_clip(*player, *skeleton, *body, id);
    EXPECT_GE(r.lowest, -SWEEP_FLOOR) << "beat " << r.lowest_at;
    EXPECT_LE(r.fastest, SWEEP_STEP) << r.fastest_bone << " at beat " << r.fastest_at;
  }
}

TEST(ClipSweep, ProceduralWindmillsRollOverTheBackAndTheChest) {
  auto model = test::shipped_body();
  ASSERT_TRUE(model);
  auto sampler = PoseSampler::from_model(*model);
  ASSERT_TRUE(sampler);
  for (const char* id : {"windmill", "ch1.proc.windmill", "windmill_first", "ch1.proc.windmill_from_six_step"}) {
    EXPECT_EQ(test::windmill_roll_problems(*sampler, id, 1), std::vector<std::string>{}) << id;
    // The V of the legs stays put in the hips' frame: the hips and the chest do the turning.
    EXPECT_LT(test::leg_turn_in_hips_deg(*sampler, id, 0.0, sampler->length(id)), 0.5) << id;
  }
  // A spin flat on the back never shows the chest to the floor.
  EXPECT_FALSE(test::windmill_roll_problems(*sampler, "backspin", 1).empty());
}

}  // namespace
}  // namespace zel
