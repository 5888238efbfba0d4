// The finger rig: finger-bone names, the description of a hand from its rest pose (straight and
// curled hands built in code), the thumb opposition fit, pose parameters and their mixing, chain
// placement, finger overlap and the overlap solver.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/files.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/rig_hands.hpp"
#include "engine/math/rotation.hpp"
#include "detailed_rigs.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// The text must be valid JSON, since the parse result is used directly.
HandPoseParams params_of(const char* text) { return RigHands::pose_params(*json::parse(text)); }

// Size of the turn between two rotations in degrees, whatever its axis, which lets the mixing
// tests compare joints that bend about different lines.
float angle_deg(const glm::quat& a, const glm::quat& b) { return float(rad_to_deg(angle_between(a, b))); }

TEST(HandDescription, OnlySidesWithTheHandAndAllFifteenFingerBonesAreDescribed) {
  struct Case {
    // A null name leaves the skeleton complete. Each other case breaks a single bone name, which
    // must drop that whole side and leave the opposite one described.
    const char* rename;  // a bone given another name, or null
    const char* to;
    std::vector<std::string> sides;
  } cases[] = {
      {nullptr, nullptr, {"L", "R"}},
      {"ring_02.R", "ring_2.R", {"L"}},
      {"hand.L", "mao.L", {"R"}},
      {"thumb_03.L", "thumb_03.X", {"R"}},
  };
  for (const Case& c : cases) {
    // The skeleton is built anew for each case because the rename changes it.
    auto s = fixture::hand_skeleton(true);
    if (c.rename) {
      // Without this check a rename that did nothing would quietly test the complete rig again.
      ASSERT_TRUE(s->set_bone_name(s->find_bone(c.rename), c.to));
    }
    RigBones b = RigBones::of(*s);
    std::vector<std::string> sides;
    for (const auto& [side, rig] : RigHands::describe(b.names, b.parents, b.rests)) sides.push_back(side);
    EXPECT_EQ(sides, c.sides) << (c.rename ? c.rename : "complete rig");
  }
}

TEST(HandDescription, RestFlexionIsMeasuredTowardThePalm) {
  struct Case {
    bool curled;
    // The curled fixture's fingers rest at 12, 18 and 10 degrees from knuckle to tip. Later tests
    // write the same three numbers into poses to mean "at rest".
    std::array<float, 3> flex;  // expected at each joint of the four fingers
  } cases[] = {{false, {0, 0, 0}}, {true, {12, 18, 10}}};
  for (const Case& c : cases) {
    for (const char* side : {"L", "R"}) {
      SCOPED_TRACE(std::string(c.curled ? "curled " : "straight ") + side);
      HandRig rig = fixture::hand_rig(c.curled, side);
      ASSERT_GE(rig._hand, 0);
      // The thumb is left out because its first joint is measured relative to rest and reports a
      // rest flexion of 0.
      for (int f = INDEX; f <= PINKY; ++f)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(rig.chain(f)[size_t(j)].rest_flex, c.flex[size_t(j)], 0.01f) << FINGERS[size_t(f)];
      if (!c.curled) continue;
      // The palm normal points out of the palm (the left palm is the hand bone's -X, the right
      // one's +X), and a positive flexion curls a finger toward it.
      EXPECT_NEAR(rig._palm_normal.x, side[0] == 'L' ? -1.0f : 1.0f, 1e-4f);
      // The normal is stored in the hand bone's own frame, so it is turned by the hand's rest
      // basis before being compared with points in skeleton space.
      const glm::vec3 palm = rig._hand_rest.basis * rig._palm_normal;
      for (int f = 0; f < FINGER_COUNT; ++f) {
        // The angles given to chain_points are added to the rest, so zeros reproduce the resting
        // finger, curl included, and 20 means 20 degrees further.
        ChainPoints rest = RigHands::chain_points(rig._hand_rest, rig.chain(f), {0, 0, 0});
        ChainPoints bent = RigHands::chain_points(rig._hand_rest, rig.chain(f), {20, 20, 20});
        // Point 3 is the fingertip. It must travel at least 5 mm toward the palm, so a flexion
        // with the wrong sign fails instead of passing on a tiny movement.
        EXPECT_GT(glm::dot(bent[3] - rest[3], palm), 0.005f) << FINGERS[size_t(f)];
      }
    }
  }
}

