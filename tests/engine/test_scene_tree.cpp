// Scene tree: names, paths, searches, metadata, signals, deferred work and 3D transforms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.hpp"
#include "engine/math/rotation.hpp"
#include "engine/scene/node3d.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

// A node that writes what happens to it into a shared log.
class LogNode : public Node3D {
 public:
  // The log is borrowed, not owned: it must outlive every call into the node.
  LogNode(std::string name, std::vector<std::string>* log) : Node3D(std::move(name)), _log(log) {}
  void process(double) override { _log->push_back("process " + name()); }
  // A member, so it dies with the node, even when that happens in the middle of an emit.
  Signal<int> poked;

 protected:
  void on_enter_tree() override { _log->push_back("enter " + name()); }
  void on_exit_tree() override { _log->push_back("exit " + name()); }

 private:
  std::vector<std::string>* _log;
};

// A type of its own, so that typed searches have something to tell apart from plain nodes.
class Marker : public Node {
 public:
  using Node::Node;
};

TEST(SceneNodeTest, TakenNamesGetNumberedVariants) {
  Node parent("p");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"Bone", "Bone"}, {"Bone", "Bone2"}, {"Bone", "Bone3"}, {"Bone2", "Bone4"},
      {"Arm7", "Arm7"}, {"Arm7", "Arm8"},  {"7", "7"},        {"7", "8"},
  };
  for (const auto& [wanted, got] : cases) {
    // The rows build on each other under one parent. A trailing number is dropped before counting
    // on: Bone2 is taken, so its stem Bone is tried up to the free Bone4. For "7" the stem is
    // empty and the next number is 8.
    EXPECT_EQ(parent.make_child<Node>(wanted)->name(), got) << wanted;
  }
  // Renaming onto a taken name also gets a variant; renaming to its own name keeps it.
  Node* b3 = parent.find_child("Bone3");
  b3->set_name("Arm7");
  // Arm7 and Arm8 are taken by now, which leaves 9.
  EXPECT_EQ(b3->name(), "Arm9");
  b3->set_name("Arm9");
  EXPECT_EQ(b3->name(), "Arm9");
  // Outside a parent any name is kept.
  Node lone("x");
  lone.set_name("Bone");
  EXPECT_EQ(lone.name(), "Bone");
  // Path separators never stand in a name.
  struct Clean {
    const char* wanted;
    const char* got;
  } cleaned[] = {{"Armature/Skeleton", "Armature_Skeleton"}, {"mixamorig:Hips", "mixamorig_Hips"},
                 {"..", "__"}, {".", "_"}, {"Body.001", "Body.001"}};
  for (const auto& c : cleaned) {
    // The constructor and set_name must clean alike. A name of just dots would read as a path
    // step, while a dot inside a longer name is harmless and stays.
    EXPECT_EQ(Node(c.wanted).name(), c.got);
    lone.set_name(c.wanted);
    EXPECT_EQ(lone.name(), c.got);
  }
}

TEST(SceneNodeTest, AttachingUnderItsOwnDescendantIsRefused) {
  // Takes in the console output, so the refusal's single message can be counted.
  console::Capture cap;
  auto top = std::make_unique<Node>("top");
  // Kept because top is moved from in the call below, and the node needs a pointer to be deleted
  // through.
  Node* raw_top = top.get();
  Node* leaf = top->make_child<Node>("mid")->make_child<Node>("leaf");
  // Accepting this would make the leaf own its own ancestor, a cycle that no outside owner could
  // free. The refused node comes back as a raw pointer and has no owner left.
  EXPECT_EQ(leaf->add_child(std::move(top)), raw_top);
  EXPECT_EQ(leaf->child_count(), 0u);
  EXPECT_EQ(raw_top->parent(), nullptr);
  EXPECT_EQ(cap.lines().size(), 1u);
  delete raw_top;  // the refused subtree stays with the caller
}

