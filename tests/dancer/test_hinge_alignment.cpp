// Hinge alignment on the generated mentor body: the resampling times, a clip whose elbows and
// knees bend 20 degrees out of their rest hinge plane brought back into it wherever they bend,
// the roll's sources and step limits, the twist clamp with a clearance table of its own, the
// errors for limits that do not serve, and the tool's run over the technical clips.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "dancer/hinge_alignment.hpp"
#include "dancer/meshy.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/math/rotation.hpp"
#include "mentor_models.hpp"
#include "rig_fixture.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Members are initialised in the order declared, and each needs the one before: the sampler reads
// the model, and the anatomy takes its frames from the sampler's rest pose. `player` points into
// the model and lives only as long as it does. Tests that change clips make a Body of their own.
struct Body {
  std::unique_ptr<Node3D> model = test::load_variant("anatomico_v2");
  std::shared_ptr<PoseSampler> sampler = PoseSampler::from_model(*model);
  RigAnatomy anatomy{sampler->rest_pose()};
  ClipPlayer* player = model->find_first<ClipPlayer>();
};

// The grid has length * 60 + 1 times: 61 for one unit, 31 for half and 121 for two. A key off the
// grid adds a time, so 0.1234 makes 32, while a key at 1/60 falls on the grid and must not be
// counted twice.
TEST(HingeAlignment, ResamplesAtSixtyKeysAUnitPlusTheClipsOwnKeys) {
  struct Case {
    double length;
    std::vector<double> keys;
    std::size_t expect;
  } cases[] = {{1.0, {0.0, 1.0}, 61}, {0.5, {0.0, 0.1234, 0.5}, 32}, {0.5, {0.0, 1.0 / 60.0, 0.5}, 31}, {2.0, {0.0, 2.0}, 121}};
  for (const Case& c : cases) {
    Clip clip("c", c.length);
    std::vector<std::pair<double, glm::quat>> keys;
    for (double t : c.keys) keys.push_back({t, glm::quat(1, 0, 0, 0)});
    test::rotation_keys(clip, "hips", keys);
    const auto times = HingeAlignment::key_times(clip);
    EXPECT_EQ(times.size(), c.expect) << c.length;
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Compared exactly: the last time has to be the clip's length itself, not a grid value that
    // rounding left just beside it.
    EXPECT_EQ(times.back(), c.length);
  }
}

// A clip bending both elbows and knees from their rest to 100 degrees past it over one unit, 20
// degrees out of the hinge's plane all along.
std::shared_ptr<Clip> crooked_clip(const Body& b) {
  auto clip = std::make_shared<Clip>("torto", 1.0);
  std::map<std::string, std::vector<std::pair<double, glm::quat>>> keys;
  // Keys lie 1/20 apart, which is every third time of the sixty-key grid, so resampling adds none
  // of its own and the aligned clip ends with 61 keys.
  for (int k = 0; k <= 20; ++k) {
    const double t = k / 20.0;
    for (const char* side : {"L", "R"})
      for (const auto& chain : HingeAlignment::CHAINS) {
        const std::string key = std::string(chain.joint) + "." + side;
        // The frame's `offset` is the joint's bend at rest, so the bends below are counted from
        // the rest pose rather than from a straight limb.
        const JointFrame& f = *b.anatomy.frame(key);
        auto rest = [&](std::string_view base) {
          const int bone = b.sampler->find_bone(std::string(base) + "." + side);
          return b.sampler->rests()[std::size_t(bone)].rotation();
        };
        keys[std::string(chain.prox) + "." + side].push_back({t, rest(chain.prox)});
        // Only the lower bone moves; the upper and end bones keep their rest rotations. At t = 0.5
        // the joint is bent 50 degrees past rest and still leans 20 degrees sideways.
        keys[std::string(chain.dist) + "." + side].push_back({t, b.anatomy.relative_for(key, f.offset + 100.0 * t, 20.0)});
        keys[std::string(chain.end) + "." + side].push_back({t, rest(chain.end)});
      }
  }
  // Keys are gathered for each bone first because a track is written in one go from its full list.
  for (const auto& [bone, k] : keys) test::rotation_keys(*clip, bone, k);
  // A marker to show that rewriting the tracks leaves the clip's metadata in place.
  clip->set_meta("clip", "torto");
  return clip;
}

