/*
 * Runs a hierarchy of nodes frame by frame: process, the interface's step, clips, modifiers, then
 * deferred calls and frees. Each walk follows a list collected beforehand, and a node that leaves
 * the tree has its entry set to null, so handlers may change the hierarchy meanwhile. Input uses a
 * list of its own, read backwards. A scene switch is only recorded until end_frame builds the new
 * scene and swaps it in.
 */
#include "engine/scene/tree.hpp"

#include <algorithm>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/platform/page_bridge.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
// Deferred work that keeps queueing more work is cut after this many rounds per flush; the rest
// waits for the next frame.
constexpr int MAX_FLUSH_ROUNDS = 16;
}  // namespace

SceneTree::SceneTree() : _root(std::make_unique<Node>("root")), _input(std::make_unique<InputRouter>(*this)) {
  _ui = std::make_unique<UiSystem>(*this);
  // The root has no parent to bring it in through _attach, so it enters directly, once the
  // interface exists.
  _root->_enter(this);
}

PageBridge& SceneTree::page() const { return _page ? *_page : PageBridge::host(); }

// Nodes exit while the tree is still whole; queued work is dropped without running, and the
// interface is destroyed after the nodes.
SceneTree::~SceneTree() {
  if (_root->_tree) _root->_exit();
  _calls.clear();
  _frees.clear();
  _root.reset();
  _ui.reset();
}

void SceneTree::_collect(Node* node) {
  _walk_list.push_back(node);
  for (const auto& c : node->_children) _collect(c.get());
}

void SceneTree::_forget(Node* node) {
  if (_walking) std::replace(_walk_list.begin(), _walk_list.end(), node, static_cast<Node*>(nullptr));
  if (_input_walking) std::replace(_input_list.begin(), _input_list.end(), node, static_cast<Node*>(nullptr));
}

// Resolves the pause rule on the way down instead of climbing from each node. While paused, an
// Inherit node under an Always parent is listed, but one that inherits the starting StopWhenPaused
// is not.
void SceneTree::_collect_input(Node* node, PauseRule inherited) {
  PauseRule rule = node->_pause_rule == PauseRule::Inherit ? inherited : node->_pause_rule;
  bool runs = rule == PauseRule::Always || (rule == PauseRule::WhenPaused ? _paused : !_paused);
  if (runs) _input_list.push_back(node);
  for (const auto& c : node->_children) _collect_input(c.get(), rule);
}

void SceneTree::dispatch_input(DeviceEvent& event) {
  if (_input_walking) return;  // never nested: the router queues what arrives meanwhile
  _input_list.clear();
  _collect_input(_root.get(), PauseRule::StopWhenPaused);
  _input_walking = true;
  // The list was filtered under this state, so nodes are checked again only if it changes; a node
  // left out stays out for this event.
  const bool paused = _paused;
  // A handler that pauses or resumes the tree changes who may still see the event.
  auto runs = [&](Node* n) { return n && (_paused == paused || n->can_process()); };
  // Backwards through the list, so children come before their parent and later siblings before
  // earlier ones.
  for (std::size_t i = _input_list.size(); i-- > 0 && !event.is_claimed();) {
    if (Node* n = _input_list[i]; runs(n)) n->early_input(event);
  }
  if (!event.is_claimed() && _gui_input) _gui_input(event);
  for (std::size_t i = _input_list.size(); i-- > 0 && !event.is_claimed();) {
    if (Node* n = _input_list[i]; runs(n)) n->late_input(event);
  }
  _input_walking = false;
  _input_list.clear();
}

template <class F>
void SceneTree::_walk(F&& f) {
  _walk_list.clear();
  // Nodes added during the walk are not in this list; they join from the next walk on.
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
  _ui->step(delta);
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

void SceneTree::set_current_scene(std::unique_ptr<Node> scene) {
  if (Node* old = _current.get()) {
    // The old scene goes before the new one is added, so a new scene of the same name keeps it
    // without a number.
    if (Node* p = old->parent()) p->remove_child(old);  // the returned owner frees it
  }
  _current = NodeHandle();
  if (!scene) return;
  Node* raw = _root->add_child(std::move(scene));
  _current = raw->handle();
}

bool SceneTree::switch_scene(std::string_view path) {
  if (!_scenes.has(path)) {
    console::error(strf("SceneTree: cena não registrada: %.*s", int(path.size()), path.data()));
    return false;
  }
  // A later request before end_frame replaces this one.
  _pending_scene = std::string(path);
  return true;
}

void SceneTree::end_frame() {
  if (_pending_scene.empty()) return;
  std::string path = std::move(_pending_scene);
  // Cleared before building, so a switch requested while the new scene is built or enters waits
  // for the next end_frame.
  _pending_scene.clear();
  // Built before the old scene goes, so a factory that fails leaves the old one running.
  if (auto scene = _scenes.instance(path)) set_current_scene(std::move(scene));
}

void SceneTree::quit(int exit_code) {
  if (_quit) return;  // the first request decides the status
  _quit = true;
  _exit_code = exit_code;
}

void SceneTree::notify(const InputNotice& n) {
  using K = InputNotice::Kind;
  switch (n.kind) {
    case K::FocusLost: focus_lost.emit(); break;
    case K::FocusGained: focus_gained.emit(); break;
    case K::AppPaused: app_paused.emit(); break;
    case K::AppResumed: app_resumed.emit(); break;
    case K::ViewResized: view_resized.emit(n.width, n.height); break;
    case K::CloseRequested:
      // A handler that calls quit(3) decides the status, since the quit(0) below is then ignored.
      close_requested.emit();
      if (_quit_on_close) quit(0);
      break;
    case K::BackRequested:
      back_requested.emit();
      if (_quit_on_back) quit(0);
      break;
    default: break;
  }
}

void SceneTree::call_deferred(std::function<void()> fn) { _calls.push_back({NodeHandle(), false, std::move(fn)}); }

void SceneTree::queue_free(Node* node) {
  if (!node || node == _root.get()) return;
  _frees.push_back(node->handle());
}

void SceneTree::flush_deferred() {
  for (int round = 0; round < MAX_FLUSH_ROUNDS && !(_calls.empty() && _frees.empty()); ++round) {
    std::vector<Deferred> calls;
    // Work queued by these calls lands in the emptied list and runs in the next round, so a call
    // that queues itself again runs 16 times per flush.
    calls.swap(_calls);
    for (auto& c : calls) {
      if (c.bound && !c.target.get()) continue;
      c.fn();
    }
    std::vector<NodeHandle> frees;
    frees.swap(_frees);
    for (auto& h : frees) {
      // A node queued twice, or one below a node just freed, gives null here and is skipped.
      Node* n = h.get();
      if (!n || n == _root.get()) continue;
      if (Node* p = n->parent()) p->remove_child(n);  // the returned owner frees the subtree
    }
  }
}

}  // namespace zel
