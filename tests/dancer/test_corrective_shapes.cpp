// Corrective shapes: the description (the Z-up targets, the mirrored right side, the thresholds),
// the weights and their group normalisation, the shipped data on the standard rig, and the
// modifier on a small skinned mesh with "corr_" blend shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dancer/corrective_shapes.hpp"
#include "engine/math/rotation.hpp"
#include "engine/render/nodes.hpp"
#include "detailed_rigs.hpp"

namespace zel {
namespace {

// Multiplying degrees by this gives radians, so the cases below can be written in degrees.
constexpr float RAD = float(PI / 180.0);

// Pulls the names, parents and rests out of the skeleton, so the tests can check the description
// without a modifier or a mesh.
std::vector<CorrectiveShape> describe(const Skeleton& s, const Json& data) {
  RigBones b = RigBones::of(s);
  return CorrectiveShapes::describe(b.names, b.parents, b.rests, data);
}

// Poses are pushed in bone index order, because the weights look up a shape's bone and parent by
// that index.
std::vector<Xform> globals(const Skeleton& s) {
  std::vector<Xform> g;
  for (int b = 0; b < s.bone_count(); ++b) g.push_back(s.bone_global_pose(b));
  return g;
}

// Three shapes give four entries: abre and perna each yield a left and a right one, and sem_osso
// is dropped because the rig has no bone called antebraco. A Z-up target (x, y, z) becomes (x, z,
// -y) in the Y-up frame, so [1, 0, 1] becomes (1, 1, 0) before normalising and [0, -1, 0] becomes
// (0, 0, 1). The right side then negates x, which leaves perna's target alike on both sides.
TEST(CorrectiveShapes, DescriptionTurnsZUpTargetsIntoTheParentsFrameAndMirrorsTheRight) {
  auto s = fixture::standard_skeleton();
  Json data = *json::parse(R"({"cone_deg": 50, "rest_margin": 0.1, "shapes": {
      "abre": {"bone": "forearm", "parent": "upper_arm", "target": [1, 0, 1]},
      "perna": {"bone": "thigh", "parent": "hips", "target": [0, -1, 0]},
      "sem_osso": {"bone": "antebraco", "parent": "upper_arm", "target": [0, 0, 1]}}})");
  std::vector<CorrectiveShape> desc = describe(*s, data);
  // The loop below indexes the entries by case number, so a wrong count has to stop the test here.
  ASSERT_EQ(desc.size(), 4u);
  struct Case {
    const char* shape;
    const char* group;
    glm::vec3 world;  // the target in the skeleton's Y-up frame
    const char* bone;
  } cases[] = {
      {"corr_abre.L", "forearm.L", glm::normalize(glm::vec3(1, 1, 0)), "forearm.L"},
      {"corr_abre.R", "forearm.R", glm::normalize(glm::vec3(-1, 1, 0)), "forearm.R"},
      {"corr_perna.L", "thigh.L", {0, 0, 1}, "thigh.L"},
      {"corr_perna.R", "thigh.R", {0, 0, 1}, "thigh.R"},
  };
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    const CorrectiveShape& d = desc[i];
    EXPECT_EQ(d.shape, c.shape);
    EXPECT_EQ(d.group, c.group);
    EXPECT_EQ(s->bone_name(d.bone), c.bone);
    // The stored target is in the parent's frame; the parent's global rest basis carries it back
    // to the skeleton's frame for the comparison.
    EXPECT_LT(glm::length(s->bone_global_rest(d.parent).basis * d.target - c.world), 1e-5f) << c.shape;
    const glm::vec3 rest_dir = glm::normalize(s->bone_global_rest(d.bone).basis[1]);
    // The threshold is the larger of the cone's cosine and the rest cosine plus the margin. With
    // cos 50 at about 0.643, a bone whose rest direction has a dot product of 0.7 with the target
    // gets 0.8, while one at 0.2 gets 0.643.
    EXPECT_NEAR(d.lo, std::max(std::cos(50 * RAD), glm::dot(rest_dir, c.world) + 0.1f), 1e-5f) << c.shape;
  }
  // The hips have no left or right, so a sided shape must still find its parent under the plain
  // name.
  EXPECT_EQ(s->bone_name(desc[2].parent), "hips");
  EXPECT_TRUE(describe(*s, Json::object()).empty());
}