TEST(HandDescription, ChainPointsAtRestAreTheBonesRestOriginsAndATipBeyondTheLast) {
  auto s = fixture::hand_skeleton(true);
  HandRig rig = fixture::hand_rig(true, "R");
  for (int f = 0; f < FINGER_COUNT; ++f) {
    const FingerChain& chain = rig.chain(f);
    // Zero extra flexion must give back the skeleton's own rest origins, which ties the stored
    // chain to the bones it was read from. The curled hand is used so that the bends are not
    // trivial.
    ChainPoints p = RigHands::chain_points(rig._hand_rest, chain, {0, 0, 0});
    for (int j = 0; j < 3; ++j)
      EXPECT_LT(glm::length(p[size_t(j)] - s->bone_global_rest(chain[size_t(j)].bone).origin), 1e-5f) << FINGERS[size_t(f)];
    const Xform& last = s->bone_global_rest(chain[2].bone);
    // The last bone has no following joint to measure its length by, so its length is taken from
    // the bone before it: 20 mm there gives 17 mm here.
    EXPECT_NEAR(chain[2].length, 0.85f * chain[1].length, 1e-6f);
    // The tip lies along the last bone's own Y axis, normalized so that a scaled basis does not
    // change the distance.
    EXPECT_LT(glm::length(p[3] - (last.origin + glm::normalize(last.basis[1]) * chain[2].length)), 1e-5f);
  }
}

TEST(HandDescription, ThumbOppositionAxisIsFittedTowardTheFarSideOfThePalm) {
  for (bool curled : {false, true}) {
    HandRig rig = fixture::hand_rig(curled, "L");
    const FingerJoint& first = rig.chain(THUMB)[0];
    // Relative means that the joint's flexion counts from its rest position, hence the rest
    // flexion of 0. The index knuckle, by contrast, takes flexion as an absolute angle.
    EXPECT_TRUE(first.relative);
    EXPECT_EQ(first.rest_flex, 0.0f);
    EXPECT_FALSE(rig.chain(INDEX)[0].relative);
    // The miss is where the probed thumb lands with the fitted axis, and it beats the thumb's
    // own flexion axis.
    const glm::vec3 target = (rig.chain(RING)[0].rest_origin + rig.chain(PINKY)[0].rest_origin) * 0.5f;
    // The target is midway between the ring and pinky knuckles, raised 2 cm out of the palm. The
    // knuckle origins are in the hand's frame, so they go through the hand's rest transform to be
    // comparable with chain_points.
    const glm::vec3 target_world = rig._hand_rest.xform(target) + rig._hand_rest.basis * rig._palm_normal * 0.02f;
    ChainPoints fitted = RigHands::chain_points(rig._hand_rest, rig.chain(THUMB), RigHands::OPPOSITION_PROBE);
    EXPECT_NEAR(glm::length(fitted[3] - target_world), first.opposition_miss_m, 1e-5f);
    // Works on a copy of the chain, with the second joint's axis put on the first, so the rig
    // keeps its fitted axis.
    FingerChain own = rig.chain(THUMB);
    own[0].axis = rig.chain(THUMB)[1].axis;
    ChainPoints plain = RigHands::chain_points(rig._hand_rest, own, RigHands::OPPOSITION_PROBE);
    EXPECT_LT(first.opposition_miss_m, glm::length(plain[3] - target_world));
  }
}

