// The anticipation rig on the standard rig's rests with the technical body's skinned point
// clouds: what `create` builds and refuses, a pose at a known scale against transforms worked out
// by hand, the limb solve, contact locks and their ramps, the floor guard's bisection and soft
// check, the measures, the spin sign, and invariants over seeded random mixes and poses.
#include <gtest/gtest.h>

#include <cmath>

#include "anticipation_fixture.hpp"
#include "core/console.hpp"
#include "core/rng.hpp"
#include "engine/anim/clip.hpp"
#include "engine/math/rotation.hpp"

namespace zel {
namespace {

using test::anticipation_body;

glm::mat3 rot(const glm::vec3& axis, float degrees) { return glm::mat3_cast(glm::angleAxis(glm::radians(degrees), axis)); }
const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

void expect_basis(const glm::mat3& got, const glm::mat3& want, const char* what) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(got[c][r], want[c][r], 2e-5f) << what << " [" << c << "][" << r << "]";
}
void expect_point(const glm::vec3& got, const glm::vec3& want, float tol, const char* what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

std::size_t limb(std::string_view end) {
  for (std::size_t k = 0; k < LIMB_COUNT; ++k)
    if (LIMBS[k].end == end) return k;
  return LIMB_COUNT;
}

// The rest pose with the whole body moved up (a jump: every end in the air) or turned.
RigPose moved(RigPose local, float up, const glm::mat3& turn = glm::mat3(1.0f)) {
  local[0].origin.y += up;
  local[0].basis = turn * local[0].basis;
  return local;
}

// The lowest floor corner of any bone.
float lowest_corner(const AnticipationRig& rig, const RigPose& global) {
  float low = 1e9f;
  for (int b = 0; b < int(rig.bone_names().size()); ++b)
    if (rig.has_corners(b)) low = std::min(low, rig.lowest_of(global, rig.bone_names()[std::size_t(b)]));
  return low;
}

AnticipationProfile drop(float metres) {
  AnticipationProfile p;
  p.hips_drop = metres;
  return p;
}

// ---------------------------------------------------------------- create

struct Refusal {
  const char* bone;      // renamed away, or "" to list a child before its parent
  const char* says;
};
class RigRefuses : public ::testing::TestWithParam<Refusal> {};
TEST_P(RigRefuses, ABodyWithoutTheBonesItNeeds) {
  const auto& body = anticipation_body();
  std::vector<std::string> names = body.names;
  std::vector<int> parents = body.parents;
  const std::string bone = GetParam().bone;
  if (bone.empty())
    parents[1] = 2;  // hips under chest, which comes after it
  else
    *std::find(names.begin(), names.end(), bone) = bone + "_x";
  console::Capture capture;
  EXPECT_FALSE(AnticipationRig::create(names, parents, body.rests, body.points));
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_TRUE(capture.contains(GetParam().says)) << capture.warnings()[0];
}
INSTANTIATE_TEST_SUITE_P(Bones, RigRefuses,
                         ::testing::Values(Refusal{"hips", "hips"}, Refusal{"chest", "chest"},
                                           Refusal{"foot.L", "foot.L"}, Refusal{"shin.R", "shin.R"},
                                           Refusal{"thigh.L", "thigh.L"}, Refusal{"hand.R", "hand.R"},
                                           Refusal{"forearm.L", "forearm.L"}, Refusal{"upper_arm.R", "upper_arm.R"},
                                           Refusal{"", "fora de ordem"}));

TEST(AnticipationRigCreate, ProbesCornersAndCloudsComeFromTheRestsAndTheMesh) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  // Tips: the first child's rest position, or the leaf length along the bone.
  expect_point(rig.probe_tip(body.bone("root")), {0, 0.95f, 0}, 1e-6f, "root");
  expect_point(rig.probe_tip(body.bone("chest")), {0, 0.25f, 0}, 1e-6f, "chest: its head");
  expect_point(rig.probe_tip(body.bone("shoulder.L")), {0, 0.15f, 0}, 1e-6f, "shoulder.L");
  expect_point(rig.probe_tip(body.bone("head")), {0, 0.24f, 0}, 1e-6f, "head");
  expect_point(rig.probe_tip(body.bone("hand.R")), {0, 0.1f, 0}, 1e-6f, "hand.R");
  expect_point(rig.probe_tip(body.bone("foot.L")), {0, 0.17f, 0}, 1e-6f, "foot.L");

  for (int b = 0; b < int(rig.bone_names().size()); ++b) {
    const std::string& name = rig.bone_names()[std::size_t(b)];
    SCOPED_TRACE(name);
    const auto* points = body.points.find(name);
    ASSERT_EQ(rig.has_corners(b), points && !points->empty());
    if (!points) continue;
    // The corners span exactly the box of the bone's points.
    glm::vec3 lo(1e9f), hi(-1e9f), clo(1e9f), chi(-1e9f);
    for (const auto& p : *points) lo = glm::min(lo, p), hi = glm::max(hi, p);
    const auto corners = rig.floor_corners(b);
    ASSERT_EQ(corners.size(), 8u);
    for (const auto& c : corners) clo = glm::min(clo, c), chi = glm::max(chi, c);
    expect_point(clo, lo, 1e-6f, "low corner");
    expect_point(chi, hi, 1e-6f, "high corner");
  }
  // The four limb ends keep every point for contact heights and slides.
  for (std::size_t k = 0; k < LIMB_COUNT; ++k)
    EXPECT_EQ(rig.contact_points(k).size(), body.points.find(std::string(LIMBS[k].end))->size());

  // Points of a bone the skeleton lacks are ignored.
  MeshPoints extra = body.points;
  extra["tail"] = {{0, -5, 0}};
  auto with_tail = AnticipationRig::create(body.names, body.parents, body.rests, extra);
  ASSERT_TRUE(with_tail);
  const RigPose rest = rig.forward(body.rest());
  for (const auto& name : rig.bone_names()) EXPECT_EQ(with_tail->lowest_of(rest, name), rig.lowest_of(rest, name));
}

// ---------------------------------------------------------------- the pose

TEST(AnticipationRigPose, AtAKnownScaleMatchesTransformsWorkedOutByHand) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  AnticipationProfile p = AnticipationProfile::from_json(Json::parse(R"({
      "torso": {"chest": {"flex": 20, "twist": 10, "side": 6}}, "hips_drop": 0.1,
      "legs": {"gather": 30, "bend": 40}, "arms": {"reach": 20, "bend": 30}})"));
  AnticipationChannels ch;
  rig.channel_mix(test::mix_of(p), 1.0f, ch);
  const RigPose local = body.rest();
  const RigPose base = rig.forward(local);
  RigPose L, G;
  rig.pose_at(0.5f, local, base, ch, LimbValues{}, L, G);
  auto at = [&](const char* bone) -> const Xform& { return L[std::size_t(body.bone(bone))]; };