// The expected numbers follow ((cos - threshold) / (1 - threshold)) squared, and zero below the
// threshold: at 60 degrees with threshold 0, cos is 0.5 and the weight 0.25. The group rows
// therefore use acos(sqrt(w)) to get a raw weight of w. Raw weights 0.8 and 0.6 in one group sum
// to 1.4 and are divided by it, while 0.5 and 0.3 sum to 0.8 and stay. At a threshold of 1 or more
// no falloff remains, so the rows expect 1 on the target and 0 off it.
TEST(CorrectiveShapes, WeightsFallOffFromTheTargetAndGroupsShareOne) {
  // A bone on a still parent, pointing `deg` degrees from a target along +Y.
  struct Shape {
    const char* group;
    float lo;
    float deg;
  };
  struct Case {
    const char* name;
    std::vector<Shape> shapes;
    std::vector<float> weights;
  } cases[] = {
      {"on the target", {{"a", 0.5f, 0}}, {1.0f}},
      {"opposite", {{"a", -0.5f, 180}}, {0.0f}},
      {"half way through the falloff", {{"a", 0.0f, 60}}, {0.25f}},
      {"below the threshold", {{"a", 0.5f, 70}}, {0.0f}},
      {"no falloff left, on the target", {{"a", 1.0f, 0}}, {1.0f}},
      {"no falloff left, off it", {{"a", 1.02f, 2}}, {0.0f}},
      {"a group above one is scaled", {{"g", 0.0f, std::acos(std::sqrt(0.8f)) / RAD}, {"g", 0.0f, std::acos(std::sqrt(0.6f)) / RAD}},
       {0.8f / 1.4f, 0.6f / 1.4f}},
      {"a group below one is kept", {{"g", 0.0f, std::acos(std::sqrt(0.5f)) / RAD}, {"g", 0.0f, std::acos(std::sqrt(0.3f)) / RAD}},
       {0.5f, 0.3f}},
      {"separate groups are not summed", {{"g", 0.0f, std::acos(std::sqrt(0.8f)) / RAD}, {"h", 0.0f, std::acos(std::sqrt(0.6f)) / RAD}},
       {0.8f, 0.6f}},
  };
  for (const Case& c : cases) {
    std::vector<CorrectiveShape> desc;
    std::vector<Xform> g(1);  // bone 0: the parent, at identity
    for (size_t i = 0; i < c.shapes.size(); ++i) {
      CorrectiveShape d;
      d.shape = "corr_" + std::to_string(i);
      d.group = c.shapes[i].group;
      d.parent = 0;
      // The index is read before the push below, so it names the slot this shape's bone is about
      // to take: 1 for the first shape, 2 for the second.
      d.bone = int(g.size());
      d.target = {0, 1, 0};
      d.lo = c.shapes[i].lo;
      desc.push_back(d);
      // Turning about Z tilts the bone's +Y away from the target by the case's angle. With the
      // parent at identity, local and global directions agree.
      g.push_back(Xform::from(glm::angleAxis(c.shapes[i].deg * RAD, glm::vec3(0, 0, 1))));
    }
    auto w = CorrectiveShapes::weights(desc, g);
    for (size_t i = 0; i < desc.size(); ++i) EXPECT_NEAR(w.at(desc[i].shape), c.weights[i], 2e-5f) << c.name;
  }
}

