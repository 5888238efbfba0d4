// The dancer as the mentor: the rig variant wanted, the fallback to the default variant and to
// the technical body, and on the richest variant ("anatomico_v3_maos", with fingers, helper bones
// and corrective shapes) the seven-modifier stack after set-up and after every switch of the
// floor contacts, and a shown pose that does not drift while the clip is held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/hand_poses.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/rig_variants.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "dancer_fixture.hpp"

namespace zel {
namespace {

using namespace test;
using Names = std::vector<std::string>;

const Names SEVEN = {"WindmillLegHold", "InertialBlend", "Anticipation", "ContactAdaptation",
                     "HandPoses",       "CorrectiveShapes", "AnatomicalHelpers"};

std::string variant_file(std::string_view id) {
  for (const RigVariant& v : RigVariants::VARIANTS)
    if (v.id == id) return std::string(RigVariants::GENERATED_DIR) + "/" + std::string(v.file);
  return "";
}

struct MentorCase {
  const char* name;
  Names args;
  bool display;
  std::string mode;
  std::string rig_variant;
  Names missing;    // variant files taken out of the tree
  Names corrupt;    // variant files that do not import
  std::string avatar;
  std::string rig;
  bool fallback;
  Names said;       // fragments of the warnings, in order
  Names stack;      // after the first frame
};

class DancerMentor : public ::testing::TestWithParam<MentorCase> {};

TEST_P(DancerMentor, LoadsTheWantedVariantOrFallsBack) {
  const MentorCase& c = GetParam();
  DataRoot data;
  for (const std::string& id : c.missing) data.remove(variant_file(id));
  for (const std::string& id : c.corrupt) data.write(variant_file(id), "glTF? não");
  DancerRun run(options(c.args, c.display), &data);
  DancerAnimator& d = run.enter([&](DancerAnimator& dancer) {
    dancer.avatar_mode = c.mode;
    dancer.rig_variant = c.rig_variant;
  });
  EXPECT_EQ(d.avatar, c.avatar);
  EXPECT_EQ(d.rig, c.rig);
  EXPECT_EQ(d.rig_fallback, c.fallback);
  ASSERT_EQ(run.said.warnings().size(), c.said.size());
  for (std::size_t i = 0; i < c.said.size(); ++i)
    EXPECT_NE(run.said.warnings()[i].find(c.said[i]), std::string::npos) << run.said.warnings()[i];
  run.tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(run.order(), c.stack);
  if (c.avatar == "meshy") {
    // The body is the variant's model, named "Model", with every technical clip fitted to it.
    EXPECT_EQ(d.find_child("Model")->find_first<Skeleton>(), d.skeleton());
    EXPECT_GT(d.skeleton()->bone_count(), 17);
    EXPECT_TRUE(d.player()->has_animation("ready"));
    EXPECT_TRUE(d.player()->has_animation("windmill"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DancerMentor,
    ::testing::Values(
        // Without developer files the generated copies serve: the preferred variant, no fallback.
        MentorCase{"meshy_option_without_developer_files", {"--avatar=meshy"}, false, "technical", "", {}, {}, "meshy",
                   "anatomico_v2", false, {}, {"Anticipation", "AnatomicalHelpers"}},
        MentorCase{"auto_with_a_display", {"--rig=atual"}, true, "auto", "", {}, {}, "meshy", "atual", false, {},
                   {"Anticipation"}},
        MentorCase{"wanted_file_absent", {}, false, "meshy", "anatomico_v2", {"anatomico_v2"}, {}, "meshy", "atual", true,
                   {"RigVariants: GLB ausente para 'anatomico_v2'"}, {"Anticipation"}},
        MentorCase{"wanted_file_does_not_load", {}, false, "meshy", "anatomico_v2", {}, {"anatomico_v2"}, "meshy", "atual",
                   true, {"DancerAnimator: rig 'anatomico_v2' não carregou; usando o atual."}, {"Anticipation"}},
        MentorCase{"no_variant_loads", {}, false, "meshy", "anatomico_v2", {"anatomico_v2", "atual"}, {}, "technical", "atual",
                   false, {"RigVariants: GLB ausente para 'anatomico_v2'"}, {"Anticipation"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DancerMentor, TheIdleFigureOfFreeTrainingIsTheDefaultVariantOnARunWithADisplay) {
  DancerRun run(options({"--rig=anatomico_v3_maos"}, true));
  std::unique_ptr<Node3D> figure = DancerAnimator::training_tavico_model(shipped_body());
  ASSERT_TRUE(figure);
  // A bare model of "atual" (no helper, finger or corrective modifiers), whatever the option asks.
  const Skeleton* s = figure->find_first<Skeleton>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bone_count(), shipped_body()->find_first<Skeleton>()->bone_count());
  EXPECT_TRUE(s->modifier_order().empty());
  EXPECT_TRUE(figure->find_first<ClipPlayer>()->default_library()->empty());
}

// The richest mentor with the legacy manifest (so the leg hold) and the chapter's contacts.
struct RichMentor {
  DancerRun run{options({"--avatar=meshy", "--rig=anatomico_v3_maos"})};
  DancerAnimator* d = nullptr;
  RichMentor() {
    d = &run.enter([](DancerAnimator& dancer) {
      dancer.library_manifest = std::string(MoveLibrary::DEFAULT_MANIFEST);
      dancer.contact_adaptation = DancerAnimator::chapter_contact_config(DancerAnimator::WEB_CHAPTER);
    });
  }
  void frame(double dt = 1.0 / 60.0) { run.tree.process_frame(dt); }
};

TEST(DancerMentorStack, TheSevenStandInOrderAfterSetUpAndAfterEverySwitchOfTheContacts) {
  RichMentor m;
  DancerAnimator& d = *m.d;
  ASSERT_EQ(d.rig, "anatomico_v3_maos");
  EXPECT_TRUE(m.run.said.warnings().empty()) << m.run.said.warnings().front();
  m.frame();
  EXPECT_EQ(m.run.order(), SEVEN);
  ASSERT_TRUE(d.hands());
  EXPECT_EQ(d.hands()->schedule, d.hand_schedule());
  EXPECT_TRUE(d.hands()->clip_query);

  const auto config = d.contact_adaptation;
  d.set_contact_adaptation(std::nullopt);
  EXPECT_FALSE(d.is_contact_adaptation_enabled());
  EXPECT_TRUE(d.contact_report().to_json().empty());
  m.frame();
  EXPECT_EQ(m.run.order(), (Names{"WindmillLegHold", "InertialBlend", "Anticipation", "HandPoses", "CorrectiveShapes",
                                   "AnatomicalHelpers"}));
  d.set_contact_adaptation(config);
  m.frame();
  EXPECT_EQ(m.run.order(), SEVEN);
  d.set_contact_adaptation(config);  // a replacement keeps the order too
  m.frame();
  EXPECT_EQ(m.run.order(), SEVEN);

  // The hands' clip query and the contact report read the clip the mentor plays.
  EXPECT_FALSE(d.hands()->clip_query());
  d.player()->play("ready");
  m.frame();
  ASSERT_TRUE(d.hands()->clip_query());
  EXPECT_EQ(d.hands()->clip_query()->clip, "ready");
  EXPECT_EQ(d.contact_report().anim, "ready");
}

TEST(DancerMentorStack, AHeldClipShowsTheSamePoseFrameAfterFrameAndUntouchedBonesKeepTheClipsPose) {
  RichMentor m;
  DancerAnimator& d = *m.d;
  d.setup(nullptr, 95.0);
  ASSERT_TRUE(d.leg_hold() && d.inertial() && d.modifier() && d.contact_layer() && d.hands());
  // The standing clip held still at one moment, a live preparation whose beat stays put (one the
  // floor guard lets through whole: a guard that bisects settles into a cycle of a few frames, as
  // its rise limit and its halvings make it), a blend armed at the start: every input of every
  // modifier is held from frame to frame.
  d.player()->play("ready");
  d.player()->seek(0.6, true);
  d.player()->speed_scale = 0.0;
  ASSERT_TRUE(d.anticipation()->begin(7, "accent", 0.0, 2.0));
  d.anticipation()->update(1.0, 1.0 / 60.0);
  ASSERT_GT(d.anticipation()->total_weight(), 0.5);
  d.inertial()->arm(0.1);
  Skeleton& s = *d.skeleton();
  std::vector<BonePose> previous;
  double largest = 0.0;
  for (int frame = 1; frame <= 300; ++frame) {
    if (frame == 300) {
      previous.clear();
      for (int b = 0; b < s.bone_count(); ++b) previous.push_back(s.bone_pose_parts(b));
    }
    m.frame();
  }
  for (int b = 0; b < s.bone_count(); ++b) {
    const BonePose& now = s.bone_pose_parts(b);
    largest = std::max<double>(largest, glm::length(now.position - previous[std::size_t(b)].position));
    largest = std::max<double>(largest, 1.0 - std::abs(double(glm::dot(now.rotation, previous[std::size_t(b)].rotation))));
  }
  EXPECT_LT(largest, 1e-6);
  EXPECT_GT(d.anticipation()->total_weight(), 0.0);
  ASSERT_TRUE(d.modifier()->last);
  EXPECT_DOUBLE_EQ(d.modifier()->last->scale, 1.0);
  EXPECT_TRUE(d.contact_report().present);
  // Bones that no modifier of the stack touches show the clip's pose.
  for (const char* bone : {"root", "head", "shoulder.L", "shoulder.R"}) {
    const int b = s.find_bone(bone);
    ASSERT_GE(b, 0) << bone;
    EXPECT_TRUE(s.bone_pose(b).is_equal_approx(s.bone_base_pose(b).to_xform(), 1e-6f)) << bone;
  }
  // ... and the stack did work on the others.
  EXPECT_FALSE(s.bone_pose(s.find_bone("chest")).is_equal_approx(s.bone_base_pose(s.find_bone("chest")).to_xform(), 1e-4f));
}

}  // namespace
}  // namespace zel
