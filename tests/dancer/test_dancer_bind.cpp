// Binding a set-up dancer to a move graph and a tempo (setup), the pose reset and the
// anticipation switch, on the technical body with the legacy manifest built in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files.hpp"
#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "dancer/anticipation_rig.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "dancer_fixture.hpp"

namespace zel {
namespace {

using namespace test;
using Names = std::vector<std::string>;

// Passed to run.enter as its callback, this names the library the dancer is built from. The tests
// that look up "windmill" by name or need the leg hold depend on it.
void legacy_manifest(DancerAnimator& d) { d.library_manifest = std::string(MoveLibrary::DEFAULT_MANIFEST); }

// A graph whose clips show the loop rules: "six_step" is the own clip of a looping move and,
// later, an entry clip of a move that does not loop; "cc" is only an entry clip of a looping
// move; "nope" is named twice and exists nowhere.
std::shared_ptr<const MoveGraph> loop_graph(const std::string& anticipation = "") {
  auto catalog = json::parse(R"({
    "catalog_version": "loops",
    "stances": [{"id": "standing"}, {"id": "ground"}],
    "moves": [
      {"id": "ready", "family": "idle", "animation": "ready", "entry_stances": ["standing"], "exit_stance": "standing",
       "duration_beats": 4.0, "loopable": true},
      {"id": "six", "family": "footwork", "animation": "six_step", "entry_stances": ["ground"], "exit_stance": "ground",
       "duration_beats": 4.0, "loopable": true, "input": {"action": "footwork"}, "entry_animations": {"standing": "cc"}},
      {"id": "mill", "family": "power", "animation": "windmill", "entry_stances": ["ground"], "exit_stance": "ground",
       "duration_beats": 2.0, "loopable": true, "input": {"action": "power"}},
      {"id": "baby", "family": "freeze", "animation": "baby_freeze", "entry_stances": ["ground"], "exit_stance": "ground",
       "duration_beats": 2.0, "input": {"action": "freeze"}, "entry_animations": {"ground": "six_step", "standing": "nope"}},
      {"id": "ghost", "family": "freeze", "animation": "nope", "entry_stances": ["ground"], "exit_stance": "ground",
       "duration_beats": 2.0, "input": {"action": "freeze", "modifier": "mod_a"}}
    ],
    "bridges": [{"id": "drop", "from": "standing", "to": "ground", "duration_beats": 1.0, "animation": "drop"}]
  })");
  // The parsed catalog is copied so that the profile path can be added before the graph is built.
  // Each test can then point at its own anticipation file while the moves stay the same.
  Json c = *catalog;
  c["anticipation_profiles"] = anticipation;
  return MoveGraph::from_dict(c);
}

// The looked-up clip is dereferenced without a check, so pass only names that the player has,
// never "nope".
LoopMode loop_of(const DancerAnimator& d, const std::string& clip) { return d.player()->get_animation(clip)->loop_mode; }

TEST(DancerBind, LoopModesFollowTheLastMentionAndMissingClipsAreListedPerMention) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter(legacy_manifest);
  // Every clip starts out linear, so a none found below can only have been written by setup, and a
  // clip the graph does not name can show that it was left alone.
  for (const std::string& id : d.player()->animation_list()) d.player()->get_animation(id)->loop_mode = LoopMode::linear;
  d.setup(loop_graph(), 95.0);
  EXPECT_EQ(loop_of(d, "ready"), LoopMode::linear);
  EXPECT_EQ(loop_of(d, "windmill"), LoopMode::linear);
  EXPECT_EQ(loop_of(d, "six_step"), LoopMode::none);  // the later entry clip of "baby" wins
  EXPECT_EQ(loop_of(d, "cc"), LoopMode::none);        // an entry clip, not the move's own
  EXPECT_EQ(loop_of(d, "baby_freeze"), LoopMode::none);
  EXPECT_EQ(loop_of(d, "drop"), LoopMode::none);
  EXPECT_EQ(loop_of(d, "toprock_cmu_01"), LoopMode::linear);  // not named: left as it was
  // One entry comes from the standing entry clip of "baby" and the other from the own clip of
  // "ghost"; the list keeps both and does not merge equal names.
  EXPECT_EQ(d.missing_animations, (Names{"nope", "nope"}));
  // The whole list is compared: both mentions share a single warning, and any further warning
  // would fail here too.
  EXPECT_EQ(run.said.warnings(), Names{"DancerAnimator: animações ausentes: nope, nope"});
  // A second setup starts the list afresh.
  run.said.clear();
  d.setup(chapter_graph(), 90.0);
  // Only "nope" is counted, so the check makes no claim that the legacy library holds every clip
  // of the chapter graph.
  EXPECT_EQ(std::count(d.missing_animations.begin(), d.missing_animations.end(), "nope"), 0);
  EXPECT_EQ(d.graph(), chapter_graph());
}