TEST(HandPoseParameters, FieldsMapToFingersWithTheirSpreadSigns) {
  struct Case {
    const char* pose;
    int finger;
    std::array<float, 3> flex;
    // The expected spread already carries the finger's factor, which is 1 for the index, 0 for the
    // middle, -1 for the ring and -1.5 for the pinky. A spread of 4 thus gives 4, 0, -4 and -6,
    // and a per-finger pinky spread of 2 gives -3. The thumb takes thumb_spread unchanged.
    float spread;
  } cases[] = {
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5})", INDEX, {10, 20, 30}, 4},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5})", MIDDLE, {10, 20, 30}, 0},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5})", RING, {10, 20, 30}, -4},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5})", PINKY, {10, 20, 30}, -6},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5})", THUMB, {1, 2, 3}, 5},
      // per_finger replaces what it names; the middle finger never spreads.
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5,
           "per_finger": {"ring": {"flex": [7, 8, 9]}, "pinky": {"spread": 2}, "middle": {"spread": 9}}})",
       RING, {7, 8, 9}, -4},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5,
           "per_finger": {"ring": {"flex": [7, 8, 9]}, "pinky": {"spread": 2}, "middle": {"spread": 9}}})",
       PINKY, {10, 20, 30}, -3},
      {R"({"fingers": [10, 20, 30], "thumb": [1, 2, 3], "spread": 4, "thumb_spread": 5,
           "per_finger": {"ring": {"flex": [7, 8, 9]}, "pinky": {"spread": 2}, "middle": {"spread": 9}}})",
       MIDDLE, {10, 20, 30}, 0},
  };
  for (const Case& c : cases) {
    HandPoseParams p = params_of(c.pose);
    ASSERT_FALSE(p.empty);
    // Flexions are compared exactly, since these small whole numbers have exact float values and
    // should pass through without arithmetic.
    EXPECT_EQ(p.fingers[size_t(c.finger)].flex, c.flex) << FINGERS[size_t(c.finger)] << " in " << c.pose;
    EXPECT_FLOAT_EQ(p.fingers[size_t(c.finger)].spread, c.spread) << FINGERS[size_t(c.finger)] << " in " << c.pose;
  }
  // The rest flag wins over finger values written beside it, and the result is marked empty.
  EXPECT_TRUE(params_of(R"({"rest": true, "fingers": [90, 90, 90]})").empty);
  // This pose lacks only thumb_spread, and that is enough to make it incomplete. A rest pose needs
  // none of the fields.
  EXPECT_FALSE(RigHands::pose_complete(*json::parse(R"({"fingers": [1, 2, 3], "thumb": [1, 2, 3], "spread": 1})")));
  EXPECT_TRUE(RigHands::pose_complete(*json::parse(R"({"rest": true})")));
}

TEST(HandPoseMixing, AnEvenMixWithRestTurnsEachJointHalfWay) {
  HandRig rig = fixture::hand_rig(true, "L");
  const HandPoseParams pose = params_of(R"({"fingers": [40, 50, 30], "thumb": [30, 20, 25], "spread": 6, "thumb_spread": 10})");
  // Default parameters stand for the rest pose.
  const HandPoseParams rest;
  // Mix items hold pointers, so the poses must outlive the arrays. The weights in each mix add up
  // to 1.
  const PoseMixItem full_mix[] = {{&pose, 1.0f}};
  const PoseMixItem half_mix[] = {{&rest, 0.5f}, {&pose, 0.5f}};
  for (int f = 0; f < FINGER_COUNT; ++f)
    for (int j = 0; j < 3; ++j) {
      const FingerJoint& joint = rig.chain(f)[size_t(j)];
      glm::quat full = RigHands::local_rotation(joint, f, j, full_mix);
      glm::quat half = RigHands::local_rotation(joint, f, j, half_mix);
      const float whole = angle_deg(joint.rest, full);
      // A joint that did not move would satisfy the half-way check with 0 against 0, so each one
      // must first turn by more than a degree.
      EXPECT_GT(whole, 1.0f);
      // For example, the second joint of the middle finger rests at 18 and is posed at 50. The
      // full mix turns it 32 degrees from rest, so the even mix must turn it 16.
      EXPECT_NEAR(angle_deg(joint.rest, half), whole * 0.5f, 0.05f) << FINGERS[size_t(f)] << " joint " << j + 1;
    }
  // A flexion value equal to the rest flexion leaves the joint at rest; on the relative thumb
  // knuckle the value is the turn itself.
  const HandPoseParams at_rest = params_of(R"({"fingers": [12, 18, 10], "thumb": [0, 0, 0], "spread": 0, "thumb_spread": 0})");
  // Pose flexions are absolute, unlike the extra angles of chain_points, so on the curled hand the
  // rest is written as 12, 18, 10 and not as zeros.
  const PoseMixItem rest_mix[] = {{&at_rest, 1.0f}};
  for (int f = INDEX; f <= PINKY; ++f)
    for (int j = 0; j < 3; ++j)
      EXPECT_LT(angle_deg(rig.chain(f)[size_t(j)].rest, RigHands::local_rotation(rig.chain(f)[size_t(j)], f, j, rest_mix)), 0.01f);
  EXPECT_LT(angle_deg(rig.chain(THUMB)[0].rest, RigHands::local_rotation(rig.chain(THUMB)[0], THUMB, 0, rest_mix)), 0.01f);
}