TEST(SceneNodeTest, PathsBetweenNodes) {
  SceneTree tree;
  Node* model = tree.root()->make_child<Node3D>("Model");
  Node* armature = model->make_child<Node3D>("Armature");
  Node* skel = armature->make_child<Node3D>("Skeleton");
  Node* player = model->make_child<Node>("AnimationPlayer");
  Node* stage = tree.root()->make_child<Node>("Stage");

  struct Case {
    Node* from;
    Node* to;
    std::string path;
  } cases[] = {
      {model, skel, "Armature/Skeleton"},
      {player, skel, "../Armature/Skeleton"},
      {skel, model, "../.."},
      {skel, skel, "."},
      {skel, stage, "../../../Stage"},
      {stage, player, "../Model/AnimationPlayer"},
  };
  for (const auto& c : cases) {
    // Each row is checked both ways: the path is built, then followed back to its target. From
    // Skeleton, three steps up pass Armature and Model to reach the root, and Stage is one step
    // down.
    EXPECT_EQ(c.from->path_to(c.to), c.path) << c.from->name() << " -> " << c.to->name();
    EXPECT_EQ(c.from->get_node(c.path), c.to) << c.path;
  }
  // A leading slash starts at the top of the tree, whichever node is asked.
  EXPECT_EQ(player->get_node("/root/Model/Armature/Skeleton"), skel);
  EXPECT_EQ(player->get_node("./../Armature"), armature);
  EXPECT_EQ(player->get_node("Nope"), nullptr);
  // One step up from Model is the root; climbing on past the top gives null.
  EXPECT_EQ(model->get_node("../../.."), nullptr);
  // An empty path finds nothing; the node itself is ".".
  EXPECT_EQ(model->get_node(""), nullptr);
  Node detached("alone");
  // Two nodes without a common ancestor have no path between them, which is reported as an empty
  // string.
  EXPECT_EQ(detached.path_to(skel), "");
}

TEST(SceneNodeTest, TypedSearchesAreDepthFirstInChildOrder) {
  Node root("r");
  Node* a = root.make_child<Node>("a");
  Marker* a1 = a->make_child<Marker>("a1");
  Marker* a1x = a1->make_child<Marker>("a1x");
  Marker* b = root.make_child<Marker>("b");
  // Made after b but found before it: position in the tree decides, not age.
  Marker* a2 = a->make_child<Marker>("a2");
  EXPECT_EQ(root.find_first<Marker>(), a1);
  EXPECT_EQ(a1->find_first<Marker>(), a1x);  // the node itself is not searched
  EXPECT_EQ(root.find_all<Marker>(), (std::vector<Marker*>{a1, a1x, a2, b}));
  EXPECT_EQ(b->find_first<Marker>(), nullptr);
}

TEST(SceneNodeTest, MoveRemoveAndChildOrderSignal) {
  Node root("r");
  int changes = 0;
  // Connected before the first child, so each of the three additions counts.
  root.child_order_changed.connect([&] { ++changes; });
  Node* a = root.make_child<Node>("a");
  Node* b = root.make_child<Node>("b");
  Node* c = root.make_child<Node>("c");
  EXPECT_EQ(changes, 3);
  // The order is now b, c, a, and the next move restores a, b, c. Each real move signals once,
  // which takes the count from 3 to 5.
  root.move_child_to_end(a);
  EXPECT_EQ(root.child(0), b);
  EXPECT_EQ(root.child(2), a);
  EXPECT_EQ(a->index(), 2);
  root.move_child(a, 0);
  EXPECT_EQ(root.child(0), a);
  EXPECT_EQ(changes, 5);
  root.move_child(a, 0);  // no move, no signal
  EXPECT_EQ(changes, 5);
  // Removal hands ownership to the caller. Holding it in taken keeps c valid for the checks below.
  std::unique_ptr<Node> taken = root.remove_child(c);
  EXPECT_EQ(taken.get(), c);
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_EQ(root.child_count(), 2u);
  EXPECT_EQ(changes, 6);
  // c is no longer a child, so nothing is removed and the result is null.
  EXPECT_EQ(root.remove_child(c), nullptr);
}

