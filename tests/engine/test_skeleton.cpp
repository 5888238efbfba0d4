// Skeleton: the standard rig, forward kinematics, rig files and bone structure.
#include <gtest/gtest.h>

#include <string>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Checks Skeleton and the rig loader against poses worked out by hand. Most tests either load the
// packaged standard rig or build a tiny one from JSON text, then compare global poses and rests,
// which the skeleton composes from each bone's local values along its chain of parents. Bones are
// addressed by index, and find_bone turns a name into one, so a test keeps working when the file's
// order changes. The remaining tests cover what is refused: broken rig descriptions, repeated
// names, parent cycles and indices out of range.
void expect_vec(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Failures are recorded with EXPECT, since ASSERT needs a function that returns void. The caller
// thus gets a valid pointer even when loading fails, but the skeleton may then have no bones.
std::unique_ptr<Skeleton> standard_rig() {
  auto s = std::make_unique<Skeleton>();
  auto path = paths::packaged(std::string(STANDARD_RIG_PATH));
  EXPECT_TRUE(path);
  if (path) {
    EXPECT_TRUE(load_rig_file(*s, *path).ok);
  }
  return s;
}

TEST(StandardRigTest, BonesParentsFirstWithTheRootMotionBoneFirst) {
  auto rig = standard_rig();
  Skeleton& s = *rig;
  const char* order[] = {"root",        "hips",        "chest",     "head",      "shoulder.L", "shoulder.R",
                         "upper_arm.L", "upper_arm.R", "forearm.L", "forearm.R", "hand.L",     "hand.R",
                         "thigh.L",     "thigh.R",     "shin.L",    "shin.R",    "foot.L",     "foot.R"};
  ASSERT_EQ(s.bone_count(), 18);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(s.bone_name(i), order[i]);
  EXPECT_TRUE(s.parents_first());
  struct Parent {
    const char* bone;
    const char* parent;
  } parents[] = {{"hips", "root"},
                 {"chest", "hips"},
                 {"head", "chest"},
                 {"shoulder.L", "chest"},
                 {"upper_arm.R", "shoulder.R"},
                 {"forearm.L", "upper_arm.L"},
                 {"hand.R", "forearm.R"},
                 {"thigh.L", "hips"},
                 {"shin.R", "thigh.R"},
                 {"foot.L", "shin.L"}};
  for (const auto& p : parents) EXPECT_EQ(s.bone_parent(s.find_bone(p.bone)), s.find_bone(p.parent)) << p.bone;
  // A parent of -1 marks a bone that has none.
  EXPECT_EQ(s.bone_parent(0), -1);
}

// Globals worked out by hand from the rig's rests: hips at 0.95 m, legs hanging to feet on the
// floor, arms out along +-X at 1.43 m (a T pose), every bone pointing along its own +Y.
TEST(StandardRigTest, ForwardKinematicsAtRest) {
  auto rig = standard_rig();
  Skeleton& s = *rig;
  struct Case {
    const char* bone;
    glm::vec3 origin;
    glm::vec3 y_axis;
  } cases[] = {
      {"root", {0, 0, 0}, {0, 1, 0}},
      {"hips", {0, 0.95f, 0}, {0, 1, 0}},
      {"chest", {0, 1.25f, 0}, {0, 1, 0}},
      {"head", {0, 1.5f, 0}, {0, 1, 0}},
      {"shoulder.L", {0.03f, 1.43f, 0}, {1, 0, 0}},
      {"upper_arm.L", {0.18f, 1.43f, 0}, {1, 0, 0}},
      {"forearm.L", {0.46f, 1.43f, 0}, {1, 0, 0}},
      {"hand.L", {0.71f, 1.43f, 0}, {1, 0, 0}},
      {"hand.R", {-0.71f, 1.43f, 0}, {-1, 0, 0}},
      {"thigh.L", {0.1f, 0.9f, 0}, {0, -1, 0}},
      {"shin.R", {-0.1f, 0.44f, 0}, {0, -1, 0}},
      {"foot.L", {0.1f, 0, 0}, {0, 0, 1}},
      {"foot.R", {-0.1f, 0, 0}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bone);
    int b = s.find_bone(c.bone);
    ASSERT_GE(b, 0);
    const Xform& g = s.bone_global_pose(b);
    expect_vec(g.origin, c.origin);
    // glm matrices are stored by column, so basis[1] is the direction in which the bone's own +Y
    // points.
    expect_vec(g.basis[1], c.y_axis);
    // A mirrored basis would give -1, an easy slip between left and right limbs, and a uniform
    // scale would also move the value away from 1.
    EXPECT_NEAR(glm::determinant(g.basis), 1.0f, 1e-5f);
    // A rig that has just been loaded stands in its rest pose, so pose and rest must agree.
    EXPECT_TRUE(s.bone_global_rest(b).is_equal_approx(g, 1e-5f));
  }
  // Knees and elbows bend about the bone's +X: a positive turn of the shin about the thigh's X
  // swings the foot backward (-Z).
  int shin = s.find_bone("shin.L");
  // The foot hangs 0.44 m below the shin's origin at (0.1, 0.44, 0). A quarter turn lifts it to
  // the height of the knee and puts the same 0.44 m behind it.
  s.set_bone_pose_rotation(shin, glm::angleAxis(static_cast<float>(PI / 2), glm::vec3(1, 0, 0)));
  expect_vec(s.bone_global_pose(s.find_bone("foot.L")).origin, {0.1f, 0.44f, -0.44f});
}

// The file stores each bone's global origin beside its local rest. This recomputes the origin from
// the rests, so an edit to one without the other shows up.
TEST(StandardRigTest, GlobalOriginsInTheFileMatchTheRests) {
  auto path = paths::packaged(std::string(STANDARD_RIG_PATH));
  ASSERT_TRUE(path);
  std::optional<Json> file = json::load_file(*path);
  ASSERT_TRUE(file);
  auto rig = standard_rig();
  Skeleton& s = *rig;
  for (const Json& b : json::get_array(*file, "bones")) {
    std::string name = json::get_str(b, "name");
    Json g = json::get_array(b, "global_origin");
    ASSERT_EQ(g.size(), 3u) << name;
    glm::vec3 o(json::as_num(g[0]), json::as_num(g[1]), json::as_num(g[2]));
    expect_vec(o, s.bone_global_rest(s.find_bone(name)).origin);
  }
}

// The same rig with children listed before their parents builds the same globals.
TEST(SkeletonTest, RigWithChildBeforeParentComputesGlobalsInDependencyOrder) {
  // A rest is three numbers of position and then a quaternion as x, y, z, w. The arm's is a
  // quarter turn about Z, as both z and w are the sine and cosine of 45 degrees.
  const char* parents_first = R"({"bones": [
    {"name": "root", "parent": "", "rest": [0, 1, 0, 0, 0, 0, 1]},
    {"name": "arm", "parent": "root", "rest": [0, 0, 0, 0, 0, 0.7071067811865476, 0.7071067811865476]},
    {"name": "hand", "parent": "arm", "rest": [0, 1, 0, 0, 0, 0, 1]},
    {"name": "tip", "parent": "hand", "rest": [0, 0.5, 0, 0, 0, 0, 1]}]})";
  // Exactly reversed, so one pass in file order would meet every child before its parent's global
  // is known.
  const char* children_first = R"({"bones": [
    {"name": "tip", "parent": "hand", "rest": [0, 0.5, 0, 0, 0, 0, 1]},
    {"name": "hand", "parent": "arm", "rest": [0, 1, 0, 0, 0, 0, 1]},
    {"name": "arm", "parent": "root", "rest": [0, 0, 0, 0, 0, 0.7071067811865476, 0.7071067811865476]},
    {"name": "root", "parent": "", "rest": [0, 1, 0, 0, 0, 0, 1]}]})";
  Skeleton a, b;
  ASSERT_TRUE(build_rig(a, *json::parse(parents_first)).ok);
  ASSERT_TRUE(build_rig(b, *json::parse(children_first)).ok);
  EXPECT_TRUE(a.parents_first());
  EXPECT_FALSE(b.parents_first());
  EXPECT_EQ(b.bone_name(0), "tip");  // the file's order is the bone order
  // Dependency order puts every parent before its children.
  std::vector<int> seen(4, 0);
  // Walks the order and marks each bone as it passes; a child met before its parent finds the mark
  // still 0 and fails.
  for (int i : b.dependency_order()) {
    if (b.bone_parent(i) >= 0) {
      EXPECT_TRUE(seen[b.bone_parent(i)]) << b.bone_name(i);
    }
    seen[i] = 1;
  }
  // arm turns +Y onto -X: hand at (-1, 1, 0), tip half a metre further.
  expect_vec(b.bone_global_pose(b.find_bone("hand")).origin, {-1, 1, 0});
  expect_vec(b.bone_global_pose(b.find_bone("tip")).origin, {-1.5f, 1, 0});
  for (const char* n : {"root", "arm", "hand", "tip"}) {
    // Bones are matched by name because their indices differ: "tip" is 3 in one skeleton and 0 in
    // the other.
    EXPECT_TRUE(a.bone_global_pose(a.find_bone(n)).is_equal_approx(b.bone_global_pose(b.find_bone(n)), 1e-5f)) << n;
  }
  // Posing a parent listed after its child still moves the child.
  b.set_bone_pose_position(b.find_bone("root"), {0, 2, 0});
  // The root's height goes from 1 to 2 and the tip follows by the same metre, though its index is
  // lower than the root's.
  expect_vec(b.bone_global_pose(b.find_bone("tip")).origin, {-1.5f, 2, 0});
}