// Two parallel straight fingers (index and middle) along +Y, `gap` apart between their axes;
// the other fingers far away.
HandPoints parallel_fingers(float gap) {
  // Four points per finger, 3 cm apart: three joints and the tip. The first loop parks every
  // finger but the index at least half a metre away, the middle one included, and the second loop
  // then brings the middle finger to the wanted gap.
  HandPoints p{};
  for (int f = 0; f < FINGER_COUNT; ++f)
    for (int k = 0; k < 4; ++k) p[size_t(f)][size_t(k)] = glm::vec3(f == INDEX ? 0.0f : 0.5f + 0.2f * float(f), 0.03f * float(k), 0.0f);
  for (int k = 0; k < 4; ++k) p[MIDDLE][size_t(k)] = glm::vec3(gap, 0.03f * float(k), 0.0f);
  return p;
}

TEST(FingerOverlap, CountsOnlyPenetrationBeyondRest) {
  // Two fingers touch when their axes come closer than the sum of their radii. Penetration is this
  // reach minus the distance between the axes.
  const float reach = RigHands::RADIUS[INDEX] + RigHands::RADIUS[MIDDLE];
  struct Case {
    const char* name;
    float rest_gap, pose_gap, tip_shift;  // the index tip moved toward the middle tip
    // Expected penetration in metres beyond what the rest already has. Going from a 15 mm gap at
    // rest to 12 mm counts as 3 mm, while staying at 15 mm counts as nothing. Along parallel
    // fingers several segment pairs are equally deep, and the first one is the pair reported.
    float m;
    const char* pair;
  } cases[] = {
      {"apart", 0.05f, 0.04f, 0.0f, 0.0f, ""},
      {"touching at rest, unchanged", 0.015f, 0.015f, 0.0f, 0.0f, ""},
      {"touching at rest, closer", 0.015f, 0.012f, 0.0f, 0.003f, "index_1 × middle_1"},
      {"apart at rest, touching", 0.05f, reach - 0.002f, 0.0f, 0.002f, "index_1 × middle_1"},
      {"tip pushed in", 0.05f, 0.02f, 0.004f, reach - 0.016f, "index_3 × middle_3"},
  };
  for (const Case& c : cases) {
    HandPoints rest = parallel_fingers(c.rest_gap);
    HandPoints pose = parallel_fingers(c.pose_gap);
    // Only the tip moves, so the last segments come closest: a 20 mm gap less the 4 mm shift
    // leaves 16 mm between the tips.
    pose[INDEX][3].x += c.tip_shift;
    FingerOverlap o = RigHands::overlap(pose, rest);
    EXPECT_NEAR(o.m, c.m, 2e-6f) << c.name;
    EXPECT_EQ(o.pair, c.pair) << c.name;
    // The cost and the measured overlap must agree on whether anything overlaps, so the cost may
    // not be positive for contact that already exists at rest.
    EXPECT_EQ(RigHands::overlap_cost(pose, rest) > 0.0, c.m > 0.0f) << c.name;
  }
}

