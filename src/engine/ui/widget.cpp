/*
 * Keeps a widget's rectangle, style lookups, focus and hover state, and turns changes into queued
 * layout work or a redraw request. A setter stores its value, then marks the path up to the layer
 * through queue_layout and _parent_needs_arrange, so children are placed later, in the layout
 * pass. That pass runs downwards: arrange hands each child a rectangle through
 * _apply_anchored_rect or fit_child, and both end in _set_geometry, which applies the minimum size
 * and queues the next level when the size changed. The layout parent, the layer, the child list
 * and the minimum size are cached, so code that alters the tree or the looks has to invalidate
 * them before anyone reads them again. Style lookups go the other way, from the widget up through
 * its ancestors' sets to the default set.
 */
#include "engine/ui/widget.hpp"

#include <algorithm>

#include "engine/platform/input_event.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"
#include "engine/ui/widget_walk.hpp"

namespace zel {

namespace {
constexpr std::string_view WIDGET_KINDS[] = {"Widget"};
// Variant chains longer than this are cut (a variant registered as its own base).
constexpr int MAX_VARIANT_DEPTH = 8;
}  // namespace

// A magnify event yields NO_POINTER although pointer_position gives it a position: it belongs to
// no single finger or button.
int pointer_of(const DeviceEvent& e) {
  switch (e.kind()) {
    case DeviceEvent::Kind::MouseButton:
    case DeviceEvent::Kind::MouseMotion: return MOUSE_POINTER;
    case DeviceEvent::Kind::Touch: return e.as<DeviceEvent::Touch>()->index;
    case DeviceEvent::Kind::Drag: return e.as<DeviceEvent::Drag>()->index;
    default: return NO_POINTER;
  }
}

std::optional<glm::vec2> pointer_position(const DeviceEvent& e) {
  if (auto* m = e.as<DeviceEvent::MouseButton>()) return m->position;
  if (auto* m = e.as<DeviceEvent::MouseMotion>()) return m->position;
  if (auto* t = e.as<DeviceEvent::Touch>()) return t->position;
  if (auto* d = e.as<DeviceEvent::Drag>()) return d->position;
  if (auto* g = e.as<DeviceEvent::Magnify>()) return g->position;
  return std::nullopt;
}

std::optional<PointerButton> pointer_button(const DeviceEvent& e) {
  if (auto* m = e.as<DeviceEvent::MouseButton>()) {
    // Other mouse buttons count as no button at all, so a right click never presses a widget.
    if (m->button != int(MouseButtonId::Left)) return std::nullopt;
    // The cancelled flag stays false for the mouse; only touches carry one.
    return PointerButton{m->pressed, false};
  }
  if (auto* t = e.as<DeviceEvent::Touch>()) return PointerButton{t->pressed, t->cancelled};
  return std::nullopt;
}

Widget::Widget(std::string name) : Node(std::move(name)) {
  _order_connection = child_order_changed.connect([this] { _children_changed(); });
}

Widget::~Widget() = default;

// The span refers to a static array. An override must also return storage that outlives the call,
// because _find_style iterates over it.
std::span<const std::string_view> Widget::style_kinds() const { return WIDGET_KINDS; }

// ---- tree ----

void Widget::_find_links() const {
  // One walk upwards fills both links. It goes on past the first widget, since the layer may lie
  // many widgets higher, and ends at the layer.
  if (_links_valid) return;
  _link_parent = nullptr;
  _link_layer = nullptr;
  for (Node* n = parent(); n; n = n->parent()) {
    if (auto* l = dynamic_cast<UiLayer*>(n)) {
      _link_layer = l;
      break;
    }
    // A SubViewport cuts the link to any layer further up: the layer stays null, while a widget
    // found below the viewport is still the layout parent.
    if (dynamic_cast<SubViewport*>(n)) break;
    if (auto* w = dynamic_cast<Widget*>(n); w && !_link_parent) _link_parent = w;
  }
  // Outside a tree the result is not kept, so each call walks again; ancestors can change there
  // without on_enter_tree or on_exit_tree resetting the flag.
  _links_valid = is_inside_tree();
}

UiLayer* Widget::layer() const {
  _find_links();
  return _link_layer;
}

UiSystem* Widget::ui() const { return tree() ? &tree()->ui() : nullptr; }

Widget* Widget::layout_parent() const {
  _find_links();
  return _link_parent;
}

// Finds the child list this widget is entered in: that of the widget above, else the layer's own.
// It must be invalidated whenever this widget joins or leaves.
UiChildCache* Widget::_holder_cache() const {
  if (Widget* p = layout_parent()) return &p->_kids;
  if (UiLayer* l = layer()) return &l->_kids;
  return nullptr;
}

void Widget::redraw() {
  if (UiLayer* l = layer()) l->redraw();
}

// Two separate marks: _arrange_queued says this widget's own children need placing, _needs_visit
// only that the pass must come through here.
void Widget::queue_layout() {
  _arrange_queued = true;
  _mark_visit();
}

// Marks the path from here to the layer so the layout pass can find this widget. Without force the
// climb ends at the first ancestor already marked, on the rule that a marked widget has a marked
// path above it. That rule does not hold for a subtree just attached, whose widgets start out
// marked while the layer knows nothing of them, so on_enter_tree forces the full climb.
void Widget::_mark_visit(bool force) {
  _needs_visit = true;
  for (Node* n = parent(); n; n = n->parent()) {
    if (auto* w = dynamic_cast<Widget*>(n)) {
      if (w->_needs_visit && !force) return;
      w->_needs_visit = true;
    } else if (auto* l = dynamic_cast<UiLayer*>(n)) {
      l->_layout_dirty = true;
      return;
    } else if (ui_walk::is_wall(*n)) {
      return;
    }
  }
}

// Tells whoever places this widget that its size, place or needs changed. update_minimum_size
// calls back into this method on the parent, so the news climbs one level at a time and stops at
// an ancestor whose minimum is already invalid.
void Widget::_parent_needs_arrange() {
  if (Widget* p = layout_parent()) {
    p->queue_layout();
    if (p->_minimum_valid) p->update_minimum_size();
  } else if (UiLayer* l = layer()) {
    l->queue_layout();
  }
}

void Widget::_children_changed() {
  // The child list goes first, because the minimum size and the next arrange are both worked out
  // from it.
  _kids.invalidate();
  _minimum_valid = false;
  queue_layout();
  _parent_needs_arrange();
  redraw();
}

void Widget::on_enter_tree() {
  // Links are reset before _holder_cache is asked, so that it finds the new parent's list and not
  // a former one.
  _links_valid = false;
  if (UiChildCache* c = _holder_cache()) c->invalidate();
  _mark_visit(true);
  _parent_needs_arrange();
  redraw();
}

// The links are dropped last: the steps before still need the old parent and layer, to remove this
// widget from their list, rearrange them and redraw.
void Widget::on_exit_tree() {
  if (UiSystem* s = ui()) s->drop_widget(*this);
  if (UiChildCache* c = _holder_cache()) c->invalidate();
  _parent_needs_arrange();
  redraw();
  _links_valid = false;
}

void Widget::on_parent_changed() {
  _links_valid = false;
  // Style sets are inherited from the ancestors, so a new parent can change the looks of the whole
  // subtree.
  _style_changed_below();
}

// ---- rectangle ----

glm::vec2 Widget::parent_size() const {
  if (Widget* p = layout_parent()) return p->_size;
  if (UiLayer* l = layer()) return l->size();
  // With neither widget nor layer above, anchors multiply zero and the offsets alone give the
  // rectangle.
  return {0.0f, 0.0f};
}

// Stores a rectangle and reports what changed. The size is raised to the combined minimum before
// the comparison, so asking again for a size that is too small changes nothing and emits nothing.
// The offsets are left alone; callers that set the rectangle directly follow up with
// _sync_offsets.
void Widget::_set_geometry(glm::vec2 position, glm::vec2 size) {
  size = glm::max(size, combined_minimum_size());
  const bool moved = position != _position, grown = size != _size;
  if (!moved && !grown) return;
  _position = position;
  _size = size;
  redraw();
  // True for shrinking as well as growing. A mere move skips this, as children's rectangles are
  // relative to this widget.
  if (grown) {
    queue_layout();
    // Position and size are already stored here, so the hook and the signal's handlers read the
    // new rectangle.
    on_resized();
    resized.emit();
  }
}

// Reverses _apply_anchored_rect: works out the offsets that give the current rectangle under the
// current anchors. With a parent 200 wide, x 20, width 50 and horizontal anchors 0 and 1, the
// offsets become 20 and 70 - 200 = -130. If the parent grows to 300, the right side lands at 170
// and the width becomes 150.
void Widget::_sync_offsets() {
  glm::vec2 ps = parent_size();
  _offsets[0] = _position.x - _anchors[0] * ps.x;
  _offsets[1] = _position.y - _anchors[1] * ps.y;
  _offsets[2] = _position.x + _size.x - _anchors[2] * ps.x;
  _offsets[3] = _position.y + _size.y - _anchors[3] * ps.y;
}

void Widget::_apply_anchored_rect(glm::vec2 ps) {
  glm::vec2 a(_anchors[0] * ps.x + _offsets[0], _anchors[1] * ps.y + _offsets[1]);
  glm::vec2 b(_anchors[2] * ps.x + _offsets[2], _anchors[3] * ps.y + _offsets[3]);
  // The size may come out negative when the parent is small; _set_geometry raises it to the
  // minimum. The offsets keep the wanted rectangle, so it returns once the parent has room.
  _set_geometry(a, b - a);
}

void Widget::set_position(glm::vec2 position) {
  _set_geometry(position, _size);
  // Without this the next anchored pass would put the widget back where its old offsets say.
  _sync_offsets();
}

void Widget::set_size(glm::vec2 size) {
  _set_geometry(_position, size);
  _sync_offsets();
}

void Widget::set_rect(const Rect2& r) {
  _set_geometry(r.position, r.size);
  _sync_offsets();
}

void Widget::set_anchors(float l, float t, float r, float b) {
  _anchors = {l, t, r, b};
  _sync_offsets();
}

void Widget::set_offsets(float l, float t, float r, float b) {
  _offsets = {l, t, r, b};
  _apply_anchored_rect(parent_size());
}

// Sets anchors and offsets for both axes, then applies them at once. For BottomRight with margin
// 10 and a 100 by 40 widget, the offsets are -110 and -10 across, -50 and -10 down; in an 800 by
// 600 parent it spans x 690 to 790 and y 550 to 590.
void Widget::set_anchor_preset(AnchorPreset preset, float margin) {
  using P = AnchorPreset;
  // 0: begin, 1: end, 2: centre, 3: wide
  int h = 0, v = 0;
  switch (preset) {
    case P::TopLeft: h = 0, v = 0; break;
    case P::TopRight: h = 1, v = 0; break;
    case P::BottomLeft: h = 0, v = 1; break;
    case P::BottomRight: h = 1, v = 1; break;
    case P::CentreLeft: h = 0, v = 2; break;
    case P::CentreTop: h = 2, v = 0; break;
    case P::CentreRight: h = 1, v = 2; break;
    case P::CentreBottom: h = 2, v = 1; break;
    case P::Centre: h = 2, v = 2; break;
    case P::LeftWide: h = 0, v = 3; break;
    case P::TopWide: h = 3, v = 0; break;
    case P::RightWide: h = 1, v = 3; break;
    case P::BottomWide: h = 3, v = 1; break;
    case P::FullRect: h = 3, v = 3; break;
  }
  // The minimum is taken into account here already: if _set_geometry had to enlarge the widget
  // later, it would grow to the right and down, past the margin of an end preset.
  glm::vec2 size = glm::max(_size, combined_minimum_size());
  auto axis = [&](int mode, float len, float& a0, float& a1, float& o0, float& o1) {
    switch (mode) {
      case 0: a0 = a1 = 0, o0 = margin, o1 = margin + len; break;
      case 1: a0 = a1 = 1, o0 = -margin - len, o1 = -margin; break;
      // Centring ignores the margin.
      case 2: a0 = a1 = 0.5f, o0 = -len * 0.5f, o1 = len * 0.5f; break;
      default: a0 = 0, a1 = 1, o0 = margin, o1 = -margin; break;
    }
  };
  axis(h, size.x, _anchors[0], _anchors[2], _offsets[0], _offsets[2]);
  axis(v, size.y, _anchors[1], _anchors[3], _offsets[1], _offsets[3]);
  _apply_anchored_rect(parent_size());
}

// ---- minimum size ----

void Widget::set_minimum_size(glm::vec2 size) {
  if (size == _custom_minimum) return;
  _custom_minimum = size;
  update_minimum_size();
}

// The cache is filled on demand, even from a const call, and holds the larger value on each axis
// separately: a custom (100, 10) with content needing (60, 30) gives (100, 30).
glm::vec2 Widget::combined_minimum_size() const {
  if (!_minimum_valid) {
    _minimum_cache = glm::max(_custom_minimum, own_minimum_size());
    _minimum_valid = true;
  }
  return _minimum_cache;
}

// Clears the cache without computing a new value; the layout pass or the next reader does that.
// Own children are queued too, since a changed need can shift them.
void Widget::update_minimum_size() {
  _minimum_valid = false;
  queue_layout();
  _parent_needs_arrange();
  redraw();
}

// ---- sizing ----

void Widget::set_h_sizing(Sizing s) {
  // Sizing, expand and stretch are read by whoever places this widget, so only the parent is
  // queued and this widget's own children stay as they are.
  if (s == _h_sizing) return;
  _h_sizing = s;
  _parent_needs_arrange();
}
void Widget::set_v_sizing(Sizing s) {
  if (s == _v_sizing) return;
  _v_sizing = s;
  _parent_needs_arrange();
}
void Widget::set_h_expand(bool e) {
  if (e == _h_expand) return;
  _h_expand = e;
  _parent_needs_arrange();
}
void Widget::set_v_expand(bool e) {
  if (e == _v_expand) return;
  _v_expand = e;
  _parent_needs_arrange();
}
void Widget::set_stretch(float w) {
  // Negative weights are stored as 0.
  w = std::max(0.0f, w);
  if (w == _stretch) return;
  _stretch = w;
  _parent_needs_arrange();
}

// ---- transform ----

void Widget::set_scale(glm::vec2 s) {
  // Scale, rotation and pivot affect drawing and pointer mapping but not the rectangle, so a
  // redraw is enough and no layout is queued.
  if (s == _scale) return;
  _scale = s;
  redraw();
}
void Widget::set_rotation(float r) {
  if (r == _rotation) return;
  _rotation = r;
  redraw();
}
void Widget::set_pivot(glm::vec2 f) {
  if (f == _pivot) return;
  _pivot = f;
  redraw();
}

Affine2 Widget::local_transform() const {
  Affine2 t = Affine2::translation(_position);
  if (_rotation == 0.0f && _scale == glm::vec2(1.0f)) return t;
  // The pivot is a fraction, scaled by the size here: (0.5, 0.5) on a 100 by 40 widget turns it
  // about (50, 20), and that point moves when the widget is resized.
  return t * Affine2::about(_pivot * _size, Affine2::rotation(_rotation) * Affine2::scaling(_scale));
}

// Multiplies the widgets' transforms from the inside out; plain nodes in between add nothing. If
// the walk meets a wall or the root before a layer, the result is relative to the topmost widget
// reached.
Affine2 Widget::global_transform() const {
  Affine2 t = local_transform();
  for (Node* n = parent(); n; n = n->parent()) {
    if (auto* w = dynamic_cast<Widget*>(n)) {
      t = w->local_transform() * t;
    } else if (auto* l = dynamic_cast<UiLayer*>(n)) {
      return Affine2::translation(l->offset()) * t;
    } else if (ui_walk::is_wall(*n)) {
      break;
    }
  }
  return t;
}

Rect2 Widget::global_rect() const {
  Affine2 t = global_transform();
  // All four corners are mapped, because after a rotation any of them can be the extreme one. A
  // 100 by 100 square turned by 45 degrees has a box about 141 wide.
  glm::vec2 c[4] = {t.apply({0, 0}), t.apply({_size.x, 0}), t.apply(_size), t.apply({0, _size.y})};
  glm::vec2 lo = c[0], hi = c[0];
  for (auto p : c) lo = glm::min(lo, p), hi = glm::max(hi, p);
  return {lo, hi - lo};
}

std::optional<glm::vec2> Widget::local_pointer(const DeviceEvent& e) const {
  auto p = pointer_position(e);
  if (!p) return std::nullopt;
  return to_local(*p);
}

// ---- visibility and colour ----

void Widget::set_visible(bool v) {
  if (v == _visible) return;
  _visible = v;
  if (!v) {
    // The system lets go of a hidden widget before the signal below is emitted.
    if (UiSystem* s = ui()) s->drop_widget(*this);
  } else {
    // Layout skips hidden widgets, so the children may have missed passes while it was hidden.
    queue_layout();
  }
  // Needed both ways: a hidden widget takes no room, so its siblings may move.
  _parent_needs_arrange();
  redraw();
  on_visibility_changed();
  visibility_changed.emit();
}

// True only when the walk reaches a visible layer. A hidden widget on the way, a wall or running
// out of parents all give false.
bool Widget::is_visible_in_tree() const {
  if (!is_inside_tree() || !_visible) return false;
  for (Node* n = parent(); n; n = n->parent()) {
    if (auto* w = dynamic_cast<Widget*>(n)) {
      if (!w->_visible) return false;
    } else if (auto* l = dynamic_cast<UiLayer*>(n)) {
      return l->visible();
    } else if (ui_walk::is_wall(*n)) {
      return false;
    }
  }
  return false;
}

void Widget::set_modulate(const Color& c) {
  if (c == _modulate) return;
  _modulate = c;
  redraw();
}
void Widget::set_self_modulate(const Color& c) {
  if (c == _self_modulate) return;
  _self_modulate = c;
  redraw();
}
void Widget::set_opacity(float o) { set_modulate({_modulate.r, _modulate.g, _modulate.b, o}); }

void Widget::set_clip_contents(bool c) {
  if (c == _clip_contents) return;
  _clip_contents = c;
  redraw();
}

// ---- focus ----

void Widget::set_focus_rule(FocusRule rule) {
  _focus_rule = rule;
  // Goes through release_focus, which does nothing unless this widget is the focus owner.
  if (rule == FocusRule::Never) release_focus();
}

bool Widget::can_take_focus() const { return _focus_rule != FocusRule::Never && is_visible_in_tree() && can_process(); }

bool Widget::has_focus() const {
  UiSystem* s = ui();
  return s && s->focus_owner() == this;
}

bool Widget::grab_focus() {
  if (!can_take_focus()) return false;
  // ui() is used without a null check because can_take_focus requires the widget to be inside a
  // tree; an override has to keep that condition.
  ui()->set_focus(this);
  return true;
}

void Widget::grab_focus_deferred() {
  // The conditions are checked when the deferred call runs, not now, and its result is dropped.
  call_deferred([this] { grab_focus(); });
}

void Widget::release_focus() {
  // The ownership test matters: clearing unconditionally would take the focus from another widget.
  if (has_focus()) ui()->set_focus(nullptr);
}

// Null clears the neighbour. Only widgets are ever stored in these handles, which is what lets the
// getters use static_cast.
void Widget::set_focus_neighbour(Side side, Widget* n) { _focus_neighbours[int(side)] = n ? n->handle() : NodeHandle(); }
Widget* Widget::focus_neighbour(Side side) const { return static_cast<Widget*>(_focus_neighbours[int(side)].get()); }
void Widget::set_focus_next(Widget* n) { _focus_next = n ? n->handle() : NodeHandle(); }
void Widget::set_focus_previous(Widget* n) { _focus_previous = n ? n->handle() : NodeHandle(); }

void Widget::_focus_changed(bool gained) {
  redraw();
  if (gained) {
    on_focus_gained();
    focus_gained.emit();
  } else {
    on_focus_lost();
    focus_lost.emit();
  }
}

// Repeated calls with the same state emit nothing, so entered and left signals alternate. Unlike
// _focus_changed, this asks for no redraw.
void Widget::_set_hovered(bool h) {
  if (h == _hovered) return;
  _hovered = h;
  if (h) {
    on_pointer_entered();
    pointer_entered.emit();
  } else {
    on_pointer_left();
    pointer_left.emit();
  }
}

void Widget::set_tooltip(std::string text) {
  if (text == _tooltip) return;
  _tooltip = std::move(text);
  if (UiSystem* s = ui()) {
    // When this widget's tooltip is the one the system holds, its copy of the text is replaced and
    // marked for an update.
    if (s->_tooltip_owner.get() == this) {
      s->_tooltip_text = _tooltip;
      s->_tooltip_dirty = true;
    }
  }
}

void Widget::_deliver(DeviceEvent& e) {
  // A handler of the signal may destroy this widget. The handle lives on the stack and is tested
  // first, before on_input would touch the object.
  NodeHandle self = handle();
  input.emit(e);
  if (!self || e.is_claimed()) return;
  on_input(e);
}

// ---- style ----

void Widget::set_style_set(StyleSetPtr set) {
  _style = std::move(set);
  // Replaces the connection to the former set, so later changes there no longer reach this widget;
  // a null set leaves an empty connection.
  _style_connection = _style ? _style->changed.connect([this] { _style_changed_below(); }) : Connection();
  _style_changed_below();
}

void Widget::set_variant(std::string variant) {
  if (variant == _variant) return;
  _variant = std::move(variant);
  // A variant is read only in this widget's own lookups, so the widgets below are not told.
  on_style_changed();
  update_minimum_size();
}

// Refreshes this widget and the subtree. Each widget found recurses for its own children, while
// the stack passes through plain nodes. Viewports do not stop it, matching _find_style, which
// climbs through every parent.
void Widget::_style_changed_below() {
  on_style_changed();
  // Cleared before the children are visited: their calls to _parent_needs_arrange then normally
  // stop here, and the climb beyond this widget is made once, at the end.
  _minimum_valid = false;
  queue_layout();
  for (const auto& c : children()) {
    // Every widget below looks through this one's set, whatever lies between.
    std::vector<Node*> stack{c.get()};
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (auto* w = dynamic_cast<Widget*>(n)) {
        w->_style_changed_below();
        continue;
      }
      for (const auto& k : n->children()) stack.push_back(k.get());
    }
  }
  _parent_needs_arrange();
  redraw();
}

