// The dancer's set-up on the regular path: the command-line options, the chapter manifest made
// from them, the clip library built into the technical body, the body choice (player avatar,
// preview, mentor) and the modifier stack it leaves, with the run's flags and options injected
// and the neighbours' stand-ins recording what they were asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "dancer_fixture.hpp"
#include "rules/contact_plan.hpp"

namespace zel {
namespace {

using namespace test;
using Names = std::vector<std::string>;

// The stack expectations are compared as whole ordered lists, so a missing, extra or swapped
// modifier fails a test. They share one rule: the leg hold comes before the inertial blend,
// anticipation follows, and contact adaptation is last. A run that built no library and holds no
// chapter data keeps anticipation alone.
const Names TECHNICAL_STACK = {"InertialBlend", "Anticipation"};
const Names LEGACY_STACK = {"WindmillLegHold", "InertialBlend", "Anticipation"};
const Names CONTACT_STACK = {"InertialBlend", "Anticipation", "ContactAdaptation"};
const Names BARE_STACK = {"Anticipation"};
const Names LEGACY_CONTACT_STACK = {"WindmillLegHold", "InertialBlend", "Anticipation", "ContactAdaptation"};

void legacy_manifest(DancerAnimator& d) { d.library_manifest = std::string(MoveLibrary::DEFAULT_MANIFEST); }

// The legacy manifest whose hold would take its reference before the first clip starts: the
// leg hold does not configure.
void legacy_hold_before_the_clip(DancerAnimator& d) {
  // Edits a loaded copy and hands it over as data instead of a path, so the manifest file stays as
  // it is. Only "v1" is changed, which is the version in use when no --windmill option is given;
  // with that option the edit would not reach the active version.
  Json m = MoveLibrary::load_manifest();
  m["sets"]["windmill"]["versions"]["v1"]["first_lead_beats"] = 5.0;
  d.library_manifest_data = m;
}

// The legacy manifest whose "windmill_first" asks for a role the version lacks: it takes its
// fallback, so the leg hold has no first clip.
void legacy_without_first(DancerAnimator& d) {
  Json m = MoveLibrary::load_manifest();
  // Only the first part's role changes. The clip still gets its report entry, so the case that
  // uses this expects two entries but cannot ask for one common status.
  m["clips"]["windmill_first"]["parts"][0]["role"] = "nenhum";
  d.library_manifest_data = m;
}

// Inputs come first, then the expected results. An empty expectation does not mean the same in
// each field: an empty windmill_id or contacts is compared and demands absence, and an empty said
// demands that nothing at all was said, while an empty every_status, chapter_bpm or asked merely
// skips its check.
struct RouteCase {
  const char* name;
  Names args;
  std::function<void(DancerAnimator&)> configure;
  std::function<void(StandInNeighbours&)> neighbours;
  Names stack;
  std::string windmill_id;             // "" : no windmill version
  std::size_t report_size;             // entries of library_report
  std::string every_status;            // "" : not all the same
  std::optional<double> chapter_bpm;   // when chapter data was made
  std::string contacts;                // chapter_options["contacts"]; "" : absent
  Names said;                          // fragments of lines that must be said
  std::string asked;                   // a neighbour call that must be made; "" : none
};

class DancerRoutes : public ::testing::TestWithParam<RouteCase> {};

// Drives one row through a whole set-up. The options and the neighbours' answers must be in place
// before enter(), because the set-up runs as the dancer enters the tree and reads them there.
TEST_P(DancerRoutes, OptionsManifestLibraryAndStack) {
  const RouteCase& c = GetParam();
  DancerRun run(options(c.args));
  // A row that leaves this out holds an empty std::function, and calling one throws, hence the
  // test first.
  if (c.neighbours) c.neighbours(run.neighbours);
  DancerAnimator& d = run.enter(c.configure);

  EXPECT_EQ(d.avatar, "technical");
  EXPECT_EQ(d.rig, "atual");
  EXPECT_EQ(run.order(), c.stack);
  // The player's applications reach the dancer's root-motion step, from the root of the skeleton.
  EXPECT_EQ(d.player()->applied.connection_count(), 1u);
  // Root motion is taken from this one track; the connection counted above must stay single, or
  // each application would reach the dancer more than once.
  EXPECT_EQ(d.player()->root_motion_track(), "Skeleton:root");
  EXPECT_EQ(d.library_report.size(), c.report_size);
  if (!c.every_status.empty()) {
    for (const auto& [id, r] : d.library_report.entries()) EXPECT_EQ(r.status, c.every_status) << id;
  }
  EXPECT_EQ(json::get_str(d.windmill_version, "id"), c.windmill_id);
  // Ties each accessor to the stack in both directions: the pointer is set exactly when the name
  // occurs once. With LEGACY_STACK the count is 1 and a leg hold must exist; with TECHNICAL_STACK
  // it is 0 and the pointer must be null.
  EXPECT_EQ(d.leg_hold() != nullptr, std::count(c.stack.begin(), c.stack.end(), "WindmillLegHold") == 1);
  EXPECT_EQ(d.inertial() != nullptr, std::count(c.stack.begin(), c.stack.end(), "InertialBlend") == 1);
  EXPECT_EQ(d.is_contact_adaptation_enabled(), std::count(c.stack.begin(), c.stack.end(), "ContactAdaptation") == 1);
  // The tempo is held twice, in the member and in the options under "bpm", and both must agree.
  // With --chapter-bpm=100 both read 100; without that option the chapter rows expect 90.
  if (c.chapter_bpm) {
    EXPECT_DOUBLE_EQ(d.chapter_bpm, *c.chapter_bpm);
    EXPECT_DOUBLE_EQ(json::get_num(d.chapter_options, "bpm"), *c.chapter_bpm);
    EXPECT_FALSE(d.library_manifest_data.empty());
  }
  EXPECT_EQ(json::get_str(d.chapter_options, "contacts"), c.contacts);
  for (const std::string& fragment : c.said) EXPECT_FALSE(run.lines_with(fragment).empty()) << fragment;
  if (c.said.empty()) {
    // The streamed front() is evaluated only when the expectation fails, which means there is at
    // least one line, so it never touches an empty list.
    EXPECT_TRUE(run.said.lines().empty()) << run.said.lines().front();
  }
  if (!c.asked.empty()) {
    EXPECT_TRUE(run.called(c.asked)) << c.asked;
  }
  // The stack is the same from the next frame on.
  run.tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(run.order(), c.stack);
}

// Values are positional, so a new field in RouteCase shifts every row. Chapter rows report 15
// fallback clips, legacy rows 2. Chapter data is made by the chapter option, an active story or
// the "chapter" practice catalogue. With the library off nothing is reported, yet chapter data
// still brings the inertial blend. Contacts switched on give "variant_c" when the chapter option
// is present, but "off" when only the story supplies the chapter. The final lambda turns names
// into test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DancerRoutes,
    ::testing::Values(
        RouteCase{"chapter_manifest", {chapter_option()}, {}, {}, TECHNICAL_STACK, "", 15, "fallback", 90.0, "", {}, ""},
        RouteCase{"chapter_tempo_options", {chapter_option(), "--chapter-bpm=100", "--tempo=natural"}, {}, {},
                  TECHNICAL_STACK, "", 15, "fallback", 100.0, "", {}, ""},
        RouteCase{"legacy_manifest", {}, legacy_manifest, {}, LEGACY_STACK, "v1", 2, "built", std::nullopt, "", {}, ""},
        RouteCase{"windmill_option", {"--windmill=v1_antebracos"}, legacy_manifest, {}, LEGACY_STACK, "v1_antebracos", 2,
                  "built", std::nullopt, "", {}, ""},
        RouteCase{"leg_hold_off", {"--leg-hold=off"}, legacy_manifest, {}, TECHNICAL_STACK, "v1", 2, "built",
                  std::nullopt, "", {}, ""},
        RouteCase{"first_clip_fallback", {}, legacy_without_first, {}, TECHNICAL_STACK, "v1", 2, "", std::nullopt, "",
                  {}, ""},
        RouteCase{"leg_hold_does_not_configure", {}, legacy_hold_before_the_clip, {}, TECHNICAL_STACK, "v1", 2, "built",
                  std::nullopt, "", {}, ""},
        RouteCase{"library_off_with_manifest_file", {"--library=off"}, legacy_manifest, {}, BARE_STACK, "", 0, "",
                  std::nullopt, "", {}, ""},
        RouteCase{"library_off_with_chapter_data", {"--library=off", chapter_option()}, legacy_manifest, {},
                  TECHNICAL_STACK, "", 0, "", 90.0, "", {}, ""},
        RouteCase{"contacts_with_chapter", {"--contacts=on", chapter_option()}, {}, {}, CONTACT_STACK, "", 15,
                  "fallback", 90.0, "variant_c", {}, ""},
        RouteCase{"contacts_in_story_without_chapter", {"--contacts=on"}, {},
                  [](StandInNeighbours& n) { n.active = true; }, TECHNICAL_STACK, "", 15, "fallback", 90.0, "off", {},
                  "StoryRuntime.active"},
        RouteCase{"practice_of_the_chapter", {}, {}, [](StandInNeighbours& n) { n.practice_catalog = "chapter"; },
                  TECHNICAL_STACK, "", 15, "fallback", 90.0, "", {}, "StoryRuntime.practice_catalog"},
        RouteCase{"nothing_to_build", {}, {}, {}, BARE_STACK, "", 0, "", std::nullopt, "", {}, "StoryRuntime.active"},
        RouteCase{"bad_chapter_builds_the_manifest_file", {"--chapter=game/data/animation/nenhum.json"}, legacy_manifest,
                  {}, LEGACY_STACK, "v1", 2, "built", std::nullopt, "", {"DancerAnimator: capítulo inválido: "}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DancerSetup, TheLegHoldTakesTheActiveVersionsRecordAndTheBuiltClips) {
  DancerRun run(options({"--windmill=v1_antebracos"}));
  DancerAnimator& d = run.enter(legacy_manifest);
  // A fatal check, since the lines after it dereference the pointer.
  ASSERT_TRUE(d.leg_hold());
  EXPECT_TRUE(d.leg_hold()->is_configured());
  EXPECT_DOUBLE_EQ(d.leg_hold()->config().ramp_beats, 0.4);
  EXPECT_DOUBLE_EQ(d.leg_hold()->config().acquire_phase, 0.3);
  EXPECT_DOUBLE_EQ(json::get_num(d.windmill_version, "first_lead_beats"), 0.1);
  EXPECT_EQ(d.library_overrides.at("windmill"), "v1_antebracos");
  ASSERT_TRUE(d.hand_schedule());
  // Compares addresses: the leg hold must read the very sampler the dancer uses, not an equal one
  // of its own.
  EXPECT_EQ(d.leg_hold()->sampler(), d.sampler());
  // The chapter's own manifest has no windmill set: no version and no leg hold.
  DancerRun chapter(options({chapter_option()}));
  EXPECT_TRUE(chapter.enter().windmill_version.empty());
}

// Every clip on this route is reported as a fallback, and a fallback still counts as present:
// resolving the chapter's graph against the library must find a clip for each one it needs,
// without a message.
TEST(DancerSetup, TheChapterRouteLeavesNoClipOfTheChapterGraphMissing) {
  DancerRun run(options({chapter_option()}));
  DancerAnimator& d = run.enter();
  d.setup(chapter_graph(), 90.0);
  EXPECT_TRUE(d.missing_animations.empty());
  EXPECT_TRUE(run.said.lines().empty()) << run.said.lines().front();
}

// Data already set on the dancer wins over the command line. The option asks for 120, but the data
// was made at 100, so 100 must remain. The options are compared as a whole object, which also
// catches any key the set-up might add.
TEST(DancerSetup, OwnersDataIsBuiltAtItsTempoAndTheChapterOptionsAreLeftAlone) {
  DancerRun run(options({chapter_option(), "--chapter-bpm=120"}));
  const Json data = ChapterEngineAdapter::manifest_data(shipped_chapter(), Json::object(), 100.0);
  DancerAnimator& d = run.enter([&](DancerAnimator& dancer) {
    dancer.library_manifest_data = data;
    dancer.chapter_bpm = 100.0;
    dancer.chapter_options = Json{{"bpm", 100.0}};
  });
  EXPECT_DOUBLE_EQ(d.chapter_bpm, 100.0);
  EXPECT_EQ(d.chapter_options, (Json{{"bpm", 100.0}}));
  EXPECT_EQ(d.library_manifest_data, data);
  EXPECT_EQ(d.library_report.size(), 15u);
}

// The dancer's own hand_alignment takes precedence over the --hand-align option: the command line
// says "anatomico" in both rounds, yet "off" and "aim" are what reach the chapter options.
TEST(DancerSetup, HandAlignmentOfTheDancerResolvesIntoTheChapterOptions) {
  for (const auto& [mode, expected] : std::vector<std::pair<std::string, std::string>>{{"off", "off"}, {"aim", "aim"}}) {
    DancerRun run(options({chapter_option(), "--hand-align=anatomico"}));
    DancerAnimator& d = run.enter([&](DancerAnimator& dancer) { dancer.hand_alignment = mode; });
    EXPECT_EQ(json::get_str(d.chapter_options, "hand_alignment"), expected);
  }
}

// --- player avatars ------------------------------------------------------------------------------

struct AvatarCase {
  const char* name;
  // "custom" takes the look given, or loads the stored one when there is none. "auto" builds the
  // avatar only if there is a reason, such as a look marked for use in game or an active story,
  // and otherwise keeps the technical body.
  std::string mode;
  std::optional<AvatarLook> look;
  std::function<void(StandInNeighbours&)> neighbours;
  bool display;
  std::string avatar;           // the body built
  std::string base;             // of avatar_config afterwards
  std::string contact_profile;  // "" : no contact configuration
  // Each entry must occur somewhere among the recorded calls; their order and any further calls
  // are not checked.
  Names asked;
  Names stack;
};

AvatarLook look_of(const std::string& base) { return AvatarConfig::defaults(base); }

class DancerAvatars : public ::testing::TestWithParam<AvatarCase> {};

TEST_P(DancerAvatars, ChoosesTheBodyAndItsContacts) {
  const AvatarCase& c = GetParam();
  TallAvatars tall;
  DancerRun run(options({}, c.display));
  // Installed after the run, which brings neighbours of its own, so that these answer instead.
  // This is why calls are read from tall.calls and not through run.called(). Locals are destroyed
  // in reverse order, so tall outlives its installation.
  ScopedNeighbours installed(tall);
  if (c.neighbours) c.neighbours(tall);
  DancerAnimator& d = run.enter([&](DancerAnimator& dancer) {
    dancer.avatar_mode = c.mode;
    // An empty look is passed on as empty. The set-up then has to fill avatar_config itself, which
    // the base check below relies on for the stored look.
    dancer.avatar_config = c.look;
    legacy_manifest(dancer);
  });
  EXPECT_EQ(d.avatar, c.avatar);
  if (!c.base.empty()) {
    ASSERT_TRUE(d.avatar_config);
    EXPECT_EQ(d.avatar_config->base, c.base);
  }
  for (const std::string& call : c.asked)
    EXPECT_NE(std::find(tall.calls.begin(), tall.calls.end(), call), tall.calls.end()) << call;
  // The body plays every clip the library built, on its own player.
  ASSERT_TRUE(d.player());
  // The player must be the one inside the built model, so that clips copied from the technical
  // body move the skeleton that is shown.
  EXPECT_EQ(d.find_child("Model")->find_first<ClipPlayer>(), d.player());
  for (const auto& [id, r] : d.library_report.entries()) EXPECT_TRUE(d.player()->has_animation(id)) << id;
  EXPECT_TRUE(d.player()->has_animation("ready"));
  EXPECT_EQ(run.order(), c.stack);
  if (c.contact_profile.empty()) {
    EXPECT_FALSE(d.contact_adaptation);
  } else {
    ASSERT_TRUE(d.contact_adaptation);
    EXPECT_EQ(d.contact_adaptation->profile, c.contact_profile);
    EXPECT_EQ(d.contact_adaptation->source, "catalog");
    EXPECT_EQ(d.contact_adaptation->plan, ContactPlan::from_catalog(shipped_chapter()));
    // Copied with the hips scaled to the taller body.
    auto technical = shipped_body();
    EXPECT_NEAR(hips_height(*d.player(), "ready"), 1.1 * hips_height(*technical->find_first<ClipPlayer>(), "ready"), 1e-5);
    // The contact report reads the clip the body plays.
    d.player()->play("ready");
    // The report is filled while a frame is processed, so one frame has to pass between play() and
    // reading it.
    run.tree.process_frame(1.0 / 60.0);
    EXPECT_TRUE(d.contact_report().present);
    EXPECT_EQ(d.contact_report().anim, "ready");
  }
}

// The story row expects no leg hold although the legacy manifest path is set: the chapter data
// takes its place, and that has no windmill set. The other custom rows keep the leg hold and add
// contact adaptation. The last row has no reason to leave the technical body, so it gets neither a
// look nor contacts.
INSTANTIATE_TEST_SUITE_P(
    Cases, DancerAvatars,
    ::testing::Values(
        AvatarCase{"custom_with_contact_profile", "custom", look_of("bboy_modular"), {}, false, "custom",
                   "bboy_modular", "avatar_standard", {"AvatarAssembler.build bboy_modular"}, LEGACY_CONTACT_STACK},
        AvatarCase{"custom_stored_look", "custom", std::nullopt,
                   [](StandInNeighbours& n) { n.saved_look = look_of("bgirl_modular"); }, false, "custom",
                   "bgirl_modular", "avatar_standard", {"AvatarStore.load_config", "AvatarAssembler.build bgirl_modular"},
                   LEGACY_CONTACT_STACK},
        AvatarCase{"auto_look_used_in_all_modes", "auto", look_of("bboy_modular"),
                   [](StandInNeighbours& n) { n.use_in_game = true; }, false, "custom", "bboy_modular",
                   "avatar_standard", {"AvatarStore.use_in_game"}, LEGACY_CONTACT_STACK},
        // A story mission also builds the story's chapter, which the manifest data then holds.
        AvatarCase{"auto_in_a_story_mission", "auto", look_of("bboy_modular"),
                   [](StandInNeighbours& n) { n.active = true; }, false, "custom", "bboy_modular", "avatar_standard",
                   {"StoryRuntime.active"}, CONTACT_STACK},
        AvatarCase{"auto_without_display_look_or_mission", "auto", std::nullopt, {}, false, "technical", "", "",
                   {"AvatarStore.use_in_game", "StoryRuntime.active"}, LEGACY_STACK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DancerSetup, AnAvatarWithoutContactProfileIsAdoptedLikeTheMentor) {
  TallAvatars tall;
  DancerRun run(options({}));
  ScopedNeighbours installed(tall);
  DancerAnimator& d = run.enter([&](DancerAnimator& dancer) {
    dancer.avatar_mode = "custom";
    dancer.avatar_config = look_of("bboy");
  });
  EXPECT_EQ(d.avatar, "custom");
  EXPECT_FALSE(d.contact_adaptation);
  // Copied without hips scaling, then fitted: the clip's own hips height or a lift above it,
  // never the scaled one.
  auto technical = shipped_body();
  const double own = hips_height(*technical->find_first<ClipPlayer>(), "ready");
  // The bounds separate a fitted clip from a scaled one. For an own height of 1.0 the result may
  // lie from 0.999999 up to just under 1.09, which leaves room for a small lift but excludes the
  // scaled 1.1. The small slack below absorbs rounding.
  EXPECT_GE(hips_height(*d.player(), "ready"), own - 1e-6);
  EXPECT_LT(hips_height(*d.player(), "ready"), 1.1 * own - 0.01);
}

// Covers both outcomes of the option. A readable file supplies the look; an unreadable one is
// reported once and the look already on the dancer stays. The two bases differ, so neither result
// can be mistaken for the other.
TEST(DancerSetup, AvatarConfigOptionReadsTheLookFromAFile) {
  TempDir dir;
  const auto file = dir.write("look.json", AvatarConfig::to_json(look_of("bgirl_modular")));
  DancerRun run(options({"--avatar=custom", "--avatar-config=" + file.string()}));
  EXPECT_EQ(run.enter().avatar_config->base, "bgirl_modular");
  DancerRun unreadable(options({"--avatar=custom", "--avatar-config=" + (dir / "nenhum.json").string()}));
  DancerAnimator& d = unreadable.enter([](DancerAnimator& dancer) { dancer.avatar_config = look_of("bboy_modular"); });
  EXPECT_EQ(d.avatar_config->base, "bboy_modular");
  EXPECT_EQ(unreadable.lines_with("DancerAnimator: visual ilegível em ").size(), 1u);
}

// A failed preview is not the end of the choice: it is reported once, and the set-up goes on to
// the avatar mode, here "custom". The recorded call shows that the scene was really tried first.
TEST(DancerSetup, APreviewSceneWithoutAModelIsReportedAndTheChoiceGoesOn) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter([](DancerAnimator& dancer) {
    dancer.preview_avatar_scene = "game/assets/characters/premade/nenhum.glb";
    dancer.avatar_mode = "custom";
    dancer.avatar_config = look_of("bboy_modular");
  });
  EXPECT_EQ(run.lines_with("DancerAnimator: prévia sem malha com skin ou esqueleto").size(), 1u);
  EXPECT_TRUE(run.called("AvatarAssembler.build_premade game/assets/characters/premade/nenhum.glb"));
  EXPECT_EQ(d.avatar, "custom");
}

TEST(DancerSetup, APreviewSceneThatGivesAModelBecomesTheBodyWithScaledHips) {
  DancerRun run(options({}));
  run.neighbours.premade = [](const std::string&) {
    auto model = StandInNeighbours::technical_avatar(AvatarConfig::defaults());
    Skeleton* s = model->find_first<Skeleton>();
    // Works on a copy of the rest pose, so it has to be written back. Only the height is lowered,
    // to nine tenths, which gives a hips ratio other than 1 for the clips to be scaled by.
    Xform rest = s->bone_rest(s->find_bone("hips"));
    rest.origin.y *= 0.9f;
    s->set_bone_rest(s->find_bone("hips"), rest);
    return model;
  };
  DancerAnimator& d = run.enter([](DancerAnimator& dancer) {
    dancer.preview_avatar_scene = "premade";
    dancer.avatar_mode = "meshy";  // the preview comes first
  });
  EXPECT_EQ(d.avatar, "preview");
  EXPECT_TRUE(run.said.lines().empty());
  auto technical = shipped_body();
  EXPECT_NEAR(hips_height(*d.player(), "ready"), 0.9 * hips_height(*technical->find_first<ClipPlayer>(), "ready"), 1e-5);
}

// --- failures ------------------------------------------------------------------------------------

TEST(DancerSetup, WithoutAClipPlayerTheSetUpStops) {
  DancerRun run(options({}));
  auto d = std::make_unique<DancerAnimator>();
  std::unique_ptr<Node3D> model = shipped_body();
  // The returned owner is dropped, which destroys the player. The model keeps its skeleton, so the
  // later checks can tell a set-up that stopped from a body that had no bones.
  model->remove_child(model->find_first<ClipPlayer>());
  d->add_child(std::move(model));
  // Entering the tree starts the set-up at once, so the message is there on the next line. The
  // tree now owns the dancer and this pointer only borrows it.
  DancerAnimator* dancer = run.tree.root()->add_child(std::move(d));
  EXPECT_EQ(run.said.lines(), Names{"DancerAnimator: modelo sem AnimationPlayer"});
  EXPECT_FALSE(dancer->skeleton());
  EXPECT_FALSE(dancer->anticipation());
  EXPECT_TRUE(dancer->find_first<Skeleton>()->modifier_order().empty());
  // Nothing is set up a second time when the dancer enters a tree again.
  std::unique_ptr<Node> out = run.tree.root()->remove_child(dancer);
  run.tree.root()->add_child(std::move(out));
  EXPECT_EQ(run.said.lines().size(), 1u);
}

// The profile belongs to the avatar and the plan to the chapter, so losing the chapter file costs
// only the plan. Contact adaptation stays enabled with an empty plan, and the loss is reported
// once.
TEST(DancerSetup, AChapterWithoutCatalogForTheContactsLeavesTheAvatarsProfileWithoutPlan) {
  DataRoot data;
  data.remove("game/data/animation/chapter_01.json");
  DancerRun run(options({}), &data);
  DancerAnimator& d = run.enter([](DancerAnimator& dancer) {
    dancer.avatar_mode = "custom";
    dancer.avatar_config = look_of("bboy_modular");
  });
  EXPECT_EQ(run.lines_with("DancerAnimator: capítulo sem catálogo para os contatos: ").size(), 1u);
  ASSERT_TRUE(d.contact_adaptation);
  EXPECT_EQ(d.contact_adaptation->profile, "avatar_standard");
  EXPECT_TRUE(d.contact_adaptation->plan.empty());
  EXPECT_TRUE(d.is_contact_adaptation_enabled());
}

// Compares through JSON, so every field that is written out counts, defaults included. The single
// warning is counted after both calls, which shows that the successful one gave none.
TEST(DancerSetup, ChapterContactConfigIsTheCatalogsPlanAtFullStrength) {
  console::Capture said;
  const auto config = DancerAnimator::chapter_contact_config(DancerAnimator::WEB_CHAPTER);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->to_json(), (ContactAdaptationConfig::from_json(Json{{"strength", 1.0},
                                                                          {"plan", ContactPlan::from_catalog(shipped_chapter())},
                                                                          {"source", "catalog"}})
                                    ->to_json()));
  EXPECT_FALSE(DancerAnimator::chapter_contact_config("game/data/animation/nenhum.json"));
  EXPECT_EQ(said.warnings().size(), 1u);
  EXPECT_TRUE(said.contains("DancerAnimator: capítulo sem catálogo para os contatos: "));
}

TEST(DancerSetup, ChapterManifestFromArgs) {
  console::Capture said;
  const Json options = ChapterEngineAdapter::options_from_args({"--chapter-bpm=100"});
  // A tempo alone does not ask for a chapter: without --chapter the result is empty and nothing is
  // said. An unreadable chapter is also empty but leaves a message, so callers cannot tell the two
  // apart by the result.
  EXPECT_TRUE(DancerAnimator::chapter_manifest_from_args({"--chapter-bpm=100"}, options).empty());
  EXPECT_EQ(DancerAnimator::chapter_manifest_from_args({chapter_option()}, options),
            ChapterEngineAdapter::manifest_data(shipped_chapter(), Json::object(), 100.0, options));
  // Checked before the failing call, so that the one line counted afterwards can only come from
  // that call.
  EXPECT_TRUE(said.lines().empty());
  EXPECT_TRUE(DancerAnimator::chapter_manifest_from_args({"--chapter=game/data/animation/nenhum.json"}, options).empty());
  EXPECT_EQ(said.lines().size(), 1u);
  EXPECT_TRUE(said.contains("DancerAnimator: capítulo inválido: "));
}

// --- the scene --------------------------------------------------------------------------------

TEST(DancerScene, TheRegisteredSceneIsADancerWithTheTechnicalBody) {
  SceneRegistry registry;
  DancerAnimator::register_scene(registry);
  std::unique_ptr<Node> scene = registry.instance(DancerAnimator::SCENE_PATH);
  auto* dancer = dynamic_cast<DancerAnimator*>(scene.get());
  ASSERT_TRUE(dancer);
  EXPECT_EQ(dancer->avatar_mode, "technical");
  // This is the tempo before any set-up; the chapter routes replace it, for instance with 90.
  EXPECT_DOUBLE_EQ(dancer->chapter_bpm, 95.0);
  EXPECT_TRUE(dancer->library_manifest.empty());
  Node* model = dancer->find_child("Model");
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->find_first<Skeleton>());
  EXPECT_TRUE(model->find_first<ClipPlayer>());
  // An instance from the registry is in no tree yet, so it has its body but no set-up. This leaves
  // room to change its fields before it enters.
  EXPECT_FALSE(dancer->is_set_up());
}

TEST(DancerScene, TheDesktopTreeHoldsNoPackagedClipLibrary) {
  // A packaged clip library in the tree would send every desktop dancer down the packaged path.
  EXPECT_FALSE(files::exists(paths::project_root() / std::string(DancerAnimator::WEB_CLIPS)));
  EXPECT_FALSE(files::exists(paths::project_root() / std::string(DancerAnimator::WEB_ASSETS)));
  ScopedHostInfo desktop(options({}));
  EXPECT_FALSE(DancerAnimator::uses_packaged_library());
  // Laid over the desktop host for the rest of the test. Neither packaged path exists in this
  // tree, so the differing answers come from the host information: the web flag alone is enough to
  // choose the packaged library.
  ScopedHostInfo web(options({}, false, true));
  EXPECT_TRUE(DancerAnimator::uses_packaged_library());
}

}  // namespace
}  // namespace zel
