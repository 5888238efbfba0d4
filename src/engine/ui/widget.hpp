#pragma once
// The retained UI toolkit's base: a widget is a scene node with a rectangle that lays itself
// out, draws itself through a Canvas, takes its looks from style sets and receives pointer,
// key, pad and action input. Widgets live under a UiLayer (ui/ui_layer.hpp); the tree's
// UiSystem (ui/ui_system.hpp) lays every layer out before drawing, draws each into its 2D layer
// and routes input to them.
//
// Geometry. A widget's rectangle (position and size) is in its layout parent's coordinates:
// the nearest widget above it, or its UiLayer (whose rectangle is the view). Plain nodes
// between widgets are transparent: widgets under them count as children of the widget above.
// Outside containers the rectangle follows anchors and offsets: each side lies at
// anchor × the parent's size + offset on its axis (anchors 0..1, so anchors (0, 0, 1, 1) with
// zero offsets fill the parent); set_position and set_size move the offsets. Containers place
// their direct children themselves (ui/containers.hpp) and leave anchored the widgets under
// plain nodes. A widget is never smaller than its combined minimum size: the larger of the
// minimum given with set_minimum_size and what its content needs (own_minimum_size; a
// container's is its children's); a smaller rectangle grows to the right and down.
//
// Drawing: the widget's transform is its position, then rotation and scale (non-uniform too)
// about its pivot (a fraction of its size: (0.5, 0.5) is the centre). `modulate` multiplies the
// colours of the widget and everything under it (its opacity passes to the children);
// `self_modulate` the widget's own drawing only. A hidden widget draws nothing, takes no input
// and takes no room in containers. Children draw after (over) their parent; custom drawing may
// reach outside the rectangle unless the parent clips its contents.
//
// Layout runs only when something changed: every change that can move or resize something
// queues work that the next layout pass (UiSystem::layout, before each draw) carries out, and a
// layer is drawn again only after a change under it (redraw()).
//
// Pointer rules: Take receives pointer events over the widget and stops them there, used or
// not; Pass receives them and hands what it leaves unclaimed to the widget above (so a scroll
// area behind a pass-through button still gets the drag); Ignore is never hit (the widgets
// under it still are). Focus rules: Never (never focused, so keys such as Space never press it),
// Click (focused when clicked), All (clicked or reached with ui_up/down/left/right, ui_next and
// ui_previous). Keys, pad buttons, text and action events go to the focus owner and then up
// through every widget above it that does not ignore the pointer, until one claims them.
//
// Everything runs on the main thread.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/canvas/canvas.hpp"
#include "engine/scene/node.hpp"
#include "engine/ui/style_set.hpp"
#include "engine/ui/ui_children.hpp"

namespace zel {

class UiLayer;
class UiSystem;

enum class PointerRule { Take, Pass, Ignore };
enum class FocusRule { Never, Click, All };
// How a widget takes the room a container gives it on one axis: all of it, or its minimum size
// at the start, centre or end.
enum class Sizing { Fill, Begin, Centre, End };
enum class Side { Left = 0, Top = 1, Right = 2, Bottom = 3 };
// Anchor presets: where the anchors go; the offsets keep the widget's size at that place, a
// margin away from the parent's edges (the Wide ones and FullRect stretch along their axes).
enum class AnchorPreset {
  TopLeft, TopRight, BottomLeft, BottomRight,
  CentreLeft, CentreTop, CentreRight, CentreBottom, Centre,
  LeftWide, TopWide, RightWide, BottomWide, FullRect,
};

// The pointer an event belongs to: the mouse, a finger's index, or none.
constexpr int MOUSE_POINTER = -1;
constexpr int NO_POINTER = -2;
int pointer_of(const DeviceEvent& event);
// The view position of a pointer event (mouse, touch, drag, magnify); none for other events.
std::optional<glm::vec2> pointer_position(const DeviceEvent& event);
// The left mouse button or a finger going down or up (what presses a widget): whether it went
// down, and whether the platform cancelled the finger; none for other events.
struct PointerButton {
  bool pressed = false;
  bool cancelled = false;
};
std::optional<PointerButton> pointer_button(const DeviceEvent& event);

class Widget : public Node {
 public:
  explicit Widget(std::string name = "Widget");
  ~Widget() override;
  std::string_view type_name() const override { return "Widget"; }
  // The kinds this widget's items are looked up under, most specific first.
  virtual std::span<const std::string_view> style_kinds() const;