StyleItems& Widget::_override_items() {
  // Created on the first override, so widgets without any carry only a null pointer.
  if (!_overrides) _overrides = std::make_unique<StyleItems>();
  return *_overrides;
}

void Widget::_overrides_changed() {
  on_style_changed();
  update_minimum_size();
}

void Widget::set_font_override(std::string_view name, FontPtr font) {
  _override_items().fonts[std::string(name)] = std::move(font);
  _overrides_changed();
}
void Widget::set_font_size_override(std::string_view name, int size) {
  _override_items().font_sizes[std::string(name)] = size;
  _overrides_changed();
}
void Widget::set_colour_override(std::string_view name, const Color& colour) {
  _override_items().colours[std::string(name)] = colour;
  _overrides_changed();
}
void Widget::set_constant_override(std::string_view name, float value) {
  _override_items().constants[std::string(name)] = value;
  _overrides_changed();
}
void Widget::set_skin_override(std::string_view name, const BoxSkin& skin) {
  _override_items().skins[std::string(name)] = skin;
  _overrides_changed();
}

void Widget::clear_override(StyleCategory category, std::string_view name) {
  // Removing an item that was not set costs no layout or redraw.
  if (!_overrides || !_overrides->erase(category, name)) return;
  _overrides_changed();
}

bool Widget::has_override(StyleCategory category, std::string_view name) const {
  return _overrides && _overrides->find(category, name);
}

