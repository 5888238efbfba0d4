// The clip library builder on small sources our exporter writes: a four-bone rig whose clips move
// the hips, read as beats or as seconds. Cutting, the beat grid and exact keys, joining, root
// motion, hand corrections, sets and their versions, fallbacks and the refusals of sources and
// parts that cannot be used.
#include <gtest/gtest.h>

#include <cmath>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "dancer/move_library.hpp"
#include "dancer/vur_hand_correction.hpp"
#include "engine/math/rotation.hpp"
#include "rig_fixture.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::position_keys;
using test::rotation_keys;
using test::turn_deg;

// Sources live in a temporary project root for the test's length.
using test::RootGuard;

// "walk": 4 units, the hips travel 1 along +X while the chest turns 80 degrees about +Z; keys
// every 0.5 unit and one more at 1.25 (for exact keys). "turn": 2 units, the hips face +X.
std::vector<std::shared_ptr<Clip>> source_clips() {
  auto walk = std::make_shared<Clip>("walk", 4.0);
  std::vector<std::pair<double, glm::vec3>> hips;
  std::vector<std::pair<double, glm::quat>> chest;
  for (double t : {0.0, 0.5, 1.0, 1.25, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0}) {
    // The hips' x is the source time times 0.25, so a sampled position tells which source moment
    // it came from: x 0.5 is time 2.0, and x 0.125 is time 0.5. The reverse and joining tests read
    // their expected numbers off this.
    hips.emplace_back(t, glm::vec3(float(t) * 0.25f, 0.9f, 0.0f));
    chest.emplace_back(t, turn_deg(float(t) * 20.0f, {0, 0, 1}));
  }
  position_keys(*walk, "hips", hips);
  rotation_keys(*walk, "chest", chest);
  auto turn = std::make_shared<Clip>("turn", 2.0);
  // Both keys hold the same quarter turn about +Y, which takes +Z to +X, so the heading stays
  // constant while the hips travel along +Z. A part joined after this clip has to pick up a ground
  // position and a heading that both differ from the origin's.
  rotation_keys(*turn, "hips", {{0.0, turn_deg(90, {0, 1, 0})}, {2.0, turn_deg(90, {0, 1, 0})}});
  position_keys(*turn, "hips", {{0.0, {0.0f, 0.9f, 0.0f}}, {2.0, {0.0f, 0.9f, 1.0f}}});
  return {walk, turn};
}

// Writes the source files into a temporary directory before each test, then builds manifests that
// name them by relative path. Tests go through build(), or set their own RootGuard when they need
// another root or want to keep the library.
class MoveLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto src = test::fixture_model(test::four_bone_rig(), source_clips());
    test::write_glb(*src.root, dir / "src.glb");
    // The same bytes under another extension, for the test of the .glbanim loading path.
    std::filesystem::copy_file(dir / "src.glb", dir / "src.glbanim");
    // Two skeletons: the model and a copy of its skeleton beside it.
    auto two = test::fixture_model(test::four_bone_rig(), source_clips());
    test::build_bones(*two.root->make_child<Skeleton>("Other"), test::four_bone_rig());
    test::write_glb(*two.root, dir / "two.glb");
    // The standard bones in another order (each still under its own parent).
    auto bones = test::four_bone_rig();
    // Only the order of the list changes. Names and parents still match, so the refusal in the
    // "reordered_rig" case comes from bone order alone.
    std::swap(bones[2], bones[3]);
    auto reordered = test::fixture_model(bones, source_clips());
    test::write_glb(*reordered.root, dir / "reordered.glb");
    // The reference rig handed to each library, made from the plain four bones without clips. If
    // it cannot be made, the fatal assertion in SetUp keeps the test body from running with a null
    // sampler.
    standard = PoseSampler::from_model(*test::fixture_model(test::four_bone_rig()).root);
    ASSERT_TRUE(standard);
  }

  // The target: the four-bone rig with a hand (which the sources lack: it takes its rest), a helper
  // and a finger bone, and procedural clips "proc_a"
  // (the chest turned 30 degrees) and "proc_b" (turned 60).
  test::FixtureModel target() {
    // Each call makes new clips and a new model, so one build cannot see what another put into its
    // player.
    auto a = std::make_shared<Clip>("proc_a", 1.0);
    rotation_keys(*a, "chest", {{0.0, turn_deg(30, {1, 0, 0})}});
    // The length of 1.0 matters: the fallback test uses it to tell this procedural clip from a
    // built one of 2.0.
    auto b = std::make_shared<Clip>("proc_b", 1.0);
    rotation_keys(*b, "chest", {{0.0, turn_deg(60, {1, 0, 0})}});
    auto bones = test::four_bone_rig();
    bones.push_back({"hand.L", "chest", {0.25f, 0.2f, 0.0f}, turn_deg(-90, {0, 0, 1})});
    bones.push_back({"elbow.L", "chest", {0.1f, 0.1f, 0.0f}});
    bones.push_back({"index_01.L", "chest", {0.0f, 0.05f, 0.0f}});
    return test::fixture_model(bones, {a, b}, false);
  }

  // Both standing sources read the same file. "src" names no unit and is read as beats, while
  // "secs" is converted from seconds. "src" also carries the label "fixture"; "secs" has none, so
  // reports show its id instead.
  Json manifest(Json clips, Json sets = Json::object(), Json extra_sources = Json::object()) const {
    Json sources = {{"src", {{"path", "src.glb"}, {"loader", "gltf_library"}, {"origin", "fixture"}}},
                    {"secs", {{"path", "src.glb"}, {"loader", "gltf_library"}, {"unit", "seconds"}}}};
    // Assigning by key means an extra source with the id "src" or "secs" would replace the
    // standing one.
    for (auto it = extra_sources.begin(); it != extra_sources.end(); ++it) sources[it.key()] = it.value();
    return {{"sources", sources}, {"clips", clips}, {"sets", sets}};
  }

  // Runs one whole build on a fresh target and returns its report. A test that also wants to look
  // at the resulting clips passes `out`, which receives the model after the build.
  BuildReport build(const Json& m, std::map<std::string, std::string> overrides = {}, double bpm = 95.0,
                    test::FixtureModel* out = nullptr) {
    // The manifest's paths are relative, so the project root has to point at the temporary
    // directory before the library loads a source, and stay there until build_into returns.
    RootGuard root(dir.path());
    auto t = target();
    MoveLibrary library(m, std::move(overrides), bpm, standard);
    BuildReport r = library.build_into(*t.player, *t.skeleton);
    if (out) *out = std::move(t);
    return r;
  }

  test::TempDir dir;
  std::shared_ptr<const PoseSampler> standard;
};

