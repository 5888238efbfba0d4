/*
 * Lays the children out shifted up by the scroll offset and keeps that placement in step with the
 * scroller. A changed offset queues a layout; arrange() then reports the new heights, takes back
 * the clamped offset and remembers it in _placed_offset. Widget rectangles reflect that last
 * placement, so scrolling to a widget starts from _placed_offset, not from the live offset.
 */
#include "engine/ui/scroll_area.hpp"

#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
constexpr std::string_view KINDS[] = {"ScrollArea"};
}  // namespace

ScrollArea::ScrollArea(std::string name)
    : Widget(std::move(name)), _scroller(*this, [this] {
        // Also runs inside arrange() when set_extent() clamps the offset, so `scrolled` listeners
        // can be called before the children are placed.
        queue_layout();
        scrolled.emit();
      }) {
  set_clip_contents(true);
}

ScrollArea::~ScrollArea() = default;

std::span<const std::string_view> ScrollArea::style_kinds() const { return KINDS; }

void ScrollArea::set_scroll(float offset) { _scroller.set_offset(offset); }

glm::vec2 ScrollArea::own_minimum_size() const {
  float width = 0.0f;
  for (Widget* c : direct_children()) width = std::max(width, c->combined_minimum_size().x);
  // The bar's width counts even while the bar is hidden, so its appearance does not change the
  // minimum: a widest child of 200 and a bar of 12 give 212.
  return {width + _scroller.bar_width(), 0.0f};
}

void ScrollArea::arrange() {
  const glm::vec2 area = size();
  const float bar = _scroller.bar_width();
  const std::vector<Widget*> kids = direct_children();
  float content = 0.0f;
  for (Widget* c : kids) {
    float h = c->combined_minimum_size().y;
    if (c->v_expand()) h = std::max(h, area.y);
    content = std::max(content, h);
  }
  // Must precede the reads of scrollable() and offset() below, which depend on the new heights.
  // With content 500 and view 200, an old offset of 400 becomes 300 here.
  _scroller.set_extent(content, area.y);
  const float width = std::max(0.0f, area.x - (_scroller.scrollable() ? bar : 0.0f));
  _placed_offset = _scroller.offset();
  for (Widget* c : kids) {
    float h = c->combined_minimum_size().y;
    if (c->v_expand()) h = std::max(h, area.y);
    // Children are not stacked: each starts at the same top, at -120 for an offset of 120.
    fit_child(*c, {0.0f, -_placed_offset, width, h});
  }
  _scroller.set_bar_rect({area.x - bar, 0.0f, bar, area.y});
  place_anchored(false);
}

void ScrollArea::draw(Canvas& canvas) { _scroller.draw(canvas); }

Rect2 ScrollArea::rect_here(const Widget& w) const {
  const Rect2 g = w.global_rect();
  const glm::vec2 a = to_local(g.position), b = to_local(g.end());
  // Sorting the corners keeps the size positive even if the conversion swaps them.
  return {glm::min(a, b), glm::abs(b - a)};
}

void ScrollArea::ensure_visible(const Rect2& r) {
  // In the content's own coordinates, as last placed (the offset may have moved since).
  _scroller.show_span(_placed_offset + r.top(), _placed_offset + r.bottom());
}

void ScrollArea::ensure_visible(const Widget& w) {
  if (is_ancestor_of(&w)) ensure_visible(rect_here(w));
}

void ScrollArea::bring_to_top(const Widget& w) {
  // set_offset() clamps, so a widget near the content's end stops below the view's top.
  if (is_ancestor_of(&w)) _scroller.set_offset(_placed_offset + rect_here(w).top());
}

void ScrollArea::at_frame_end(std::function<void()> fn) {
  call_deferred([this, fn = std::move(fn)]() mutable {
    // The UI system is looked up when the deferred call runs; without one, `fn` is dropped.
    if (UiSystem* s = ui()) s->after_layout(*this, std::move(fn));
  });
}

void ScrollArea::scroll_to_top_at_frame_end() {
  at_frame_end([this] { set_scroll(0.0f); });
}

void ScrollArea::bring_to_top_at_frame_end(const Widget& w) {
  // A handle is captured because the widget may be freed before the callback runs.
  at_frame_end([this, target = w.handle()] {
    if (auto* t = static_cast<Widget*>(target.get())) bring_to_top(*t);
  });
}

void ScrollArea::ensure_visible_at_frame_end(const Widget& w) {
  at_frame_end([this, target = w.handle()] {
    if (auto* t = static_cast<Widget*>(target.get())) ensure_visible(*t);
  });
}

void ScrollArea::focus_moved(Widget* owner) {
  // Only the focus inside this area's content on this area's layer (a pop-up opened from
  // inside lives on a layer of its own).
  if (!_follow_focus || !owner || !is_ancestor_of(owner) || owner->layer() != layer()) return;
  // Reached only through the connection held between entering and leaving the tree, hence the
  // unchecked ui().
  ui()->after_layout(*this, [this, target = owner->handle()] {
    if (auto* t = static_cast<Widget*>(target.get())) ensure_visible(*t);
  });
}

void ScrollArea::on_enter_tree() {
  Widget::on_enter_tree();
  _focus_connection = ui()->focus_changed.connect([this](Widget* w) { focus_moved(w); });
}

void ScrollArea::on_exit_tree() {
  _focus_connection = ScopedConnection();
  Widget::on_exit_tree();
}

// ---- TextView ----

TextView::TextView(std::string text, std::string name) : ScrollArea(std::move(name)) {
  // As a direct child the label gets its width from arrange(), and wraps to it.
  _label = make_child<TextLabel>(std::move(text), "Text");
  _label->set_wrap(TextWrap::WordSmart);
}

}  // namespace zel