  // Hips 5 cm down; the chest turned after its rest by Ry(5) Rx(10) Rz(3).
  expect_point(at("hips").origin, {0, 0.90f, 0}, 1e-6f, "hips");
  const glm::mat3 chest = rot(Y, 5) * rot(X, 10) * rot(Z, 3);
  expect_basis(at("chest").basis, chest, "chest");
  // Legs: gather about +X before the thigh's rest (a half turn about X), bend about +X before
  // the shin's.
  expect_basis(at("thigh.L").basis, rot(X, -15) * rot(X, 180), "thigh.L");
  expect_basis(at("thigh.R").basis, rot(X, -15) * rot(X, 180), "thigh.R");
  expect_basis(at("shin.L").basis, rot(X, 20), "shin.L");
  // Arms: the chest's X axis seen from each shoulder is +Y on the left and -Y on the right.
  expect_basis(at("upper_arm.L").basis, rot(Y, -10), "upper_arm.L");
  expect_basis(at("upper_arm.R").basis, rot(Y, 10), "upper_arm.R");
  expect_basis(at("forearm.L").basis, rot(X, -15), "forearm.L");
  expect_basis(at("forearm.R").basis, rot(X, -15), "forearm.R");
  // Untouched bones keep their locals.
  expect_basis(at("head").basis, local[std::size_t(body.bone("head"))].basis, "head");
  expect_basis(at("foot.L").basis, local[std::size_t(body.bone("foot.L"))].basis, "foot.L");

  // Globals: the knee swung forward, the foot back under it.
  auto g = [&](const char* bone) { return G[std::size_t(body.bone(bone))].origin; };
  expect_point(g("shin.L"), {0.1f, 0.85f - 0.4443259f, 0.1190568f}, 1e-5f, "knee");
  expect_point(g("foot.L"), {0.1f, -0.0326515f, 0.0807082f}, 1e-5f, "ankle");
  expect_point(g("head"), glm::vec3(0, 1.2f, 0) + chest * glm::vec3(0, 0.25f, 0), 1e-5f, "head");
}

TEST(AnticipationRigPose, TheHipsDropIsInSkeletonSpaceWhateverTheParentsTurn) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const RigPose local = moved(body.rest(), 0.4f, rot(X, 90) * rot(Y, 30));
  const RigPose base = rig.forward(local);
  AnticipationChannels ch;
  rig.channel_mix(test::mix_of(drop(0.2f)), 1.0f, ch);
  RigPose L, G;
  rig.pose_at(1.0f, local, base, ch, LimbValues{}, L, G);
  const std::size_t hips = std::size_t(body.bone("hips"));
  expect_point(G[hips].origin, base[hips].origin - glm::vec3(0, 0.2f, 0), 1e-5f, "hips");
}