// The angle between the long axes of the two bones, whatever plane they bend in, so it stays the
// same when a bone only rolls about its own axis. The clamp matters for straight limbs, where
// rounding can push the dot product past 1 and acos would return NaN.
double bend_deg(const Pose& p, const JointFrame& f) {
  return rad_to_deg(std::acos(std::clamp(double(glm::dot(glm::normalize(p.at(f.prox).basis[1]), glm::normalize(p.at(f.dist).basis[1]))), -1.0, 1.0)));
}

TEST(HingeAlignment, LimbsBentOutOfTheirHingePlaneAreBroughtBackIntoIt) {
  Body b;
  auto clip = crooked_clip(b);
  b.player->default_library()->add("torto", clip);
  auto sampler = PoseSampler::from_model(*b.model);
  const auto times = HingeAlignment::key_times(*clip);
  // The poses have to be taken before aligning, because the clip is rewritten in place. Using the
  // times as map keys works since the same `times` values are used for the lookups later.
  std::map<double, Pose> before;
  for (double t : times) before[t] = sampler->pose("torto", t, true);
  for (const auto& [t, p] : before)
    for (const auto& [key, f] : b.anatomy.frames())
      if (f.joint == "cotovelo" || f.joint == "joelho") {
        // Checks the test's own input: the 20 degrees of lean must be there to begin with, or the
        // small values after aligning would prove nothing.
        EXPECT_NEAR(b.anatomy.measure_joint(p, key).lateral, 20.0, 0.5) << key << " " << t;
      }

  const AlignmentResult result = HingeAlignment::align(*b.model, b.anatomy, {"torto", "ausente"});
  ASSERT_TRUE(result.status.ok) << result.status.error;
  ASSERT_EQ(result.clips.size(), 1u);  // a clip the model lacks gets no entry
  const ClipAlignment& r = result.clips.at("torto");
  EXPECT_EQ(r.keys, 61);
  EXPECT_GT(r.max_roll_deg, 20.0);
  EXPECT_EQ(r.max_extremity_roll_deg, 0.0);  // no clearance table: the clamp stays idle
  EXPECT_LT(r.max_position_error_m, 1e-4);
  EXPECT_EQ(clip->get_meta("clip"), "torto");
  int bent = 0;
  for (double t : times) {
    const Pose after = sampler->pose("torto", t, true);
    for (const auto& [key, f] : b.anatomy.frames()) {
      if (f.joint != "cotovelo" && f.joint != "joelho") continue;
      // The limb still points where it did: the hinge follows the limb, not the other way round.
      for (const std::string& bone : {f.prox, f.dist})
        EXPECT_LT(glm::length(glm::normalize(after.at(bone).basis[1]) - glm::normalize(before[t].at(bone).basis[1])), 1e-3f) << bone;
      // Close to straight, the bend gives no dependable plane and the roll comes from elsewhere,
      // so the lean is held to the limit only past 30 degrees.
      if (bend_deg(after, f) <= 30.0) continue;
      ++bent;
      EXPECT_LT(std::fabs(b.anatomy.measure_joint(after, key).lateral), 1.0) << key << " at " << t;
    }
    // Rolling the bones about their length must not carry the ends away: hands and feet stay
    // within a millimetre of where they were.
    EXPECT_LT(glm::length(after.at("hand.L").origin - before[t].at("hand.L").origin), 1e-3f);
    EXPECT_LT(glm::length(after.at("foot.R").origin - before[t].at("foot.R").origin), 1e-3f);
  }
  // Makes sure the skip above did not leave out nearly everything. At 100 degrees a unit, a limb
  // starting straight passes 30 near t = 0.3, which leaves about 42 of the 61 times for each of
  // the four limbs.
  EXPECT_GT(bent, 4 * 40);
  // Rewritten: one key per time on every chain bone, each key on the hemisphere of the one
  // before it.
  for (const char* bone : {"upper_arm.L", "forearm.R", "hand.L", "thigh.R", "shin.L", "foot.R"}) {
    const Track& t = clip->track(std::size_t(clip->find_bone_track(bone, TrackType::rotation)));
    EXPECT_EQ(t.key_count(), 61u) << bone;
    // q and -q are the same rotation, but blending between keys of opposite sign can take the long
    // way round. A dot product of zero or more rules that out.
    for (std::size_t k = 1; k < t.key_count(); ++k) EXPECT_GE(glm::dot(t.key_rotation(k - 1), t.key_rotation(k)), 0.0f) << bone << " " << k;
  }
}