TEST(FingerOverlap, OnAHandWhoseFingersTouchAtRestOnlyTheExtraCounts) {
  // The curled hand with the index knuckle moved next to the middle one: 12 mm apart, closer
  // than their radii add up to.
  auto s = fixture::hand_skeleton(true);
  const int index = s->find_bone("index_01.L");
  Xform rest = s->bone_rest(index);
  rest.origin.z = -0.012f;
  s->set_bone_rest(index, rest);
  // The bones are read after the edit, because the description is made from the rests it is given.
  RigBones b = RigBones::of(*s);
  HandRig rig = RigHands::describe(b.names, b.parents, b.rests).at("L");
  // Empty parameters place the hand at rest, and these points are the baseline that existing
  // contact is subtracted from.
  const HandPoints rest_points = RigHands::pose_points(rig, {});
  // Makes sure that the knuckles really do interpenetrate at rest. Otherwise the cases below would
  // say nothing about contact that must be ignored.
  ASSERT_GT(RigHands::RADIUS[INDEX] + RigHands::RADIUS[MIDDLE], 0.012f);
  struct Case {
    const char* name;
    const char* pose;
    bool overlaps;
  } cases[] = {
      {"rest", R"({"rest": true})", false},
      {"the rest flexion written out", R"({"fingers": [12, 18, 10], "thumb": [0, 0, 0], "spread": 0, "thumb_spread": 0})", false},
      {"spread apart", R"({"fingers": [30, 40, 20], "thumb": [0, 0, 0], "spread": 8, "thumb_spread": 0})", false},
      {"squeezed together", R"({"fingers": [30, 40, 20], "thumb": [0, 0, 0], "spread": -6, "thumb_spread": 0})", true},
  };
  for (const Case& c : cases) {
    const HandPoseParams p = params_of(c.pose);
    const FingerOverlap o = RigHands::overlap(RigHands::pose_points(rig, p), rest_points);
    // Beyond rounding (a hundredth of a millimetre).
    EXPECT_EQ(o.m > 1e-5f, c.overlaps) << c.name << ": " << o.m << " " << o.pair;
    if (c.overlaps) {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // pair's first segment belongs to the index finger.
      EXPECT_EQ(o.pair.rfind("index_", 0), 0u) << c.name;
    } else {
      // A pose that adds no penetration is left as it is by the solver.
      EXPECT_LT(RigHands::solve_pose(rig, p).overlap_after, 1e-5f) << c.name;
    }
  }
}