// A null argument leaves its key out altogether, which makes the library use its own default: the
// start of the clip, its end, or the length of the cut. A beats value of 0.0 is not null and is
// written, which the "zero_beats" case relies on.
Json part(const char* source, const char* clip, Json from = nullptr, Json to = nullptr, Json beats = nullptr) {
  Json p = {{"source", source}, {"clip", clip}};
  if (!from.is_null()) p["from"] = from;
  if (!to.is_null()) p["to"] = to;
  if (!beats.is_null()) p["beats"] = beats;
  return p;
}

// --- grids, units, exact keys ------------------------------------------------------------------

struct GridCase {
  // `keys` is the count expected on each track, `length` is in beats, and `detail` is the exact
  // text of the report, with times rounded to two decimals.
  const char* name;
  Json parts;
  bool exact;
  std::size_t keys;
  double length;
  const char* detail;
};

// The fixture is a plain Test, so the parameter comes in through WithParamInterface rather than
// TestWithParam.
class BeatGrid : public MoveLibraryTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(BeatGrid, CutsPartsIntoFramesOfTheRightCountAndLength) {
  const GridCase& c = GetParam();
  test::FixtureModel t;
  // The tempo of 95 matters to the "seconds" case alone: 1.2 s * 95 / 60 = 1.9 beats. The parts in
  // beats keep their length at any tempo.
  const BuildReport r = build(manifest({{"clip", {{"parts", c.parts}, {"exact_keys", c.exact}}}}), {}, 95.0, &t);
  ASSERT_EQ(r.status_of("clip"), "built") << r.find("clip")->detail;
  EXPECT_EQ(r.find("clip")->detail, c.detail);
  auto clip = t.player->get_animation("clip");
  ASSERT_TRUE(clip);
  EXPECT_NEAR(clip->length, c.length, 1e-9);
  EXPECT_NEAR(clip->step, 1.0 / 30.0, 1e-12);
  // One rotation track per bone but the helper and the finger, and positions for root and hips.
  ASSERT_EQ(clip->track_count(), 7u);
  // The key count is the same on each track, even for bones the source clip does not animate and
  // for "hand.L", which the source rig lacks. The seven tracks are five rotations (four rig bones
  // and the hand) and two positions.
  for (const Track& tr : clip->tracks()) {
    EXPECT_EQ(tr.key_count(), c.keys) << tr.path();
    EXPECT_EQ(tr.node_path(), "Skeleton");
  }
  EXPECT_GE(clip->find_track("Skeleton:root", TrackType::position), 0);
  EXPECT_GE(clip->find_track("Skeleton:hips", TrackType::position), 0);
  // A negative index means there is no such track. The built clip leaves helper and finger bones
  // alone, although the target skeleton has them.
  EXPECT_LT(clip->find_bone_track("elbow.L", TrackType::rotation), 0);
  EXPECT_LT(clip->find_bone_track("index_01.L", TrackType::rotation), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, BeatGrid,
    ::testing::Values(
        GridCase{"two_beats", Json::array({part("src", "walk", 0.0, 2.0)}), false, 61, 2.0,
                 "src:walk[0.00→2.00]=2.00b"},
        GridCase{"two_joined", Json::array({part("src", "walk", 0.0, 2.0), part("src", "walk", 2.0, 4.0)}), false,
                 121, 4.0, "src:walk[0.00→2.00]=2.00b, src:walk[2.00→4.00]=2.00b"},
        GridCase{"tiny", Json::array({part("src", "walk", 0.0, 0.01)}), false, 2, 1.0 / 30.0,
                 "src:walk[0.00→0.01]=0.01b"},
        GridCase{"seconds", Json::array({part("secs", "walk", 0.0, 1.2)}), false, 58, 57.0 / 30.0,
                 "secs:walk[0.00→1.20]=1.90b"},
        GridCase{"whole_clip", Json::array({part("src", "turn")}), false, 61, 2.0, "src:turn[0.00→2.00]=2.00b"},
        GridCase{"from_end", Json::array({part("src", "walk", "end", 3.0)}), false, 31, 1.0,
                 "src:walk[4.00→3.00]=1.00b"},
        GridCase{"stretched", Json::array({part("src", "walk", 0.0, 2.0, 0.5)}), false, 16, 0.5,
                 "src:walk[0.00→2.00]=0.50b"},
        // Exact keys: both ends and the 44 keys between of a clip sampled 30 times a second.
        GridCase{"exact", Json::array({part("src", "walk", 0.2, 1.7)}), true, 46, 1.5, "src:walk[0.20→1.70]=1.50b"},
        GridCase{"exact_two_parts", Json::array({part("src", "walk", 0.0, 1.0), part("src", "walk", 1.0, 2.0)}), true,
                 61, 2.0, "src:walk[0.00→1.00]=1.00b, src:walk[1.00→2.00]=1.00b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoveLibraryTest, ExactKeysKeepTheSourceTimesAndBackwardsPartsPlayInReverse) {
  test::FixtureModel t;
  // Sampled twice a second: keys at 0.5, 1.0 and 1.5 between 0.2 and 1.7.
  const Json slow = {{"slow", {{"path", "src.glb"}, {"loader", "gltf_library"}, {"bake_fps", 2}}}};
  // "exact" stretches 1.5 source units over 3 beats, so key distances double and must not snap to
  // the 1/30 grid. "back" has `from` after `to`: its length is the absolute difference, 1.5 beats,
  // and it runs from source time 2.0 down to 0.5.
  const BuildReport r = build(manifest({{"exact", {{"parts", {part("slow", "walk", 0.2, 1.7, 3.0)}}, {"exact_keys", true}}},
                                        {"back", {{"parts", {part("src", "walk", 2.0, 0.5)}}}}},
                                       Json::object(), slow),
                              {}, 95.0, &t);
  ASSERT_EQ(r.status_of("exact"), "built") << r.find("exact")->detail;
  auto exact = t.player->get_animation("exact");
  const Track& hips = exact->track(std::size_t(exact->find_bone_track("hips", TrackType::position)));
  // The source keys 0.5, 1.0 and 1.5 land at 0.3 * 2, 0.8 * 2 and 1.3 * 2, between the two ends of
  // the cut. The ends get keys of their own although the source has none at 0.2 or 1.7.
  const std::vector<double> want = {0.0, 0.6, 1.6, 2.6, 3.0};  // |t - 0.2| * 3 / 1.5
  ASSERT_EQ(hips.key_count(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(hips.key_time(k), want[k], 1e-6) << k;
  EXPECT_NEAR(hips.key_vec3(2).x, 0.25f, 1e-5f);  // the source key at 1.0

  auto back = t.player->get_animation("back");
  ASSERT_TRUE(back);
  const int bh = back->find_bone_track("hips", TrackType::position);
  // Clip time 0 shows the far end of the cut: 2.0 * 0.25 = 0.5. At clip time 1.5 the source has
  // run back to 0.5, which gives 0.125.
  EXPECT_NEAR(back->vec3_at(std::size_t(bh), 0.0).x, 0.5f, 1e-5f);   // source at 2.0
  EXPECT_NEAR(back->vec3_at(std::size_t(bh), 1.5).x, 0.125f, 1e-5f);  // source at 0.5
}

TEST(SourceKeyTimes, BothEndsAndTheKeysStrictlyBetween) {
  Clip c("k", 3.0);
  // The keys at 1.00005 here and 2.99995 on the next track lie 0.00005 inside the range, too near
  // an end to count, so they do not make a near-duplicate of the end's own key. The key at 0.0
  // falls outside the range.
  rotation_keys(c, "a", {{0.0, glm::quat(1, 0, 0, 0)}, {1.00005, glm::quat(1, 0, 0, 0)}, {2.0, glm::quat(1, 0, 0, 0)}});
  rotation_keys(c, "b", {{1.23456789, glm::quat(1, 0, 0, 0)}, {2.99995, glm::quat(1, 0, 0, 0)}});
  position_keys(c, "a", {{1.5, glm::vec3(0.0f)}});  // positions do not count
  // Times from both rotation tracks merge into one sorted list, rounded to five decimals:
  // 1.23456789 becomes 1.23457. The comparison is exact, so the rounding must give the same double
  // as the literal.
  EXPECT_EQ(MoveLibrary::source_key_times(c, 1.0, 3.0), (std::vector<double>{1.0, 1.23457, 2.0, 3.0}));
  // Swapped ends give the same times in descending order, as a part played in reverse needs them.
  EXPECT_EQ(MoveLibrary::source_key_times(c, 3.0, 1.0), (std::vector<double>{3.0, 2.0, 1.23457, 1.0}));
}

// --- joining and root motion -------------------------------------------------------------------

TEST_F(MoveLibraryTest, AJoinedPartContinuesFromTheHipsGroundPositionAndHeading) {
  test::FixtureModel t;
  // The two parts disagree on purpose where they meet: the turn ends away from the origin facing
  // +X, while the walk starts at x 0 facing +Z. Without alignment the hips would jump back at beat
  // 2.
  const BuildReport r = build(manifest({{"joined", {{"parts", {part("src", "turn"), part("src", "walk", 0.0, 2.0)}}}}}),
                              {}, 95.0, &t);
  ASSERT_EQ(r.status_of("joined"), "built") << r.find("joined")->detail;
  // Samples the built clip through the model itself, so the root's motion and the hips' remaining
  // local motion are combined again before being compared.
  auto s = PoseSampler::from_model(*t.root);
  ASSERT_TRUE(s);
  // The turn ends at (0, 0.9, 1) facing +X; the walk's first frame is dropped and its travel
  // along +X continues along +X from there.
  const Pose end_of_turn = s->pose("joined", 2.0, true);
  EXPECT_NEAR(glm::length(end_of_turn.at("hips").origin - glm::vec3(0.0f, 0.9f, 1.0f)), 0.0f, 1e-4f);
  // The walk goes to the walker's left (+X while facing +Z): -Z once turned to face +X.
  const Pose later = s->pose("joined", 4.0, true);
  // Two units of walk cover 2 * 0.25 = 0.5, so z goes from 1.0 to 0.5, while the height stays at
  // the source's 0.9.
  EXPECT_NEAR(glm::length(later.at("hips").origin - glm::vec3(0.0f, 0.9f, 0.5f)), 0.0f, 1e-3f);
  // The walk has no rotation keys for the hips, so it adds no turn of its own and the heading must
  // stay where the turn left it.
  EXPECT_NEAR(heading(later.at("hips")), heading(end_of_turn.at("hips")), 1e-4);
  // The chest eases in from the turn's last frame (its rest, 20 degrees from the walk's first).
  const float chest_turn = angle_between(s->pose("joined", 2.0, true).at("chest").rotation(),
                                         s->pose("joined", 2.0 + 1.0 / 30.0, true).at("chest").rotation());
  // Without easing, this single step would show nearly the full 20 degrees. The walk's own chest
  // motion adds only 20 / 30, about 0.67 degrees, in that time, which leaves room under the limit
  // of 2.
  EXPECT_LT(rad_to_deg(chest_turn), 2.0);
  // 61 keys for the turn and 60 for the walk, whose first frame would repeat the seam.
  EXPECT_EQ(t.player->get_animation("joined")->track(0).key_count(), 121u);
}

TEST(RootMotion, MovesTheHipsGroundTravelAndHeadingOntoTheRoot) {
  ClipFrames f;
  // Each frame holds one rotation and position per bone, in the order of this list.
  f.bones = {"root", "hips", "chest"};
  const glm::quat face_x = turn_deg(90, {0, 1, 0});
  // Tilts the hips' forward axis 80 degrees towards straight up. Just cos 80, about 0.17 of it,
  // still lies along the ground, so the heading has to be found from a small remainder and the
  // lean must stay on the hips.
  const glm::quat lean = turn_deg(-80, {1, 0, 0});
  // The root already has a turn and a place of its own, so the two bones must be combined before
  // anything is moved. In world space the hips stand at (1.433, 0.4, 1.75), which is (1, 0, 2)
  // plus (0.5, 0.4, 0) turned by 30 degrees, and they face 30 + 90 = 120 degrees.
  f.frames.push_back({{turn_deg(30, {0, 1, 0}), {1.0f, 0.0f, 2.0f}}, {face_x * lean, {0.5f, 0.4f, 0.0f}}, {}});
  const Xform world_before = Xform::from(f.frames[0][0].rotation, f.frames[0][0].position) *
                             Xform::from(f.frames[0][1].rotation, f.frames[0][1].position);
  MoveLibrary::extract_root_motion(f);
  const Xform root = Xform::from(f.frames[0][0].rotation, f.frames[0][0].position);
  const Xform world_after = root * Xform::from(f.frames[0][1].rotation, f.frames[0][1].position);
  // The rule of the extraction: motion changes bones but the hips' world transform does not. What
  // the root takes over, the hips' local transform must give up.
  EXPECT_TRUE(world_after.is_equal_approx(world_before, 1e-5f));
  // The root stays on the ground; the hips keep their height of 0.4.
  EXPECT_NEAR(root.origin.y, 0.0f, 1e-6f);
  EXPECT_NEAR(root.origin.x, world_before.origin.x, 1e-5f);
  EXPECT_NEAR(root.origin.z, world_before.origin.z, 1e-5f);
  EXPECT_NEAR(heading(root), heading(world_before), 1e-5f);
  EXPECT_NEAR(glm::length(glm::vec3(root.basis[1]) - glm::vec3(0, 1, 0)), 0.0f, 1e-5f);  // only a turn about +Y
}

// --- hands -----------------------------------------------------------------------------------

TEST(HandCorrection, AppliesEachSidesRotationInTheHandsOwnFrame) {
  // The four numbers run x, y, z, w, unlike glm's constructor, which takes w first. "L" aim has
  // length 2 to test normalising, "R" aim is a quarter turn about +Y, and "R" anatomico has three
  // numbers and so is no quaternion.
  const Json data = Json::parse(R"({"sides": {"L": {"aim": [0, 0, 2, 0]}, "R": {"aim": [0.0, 0.70710678, 0.0, 0.70710678],
                                    "anatomico": [1, 2, 3]}}})");
  // "off" has no entry in the data and must give the exact identity, hence EXPECT_EQ rather than
  // an angle limit.
  EXPECT_EQ(VurHandCorrection::correction("off", "L", data), glm::quat(1, 0, 0, 0));
  EXPECT_LT(angle_between(VurHandCorrection::correction("aim", "L", data), turn_deg(180, {0, 0, 1})), 1e-5f);  // normalised
  EXPECT_EQ(VurHandCorrection::correction("anatomico", "R", data), glm::quat(1, 0, 0, 0));  // malformed
  EXPECT_EQ(VurHandCorrection::correction("anatomico", "L", data), glm::quat(1, 0, 0, 0));  // absent

  ClipFrames f;
  f.bones = {"hips", "hand.R"};
  const glm::quat hand = turn_deg(40, {1, 0, 0});
  f.frames.assign(3, {{}, {hand, {0.0f, 0.25f, 0.0f}}});
  // Copied before the correction runs, because apply_to_frames changes the frames in place.
  ClipFrames off = f;
  EXPECT_EQ(VurHandCorrection::apply_to_frames(off, "off", data), 0);
  EXPECT_EQ(off.frames[1][1].rotation, hand);
  // No "hand.L" in the frames: only the right hands change, by 90 degrees about their own +Y.
  EXPECT_EQ(VurHandCorrection::apply_to_frames(f, "aim", data), 3);
  for (const auto& frame : f.frames) {
    // Shows which side the correction multiplies on. Applied in the parent's frame, Ry(90) *
    // Rx(40) would take +Z to about (0.77, -0.64, 0) instead of +X.
    const glm::vec3 z = frame[1].rotation * glm::vec3(0, 0, 1);
    // Rx(40) * Ry(90) takes +Z to Rx(40) * +X = +X.
    EXPECT_NEAR(glm::length(z - glm::vec3(1, 0, 0)), 0.0f, 1e-5f);
    EXPECT_EQ(frame[1].position, glm::vec3(0.0f, 0.25f, 0.0f));
    EXPECT_EQ(frame[0].rotation, glm::quat(1, 0, 0, 0));
  }
}

TEST_F(MoveLibraryTest, HandModeAddsItsNoteWhenItChangesKeys) {
  // The source has no hand bone, but the built clip holds the target's "hand.L" at its rest, so
  // there are keys for "aim" to change. With "off" none change and the report gets no note.
  const BuildReport r = build(manifest({{"aimed", {{"parts", {part("src", "turn")}}, {"hand_alignment", "aim"}}},
                                        {"plain", {{"parts", {part("src", "turn")}}, {"hand_alignment", "off"}}}}));
  EXPECT_EQ(r.find("aimed")->detail, "src:turn[0.00→2.00]=2.00b, mãos:aim");
  EXPECT_EQ(r.find("plain")->detail, "src:turn[0.00→2.00]=2.00b");
}

// --- sets, versions, clip entries --------------------------------------------------------------

// Version "a" names both roles; "b" has no "first" and clip entries of its own for two clips.
Json windmill_sets() {
  // "stop" holds text on purpose, to test a time name whose value is not a number. "hidden" exists
  // in no top-level clip list, and the "first" clip entry of "b" is separate from the role
  // "first", which "b" does not name.
  return Json::parse(R"({"windmill": {"active": "a", "versions": {
    "a": {"source": "src", "sustain": "walk", "first": "turn", "start": 1.0, "stop": "x"},
    "b": {"source": "src", "sustain": "walk", "start": 3.0, "clips": {
      "hidden": {"parts": [{"source": "src", "clip": "turn"}]},
      "first": {"parts": [{"source": "src", "clip": "walk", "from": 0.0, "to": 1.0}]}}}}}})");
}

