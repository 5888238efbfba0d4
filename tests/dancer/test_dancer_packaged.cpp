// The dancer's packaged path: the clip library and asset list the packaging tool writes, laid in
// a temporary project root, read by a desktop run that finds them and by a web run; a web run
// without them; the preview and player avatars taking the packaged clips over; and the idle
// mentor figure of free training.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/web_package.hpp"
#include "dancer_fixture.hpp"
#include "engine/anim/clip_library.hpp"
#include "rules/contact_plan.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel {
namespace {

using namespace test;
using Names = std::vector<std::string>;

// A project root holding the tool's output for the release options.
struct PackagedRoot {
  DataRoot data;
  BuildReport report;
  explicit PackagedRoot(const Names& release = {}) {
    std::unique_ptr<Node3D> body = shipped_body();
    const Status s = WebPackage::write(data.path(), release, *body, &report);
    EXPECT_TRUE(s) << s.error;
  }
};

// Every dancer option the packaged path must not read.
const Names EVERY_OPTION = {"--avatar=custom", "--windmill=v1_antebracos", "--library=off", "--leg-hold=off",
                            "--contacts=on",   chapter_option(),           "--chapter-bpm=120", "--rig=anatomico_v3"};

TEST(WebPackage, WritesTheChaptersClipsAndTheReleaseRecord) {
  PackagedRoot root({"--chapter-bpm=100", "--tempo=natural", "--hand-align=off", "--contacts=off", "--profile=",
                     "--rig=anatomico_v3_maos"});
  const auto assets = json::load_object(root.data / std::string(DancerAnimator::WEB_ASSETS));
  ASSERT_TRUE(assets);
  EXPECT_EQ(*assets, (Json{{"release", {{"bpm", 100.0}, {"tempo", "natural"}, {"hand_alignment", "off"},
                                        {"contact_adaptation", "off"}, {"rig", "anatomico_v3_maos"}}}}));
  auto clips = ClipLibrary::load(root.data / std::string(DancerAnimator::WEB_CLIPS));
  ASSERT_TRUE(clips);
  // The chapter's clips with their build records, and the technical body's procedural clips.
  EXPECT_EQ(root.report.size(), 15u);
  for (const auto& [id, r] : root.report.entries()) {
    ASSERT_TRUE(clips->has(id)) << id;
    EXPECT_EQ(json::get_str(clips->get(id)->get_meta("library_origin"), "status"), r.status) << id;
  }
  EXPECT_TRUE(clips->has("ready"));
  // The defaults: the chapter's tempo and mode, contacts on, the mentor's profile.
  const WebReleaseAssets defaults = WebPackage::release_from_args({"--contacts=sim", "--rig=nenhum"});
  EXPECT_EQ(defaults.to_json(),
            (Json{{"release", {{"bpm", 90.0}, {"tempo", "beat"}, {"hand_alignment", VurHandAlignment::default_mode()},
                               {"contact_adaptation", "variant_c"}, {"profile", "tavico"}, {"rig", "atual"}}}}));
}

TEST(DancerPackaged, ADesktopTreeWithTheClipLibraryTakesThePackagedPathAndReadsNoOption) {
  PackagedRoot root;
  DancerRun run(options(EVERY_OPTION), &root.data);
  EXPECT_TRUE(DancerAnimator::uses_packaged_library());
  DancerAnimator& d = run.enter([](DancerAnimator& dancer) { dancer.library_manifest = "game/data/animation_manifest_v1.json"; });

  // The release record decides.
  EXPECT_EQ(d.chapter_options, (Json{{"bpm", 90.0}, {"tempo", "beat"}, {"hand_alignment", VurHandAlignment::default_mode()},
                                     {"contacts", "variant_c"}}));
  EXPECT_DOUBLE_EQ(d.chapter_bpm, 90.0);
  EXPECT_EQ(d.avatar, "meshy");  // the profile "tavico": the packaged body counts as the mentor's
  EXPECT_EQ(d.rig, "atual");
  EXPECT_EQ(d.avatar_mode, "technical");
  EXPECT_TRUE(d.library_overrides.empty());
  EXPECT_TRUE(run.neighbours.calls.empty());
  ASSERT_TRUE(d.contact_adaptation);
  EXPECT_EQ(d.contact_adaptation->plan, ContactPlan::from_catalog(shipped_chapter()));
  // Nothing built, no leg hold, no hand schedule; the inertial blend and the contacts.
  EXPECT_TRUE(d.windmill_version.empty());
  EXPECT_FALSE(d.hand_schedule());
  EXPECT_EQ(run.order(), (Names{"InertialBlend", "Anticipation", "ContactAdaptation"}));
  // The report comes from the clips' build records.
  ASSERT_EQ(d.library_report.size(), root.report.size());
  for (const auto& [id, r] : root.report.entries()) {
    const ClipBuildReport* got = d.library_report.find(id);
    ASSERT_TRUE(got) << id;
    EXPECT_EQ(got->status, r.status);
    EXPECT_EQ(got->fallback, r.fallback);
    EXPECT_EQ(got->avatar_ready, r.status == "built");
  }
  d.setup(chapter_graph(), 90.0);
  EXPECT_TRUE(d.missing_animations.empty());
  EXPECT_TRUE(run.said.lines().empty()) << run.said.lines().front();
}

TEST(DancerPackaged, AWebBuildWithoutTheFilesGoesOnWithAnEmptyLibrary) {
  DancerRun run(options({"--avatar=meshy"}, true, true));
  DancerAnimator& d = run.enter();
  EXPECT_TRUE(DancerAnimator::uses_packaged_library());
  EXPECT_EQ(run.lines_with("DancerAnimator: biblioteca empacotada ausente: ").size(), 2u);
  EXPECT_EQ(d.avatar, "technical");
  EXPECT_EQ(d.chapter_options, (Json{{"contacts", "off"}}));
  EXPECT_TRUE(d.library_report.empty());
  EXPECT_EQ(run.order(), (Names{"InertialBlend", "Anticipation"}));
  EXPECT_TRUE(d.player()->animation_list().empty());
  d.setup(chapter_graph(), 90.0);
  // Every clip the graph names is missing, once per mention.
  std::size_t mentions = 0;
  for (const std::string& id : chapter_graph()->move_order) {
    const MoveDefinition* m = chapter_graph()->get_move(id);
    mentions += (m->animation.empty() ? 0 : 1) + m->entry_animations.size();
  }
  EXPECT_EQ(d.missing_animations.size(), mentions);
  EXPECT_EQ(run.lines_with("DancerAnimator: animações ausentes: ").size(), 1u);
}

TEST(DancerPackaged, APackageLackingOneFileIsNotUsed) {
  for (const std::string_view lacking : {DancerAnimator::WEB_ASSETS, DancerAnimator::WEB_CLIPS}) {
    PackagedRoot root;
    root.data.remove(std::string(lacking));
    DancerRun run(options({}, false, true), &root.data);
    DancerAnimator& d = run.enter();
    EXPECT_EQ(run.said.lines(), Names{"DancerAnimator: biblioteca empacotada ausente: " + std::string(lacking)});
    EXPECT_TRUE(d.player()->animation_list().empty()) << lacking;
    EXPECT_TRUE(d.library_report.empty());
  }
}

struct PackagedAvatarCase {
  const char* name;
  std::string base;
  bool available;
  std::string avatar;
  double hips_scale;            // of the retargeted clips
  std::string contact_profile;  // "" : the release's contacts without a profile
};

class DancerPackagedAvatars : public ::testing::TestWithParam<PackagedAvatarCase> {};

TEST_P(DancerPackagedAvatars, TakeThePackagedClipsOverOnTheirOwnPlayer) {
  const PackagedAvatarCase& c = GetParam();
  PackagedRoot root;
  TallAvatars tall;
  if (!c.available) tall.unavailable_bases.insert(c.base);
  DancerRun run(options({}), &root.data);
  ScopedNeighbours installed(tall);
  DancerAnimator& d = run.enter([&](DancerAnimator& dancer) {
    dancer.avatar_mode = "custom";
    dancer.avatar_config = AvatarConfig::defaults(c.base);
  });
  EXPECT_EQ(d.avatar, c.avatar);
  EXPECT_NE(std::find(tall.calls.begin(), tall.calls.end(), "AvatarAssembler.base_available " + c.base), tall.calls.end());
  auto packaged = ClipLibrary::load(root.data / std::string(DancerAnimator::WEB_CLIPS));
  ASSERT_TRUE(packaged && d.player());
  EXPECT_EQ(d.player()->library_names(), Names{""});
  EXPECT_EQ(d.player()->default_library()->ids(), packaged->ids());
  EXPECT_NEAR(hips_height(*d.player(), "ready"), c.hips_scale * double(packaged->get("ready")->track(std::size_t(
                                                                          packaged->get("ready")->find_bone_track("hips", TrackType::position)))
                                                                          .key_vec3(0)
                                                                          .y),
              1e-5);
  ASSERT_TRUE(d.contact_adaptation);
  EXPECT_EQ(d.contact_adaptation->profile, c.contact_profile);
  // The body plays them: the clip moves the avatar's own skeleton.
  d.player()->play("ready");
  run.tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(d.contact_report().anim, "ready");
  EXPECT_NEAR(d.skeleton()->bone_pose_position(d.skeleton()->find_bone("hips")).y, hips_height(*d.player(), "ready"),
              0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DancerPackagedAvatars,
    ::testing::Values(PackagedAvatarCase{"with_contact_profile", "bboy_modular", true, "custom", 1.1, "avatar_standard"},
                      PackagedAvatarCase{"without_contact_profile", "bboy", true, "custom", 1.0, ""},
                      PackagedAvatarCase{"base_not_available", "bboy_modular", false, "meshy", 1.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DancerPackaged, APreviewSceneWithoutAModelLeavesThePackagedBodySilently) {
  PackagedRoot root;
  DancerRun run(options({}), &root.data);
  DancerAnimator& d = run.enter([](DancerAnimator& dancer) { dancer.preview_avatar_scene = "nenhum.glb"; });
  EXPECT_TRUE(run.called("AvatarAssembler.build_premade nenhum.glb"));
  EXPECT_EQ(d.avatar, "meshy");
  EXPECT_TRUE(run.said.lines().empty());
  EXPECT_EQ(d.player()->default_library()->size(), ClipLibrary::load(root.data / std::string(DancerAnimator::WEB_CLIPS))->size());
}

TEST(DancerPackaged, TheIdleMentorFigureOfFreeTraining) {
  {
    PackagedRoot mentor;
    RootGuard at(mentor.data.path());
    std::unique_ptr<Node3D> technical = shipped_body();
    Node3D* raw = technical.get();
    std::unique_ptr<Node3D> figure = DancerAnimator::training_tavico_model(std::move(technical));
    ASSERT_EQ(figure.get(), raw);  // that very model
    EXPECT_EQ(figure->find_first<ClipPlayer>()->default_library()->size(),
              ClipLibrary::load(mentor.data / std::string(DancerAnimator::WEB_CLIPS))->size());
  }
  {
    PackagedRoot player({"--profile="});
    RootGuard at(player.data.path());
    EXPECT_FALSE(DancerAnimator::training_tavico_model(shipped_body()));
  }
  // Without the packaged library: nothing on a run without a display.
  ScopedHostInfo headless(options({}));
  EXPECT_FALSE(DancerAnimator::training_tavico_model(shipped_body()));
}

}  // namespace
}  // namespace zel
