// The shipped clip manifests built into the technical model (as the shipped standard model holds
// it): the windmill manifest builds its two clips from the windmill source in either version, the
// sustained windmill loops and the first one meets it, and both roll and stay on the floor; the
// chapter manifest builds every clip from its procedural fallback.
#include <gtest/gtest.h>

#include <cstdio>

#include "clip_sweep.hpp"
#include "dancer/move_library.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "shipped_body.hpp"
#include "stills.hpp"
#include "support/shipped_chapter.hpp"
#include "windmill_roll.hpp"

namespace zel {
namespace {

// The model owns the tree; player and skeleton are plain pointers into it and are valid only while
// the model lives. Moving a Built keeps them good, because the nodes themselves stay where they
// are.
struct Built {
  std::unique_ptr<Node3D> model;
  ClipPlayer* player = nullptr;
  Skeleton* skeleton = nullptr;
  BuildReport report;
};

Built build(const Json& manifest, std::map<std::string, std::string> overrides, double bpm) {
  Built b;
  b.model = test::shipped_body();
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_TRUE(b.model);
  b.player = b.model->find_first<ClipPlayer>();
  b.skeleton = b.model->find_first<Skeleton>();
  // The library is gone when this function returns; the clips stay behind in the player and the
  // outcome in the report.
  MoveLibrary library(manifest, std::move(overrides), bpm);
  b.report = library.build_into(*b.player, *b.skeleton);
  return b;
}

// Largest distance between the same joint in two poses.
double joint_gap(const Pose& a, const Pose& b) {
  // Joints are paired by index, so both poses must come from the same skeleton. Only positions
  // count: a bone that merely turns in place adds nothing, though its children move.
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, double(glm::length(a[i].origin - b[i].origin)));
  return worst;
}

class WindmillManifest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindmillManifest, BuildsBothWindmillClipsThatLoopAndMeet) {
  const std::string version = GetParam();
  std::map<std::string, std::string> overrides;
  // An empty parameter adds no override, which leaves the choice of version to the manifest.
  if (!version.empty()) overrides["windmill"] = version;
  const Json manifest = MoveLibrary::load_manifest();
  ASSERT_FALSE(manifest.empty());
  Built b = build(manifest, overrides, 95.0);
  for (const char* id : {"windmill", "windmill_first"}) {
    SCOPED_TRACE(id);
    const ClipBuildReport* r = b.report.find(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "built") << r->detail;
    EXPECT_EQ(r->origins, std::vector<std::string>{"windmill_v1.glb"});
    auto clip = b.player->get_animation(id);
    ASSERT_TRUE(clip);
    EXPECT_NEAR(clip->length, 2.0, 1e-9);
    EXPECT_EQ(json::get_str(clip->get_meta(MoveLibrary::ORIGIN_META), "status"), "built");
  }
  // A second library with the same arguments, because the one in build() no longer exists; it only
  // answers which version is active.
  MoveLibrary library(manifest, overrides, 95.0);
  EXPECT_EQ(library.active_version("windmill"), version.empty() ? "v1" : version);
  EXPECT_TRUE(json::find(library.active_version_data("windmill"), "leg_hold"));

  // Made after the build, since it samples the clips that the model's player holds.
  auto sampler = PoseSampler::from_model(*b.model);
  ASSERT_TRUE(sampler);
  const double length = sampler->length("windmill");
  EXPECT_LE(joint_gap(sampler->pose("windmill", 0.0, true), sampler->pose("windmill", length, true)), 0.001);
  // The handover from the first turn may be off by 0.03, thirty times the 0.001 allowed at the
  // sustained clip's own seam, which comes round again with each loop.
  EXPECT_LE(joint_gap(sampler->pose("windmill_first", sampler->length("windmill_first"), true),
                      sampler->pose("windmill", 0.0, true)),
            0.03);
  // The helper returns a list of problems, so comparing with an empty list prints them when it
  // fails.
  EXPECT_EQ(test::windmill_roll_problems(*sampler, "windmill", 1), std::vector<std::string>{});

