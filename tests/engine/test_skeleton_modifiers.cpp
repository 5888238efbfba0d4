// Skeleton modifiers: the stack, the base and working poses, update modes and notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/anim/skeleton_modifier.hpp"
#include "engine/math/rotation.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

const glm::vec3 X(1, 0, 0);

// Turns one bone a little further about X each pass, from whatever it reads, and records what it
// read before writing.
class TurnModifier : public SkeletonModifier {
 public:
  TurnModifier(std::string name, std::string bone, float angle, std::vector<std::string>* log = nullptr)
      : SkeletonModifier(std::move(name)), _bone(std::move(bone)), _angle(angle), _log(log) {}
  void process_modification(Skeleton& s, double delta) override {
    int b = s.find_bone(_bone);
    seen = s.bone_pose_rotation(b);
    seen_global_y = s.bone_global_pose(s.find_bone("tip")).origin.y;
    last_delta = delta;
    s.set_bone_pose_rotation(b, seen * glm::angleAxis(_angle, X));
    ++passes;
    if (_log) _log->push_back(name());
  }
  void on_added(Skeleton&) override { ++added; }

  glm::quat seen{1, 0, 0, 0};
  float seen_global_y = 0;
  double last_delta = -1;
  int passes = 0;
  int added = 0;

 private:
  std::string _bone;
  float _angle;
  std::vector<std::string>* _log;
};

float angle_x(const glm::quat& q) { return 2.0f * std::atan2(q.x, q.w); }

// A chain root -> arm -> tip along +Y, in a tree.
struct Rig {
  SceneTree tree;
  Skeleton* s = nullptr;
  int root = -1, arm = -1, tip = -1;
  Rig() {
    s = tree.root()->make_child<Skeleton>();
    root = s->add_bone("root");
    arm = s->add_bone("arm");
    tip = s->add_bone("tip");
    s->set_bone_parent(arm, root);
    s->set_bone_parent(tip, arm);
    s->set_bone_rest(arm, Xform::translation({0, 1, 0}));
    s->set_bone_rest(tip, Xform::translation({0, 1, 0}));
    s->reset_poses_to_rest();
  }
};

TEST(SkeletonModifierTest, ModifiersSeeEachOtherAndNeverAccumulate) {
  Rig r;
  auto* first = r.s->add_modifier(std::make_unique<TurnModifier>("first", "arm", 0.1f));
  auto* second = r.s->add_modifier(std::make_unique<TurnModifier>("second", "arm", 0.2f));
  // The base pose is written by code once; 100 frames of passes start from it every time.
  r.s->set_bone_pose_rotation(r.arm, glm::angleAxis(0.5f, X));
  for (int i = 0; i < 100; ++i) r.tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(first->passes, 100);
  EXPECT_NEAR(angle_x(first->seen), 0.5f, 1e-5f);                     // the base pose
  EXPECT_NEAR(angle_x(second->seen), 0.6f, 1e-5f);                    // the first modifier's output
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 0.8f, 1e-5f);  // what readers see
  EXPECT_NEAR(angle_x(r.s->bone_base_pose(r.arm).rotation), 0.5f, 1e-5f);
  EXPECT_DOUBLE_EQ(second->last_delta, 1.0 / 60.0);
  // Globals read inside the pass follow the working pose: the second modifier saw the tip
  // lowered by the first one's turn (cos 0.6 of the arm's unit length above the arm).
  EXPECT_NEAR(second->seen_global_y, 1.0f + std::cos(0.6f), 1e-5f);
  EXPECT_NEAR(r.s->bone_global_pose(r.tip).origin.y, 1.0f + std::cos(0.8f), 1e-5f);
}

TEST(SkeletonModifierTest, WritesOutsideAPassShowAtOnceAndFeedTheNextPass) {
  Rig r;
  r.s->add_modifier(std::make_unique<TurnModifier>("turn", "arm", 0.25f));
  r.s->force_update();
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 0.25f, 1e-6f);
  // Code writes the base: the getters show the new value until the next pass.
  r.s->set_bone_pose_rotation(r.arm, glm::angleAxis(1.0f, X));
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 1.0f, 1e-6f);
  EXPECT_NEAR(r.s->bone_global_pose(r.tip).origin.y, 1.0f + std::cos(1.0f), 1e-5f);
  r.s->force_update();
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 1.25f, 1e-6f);
  // A reset to rest is a base write too.
  r.s->reset_poses_to_rest();
  r.s->force_update();
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 0.25f, 1e-6f);
}