// Returns an untyped pointer into the overrides or a set; the category decides the real type, and
// each caller casts accordingly. Null means no place had the item.
const void* Widget::_find_style(StyleCategory category, std::string_view name, std::string_view kind) const {
  // Asking for another kind skips the overrides, which belong to this widget's own look.
  if (kind.empty() && _overrides) {
    if (const void* p = _overrides->find(category, name)) return p;
  }
  // The sets from the nearest up, then the default set.
  const StyleSet* sets[32];
  int n_sets = 0;
  // At most 31 ancestor sets are collected, leaving the last slot for the default set.
  for (const Node* n = this; n && n_sets < 31; n = n->parent()) {
    if (auto* w = dynamic_cast<const Widget*>(n); w && w->_style) sets[n_sets++] = w->_style.get();
  }
  sets[n_sets++] = StyleSet::default_set().get();
  // The kinds to look under: the variant and its bases, then the widget's own kinds.
  std::string_view types[MAX_VARIANT_DEPTH + 8];
  int n_types = 0;
  if (!kind.empty()) {
    types[n_types++] = kind;
  } else {
    std::string_view v = _variant;
    while (!v.empty() && n_types < MAX_VARIANT_DEPTH) {
      types[n_types++] = v;
      std::string_view base;
      // The nearest set that names a base decides. An empty base ends the chain, and a cycle ends
      // at the depth limit.
      for (int i = 0; i < n_sets && base.empty(); ++i) base = sets[i]->variant_base(v);
      v = base;
    }
    for (std::string_view k : style_kinds()) {
      // Variants fill at most 8 of the 16 slots, so at least 8 remain for the widget's own kinds;
      // further kinds are dropped.
      if (n_types < int(std::size(types))) types[n_types++] = k;
    }
  }
  // Sets are the outer loop, so nearness beats specificity: an item for the general kind in a near
  // set wins over one for the variant in a set further up.
  for (int s = 0; s < n_sets; ++s)
    for (int t = 0; t < n_types; ++t)
      if (const void* p = sets[s]->find(category, types[t], name)) return p;
  return nullptr;
}