TEST(DancerBind, TempoSetsTheSpeedsAndABadTempoIsRefused) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter(legacy_manifest);
  ASSERT_TRUE(d.leg_hold());
  d.setup(loop_graph(), 120.0);
  EXPECT_DOUBLE_EQ(d.bpm(), 120.0);
  // At 120 bpm a beat lasts 60 / 120 = 0.5 s, the layer's figure below, and the speed of 2.0 is
  // 120 / 60, its reciprocal.
  EXPECT_DOUBLE_EQ(d.base_speed(), 2.0);
  EXPECT_DOUBLE_EQ(d.player()->speed_scale, 2.0);
  EXPECT_DOUBLE_EQ(d.anticipation()->seconds_per_beat, 0.5);
  EXPECT_DOUBLE_EQ(d.leg_hold()->bpm, 120.0);
  // The spin of the anticipation follows the windmill clip's turn.
  EXPECT_EQ(d.modifier()->spin_sign,
            AnticipationRig::spin_sign_of(*d.player()->get_animation("windmill"), d.player()->root_motion_track()));
  EXPECT_EQ(d.player()->root_motion_track(), "Skeleton:root");
  // NaN needs its own case because it compares false with everything: a guard written as bpm <= 0
  // would stop the other two values and let it through.
  for (double bad : {0.0, -90.0, std::nan("")}) {
    // Clearing the log in each round makes the count of one warning belong to this bad value
    // alone.
    run.said.clear();
    d.setup(loop_graph(), bad);
    // A refused tempo leaves the one from the last good setup in force, not a default.
    EXPECT_DOUBLE_EQ(d.bpm(), 120.0);
    EXPECT_EQ(run.lines_with("DancerAnimator: andamento inválido: ").size(), 1u);
  }
}

TEST(DancerBind, TheRosterIsLoadedForARosterIdOrTheMentorsBody) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter();
  d.setup(loop_graph(), 95.0);
  EXPECT_FALSE(d.roster());
  d.roster_id = "tavico";
  d.setup(loop_graph(), 95.0);
  ASSERT_TRUE(d.roster());
  // With the id cleared, the avatar set next is the only one of the two conditions that holds.
  d.roster_id.clear();
  d.avatar = "meshy";
  d.setup(loop_graph(), 95.0);
  EXPECT_TRUE(d.roster());
}

TEST(DancerBind, TheAnticipationCatalogIsReadAgainOnlyWhenItsVersionDiffers) {
  // Declared before the run, which takes its address, so it is destroyed after the run.
  DataRoot data;
  const auto base = json::load_object(data / std::string(AnticipationLayer::DEFAULT_PATH));
  ASSERT_TRUE(base);
  // Both variants start as copies of the default catalog, so they stay complete and differ from it
  // only in the fields set here.
  Json same = *base, other = *base;
  same["attack_s"] = 0.5;  // same version: never read
  other["version"] = "anticipation_v2";
  other["attack_s"] = 0.4;
  data.write("game/resources/anticipation/same.json", json::dump(same));
  data.write("game/resources/anticipation/other.json", json::dump(other));
  DancerRun run(options({}), &data);
  DancerAnimator& d = run.enter();
  // Read before any setup, this is the value from the catalog loaded on entry. Comparing with it
  // avoids a fixed number, but the check tells the files apart only while the default attack_s is
  // neither 0.5 nor 0.4.
  const double loaded = d.anticipation()->attack_s;
  d.setup(loop_graph("game/resources/anticipation/same.json"), 95.0);
  EXPECT_DOUBLE_EQ(d.anticipation()->attack_s, loaded);
  d.setup(loop_graph("game/resources/anticipation/other.json"), 95.0);
  EXPECT_EQ(d.anticipation()->version, "anticipation_v2");
  EXPECT_DOUBLE_EQ(d.anticipation()->attack_s, 0.4);
  d.setup(loop_graph(), 95.0);  // the default path, another version again
  EXPECT_EQ(d.anticipation()->version, json::get_str(*base, "version"));
  EXPECT_DOUBLE_EQ(d.anticipation()->attack_s, loaded);
}

