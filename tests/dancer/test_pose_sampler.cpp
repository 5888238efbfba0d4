// The pose sampler: poses of clips without playing them (the same poses the clip player applies),
// the root left out of them unless asked for, clip references that outlive the model, the mesh
// point clouds and the box trees that answer lowest-point queries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/math/rotation.hpp"
#include "rig_fixture.hpp"
#include "shipped_body.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::position_keys;
using test::rotation_keys;

// What the lowest-point queries return when there is nothing to measure; the tests compare it
// exactly.
constexpr double INF = std::numeric_limits<double>::infinity();

// A two-beat clip that turns and lifts the root, bends the chest and moves the hips; "thigh.L" has
// no track.
std::shared_ptr<Clip> sway_clip(bool loop) {
  // The name differs with the loop mode, so a test that takes both kinds has to look the clip up
  // by `clip->name`.
  auto c = std::make_shared<Clip>(loop ? "sway_loop" : "sway", 2.0);
  c->loop_mode = loop ? LoopMode::linear : LoopMode::none;
  rotation_keys(*c, "root", {{0.0, test::turn_deg(0, {0, 1, 0})}, {2.0, test::turn_deg(90, {0, 1, 0})}});
  position_keys(*c, "root", {{0.0, {0, 0, 0}}, {2.0, {1, 0, 0.5f}}});
  // The chest's last key is at 1.6 and the hips' are at 1.0 and 1.5, all before the clip's end at
  // 2.0, so late sample times fall past the last key of these tracks.
  rotation_keys(*c, "chest", {{0.0, test::turn_deg(20, {1, 0, 0})}, {1.0, test::turn_deg(60, {1, 0, 0})},
                              {1.6, test::turn_deg(-10, {0, 0, 1})}});
  position_keys(*c, "hips", {{0.0, {0, 0.9f, 0}}, {1.0, {0.1f, 0.7f, 0}}});
  rotation_keys(*c, "hips", {{0.0, test::turn_deg(10, {0, 0, 1})}, {1.5, test::turn_deg(-30, {0, 1, 0})}});
  return c;
}

// Largest distance, over the skeleton's bones, between the sampled pose and the skeleton's global
// pose, taken over the origin and the three basis columns. Bones are matched by name, so the pose
// may keep them in another order.
float worst_gap(const Pose& pose, const Skeleton& sk) {
  float worst = 0.0f;
  for (int b = 0; b < sk.bone_count(); ++b) {
    const Xform* t = pose.find(sk.bone_name(b));
    EXPECT_TRUE(t);
    // EXPECT_TRUE records the failure but does not stop the function, so the missing bone must be
    // skipped before `t` is read.
    if (!t) continue;
    const Xform& g = sk.bone_global_pose(b);
    worst = std::max({worst, glm::length(t->origin - g.origin), glm::length(t->basis[0] - g.basis[0]),
                      glm::length(t->basis[1] - g.basis[1]), glm::length(t->basis[2] - g.basis[2])});
  }
  return worst;
}

struct PlayerCase {
  bool loop;
  double time;
  bool root_motion;  // the player keeps "root" at rest, as the sampler does without the root
};

class SampledPose : public ::testing::TestWithParam<PlayerCase> {};

// The player is the reference: it applies the clip to the skeleton at one time, and the sampler
// must reach the same global pose from the clip alone.
TEST_P(SampledPose, EqualsThePoseTheClipPlayerApplies) {
  const PlayerCase& c = GetParam();
  auto clip = sway_clip(c.loop);
  auto m = test::fixture_model(test::four_bone_rig(), {clip});
  // With a root motion track the player leaves "root" at rest, so the sampler is asked for the
  // pose without the root in just these cases (`!c.root_motion` below). Changing one side without
  // the other compares different poses.
  if (c.root_motion) m.player->set_root_motion_track("Skeleton:root");
  auto sampler = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(sampler);
  ASSERT_TRUE(m.player->play(clip->name));
  // Nothing advances the player afterwards, so this seek itself has to put the pose on the
  // skeleton before it is read.
  m.player->seek(c.time, true);
  EXPECT_LE(worst_gap(sampler->pose(clip->name, c.time, !c.root_motion), *m.skeleton), 1e-5f);
}