TEST(SceneNodeTest, Metadata) {
  Node n("n");
  EXPECT_FALSE(n.has_meta("avatar_config"));
  // A missing key gives the fallback the caller passes.
  EXPECT_EQ(n.get_meta("layout", "standard"), "standard");
  n.set_meta("avatar_config", Json{{"base", "bboy"}});
  n.set_meta("layout", "bboy");
  EXPECT_EQ(n.get_meta("avatar_config")["base"], "bboy");
  EXPECT_EQ(n.metadata().begin().key(), "avatar_config");  // insertion order
  n.remove_meta("layout");
  EXPECT_FALSE(n.has_meta("layout"));
}

TEST(SceneTreeTest, EnterAndExitNotificationsFollowTheTree) {
  std::vector<std::string> log;
  SceneTree tree;
  auto sub = std::make_unique<LogNode>("dancer", &log);
  // Joined while both are outside the tree, so the whole branch enters in one go later.
  sub->add_child(std::make_unique<LogNode>("model", &log));
  EXPECT_TRUE(log.empty());  // outside a tree nothing enters
  int entered = 0;
  // Counts the dancer's own entry; the model's does not add to it.
  sub->tree_entered.connect([&] { ++entered; });
  LogNode* dancer = tree.root()->add_child(std::move(sub));
  // Parents enter before their children, and on the way out children leave before their parents.
  EXPECT_EQ(log, (std::vector<std::string>{"enter dancer", "enter model"}));
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(dancer->child(0)->tree(), &tree);
  log.clear();
  // The returned owner is kept, as dropping it would destroy the branch before the last two
  // checks.
  auto out = tree.root()->remove_child(dancer);
  EXPECT_EQ(log, (std::vector<std::string>{"exit model", "exit dancer"}));
  EXPECT_FALSE(out->is_inside_tree());
  EXPECT_FALSE(out->child(0)->is_inside_tree());
}

TEST(SceneTreeTest, ProcessRunsInTreeOrder) {
  std::vector<std::string> log;
  SceneTree tree;
  auto* a = tree.root()->make_child<LogNode>("a", &log);
  a->make_child<LogNode>("a1", &log);
  tree.root()->make_child<LogNode>("b", &log);
  // Added after b, yet it must run before it, right behind its sibling a1.
  a->make_child<LogNode>("a2", &log);
  // Drops the enter lines written while the tree was built.
  log.clear();
  tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(log, (std::vector<std::string>{"process a", "process a1", "process a2", "process b"}));
}

TEST(SceneTreeTest, PauseRulesDecideWhoProcesses) {
  std::vector<std::string> log;
  SceneTree tree;
  auto* game = tree.root()->make_child<LogNode>("game", &log);
  game->make_child<LogNode>("dancer", &log);
  auto* hud = tree.root()->make_child<LogNode>("hud", &log);
  // Label sets no rule of its own, so its running while paused shows that it takes the rule from
  // hud.
  hud->set_pause_rule(PauseRule::Always);
  hud->make_child<LogNode>("label", &log);
  auto* menu = tree.root()->make_child<LogNode>("menu", &log);
  menu->set_pause_rule(PauseRule::WhenPaused);
  std::vector<bool> changes;
  tree.pause_changed.connect([&](bool p) { changes.push_back(p); });

  struct Row {
    bool paused;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {false, {"process game", "process dancer", "process hud", "process label"}},
      {true, {"process hud", "process label", "process menu"}},
      {false, {"process game", "process dancer", "process hud", "process label"}},
  };
  for (const auto& row : rows) {
    // The first row sets the state the tree already has and so sends no signal, which leaves two
    // changes from four calls in all.
    tree.set_paused(row.paused);
    log.clear();
    tree.process_frame(1.0 / 60.0);
    EXPECT_EQ(log, row.expected) << "paused " << row.paused;
  }
  tree.set_paused(false);  // no change, no signal
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // Unlike the pause rule, this switch stops just the node itself: the dancer below still runs.
  game->set_process_enabled(false);
  log.clear();
  tree.process_frame(1.0 / 60.0);
  EXPECT_EQ(log, (std::vector<std::string>{"process dancer", "process hud", "process label"}));
  // A node outside any tree never gets to process.
  EXPECT_FALSE(Marker("outside").can_process());
}

