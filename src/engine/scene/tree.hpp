#pragma once
// The scene tree: owns the root node, the input router, the registry of scenes and the current
// scene, and runs the frame.
//
// Input (dispatch_input, called by the input router at the frame's start for each event in
// arrival order, and whenever buffered events are flushed) runs three stages:
//   1. early_input(event) of every node, in reverse tree order (the last node first), so
//      overlays added late (the touch pad) see events before the interface does;
//   2. the interface hook (set_gui_input), which the tree's UI system fills (ui/ui_system.hpp);
//   3. late_input(event) of every node, in reverse tree order: what the interface left.
// A claimed event (DeviceEvent::claim) goes no further.
//
// One frame (process_frame) runs, in this order:
//   1. process(delta) of every node, in tree order (depth first, parents before children,
//      children in order), then the UI system's step (running timelines, tooltips);
//   2. the clip phase: every clip player in automatic mode advances by delta, applies its clips to
//      the skeletons and fires its `applied` signal (where the dancer takes its root motion);
//   3. the modifier phase: every skeleton in automatic mode runs its modifier pass on the pose the
//      clips wrote in step 2, and fires `updated`;
//   4. the deferred calls, then the deferred frees, queued during the frame.
// Nodes added during a phase get their first callback in the next phase or frame (in the next
// event for input); nodes freed or removed during a phase get no further callback. Nodes that
// cannot process (Node::can_process: the tree is paused and their pause rule stops them, or it
// is not and their rule runs only while paused) get no input and are skipped in steps 1 to 3;
// step 1 also skips nodes whose process is switched off.
//
// After the frame is drawn, end_frame() carries out a scene switch asked during the frame: the
// old scene gets no callback after the frame that asked for the switch, the new one runs from
// the next frame. quit(code) asks whoever runs the frames (FrameLoop) to stop after the current
// frame with that exit status.
//
// Window notices arrive as signals, in their place among the input events. A close request
// and the Android back request also quit (status 0) unless a scene turns that off.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/scene_registry.hpp"

namespace zel {

class InputRouter;
class PageBridge;
class UiSystem;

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

  // The game's monotonic clock: the system clock, or the virtual clock of a fixed-step run.
  // Everything above the rules reads time here. The clock must outlive the tree.
  const Clock& clock() const { return *_clock; }
  void set_clock(const Clock* clock) { _clock = clock ? clock : &SystemClock::instance(); }

  // The host web page every scene of the tree talks to: the build's own bridge
  // (PageBridge::host(): the browser page on the web, no page elsewhere), or the one set here (a
  // test's fake page; null goes back to the build's own). The bridge must outlive the tree.
  PageBridge& page() const;
  void set_page(PageBridge* page) { _page = page; }

  // Input: the router (with the action map) that feeds this tree.
  InputRouter& input() { return *_input; }
  // The UI system: UI layers, layout, drawing, focus and timelines of this tree's widgets.
  UiSystem& ui() { return *_ui; }
  const UiSystem& ui() const { return *_ui; }
  // The interface stage of the dispatch (the UI system's, unless replaced).
  void set_gui_input(std::function<void(DeviceEvent&)> hook) { _gui_input = std::move(hook); }
  // One event through the three stages (the router calls this).
  void dispatch_input(DeviceEvent& event);

  // Scenes: the registry, the current scene (a child of the root) and switching.
  SceneRegistry& scenes() { return _scenes; }
  const SceneRegistry& scenes() const { return _scenes; }
  Node* current_scene() const { return _current.get(); }
  // Replaces the current scene at once (the old one is freed); for start-up, outside a frame.
  void set_current_scene(std::unique_ptr<Node> scene);
  // Asks for the scene at `path` to replace the current one at the frame's end. False (with an
  // error line, nothing asked) when the path is not registered. The last ask of a frame wins.
  bool switch_scene(std::string_view path);
  const std::string& pending_scene() const { return _pending_scene; }
  // The frame's end, after drawing: carries out the asked scene switch.
  void end_frame();

  // Quitting: the frame runner stops after the current frame with this status.
  void quit(int exit_code = 0);
  bool quit_requested() const { return _quit; }
  int exit_code() const { return _exit_code; }

  // Window and application notices.
  Signal<> focus_lost;
  Signal<> focus_gained;
  Signal<> app_paused;
  Signal<> app_resumed;
  Signal<int, int> view_resized;  // width, height in pixels
  Signal<> close_requested;
  Signal<> back_requested;  // the Android system back button
  void set_quit_on_close_request(bool on) { _quit_on_close = on; }
  bool quits_on_close_request() const { return _quit_on_close; }
  void set_quit_on_back_request(bool on) { _quit_on_back = on; }
  bool quits_on_back_request() const { return _quit_on_back; }
  // Emits the notice's signal and applies the quit rules (the router calls this).
  void notify(const InputNotice& notice);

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
  void _collect_input(Node* node, PauseRule inherited);
  template <class F>
  void _walk(F&& f);

  std::unique_ptr<Node> _root;
  std::vector<Node*> _walk_list;
  bool _walking = false;
  std::vector<Node*> _input_list;
  bool _input_walking = false;
  std::vector<Deferred> _calls;
  std::vector<NodeHandle> _frees;
  std::uint64_t _frames = 0;
  bool _paused = false;
  const Clock* _clock = &SystemClock::instance();
  PageBridge* _page = nullptr;  // null: the build's own
  std::unique_ptr<InputRouter> _input;
  std::function<void(DeviceEvent&)> _gui_input;
  std::unique_ptr<UiSystem> _ui;
  SceneRegistry _scenes;
  NodeHandle _current;  // the current scene, a child of the root
  std::string _pending_scene;
  bool _quit = false;
  int _exit_code = 0;
  bool _quit_on_close = true;
  bool _quit_on_back = true;
};

}  // namespace zel