struct SetCase {
  const char* name;
  std::map<std::string, std::string> overrides;
  const char* version;
  const char* first_detail;
  const char* sustain_detail;
};

class ClipSets : public MoveLibraryTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ClipSets, PartsTakeTheirSourceClipAndTimesFromTheActiveVersion) {
  const SetCase& c = GetParam();
  // "start" and "stop" are names looked up in the active version's data, so one clip entry gives
  // different cuts as the version changes.
  const Json clips = {{"first", {{"parts", {{{"set", "windmill"}, {"role", "first"}}}}}},
                      {"sustain", {{"parts", {{{"set", "windmill"}, {"role", "sustain"}, {"from", "start"}, {"to", "stop"}}}}}}};
  const Json m = manifest(clips, windmill_sets());
  // This library only answers questions about versions; build() below makes another from the same
  // manifest and overrides.
  MoveLibrary lib(m, c.overrides, 95.0, standard);
  EXPECT_EQ(lib.active_version("windmill"), c.version);
  EXPECT_EQ(json::get_str(lib.active_version_data("windmill"), "source"), "src");
  const BuildReport r = build(m, c.overrides);
  EXPECT_EQ(r.find("first")->detail, c.first_detail);
  EXPECT_EQ(r.find("sustain")->detail, c.sustain_detail);
  EXPECT_FALSE(r.find("hidden"));  // only in a version's "clips": never built
}