TEST(CorrectiveShapes, TheTargetTurnsWithTheParent) {
  auto s = fixture::standard_skeleton();
  std::vector<CorrectiveShape> desc = describe(*s, CorrectiveShapes::load_data());
  // The whole left arm turned 90 degrees about the chest's +Y: the elbow's target turns with the
  // upper arm, so the unbent forearm still weighs nothing and a bend toward it counts.
  const int shoulder = s->find_bone("shoulder.L"), forearm = s->find_bone("forearm.L");
  // Multiplying on the left applies the turn in the frame of the shoulder's parent, on top of the
  // rest rotation. The bones below follow because their own local poses are untouched.
  s->set_bone_pose_rotation(shoulder, glm::angleAxis(90 * RAD, glm::vec3(0, 1, 0)) * s->bone_rest_pose(shoulder).rotation);
  // An exact zero can be asked for because a weight below the threshold is cut to zero, not merely
  // small.
  EXPECT_EQ(CorrectiveShapes::weights(desc, globals(*s)).at("corr_elbow_bend.L"), 0.0f);
  // Bend the elbow the way it closes: toward the shape's target in the upper arm's frame.
  const CorrectiveShape* elbow = nullptr;
  for (const auto& d : desc)
    if (d.shape == "corr_elbow_bend.L") elbow = &d;
  ASSERT_TRUE(elbow);
  // A pose rotation is relative to the parent, the same frame as the target, so the arc from +Y to
  // the target points the forearm straight at it.
  const glm::quat close = shortest_arc(glm::vec3(0, 1, 0), elbow->target);
  s->set_bone_pose_rotation(forearm, close);
  EXPECT_NEAR(CorrectiveShapes::weights(desc, globals(*s)).at("corr_elbow_bend.L"), 1.0f, 1e-5f);
}

TEST(CorrectiveShapes, ShippedShapesAreDescribedOnTheStandardRigWithRoomToFadeIn) {
  auto s = fixture::standard_skeleton();
  const Json data = CorrectiveShapes::load_data();
  ASSERT_FALSE(data.empty());
  const double margin = json::get_num(data, "rest_margin", CorrectiveShapes::DEFAULT_REST_MARGIN);
  // A threshold is at least the rest cosine plus the margin, so it can stay below 1 only while the
  // rest cosine is under 1 - margin. With a margin of 0.1 the target must lie more than acos(0.9),
  // about 25.8 degrees, from the rest direction.
  const double min_angle = std::acos(1.0 - margin);
  std::vector<CorrectiveShape> desc = describe(*s, data);
  // A shape naming a bone the rig lacks would be left out of the description and make this count
  // fall short.
  EXPECT_EQ(desc.size(), 2 * json::get_object(data, "shapes").size());
  std::vector<std::string> bones;
  for (const CorrectiveShape& d : desc) {
    const glm::vec3 rest_dir = glm::normalize(s->bone_global_rest(d.bone).basis[1]);
    const glm::vec3 target = glm::normalize(s->bone_global_rest(d.parent).basis * d.target);
    EXPECT_GT(std::acos(double(glm::dot(rest_dir, target))), min_angle) << d.shape;
    EXPECT_LT(d.lo, 1.0f) << d.shape;
    bones.push_back(d.group);
  }
  for (const char* b : {"forearm.L", "shin.R", "upper_arm.L", "thigh.R"})
    EXPECT_NE(std::find(bones.begin(), bones.end(), b), bones.end()) << b;
}

// A skinned strip on the left forearm carrying two "corr_" shapes (one the data describes, one
// it does not) and an ordinary shape.
std::unique_ptr<MeshInstance3D> forearm_mesh(const Skeleton& s, std::vector<std::string> shapes) {
  Surface surf;
  const int forearm = s.find_bone("forearm.L");
  const Xform& g = s.bone_global_rest(forearm);
  // Three rows of two vertices, at 0, 0.1 and 0.2 along the bone, go through its global rest so
  // that they lie on the forearm in the skeleton's space.
  for (float y : {0.0f, 0.1f, 0.2f})
    for (float z : {-0.03f, 0.03f}) {
      surf.positions.push_back(g.xform({0.0f, y, z}));
      surf.normals.emplace_back(0, 1, 0);
      surf.bone_indices.push_back({uint16_t(forearm), 0, 0, 0});
      surf.bone_weights.emplace_back(1, 0, 0, 0);
    }
  surf.indices = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  // The order of the names sets each shape's index on the mesh, which the tests use to read
  // values. The six offsets match the six vertices above.
  for (const std::string& name : shapes) surf.blend_shapes.push_back({name, std::vector<glm::vec3>(6, glm::vec3(0.0f, 0.01f, 0.0f)), {}});
  auto mesh = std::make_shared<Mesh>();
  mesh->surfaces.push_back(surf);
  auto mi = std::make_unique<MeshInstance3D>("Arm");
  mi->set_mesh(mesh);
  return mi;
}

