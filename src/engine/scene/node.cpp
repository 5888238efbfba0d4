/*
 * Keeps a hierarchy of named nodes in which a parent owns its children through unique_ptr.
 * Attaching settles the name, links the parent and then enters the subtree into the parent's tree;
 * detaching runs the exit first and unlinks afterwards. Hooks and signals run between these steps
 * and may free nodes, which is why some steps take a handle beforehand and test it afterwards.
 * Changes of names, links or order bump one epoch counter shared by all trees and detached nodes.
 */
#include "engine/scene/node.hpp"

#include <algorithm>
#include <cctype>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

namespace {
std::uint64_t g_scene_epoch = 1;

// "Arm7" -> {"Arm", 7}; "Bone" -> {"Bone", 1}.
std::pair<std::string, std::uint64_t> split_number(const std::string& name) {
  std::size_t end = name.size();
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  // Ten or more digits count as part of the base, which keeps std::stoull in range: a taken
  // "X1234567890" becomes "X12345678902".
  if (start == end || end - start > 9) return {name, 1};
  return {name.substr(0, start), std::stoull(name.substr(start))};
}

// Path separators cannot stand in a name: "/" and ":" become "_", and "." and ".." (which a path
// reads as steps) become underscores too.
std::string clean_name(std::string name) {
  for (char& c : name) {
    if (c == '/' || c == ':') c = '_';
  }
  if (name == "." || name == "..") name.assign(name.size(), '_');
  return name;
}
}  // namespace

std::uint64_t scene_epoch() { return g_scene_epoch; }
void bump_scene_epoch() { ++g_scene_epoch; }

Node::Node(std::string name) : _name(name.empty() ? std::string("Node") : clean_name(std::move(name))) {
  _life = std::make_shared<Node*>(this);
}

// The shared cell is nulled before it is released, so a caller holding a locked copy reads null
// too. The children, as members, are destroyed after this.
Node::~Node() {
  *_life = nullptr;
  _life.reset();
  bump_scene_epoch();
}

void Node::set_name(std::string name) {
  name = clean_name(std::move(name));
  if (name.empty() || name == _name) return;
  // The node's own name does not count as taken: renaming "Bone2" to "Bone" beside a sibling
  // "Bone" settles on "Bone2" again.
  _name = _parent ? _parent->_unique_child_name(name, this) : std::move(name);
  bump_scene_epoch();
}

PauseRule Node::effective_pause_rule() const {
  for (const Node* n = this; n; n = n->_parent) {
    if (n->_pause_rule != PauseRule::Inherit) return n->_pause_rule;
  }
  return PauseRule::StopWhenPaused;
}

bool Node::can_process() const {
  if (!_tree) return false;
  switch (effective_pause_rule()) {
    case PauseRule::Always: return true;
    case PauseRule::WhenPaused: return _tree->is_paused();
    // Only StopWhenPaused gets here, since the resolved rule is never Inherit.
    default: return !_tree->is_paused();
  }
}

int Node::index() const {
  if (!_parent) return -1;
  const auto& sib = _parent->_children;
  for (std::size_t i = 0; i < sib.size(); ++i) {
    if (sib[i].get() == this) return static_cast<int>(i);
  }
  return -1;
}

Node* Node::find_child(std::string_view name) const {
  for (const auto& c : _children) {
    if (c->_name == name) return c.get();
  }
  return nullptr;
}

// Counts up from the number the name carries and takes the first free one: with "Arm7" and "Arm8"
// present, another "Arm7" becomes "Arm9". Leading zeros are lost, so a taken "Arm007" becomes
// "Arm8".
std::string Node::_unique_child_name(const std::string& wanted, const Node* except) const {
  auto taken = [&](const std::string& n) {
    for (const auto& c : _children) {
      if (c.get() != except && c->_name == n) return true;
    }
    return false;
  };
  if (!taken(wanted)) return wanted;
  auto [base, number] = split_number(wanted);
  for (std::uint64_t k = number + 1;; ++k) {
    std::string candidate = base + std::to_string(k);
    if (!taken(candidate)) return candidate;
  }
}

void Node::_attach(std::unique_ptr<Node> child) {
  if (!child) return;
  if (child->_parent) {
    // Owned by its parent already: leave it there rather than free it under the parent.
    child.release();
    return;
  }
  if (child.get() == this || child->is_ancestor_of(this)) {
    // A node under its own descendant would own itself; refuse and keep the subtree alive.
    console::error(strf("Node: %s não pode ficar sob o próprio descendente %s", child->_name.c_str(), _name.c_str()));
    child.release();
    return;
  }
  child->_name = _unique_child_name(child->_name, nullptr);
  child->_parent = this;
  Node* raw = child.get();
  _children.push_back(std::move(child));
  bump_scene_epoch();
  NodeHandle self = handle();
  // The final name and the parent link are in place before this hook, and the tree is entered only
  // after it.
  raw->on_parent_changed();
  if (_tree && !raw->_tree) raw->_enter(_tree);
  // Enter handlers may have destroyed this node, and the signal with it.
  if (self) child_order_changed.emit();
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
  auto it = std::find_if(_children.begin(), _children.end(),
                         [&](const std::unique_ptr<Node>& c) { return c.get() == child; });
  if (it == _children.end()) return nullptr;
  NodeHandle self = handle();
  // Exits while still linked, so the handlers can reach the parent and the tree.
  if (child->_tree) child->_exit();
  if (!self) return nullptr;
  // A handler of the exit notifications may have moved the child already.
  it = std::find_if(_children.begin(), _children.end(),
                    [&](const std::unique_ptr<Node>& c) { return c.get() == child; });
  if (it == _children.end()) return nullptr;
  // Ownership moves out here; a caller that discards the result destroys the whole subtree.
  std::unique_ptr<Node> out = std::move(*it);
  _children.erase(it);
  out->_parent = nullptr;
  bump_scene_epoch();
  out->on_parent_changed();
  on_child_removed(out.get());
  child_order_changed.emit();
  return out;
}