TEST(DancerBind, ResetPoseReturnsToTheOriginAndARestartReturnsTheBonesToRest) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter(legacy_manifest);
  d.setup(loop_graph(), 95.0);
  Skeleton& s = *d.skeleton();
  const int chest = s.find_bone("chest");
  // Puts the dancer in a state where every part of a reset shows: moved and turned, mid-clip, with
  // a live preparation and an armed blend. An ASSERT inside a lambda leaves only the lambda, so
  // the test body carries on after a failure here.
  auto prepare = [&] {
    d.set_position({1.0f, 0.0f, 2.0f});
    d.set_quaternion(glm::angleAxis(1.0f, glm::vec3(0, 1, 0)));
    d.player()->play("windmill");
    run.tree.process_frame(0.2);
    d.anticipation()->begin(1, "accent", 0.0, 1.0);
    // Arming comes before the extra frame because the skeleton's modifier pass runs within a
    // frame; without it there would be no capture for the resets to keep or drop.
    d.inertial()->arm(0.5);
    run.tree.process_frame(1.0 / 60.0);
    ASSERT_TRUE(d.inertial()->is_blending() || d.inertial()->last_capture());
  };
  prepare();
  d.reset_pose();
  // A tolerance of zero asks for the exact identity, not a transform close to it.
  EXPECT_TRUE(d.transform().is_equal_approx(Xform(), 0.0f));
  EXPECT_TRUE(d.anticipation()->preps.empty());
  EXPECT_TRUE(d.player()->is_playing());
  // The plain reset keeps the clip playing and the blend's capture; the restart below drops both.
  EXPECT_TRUE(d.inertial()->last_capture());

  // The first reset has already cleared the position and the preparations, so the state is built
  // again to give the restart something to undo.
  prepare();
  d.reset_pose(true);
  EXPECT_TRUE(d.transform().is_equal_approx(Xform(), 0.0f));
  EXPECT_FALSE(d.player()->is_playing());
  EXPECT_FALSE(d.inertial()->is_blending());
  EXPECT_FALSE(d.inertial()->last_capture());
  // The base pose is read, not the shown one, so the modifiers' work does not enter the
  // comparison, and the match must be exact.
  EXPECT_TRUE(s.bone_base_pose(chest).rotation == s.bone_rest_pose(chest).rotation);
}

TEST(DancerBind, TheAnticipationSwitchTurnsLayerAndModifierTogether) {
  DancerRun run(options({}));
  DancerAnimator& d = run.enter();
  d.setup(loop_graph(), 95.0);
  ASSERT_TRUE(d.modifier() && d.modifier()->rig);
  EXPECT_TRUE(d.is_anticipation_enabled());
  EXPECT_TRUE(d.modifier()->active);
  EXPECT_EQ(d.modifier()->layer, d.anticipation());
  // A live preparation is needed first, or the empty list after switching off would prove nothing.
  d.anticipation()->begin(1, "accent", 0.0, 1.0);
  ASSERT_FALSE(d.anticipation()->preps.empty());
  d.set_anticipation_enabled(false);
  EXPECT_FALSE(d.is_anticipation_enabled());
  EXPECT_FALSE(d.modifier()->active);
  EXPECT_TRUE(d.anticipation()->preps.empty());
  // A new id is used, so the refusal cannot be put down to repeating preparation 1.
  EXPECT_FALSE(d.anticipation()->begin(2, "accent", 0.0, 1.0));
  d.set_anticipation_enabled(true);
  EXPECT_TRUE(d.is_anticipation_enabled());
  EXPECT_TRUE(d.modifier()->active);
}

}  // namespace
}  // namespace zel