FontPtr Widget::style_font(std::string_view name, std::string_view kind) const {
  // An entry holding a null font counts as missing. The lookup includes the default set, so a
  // named item there comes before a nearer set's default font, which is only tried below.
  if (auto* p = static_cast<const FontPtr*>(_find_style(StyleCategory::Font, name, kind)); p && *p) return *p;
  for (const Node* n = this; n; n = n->parent()) {
    if (auto* w = dynamic_cast<const Widget*>(n); w && w->_style && w->_style->default_font()) return w->_style->default_font();
  }
  return StyleSet::default_set()->default_font();
}

int Widget::style_font_size(std::string_view name, std::string_view kind) const {
  // Sizes of 0 or less count as missing, here and in the defaults below, so the result does not
  // depend on a set filling them in.
  if (auto* p = static_cast<const int*>(_find_style(StyleCategory::FontSize, name, kind)); p && *p > 0) return *p;
  for (const Node* n = this; n; n = n->parent()) {
    if (auto* w = dynamic_cast<const Widget*>(n); w && w->_style && w->_style->default_font_size() > 0)
      return w->_style->default_font_size();
  }
  int d = StyleSet::default_set()->default_font_size();
  return d > 0 ? d : StyleSet::DEFAULT_FONT_SIZE;
}

Color Widget::style_colour(std::string_view name, std::string_view kind) const {
  auto* p = static_cast<const Color*>(_find_style(StyleCategory::Colour, name, kind));
  return p ? *p : Color(1.0f);
}