TEST(SkeletonModifierTest, StackOperationsAndChildOrderNotification) {
  Rig r;
  std::vector<std::string> log;
  int order_changes = 0;
  r.s->child_order_changed.connect([&] { ++order_changes; });
  auto* a = r.s->add_modifier(std::make_unique<TurnModifier>("A", "arm", 0.0f, &log));
  r.s->add_child(std::make_unique<Node3D>("mesh"));  // other children do not count as modifiers
  r.s->add_modifier(std::make_unique<TurnModifier>("B", "arm", 0.0f, &log));
  auto* c = r.s->add_modifier(std::make_unique<TurnModifier>("C", "arm", 0.0f, &log));
  EXPECT_EQ(a->added, 1);
  EXPECT_EQ(r.s->modifier_order(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r.s->find_modifier("B")->name(), "B");
  EXPECT_EQ(r.s->find_modifier("mesh"), nullptr);
  EXPECT_TRUE(r.s->move_modifier_to_end("A"));
  EXPECT_FALSE(r.s->move_modifier_to_end("nope"));
  EXPECT_EQ(r.s->modifier_order(), (std::vector<std::string>{"B", "C", "A"}));
  c->active = false;
  r.s->force_update();
  EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
  std::unique_ptr<SkeletonModifier> removed = r.s->remove_modifier("B");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name(), "B");
  EXPECT_EQ(r.s->remove_modifier("B"), nullptr);
  EXPECT_EQ(r.s->modifier_order(), (std::vector<std::string>{"C", "A"}));
  EXPECT_EQ(order_changes, 6);  // four additions, one move, one removal
}

// The pass keeps its list of modifiers between passes: every addition, removal, move or rename
// in between is followed by the next pass.
TEST(SkeletonModifierTest, EachPassFollowsTheStackAsItStandsThen) {
  Rig r;
  std::vector<std::string> log;
  auto pass = [&] {
    log.clear();
    r.s->force_update();
    return log;
  };
  using Names = std::vector<std::string>;
  r.s->add_modifier(std::make_unique<TurnModifier>("A", "arm", 0.0f, &log));
  r.s->add_modifier(std::make_unique<TurnModifier>("B", "arm", 0.0f, &log));
  EXPECT_EQ(pass(), (Names{"A", "B"}));
  EXPECT_EQ(pass(), (Names{"A", "B"}));
  r.s->move_modifier_to_end("A");
  EXPECT_EQ(pass(), (Names{"B", "A"}));
  std::unique_ptr<SkeletonModifier> b = r.s->remove_modifier("B");
  EXPECT_EQ(pass(), (Names{"A"}));
  r.s->add_modifier(std::make_unique<TurnModifier>("C", "arm", 0.0f, &log));
  r.s->add_child(std::move(b));  // back as a plain child, now after C
  EXPECT_EQ(pass(), (Names{"A", "C", "B"}));
}

// The behaviour the helper-bone modifier needs: whenever it is not the last child, it moves
// itself to the end at the end of that frame.
class KeepLast : public TurnModifier {
 public:
  using TurnModifier::TurnModifier;
  void on_added(Skeleton& s) override {
    s.child_order_changed.connect([this, &s] {
      if (s.child(s.child_count() - 1) != this) call_deferred([this, &s] { s.move_modifier_to_end(name()); });
    });
  }
};

TEST(SkeletonModifierTest, ModifierMovesItselfToTheEndAtTheEndOfTheFrame) {
  Rig r;
  r.s->add_modifier(std::make_unique<KeepLast>("AnatomicalHelpers", "arm", 0.0f));
  r.s->add_modifier(std::make_unique<TurnModifier>("InertialBlend", "arm", 0.0f));
  EXPECT_EQ(r.s->modifier_order(), (std::vector<std::string>{"AnatomicalHelpers", "InertialBlend"}));
  r.tree.process_frame(0.0);
  EXPECT_EQ(r.s->modifier_order(), (std::vector<std::string>{"InertialBlend", "AnatomicalHelpers"}));
}

TEST(SkeletonModifierTest, ManualModeRunsOnlyWhenAdvanced) {
  Rig r;
  auto* m = r.s->add_modifier(std::make_unique<TurnModifier>("m", "arm", 0.1f));
  int updated = 0;
  r.s->updated.connect([&] { ++updated; });
  r.s->set_modifier_update_mode(UpdateMode::manual);
  for (int i = 0; i < 5; ++i) r.tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(m->passes, 0);
  EXPECT_EQ(updated, 0);
  r.s->advance_modifiers(0.25);
  EXPECT_EQ(m->passes, 1);
  EXPECT_DOUBLE_EQ(m->last_delta, 0.25);
  r.s->force_update();
  EXPECT_DOUBLE_EQ(m->last_delta, 0.0);
  EXPECT_EQ(updated, 2);
  r.s->set_modifier_update_mode(UpdateMode::automatic);
  r.tree.process_frame(1.0 / 30.0);
  EXPECT_EQ(updated, 3);
}

// A modifier removed by an earlier one during the pass is skipped, not called after its free.
class Remover : public SkeletonModifier {
 public:
  using SkeletonModifier::SkeletonModifier;
  void process_modification(Skeleton& s, double) override { s.remove_modifier("victim"); }
};

TEST(SkeletonModifierTest, ModifierFreedDuringThePassIsSkipped) {
  Rig r;
  r.s->add_modifier(std::make_unique<Remover>("remover"));
  r.s->add_modifier(std::make_unique<TurnModifier>("victim", "arm", 0.1f));
  r.s->force_update();
  EXPECT_EQ(r.s->modifier_order(), std::vector<std::string>{"remover"});
  EXPECT_NEAR(angle_x(r.s->bone_pose_rotation(r.arm)), 0.0f, 1e-6f);
  r.s->force_update();  // the next pass runs on the stack without it
  EXPECT_EQ(r.s->pass_count(), 2u);
}

}  // namespace
}  // namespace zel
