// What the dancer reads of its neighbours: the stand-ins' answers and call log, the assembled
// avatar's layout that the stand-in assembler makes, and the real clip retargeting and hips
// ratio of the assembler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dancer/avatar_clips.hpp"
#include "dancer/neighbour_services.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/render/nodes.hpp"
#include "dancer/technical_body.hpp"
#include "shipped_body.hpp"

namespace zel {
namespace {

using Names = std::vector<std::string>;

// The same five questions are asked twice, first with untouched fields and then after each field
// is set. The log must therefore hold ten entries in asking order. Adding, dropping or moving a
// question above the check on `calls` means changing the expected list too; setting a field logs
// nothing.
TEST(NeighbourServices, StandInsAnswerFromTheirFieldsAndLogEveryQuestion) {
  StandInNeighbours n;
  EXPECT_FALSE(n.story_active());
  EXPECT_EQ(n.story_practice_catalog(), "");
  EXPECT_FALSE(n.avatar_use_in_game());
  EXPECT_EQ(n.avatar_load_config(), AvatarConfig::defaults("bboy"));
  EXPECT_TRUE(n.avatar_base_available("bgirl"));
  n.active = true;
  // This has to be the text of STUDIO_CHAPTER, because the answer is compared with that constant
  // below.
  n.practice_catalog = "chapter";
  n.use_in_game = true;
  n.saved_look = AvatarConfig::defaults("bgirl_modular");
  n.unavailable_bases = {"bgirl"};
  EXPECT_TRUE(n.story_active());
  EXPECT_EQ(n.story_practice_catalog(), NeighbourServices::STUDIO_CHAPTER);
  EXPECT_TRUE(n.avatar_use_in_game());
  EXPECT_EQ(n.avatar_load_config().base, "bgirl_modular");
  EXPECT_FALSE(n.avatar_base_available("bgirl"));
  EXPECT_EQ(n.calls, (Names{"StoryRuntime.active", "StoryRuntime.practice_catalog", "AvatarStore.use_in_game",
                            "AvatarStore.load_config", "AvatarAssembler.base_available bgirl", "StoryRuntime.active",
                            "StoryRuntime.practice_catalog", "AvatarStore.use_in_game", "AvatarStore.load_config",
                            "AvatarAssembler.base_available bgirl"}));
  // Installed services are the ones in force while they are installed.
  EXPECT_NE(&NeighbourServices::current(), &n);
  {
    // The inner block bounds the installation: its end destroys `installed`, and the check after
    // it expects `n` to be out of force again.
    ScopedNeighbours installed(n);
    EXPECT_EQ(&NeighbourServices::current(), &n);
  }
  EXPECT_NE(&NeighbourServices::current(), &n);
}

TEST(NeighbourServices, TheStandInAssemblerLaysTheLookOutAsAnAvatar) {
  StandInNeighbours n;
  AvatarLook look = AvatarConfig::defaults("bgirl_modular");
  look.skin = "nenhuma";  // sanitised on the way in
  std::unique_ptr<Node3D> model = n.avatar_build(look);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->name(), "Model");
  Node* armature = model->find_child("Armature");
  ASSERT_TRUE(armature);
  auto* skeleton = dynamic_cast<Skeleton*>(armature->find_child("Skeleton"));
  auto* player = dynamic_cast<ClipPlayer*>(armature->find_child("AnimationPlayer"));
  // A cast gives null for a missing node as well as for one of another type, so this one check
  // covers both before the pointers are used.
  ASSERT_TRUE(skeleton && player);
  EXPECT_EQ(player->root(), armature);
  EXPECT_EQ(player->library_names(), Names{""});
  EXPECT_TRUE(player->default_library()->empty());
  auto* body = dynamic_cast<MeshInstance3D*>(skeleton->find_child("Body"));
  ASSERT_TRUE(body && body->skin);
  // The expected look is made by sanitising the same raw look, so the test need not say what
  // replaces the unknown skin.
  const AvatarLook clean = AvatarConfig::sanitize(look.to_dict()).config;
  EXPECT_EQ(model->get_meta("avatar_config"), clean.to_dict());
  // One build logs one entry, with the base after the method's name. The check comes before the
  // premade calls, so it says nothing about what those log.
  EXPECT_EQ(n.calls, Names{"AvatarAssembler.build bgirl_modular"});
  // A premade scene without a skinned "character_body" gives nothing.
  EXPECT_FALSE(n.avatar_build_premade(std::string(TechnicalBody::STANDARD_MODEL_PATH)));
  EXPECT_FALSE(n.avatar_build_premade("game/assets/characters/premade/nenhum.glb"));
}

// `root` and `prefix` belong together, since track paths are written from the player's root node.
// From the player, ".." is the armature, whose child is the skeleton ("Skeleton:"); "../.." is the
// model, one level higher ("Armature/Skeleton:").
struct RetargetCase {
  const char* name;
  std::string root;  // the player's root node, from the player
  double ratio;
  std::string prefix;
};

class AvatarRetarget : public ::testing::TestWithParam<RetargetCase> {};

TEST_P(AvatarRetarget, EveryBoneTrackAimsAtTheSkeletonAndOnlyTheHipsHeightScales) {
  const RetargetCase& c = GetParam();
  std::unique_ptr<Node3D> technical = test::shipped_body();
  // A reference to the library that the technical body's player holds, so `technical` has to stay
  // alive for the whole test.
  const ClipLibrary& source = *technical->find_first<ClipPlayer>()->default_library();
  std::unique_ptr<Node3D> avatar = StandInNeighbours::technical_avatar(AvatarConfig::defaults());
  auto* player = avatar->find_first<ClipPlayer>();
  // The root must be set before retargeting, because the new paths are written relative to it.
  player->set_root_node(c.root);
  // A blend-shape track keeps its own path.
  auto with_shape = source.deep_copy();
  with_shape->get("ready")->add_track(TrackType::blend_shape, "Skeleton/Body:smile");
  // Taken by value before the call, to show at the end that retargeting left its input alone.
  const Clip before = *with_shape->get("ready");
  auto out = AvatarClips::retarget_library(*with_shape, *player, *avatar->find_first<Skeleton>(), c.ratio);
  ASSERT_EQ(out->ids(), source.ids());
  for (const auto& [id, clip] : out->entries()) {
    const Clip& from = *with_shape->get(id);
    ASSERT_NE(clip.get(), &from) << "a deep copy";
    ASSERT_EQ(clip->track_count(), from.track_count());
    for (std::size_t t = 0; t < clip->track_count(); ++t) {
      const Track& a = clip->track(t);
      const Track& b = from.track(t);
      if (a.type() == TrackType::blend_shape) {
        EXPECT_EQ(a.path(), b.path());
        continue;
      }
      // The sub-name is the bone, so only the part before it changes: "chest" becomes
      // "Skeleton:chest" or "Armature/Skeleton:chest".
      EXPECT_EQ(a.path(), c.prefix + std::string(b.sub_name())) << id;
      for (std::size_t k = 0; k < a.key_count(); ++k) {
        glm::vec4 expect = b.key_raw(k);
        // Only y of the hips' position keys scales; x, z and the other bones' keys stay as they
        // are. With ratio 1.25 a height of 0.8 becomes 1.0. The product is taken in double and
        // rounded to float once, because the comparison below is exact.
        if (a.type() == TrackType::position && b.sub_name() == "hips") expect.y = float(double(expect.y) * c.ratio);
        ASSERT_EQ(a.key_raw(k), expect) << id << " " << a.path();
      }
    }
  }
  // The source is untouched and the player plays the copy onto the avatar.
  EXPECT_TRUE(*with_shape->get("ready") == before);
  player->set_default_library(out);
  player->play("ready");
  player->advance(0.1);
  Skeleton& s = *avatar->find_first<Skeleton>();
  // The chest leaves its rest only if the rewritten paths really lead from the player's root to
  // the avatar's skeleton.
  EXPECT_FALSE(s.bone_pose(s.find_bone("chest")).is_equal_approx(s.bone_rest(s.find_bone("chest")), 1e-4f));
}

// The first case keeps the heights (ratio 1.0) and the second changes them, so the scaling is
// tested by the second alone.
INSTANTIATE_TEST_SUITE_P(Cases, AvatarRetarget,
                         ::testing::Values(RetargetCase{"beside_the_skeleton", "..", 1.0, "Skeleton:"},
                                           RetargetCase{"from_the_model_root", "../..", 1.25, "Armature/Skeleton:"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AvatarRetarget, HipRatioIsTheHipsRestHeightOverTheStandardRigs) {
  std::unique_ptr<Node3D> technical = test::shipped_body();
  Skeleton& s = *technical->find_first<Skeleton>();
  EXPECT_NEAR(AvatarClips::hip_ratio(s), 1.0, 1e-6);
  const int hips = s.find_bone("hips");
  Xform rest = s.bone_rest(hips);
  // Raising only the hips' rest height by a fifth must raise the ratio from 1.0 to 1.2.
  rest.origin.y *= 1.2f;
  s.set_bone_rest(hips, rest);
  EXPECT_NEAR(AvatarClips::hip_ratio(s), 1.2, 1e-6);
  Skeleton bare;
  bare.add_bone("root");
  // A skeleton without "hips" gives 1.0, which leaves the key heights unscaled.
  EXPECT_DOUBLE_EQ(AvatarClips::hip_ratio(bare), 1.0);
}

}  // namespace
}  // namespace zel
