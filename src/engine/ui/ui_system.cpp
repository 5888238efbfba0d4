/*
 * Runs the toolkit for one tree: it advances timelines, settles layout, collects a draw list per
 * layer, and routes input to widgets. Drawing starts with a layout pass, so lists are built from
 * settled rectangles, and a layer's list is reused until the layer asks for a redraw. Pointer
 * events go to the widget holding that pointer, or else to the topmost one hit, and then climb
 * through the layout parents; the other events start at the focus owner. Widgets are remembered
 * through handles, because a handler may free any of them while an event is on its way.
 */
#include "engine/ui/ui_system.hpp"

#include <algorithm>
#include <limits>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/text_block.hpp"
#include "engine/ui/timeline.hpp"
#include "engine/ui/widget_walk.hpp"

namespace zel {

namespace {
bool is_wheel(int button) {
  return button >= int(MouseButtonId::WheelUp) && button <= int(MouseButtonId::WheelRight);
}
// Inside `root`'s subtree (root included).
bool within(const Node& root, const Node* n) { return n && (n == &root || root.is_ancestor_of(n)); }
}  // namespace

UiSystem::UiSystem(SceneTree& tree) : _tree(tree) {
  tree.set_gui_input([this](DeviceEvent& e) { handle_input(e); });
}

UiSystem::~UiSystem() {
  // A timeline may outlive this system through another holder, and with the flag cleared it can be
  // listed again elsewhere.
  for (auto& t : _timelines) t->_enlisted = false;
  _timelines.clear();
}

void UiSystem::set_view_size(glm::vec2 size) {
  if (size == _view) return;
  _view = size;
  for (UiLayer* l : _layers) {
    l->queue_layout();
    l->redraw();
  }
}

// ---- layers ----

void UiSystem::add_layer(UiLayer* layer) {
  // The number grows at each entry, so a layer that leaves and comes back draws over others with
  // the same layer number.
  layer->_order = ++_layer_order;
  _layers.push_back(layer);
}

void UiSystem::remove_layer(UiLayer* layer) { std::erase(_layers, layer); }

// Bottom layer first, as drawing needs it; widget_at walks the result backwards. Being a copy, it
// is not disturbed when a layer enters or leaves.
std::vector<UiLayer*> UiSystem::layers() const {
  std::vector<UiLayer*> out = _layers;
  std::stable_sort(out.begin(), out.end(), [](const UiLayer* a, const UiLayer* b) {
    return a->_layer != b->_layer ? a->_layer < b->_layer : a->_order < b->_order;
  });
  return out;
}

// ---- frame ----

void UiSystem::run(std::shared_ptr<Timeline> t) {
  if (!t || std::find(_timelines.begin(), _timelines.end(), t) != _timelines.end()) return;
  _timelines.push_back(std::move(t));
}

void UiSystem::step(double delta) {
  if (!_timelines.empty()) {
    // A timeline started by a handler goes on the real list and first moves at the next step.
    std::vector<std::shared_ptr<Timeline>> running = _timelines;  // handlers may start more
    for (auto& t : running) {
      Node* owner = t->owner();
      if (!owner) t->_running = false;
      if (t->_running && owner->tree() == &_tree && t->can_advance()) t->advance(delta);
    }
    // When only the owner has left the tree, _running stays true, so the timeline resumes from the
    // same time once the owner enters a tree again.
    std::erase_if(_timelines, [this](const std::shared_ptr<Timeline>& t) {
      bool gone = !t->_running || !t->owner() || t->owner()->tree() != &_tree;
      if (gone) t->_enlisted = false;
      return gone;
    });
  }
  // The tooltip of the widget the mouse rests on.
  Widget* h = hovered();
  if (Widget* owner = static_cast<Widget*>(_tooltip_owner.get()); !_tooltip_text.empty() && (!owner || !owner->is_visible_in_tree())) {
    _tooltip_text.clear();
    _tooltip_owner = NodeHandle();
  }
  if (h && _tooltip_text.empty() && !h->tooltip().empty()) {
    // Counts the time without mouse motion, since pointer_motion, pointer_press and set_hover put
    // it back to zero. With a delay of 0.5 and steps of 0.2 seconds, the tooltip opens at the
    // third step.
    _hover_rest += delta;
    if (_hover_rest >= _tooltip_delay) {
      _tooltip_text = h->tooltip();
      _tooltip_owner = h->handle();
      _tooltip_at = _mouse;
      _tooltip_dirty = true;
    }
  }
}

// Each round settles the layers first and then runs the waiting calls, which may queue more layout
// or more calls. The round limit ends a chain that keeps feeding itself, and the calls still
// waiting are kept for the next pass.
void UiSystem::layout() {
  for (int round = 0;; ++round) {
    for (UiLayer* l : std::vector<UiLayer*>(_layers))
      if (l->_layout_dirty) layout_layer(*l);
    if (_after_layout.empty()) return;
    if (round >= MAX_LAYOUT_ROUNDS) {
      console::warn("UiSystem: chamadas após o layout pedem mais layout sem parar; ficam para o próximo");
      return;
    }
    // Taken out before any of them runs, so a call can add new ones without disturbing this loop.
    std::vector<AfterLayout> calls = std::move(_after_layout);
    _after_layout.clear();
    for (auto& c : calls) {
      Node* owner = c.owner.get();
      // A call is dropped, not postponed, when its owner was freed or is no longer in this tree.
      if (owner && owner->tree() == &_tree) c.fn();
    }
  }
}

void UiSystem::after_layout(const Node& owner, std::function<void()> fn) {
  _after_layout.push_back({owner.handle(), std::move(fn)});
}

void UiSystem::layout_layer(UiLayer& layer) {
  for (int round = 0; layer._layout_dirty; ++round) {
    if (round >= MAX_LAYOUT_ROUNDS) {
      console::warn(strf("UiLayer: o layout de %s não se estabiliza; fica como está", layer.name().c_str()));
      layer._layout_dirty = false;
      break;
    }
    // Cleared before the work, so a request made during it sets the flag again and brings another
    // round.
    layer._layout_dirty = false;
    if (layer._arrange_queued) {
      layer._arrange_queued = false;
      ++_layout_count;
      const glm::vec2 size = _view;
      // The list is fetched anew at each index, because placing a widget may change the children
      // and rebuild it.
      for (std::size_t i = 0; i < layer._kids.get(layer).size(); ++i) {
        Widget* w = layer._kids.get(layer)[i].widget;
        if (w->_visible) w->_apply_anchored_rect(size);
      }
      layer._layout_dirty = false;  // what placing them queued is visited now
    }
    for (std::size_t i = 0; i < layer._kids.get(layer).size(); ++i) {
      Widget* w = layer._kids.get(layer)[i].widget;
      if (w->_visible && w->_needs_visit) visit(*w);
    }
  }
}

// Arranges from the parent down, so a child is visited after its parent has placed it. A widget
// that queues itself again while arranging gets another turn, up to the round limit.
void UiSystem::visit(Widget& w) {
  // While it arranges, what its children queue stops at it (it is being visited).
  for (int round = 0; w._arrange_queued && round < MAX_LAYOUT_ROUNDS; ++round) {
    w._arrange_queued = false;
    w.arrange();
    ++w._arrange_count;
    ++_layout_count;
  }
  w._needs_visit = false;
  w.for_each_layout_child([&](Widget& c, bool) {
    if (c._needs_visit) visit(c);
  });
}

void UiSystem::draw(FrameDescription& frame) {
  layout();
  for (auto it = _viewport_boxes.begin(); it != _viewport_boxes.end();) {
    // Viewports are synced after layout and before any list is drawn; handles of freed boxes are
    // removed on the way.
    if (auto* box = static_cast<ImageBox*>(it->get())) {
      box->sync_viewport();
      ++it;
    } else {
      it = _viewport_boxes.erase(it);
    }
  }
  for (UiLayer* l : layers()) {
    if (!l->_visible) continue;
    // A layer that has just entered the tree has no list yet, so it is built even when no redraw
    // was asked for.
    if (l->_redraw || !l->_list) draw_layer_list(*l);
    if (!l->_list->empty()) frame.canvas_layers.push_back({l->_layer, l->_list});
  }
  draw_tooltip(frame);
}

void UiSystem::draw_layer_list(UiLayer& layer) {
  layer._canvas.begin();
  layer._canvas.push_translate(layer._offset);
  draw_children(layer._kids, layer, layer._canvas);
  layer._list = layer._canvas.finish();
  layer._redraw = false;
  ++layer._draw_count;
}

// Draws into a canvas of the caller, leaving the layer's kept list and redraw flag alone. It does
// not look at the layer's visibility, and it pops its transform because the canvas goes on being
// used.
void UiSystem::draw_layer(UiLayer& layer, Canvas& canvas) {
  layout();
  canvas.push_translate(layer._offset);
  draw_children(layer._kids, layer, canvas);
  canvas.pop_transform();
}

void UiSystem::draw_children(const UiChildCache& kids, const Node& holder, Canvas& canvas) {
  for (std::size_t i = 0; i < kids.get(holder).size(); ++i) draw_widget(*kids.get(holder)[i].widget, canvas);
}

// The modulate covers the widget and its children, so alpha 0 skips the whole subtree. The
// self-modulate covers only the widget's own drawing, so alpha 0 there still lets the children
// draw.
void UiSystem::draw_widget(Widget& w, Canvas& c) {
  if (!w._visible || w._modulate.a <= 0.0f) return;
  c.push_transform(w.local_transform());
  c.push_modulate(w._modulate);
  if (w._self_modulate.a > 0.0f) {
    const bool tinted = w._self_modulate != Color(1.0f);
    if (tinted) c.push_modulate(w._self_modulate);
    w.draw(c);
    if (tinted) c.pop_modulate();
  }
  // Pushed after the widget's own drawing, so only the children are cut at its rectangle.
  if (w._clip_contents) c.push_clip({{0, 0}, w._size});
  draw_children(w._kids, w, c);
  if (w._clip_contents) c.pop_clip();
  c.pop_modulate();
  c.pop_transform();
}

void UiSystem::draw_tooltip(FrameDescription& frame) {
  auto* owner = static_cast<Widget*>(_tooltip_owner.get());
  if (_tooltip_text.empty() || !owner) {
    _tooltip_list.reset();
    return;
  }
  // The list is built once for each showing and then pushed again every frame.
  if (_tooltip_dirty || !_tooltip_list) {
    TextStyle st;
    st.font = owner->style_font("font", "Tooltip");
    st.size = owner->style_font_size("font_size", "Tooltip");
    st.color = owner->style_colour("font_color", "Tooltip");
    const BoxSkin* skin = owner->style_skin("panel", "Tooltip");
    Margins pad = skin ? skin->content : Margins();
    glm::vec2 text = text_block_size(_tooltip_text, st);
    glm::vec2 size = text + glm::vec2(pad.left + pad.right, pad.top + pad.bottom);
    glm::vec2 at = _tooltip_at + glm::vec2(12.0f, 18.0f);
    // Keeps the box inside the view: in a view 800 wide, a box 200 wide wanted at 712 moves to
    // 600. The outer max comes last, so a box larger than the view starts at 0 instead of a
    // negative position.
    at = glm::max(glm::vec2(0.0f), glm::min(at, _view - size));
    Rect2 box(at, size);
    _tooltip_canvas.begin();
    if (skin) _tooltip_canvas.draw_box(box, *skin);
    _tooltip_canvas.draw_text_box(skin ? skin->content_rect(box) : box, _tooltip_text, st);
    _tooltip_list = _tooltip_canvas.finish();
    _tooltip_dirty = false;
  }
  frame.canvas_layers.push_back({TOOLTIP_LAYER, _tooltip_list});
}

void UiSystem::watch_viewport(ImageBox& box) {
  for (const auto& h : _viewport_boxes)
    if (h.get() == &box) return;
  _viewport_boxes.push_back(box.handle());
}

// ---- hit tests ----

Widget* UiSystem::widget_at(glm::vec2 p) const {
  auto ls = layers();
  for (std::size_t i = ls.size(); i-- > 0;) {
    if (!ls[i]->_visible) continue;
    if (Widget* w = hit_children(ls[i]->_kids, *ls[i], p - ls[i]->_offset)) return w;
  }
  return nullptr;
}

// Backwards through the drawing order, so the widget drawn last, which lies on top, is tried
// first.
Widget* UiSystem::hit_children(const UiChildCache& kids, const Node& holder, glm::vec2 p) const {
  const auto& list = kids.get(holder);
  for (std::size_t i = list.size(); i-- > 0;)
    if (Widget* w = hit_widget(*list[i].widget, p)) return w;
  return nullptr;
}

Widget* UiSystem::hit_widget(const Widget& w, glm::vec2 p_parent) const {
  if (!w._visible) return nullptr;
  // The inverse of the transform draw_widget pushes, so hits follow what is seen when a widget is
  // moved, scaled or turned.
  const glm::vec2 local = w.local_transform().inverse().apply(p_parent);
  const bool inside = w.has_point(local);
  // Without clipping, children that reach outside the rectangle can still be hit; with it they
  // cannot, just as they are not drawn there.
  if (w._clip_contents && !inside) return nullptr;
  if (Widget* child = hit_children(w._kids, w, local)) return child;
  // A widget that ignores the pointer or cannot process lets the search go on to what lies behind
  // it.
  if (inside && w._pointer_rule != PointerRule::Ignore && w.can_process()) return const_cast<Widget*>(&w);
  return nullptr;
}

// ---- input ----

Widget* UiSystem::focus_owner() const { return static_cast<Widget*>(_focus.get()); }
Widget* UiSystem::hovered() const { return static_cast<Widget*>(_hover.get()); }

UiSystem::Hold* UiSystem::hold_of(int pointer) {
  for (auto& h : _holds)
    if (h.pointer == pointer) return &h;
  return nullptr;
}

// Null both when the pointer is not held and when its holder was freed.
Widget* UiSystem::pointer_holder(int pointer) const {
  for (const auto& h : _holds)
    if (h.pointer == pointer) return static_cast<Widget*>(h.widget.get());
  return nullptr;
}

std::optional<UiSystem::PointerHold> UiSystem::pointer_hold(int pointer) const {
  for (const auto& h : _holds)
    if (h.pointer == pointer) {
      auto* w = static_cast<Widget*>(h.widget.get());
      if (!w) return std::nullopt;
      return PointerHold{w, h.pressed_at, h.press};
    }
  return std::nullopt;
}

void UiSystem::take_pointer(Widget& w, int pointer) {
  Hold* h = hold_of(pointer);
  if (!h) {
    _holds.push_back({pointer, w.handle(), 0, _mouse, ++_presses});
    return;
  }
  auto* old = static_cast<Widget*>(h->widget.get());
  // The new holder is entered before the old one hears of the loss, so a handler that asks for the
  // holder already gets the new one.
  h->widget = w.handle();
  if (old && old != &w) old->on_pointer_cancelled(pointer);
}

void UiSystem::handle_input(DeviceEvent& e) {
  using K = DeviceEvent::Kind;
  switch (e.kind()) {
    case K::MouseMotion: {
      const auto* m = e.as<DeviceEvent::MouseMotion>();
      if (m->emulated) return;
      _mouse = m->position;
      pointer_motion(e, m->position);
      return;
    }
    case K::MouseButton: {
      const auto* m = e.as<DeviceEvent::MouseButton>();
      if (m->emulated) return;
      _mouse = m->position;
      if (is_wheel(m->button)) {
        // A wheel turn goes to the widget that holds the mouse, but starts no hold of its own.
        Widget* target = pointer_holder(MOUSE_POINTER);
        deliver_pointer(target ? target : widget_at(m->position), e);
        return;
      }
      // Buttons 1, 2 and 3 become the bits 1, 2 and 4, so one hold can track several buttons at
      // once.
      const int mask = 1 << (m->button - 1);
      if (m->pressed) {
        pointer_press(e, MOUSE_POINTER, m->position, mask);
      } else {
        pointer_release(e, MOUSE_POINTER, m->position, mask, false);
      }
      return;
    }
    case K::Touch: {
      const auto* t = e.as<DeviceEvent::Touch>();
      if (t->pressed) {
        pointer_press(e, t->index, t->position, 0);
      } else {
        pointer_release(e, t->index, t->position, 0, t->cancelled);
      }
      return;
    }
    case K::Drag: {
      const auto* d = e.as<DeviceEvent::Drag>();
      Widget* target = pointer_holder(d->index);
      deliver_pointer(target ? target : widget_at(d->position), e);
      return;
    }
    case K::Magnify: deliver_pointer(widget_at(e.as<DeviceEvent::Magnify>()->position), e); return;
    default: break;
  }
  // Keys, pad, text and actions: the focus owner's.
  Widget* owner = focus_owner();
  if (!owner || !owner->can_process() || !owner->is_visible_in_tree()) return;
  NodeHandle keep = owner->handle();
  deliver_focused(owner, e);
  // Navigation is skipped when the widget claimed the event, was freed, or lost the focus while
  // handling it; otherwise one key press could move the focus twice.
  if (!e.is_claimed() && keep.get() && focus_owner() == owner) navigate(e, *owner);
}

void UiSystem::deliver_pointer(Widget* target, DeviceEvent& e) {
  NodeHandle at = target ? target->handle() : NodeHandle();
  while (auto* w = static_cast<Widget*>(at.get())) {
    Widget* up = w->layout_parent();
    // The parent is noted before delivery, because the handler may free this widget and the climb
    // must still go on.
    NodeHandle next = up ? up->handle() : NodeHandle();
    const PointerRule rule = w->_pointer_rule;
    if (rule != PointerRule::Ignore && w->can_process()) w->_deliver(e);
    if (e.is_claimed()) return;
    // Take ends the climb even when the handler left the event unclaimed, so nothing behind or
    // above reacts to it.
    if (rule == PointerRule::Take) {
      e.claim();
      return;
    }
    at = next;
  }
}

// Unlike pointer events, these climb past a widget with the Take rule, so an outer widget can
// still answer a key.
void UiSystem::deliver_focused(Widget* target, DeviceEvent& e) {
  NodeHandle at = target->handle();
  while (auto* w = static_cast<Widget*>(at.get())) {
    Widget* up = w->layout_parent();
    NodeHandle next = up ? up->handle() : NodeHandle();
    if (w->_pointer_rule != PointerRule::Ignore && w->can_process()) w->_deliver(e);
    if (e.is_claimed()) return;
    at = next;
  }
}

void UiSystem::pointer_motion(DeviceEvent& e, glm::vec2 pos) {
  _mouse_seen = true;
  // While the mouse is held the hover stays as it was; pointer_release brings it up to date.
  if (auto* held = pointer_holder(MOUSE_POINTER)) {
    deliver_pointer(held, e);
    return;
  }
  Widget* hit = widget_at(pos);
  set_hover(hit);
  if (!_tooltip_text.empty() && _tooltip_owner.get() != hit) {
    _tooltip_text.clear();
    _tooltip_owner = NodeHandle();
  }
  if (_tooltip_text.empty()) _hover_rest = 0.0;
  if (hit) deliver_pointer(hit, e);
}

void UiSystem::pointer_press(DeviceEvent& e, int pointer, glm::vec2 pos, int mask) {
  _tooltip_text.clear();
  _tooltip_owner = NodeHandle();
  _hover_rest = 0.0;
  if (Hold* h = hold_of(pointer)) {
    if (auto* held = static_cast<Widget*>(h->widget.get())) {
      // A further button joins the hold, so it goes to the first widget even if the mouse is now
      // over another.
      h->buttons |= mask;
      deliver_pointer(held, e);
      return;
    }
    // The holder was freed while the pointer was down, so this press starts afresh with the widget
    // under it.
    std::erase_if(_holds, [&](const Hold& x) { return x.pointer == pointer; });
  }
  Widget* hit = widget_at(pos);
  if (!hit) return;
  // Entered before the focus moves, so a focus handler that leads to drop_widget finds this hold
  // and cancels it.
  _holds.push_back({pointer, hit->handle(), mask, pos, ++_presses});
  NodeHandle keep = hit->handle();
  focus_on_press(hit);
  if (keep.get()) deliver_pointer(hit, e);
}

void UiSystem::pointer_release(DeviceEvent& e, int pointer, glm::vec2 pos, int mask, bool cancelled) {
  (void)cancelled;  // the widget reads it from the event
  Hold* h = hold_of(pointer);
  if (!h) {
    deliver_pointer(widget_at(pos), e);
    return;
  }
  h->buttons &= ~mask;
  // A touch ends with its release, the mouse only with its last button: with bits 1 and 2 down,
  // releasing the first leaves 2 and the hold goes on.
  const bool last = pointer != MOUSE_POINTER || h->buttons == 0;
  auto* held = static_cast<Widget*>(h->widget.get());
  // Removed before delivery, so the handler finds the pointer free and may take it again. The
  // holder has to be read first, since the erase leaves h dangling.
  if (last) std::erase_if(_holds, [&](const Hold& x) { return x.pointer == pointer; });
  deliver_pointer(held, e);
  if (last && pointer == MOUSE_POINTER) set_hover(widget_at(pos));
}

void UiSystem::set_hover(Widget* w) {
  Widget* old = hovered();
  if (old == w) return;
  // Stored before either widget is told. If the old widget's handler moves the hover elsewhere or
  // frees the new one, the check below keeps the new one from being told wrongly.
  _hover = w ? w->handle() : NodeHandle();
  _hover_rest = 0.0;
  if (old) old->_set_hovered(false);
  if (w && _hover.get() == w) w->_set_hovered(true);
}

void UiSystem::focus_on_press(Widget* hit) {
  for (Widget* w = hit; w; w = w->layout_parent()) {
    // The first widget with a focus rule other than Never decides: if it cannot take the focus
    // now, the search ends and the focus stays where it was.
    if (w->_focus_rule != FocusRule::Never) {
      if (w->can_take_focus()) set_focus(w);
      return;
    }
    if (w->_pointer_rule == PointerRule::Take) return;
  }
}

void UiSystem::set_focus(Widget* w) {
  Widget* old = focus_owner();
  if (old == w) return;
  _focus = w ? w->handle() : NodeHandle();
  if (old) old->_focus_changed(false);
  if (w && _focus.get() == w) w->_focus_changed(true);
  // Emitted only if the handlers above left this choice in place, so listeners do not hear of a
  // widget that has already lost the focus.
  if (_focus.get() == w) focus_changed.emit(w);
}

// Depth first, a parent before its children, from the bottom layer up. A hidden widget hides its
// whole subtree, while a visible one that cannot take the focus is only left out itself.
std::vector<Widget*> UiSystem::focus_candidates() const {
  std::vector<Widget*> out;
  std::function<void(const UiChildCache&, const Node&)> walk = [&](const UiChildCache& kids, const Node& holder) {
    for (const UiChild& c : kids.get(holder)) {
      Widget& w = *c.widget;
      if (!w._visible) continue;
      if (w._focus_rule == FocusRule::All && w.can_take_focus()) out.push_back(&w);
      walk(w._kids, w);
    }
  };
  for (UiLayer* l : layers())
    if (l->_visible) walk(l->_kids, *l);
  return out;
}

Widget* UiSystem::next_in_order(Widget& from, bool forward) const {
  auto list = focus_candidates();
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), &from);
  const long n = long(list.size());
  // A widget not in the list starts at -1 going forward, which gives the first entry, and at 0
  // going back, which gives the last. Adding n before the second % handles the negative remainder:
  // with 3 entries, back from 0 is (-1 + 3) % 3 = 2.
  long i = it == list.end() ? (forward ? -1 : 0) : long(it - list.begin());
  return list[std::size_t(((i + (forward ? 1 : -1)) % n + n) % n)];
}

