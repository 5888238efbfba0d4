// Clip work on models of the standard rig (Meshy): copying clips from another model, key times
// and track rewriting, the T pose, arm widening of standing clips, the floor fit with its limb
// reach and its hips lift envelope, and the rotation angle. Small rigs with a skinned box on every
// bone (rig_fixture.hpp) and clips made key by key show each rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dancer/detailed_rig.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/math/rotation.hpp"
#include "mentor_models.hpp"
#include "rig_fixture.hpp"
#include "rules/tavico_meshy_math.hpp"

namespace zel {
namespace {

using test::bones_of;
using test::standard_bones;

using PoseFn = std::function<void(double t, Skeleton&)>;

// A clip keyed at `times`: every bone's rotation and the root and hips positions, from the local
// poses `pose` makes on the rig at rest.
std::shared_ptr<Clip> posed_clip(const std::vector<test::FixtureBone>& bones, const std::string& id, const std::vector<double>& times,
                                 const PoseFn& pose, double length = 1.0) {
  Skeleton sk;
  test::build_bones(sk, bones);
  auto clip = std::make_shared<Clip>(id, length);
  std::vector<std::size_t> rot(std::size_t(sk.bone_count())), pos(std::size_t(sk.bone_count()), std::size_t(-1));
  for (int b = 0; b < sk.bone_count(); ++b) {
    rot[std::size_t(b)] = clip->add_track(TrackType::rotation, "Skeleton:" + sk.bone_name(b));
    if (sk.bone_name(b) == "root" || sk.bone_name(b) == "hips")
      pos[std::size_t(b)] = clip->add_track(TrackType::position, "Skeleton:" + sk.bone_name(b));
  }
  for (double t : times) {
    sk.reset_poses_to_rest();
    pose(t, sk);
    for (int b = 0; b < sk.bone_count(); ++b) {
      clip->track(rot[std::size_t(b)]).insert_key(t, sk.bone_pose_rotation(b));
      if (pos[std::size_t(b)] != std::size_t(-1)) clip->track(pos[std::size_t(b)]).insert_key(t, sk.bone_pose_position(b));
    }
  }
  return clip;
}

// Turns a bone in skeleton space about `axis` (degrees), keeping its origin.
void turn_global(Skeleton& sk, const char* bone, float deg, const glm::vec3& axis) {
  const int b = sk.find_bone(bone);
  Xform g = sk.bone_global_pose(b);
  g.basis = glm::mat3_cast(axis_angle(glm::normalize(axis), glm::radians(deg))) * g.basis;
  sk.set_bone_global_pose(b, g);
}

void raise_hips(Skeleton& sk, float dy) {
  const int h = sk.find_bone("hips");
  sk.set_bone_pose_position(h, sk.bone_pose_position(h) + glm::vec3(0.0f, dy, 0.0f));
}

// Both arms hanging `opened` degrees away from the body's side.
void hang_arms(Skeleton& sk, float opened) {
  turn_global(sk, "upper_arm.L", -(90.0f - opened), {0, 0, 1});
  turn_global(sk, "upper_arm.R", 90.0f - opened, {0, 0, 1});
}

// The opening of an upper arm from the chest's down axis toward its side, degrees.
double opening(const Pose& pose, const char* side) {
  const Xform chest = pose.at("chest").orthonormalized();
  const glm::vec3 down = pose.at(std::string("forearm.") + side).origin - pose.at(std::string("upper_arm.") + side).origin;
  const glm::vec3 outward = chest.basis[0] * (side[0] == 'L' ? 1.0f : -1.0f);
  return rad_to_deg(std::atan2(double(glm::dot(down, outward)), -double(glm::dot(down, chest.basis[1]))));
}

// A fixture model whose every bone but "root" carries a 10 cm box (so a body standing on the
// floor plane is not held under it by the root's box).
test::FixtureModel boxed_model(const std::vector<test::FixtureBone>& bones, const std::vector<std::shared_ptr<Clip>>& clips) {
  test::FixtureModel m = test::fixture_model(bones, clips, false);
  test::add_boxes(*m.skeleton, 0.1f, "root");
  return m;
}

// --- copying clips -----------------------------------------------------------------------------

struct CopyFixture {
  test::FixtureModel source, target;