// "sustain" starts at 1.0 in "a" and at 3.0 in "b", and runs to the walk's length of 4.0 in both:
// "a" has no usable "stop" and "b" has none, giving 3 beats and 1 beat. An override naming an
// unknown version leaves the manifest's "active" in force.
INSTANTIATE_TEST_SUITE_P(
    Versions, ClipSets,
    ::testing::Values(
        // "stop" names no number: the clip's length.
        SetCase{"active", {}, "a", "src:turn[0.00→2.00]=2.00b", "src:walk[1.00→4.00]=3.00b"},
        // "b" has no "first": its "sustain"; its own "clips" replace the top-level entry of "first".
        SetCase{"override", {{"windmill", "b"}}, "b", "src:walk[0.00→1.00]=1.00b", "src:walk[3.00→4.00]=1.00b"},
        SetCase{"unknown_override", {{"windmill", "zzz"}}, "a", "src:turn[0.00→2.00]=2.00b",
                "src:walk[1.00→4.00]=3.00b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipSetsOps, PartSourceAndTimeNames) {
  Json m = {{"sets", windmill_sets()}};
  MoveLibrary lib(m, {{"windmill", "b"}});
  const Json first = lib.part_source({{"set", "windmill"}, {"role", "first"}});
  EXPECT_EQ(first["source_id"], "src");
  EXPECT_EQ(first["clip"], "walk");  // no "first" in "b": the "sustain"
  EXPECT_EQ(first["version"]["start"], 3.0);
  const Json plain = lib.part_source({{"source", "s"}, {"clip", "c"}});
  EXPECT_EQ(plain, (Json{{"source_id", "s"}, {"clip", "c"}, {"version", Json::object()}}));
  // An unknown set gives an empty clip name rather than an error, so the caller has to check for
  // it.
  EXPECT_TRUE(lib.part_source({{"set", "none"}, {"role", "first"}})["clip"].get<std::string>().empty());
  const Json version = {{"a", 1.5}, {"t", "x"}};
  // A name is looked up in the version and a number is taken as it stands. Anything else,
  // including a missing name, a text value or a boolean, gives the third argument, here 9.0.
  EXPECT_EQ(MoveLibrary::time_of("a", version, 9.0), 1.5);
  EXPECT_EQ(MoveLibrary::time_of("b", version, 9.0), 9.0);
  EXPECT_EQ(MoveLibrary::time_of("t", version, 9.0), 9.0);
  EXPECT_EQ(MoveLibrary::time_of(2.25, version, 9.0), 2.25);
  EXPECT_EQ(MoveLibrary::time_of(true, version, 9.0), 9.0);
  // The manifest here has no "clips" at all, so this entry can only come from the version "b"
  // chosen by the override. An id known nowhere gives an empty object.
  EXPECT_EQ(lib.spec_for("first"), (Json{{"parts", {part("src", "walk", 0.0, 1.0)}}}));
  EXPECT_EQ(lib.spec_for("nothing"), Json::object());
}

// --- fallbacks and refusals --------------------------------------------------------------------

struct FailCase {
  // One clip entry the library must refuse, with the status and the exact report text expected.
  // The texts are part of what is tested, including the wording after the semicolon.
  const char* name;
  Json spec;
  Json sources;  // added to the fixture's
  const char* status;
  const char* detail;
};

class Refusals : public MoveLibraryTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(Refusals, LeaveTheClipToItsFallbackOrAsItWas) {
  const FailCase& c = GetParam();
  test::FixtureModel t;
  // The entry is filed under "proc_a", a clip the target already has, so the test can see whether
  // a refusal left it untouched or marked it as a fallback.
  const BuildReport r = build(manifest({{"proc_a", c.spec}}, Json::object(), c.sources), {}, 95.0, &t);
  const ClipBuildReport* e = r.find("proc_a");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, c.status);
  EXPECT_EQ(e->detail, c.detail);
  auto clip = t.player->get_animation("proc_a");
  ASSERT_TRUE(clip);
  if (e->status == std::string("missing")) {
    EXPECT_FALSE(clip->has_meta(MoveLibrary::ORIGIN_META));  // untouched
  } else {
    // A fallback is recorded in the clip's metadata even when it names the clip itself, so a kept
    // procedural clip can be told from one the library did not touch.
    EXPECT_EQ(clip->get_meta(MoveLibrary::ORIGIN_META),
              (Json{{"id", "proc_a"}, {"status", "fallback"}, {"fallback", e->fallback}}));
  }
}

Json with_fallback(Json parts, const char* fallback) { return {{"parts", parts}, {"fallback", fallback}}; }

// One bad part refuses the whole clip: in "no_fallback" the first part is usable, yet nothing is
// built. A fallback the player does not hold counts as none. The text ends in "mantém" when the
// fallback is the clip itself and in "usa" with a name when it is another; with no parts there is
// no reason to give, so it begins at the semicolon.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        FailCase{"own_fallback", with_fallback({part("nope", "walk")}, "proc_a"), Json::object(), "fallback",
                 "fonte nope ausente; mantém o clipe procedural"},
        FailCase{"other_fallback", with_fallback({part("src", "run")}, "proc_b"), Json::object(), "fallback",
                 "clipe run ausente em src; usa proc_b"},
        FailCase{"no_fallback", {{"parts", {part("src", "walk"), part("nope", "x")}}}, Json::object(), "missing",
                 "fonte nope ausente"},
        FailCase{"fallback_absent", with_fallback({part("nope", "x")}, "ghost"), Json::object(), "missing",
                 "fonte nope ausente"},
        FailCase{"no_parts", with_fallback(Json::array(), "proc_a"), Json::object(), "fallback",
                 "; mantém o clipe procedural"},
        FailCase{"two_skeletons", with_fallback({part("two", "walk")}, "proc_a"),
                 {{"two", {{"path", "two.glb"}, {"loader", "gltf_library"}}}}, "fallback",
                 "fonte two ausente; mantém o clipe procedural"},
        FailCase{"reordered_rig", with_fallback({part("re", "walk")}, "proc_a"),
                 {{"re", {{"path", "reordered.glb"}, {"loader", "gltf_library"}}}}, "fallback",
                 "fonte re ausente; mantém o clipe procedural"},
        FailCase{"mocap_script", with_fallback({part("cap", "walk")}, "proc_a"),
                 {{"cap", {{"path", "src.glb"}, {"loader", "mocap"}}}}, "fallback",
                 "fonte cap ausente; mantém o clipe procedural"},
        FailCase{"no_path", with_fallback({part("bare", "walk")}, "proc_a"), {{"bare", {{"loader", "gltf_library"}}}},
                 "fallback", "fonte bare ausente; mantém o clipe procedural"},
        FailCase{"outside_root", with_fallback({part("out", "walk")}, "proc_a"),
                 {{"out", {{"path", "/etc/passwd"}, {"loader", "gltf_library"}}}}, "fallback",
                 "fonte out ausente; mantém o clipe procedural"},
        FailCase{"developer_file_absent", with_fallback({part("dev", "walk")}, "proc_a"),
                 {{"dev", {{"path", "../nowhere/src.glb"}, {"loader", "gltf_library"}}}}, "fallback",
                 "fonte dev ausente; mantém o clipe procedural"},
        FailCase{"zero_fps", with_fallback({part("slow", "walk")}, "proc_a"),
                 {{"slow", {{"path", "src.glb"}, {"loader", "gltf_library"}, {"bake_fps", 0}}}}, "fallback",
                 "fonte slow ausente; mantém o clipe procedural"},
        // Mended: exact keys over an empty stretch, and lengths that are not positive finite numbers.
        FailCase{"exact_empty", {{"parts", {part("src", "walk", 1.0, 1.0)}}, {"exact_keys", true}, {"fallback", "proc_b"}},
                 Json::object(), "fallback", "chaves exatas sem duração em src:walk; usa proc_b"},
        FailCase{"zero_beats", with_fallback({part("src", "walk", 0.0, 1.0, 0.0)}, "proc_a"), Json::object(),
                 "fallback", "batidas inválidas em src:walk; mantém o clipe procedural"},
        FailCase{"negative_beats", with_fallback({part("src", "walk", 0.0, 1.0, -2.0)}, "proc_a"), Json::object(),
                 "fallback", "batidas inválidas em src:walk; mantém o clipe procedural"},
        FailCase{"text_beats", with_fallback({part("src", "walk", 0.0, 1.0, "dois")}, "proc_a"), Json::object(),
                 "fallback", "batidas inválidas em src:walk; mantém o clipe procedural"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MoveLibraryTest, AGlbanimSourceIsReadAsBytes) {
  const BuildReport r = build(manifest({{"proc_a", {{"parts", {part("anim", "turn")}}, {"avatar_ready", true}}}},
                                       Json::object(), {{"anim", {{"path", "src.glbanim"}, {"loader", "gltf_library"}}}}));
  const ClipBuildReport* e = r.find("proc_a");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, "built") << e->detail;
  // The whole object is compared, so a built entry must not carry a "fallback" key. The origin is
  // the source's id because this source has no label, and "avatar_ready" is passed on from the
  // clip entry.
  EXPECT_EQ(e->to_json(), (Json{{"status", "built"}, {"detail", "anim:turn[0.00→2.00]=2.00b"}, {"origins", {"anim"}},
                                {"avatar_ready", true}}));
}