Widget* UiSystem::neighbour(Widget& from, int side) const {
  static const glm::vec2 DIRS[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};  // Side order
  const glm::vec2 d = DIRS[side];
  const Rect2 f = from.global_rect();
  Widget* best = nullptr;
  float best_score = std::numeric_limits<float>::max();
  for (Widget* c : focus_candidates()) {
    if (c == &from) continue;
    const Rect2 r = c->global_rect();
    if (glm::dot(r.center() - f.center(), d) <= 0.5f) continue;  // not on that side
    // The gap along the direction, and how far apart they are across it (0 when they overlap).
    float gap, across;
    if (d.x != 0.0f) {
      gap = d.x > 0 ? r.left() - f.right() : f.left() - r.right();
      across = std::max({0.0f, r.top() - f.bottom(), f.top() - r.bottom()});
    } else {
      gap = d.y > 0 ? r.top() - f.bottom() : f.top() - r.bottom();
      across = std::max({0.0f, r.left() - f.right(), f.left() - r.right()});
    }
    // The lowest score wins, and sideways distance weighs double. With both centres 100 away, a
    // gap of 10 in line scores 10 + 0 + 1 = 11, while a gap of 0 set 20 aside scores 0 + 40 + 1 =
    // 41. On a tie the earlier candidate stays.
    const float score = std::max(0.0f, gap) + 2.0f * across + 0.01f * glm::length(r.center() - f.center());
    if (score < best_score) {
      best_score = score;
      best = c;
    }
  }
  return best;
}

