#pragma once
// The UI system of one scene tree (SceneTree::ui): the view's size, the layout pass, drawing
// the UI layers into a frame, the interface stage of the input dispatch, the focus, the hover
// and its tooltip, and the running timelines.
//
// Input (the tree's second stage, between early_input and late_input; events no widget claims
// go on to late_input):
// - Mouse and touch events hit-test top-down in drawing order: the top layer first, in a layer
//   the last drawn widget first; hidden widgets, widgets that cannot process (paused) and
//   widgets whose pointer rule is Ignore are never hit, and a widget that clips its contents
//   hides its children outside its rectangle. The hit widget gets the event; a Take widget
//   stops it there (claims it), a Pass widget hands it on to the widget above when it did not
//   claim it. Mouse events that the platform made from a touch are left alone (the touch comes
//   as itself).
// - A press captures its pointer (the mouse, or that finger) for the widget that got it: the
//   pointer's motion and its release go to that widget wherever they happen, until the release
//   (the last button for the mouse). The press also gives the focus to the first widget from
//   the hit one up (through Pass widgets) whose focus rule is Click or All.
// - Keys, pad buttons and axes, text and action events (synthetic ui_accept included) go to the
//   focus owner and up through its ancestors until claimed. Unclaimed presses of ui_up, ui_down,
//   ui_left and ui_right move the focus to the explicit neighbour, else to the nearest widget on
//   that side that takes focus by keys (rule All); ui_next and ui_previous to the explicit next
//   or previous, else the next or previous such widget in drawing order, wrapping around.
//   Without a focus owner none of these are touched.
// - The hovered widget is the one under the mouse (none while no mouse event came); its
//   tooltip shows after `tooltip_delay` seconds of rest and hides when the pointer moves to
//   another widget, presses, or the widget goes.
//
// Text input: a widget that edits text turns the system's text input on while it has the focus
// (SDL's text input, which brings up the on-screen keyboard on phones) and off when it loses
// it, through `set_text_input`; a test replaces what that reaches with `set_text_input_hook`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/canvas/batch_canvas.hpp"
#include "engine/render/frame.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"
#include "engine/ui/ui_children.hpp"

namespace zel {

class SceneTree;
class Timeline;
class UiLayer;
class Widget;
class ImageBox;

// SDL's text input on or off (nothing while SDL's video is not running); the default of
// UiSystem::set_text_input.
void system_text_input(bool on, const Rect2& area);

class UiSystem {
 public:
  // The layer number of the tooltip, over every other layer.
  static constexpr int TOOLTIP_LAYER = 1 << 20;
  // The layer number of pop-ups (choice lists, the colour chooser): over every screen layer,
  // under the tooltip.
  static constexpr int POPUP_LAYER = TOOLTIP_LAYER - 1;
  static constexpr double DEFAULT_TOOLTIP_DELAY = 0.5;
  // Layout rounds per pass before a widget that keeps changing its own size is given up on.
  static constexpr int MAX_LAYOUT_ROUNDS = 16;

  // Installs itself as the tree's interface hook (SceneTree::set_gui_input).
  explicit UiSystem(SceneTree& tree);
  ~UiSystem();
  UiSystem(const UiSystem&) = delete;
  UiSystem& operator=(const UiSystem&) = delete;

  SceneTree& tree() const { return _tree; }

  // The view in canvas units (the renderer's output pixels); every layer's rectangle. The frame
  // loop sets it to the renderer's output size before each draw; elsewhere (tests, tools) set it.
  glm::vec2 view_size() const { return _view; }
  void set_view_size(glm::vec2 size);

  // The frame's work after the nodes' process: timelines, the tooltip's delay.
  void step(double delta);
  // Carries out the queued layout of every layer, then the calls waiting for it (after_layout).
  void layout();
  // Runs fn once the next layout pass has placed everything: at the end of layout(), and what
  // fn changes is laid out in the same pass. Dropped when `owner` has left the tree by then.
  // A scroll area brings a widget into view this way once a rebuilt content has its size.
  void after_layout(const Node& owner, std::function<void()> fn);
  // Lays out, then adds every visible layer's draw list (rebuilt only where something changed)
  // and the tooltip to the frame, in layer order.
  void draw(FrameDescription& frame);
  // Everything of one layer drawn into `canvas` (laid out first): for tests and tools.
  void draw_layer(UiLayer& layer, Canvas& canvas);

  // The interface stage of the input dispatch.
  void handle_input(DeviceEvent& event);
  // The widget a pointer at this view point hits (nothing when none).
  Widget* widget_at(glm::vec2 view_point) const;