TEST_F(MoveLibraryTest, ASourceBesideTheProjectLoadsThroughTheDeveloperFiles) {
  // The root is a subdirectory here, which makes "../src.glb" point at the fixture's file outside
  // the project.
  std::filesystem::create_directories(dir / "project");
  // build() would set the root to the parent directory, so this test sets its own and drives the
  // library directly.
  RootGuard root(dir / "project");
  auto t = target();
  MoveLibrary lib(manifest({{"proc_a", {{"parts", {part("dev", "turn")}}}}}, Json::object(),
                           {{"dev", {{"path", "../src.glb"}, {"loader", "gltf_library"}}}}),
                  {}, 95.0, standard);
  EXPECT_EQ(lib.build_into(*t.player, *t.skeleton).status_of("proc_a"), "built");
}

TEST_F(MoveLibraryTest, AFallbackCopiesTheClipAsThePlayerHoldsItThen) {
  // "a" falls back to "proc_b", built after it: the procedural one is copied. "c" comes after the
  // built "proc_b": the built one is copied.
  const Json built_b = {{"parts", {part("src", "turn")}}};
  const Json failing = {{"parts", {part("nope", "x")}}, {"fallback", "proc_b"}};
  test::FixtureModel t;
  // Relies on clips being built in the order written. Sorted by name, "c" would come before
  // "proc_b" and copy the procedural clip, with length 1.0 instead of 2.0.
  const BuildReport r = build(manifest({{"a", failing}, {"proc_b", built_b}, {"c", failing}}), {}, 95.0, &t);
  EXPECT_EQ(r.status_of("a"), "fallback");
  EXPECT_EQ(r.status_of("proc_b"), "built");
  EXPECT_EQ(r.status_of("c"), "fallback");
  // The length also shows that "a" keeps its copy when "proc_b" is replaced afterwards.
  EXPECT_DOUBLE_EQ(t.player->get_animation("a")->length, 1.0);  // the procedural proc_b
  EXPECT_DOUBLE_EQ(t.player->get_animation("c")->length, 2.0);  // the built proc_b
  EXPECT_EQ(r.to_json().size(), 3u);
  MoveLibrary lib(manifest({{"a", failing}, {"proc_b", built_b}}), {}, 95.0, standard);
  {
    // The guard must cover the build, where the source file is read; the ids can be asked for
    // after the old root is back.
    RootGuard root(dir.path());
    auto t2 = target();
    lib.build_into(*t2.player, *t2.skeleton);
  }
  // The failing "a" is in the player as a fallback but is not listed, since it was not built from
  // a source.
  EXPECT_EQ(lib.built_ids(), std::vector<std::string>{"proc_b"});
}