TEST(SceneTreeTest, DeferredCallsAndFreesRunAtTheEndOfTheFrame) {
  std::vector<std::string> log;
  SceneTree tree;
  auto* a = tree.root()->make_child<LogNode>("a", &log);
  auto* b = tree.root()->make_child<LogNode>("b", &log);
  // The handles turn false once their nodes are freed, where raw pointers would be left dangling.
  NodeHandle ha = a->handle();
  NodeHandle hb = b->handle();
  a->call_deferred([&] { log.push_back("deferred a"); });
  b->call_deferred([&] { log.push_back("deferred b"); });
  tree.call_deferred([&] { log.push_back("deferred tree"); });
  // This just marks the node: a still processes in this frame, has its deferred call run, and goes
  // last of all.
  EXPECT_TRUE(a->queue_free());
  EXPECT_TRUE(a->queue_free());  // twice is harmless
  // The root cannot be queued for freeing.
  EXPECT_FALSE(tree.root()->queue_free());
  log.clear();
  // b frees itself in its deferred call's place too: its second deferred call is dropped.
  b->call_deferred([&, b] {
    log.push_back("b frees itself");
    // The returned owner is dropped at once, so b is destroyed while its own call is still
    // running. The queue must check that the node exists before each later call.
    tree.root()->remove_child(b);
  });
  b->call_deferred([&] { log.push_back("never"); });
  EXPECT_TRUE(ha && hb);
  tree.process_frame(0.0);
  // Deferred calls run in the order they were queued, whichever node queued them. "exit b" comes
  // from the removal inside the last one, "exit a" from the queued free after them.
  EXPECT_EQ(log, (std::vector<std::string>{"process a", "process b", "deferred a", "deferred b", "deferred tree",
                                           "b frees itself", "exit b", "exit a"}));
  EXPECT_FALSE(ha);
  EXPECT_FALSE(hb);
  EXPECT_EQ(tree.root()->child_count(), 0u);
  // Work queued while flushing runs in the same flush.
  int n = 0;
  tree.call_deferred([&] { tree.call_deferred([&] { ++n; }); });
  tree.flush_deferred();
  EXPECT_EQ(n, 1);
}

TEST(SceneTreeTest, NodeFreedDuringProcessGetsNoFurtherCallback) {
  std::vector<std::string> log;
  SceneTree tree;
  struct Killer : Node {
    Node* victim = nullptr;
    void process(double) override {
      // Frees a later sibling while the tree is walking its nodes; the walk must notice this
      // before it reaches the victim.
      if (victim) victim->parent()->remove_child(victim);
      // Cleared because the pointer now dangles and a second frame would use it again.
      victim = nullptr;
    }
  };
  // Made first, so that it processes ahead of its victim.
  auto* k = tree.root()->make_child<Killer>();
  k->victim = tree.root()->make_child<LogNode>("victim", &log);
  tree.process_frame(0.0);
  // The log is never cleared here, so the enter line stands; the missing "process victim" is the
  // point.
  EXPECT_EQ(log, (std::vector<std::string>{"enter victim", "exit victim"}));
}

TEST(SignalTest, EmitCallsHandlersInOrderAndHonoursDisconnects) {
  Signal<int> s;
  std::vector<std::string> calls;
  Connection c1 = s.connect([&](int v) { calls.push_back("a" + std::to_string(v)); });
  Connection c2;
  // Declared ahead of the handlers because the second one captures it by reference, before it is
  // assigned.
  Connection c3;
  c2 = s.connect([&](int v) {
    calls.push_back("b" + std::to_string(v));
    c3.disconnect();  // a later handler disconnected during emit is not called
    // A handler connected during an emit waits for the next one, so "late1" never appears.
    s.connect([&](int w) { calls.push_back("late" + std::to_string(w)); });
  });
  c3 = s.connect([&](int v) { calls.push_back("c" + std::to_string(v)); });
  s.emit(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
  EXPECT_FALSE(c3.connected());
  // Without this, each emit would connect one more late handler.
  c2.disconnect();
  calls.clear();
  s.emit(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"a2", "late2"}));
  // What remains is the first handler and the one late handler.
  EXPECT_EQ(s.connection_count(), 2u);
  {
    // Leaving the block disconnects it, so the emit of 3 does not reach it.
    ScopedConnection scoped = s.connect([&](int) { calls.push_back("scoped"); });
  }
  calls.clear();
  s.emit(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"a3", "late3"}));
  EXPECT_TRUE(c1.connected());
}