// The clip is 2.0 long, so at 2.75 the loop is sampled at 0.75 while the other clip stays at its
// end.
INSTANTIATE_TEST_SUITE_P(Times, SampledPose,
                         ::testing::Values(PlayerCase{false, 0.0, false}, PlayerCase{false, 0.37, false},
                                           PlayerCase{false, 1.3, true}, PlayerCase{false, 2.0, false},
                                           PlayerCase{true, 1.99, false}, PlayerCase{true, 0.5, true},
                                           // past the end: wrapped for a loop, held otherwise
                                           PlayerCase{true, 2.75, false}, PlayerCase{false, 2.75, false}));

TEST(PoseSampler, RootKeepsItsRestUnlessIncluded) {
  auto m = test::fixture_model(test::four_bone_rig(), {sway_clip(false)});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  const Pose without = s->pose("sway", 2.0);
  const Pose with = s->pose("sway", 2.0, true);
  // The root's rest in this rig is the identity, although the clip has moved it to (1, 0, 0.5) by
  // 2.0.
  EXPECT_TRUE(without.at("root").is_equal_approx(Xform()));
  EXPECT_NEAR(glm::length(with.at("root").origin - glm::vec3(1, 0, 0.5f)), 0.0f, 1e-5f);
  // The yaw comes from the clip's root track and needs no pose with the root in it: 90 degrees at
  // the last key, and 45 halfway at 1.0.
  EXPECT_NEAR(s->root_yaw("sway", 2.0), 90.0, 1e-3);
  EXPECT_NEAR(s->root_yaw("sway", 1.0), 45.0, 1e-3);
  // The children follow the root only when it is included.
  EXPECT_TRUE(with.at("hips").is_equal_approx(with.at("root") * without.at("hips"), 1e-5f));
}

TEST(PoseSampler, BonesWithoutTracksKeepTheirRestUnderTheirParent) {
  auto m = test::fixture_model(test::four_bone_rig(), {sway_clip(false)});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  const Pose p = s->pose("sway", 0.8);
  const int thigh = s->find_bone("thigh.L");
  // `pose` is in model space while `rests` are relative to the parent, so a bone without tracks is
  // its parent's pose times its own rest.
  EXPECT_TRUE(p.at("thigh.L").is_equal_approx(p.at("hips") * s->rests()[std::size_t(thigh)], 1e-5f));
  // Local poses are indexed by bone, as `rests` and `find_bone` are, and are relative to the
  // parent.
  const auto locals = s->local_pose("sway", 0.8);
  ASSERT_EQ(locals.size(), 4u);
  EXPECT_TRUE(locals[std::size_t(thigh)].is_equal_approx(s->rests()[std::size_t(thigh)], 1e-6f));
  EXPECT_TRUE(locals[0].is_equal_approx(Xform()));  // root, without the root
}

// Two rotation tracks aim at the chest and the later one, -40 degrees about X, must win over the
// 80 about Z. A track for "tail", which the rig lacks, must add no bone to the pose. Each has a
// single key at 0.0, which is held at 0.5.
TEST(PoseSampler, TakesTheLastTrackOfABoneAndIgnoresUnknownBones) {
  auto c = std::make_shared<Clip>("doubled", 1.0);
  rotation_keys(*c, "chest", {{0.0, test::turn_deg(80, {0, 0, 1})}});
  rotation_keys(*c, "chest", {{0.0, test::turn_deg(-40, {1, 0, 0})}});
  rotation_keys(*c, "tail", {{0.0, test::turn_deg(33, {1, 0, 0})}});
  auto m = test::fixture_model(test::four_bone_rig(), {c});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  const Pose p = s->pose("doubled", 0.5);
  EXPECT_FALSE(p.has("tail"));
  // No track turns the root or the hips here, so the chest's model-space rotation can be compared
  // directly with its key.
  EXPECT_LE(angle_between(p.at("chest").rotation(), test::turn_deg(-40, {1, 0, 0})), 1e-4f);
}