TEST_F(MoveLibraryTest, OriginsAreTheDistinctLabelsInOrderOfFirstUse) {
  const BuildReport r = build(manifest(
      {{"mix", {{"parts", {part("secs", "walk", 0.0, 0.5), part("src", "walk", 0.0, 1.0), part("secs", "turn")}}}}}));
  ASSERT_EQ(r.status_of("mix"), "built");
  // The third part uses "secs" again and adds nothing. Sorting would put "fixture" first, so the
  // expected order shows that first use decides.
  EXPECT_EQ(r.find("mix")->origins, (std::vector<std::string>{"secs", "fixture"}));
}

// `empty` says whether the text must be rejected and read as an empty manifest. A manifest with an
// empty "clips" is still usable, as it has a key.
struct ManifestCase {
  const char* text;
  bool empty;
};

class ManifestFiles : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestFiles, ReadAsEmptyWhenUnusable) {
  test::TempDir dir;
  dir.write("m.json", GetParam().text);
  RootGuard root(dir.path());
  // Has to exist before the load to record its warning. The count is checked before the second
  // library is made, so it covers the file alone.
  console::Capture capture;
  const Json m = MoveLibrary::load_manifest("m.json");
  EXPECT_EQ(m.empty(), GetParam().empty);
  EXPECT_EQ(capture.warnings().size(), GetParam().empty ? 1u : 0u);
  // A manifest given as data is checked the same way.
  MoveLibrary lib(Json::parse(GetParam().text, nullptr, false));
  // Parsing with exceptions off turns broken text into a discarded value, which is not an object,
  // instead of throwing.
  EXPECT_EQ(lib.manifest().empty(), GetParam().empty || !Json::parse(GetParam().text, nullptr, false).is_object());
}

INSTANTIATE_TEST_SUITE_P(Texts, ManifestFiles,
                         ::testing::Values(ManifestCase{R"({"clips": {}})", false},
                                           ManifestCase{R"({"keys_per_beat": 60, "clips": {}})", false},
                                           ManifestCase{R"({"keys_per_beat": 0})", true},
                                           ManifestCase{R"({"keys_per_beat": -30})", true},
                                           ManifestCase{R"({"keys_per_beat": "30"})", true},
                                           ManifestCase{R"([1, 2])", true}, ManifestCase{"{nope", true}));

}  // namespace
}  // namespace zel