void Node::move_child(Node* child, std::size_t to_index) {
  int from = child && child->_parent == this ? child->index() : -1;
  if (from < 0 || _children.empty()) return;
  std::size_t to = std::min(to_index, _children.size() - 1);
  auto f = static_cast<std::size_t>(from);
  if (f == to) return;
  // With [A, B, C, D], moving B to 3 rotates places 1 to 3 left, giving [A, C, D, B]; moving D to
  // 1 rotates them right, giving [A, D, B, C].
  if (f < to) {
    std::rotate(_children.begin() + f, _children.begin() + f + 1, _children.begin() + to + 1);
  } else {
    std::rotate(_children.begin() + to, _children.begin() + f, _children.begin() + f + 1);
  }
  bump_scene_epoch();
  child_order_changed.emit();
}

// Consumes the path from the front, one step at a time. Empty steps are skipped, so "A//B" and
// "A/B/" act like "A/B"; ".." above the topmost node gives null.
Node* Node::get_node(std::string_view path) const {
  if (path.empty()) return nullptr;
  const Node* cur = this;
  if (path.front() == '/') {
    if (!_tree) return nullptr;
    path.remove_prefix(1);
    std::size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    // An absolute path must name the root first: with a root called "root", "/root/Stage" goes on
    // with "Stage" and "/root" gives the root itself.
    if (first != _tree->root()->name()) return nullptr;
    cur = _tree->root();
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      cur = cur->_parent;
    } else {
      cur = cur->find_child(step);
    }
    if (!cur) return nullptr;
  }
  return const_cast<Node*>(cur);
}

bool Node::is_ancestor_of(const Node* node) const {
  for (const Node* p = node ? node->_parent : nullptr; p; p = p->_parent) {
    if (p == this) return true;
  }
  return false;
}

std::string Node::path_to(const Node* target) const {
  if (!target) return {};
  if (target == this) return ".";
  std::vector<const Node*> mine;
  for (const Node* p = this; p; p = p->_parent) mine.push_back(p);
  std::vector<const Node*> theirs;
  for (const Node* p = target; p; p = p->_parent) theirs.push_back(p);
  // Both lists end at their topmost ancestor, so different last entries mean separate hierarchies.
  if (mine.back() != theirs.back()) return {};
  // Drop the shared tail; what is left are the steps below the common ancestor.
  while (mine.size() > 1 && theirs.size() > 1 && mine[mine.size() - 2] == theirs[theirs.size() - 2]) {
    mine.pop_back();
    theirs.pop_back();
  }
  std::string out;
  // Each list now ends with the common ancestor, which adds no step. From root/A/B to root/C/D the
  // lists are [B, A, root] and [D, C, root], giving "../.." and then "/C/D".
  for (std::size_t i = 0; i + 1 < mine.size(); ++i) out += out.empty() ? ".." : "/..";
  for (std::size_t i = theirs.size() - 1; i-- > 0;) {
    if (!out.empty()) out += '/';
    out += theirs[i]->_name;
  }
  return out.empty() ? "." : out;
}

void Node::set_meta(std::string_view key, Json value) { _meta[std::string(key)] = std::move(value); }

bool Node::has_meta(std::string_view key) const { return json::find(_meta, key) != nullptr; }

Json Node::get_meta(std::string_view key, const Json& def) const {
  const Json* v = json::find(_meta, key);
  return v ? *v : def;
}

const Json* Node::find_meta(std::string_view key) const { return json::find(_meta, key); }

void Node::remove_meta(std::string_view key) { _meta.erase(std::string(key)); }

bool Node::call_deferred(std::function<void()> fn) {
  if (!_tree) return false;
  _tree->_defer({handle(), true, std::move(fn)});
  return true;
}

bool Node::queue_free() {
  // The tree itself owns its root, so the root cannot be freed this way.
  if (!_tree || _tree->root() == this) return false;
  _tree->queue_free(this);
  return true;
}

void Node::_enter(SceneTree* tree) {
  NodeHandle self = handle();
  _tree = tree;
  on_enter_tree();
  if (!self) return;
  tree_entered.emit();
  if (!self) return;
  // Parents enter before their children. The loop goes by index because handlers may add children
  // and so reallocate the list.
  for (std::size_t i = 0; i < _children.size(); ++i) {
    Node* c = _children[i].get();
    // A child added by a handler above has already entered through _attach; entering again would
    // repeat its notifications.
    if (c->_tree != tree) c->_enter(tree);
    if (!self) return;
  }
}

// Children leave before their parent, and _tree is cleared last so that the signal and the hook
// can still use it.
void Node::_exit() {
  for (std::size_t i = 0; i < _children.size(); ++i) {
    if (_children[i]->_tree) _children[i]->_exit();
  }
  tree_exiting.emit();
  on_exit_tree();
  // Blanks the node's entry in a walk under way, so the walk does not call it after it has left.
  if (_tree) _tree->_forget(this);
  _tree = nullptr;
}

}  // namespace zel