float Widget::style_constant(std::string_view name, std::string_view kind) const {
  auto* p = static_cast<const float*>(_find_style(StyleCategory::Constant, name, kind));
  return p ? *p : 0.0f;
}

const BoxSkin* Widget::style_skin(std::string_view name, std::string_view kind) const {
  return static_cast<const BoxSkin*>(_find_style(StyleCategory::Skin, name, kind));
}

// ---- layout ----

void Widget::for_each_layout_child(const std::function<void(Widget&, bool)>& fn, bool through_plain) const {
  // By index, fetched afresh each step: a handler may change the children.
  for (std::size_t i = 0; i < _kids.get(*this).size(); ++i) {
    // The entry is copied, as fn may cause the list to be rebuilt. If fn removes the current
    // child, the following one moves into its index and is passed over in this round.
    const UiChild c = _kids.get(*this)[i];
    if (c.widget->_visible && (c.direct || through_plain)) fn(*c.widget, c.direct);
  }
}

std::vector<Widget*> Widget::direct_children() const {
  std::vector<Widget*> out;
  for (const UiChild& c : _kids.get(*this))
    if (c.direct && c.widget->_visible) out.push_back(c.widget);
  return out;
}

// Containers override this; they call place_anchored(false) for the widgets under plain nodes, so
// that their direct children are not moved back to their anchors.
void Widget::arrange() { place_anchored(true); }