// Bends the left elbow toward its corrective target by a share of the way, in the pass.
class BendElbow : public SkeletonModifier {
 public:
  float share = 0.0f;
  glm::vec3 target{0, 1, 0};
  BendElbow() : SkeletonModifier("Bend") {}
  // Sets the whole local rotation, starting from identity, instead of adding to the current pose,
  // so repeated passes with one share give the same bend.
  void process_modification(Skeleton& s, double) override {
    const int f = s.find_bone("forearm.L");
    s.set_bone_pose_rotation(f, glm::slerp(glm::quat(1, 0, 0, 0), shortest_arc({0, 1, 0}, target), share));
  }
};

TEST(CorrectiveShapesModifier, SetsDescribedShapesEachFrameAndHoldsTheOthersAtZero) {
  auto model = std::make_unique<Node3D>("Model");
  auto* s = model->add_child(fixture::standard_skeleton());
  s->set_modifier_update_mode(UpdateMode::manual);
  auto* arm = s->add_child(forearm_mesh(*s, {"sorriso", "corr_elbow_bend.L", "corr_nada.L"}));
  // Nonzero starting values tell apart a shape that is left alone, which keeps its 0.7, from one
  // that is driven, which drops from 0.9 to 0.
  arm->set_blend_shape_value(0, 0.7f);
  arm->set_blend_shape_value(2, 0.9f);
  // The bend must be added before the corrective modifier, so that the correctives are weighed on
  // the bent pose and not on the previous frame's.
  auto* bend = s->add_modifier(std::make_unique<BendElbow>());
  auto owned = std::make_unique<CorrectiveShapesModifier>();
  ASSERT_TRUE(owned->setup(*s, *model));
  auto* mod = s->add_modifier(std::move(owned));
  ASSERT_EQ(mod->meshes.size(), 1u);
  // Eight entries are four shapes with two sides each. The list is not cut down to what the mesh
  // carries, which here is one described shape.
  EXPECT_EQ(mod->desc.size(), 8u);
  for (const auto& d : mod->desc)
    if (d.shape == "corr_elbow_bend.L") bend->target = d.target;

  for (float share : {0.0f, 0.5f, 0.8f, 1.0f}) {
    bend->share = share;
    s->advance_modifiers(1.0 / 60.0);
    // What the weights give for the pose the earlier modifier left in this very pass.
    const float want = CorrectiveShapes::weights(mod->desc, globals(*s)).at("corr_elbow_bend.L");
    EXPECT_NEAR(arm->blend_shape_value(1), want, 1e-6f) << share;
    EXPECT_NEAR(mod->last.at("corr_elbow_bend.L"), want, 1e-6f);
    EXPECT_EQ(arm->blend_shape_value(2), 0.0f);
    EXPECT_EQ(arm->blend_shape_value(0), 0.7f);  // not a corrective: left alone
  }
  EXPECT_NEAR(arm->blend_shape_value(1), 1.0f, 1e-5f);
  // The mesh has no right elbow shape, yet its weight is still recorded, at zero because the right
  // arm is not bent.
  EXPECT_EQ(mod->last.at("corr_elbow_bend.R"), 0.0f);
}

// Shape names decide the result, not the bone a mesh is skinned to: a knee shape on the forearm
// strip is enough. An undescribed corrective also attaches, since it still has to be held at zero.
TEST(CorrectiveShapesModifier, SetupNeedsACorrectiveShapeAndADescription) {
  struct Case {
    const char* name;
    std::vector<std::string> shapes;
    // A null path keeps the modifier's default data file.
    const char* data_path;
    bool ok;
  } cases[] = {
      {"shapes and data", {"corr_knee_bend.R"}, nullptr, true},
      {"an undescribed corrective is enough to attach", {"corr_outra.L"}, nullptr, true},
      {"no corrective shape", {"sorriso"}, nullptr, false},
      {"no mesh shapes at all", {}, nullptr, false},
      {"no data file", {"corr_knee_bend.R"}, "game/data/rig/sem_corretivos.json", false},
  };
  for (const Case& c : cases) {
    auto model = std::make_unique<Node3D>("Model");
    auto* s = model->add_child(fixture::standard_skeleton());
    s->add_child(forearm_mesh(*s, c.shapes));
    CorrectiveShapesModifier m;
    if (c.data_path) m.data_path = c.data_path;
    EXPECT_EQ(m.setup(*s, *model), c.ok) << c.name;
  }
}

}  // namespace
}  // namespace zel
