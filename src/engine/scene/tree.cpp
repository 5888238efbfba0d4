#include "engine/scene/tree.hpp"

#include <algorithm>

namespace zel {

namespace {
// Deferred work that keeps queueing more work is cut after this many rounds per flush; the rest
// waits for the next frame.
constexpr int MAX_FLUSH_ROUNDS = 16;
}  // namespace

SceneTree::SceneTree() : _root(std::make_unique<Node>("root")) { _root->_enter(this); }

SceneTree::~SceneTree() {
  if (_root->_tree) _root->_exit();
  _calls.clear();
  _frees.clear();
  _root.reset();
}

void SceneTree::_collect(Node* node) {
  _walk_list.push_back(node);
  for (const auto& c : node->_children) _collect(c.get());
}

void SceneTree::_forget(Node* node) {
  if (!_walking) return;
  std::replace(_walk_list.begin(), _walk_list.end(), node, static_cast<Node*>(nullptr));
}

template <class F>
void SceneTree::_walk(F&& f) {
  _walk_list.clear();
  _collect(_root.get());
  _walking = true;
  for (std::size_t i = 0; i < _walk_list.size(); ++i) {
    if (Node* n = _walk_list[i]) f(n);
  }
  _walking = false;
  _walk_list.clear();
}

void SceneTree::process_frame(double delta) {
  if (_walking) return;  // a frame never starts inside another one
  _walk([delta](Node* n) {
    if (n->is_process_enabled() && n->can_process()) n->process(delta);
  });
  _walk([delta](Node* n) {
    if (n->can_process()) n->step_clips(delta);
  });
  _walk([delta](Node* n) {
    if (n->can_process()) n->step_modifiers(delta);
  });
  flush_deferred();
  ++_frames;
}

void SceneTree::set_paused(bool paused) {
  if (paused == _paused) return;
  _paused = paused;
  pause_changed.emit(paused);
}

void SceneTree::call_deferred(std::function<void()> fn) { _calls.push_back({NodeHandle(), false, std::move(fn)}); }

void SceneTree::queue_free(Node* node) {
  if (!node || node == _root.get()) return;
  _frees.push_back(node->handle());
}

void SceneTree::flush_deferred() {
  for (int round = 0; round < MAX_FLUSH_ROUNDS && !(_calls.empty() && _frees.empty()); ++round) {
    std::vector<Deferred> calls;
    calls.swap(_calls);
    for (auto& c : calls) {
      if (c.bound && !c.target.get()) continue;
      c.fn();
    }
    std::vector<NodeHandle> frees;
    frees.swap(_frees);
    for (auto& h : frees) {
      Node* n = h.get();
      if (!n || n == _root.get()) continue;
      if (Node* p = n->parent()) p->remove_child(n);  // the returned owner frees the subtree
    }
  }
}

}  // namespace zel