bool UiSystem::navigate(DeviceEvent& e, Widget& owner) {
  const ActionMap& map = _tree.input().actions();
  auto pressed = [&](std::string_view name) {
    ActionMatch m = map.match(e, name);
    return m.matched && m.pressed;
  };
  Widget* to = nullptr;
  if (pressed("ui_previous")) {
    // A target set on the widget itself comes first; the tree order is used only when there is
    // none or it cannot take the focus now.
    to = owner.focus_previous();
    if (!to || !to->can_take_focus()) to = next_in_order(owner, false);
  } else if (pressed("ui_next")) {
    to = owner.focus_next();
    if (!to || !to->can_take_focus()) to = next_in_order(owner, true);
  } else {
    static constexpr std::pair<Side, const char*> MOVES[] = {
        {Side::Left, "ui_left"}, {Side::Top, "ui_up"}, {Side::Right, "ui_right"}, {Side::Bottom, "ui_down"}};
    bool matched = false;
    for (auto [side, action] : MOVES) {
      if (!pressed(action)) continue;
      matched = true;
      to = owner.focus_neighbour(side);
      if (!to || !to->can_take_focus()) to = neighbour(owner, int(side));
      break;
    }
    if (!matched) return false;
  }
  if (to && to != &owner && to->can_take_focus()) set_focus(to);
  // Claimed even when there is nowhere to go, so a navigation key does not trigger something else
  // at the edge of a screen.
  e.claim();
  return true;
}