  // ---- rectangle ----
  glm::vec2 position() const { return _position; }
  glm::vec2 size() const { return _size; }
  Rect2 rect() const { return {_position, _size}; }
  void set_position(glm::vec2 position);
  void set_size(glm::vec2 size);
  void set_rect(const Rect2& rect);
  // The layout parent's size: the widget above, or the view for a widget on its layer.
  glm::vec2 parent_size() const;

  float anchor(Side side) const { return _anchors[int(side)]; }
  float offset(Side side) const { return _offsets[int(side)]; }
  // Anchors alone keep the rectangle where it is (the offsets follow); set_offsets moves it.
  void set_anchors(float left, float top, float right, float bottom);
  void set_offsets(float left, float top, float right, float bottom);
  void set_anchor_preset(AnchorPreset preset, float margin = 0.0f);

  // ---- minimum size ----
  glm::vec2 minimum_size() const { return _custom_minimum; }
  void set_minimum_size(glm::vec2 size);
  // max(minimum_size, own_minimum_size), cached until something changes it.
  glm::vec2 combined_minimum_size() const;
  // Call when what own_minimum_size answers has changed (widgets do it for their own changes).
  void update_minimum_size();

  // ---- how containers place it ----
  Sizing h_sizing() const { return _h_sizing; }
  Sizing v_sizing() const { return _v_sizing; }
  bool h_expand() const { return _h_expand; }
  bool v_expand() const { return _v_expand; }
  float stretch() const { return _stretch; }
  void set_h_sizing(Sizing sizing);
  void set_v_sizing(Sizing sizing);
  // Expanding widgets share a container's room left over, in proportion to their stretch.
  void set_h_expand(bool expand);
  void set_v_expand(bool expand);
  void set_stretch(float weight);

  // ---- transform ----
  glm::vec2 scale() const { return _scale; }
  void set_scale(glm::vec2 scale);
  float rotation() const { return _rotation; }  // radians, clockwise on screen
  void set_rotation(float radians);
  glm::vec2 pivot() const { return _pivot; }
  void set_pivot(glm::vec2 fraction);
  // Local coordinates (0,0)..size to the layout parent's.
  Affine2 local_transform() const;
  // Local coordinates to the view's (the layer's offset included).
  Affine2 global_transform() const;
  glm::vec2 to_local(glm::vec2 view_point) const { return global_transform().inverse().apply(view_point); }
  // The bounding box of the widget's rectangle in view coordinates.
  Rect2 global_rect() const;
  // The local position of a pointer event; none for other events.
  std::optional<glm::vec2> local_pointer(const DeviceEvent& event) const;
  bool has_point(glm::vec2 local) const { return Rect2({0, 0}, _size).contains(local); }

  // ---- visibility and colour ----
  bool visible() const { return _visible; }
  void set_visible(bool visible);
  void show() { set_visible(true); }
  void hide() { set_visible(false); }
  // Visible itself, under visible widgets, on a visible layer, inside a tree.
  bool is_visible_in_tree() const;
  const Color& modulate() const { return _modulate; }
  void set_modulate(const Color& colour);
  const Color& self_modulate() const { return _self_modulate; }
  void set_self_modulate(const Color& colour);
  float opacity() const { return _modulate.a; }
  void set_opacity(float opacity);
  // Children are cut to the widget's rectangle, for drawing and for the pointer.
  bool clips_contents() const { return _clip_contents; }
  void set_clip_contents(bool clip);