// One chain posed at rest but for its lower bone, which bends `bend` degrees in the hinge plane
// turned `plane` degrees about the upper bone; the end bone optionally turned about the upper
// bone's axis.
Pose chain_pose(const Body& b, const std::string& key, double bend, double plane, double end_turn = 0.0) {
  const JointFrame& f = *b.anatomy.frame(key);
  Pose p = b.sampler->rest_pose();
  Xform& prox = *p.find(f.prox);
  Xform& dist = *p.find(f.dist);
  const std::string side = key.substr(key.size() - 1);
  const std::string end = (f.joint == "joelho" ? "foot." : "hand.") + side;
  // Taken before the lower bone is turned, so the hand or foot can be carried along rigidly with
  // it.
  const Xform end_local = dist.affine_inverse() * p.at(end);
  // The turn about the upper bone's Y axis goes on the left of the bend: the limb bends first and
  // its whole plane is then swung round by `plane` degrees, which is the roll the alignment has to
  // find.
  dist.basis = prox.basis * glm::mat3_cast(axis_angle({0, 1, 0}, float(deg_to_rad(plane))) * b.anatomy.relative_for(key, f.offset + bend));
  Xform e = dist * end_local;
  const glm::vec3 axis = glm::normalize(prox.basis[1]);
  // Turns only the end bone's orientation and leaves its origin, so the foot can point elsewhere
  // while the limb keeps its shape.
  e.basis = glm::mat3_cast(axis_angle(axis, float(deg_to_rad(end_turn)))) * e.basis;
  p.set(end, e);
  return p;
}