  Widget* focus_owner() const;
  // Fires with the new focus owner (null when the focus went) after the widgets' own signals;
  // a scroll area follows the focus through it.
  Signal<Widget*> focus_changed;
  Widget* hovered() const;
  // The widget that holds a pointer (MOUSE_POINTER or a finger's index), null when none.
  Widget* pointer_holder(int pointer) const;
  // Gives a held pointer to another widget (a scroll area taking a drag that began on a
  // button): the old holder gets on_pointer_cancelled, the new one the pointer's next events.
  void take_pointer(Widget& widget, int pointer);
  // A held pointer: its holder, where it went down (view coordinates) and a number that is new
  // for every press, so a widget above can tell one drag from the next.
  struct PointerHold {
    Widget* widget = nullptr;
    glm::vec2 pressed_at{0.0f};
    std::uint64_t press = 0;
  };
  // None while no widget holds the pointer.
  std::optional<PointerHold> pointer_hold(int pointer) const;

  // The system's text input: on (with the edited area in view coordinates, where phones keep
  // the on-screen keyboard clear) or off.
  using TextInputHook = std::function<void(bool on, const Rect2& area)>;
  void set_text_input(bool on, const Rect2& area = {});
  bool text_input_on() const { return _text_input; }
  // Replaces what set_text_input reaches (SDL's text input by default); empty restores it.
  void set_text_input_hook(TextInputHook hook) { _text_input_hook = std::move(hook); }

  double tooltip_delay() const { return _tooltip_delay; }
  void set_tooltip_delay(double seconds) { _tooltip_delay = seconds; }
  // The tooltip text on screen now (empty when none).
  const std::string& shown_tooltip() const { return _tooltip_text; }

  // The layers in the tree, in drawing order (lowest first).
  std::vector<UiLayer*> layers() const;
  // Layout work done: arrange calls of every widget and layer since the start.
  std::uint64_t layout_count() const { return _layout_count; }

  // Timelines (ui/timeline.hpp) register here while they run.
  void run(std::shared_ptr<Timeline> timeline);
  std::size_t running_timelines() const { return _timelines.size(); }

 private:
  friend class UiLayer;
  friend class Widget;
  friend class ImageBox;
  struct Hold {
    int pointer;
    NodeHandle widget;
    int buttons = 0;  // mouse buttons held (mask)
    glm::vec2 pressed_at{0.0f};
    std::uint64_t press = 0;
  };
  struct AfterLayout {
    NodeHandle owner;
    std::function<void()> fn;
  };

  void add_layer(UiLayer* layer);
  void remove_layer(UiLayer* layer);
  void layout_layer(UiLayer& layer);
  void visit(Widget& w);
  void draw_layer_list(UiLayer& layer);
  void draw_children(const UiChildCache& kids, const Node& holder, Canvas& canvas);
  void draw_widget(Widget& w, Canvas& canvas);
  Widget* hit_children(const UiChildCache& kids, const Node& holder, glm::vec2 p) const;
  Widget* hit_widget(const Widget& w, glm::vec2 p_parent) const;
  void deliver_pointer(Widget* target, DeviceEvent& event);
  void deliver_focused(Widget* target, DeviceEvent& event);
  void pointer_motion(DeviceEvent& event, glm::vec2 pos);
  void pointer_press(DeviceEvent& event, int pointer, glm::vec2 pos, int button_mask);
  void pointer_release(DeviceEvent& event, int pointer, glm::vec2 pos, int button_mask, bool cancelled);
  void set_hover(Widget* w);
  void focus_on_press(Widget* hit);
  bool navigate(DeviceEvent& event, Widget& owner);
  Widget* neighbour(Widget& from, int side) const;
  Widget* next_in_order(Widget& from, bool forward) const;
  std::vector<Widget*> focus_candidates() const;
  Hold* hold_of(int pointer);
  void drop_widget(Widget& w);  // a widget leaves the tree or is hidden
  void drop_layer(UiLayer& layer);  // a layer is hidden
  void set_focus(Widget* w);
  void draw_tooltip(FrameDescription& frame);
  void watch_viewport(ImageBox& box);

  SceneTree& _tree;
  glm::vec2 _view{0.0f};
  std::vector<UiLayer*> _layers;
  std::uint64_t _layer_order = 0;
  std::uint64_t _layout_count = 0;
  NodeHandle _focus;
  NodeHandle _hover;
  std::vector<Hold> _holds;
  std::uint64_t _presses = 0;
  std::vector<AfterLayout> _after_layout;
  bool _text_input = false;
  TextInputHook _text_input_hook;
  std::vector<std::shared_ptr<Timeline>> _timelines;
  std::vector<NodeHandle> _viewport_boxes;
  double _tooltip_delay = DEFAULT_TOOLTIP_DELAY;
  double _hover_rest = 0.0;
  glm::vec2 _mouse{0.0f};
  bool _mouse_seen = false;
  std::string _tooltip_text;
  glm::vec2 _tooltip_at{0.0f};
  NodeHandle _tooltip_owner;
  bool _tooltip_dirty = false;
  BatchCanvas _tooltip_canvas;
  std::shared_ptr<const DrawList> _tooltip_list;
};

}  // namespace zel