TEST(SkeletonTest, InvalidRigDescriptionsLeaveNoBones) {
  struct Case {
    const char* why;
    const char* text;
  } cases[] = {
      {"not an object", "[1, 2]"},
      {"no bones", R"({"bone": []})"},
      {"missing parent", R"({"bones": [{"name": "a", "parent": "zz", "rest": [0,0,0,0,0,0,1]}]})"},
      {"cycle", R"({"bones": [{"name": "a", "parent": "b", "rest": [0,0,0,0,0,0,1]},
                              {"name": "b", "parent": "a", "rest": [0,0,0,0,0,0,1]}]})"},
      {"short rest", R"({"bones": [{"name": "a", "parent": "", "rest": [0,0,0,1]}]})"},
      {"text in rest", R"({"bones": [{"name": "a", "parent": "", "rest": [0,0,"x",0,0,0,1]}]})"},
      {"zero quaternion", R"({"bones": [{"name": "a", "parent": "", "rest": [0,0,0,0,0,0,0]}]})"},
      {"repeated name",
       R"({"bones": [{"name": "a", "rest": [0,0,0,0,0,0,1]}, {"name": "a", "rest": [0,0,0,0,0,0,1]}]})"},
      {"unnamed", R"({"bones": [{"parent": "", "rest": [0,0,0,0,0,0,1]}]})"},
  };
  for (const auto& c : cases) {
    Skeleton s;
    // A bone from before the call shows that a failed build also clears what the skeleton already
    // held.
    s.add_bone("old");
    // Each text is valid JSON, so parsing succeeds and the refusal has to come from build_rig.
    Status st = build_rig(s, *json::parse(c.text));
    EXPECT_FALSE(st.ok) << c.why;
    EXPECT_FALSE(st.error.empty()) << c.why;
    EXPECT_EQ(s.bone_count(), 0) << c.why;
  }
  // An unreadable file says so in one warning line.
  test::TempDir dir;
  // The capture must be in place before the load, or the warning would go by unseen.
  console::Capture cap;
  Skeleton s;
  EXPECT_FALSE(load_rig_file(s, dir.write("rig.json", "{ not json")).ok);
  ASSERT_EQ(cap.warnings().size(), 1u);
  EXPECT_TRUE(cap.contains("Skeleton: rig inválido"));
}