// A bent joint aims at its bend plane. A nearly straight knee follows the foot, and a nearly
// straight elbow keeps its remembered roll. From a remembered roll a knee moves at most 15 degrees
// a key and an elbow at most 40: with 60 as the aim, the knee goes from 0 to 15 and the elbow from
// 0 to 40, but from 35 the elbow reaches 60. With nothing remembered, the first key takes the aim
// whole.
TEST(HingeAlignment, RollComesFromTheBendPlaneOrTheFootAndMovesInLimitedSteps) {
  Body b;
  struct Case {
    const char* name;
    const char* key;
    double bend, plane, end_turn;
    std::optional<double> held;  // remembered roll, degrees
    double expect;
  } cases[] = {
      {"bent_knee_first_key", "joelho.L", 90, 60, 0, std::nullopt, 60},
      {"bent_knee_step", "joelho.L", 90, 60, 0, 0.0, 15},
      {"bent_elbow_step", "cotovelo.R", 90, 60, 0, 0.0, 40},
      {"bent_elbow_close", "cotovelo.R", 90, 60, 0, 35.0, 60},
      {"bent_knee_ignores_foot", "joelho.R", 60, -30, 25, -30.0, -30},
      {"straight_knee_follows_foot", "joelho.L", 4, 0, 10, 0.0, 10},
      {"straight_knee_foot_step", "joelho.L", 4, 0, 40, 0.0, 15},
      {"straight_knee_foot_first_key", "joelho.R", 4, 0, -12, std::nullopt, -12},
      // 4 degrees short of the elbow's rest bend: nearly straight, whatever plane it leans in.
      {"straight_elbow_holds", "cotovelo.L", -4, 70, 10, 5.0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pose p = chain_pose(b, c.key, c.bend, c.plane, c.end_turn);
    std::map<std::string, double> memory;
    // The memory is in radians, though the table is in degrees. Leaving it empty is what makes a
    // first key.
    if (c.held) memory[c.key] = deg_to_rad(*c.held);
    const std::string key(c.key);
    // CHAINS lists the elbow chain first and the knee chain second.
    const auto& chain = HingeAlignment::CHAINS[key.rfind("joelho", 0) == 0 ? 1 : 0];
    const double roll = HingeAlignment::align_chain(p, b.anatomy, key.substr(key.size() - 1), chain, memory);
    EXPECT_NEAR(roll, c.expect, 0.3);
    // The roll is also stored under the joint's key, where the next key's step starts from.
    EXPECT_NEAR(rad_to_deg(memory.at(key)), c.expect, 0.3);
  }
}

// All angles are in degrees. `turned` is what the clamp takes off, so `after` is twist - turned,
// give or take a full turn: 170 - (-155) = 325, which is -35.
struct ClampCase {
  const char* name;
  double twist, clearance;
  std::optional<double> remembered;
  double turned, after;
  double memory;  // the clamp's output kept for the next key
};

class HingeTwistClamp : public ::testing::TestWithParam<ClampCase> {};

// Clearance works as a gate on height: at 1.0 the resting hand is high enough for the full
// correction, at 1.6 it gets none, and at 1.43 half, so 50 loses 7.5 of its 15 degrees and ends at
// 42.5. Out of range, the nearest limit wins on a first key: 170 is 135 from the top and 155 from
// the bottom. A remembered twist decides instead, so -30 sends the same 170 to the bottom.
TEST_P(HingeTwistClamp, HoldsTheTwistInItsHardRangeWhileTheLowerBoneIsHigh) {
  // "punho": twist hard [-35, 35]; the hand rests 1.43 m up.
  const ClampCase& c = GetParam();
  Body b;
  const std::string key = "punho.L";
  const JointFrame& f = *b.anatomy.frame(key);
  Pose p = b.sampler->rest_pose();
  p.find(f.dist)->basis = p.at(f.prox).orthonormalized().basis * glm::mat3_cast(b.anatomy.relative_for(key, f.offset, 0.0, c.twist));
  // Confirms that the pose built above really has the twist the case asks for before the clamp is
  // tried on it.
  ASSERT_NEAR(b.anatomy.measure_joint(p, key).twist, std::remainder(c.twist, 360.0), 1e-3);
  std::map<std::string, double> memory;
  // The "twist|" prefix keeps this value apart from the roll, which uses the bare joint key.
  if (c.remembered) memory["twist|" + key] = *c.remembered;
  const double turned = HingeAlignment::twist_clamp(p, b.anatomy, key, c.clearance, memory);
  EXPECT_NEAR(turned, c.turned, 1e-3);
  // The remainder compares angles modulo 360, so a twist read as 325 still matches -35.
  EXPECT_NEAR(std::remainder(b.anatomy.measure_joint(p, key).twist - c.after, 360.0), 0.0, 1e-3);
  // The memory holds the clamped twist whatever the gate let through: with the hand below the gate
  // the pose stays at 50, but 35 is remembered.
  EXPECT_NEAR(memory.at("twist|" + key), c.memory, 1e-3);
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, HingeTwistClamp,
    ::testing::Values(ClampCase{"inside_the_range", 20, 1.0, std::nullopt, 0, 20, 20},
                      ClampCase{"hand_below_the_gate", 50, 1.6, std::nullopt, 0, 50, 35},
                      ClampCase{"past_the_top", 50, 1.0, std::nullopt, 15, 35, 35},
                      ClampCase{"half_gate", 50, 1.43, std::nullopt, 7.5, 42.5, 35},
                      ClampCase{"past_the_bottom", -60, 1.0, std::nullopt, -25, -35, -35},
                      ClampCase{"far_round_nearest_top", 170, 1.0, std::nullopt, 135, 35, 35},
                      ClampCase{"memory_picks_the_bottom", 170, 1.0, -30.0, -155, -35, -35},
                      ClampCase{"memory_picks_the_top", -60, 1.0, 33.0, -95, 35, 35}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HingeAlignment, ClearanceTableTurnsBackTheTwistOfHighHands) {
  Body b;
  auto clip = std::make_shared<Clip>("giro", 1.0);
  const JointFrame& f = *b.anatomy.frame("punho.R");
  // Two equal keys hold the wrist at 80 degrees throughout, so any time between them can be
  // sampled.
  test::rotation_keys(*clip, "hand.R", {{0.0, b.anatomy.relative_for("punho.R", f.offset, 0, 80)}, {1.0, b.anatomy.relative_for("punho.R", f.offset, 0, 80)}});
  b.player->default_library()->add("giro", clip);
  // The table is keyed by joint without a side. With the limit at 35, the 80 degrees lose 45, the
  // largest turn reported.
  const AlignmentResult result = HingeAlignment::align(*b.model, b.anatomy, {"giro"}, {{"punho", 1.0}});
  ASSERT_TRUE(result.status.ok);
  EXPECT_NEAR(result.clips.at("giro").max_extremity_roll_deg, 45.0, 1e-3);
  auto sampler = PoseSampler::from_model(*b.model);
  EXPECT_NEAR(b.anatomy.measure_joint(sampler->pose("giro", 0.5, true), "punho.R").twist, 35.0, 0.05);
}

TEST(HingeAlignment, LimitsThatDoNotServeAreAnErrorAndChangeNothing) {
  Body b;
  auto clip = crooked_clip(b);
  b.player->default_library()->add("torto", clip);
  // A copy by value, because the library shares the clip itself and would change along with it.
  const Clip before = *clip;
  // Takes one needed joint out of otherwise good limits. The error must name the first one
  // missing, side included.
  Json no_ankle = RigAnatomy::load_limits().value();
  no_ankle["joints"].erase("tornozelo");
  const RigAnatomy partial(b.sampler->rest_pose(), no_ankle);
  AlignmentResult r = HingeAlignment::align(*b.model, partial, {"torto"});
  EXPECT_FALSE(r.status.ok);
  EXPECT_EQ(r.status.error, "HingeAlignment: junta 'tornozelo.L' ausente nos limites");
  test::TempDir root;
  {
    // Points the root at an empty folder so that the limits file cannot be found. The anatomy has
    // to be made inside this scope, while the body was loaded before it from the real root.
    test::RootGuard guard(root.path());
    const RigAnatomy none(b.sampler->rest_pose());
    r = HingeAlignment::align(*b.model, none, {"torto"});
  }
  EXPECT_FALSE(r.status.ok);
  EXPECT_NE(r.status.error.find("tavico_anatomical_limits_v1.json"), std::string::npos) << r.status.error;
  // Checked after both failures: the limits must be judged before the first key is rewritten, or a
  // half-aligned clip would be left behind.
  EXPECT_TRUE(*clip == before);
}

TEST(HingeAlignment, TheToolAlignsTheFittedTechnicalClipsOfTheGeneratedBody) {
  const AlignmentResult r = HingeAlignment::align_file(test::generated_variant("anatomico_v2"));
  ASSERT_TRUE(r.status.ok) << r.status.error;
  const auto ids = test::technical_model().find_first<ClipPlayer>()->animation_list();
  // One entry for each technical clip, so a clip that was skipped without an error shows up here.
  EXPECT_EQ(r.clips.size(), ids.size());
  for (const auto& [id, c] : r.clips) {
    // 31 keys are half a unit on the sixty-key grid, the least expected of a technical clip.
    EXPECT_GE(c.keys, 31) << id;
    EXPECT_LT(c.max_position_error_m, 1e-3) << id;
    EXPECT_LE(c.max_roll_deg, 180.0) << id;
  }
  const Json report = r.to_json();
  // The report is keyed by clip id; the loop below checks that the fields are there, not their
  // values.
  ASSERT_TRUE(report.contains("windmill"));
  for (const char* k : {"keys", "max_roll_deg", "max_extremity_roll_deg", "max_position_error_m"})
    EXPECT_TRUE(report["windmill"].contains(k)) << k;
}

}  // namespace
}  // namespace zel