// Clears whatever points at the widget or anything below it: focus, hover, tooltip and held
// pointers.
void UiSystem::drop_widget(Widget& w) {
  if (within(w, focus_owner())) set_focus(nullptr);
  if (within(w, hovered())) set_hover(nullptr);
  if (within(w, _tooltip_owner.get())) {
    _tooltip_text.clear();
    _tooltip_owner = NodeHandle();
  }
  for (std::size_t i = 0; i < _holds.size();) {
    auto* held = static_cast<Widget*>(_holds[i].widget.get());
    if (within(w, held)) {
      int pointer = _holds[i].pointer;
      // Erased before the widget is told, so it is no longer the holder when its handler runs. The
      // index stays put because the next hold has moved into this place.
      _holds.erase(_holds.begin() + long(i));
      held->on_pointer_cancelled(pointer);
    } else {
      ++i;
    }
  }
}

void UiSystem::set_text_input(bool on, const Rect2& area) {
  _text_input = on;
  // A hook, when set, replaces the platform call entirely.
  if (_text_input_hook) {
    _text_input_hook(on, area);
  } else {
    system_text_input(on, area);
  }
}

void UiSystem::drop_layer(UiLayer& layer) {
  // Copied, because handlers run by drop_widget may change the children and rebuild the cached
  // list.
  const std::vector<UiChild> top = layer._kids.get(layer);
  for (const UiChild& c : top) drop_widget(*c.widget);
}

}  // namespace zel