  auto* body = b.model->find_first<MeshInstance3D>();
  for (const char* id : {"windmill", "windmill_first"}) {
    const test::SweepResult s = test::sweep_clip(*b.player, *b.skeleton, *body, id);
    // Half a centimetre below the floor is tolerated.
    EXPECT_GE(s.lowest, -0.005f) << id << " at beat " << s.lowest_at;
    EXPECT_LE(s.fastest, 0.09f) << id << " " << s.fastest_bone << " at beat " << s.fastest_at;
  }
}

// A test name may not be empty, so the parameter "" is shown as "active".
INSTANTIATE_TEST_SUITE_P(Versions, WindmillManifest, ::testing::Values("", "v1_antebracos"),
                         [](const auto& info) { return std::string(info.param).empty() ? std::string("active") : std::string(info.param); });

// Stills of the built windmill for people to look at: the first turn and the sustained one at
// eight moments each, from two sides; the check here is that the body is in the view.
TEST(WindmillManifest, BuiltWindmillStills) {
  Built b = build(MoveLibrary::load_manifest(), {}, 95.0);
  ASSERT_EQ(b.report.status_of("windmill"), "built");
  std::string why;
  auto win = stills::open_window(360, 360, &why);
  ASSERT_TRUE(win) << why;
  const int chest = b.skeleton->find_bone("chest");
  for (const char* id : {"windmill_first", "windmill"}) {
    for (float yaw : {0.6f, 2.4f}) {
      ASSERT_TRUE(b.player->play(id));
      std::vector<Image> frames;
      for (int k = 0; k < 8; ++k) {
        // Moments 0, 0.25 and so on to 1.75. The end at 2.0 is left out, as in the loop it shows
        // the same pose as 0.
        b.player->seek(2.0 * k / 8.0, true);
        const glm::vec3 at = b.skeleton->bone_global_pose(chest).origin;
        // Follows the chest sideways but keeps the height at 0.5, so the body's rise and fall
        // stays visible from still to still. The chest must be read after the seek.
        const glm::vec3 focus{at.x, 0.5f, at.z};
        auto img = stills::draw(*win, *b.model, focus, yaw);
        // The same view without the body, so the pixels that differ are the body's.
        auto bare = stills::draw_stage(*win, focus, yaw);
        ASSERT_TRUE(img && bare);
        // 360 * 360 / 60 is 2160 pixels, about 1.7 percent of the picture.
        EXPECT_GT(stills::differing_pixels(*img, *bare), 360 * 360 / 60) << id << " beat " << 2.0 * k / 8.0;
        frames.push_back(std::move(*img));
      }
      for (int row = 0; row < 2; ++row) {
        std::vector<const Image*> strip;
        // Pointers into frames, which is full by now and must not grow while they are in use. Row
        // 0 takes stills 0 to 3, row 1 takes 4 to 7.
        for (int k = row * 4; k < row * 4 + 4; ++k) strip.push_back(&frames[std::size_t(k)]);
        EXPECT_TRUE(stills::save(stills::strip(strip), strf("built_%s_%s_%d", id, yaw < 1.0f ? "a" : "b", row)));
      }
    }
  }
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

TEST(ChapterManifest, BuildsEveryClipFromItsProceduralFallback) {
  const Json options = ChapterEngineAdapter::options_from_args({});
  const double bpm = json::get_num(options, "bpm");
  // Pins the default tempo, which goes into both the manifest and the library below.
  ASSERT_EQ(bpm, 90.0);
  const Json manifest = ChapterEngineAdapter::manifest_data(test::shipped_chapter(), Json::object(), bpm, options);
  const Json clips = json::get_object(manifest, "clips");
  // Without this an empty manifest would pass, as the loop below would have nothing to check.
  ASSERT_FALSE(clips.empty());
  Built b = build(manifest, {}, bpm);
  // Equal counts make sure that no clip was dropped from the report before its entries are
  // checked.
  ASSERT_EQ(b.report.size(), clips.size());
  for (const auto& [id, r] : b.report.entries()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.status, "fallback") << r.detail;
    ASSERT_TRUE(b.player->has_animation(id));
    // The clip's own metadata must name the same fallback as the report.
    EXPECT_EQ(json::get_str(b.player->get_animation(id)->get_meta(MoveLibrary::ORIGIN_META), "fallback"), r.fallback);
  }
}

}  // namespace
}  // namespace zel