TEST(PoseSampler, KeepsTheClipsAfterTheModelIsFreedAndSeesRewrittenKeys) {
  auto m = test::fixture_model(test::four_bone_rig(), {sway_clip(false)});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  // Fetched while the player still exists: the reset below frees the model, and `m.player` and
  // `m.skeleton` dangle from then on.
  std::shared_ptr<Clip> clip = m.player->get_animation("sway");
  m.root.reset();
  ASSERT_TRUE(s->has_animation("sway"));
  EXPECT_FALSE(s->has_animation("other"));
  EXPECT_DOUBLE_EQ(s->length("sway"), 2.0);
  const Xform before = s->pose("sway", 0.5).at("hips");
  const int hips_pos = clip->find_bone_track("hips", TrackType::position);
  ASSERT_GE(hips_pos, 0);
  // The keys are changed in place, on the clip the sampler also refers to. The next pose must show
  // them, so a cache of sampled keys in the sampler would break this test.
  clip->track(std::size_t(hips_pos)).clear_keys();
  clip->track(std::size_t(hips_pos)).insert_key(0.0, glm::vec3(0.0f, 2.0f, 0.0f));
  const Xform after = s->pose("sway", 0.5).at("hips");
  // At 0.5 the hips' height was halfway between 0.9 and 0.7, so 0.8. The single new key holds it
  // at 2.0, a move of about 1.2.
  EXPECT_GT(glm::length(before.origin - after.origin), 1.0f);
  EXPECT_NEAR(after.origin.y, 2.0f, 1e-5f);
}

// Writes the fixture to a file and reads it back, so bone order, parents, rests, clip names and
// mesh have to survive the export. The returned sampler is used after the loaded scene is gone.
TEST(PoseSampler, FromSceneReadsAnExportedModelAndFreesIt) {
  test::TempDir dir;
  auto m = test::fixture_model(test::four_bone_rig(), {sway_clip(true)});
  test::write_glb(*m.root, dir / "fixture.glb");
  auto s = PoseSampler::from_scene(dir / "fixture.glb");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->bone_names(), (std::vector<std::string>{"root", "hips", "chest", "thigh.L"}));
  // Parents are indices into the bone names, with -1 for the root: chest and thigh both hang on
  // bone 1, the hips.
  EXPECT_EQ(s->parents(), (std::vector<int>{-1, 0, 1, 1}));
  EXPECT_TRUE(s->rests()[2].is_equal_approx(m.skeleton->bone_rest(2), 1e-5f));
  EXPECT_EQ(s->clip_ids(), std::vector<std::string>{"sway_loop"});
  EXPECT_TRUE(s->has_mesh());
  EXPECT_EQ(s->mesh_points().size(), 4u);
  EXPECT_TRUE(Meshy::same_rig(s->bone_names(), s->parents(), *PoseSampler::from_model(*m.root)));

  // The capture must exist before the two failing loads. A missing file and a path that climbs out
  // with ".." both give null, and together leave two warnings.
  console::Capture capture;
  EXPECT_FALSE(PoseSampler::from_scene(dir / "missing.glb"));
  EXPECT_FALSE(PoseSampler::from_scene("../outside.glb"));
  EXPECT_EQ(capture.warnings().size(), 2u);
}

// --- mesh points and lowest points -------------------------------------------------------------