TEST(AnticipationRigPose, ALockedEndStaysWhileTheBodyMovesAndTheKneeBendsForward) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  AnticipationProfile p = drop(0.12f);
  p.legs_gather = 25;  // a locked leg does not gather
  p.torso.push_back({"chest", 15, 10, 0, 0});
  AnticipationChannels ch;
  rig.channel_mix(test::mix_of(p), 1.0f, ch);
  const RigPose local = body.rest();
  const RigPose base = rig.forward(local);
  LimbValues locks{};
  locks[limb("foot.L")] = 1.0f;
  RigPose L, G;
  rig.pose_at(1.0f, local, base, ch, locks, L, G);
  const std::size_t e = std::size_t(body.bone("foot.L"));
  expect_point(G[e].origin, base[e].origin, 1e-4f, "foot.L");
  expect_basis(G[e].basis, base[e].basis, "foot.L");
  // Bone lengths kept (the hips dropped), locals orthonormal.
  for (std::size_t i = 0; i < L.size(); ++i) {
    if (int(i) != body.bone("hips")) {
      EXPECT_NEAR(glm::length(L[i].origin), glm::length(local[i].origin), 1e-6f) << rig.bone_names()[i];
    }
    expect_basis(glm::transpose(L[i].basis) * L[i].basis, glm::mat3(1.0f), "orthonormal");
  }
  // The left knee bends forward, toward the thigh's -Z.
  const glm::vec3 hip = G[std::size_t(body.bone("thigh.L"))].origin, knee = G[std::size_t(body.bone("shin.L"))].origin,
                  ankle = G[std::size_t(body.bone("foot.L"))].origin;
  EXPECT_GT(knee.z - (hip.z + ankle.z) / 2, 0.05f);
  // The free right foot gathered: its thigh swung forward.
  EXPECT_GT(G[std::size_t(body.bone("shin.R"))].origin.z, 0.1f);
}

TEST(AnticipationRigPose, APartlyLockedEndGoesPartWayBack) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  AnticipationProfile p;
  p.legs_gather = 30;
  AnticipationChannels ch;
  rig.channel_mix(test::mix_of(p), 1.0f, ch);
  const RigPose local = moved(body.rest(), 0.3f);
  const RigPose base = rig.forward(local);
  const std::size_t foot = std::size_t(body.bone("foot.L"));
  RigPose Lfree, Gfree, L, G;
  rig.pose_at(1.0f, local, base, ch, LimbValues{}, Lfree, Gfree);
  LimbValues half{};
  half[limb("foot.L")] = 0.5f;
  rig.pose_at(1.0f, local, base, ch, half, L, G);
  // Half locked: the gather itself is halved (15 degrees), then the end is drawn half way back
  // toward where the animation put it.
  RigPose Lh, Gh;
  rig.pose_at(0.5f, local, base, ch, LimbValues{}, Lh, Gh);
  const glm::vec3 target = glm::mix(Gh[foot].origin, base[foot].origin, 0.5f);
  expect_point(G[foot].origin, target, 1e-4f, "half way");
  EXPECT_GT(glm::distance(Gfree[foot].origin, base[foot].origin), glm::distance(G[foot].origin, base[foot].origin));
}

TEST(AnticipationRigPose, AnEndAlreadyOnItsTargetIsLeftAloneUnlessFullyLocked) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  AnticipationProfile p;
  p.legs_gather = 20;  // moves the legs only; the straight arms stay where they are
  AnticipationChannels ch;
  rig.channel_mix(test::mix_of(p), 1.0f, ch);
  const RigPose local = body.rest();
  const RigPose base = rig.forward(local);
  const std::size_t hand = std::size_t(body.bone("hand.L"));
  for (float lock : {0.5f, 1.0f}) {
    SCOPED_TRACE(lock);
    LimbValues locks{};
    locks[limb("hand.L")] = lock;
    RigPose L, G;
    rig.pose_at(1.0f, local, base, ch, locks, L, G);
    const bool untouched = L[std::size_t(body.bone("upper_arm.L"))].is_equal_approx(local[std::size_t(body.bone("upper_arm.L"))], 0.0f);
    // Partly locked: nothing to do. Fully locked: solved, and a straight arm is kept 0.1 mm
    // short of full reach.
    EXPECT_EQ(untouched, lock < 0.999f);
    EXPECT_NEAR(glm::distance(G[hand].origin, base[hand].origin), lock < 0.999f ? 0.0f : 0.0001f, 2e-5f);
  }
}