TEST(SkeletonTest, BoneStructureEdits) {
  Skeleton s;
  int a = s.add_bone("a");
  int b = s.add_bone("b");
  int c = s.add_bone("c");
  EXPECT_EQ(s.add_bone("a"), -1);
  EXPECT_EQ(s.add_bone(""), -1);
  EXPECT_TRUE(s.set_bone_parent(b, a));
  EXPECT_TRUE(s.set_bone_parent(c, b));
  // The chain is now a, b, c from the top down, so hanging a under c would close a loop.
  EXPECT_FALSE(s.set_bone_parent(a, c));  // would make a cycle
  EXPECT_FALSE(s.set_bone_parent(a, a));
  EXPECT_FALSE(s.set_bone_parent(a, 9));
  // Only direct children are listed: c hangs under b and does not appear.
  EXPECT_EQ(s.bone_children(a), std::vector<int>{b});
  EXPECT_TRUE(s.set_bone_name(c, "tip"));
  EXPECT_FALSE(s.set_bone_name(c, "a"));
  EXPECT_EQ(s.find_bone("tip"), c);
  EXPECT_EQ(s.find_bone("c"), -1);
  // Out-of-range indices read as identity and ignore writes.
  EXPECT_EQ(s.bone_name(42), "");
  EXPECT_TRUE(s.bone_global_pose(-1).is_equal_approx(Xform()));
  // No value is checked here; the write just has to return without touching a bone.
  s.set_bone_pose_position(42, {1, 2, 3});
}

TEST(SkeletonTest, GlobalPoseSetterAndPoseReset) {
  auto rig = standard_rig();
  Skeleton& s = *rig;
  int hand = s.find_bone("hand.L");
  Xform target = Xform::from(glm::angleAxis(0.5f, glm::vec3(0, 0, 1)), {0.2f, 1.0f, 0.3f});
  // The target is given in skeleton space, while a bone's pose is relative to its parent, so the
  // setter has to undo the parents' transforms for the global pose to read back as the target.
  s.set_bone_global_pose(hand, target);
  EXPECT_TRUE(s.bone_global_pose(hand).is_equal_approx(target, 1e-5f));
  s.reset_poses_to_rest();
  EXPECT_TRUE(s.bone_global_pose(hand).is_equal_approx(s.bone_global_rest(hand), 1e-5f));
  // Changing a rest does not move the pose until a reset writes it.
  int hips = s.find_bone("hips");
  Xform rest = s.bone_rest(hips);
  rest.origin.y = 1.05f;
  s.set_bone_rest(hips, rest);
  // The hips' rest rises by 0.1 m, from 0.95 to 1.05. Global rests follow at once, taking the head
  // from 1.5 to 1.6, while the pose stays put.
  EXPECT_NEAR(s.bone_global_pose(hips).origin.y, 0.95f, 1e-6f);
  EXPECT_NEAR(s.bone_global_rest(s.find_bone("head")).origin.y, 1.6f, 1e-5f);
  s.reset_poses_to_rest();
  EXPECT_NEAR(s.bone_global_pose(s.find_bone("head")).origin.y, 1.6f, 1e-5f);
}

}  // namespace
}  // namespace zel