TEST(MeshPoints, EachVertexGoesToItsHeaviestInfluenceInThatBonesSpace) {
  // The last argument leaves out the fixture's own mesh, so the points come only from the one
  // built here.
  auto m = test::fixture_model(test::four_bone_rig(), {}, false);
  auto mesh = std::make_shared<Mesh>();
  Surface s;
  s.positions = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.5f, 0.0f}, {0.2f, 1.4f, 0.0f}};
  // These numbers pick binds of the skin, not bones of the skeleton. The binds below are added in
  // bone order, so here the two agree.
  s.bone_indices = {{1, 2, 3, 0}, {2, 1, 0, 0}, {0, 3, 1, 2}};
  // The third vertex has its heaviest weight, 0.5, in the last slot, so all four slots count. It
  // belongs to bind 2, the chest.
  s.bone_weights = {{0.4f, 0.4f, 0.1f, 0.1f}, {0.3f, 0.7f, 0.0f, 0.0f}, {0.1f, 0.2f, 0.2f, 0.5f}};
  mesh->surfaces.push_back(s);
  auto skin = std::make_shared<Skin>();
  skin->add_named_bind("root", test::inverse_global_rest(*m.skeleton, 0));
  skin->add_bind(1, test::inverse_global_rest(*m.skeleton, 1));  // no name: the skeleton's bone 1
  skin->add_named_bind("chest", test::inverse_global_rest(*m.skeleton, 2));
  skin->add_named_bind("thigh.L", test::inverse_global_rest(*m.skeleton, 3));
  auto* mi = m.skeleton->make_child<MeshInstance3D>("Body");
  mi->set_mesh(mesh);
  mi->skin = skin;

  const MeshPoints pts = PoseSampler::collect_mesh_points(*m.root);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts.entries()[0].first, "hips");  // 0.4, 0.4, 0.1, 0.1: the first influence (bind 1)
  EXPECT_EQ(pts.entries()[1].first, "chest");
  ASSERT_EQ(pts.find("hips")->size(), 2u);  // vertices 0 and 1 (0.7 on bind 1)
  // The bind matrix takes the vertex into the bone's space: the hips rest at 0.9, so height 1.0
  // becomes 0.1.
  EXPECT_NEAR(glm::length((*pts.find("hips"))[0] - glm::vec3(0.0f, 0.1f, 0.0f)), 0.0f, 1e-5f);
  // In the chest's own (turned) space.
  const glm::vec3 expect = glm::vec3(test::inverse_global_rest(*m.skeleton, 2) * glm::vec4(0.2f, 1.4f, 0.0f, 1.0f));
  EXPECT_NEAR(glm::length((*pts.find("chest"))[0] - expect), 0.0f, 1e-5f);
  // The root does influence all three vertices, but is never the heaviest, so it gets no entry
  // instead of an empty cloud.
  EXPECT_FALSE(pts.find("root"));
}

// Points spread evenly in a cube reaching `spread` to each side of the origin. The seed is passed
// in so that a failure can be repeated.
std::vector<glm::vec3> cloud(std::size_t n, unsigned seed, float spread = 0.3f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-spread, spread);
  std::vector<glm::vec3> out;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(u(rng), u(rng), u(rng));
  return out;
}

struct TreeCase {
  std::size_t points;
  bool coincide;
  bool leaf;
};

class BoxTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(BoxTree, IsALeafUpTo32PointsOrWhenAllCoincide) {
  const TreeCase& c = GetParam();
  // Coinciding points cannot be told apart by any split, so they must stay one leaf whatever their
  // number.
  auto pts = c.coincide ? std::vector<glm::vec3>(c.points, glm::vec3(0.1f, 0.2f, 0.3f)) : cloud(c.points, 7);
  const ContactBounds tree = ContactBounds::build(pts);
  EXPECT_EQ(tree.children.empty(), c.leaf);
  // Points are kept in leaves alone: a root that was split holds none itself.
  EXPECT_EQ(tree.points.size(), c.leaf ? c.points : 0u);
  // Every point sits in exactly one leaf, and only coinciding points make a leaf above 32.
  std::size_t held = 0;
  // A lambda cannot call itself by name through `auto`, hence the std::function. A node is either
  // a leaf or has exactly two children and no points of its own.
  std::function<void(const ContactBounds&)> walk = [&](const ContactBounds& n) {
    EXPECT_TRUE(n.children.empty() || (n.children.size() == 2 && n.points.empty()));
    if (n.children.empty()) {
      held += n.points.size();
      EXPECT_TRUE(n.points.size() <= PoseSampler::LEAF_SIZE || c.coincide);
    }
    for (const auto& k : n.children) walk(k);
  };
  walk(tree);
  EXPECT_EQ(held, c.points);
}

