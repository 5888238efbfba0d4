// The windmill clip source game/assets/animation/windmill_v1.glb as tools/make_windmill writes it:
// the same bytes every time and the shipped file, valid for the Khronos validator, on the
// standard rig, with the entry and the turns one beat to the second. The turns roll as a windmill
// does, the legs holding one V in the hips' frame, and every turn closes on the pose it started
// from, the entry's last pose.
#include <gtest/gtest.h>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/windmill_source.hpp"
#include "engine/anim/clip_player.hpp"
#include "support/gltf_validator.hpp"
#include "windmill_roll.hpp"

namespace zel {
namespace {

using W = WindmillSource;

std::filesystem::path shipped() { return *paths::packaged(W::SOURCE_PATH); }

TEST(WindmillSource, GeneratorWritesTheShippedBytesEveryTime) {
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(W::write_glb(&first).ok);
  ASSERT_TRUE(W::write_glb(&second).ok);
  EXPECT_EQ(first, second);
  auto file = files::read_bytes(shipped());
  ASSERT_TRUE(file) << "run tools/make_windmill";
  EXPECT_TRUE(first == *file) << "the shipped windmill source is out of date: run tools/make_windmill";
}

TEST(WindmillSource, PassesTheGltfValidator) {
  std::string report;
  EXPECT_EQ(test::gltf_validator_errors(shipped(), &report), 0) << report;
}

TEST(WindmillSource, HoldsTheEntryAndTheTurnsOnTheStandardRig) {
  auto source = PoseSampler::from_scene(W::SOURCE_PATH);
  auto standard = PoseSampler::from_scene(TechnicalBody::STANDARD_MODEL_PATH);
  ASSERT_TRUE(source && standard);
  EXPECT_TRUE(Meshy::same_rig(source->bone_names(), source->parents(), *standard));
  EXPECT_EQ(source->clip_ids(), (std::vector<std::string>{"windmill_entry", "windmill_turns"}));
  // 60 bpm: seconds in the file are beats.
  EXPECT_NEAR(source->length(W::ENTRY_CLIP), 2.0, 1e-4);
  EXPECT_NEAR(source->length(W::TURNS_CLIP), 4.0, 1e-4);

  // The built-in body's own clips of the source, sampled the same way, with its mesh.
  auto data = W::build();
  ASSERT_TRUE(data);
  auto model = TechnicalBody::create_model(*data);
  auto body = PoseSampler::from_model(*model);
  ASSERT_TRUE(body);
  EXPECT_EQ(test::windmill_roll_problems(*body, std::string(W::TURNS_CLIP), 2), std::vector<std::string>{});
  // The legs keep one V in the hips' frame through both turns and, in the entry, from the kick
  // open on, where the leg hold captures it; the entry ends where the turns start (below).
  EXPECT_LT(test::leg_turn_in_hips_deg(*body, std::string(W::TURNS_CLIP), 0.0, 4.0), 0.5);
  EXPECT_LT(test::leg_turn_in_hips_deg(*body, std::string(W::ENTRY_CLIP), 0.5, 2.0), 0.5);

  // Each turn starts and ends in the entry's last pose, and the file keeps them.
  const Pose end_of_entry = source->pose(W::ENTRY_CLIP, 2.0);
  for (double t : {0.0, 2.0, 4.0}) {
    SCOPED_TRACE(t);
    EXPECT_LT(PoseSampler::compare(source->pose(W::TURNS_CLIP, t), end_of_entry).max_delta_m, 0.002);
    const double between = t * 0.9 + 0.1;
    EXPECT_LT(PoseSampler::compare(source->pose(W::TURNS_CLIP, between), body->pose(W::TURNS_CLIP, between)).max_delta_m,
              0.002);
  }
}

}  // namespace
}  // namespace zel
