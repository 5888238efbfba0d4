#pragma once
// The scene tree's node: a name, ordered owned children, metadata and signals.
//
// A parent owns its children (add_child takes a unique_ptr, remove_child hands it back). Sibling
// names are unique: a name that is taken gets a readable numbered variant ("Bone", "Bone2",
// "Bone3"; "Arm7" becomes "Arm8"). Paths are names joined by "/", with ".." for the parent and
// "." for the node itself; a path starting with "/" starts at the tree's root node. So that every
// name can stand in a path, "/" and ":" in names become "_", and the names "." and ".." become
// underscores.
//
// Nodes in a SceneTree get the frame's callbacks (input at the frame's start, process, then the
// clip and modifier phases, see scene/tree.hpp), may defer calls and frees to the end of the
// frame, and are told when they enter and leave the tree. Everything runs on the main thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

class DeviceEvent;
class Node;
class SceneTree;

// What a node does while its tree is paused. Inherit takes the parent's rule (the root's is
// StopWhenPaused); StopWhenPaused runs only while the tree is not paused; WhenPaused runs only
// while it is paused; Always runs either way.
enum class PauseRule { Inherit, StopWhenPaused, WhenPaused, Always };

// Weak reference to a node: get() is null once the node is destroyed.
class NodeHandle {
 public:
  NodeHandle() = default;
  Node* get() const {
    auto p = _life.lock();
    return p ? *p : nullptr;
  }
  explicit operator bool() const { return !_life.expired(); }
  bool expired() const { return _life.expired(); }

 private:
  friend class Node;
  explicit NodeHandle(std::weak_ptr<Node*> life) : _life(std::move(life)) {}
  std::weak_ptr<Node*> _life;
};

// Counter bumped by every change that can alter what a track path resolves to: nodes added,
// removed, renamed or moved, bones added or renamed, track paths rewritten. Clip players compare
// it to decide when to resolve their tracks again.
std::uint64_t scene_epoch();
void bump_scene_epoch();

class Node {
 public:
  explicit Node(std::string name = "Node");
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Short name of the node's class, for diagnostics and for walkers that switch on kinds.
  virtual std::string_view type_name() const { return "Node"; }

  const std::string& name() const { return _name; }
  // Renames; under a parent a taken name gets a numbered variant. Empty names are refused.
  void set_name(std::string name);

  Node* parent() const { return _parent; }
  SceneTree* tree() const { return _tree; }
  bool is_inside_tree() const { return _tree != nullptr; }

  // Children, in order.
  std::size_t child_count() const { return _children.size(); }
  Node* child(std::size_t index) const { return index < _children.size() ? _children[index].get() : nullptr; }
  const std::vector<std::unique_ptr<Node>>& children() const { return _children; }
  // Position among the parent's children, -1 without a parent.
  int index() const;
  Node* find_child(std::string_view name) const;

  // Appends a child (renamed when its name is taken) and returns it. A node inside a tree makes
  // the whole new subtree enter the tree. A node cannot go under its own descendant: that is
  // refused with an error line, and the node is left unowned rather than freed under itself.
  template <class T>
  T* add_child(std::unique_ptr<T> child) {
    T* raw = child.get();
    _attach(std::unique_ptr<Node>(std::move(child)));
    return raw;
  }
  template <class T, class... A>
  T* make_child(A&&... args) {
    return add_child(std::make_unique<T>(std::forward<A>(args)...));
  }
  // Detaches a child (its subtree leaves the tree first) and hands ownership back; null when
  // `child` is not a child of this node.
  std::unique_ptr<Node> remove_child(Node* child);
  // Moves a child to a new position (clamped to the last place).
  void move_child(Node* child, std::size_t to_index);
  void move_child_to_end(Node* child) { move_child(child, _children.size()); }

  // Node at a relative path ("Armature/Skeleton", "../Model", "."), or an absolute one
  // ("/root/Stage") inside a tree; null when any step is missing.
  Node* get_node(std::string_view path) const;
  // Relative path from this node to target ("." for itself, "Armature/Skeleton", "../Other");
  // empty when they belong to different hierarchies.
  std::string path_to(const Node* target) const;
  bool is_ancestor_of(const Node* node) const;

  // Depth-first searches below this node (the node itself excluded), children in order.
  template <class T>
  T* find_first() const {
    for (const auto& c : _children) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
      if (auto* t = c->find_first<T>()) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> find_all() const {
    std::vector<T*> out;
    _find_all(out);
    return out;
  }

  // Metadata: free JSON values by key.
  void set_meta(std::string_view key, Json value);
  bool has_meta(std::string_view key) const;
  // The value, or def when absent.
  Json get_meta(std::string_view key, const Json& def = Json()) const;
  const Json* find_meta(std::string_view key) const;
  void remove_meta(std::string_view key);
  const Json& metadata() const { return _meta; }

  // Deferred work, run by the tree at the end of the frame. A deferred call of a node that is
  // freed before then is dropped. Both return false (and do nothing) outside a tree.
  bool call_deferred(std::function<void()> fn);
  bool queue_free();

  NodeHandle handle() const { return NodeHandle(_life); }

  Signal<> tree_entered;         // after on_enter_tree
  Signal<> tree_exiting;         // before on_exit_tree
  Signal<> child_order_changed;  // a child was added, removed or moved

  // Per-frame callback with the frame's time step in seconds, in tree order.
  virtual void process(double delta) { (void)delta; }

  // Input, at the frame's start, each event in arrival order and nodes in reverse tree order:
  // early_input sees every event before the interface does, late_input what the interface
  // left. event.claim() stops the event: no later handler sees it (scene/tree.hpp).
  virtual void early_input(DeviceEvent& event) { (void)event; }
  virtual void late_input(DeviceEvent& event) { (void)event; }

  // Pausing: a node that cannot process gets no process, input, clip or modifier phase.
  PauseRule pause_rule() const { return _pause_rule; }
  void set_pause_rule(PauseRule rule) { _pause_rule = rule; }
  // The rule after Inherit is resolved through the ancestors.
  PauseRule effective_pause_rule() const;
  // True when the node runs in the current frame: inside a tree and allowed by its rule and the
  // tree's paused state.
  bool can_process() const;
  // The node's own process callback can be switched off (the other phases go on).
  void set_process_enabled(bool on) { _process_enabled = on; }
  bool is_process_enabled() const { return _process_enabled; }

 protected:
  virtual void on_enter_tree() {}
  virtual void on_exit_tree() {}
  virtual void on_child_removed(Node* child) { (void)child; }
  // Frame phases after process (scene/tree.hpp): clip players apply, then skeletons run their
  // modifier passes.
  virtual void step_clips(double delta) { (void)delta; }
  virtual void step_modifiers(double delta) { (void)delta; }
  // Called when the parent changes (after attach, before detach returns), inside a tree or not.
  virtual void on_parent_changed() {}

 private:
  friend class SceneTree;

  void _attach(std::unique_ptr<Node> child);
  std::string _unique_child_name(const std::string& wanted, const Node* except) const;
  void _enter(SceneTree* tree);
  void _exit();
  template <class T>
  void _find_all(std::vector<T*>& out) const {
    for (const auto& c : _children) {
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
      c->_find_all(out);
    }
  }

  std::string _name;
  Node* _parent = nullptr;
  SceneTree* _tree = nullptr;
  std::vector<std::unique_ptr<Node>> _children;
  Json _meta = Json::object();
  std::shared_ptr<Node*> _life;
  PauseRule _pause_rule = PauseRule::Inherit;
  bool _process_enabled = true;
};

}  // namespace zel