  // ---- pointer and focus ----
  PointerRule pointer_rule() const { return _pointer_rule; }
  void set_pointer_rule(PointerRule rule) { _pointer_rule = rule; }
  FocusRule focus_rule() const { return _focus_rule; }
  // Never on the focus owner releases its focus.
  void set_focus_rule(FocusRule rule);
  // Whether the widget may take the focus now (rule not Never, visible, processing); buttons
  // also refuse while disabled.
  virtual bool can_take_focus() const;
  bool has_focus() const;
  // Takes the focus now, or at the end of the frame (when a widget built in this frame should
  // have it once it is laid out). False when the widget cannot take it.
  bool grab_focus();
  void grab_focus_deferred();
  void release_focus();
  // Explicit neighbours for ui_up/down/left/right and ui_next/previous; without one the
  // nearest focusable widget on that side (or in tree order) is taken.
  void set_focus_neighbour(Side side, Widget* neighbour);
  Widget* focus_neighbour(Side side) const;
  void set_focus_next(Widget* next);
  void set_focus_previous(Widget* previous);
  Widget* focus_next() const { return static_cast<Widget*>(_focus_next.get()); }
  Widget* focus_previous() const { return static_cast<Widget*>(_focus_previous.get()); }
  bool is_hovered() const { return _hovered; }

  const std::string& tooltip() const { return _tooltip; }
  // Shown beside the pointer after it rests on the widget for the hover delay.
  void set_tooltip(std::string text);
  // What a screen reader would read for the widget.
  const std::string& accessible_name() const { return _accessible_name; }
  void set_accessible_name(std::string name) { _accessible_name = std::move(name); }

  // ---- style ----
  const StyleSetPtr& style_set() const { return _style; }
  // The set this widget and everything under it look in first.
  void set_style_set(StyleSetPtr set);
  const std::string& variant() const { return _variant; }
  void set_variant(std::string variant);

  // Overrides of single items on this widget alone (not its children).
  void set_font_override(std::string_view name, FontPtr font);
  void set_font_size_override(std::string_view name, int size);
  void set_colour_override(std::string_view name, const Color& colour);
  void set_constant_override(std::string_view name, float value);
  void set_skin_override(std::string_view name, const BoxSkin& skin);
  void clear_override(StyleCategory category, std::string_view name);
  bool has_override(StyleCategory category, std::string_view name) const;

  // Lookups (ui/style_set.hpp has the order). `kind` looks in another kind's items instead of
  // the widget's own (the tooltip's look, a part drawn like another widget).
  FontPtr style_font(std::string_view name, std::string_view kind = {}) const;
  int style_font_size(std::string_view name, std::string_view kind = {}) const;
  // White when no set has it.
  Color style_colour(std::string_view name, std::string_view kind = {}) const;
  // 0 when no set has it.
  float style_constant(std::string_view name, std::string_view kind = {}) const;
  // Null when no set has it; valid until a set or an override changes.
  const BoxSkin* style_skin(std::string_view name, std::string_view kind = {}) const;

  // ---- drawing and layout hooks ----
  // Custom drawing in local coordinates, (0, 0) to size(), under the widget's transform and
  // modulate. Children draw after it.
  virtual void draw(Canvas& canvas) { (void)canvas; }
  // Asks for the widget's layer to be drawn again.
  void redraw();
  // Asks for this widget's children to be placed again at the next layout pass.
  void queue_layout();

  // The widget's UiLayer, the tree's UiSystem (null outside a layer, outside a tree).
  UiLayer* layer() const;
  UiSystem* ui() const;
  // The widget above in layout terms (through plain nodes), null on the layer.
  Widget* layout_parent() const;

  // ---- signals ----
  Signal<> resized;
  Signal<> pointer_entered;
  Signal<> pointer_left;
  Signal<> focus_gained;
  Signal<> focus_lost;
  Signal<> visibility_changed;
  // Every event given to the widget, before on_input; a handler that claims it keeps it from
  // on_input and from the widgets above.
  Signal<DeviceEvent&> input;

  // Times the widget placed its children (layout passes that reached it).
  std::uint64_t arrange_count() const { return _arrange_count; }