TEST(OverlapSolver, LeavesFreePosesAloneAndPullsCrossedFingersApartWithinLimits) {
  for (bool curled : {false, true}) {
    HandRig rig = fixture::hand_rig(curled, "L");
    const HandPoints rest_points = RigHands::pose_points(rig, {});
    // Fingers apart: nothing to solve.
    const HandPoseParams apart = params_of(R"({"fingers": [20, 20, 10], "thumb": [5, 5, 5], "spread": 5, "thumb_spread": 0})");
    SolvedPose a = RigHands::solve_pose(rig, apart);
    EXPECT_EQ(a.overlap_before, 0.0f);
    EXPECT_EQ(a.overlap_after, 0.0f);
    for (int f = 0; f < FINGER_COUNT; ++f) {
      // Compared exactly: a pose without overlap must come back with the same values, not with
      // ones a search has nudged.
      EXPECT_EQ(a.params.fingers[size_t(f)].flex, apart.fingers[size_t(f)].flex);
      EXPECT_EQ(a.params.fingers[size_t(f)].spread, apart.fingers[size_t(f)].spread);
    }
    SolvedPose r = RigHands::solve_pose(rig, HandPoseParams{});
    // Rest in gives rest out: the result stays marked empty instead of turning into written
    // angles.
    EXPECT_TRUE(r.params.empty);
    EXPECT_EQ(r.overlap_before + r.overlap_after, 0.0f);

    // Fingers squeezed together cross: the solver spreads them back apart.
    const HandPoseParams crossed = params_of(R"({"fingers": [30, 40, 20], "thumb": [5, 5, 5], "spread": -9, "thumb_spread": 0})");
    SolvedPose c = RigHands::solve_pose(rig, crossed);
    SCOPED_TRACE(curled ? "curled" : "straight");
    // The starting pose must overlap by more than 2 mm, so that the solver has real work to do. Up
    // to half a millimetre may remain afterwards.
    EXPECT_GT(c.overlap_before, 0.002f);
    EXPECT_LE(c.overlap_after, 0.0005f);
    // Measures the returned parameters again from scratch, so overlap_after has to describe the
    // pose actually handed back.
    EXPECT_NEAR(RigHands::overlap(RigHands::pose_points(rig, c.params), rest_points).m, c.overlap_after, 1e-7f);
    // The middle finger keeps its flexion even though its neighbours are pressed against it.
    EXPECT_EQ(c.params.fingers[MIDDLE].flex, crossed.fingers[MIDDLE].flex);
    for (int f = 0; f < FINGER_COUNT; ++f) {
      // The limits bound the change from the requested pose, not the angle itself, so a solved
      // hand stays close to the pose asked for. The thumb uses one limit for both spread and
      // flexion.
      const float limit = f == THUMB ? RigHands::SOLVE_LIMIT_THUMB : RigHands::SOLVE_LIMIT_SPREAD;
      EXPECT_LE(std::fabs(c.params.fingers[size_t(f)].spread - crossed.fingers[size_t(f)].spread), limit + 1e-4f);
      // Knuckle flexion is not a variable of the search, except the thumb's.
      if (f != THUMB) {
        EXPECT_EQ(c.params.fingers[size_t(f)].flex[0], crossed.fingers[size_t(f)].flex[0]);
      }
      // The thumb is checked from its first joint. The other fingers start at the second, since
      // their knuckles were just required to be unchanged.
      for (int j = f == THUMB ? 0 : 1; j < 3; ++j) {
        const float lim = f == THUMB ? RigHands::SOLVE_LIMIT_THUMB : RigHands::SOLVE_LIMIT_FLEX;
        EXPECT_LE(std::fabs(c.params.fingers[size_t(f)].flex[size_t(j)] - crossed.fingers[size_t(f)].flex[size_t(j)]), lim + 1e-4f);
      }
    }
  }
}

TEST(HandPosesFile, MissingOrMalformedGivesNoPosesAndTheShippedFileIsComplete) {
  test::TempDir tmp;
  // Three different failures must all give an empty result: no file, valid JSON whose top level is
  // a list, and text that breaks off halfway.
  EXPECT_TRUE(RigHands::load_poses((tmp / "missing.json").string()).empty());
  EXPECT_TRUE(RigHands::load_poses(tmp.write("list.json", "[1, 2]").string()).empty());
  EXPECT_TRUE(RigHands::load_poses(tmp.write("bad.json", "{\"poses\": ").string()).empty());

  Json file = RigHands::load_poses();
  const Json poses = json::get_object(file, "poses");
  // Requiring these names also keeps the loop below from passing on an empty set of poses.
  for (const char* id : {"relaxada", "apoio_afastado", "apoio_palma", "liberacao"}) EXPECT_TRUE(poses.contains(id)) << id;
  for (const auto& [id, pose] : poses.items()) EXPECT_TRUE(RigHands::pose_complete(pose)) << id;
  // The entry must be an object, so a file with "auto" present but null or a list fails as well.
  EXPECT_TRUE(json::find(file, "auto") && json::find(file, "auto")->is_object());
}

}  // namespace
}  // namespace zel