TEST(SignalTest, HandlerThatFreesItsEmitterStopsTheEmitSafely) {
  SceneTree tree;
  std::vector<std::string> log;
  auto* n = tree.root()->make_child<LogNode>("emitter", &log);
  int after = 0;
  // The result of remove_child is discarded, which destroys the node there and then.
  n->poked.connect([&](int) { tree.root()->remove_child(n); });  // frees n and its signal
  n->poked.connect([&](int) { ++after; });
  Connection kept = n->poked.connect([&](int) { ++after; });
  // The signal is gone when the first handler returns, so the emit must not read its own members
  // after that. The two handlers left are skipped.
  n->poked.emit(7);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(tree.root()->child_count(), 0u);
  // A connection may outlive its signal and then reports itself as not connected.
  EXPECT_FALSE(kept.connected());
  EXPECT_FALSE(kept.disconnect());  // the signal is gone: a no-op
}

TEST(Node3DTest, GlobalTransformsFollowTheChain) {
  SceneTree tree;
  auto* a = tree.root()->make_child<Node3D>("a");
  auto* b = a->make_child<Node3D>("b");
  auto* c = b->make_child<Node3D>("c");
  a->set_transform(Xform::from(glm::angleAxis(static_cast<float>(PI / 2), glm::vec3(0, 1, 0)), {1, 0, 0}));
  b->set_position({0, 0, 2});
  c->set_position({0, 1, 0});
  // a turns +Z onto +X, so b's (0, 0, 2) lands at x = 1 + 2.
  glm::vec3 g = c->global_transform().origin;
  // The reading above also fills the cached globals, so the checks after the next move would catch
  // a stale one.
  EXPECT_NEAR(g.x, 3.0f, 1e-5f);
  EXPECT_NEAR(g.y, 1.0f, 1e-5f);
  EXPECT_NEAR(g.z, 0.0f, 1e-5f);
  // Moving an ancestor moves the cached globals below it.
  a->set_position({0, 0, 0});
  // Setting the position keeps a's quarter turn, so b's offset still lands on x: 0 + 2.
  EXPECT_NEAR(c->global_transform().origin.x, 2.0f, 1e-5f);
  // Top level: the global transform is the local one.
  c->set_top_level(true);
  EXPECT_TRUE(c->global_transform().is_equal_approx(c->transform()));
  // Must be undone first, or the placing below would not pass through the parents.
  c->set_top_level(false);
  // set_global_transform places the node in its parent's frame.
  Xform want = Xform::translation({5, 6, 7});
  // The local transform has to undo a's rotation and b's offset for the global one to come out as
  // asked.
  c->set_global_transform(want);
  EXPECT_TRUE(c->global_transform().is_equal_approx(want, 1e-5f));
  // A plain node in between breaks the chain; reparenting updates the cache.
  auto* plain = a->make_child<Node>("plain");
  auto taken = b->remove_child(c);
  // remove_child returns a plain Node owner. Release and cast move it into a typed owner without a
  // moment of double ownership.
  Node3D* moved = plain->add_child(std::unique_ptr<Node3D>(static_cast<Node3D*>(taken.release())));
  EXPECT_TRUE(moved->global_transform().is_equal_approx(moved->transform()));
  // The lookup does not skip over the plain node to reach a.
  EXPECT_EQ(moved->parent_3d(), nullptr);
}

TEST(Node3DTest, VisibilityInTree) {
  Node3D a("a");
  auto* b = a.make_child<Node3D>("b");
  EXPECT_TRUE(b->is_visible_in_tree());
  a.visible = false;
  // b's own flag is still true; the hidden parent decides, and no SceneTree is needed for that.
  EXPECT_FALSE(b->is_visible_in_tree());
}

}  // namespace
}  // namespace zel