// 32 and 33 stand on either side of the leaf limit; the coinciding 33 and 500 show that the limit
// alone does not force a split.
INSTANTIATE_TEST_SUITE_P(Sizes, BoxTree,
                         ::testing::Values(TreeCase{1, false, true}, TreeCase{32, false, true},
                                           TreeCase{33, false, false}, TreeCase{33, true, true},
                                           TreeCase{500, true, true}, TreeCase{500, false, false}));

TEST(BoxTree, LowestMatchesEveryPointInAnyDirection) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Five points make a single leaf, 33 just force a split and 400 give a deeper tree.
  for (std::size_t n : {5u, 33u, 400u}) {
    auto pts = cloud(n, unsigned(n));
    const ContactBounds tree = ContactBounds::build(pts);
    for (int k = 0; k < 50; ++k) {
      // The direction is not normalised. `dot(d, p) + h` is the height of a point under a
      // transform whose y row is `d` and whose origin is at height `h`.
      glm::vec3 d(u(rng), u(rng), u(rng));
      const float h = u(rng);
      float brute = std::numeric_limits<float>::infinity();
      for (const auto& p : pts) brute = std::min(brute, glm::dot(d, p) + h);
      EXPECT_NEAR(tree.lowest(d, h, std::numeric_limits<float>::infinity()), brute, 1e-5f);
      // A limit already below every point comes back unchanged.
      EXPECT_EQ(tree.lowest(d, h, brute - 0.5f), brute - 0.5f);
    }
  }
}

// The expected values come from skinning each vertex with the mesh's own palette after the player
// has posed the skeleton. The sampler must find the same height and bone from the clip.
TEST(MeshLowest, IsTheLowestSkinnedPointAndNamesItsBone) {
  auto c = std::make_shared<Clip>("bend", 1.0);
  rotation_keys(*c, "chest", {{0.0, test::turn_deg(20, {1, 0, 0})}, {1.0, test::turn_deg(150, {1, 0, 0})}});
  position_keys(*c, "hips", {{0.0, {0, 0.9f, 0}}, {1.0, {0, 0.4f, 0}}});
  auto m = test::fixture_model(test::four_bone_rig(), {c});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  auto* boxes = m.root->find_first<MeshInstance3D>();
  for (double t : {0.0, 0.4, 0.8, 1.0}) {
    SCOPED_TRACE(t);
    m.player->play("bend");
    m.player->seek(t, true);
    const auto palette = boxes->skinning_palette();
    ASSERT_TRUE(palette);
    float low = 1e9f, upper_low = 1e9f;  // the whole body, and the chest with the thigh
    int owner = -1;
    const Surface& surf = boxes->mesh()->surfaces[0];
    for (std::size_t v = 0; v < surf.positions.size(); ++v) {
      // Only the first influence is read, and it also serves as the bone's index further down.
      // This holds while the fixture's vertices each hang on one bind and its binds follow the
      // bone order.
      const int bone = surf.bone_indices[v][0];
      const float y = ((*palette)[std::size_t(bone)] * glm::vec4(surf.positions[v], 1.0f)).y;
      // The small margin keeps the first owner when two vertices are level but for rounding;
      // without it the expected bone could change between equal heights.
      if (y < low - 1e-6f) low = y, owner = bone;
      // Bones 2 and 3 are "chest" and "thigh.L", the two named in the query below.
      if (bone >= 2) upper_low = std::min(upper_low, y);
    }
    const Pose pose = s->pose("bend", t, true);
    const LowestPoint lp = s->mesh_lowest(pose);
    EXPECT_NEAR(lp.y, low, 1e-5);
    EXPECT_EQ(lp.bone, m.skeleton->bone_name(owner));
    EXPECT_NEAR(s->mesh_lowest_of(pose, {"thigh.L", "chest"}), upper_low, 1e-5);
  }
}