void Widget::place_anchored(bool direct_too) {
  // Copied so that every child is placed against the same size, even if a handler of a child's
  // resized signal changes this widget.
  const glm::vec2 size = _size;
  for_each_layout_child([&](Widget& c, bool direct) {
    if (direct && !direct_too) return;
    c._apply_anchored_rect(size);
  });
}

void Widget::fit_child(Widget& child, const Rect2& slot) {
  const glm::vec2 m = child.combined_minimum_size();
  auto axis = [](Sizing s, float at, float len, float min, float& pos, float& out) {
    if (s == Sizing::Fill) {
      pos = at, out = len;
      return;
    }
    // In a slot from 10 with length 100, a minimum of 40 gives position 10 for Begin, 40 for
    // Centre and 70 for End. A minimum above 100 is cut to the slot here, which keeps the position
    // at 10; _set_geometry then restores the full minimum, so the widget overhangs the far end.
    out = std::min(min, len);
    pos = at + (s == Sizing::Begin ? 0.0f : s == Sizing::Centre ? (len - out) * 0.5f : len - out);
  };
  glm::vec2 pos, size;
  axis(child._h_sizing, slot.position.x, slot.size.x, m.x, pos.x, size.x);
  axis(child._v_sizing, slot.position.y, slot.size.y, m.y, pos.y, size.y);
  child._set_geometry(pos, size);
  // The offsets follow the slot, so the widget keeps this place if it is later positioned by its
  // anchors.
  child._sync_offsets();
}

}  // namespace zel