TEST(AnticipationRigPose, ADegenerateLimbIsLeftAsAnimated) {
  const auto& body = anticipation_body();
  std::vector<Xform> rests = body.rests;
  rests[std::size_t(body.bone("foot.L"))].origin = glm::vec3(0.0f);  // the shin has no length
  auto rig = AnticipationRig::create(body.names, body.parents, rests, body.points);
  ASSERT_TRUE(rig);
  AnticipationChannels ch;
  rig->channel_mix(test::mix_of(drop(0.1f)), 1.0f, ch);
  const RigPose local = rests;
  const RigPose base = rig->forward(local);
  LimbValues locks{};
  locks[limb("foot.L")] = 1.0f;
  RigPose L, G;
  rig->pose_at(1.0f, local, base, ch, locks, L, G);
  for (const char* bone : {"thigh.L", "shin.L", "foot.L"})
    expect_basis(L[std::size_t(body.bone(bone))].basis, local[std::size_t(body.bone(bone))].basis, bone);
}

// ---------------------------------------------------------------- locks

struct LockCase {
  const char* name;
  float low;       // the foot's lowest contact point above the floor (m)
  float previous;  // its height a frame before (m); below -1: none
  double dt;
  float lock;
};
class ContactLocks : public ::testing::TestWithParam<LockCase> {};
TEST_P(ContactLocks, FollowTheLowestContactPointAndADescentAhead) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const LockCase& c = GetParam();
  const float rest_low = rig.end_height(rig.forward(body.rest()), "foot.L");
  const RigPose global = rig.forward(moved(body.rest(), c.low - rest_low));
  EXPECT_NEAR(rig.end_height(global, "foot.L"), c.low, 1e-5f);
  LimbValues previous{};
  previous.fill(c.previous);
  const LimbValues locks = rig.contact_locks(global, c.previous < -1 ? nullptr : &previous, c.dt);
  EXPECT_NEAR(locks[limb("foot.L")], c.lock, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(
    Heights, ContactLocks,
    ::testing::Values(LockCase{"OnTheFloor", 0.0f, -2, 0, 1.0f}, LockCase{"AtFullContact", 0.03f, -2, 0, 1.0f},
                      LockCase{"HalfWay", 0.09f, -2, 0, 0.5f}, LockCase{"Free", 0.15f, -2, 0, 0.0f},
                      // 1 m/s down, judged 0.12 s ahead: 0.04 m.
                      LockCase{"Descending", 0.16f, 0.17f, 0.01, 1.0f - 0.0196759f},
                      LockCase{"RisingIsNotJudgedHigher", 0.09f, 0.08f, 0.01, 0.5f},
                      LockCase{"NoTimeStepNoPrediction", 0.09f, 0.5f, 0.0, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

struct RampCase {
  const char* name;
  float low, previous;  // foot height now and a frame before
  float last_lock;      // the state's lock; below 0: empty state
  float lock;
};
class LockRamps : public ::testing::TestWithParam<RampCase> {};
TEST_P(LockRamps, APredictedLockBuildsUpAndALockDecaysSlowly) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const RampCase& c = GetParam();
  const float rest_low = rig.end_height(rig.forward(body.rest()), "foot.L");
  AnticipationRigState state;
  if (c.last_lock >= 0.0f) {
    state.has_heights = state.has_locks = true;
    state.heights.fill(c.previous);
    state.locks.fill(c.last_lock);
  }
  const auto r = rig.apply(moved(body.rest(), c.low - rest_low), test::mix_of(drop(0.01f)), 1.0f, &state, 0.01);
  EXPECT_NEAR(r.locks[limb("foot.L")], c.lock, 1e-4f);
  EXPECT_NEAR(state.locks[limb("foot.L")], c.lock, 1e-4f);
  EXPECT_NEAR(state.heights[limb("foot.L")], c.low, 1e-5f);
}
INSTANTIATE_TEST_SUITE_P(
    Frames, LockRamps,
    ::testing::Values(
        // Falling at 2 m/s from 0.18 to 0.16: predicted on the floor, but a predicted lock
        // rises at most 10 per second.
        RampCase{"PredictedContactBuildsUp", 0.16f, 0.18f, 0.0f, 0.1f},
        RampCase{"ARealContactLocksAtOnce", 0.0f, 0.0f, 0.0f, 1.0f},
        RampCase{"ALockFallsAtMostFivePerSecond", 0.3f, 0.3f, 1.0f, 0.95f},
        RampCase{"AnEmptyStateTakesThePredictionAsIs", 0.09f, 0.0f, -1.0f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the floor guard

// Every end in the air (the body raised): only the floor limits the hips drop.
TEST(AnticipationGuard, AHipsDropIntoTheFloorIsBisectedToAMultipleOfACapThirtySecond) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const RigPose local = moved(body.rest(), 0.3f);
  const RigPose base = rig.forward(local);
  const float low = lowest_corner(rig, base);
  for (float cap : {1.0f, 0.5f}) {
    SCOPED_TRACE(cap);
    AnticipationRigState state;  // stateful with a cap below 1: the last scale 0.5 - 4 dt
    state.has_scale = true;
    state.scale = cap - AnticipationRig::SCALE_RISE_PER_S * 0.01f;
    const auto mix = test::mix_of(drop(1.0f));
    const auto r = cap < 1.0f ? rig.apply(local, mix, 1.0f, &state, 0.01) : rig.apply(local, mix);
    // The lowest box may reach 2 mm under the floor: scale * 1 m <= low + 0.002.
    const int k = int(std::floor((low + AnticipationRig::FLOOR_SLACK) / cap * 32.0f));
    ASSERT_GT(k, 0);
    ASSERT_LT(k, 32);
    EXPECT_FLOAT_EQ(r.scale, cap * float(k) / 32.0f);
    EXPECT_EQ(r.floor_excess_m, 0.0);
    EXPECT_GE(lowest_corner(rig, r.global), -AnticipationRig::FLOOR_SLACK - 1e-6f);
    EXPECT_NEAR(r.offset_m, r.scale, 1e-5);
  }
}

TEST(AnticipationGuard, WhenNoScalePassesTheBodyShowsTheAnimatedPose) {
  const auto& body = anticipation_body();
  const RigPose local = moved(body.rest(), 0.3f);
  const auto r = body.rig->apply(local, test::mix_of(drop(10.0f)));
  EXPECT_EQ(r.scale, 0.0f);
  for (std::size_t i = 0; i < local.size(); ++i) EXPECT_TRUE(r.local[i].is_equal_approx(local[i], 0.0f)) << i;
  EXPECT_EQ(r.offset_m, 0.0);
}

TEST(AnticipationGuard, RaisingTheHipsAwayFromPlantedFeetStopsWhereTheSlideIsTolerated) {
  const auto& body = anticipation_body();
  // The standing legs are straight: every millimetre up slides the feet (plus the 0.1 mm the
  // solve keeps from full reach).
  const auto r = body.rig->apply(body.rest(), test::mix_of(drop(-0.1f)));
  EXPECT_EQ(r.locks[limb("foot.L")], 1.0f);
  EXPECT_FLOAT_EQ(r.scale, 1.0f / 32.0f);
  EXPECT_LE(r.lock_shift_m, AnticipationRig::LOCK_TOLERANCE);
  EXPECT_NEAR(r.lock_shift_m, 0.1 / 32.0 + 0.0001, 2e-4);
}

TEST(AnticipationGuard, ABoneAlreadyUnderTheFloorMaySinkTwoMillimetresMore) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  // Face down, the chest's box 1 cm under the floor.
  RigPose local = moved(body.rest(), 0.0f, rot(X, 90));
  local[0].origin.y = -0.01f - rig.lowest_of(rig.forward(local), "chest");
  const RigPose base = rig.forward(local);
  ASSERT_NEAR(rig.lowest_of(base, "chest"), -0.01f, 1e-5f);
  const auto r = rig.apply(local, test::mix_of(drop(0.01f)));
  // 1 cm of drop, 2 mm allowed: 6/32 of it.
  EXPECT_FLOAT_EQ(r.scale, 6.0f / 32.0f);
  EXPECT_GE(rig.lowest_of(r.global, "chest"), -0.012f - 1e-5f);
  EXPECT_LT(rig.lowest_of(r.global, "chest"), -0.0115f);
}

// A locked foot the solve cannot hold (its shin has no length) turned on the spot: its toes
// slide although its ankle stays, and the guard stops where the toes have slid 4 mm.
TEST(AnticipationGuard, ALockedEndTurningOnTheSpotIsHeldToTheToleratedSlide) {
  const auto& body = anticipation_body();
  std::vector<Xform> rests = body.rests;
  rests[std::size_t(body.bone("foot.L"))].origin = glm::vec3(0.0f);
  auto rig = AnticipationRig::create(body.names, body.parents, rests, body.points);
  ASSERT_TRUE(rig);
  RigPose local = rests;
  local[0].origin.y = -rig->end_height(rig->forward(local), "foot.L");  // the foot on the floor
  AnticipationProfile p;
  p.torso.push_back({"foot.L", 0, 0, 0, 10});  // about the vertical: nothing sinks
  const auto r = rig->apply(local, test::mix_of(p));
  ASSERT_EQ(r.locks[limb("foot.L")], 1.0f);
  EXPECT_GT(r.scale, 0.0f);
  EXPECT_LT(r.scale, 0.5f);
  EXPECT_LE(r.lock_shift_m, AnticipationRig::LOCK_TOLERANCE);
  EXPECT_GT(r.lock_shift_m, AnticipationRig::LOCK_TOLERANCE / 2);
  const std::size_t foot = std::size_t(body.bone("foot.L"));
  EXPECT_LT(glm::distance(r.global[foot].origin, r.base_global[foot].origin), 1e-6f);
}

struct SoftCase {
  const char* name;
  float excess_at_ramp;  // how far the foot's box would sink below its allowed floor at the ramp
  float last_scale;
  bool stateful;
  bool takes_ramp;
};
class SoftCheck : public ::testing::TestWithParam<SoftCase> {};
TEST_P(SoftCheck, ASmallViolationLetsTheScaleSinkAtSixPerSecond) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const SoftCase& c = GetParam();
  const double dt = 1.0 / 60.0;
  const float ramp = c.last_scale - AnticipationRig::SCALE_FALL_PER_S * float(dt);
  const RigPose local = moved(body.rest(), 0.3f);
  const float low = lowest_corner(rig, rig.forward(local));
  const float drop_m = (low + AnticipationRig::FLOOR_SLACK + c.excess_at_ramp) / ramp;
  AnticipationRigState state;
  state.has_scale = true;
  state.scale = c.last_scale;
  const auto r = rig.apply(local, test::mix_of(drop(drop_m)), 1.0f, c.stateful ? &state : nullptr, dt);
  const float bisected = std::floor((low + AnticipationRig::FLOOR_SLACK) / drop_m * 32.0f) / 32.0f;
  ASSERT_LT(bisected, ramp);
  if (c.takes_ramp) {
    EXPECT_FLOAT_EQ(r.scale, ramp);
    EXPECT_NEAR(r.floor_excess_m, c.excess_at_ramp, 1e-5);
  } else {
    EXPECT_FLOAT_EQ(r.scale, bisected);
    EXPECT_EQ(r.floor_excess_m, 0.0);
  }
  if (c.stateful) {
    EXPECT_FLOAT_EQ(state.scale, r.scale);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, SoftCheck,
                         ::testing::Values(SoftCase{"UnderOneAndAHalfCentimetres", 0.005f, 1.0f, true, true},
                                           SoftCase{"AtTheHardLimit", 0.0149f, 1.0f, true, true},
                                           SoftCase{"FromTheLastScaleNotTheCap", 0.005f, 0.95f, true, true},
                                           SoftCase{"OverTheHardLimit", 0.02f, 1.0f, true, false},
                                           SoftCase{"WithoutAStateTheBisectionHolds", 0.005f, 1.0f, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnticipationGuard, TheAppliedScaleRisesAtMostFourPerSecond) {
  const auto& body = anticipation_body();
  AnticipationRigState state;
  state.has_scale = true;
  state.scale = 0.2f;
  const auto r = body.rig->apply(moved(body.rest(), 0.3f), test::mix_of(drop(0.05f)), 1.0f, &state, 0.05);
  EXPECT_FLOAT_EQ(r.scale, 0.4f);
  EXPECT_FLOAT_EQ(state.scale, 0.4f);
  // Stateless, or with an empty state, the cap is 1.
  AnticipationRigState empty;
  EXPECT_FLOAT_EQ(body.rig->apply(moved(body.rest(), 0.3f), test::mix_of(drop(0.05f)), 1.0f, &empty, 0.05).scale, 1.0f);
}

// ---------------------------------------------------------------- measures

TEST(AnticipationMeasures, ProbesCornersAndSlides) {
  const auto& body = anticipation_body();
  const AnticipationRig& rig = *body.rig;
  const RigPose base = rig.forward(moved(body.rest(), 0.2f));
  // The lowest corner of a bone turned and moved, against its eight corners transformed.
  RigPose turned = base;
  const std::size_t foot = std::size_t(body.bone("foot.L"));
  turned[foot] = Xform(rot(glm::normalize(glm::vec3(1, 2, 3)), 40) * base[foot].basis, base[foot].origin + glm::vec3(0, 0.1f, 0));
  float lowest = 1e9f;
  for (const auto& c : rig.floor_corners(int(foot))) lowest = std::min(lowest, turned[foot].xform(c).y);
  EXPECT_NEAR(rig.lowest_of(turned, "foot.L"), lowest, 1e-6f);
  EXPECT_EQ(rig.lowest_of(base, "root"), base[0].origin.y);  // no corners: its origin
  EXPECT_EQ(rig.index_of("nope"), -1);
  EXPECT_EQ(rig.index_of("chest"), body.bone("chest"));

  // The offset counts the tip: the foot turned about its origin moves only its tip.
  RigPose spun = base;
  spun[foot].basis = rot(Y, 90) * base[foot].basis;  // the toes swing round; the ankle stays
  EXPECT_NEAR(rig.max_offset(base, spun), 0.17 * std::sqrt(2.0), 1e-5);

  // Slides count only ends locked at 0.999 or more, over their contact points.
  RigPose slid = base;
  slid[foot].origin += glm::vec3(0.01f, 0, 0);
  LimbValues locks{};
  locks[limb("foot.L")] = 0.998f;
  EXPECT_EQ(rig.lock_shift(base, slid, locks), 0.0);
  locks[limb("foot.L")] = 0.999f;
  EXPECT_NEAR(rig.lock_shift(base, slid, locks), 0.01, 1e-6);
  float far = 0.0f;
  for (const auto& p : rig.contact_points(limb("foot.L")))
    far = std::max(far, glm::distance(base[foot].xform(p), spun[foot].xform(p)));
  EXPECT_NEAR(rig.lock_shift(base, spun, locks), far, 1e-6);

  // Without points an end is its origin.
  auto bare = AnticipationRig::create(body.names, body.parents, body.rests, MeshPoints());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->end_height(base, "foot.L"), base[foot].origin.y);
  EXPECT_NEAR(bare->lock_shift(base, slid, locks), 0.01, 1e-6);
  EXPECT_FALSE(bare->has_corners(int(foot)));
}

// ---------------------------------------------------------------- channels and spin

TEST(AnticipationChannelMix, SumsWeightedProfilesPerBone) {
  const auto& body = anticipation_body();
  AnticipationProfile a = AnticipationProfile::from_json(Json::parse(R"({
      "torso": {"chest": {"flex": 10, "twist": 2, "twist_spin": 10, "side": 4}, "tail": {"flex": 50}},
      "legs": {"gather": 8, "bend": 4}, "arms": {"reach": 6, "bend": 2}, "hips_drop": 0.04})"));
  AnticipationProfile b = AnticipationProfile::from_json(Json::parse(R"({"torso": {"head": {"twist": 8}, "chest": {"flex": 4}}})"));
  AnticipationMix mix = {{std::make_shared<const AnticipationProfile>(a), 0.5},
                         {std::make_shared<const AnticipationProfile>(b), 0.25},
                         {nullptr, 1.0}};
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    AnticipationChannels ch;
    body.rig->channel_mix(mix, sign, ch);
    ASSERT_EQ(ch.torso.size(), 2u);  // the unknown bone is dropped
    EXPECT_EQ(ch.torso[0].bone, body.bone("chest"));
    expect_point(ch.torso[0].degrees, {5 + 1, 0.5f * (2 + 10 * sign), 2}, 1e-6f, "chest");
    EXPECT_EQ(ch.torso[1].bone, body.bone("head"));
    expect_point(ch.torso[1].degrees, {0, 2, 0}, 1e-6f, "head");
    EXPECT_FLOAT_EQ(ch.leg.x, 4);
    EXPECT_FLOAT_EQ(ch.leg.y, 2);
    EXPECT_FLOAT_EQ(ch.arm.x, 3);
    EXPECT_FLOAT_EQ(ch.arm.y, 1);
    EXPECT_FLOAT_EQ(ch.hips_drop, 0.02f);
  }
}

struct SpinCase {
  const char* name;
  const char* path;  // where the clip's rotation track is aimed
  float yaw_deg;     // turn over the first 0.1 of clip time
  float sign;
};
class SpinSign : public ::testing::TestWithParam<SpinCase> {};
TEST_P(SpinSign, FollowsTheRootsTurnSeenFromAbove) {
  const SpinCase& c = GetParam();
  Clip clip("windmill", 2.0);
  const std::size_t t = clip.add_track(TrackType::rotation, c.path);
  const glm::quat start = glm::angleAxis(glm::radians(20.0f), X);  // tilted: the yaw is relative
  clip.track(t).insert_key(0.0, start);
  clip.track(t).insert_key(0.2, start * glm::angleAxis(glm::radians(2.0f * c.yaw_deg), Y));
  EXPECT_EQ(AnticipationRig::spin_sign_of(clip, "Skeleton:root"), c.sign);
}
INSTANTIATE_TEST_SUITE_P(Clips, SpinSign,
                         ::testing::Values(SpinCase{"Counterclockwise", "Skeleton:root", 30, 1.0f},
                                           SpinCase{"Clockwise", "Skeleton:root", -30, -1.0f},
                                           SpinCase{"NoRootTrack", "Skeleton:hips", -30, 1.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- invariants

AnticipationProfile random_profile(Rng& rng) {
  AnticipationProfile p;
  for (const char* bone : {"hips", "chest", "head"})
    if (rng.randf() < 0.6)
      p.torso.push_back({bone, rng.randf_range(-30, 30), rng.randf_range(-30, 30), rng.randf_range(-30, 30),
                         rng.randf_range(-20, 20)});
  p.legs_gather = rng.randf_range(-20, 40);
  p.legs_bend = rng.randf_range(-10, 40);
  p.arms_reach = rng.randf_range(-30, 40);
  p.arms_bend = rng.randf_range(-10, 40);
  p.hips_drop = rng.randf_range(-0.1, 0.2);
  return p;
}

// A pose of the body: every joint turned from rest by up to 35 degrees, at a random height.
RigPose random_pose(const test::AnticipationBody& body, Rng& rng) {
  RigPose local = body.rest();
  for (std::size_t i = 1; i < local.size(); ++i) {
    const glm::vec3 axis = glm::normalize(glm::vec3(rng.randf_range(-1, 1), rng.randf_range(-1, 1), rng.randf_range(-1, 1)) + 1e-3f);
    local[i].basis = rot(axis, float(rng.randf_range(-35, 35))) * local[i].basis;
  }
  local[0].origin.y = float(rng.randf_range(-0.05, 0.35));
  return local;
}

class RigInvariants : public ::testing::TestWithParam<std::uint64_t> {};
TEST_P(RigInvariants, StatelessPassesNeverSinkOrSlideBeyondTheStrictCheck) {
  const auto& body = anticipation_body();
  Rng rng(GetParam());
  for (int i = 0; i < 40; ++i) {
    const RigPose local = random_pose(body, rng);
    const auto mix = test::mix_of(random_profile(rng), rng.randf_range(0.0, 1.5));
    const auto r = body.rig->apply(local, mix, rng.randf() < 0.5 ? 1.0f : -1.0f);
    ASSERT_GE(r.scale, 0.0f);
    ASSERT_LE(r.scale, 1.0f);
    ASSERT_EQ(r.floor_excess_m, 0.0) << "pose " << i;
    ASSERT_LE(r.lock_shift_m, AnticipationRig::LOCK_TOLERANCE + 1e-6) << "pose " << i;
  }
}

// Seeded runs of two seconds over the procedural clips, one run per seed in one test (the clips
// are built once).
TEST(RigInvariantsOverClips, AStatefulRunKeepsCornersAboveTheFloorAndLockedEndsInPlace) {
  const auto& body = anticipation_body();
  const PoseSampler& clips = test::technical_clips();
  const char* names[] = {"ready", "toprock_cmu_01", "six_step", "windmill", "baby_freeze", "drop"};
  for (std::uint64_t seed = 11; seed <= 20; ++seed) {
    Rng rng(seed);
    const char* clip = names[rng.randi_range(0, 5)];
    SCOPED_TRACE(std::string(clip) + ", seed " + std::to_string(seed));
    ASSERT_TRUE(clips.has_animation(clip));
    AnticipationRigState state;
    AnticipationRig::Workspace work;
    AnticipationRigResult r;
    const AnticipationProfile profile = random_profile(rng);
    const double dt = 1.0 / 60.0;
    for (int f = 0; f < 120; ++f) {
      const double weight = std::min(1.0, f / 30.0) * rng.randf_range(0.8, 1.2);
      const float cap = std::min(1.0f, (state.has_scale ? state.scale : 1.0f) + AnticipationRig::SCALE_RISE_PER_S * float(dt));
      body.rig->apply_into(clips.local_pose(clip, f * dt * 1.6), test::mix_of(profile, weight), 1.0f, &state, dt, work, r);
      ASSERT_GE(r.scale, 0.0f) << "frame " << f;
      ASSERT_LE(r.scale, cap + 1e-6f) << "frame " << f;
      ASSERT_LE(r.floor_excess_m, AnticipationRig::FLOOR_HARD + 1e-6) << "frame " << f;
      ASSERT_LE(r.lock_shift_m, AnticipationRig::LOCK_HARD + 1e-6) << "frame " << f;
      for (float lock : r.locks) {
        ASSERT_GE(lock, 0.0f);
        ASSERT_LE(lock, 1.0f);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RigInvariants, ::testing::Values(11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 20u));

}  // namespace
}  // namespace zel