TEST(MeshLowest, EdgeCases) {
  // A bone 1 m up with no rotation, whose cloud reaches -0.2 in its own space: 0.8.
  auto m = test::fixture_model({{"root", ""}, {"bar", "root", {0.0f, 1.0f, 0.0f}}}, {}, false);
  auto mesh = std::make_shared<Mesh>();
  Surface s;
  s.positions = {{0.0f, 0.8f, 0.0f}, {0.1f, 1.1f, 0.0f}};  // bind = inverse rest of "bar"
  // Bind 0 is "bar", which is bone 1 in the skeleton. A sampler that took bind numbers for bone
  // numbers would give these points to the root.
  s.bone_indices = {{0, 0, 0, 0}, {0, 0, 0, 0}};
  s.bone_weights = {{1, 0, 0, 0}, {1, 0, 0, 0}};
  mesh->surfaces.push_back(s);
  auto skin = std::make_shared<Skin>();
  skin->add_named_bind("bar", test::inverse_global_rest(*m.skeleton, 1));
  auto* mi = m.skeleton->make_child<MeshInstance3D>("Bar");
  mi->set_mesh(mesh);
  mi->skin = skin;
  auto sampler = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(sampler);
  Pose p = sampler->rest_pose();
  const LowestPoint lp = sampler->mesh_lowest(p);
  EXPECT_NEAR(lp.y, 0.8, 1e-6);
  EXPECT_EQ(lp.bone, "bar");
  EXPECT_EQ(sampler->mesh_lowest_of(p, {"root"}), INF);  // a bone without points
  EXPECT_EQ(sampler->mesh_lowest_of(p, {}), INF);

  // No skinned mesh at all.
  auto bare = test::fixture_model(test::four_bone_rig(), {}, false);
  auto none = PoseSampler::from_model(*bare.root);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_mesh());
  // Without a mesh the height is infinite and the bone name empty, so a caller has to check for
  // this before using either.
  const LowestPoint nl = none->mesh_lowest(none->rest_pose());
  EXPECT_EQ(nl.y, INF);
  EXPECT_EQ(nl.bone, "");
}

struct TipCase {
  const char* bone;
  float turn_deg;  // about +Z, from pointing up
  double expect;
};

class LowestPointOfABone : public ::testing::TestWithParam<TipCase> {};

TEST_P(LowestPointOfABone, IsTheLowerOfItsOriginAndItsTip) {
  const TipCase& c = GetParam();
  auto bones = std::make_shared<const BoneNames>(std::vector<std::string>{c.bone});
  Pose p(bones);
  // The scale of 2 must not lengthen the tip: a hand turned down from 0.5 reaches 0.4, where a
  // scaled tip would reach 0.3.
  p.set(c.bone, Xform::from(test::turn_deg(c.turn_deg, {0, 0, 1}), {0.0f, 0.5f, 0.0f}, glm::vec3(2.0f)));
  EXPECT_NEAR(PoseSampler::lowest_point(p, c.bone), c.expect, 1e-6);
  EXPECT_EQ(PoseSampler::lowest_point(p, "missing"), INF);
}

// Turned down, a hand reaches 0.1 below its origin and a foot 0.17. Pointing up or sideways the
// tip is no lower, so the origin's 0.5 counts. The hips have no tip and stay at 0.5 even when
// turned over.
INSTANTIATE_TEST_SUITE_P(Bones, LowestPointOfABone,
                         ::testing::Values(TipCase{"hand.L", 180.0f, 0.4}, TipCase{"hand.R", 0.0f, 0.5},
                                           TipCase{"foot.L", 180.0f, 0.33}, TipCase{"foot.R", 90.0f, 0.5},
                                           TipCase{"hips", 180.0f, 0.5}));