  explicit CopyFixture(float target_hips_scale = 1.0f, float source_hips_height = -1.0f) {
    auto bones = standard_bones();
    if (source_hips_height >= 0.0f) bones[1].position.y = source_hips_height;
    auto wave = std::make_shared<Clip>("wave", 2.0);
    wave->loop_mode = LoopMode::linear;
    wave->step = 0.05;
    wave->set_meta("library_origin", Json{{"source", "fixture"}});
    test::rotation_keys(*wave, "forearm.L", {{0.0, glm::quat(1, 0, 0, 0)}, {1.5, test::turn_deg(60, {0, 0, 1})}});
    wave->track(0).interpolation = Interpolation::nearest;
    wave->track(0).loop_wrap = false;
    test::position_keys(*wave, "hips", {{0.0, {0.0f, 0.9f, 0.0f}}, {1.0, {0.1f, 0.8f, 0.0f}}, {2.0, {0.0f, 0.9f, 0.0f}}});
    test::position_keys(*wave, "forearm.L", {{0.0, {0.0f, 0.3f, 0.0f}}});  // dropped: not a translated bone
    wave->add_track(TrackType::scale, "Skeleton:hips");                    // dropped
    wave->add_track(TrackType::blend_shape, "Skeleton/Boxes:smile");       // dropped
    auto other = std::make_shared<Clip>("other", 1.0);
    test::rotation_keys(*other, "head", {{0.0, test::turn_deg(10, {0, 1, 0})}});
    source = test::fixture_model(bones, {wave, other});

    auto target_bones = standard_bones();
    target_bones[1].position.y *= target_hips_scale;
    Skeleton sk;
    test::build_bones(sk, target_bones);
    DetailedRig::add_helpers(sk, 2);
    auto stale = std::make_shared<Clip>("wave", 9.0);
    stale->set_meta("stale", true);
    target = test::fixture_model(bones_of(sk), {stale});
  }
};

TEST(MeshyAddClips, CopiesEverySourceBonesRotationAndTheTranslatedBonesPositions) {
  CopyFixture f;
  const auto added = Meshy::add_clips(*f.target.root, *f.source.root);
  EXPECT_EQ(added, (std::vector<std::string>{"wave", "other"}));
  auto wave = f.target.player->get_animation("wave");
  ASSERT_TRUE(wave);
  // The stale clip of that id is gone; length, loop mode, step and metadata come along.
  EXPECT_FALSE(wave->has_meta("stale"));
  EXPECT_EQ(wave->length, 2.0);
  EXPECT_EQ(wave->loop_mode, LoopMode::linear);
  EXPECT_EQ(wave->step, 0.05);
  EXPECT_EQ(wave->get_meta("library_origin"), Json({{"source", "fixture"}}));
  // One rotation track per source bone, positions for root and hips only, nothing for the
  // helper bones the source does not have, no scale or blend-shape track.
  const auto& names = test::standard_sampler().bone_names();
  EXPECT_EQ(wave->track_count(), names.size() + 2);
  for (const Track& t : wave->tracks()) {
    EXPECT_EQ(t.node_path(), "Skeleton");
    EXPECT_TRUE(t.type() == TrackType::rotation || (t.type() == TrackType::position && (t.sub_name() == "root" || t.sub_name() == "hips")))
        << t.path();
  }
  const Track& forearm = wave->track(std::size_t(wave->find_bone_track("forearm.L", TrackType::rotation)));
  const Track& source_forearm = f.source.player->get_animation("wave")->track(0);
  EXPECT_EQ(forearm.interpolation, Interpolation::nearest);
  EXPECT_FALSE(forearm.loop_wrap);
  ASSERT_EQ(forearm.key_count(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(forearm.key_time(k), source_forearm.key_time(k));
    EXPECT_EQ(forearm.key_raw(k), source_forearm.key_raw(k));
  }
  // A bone the clip does not animate holds its rest, one key at 0.
  const Track& head = wave->track(std::size_t(wave->find_bone_track("head", TrackType::rotation)));
  ASSERT_EQ(head.key_count(), 1u);
  EXPECT_EQ(head.key_time(0), 0.0);
  EXPECT_LT(angle_between(head.key_rotation(0), f.source.skeleton->bone_rest_pose(f.source.skeleton->find_bone("head")).rotation), 1e-6f);
  const Track& hips = wave->track(std::size_t(wave->find_bone_track("hips", TrackType::position)));
  ASSERT_EQ(hips.key_count(), 3u);
  EXPECT_EQ(hips.key_vec3(1), glm::vec3(0.1f, 0.8f, 0.0f));  // unscaled without scale_hips
  EXPECT_EQ(wave->find_bone_track("elbow.L", TrackType::rotation), -1);
}

TEST(MeshyAddClips, CopiesOnlyTheListedClips) {
  CopyFixture f;
  EXPECT_EQ(Meshy::add_clips(*f.target.root, *f.source.root, {"other", "absent"}), std::vector<std::string>{"other"});
  EXPECT_TRUE(f.target.player->get_animation("wave")->has_meta("stale"));
  EXPECT_TRUE(f.target.player->has_animation("other"));
}

TEST(MeshyAddClips, ScalesHipsHeightsByTheRestHeightRatioUnlessTheSourceHasNone) {
  struct Case {
    float target_scale, source_height, expect_ratio;
  } cases[] = {{0.8f, -1.0f, 0.8f}, {1.25f, -1.0f, 1.25f}, {0.8f, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target_scale << " " << c.source_height);
    CopyFixture f(c.target_scale, c.source_height);
    Meshy::add_clips(*f.target.root, *f.source.root, {}, true);
    auto wave = f.target.player->get_animation("wave");
    const Track& hips = wave->track(std::size_t(wave->find_bone_track("hips", TrackType::position)));
    EXPECT_NEAR(hips.key_vec3(1).y, 0.8f * c.expect_ratio, 1e-5f);
    EXPECT_NEAR(hips.key_vec3(1).x, 0.1f, 1e-6f);  // only heights scale
    // "other" has no hips track: its rest key is scaled as well.
    auto other = f.target.player->get_animation("other");
    const Track& rest = other->track(std::size_t(other->find_bone_track("hips", TrackType::position)));
    const float source_rest = f.source.skeleton->bone_rest_pose(1).position.y;
    EXPECT_NEAR(rest.key_vec3(0).y, source_rest * c.expect_ratio, 1e-5f);
  }
}

// --- key times and rewriting -------------------------------------------------------------------

TEST(MeshyKeys, KeyTimesAreEveryTracksKeysSnappedDistinctAndSorted) {
  Clip clip("c", 2.0);
  test::rotation_keys(clip, "hips", {{1.0, glm::quat(1, 0, 0, 0)}, {0.25, glm::quat(1, 0, 0, 0)}, {0.50004, glm::quat(1, 0, 0, 0)}});
  test::position_keys(clip, "hips", {{0.5, glm::vec3(0.0f)}, {2.0, glm::vec3(0.0f)}, {0.99996, glm::vec3(0.0f)}});
  EXPECT_EQ(Meshy::_key_times(clip), (std::vector<double>{0.25, 0.5, 1.0, 2.0}));
  Meshy::_rewrite(clip, 1, {0.0, 0.3}, std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}});
  ASSERT_EQ(clip.track(1).key_count(), 2u);
  EXPECT_EQ(clip.track(1).key_time(1), 0.3);
  EXPECT_EQ(clip.track(1).key_vec3(1), glm::vec3(4, 5, 6));
  Meshy::_rewrite(clip, 0, {0.7}, std::vector<glm::quat>{test::turn_deg(30, {1, 0, 0})});
  ASSERT_EQ(clip.track(0).key_count(), 1u);
  EXPECT_NEAR(Meshy::rotation_error_deg(clip.track(0).key_rotation(0), test::turn_deg(30, {1, 0, 0})), 0.0, 1e-3);
}

// --- T pose ------------------------------------------------------------------------------------

TEST(MeshyTPose, ArmsAlongXLegsDownFeetOnTheirRestHeight) {
  // The generated body rests with its elbows bent; a fixture rig rests with its knees bent, so
  // straightening them would push the feet through the floor unless the hips rise.
  auto bent_knees = [] {
    auto b = standard_bones();
    for (auto& bone : b)
      if (bone.name == "shin.L" || bone.name == "shin.R") bone.rotation = test::turn_deg(25, {1, 0, 0});
    return b;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Node3D>()> model;
    bool raises;
  } cases[] = {{"generated", [] { return test::load_variant("anatomico_v2"); }, false},
               {"bent_knees", [&] { return std::move(test::fixture_model(bent_knees()).root); }, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = c.model();
    ASSERT_TRUE(model);
    Meshy::add_t_pose(*model);
    auto sampler = PoseSampler::from_model(*model);
    ASSERT_TRUE(sampler->has_animation("t_pose"));
    EXPECT_EQ(sampler->length("t_pose"), 1.0);
    const Pose pose = sampler->pose("t_pose", 0.0, true);
    const Pose rest = sampler->rest_pose();
    for (const Meshy::Aim& aim : Meshy::T_POSE_AIM) {
      const glm::vec3 dir = glm::normalize(pose.at(aim.child).origin - pose.at(aim.bone).origin);
      EXPECT_GT(glm::dot(dir, glm::vec3(aim.direction[0], aim.direction[1], aim.direction[2])), std::cos(glm::radians(0.2f)))
          << aim.bone;
    }
    for (const char* foot : {"foot.L", "foot.R"}) EXPECT_NEAR(pose.at(foot).origin.y, rest.at(foot).origin.y, 1e-4) << foot;
    EXPECT_EQ(pose.at("hips").origin.y > rest.at("hips").origin.y + 0.01f, c.raises);
    // Bones the T pose does not aim keep their rest.
    EXPECT_LT(angle_between(pose.at("head").rotation(), rest.at("head").rotation()), 1e-4f);
  }
}

// --- arm widening ------------------------------------------------------------------------------

struct WidenCase {
  const char* name;
  float opened;     // degrees from the body's side
  float hips_y;     // hips height
  float lean;       // chest lean, degrees
  bool widened;
};

class MeshyWidenArms : public ::testing::TestWithParam<WidenCase> {};

TEST_P(MeshyWidenArms, OpensHangingArmsOfUprightBodiesWithHandsHigh) {
  const WidenCase& c = GetParam();
  const auto bones = standard_bones();
  auto clip = posed_clip(bones, "ready", {0.0, 0.5, 1.0}, [&](double t, Skeleton& sk) {
    sk.set_bone_pose_position(sk.find_bone("hips"), {0.0f, c.hips_y, 0.0f});
    hang_arms(sk, c.opened + float(t) * 2.0f);
    if (c.lean != 0.0f) turn_global(sk, "chest", c.lean, {1, 0, 0});
  });
  test::FixtureModel m = test::fixture_model(bones, {clip});
  const Clip before = *clip;
  auto sampler = PoseSampler::from_model(*m.root);
  std::vector<double> expect;
  for (double t : Meshy::_key_times(*clip)) {
    const Pose p = sampler->pose("ready", t, true);
    const double s = std::clamp((double(p.at("hand.L").origin.y) - 0.25) / 0.3, 0.0, 1.0);
    const double opened = opening(p, "L");
    expect.push_back(opened + std::max(0.0, 32.0 - opened) * s * s * (3.0 - 2.0 * s));
  }
  Meshy::widen_arms(*m.root);
  if (!c.widened) {
    EXPECT_TRUE(*clip == before);
    return;
  }
  EXPECT_FALSE(*clip == before);
  const auto times = Meshy::_key_times(*clip);
  for (std::size_t i = 0; i < times.size(); ++i) {
    const Pose p = sampler->pose("ready", times[i], true);
    EXPECT_NEAR(opening(p, "L"), expect[i], 0.3) << times[i];
    EXPECT_NEAR(opening(p, "R"), expect[i], 0.3) << times[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshyWidenArms,
                         ::testing::Values(WidenCase{"hanging_hands_high", 8.0f, 0.95f, 0.0f, true},
                                           WidenCase{"hanging_hands_halfway", 8.0f, 0.44f, 0.0f, true},
                                           WidenCase{"already_open", 45.0f, 0.95f, 0.0f, false},
                                           WidenCase{"hands_low", 8.0f, 0.22f, 0.0f, false},
                                           WidenCase{"chest_leaning", 8.0f, 0.95f, 50.0f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeshyPrepare, WidensOnlyTheStandingClipsItIsGiven) {
  const auto bones = standard_bones();
  auto hanging = [](double, Skeleton& sk) {
    raise_hips(sk, 0.1f);
    hang_arms(sk, 5.0f);
  };
  auto ready = posed_clip(bones, "ready", {0.0, 1.0}, hanging);
  auto spin = posed_clip(bones, "spin", {0.0, 1.0}, hanging);
  test::FixtureModel m = boxed_model(bones, {ready, spin});
  const Clip ready_before = *ready, spin_before = *spin;
  Meshy::prepare_clips(*m.root, {"spin"});
  EXPECT_TRUE(*ready == ready_before);
  EXPECT_TRUE(*spin == spin_before);  // not a standing clip, and clear of the floor
  Meshy::prepare_clips(*m.root);
  EXPECT_FALSE(*ready == ready_before);
  EXPECT_TRUE(*spin == spin_before);
}

// --- floor fit ---------------------------------------------------------------------------------

TEST(MeshyFit, ClipsClearOfTheFloorKeepEveryTrack) {
  const auto bones = standard_bones();
  // The boxes reach 5 cm below their bones: the feet stand 1 cm clear.
  auto clip = posed_clip(bones, "hop", {0.0, 0.5, 1.0}, [](double t, Skeleton& sk) { raise_hips(sk, 0.06f + 0.1f * float(t)); });
  test::FixtureModel m = boxed_model(bones, {clip});
  const Clip before = *clip;
  const FitReport report = Meshy::fit_contacts(*m.root);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report.at("hop"), (ClipFit{0, 0.0}));
  EXPECT_TRUE(*clip == before);
}

TEST(MeshyFit, FeetThroughTheFloorAreLiftedByBendingTheLegs) {
  const auto bones = standard_bones();
  // Standing clear, then sunk 4 cm with straight legs at one key, then clear again.
  auto clip = posed_clip(bones, "sink", {0.0, 0.5, 1.0}, [](double t, Skeleton& sk) { raise_hips(sk, t == 0.5 ? -0.01f : 0.06f); });
  auto untouched = posed_clip(bones, "still", {0.0, 1.0}, [](double, Skeleton& sk) { raise_hips(sk, 0.06f); });
  test::FixtureModel m = boxed_model(bones, {clip, untouched});
  const Clip still_before = *untouched;
  auto sampler = PoseSampler::from_model(*m.root);
  EXPECT_LT(sampler->mesh_lowest_of(sampler->pose("sink", 0.5, true), {"foot.L"}), -0.05);
  const FitReport report = Meshy::fit_contacts(*m.root);
  EXPECT_EQ(report.at("sink").limbs, 2);  // both feet, at the one key
  EXPECT_EQ(report.at("still"), (ClipFit{0, 0.0}));
  EXPECT_TRUE(*untouched == still_before);
  const Pose fitted = sampler->pose("sink", 0.5, true);
  for (const char* foot : {"foot.L", "foot.R"}) EXPECT_GT(sampler->mesh_lowest_of(fitted, {foot}), Meshy::CLEARANCE - 1e-4) << foot;
  // The knees bend forward of the hips-to-foot line, and the twelve limb tracks carry a key per
  // key time.
  EXPECT_GT(fitted.at("shin.L").origin.z, fitted.at("thigh.L").origin.z + 0.02f);
  for (const auto& chain : Meshy::LIMBS)
    for (std::string_view bone : chain)
      EXPECT_EQ(clip->track(std::size_t(clip->find_bone_track(bone, TrackType::rotation))).key_count(), 3u) << bone;
  // What the limbs could not do, the hips do: the whole body clears the floor at every key.
  for (double t : Meshy::_key_times(*clip)) EXPECT_GT(sampler->mesh_lowest(sampler->pose("sink", t, true)).y, 0.0029) << t;
}

TEST(MeshyFit, HipsLiftFollowsTheSlopeEnvelopeAroundTheOneKeyThatNeedsIt) {
  // A body without limbs: root, hips and chest with a box each, the root (and its box) a metre
  // up. It stands clear of the floor except at one key, where the lowest point lies 0.1 m under
  // the clearance; the keys beside it stand 0.0001 away, so only that key needs the lift.
  constexpr float ROOT = 1.0f;
  const std::vector<test::FixtureBone> bones = {
      {"root", "", {0.0f, ROOT, 0.0f}}, {"hips", "root", {0.0f, -0.1f, 0.0f}}, {"chest", "hips", {0.0f, 0.3f, 0.0f}}};
  const std::vector<double> times = {0.0, 0.5, 0.8, 0.9, 0.95, 0.9999, 1.0, 1.0001, 1.05, 1.1, 1.3, 2.0};
  auto clip = posed_clip(bones, "dip", times, [&](double t, Skeleton& sk) {
    // The hips box reaches 5 cm below the hips.
    const float y = t == 1.0 ? float(0.05 + Meshy::CLEARANCE - 0.1) : 0.25f;
    sk.set_bone_pose_position(sk.find_bone("hips"), {0.0f, y - ROOT, 0.0f});
  }, 2.0);
  test::FixtureModel m = boxed_model(bones, {clip});
  const Clip before = *clip;
  const FitReport report = Meshy::fit_contacts(*m.root);
  EXPECT_EQ(report.at("dip").limbs, 0);
  EXPECT_NEAR(report.at("dip").lift_m, 0.1, 1e-5);
  const int hips = clip->find_bone_track("hips", TrackType::position);
  ASSERT_GE(hips, 0);
  const Track& after = clip->track(std::size_t(hips));
  const Track& was = before.track(std::size_t(hips));
  ASSERT_EQ(after.key_count(), times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double lift = double(after.key_vec3(i).y) - double(was.vec3_at(times[i]).y);
    EXPECT_NEAR(lift, std::max(0.0, 0.1 - Meshy::LIFT_SLOPE_PER_SECOND * std::fabs(times[i] - 1.0)), 2e-4) << times[i];
  }
  EXPECT_NEAR(after.key_vec3(10).y, was.vec3_at(1.3).y, 1e-6);  // 0.3 away: past 0.1 / 0.72
}

// --- angles ------------------------------------------------------------------------------------

TEST(MeshyAngles, ShortestArcBetweenRotationsInDegrees) {
  struct Case {
    glm::quat a, b;
    double deg;
  } cases[] = {
      {glm::quat(1, 0, 0, 0), glm::quat(1, 0, 0, 0), 0.0},
      {glm::quat(1, 0, 0, 0), test::turn_deg(90, {1, 0, 0}), 90.0},
      {test::turn_deg(30, {0, 1, 0}), test::turn_deg(-40, {0, 1, 0}), 70.0},
      {test::turn_deg(270, {0, 0, 1}), glm::quat(1, 0, 0, 0), 90.0},                  // the short way round
      {test::turn_deg(20, {1, 1, 0}), -test::turn_deg(20, {1, 1, 0}), 0.0},          // q and -q
      {glm::quat(1, 0, 0, 0), test::turn_deg(180, {0, 1, 0}), 180.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Meshy::rotation_error_deg(c.a, c.b), c.deg, 1e-3);
    EXPECT_NEAR(TavicoMeshyMath::angle_deg({c.a.x, c.a.y, c.a.z, c.a.w}, {c.b.x, c.b.y, c.b.z, c.b.w}), c.deg, 1e-3);
  }
}

}  // namespace
}  // namespace zel
