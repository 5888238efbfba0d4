#pragma once
// The scene tree: owns the root node and runs the frame.
//
// One frame (process_frame) runs, in this order:
//   1. process(delta) of every node, in tree order (depth first, parents before children,
//      children in order);
//   2. the clip phase: every clip player in automatic mode advances by delta, applies its clips to
//      the skeletons and fires its `applied` signal (where the dancer takes its root motion);
//   3. the modifier phase: every skeleton in automatic mode runs its modifier pass on the pose the
//      clips wrote in step 2, and fires `updated`;
//   4. the deferred calls, then the deferred frees, queued during the frame.
// Nodes added during a phase get their first callback in the next phase or frame; nodes freed
// or removed during a phase get no further callback. Nodes that cannot process (Node::can_process:
// the tree is paused and their pause rule stops them, or it is not and their rule runs only while
// paused) are skipped in steps 1 to 3; step 1 also skips nodes whose process is switched off.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/scene/node.hpp"

namespace zel {

class SceneTree {
 public:
  SceneTree();
  ~SceneTree();
  SceneTree(const SceneTree&) = delete;
  SceneTree& operator=(const SceneTree&) = delete;

  // The root node, named "root"; it lives as long as the tree.
  Node* root() const { return _root.get(); }

  void process_frame(double delta);

  // Runs fn at the end of the frame (or at the next flush_deferred).
  void call_deferred(std::function<void()> fn);
  // Frees the node (with its subtree) at the end of the frame; the root cannot be freed.
  void queue_free(Node* node);
  // Runs the deferred calls, then the deferred frees; work queued meanwhile runs too.
  void flush_deferred();

  std::uint64_t frame_count() const { return _frames; }

  // Pauses or resumes the tree; `pause_changed` fires with the new state when it changes.
  void set_paused(bool paused);
  bool is_paused() const { return _paused; }
  Signal<bool> pause_changed;

 private:
  friend class Node;
  struct Deferred {
    NodeHandle target;
    bool bound = false;
    std::function<void()> fn;
  };

  void _defer(Deferred d) { _calls.push_back(std::move(d)); }
  void _forget(Node* node);
  void _collect(Node* node);
  template <class F>
  void _walk(F&& f);

  std::unique_ptr<Node> _root;
  std::vector<Node*> _walk_list;
  bool _walking = false;
  std::vector<Deferred> _calls;
  std::vector<NodeHandle> _frees;
  std::uint64_t _frames = 0;
  bool _paused = false;
};

}  // namespace zel