TEST(PoseCompare, MeasuresKeyBonesAndTheHips) {
  auto m = test::fixture_model(test::four_bone_rig(), {sway_clip(false)});
  auto s = PoseSampler::from_model(*m.root);
  ASSERT_TRUE(s);
  const Pose a = s->pose("sway", 0.0);
  const PoseComparison same = PoseSampler::compare(a, a);
  // Equal poses give exact zeros, and no bone is named as the worst.
  EXPECT_EQ(same.max_delta_m, 0.0);
  EXPECT_EQ(same.worst_bone, "");
  EXPECT_EQ(same.hips_height_delta_m, 0.0);
  EXPECT_EQ(same.hips_angle_deg, 0.0);

  Pose b = a;
  // This also drops the chest's rotation, but the distance is measured between origins, so it is
  // 0.3. The hips move by only 0.1 below, which leaves the chest the worst bone.
  b.set("chest", Xform::translation(a.at("chest").origin + glm::vec3(0.0f, 0.0f, 0.3f)));
  // Each bone's transform is stored in model space, so moving the root does not carry the others
  // along. If the root were compared, the largest distance would be 5.
  b.set("root", Xform::translation({5.0f, 0.0f, 0.0f}));  // not a key bone
  Xform hips = a.at("hips");
  hips.origin.y += 0.1f;
  // Turning from the left rotates the hips about the model's Y axis, whatever their pose, so the
  // angle between the two is 30 degrees.
  hips.basis = glm::mat3_cast(test::turn_deg(30, {0, 1, 0})) * hips.basis;
  b.set("hips", hips);
  const PoseComparison d = PoseSampler::compare(a, b);
  EXPECT_NEAR(d.max_delta_m, 0.3, 1e-5);
  EXPECT_EQ(d.worst_bone, "chest");
  EXPECT_NEAR(d.hips_height_delta_m, 0.1, 1e-5);
  EXPECT_NEAR(d.hips_angle_deg, 30.0, 1e-3);
}

TEST(RigCheck, StandardRigWithOrWithoutExtraBones) {
  auto standard = test::fixture_model(test::four_bone_rig(), {}, false);
  auto s = PoseSampler::from_model(*standard.root);
  ASSERT_TRUE(s);
  struct Case {
    // Each parent is an index into the case's own `names`, so the same numbers mean other bones
    // once the names are reordered.
    std::vector<std::string> names;
    std::vector<int> parents;
    bool pass;
  };
  // With the same number of bones, order and parents must match the standard rig. With extra bones
  // the order is free, but each standard bone must be present under its standard parent. In the
  // fifth row the hips' parent is index 3, "root", so it passes; in the sixth the thigh's is index
  // 2, "chest", so it fails.
  const std::vector<Case> cases = {
      {{"root", "hips", "chest", "thigh.L"}, {-1, 0, 1, 1}, true},
      {{"root", "hips", "thigh.L", "chest"}, {-1, 0, 1, 1}, false},  // reordered, the same parents by name
      {{"root", "hips", "chest", "thigh.L"}, {-1, 0, 1, 2}, false},  // the thigh under the chest
      {{"root", "hips", "elbow.L", "chest", "thigh.L"}, {-1, 0, 1, 1, 1}, true},  // extended, in any order
      {{"hips", "chest", "thigh.L", "root", "x"}, {3, 0, 0, -1, 0}, true},
      {{"root", "hips", "chest", "thigh.L", "x"}, {-1, 0, 1, 2, 3}, false},
      {{"root", "hips", "chest"}, {-1, 0, 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Meshy::same_rig(c.names, c.parents, *s), c.pass) << c.names.size();
}

// Repeats the comparison with the player on the shipped body, whose rig and clips are not built
// for the test.
TEST(PoseSampler, SamplesTheTechnicalBodysClipsAsItsPlayerDoes) {
  auto model = test::shipped_body();
  ASSERT_TRUE(model);
  auto s = PoseSampler::from_model(*model);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->has_mesh());
  auto* player = model->find_first<ClipPlayer>();
  auto* sk = model->find_first<Skeleton>();
  // The order has to match as well as the names, since whole lists are compared.
  EXPECT_EQ(s->clip_ids(), player->animation_list());
  for (const char* id : {"windmill", "ch1.proc.baby_freeze", "six_step"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(player->play(id));
    for (double t : {0.1, 0.77, 1.5, 3.9}) {
      player->seek(t, true);
      // The root is included because no root motion track is set on this player, which therefore
      // moves the root too.
      EXPECT_LE(worst_gap(s->pose(id, t, true), *sk), 1e-5f) << t;
    }
  }
}

}  // namespace
}  // namespace zel