 protected:
  // What the widget's content needs (a label's text, a container's children).
  virtual glm::vec2 own_minimum_size() const { return {0.0f, 0.0f}; }
  // Places the children. The base places every child by its anchors and offsets; containers
  // place their direct children and call place_anchored for the rest.
  virtual void arrange();
  // Places the anchored children: all of them, or only those under plain nodes.
  void place_anchored(bool direct_children_too);
  // Puts a child into `slot` by its sizing on each axis (Fill: the whole slot; otherwise its
  // minimum size at the slot's start, centre or end).
  static void fit_child(Widget& child, const Rect2& slot);
  // Calls fn for every visible widget this one lays out: direct children, then (when
  // `through_plain`) widgets under plain child nodes, in tree order. `direct` tells which.
  void for_each_layout_child(const std::function<void(Widget& child, bool direct)>& fn, bool through_plain = true) const;
  // Direct visible widget children, in order (what containers arrange).
  std::vector<Widget*> direct_children() const;

  virtual void on_input(DeviceEvent& event) { (void)event; }
  virtual void on_resized() {}
  // The looks changed (a set, an override, the variant, the parent): re-read cached items.
  virtual void on_style_changed() {}
  virtual void on_pointer_entered() {}
  virtual void on_pointer_left() {}
  virtual void on_focus_gained() {}
  virtual void on_focus_lost() {}
  virtual void on_visibility_changed() {}
  // The pointer this widget held (it was pressed on it) was taken away: a scroll area took the
  // drag, the finger was cancelled, the widget was hidden. No release follows.
  virtual void on_pointer_cancelled(int pointer) { (void)pointer; }

  void on_enter_tree() override;
  void on_exit_tree() override;
  void on_parent_changed() override;

 private:
  friend class UiSystem;
  friend class UiLayer;

  void _apply_anchored_rect(glm::vec2 parent_size);
  void _set_geometry(glm::vec2 position, glm::vec2 size);
  void _sync_offsets();
  void _mark_visit(bool force = false);
  void _parent_needs_arrange();
  void _style_changed_below();
  void _children_changed();
  StyleItems& _override_items();
  void _overrides_changed();
  void _deliver(DeviceEvent& event);
  void _set_hovered(bool hovered);
  void _focus_changed(bool gained);
  const void* _find_style(StyleCategory category, std::string_view name, std::string_view kind) const;

  glm::vec2 _position{0.0f}, _size{0.0f};
  std::array<float, 4> _anchors{0, 0, 0, 0};
  std::array<float, 4> _offsets{0, 0, 0, 0};
  glm::vec2 _custom_minimum{0.0f};
  mutable glm::vec2 _minimum_cache{0.0f};
  mutable bool _minimum_valid = false;
  Sizing _h_sizing = Sizing::Fill, _v_sizing = Sizing::Fill;
  bool _h_expand = false, _v_expand = false;
  float _stretch = 1.0f;
  glm::vec2 _scale{1.0f};
  float _rotation = 0.0f;
  glm::vec2 _pivot{0.0f};
  bool _visible = true;
  Color _modulate{1.0f}, _self_modulate{1.0f};
  bool _clip_contents = false;
  PointerRule _pointer_rule = PointerRule::Take;
  FocusRule _focus_rule = FocusRule::Never;
  std::array<NodeHandle, 4> _focus_neighbours;
  NodeHandle _focus_next, _focus_previous;
  bool _hovered = false;
  std::string _tooltip;
  std::string _accessible_name;
  StyleSetPtr _style;
  ScopedConnection _style_connection;
  std::string _variant;
  std::unique_ptr<StyleItems> _overrides;
  bool _arrange_queued = true;
  bool _needs_visit = true;
  std::uint64_t _arrange_count = 0;
  ScopedConnection _order_connection;
  UiChildCache _kids;
  // The layout parent and layer, kept while in a tree (an ancestor only changes by leaving it).
  void _find_links() const;
  UiChildCache* _holder_cache() const;
  mutable Widget* _link_parent = nullptr;
  mutable UiLayer* _link_layer = nullptr;
  mutable bool _links_valid = false;
};

}  // namespace zel
