#pragma once
// Scroll areas: ScrollArea shows its content (its direct widget children) through its
// rectangle and scrolls it up and down; TextView is a scroll area holding plain read-only text.
//
// ScrollArea (kind "ScrollArea"; the bar's looks are the shared ones of ui/scroller.hpp): each
// direct child is as wide as the area (less the bar while the bar shows) and as tall as it
// needs, or as the area when it expands down and needs less; the content is as tall as its
// tallest child. The content is cut at the area's edges, for drawing and for the pointer. It
// scrolls with the wheel, by dragging the content past the dead zone (a drag that starts on a
// pass-through button scrolls and leaves the button unpressed; a tap presses it), and with the
// bar. The area needs its content's width (plus the bar's) and no height.
//
// Following the focus (on unless turned off): when the keyboard or pad focus moves to a widget
// inside the content, the area scrolls the least that brings it into view, once the layout has
// placed it.
//
// Scrolling from code: set_scroll, ensure_visible and bring_to_top work on the current layout;
// the *_at_frame_end forms wait until the frame's work is done (its deferred calls and frees)
// and the next layout pass has placed the content, for screens that rebuild their content and
// then scroll (back to the top, or a section to the top).
#include "engine/ui/scroller.hpp"
#include "engine/ui/text_label.hpp"

namespace zel {

class ScrollArea : public Widget {
 public:
  explicit ScrollArea(std::string name = "ScrollArea");
  ~ScrollArea() override;
  std::string_view type_name() const override { return "ScrollArea"; }
  std::span<const std::string_view> style_kinds() const override;

  // The offset: how far the content is scrolled up, 0..max_scroll.
  float scroll() const { return _scroller.offset(); }
  float max_scroll() const { return _scroller.max_offset(); }
  void set_scroll(float offset);
  bool bar_visible() const { return _scroller.scrollable(); }
  float content_height() const { return _scroller.content_height(); }

  float dead_zone() const { return _scroller.dead_zone(); }
  void set_dead_zone(float pixels) { _scroller.set_dead_zone(pixels); }
  float wheel_step() const { return _scroller.wheel_step(); }
  void set_wheel_step(float pixels) { _scroller.set_wheel_step(pixels); }
  bool follows_focus() const { return _follow_focus; }
  void set_follow_focus(bool follow) { _follow_focus = follow; }

  // Scrolls the least that shows all of `widget` (a widget inside the content), or its top
  // when it is taller than the view; `rect` is the same for a rectangle in the area's
  // coordinates as the content was last laid out.
  void ensure_visible(const Widget& widget);
  void ensure_visible(const Rect2& rect);
  // Scrolls so that the widget's top stands at the view's top, as far as the content allows.
  void bring_to_top(const Widget& widget);
  void scroll_to_top_at_frame_end();
  // Nothing happens when the widget is gone by then.
  void bring_to_top_at_frame_end(const Widget& widget);
  void ensure_visible_at_frame_end(const Widget& widget);

  void draw(Canvas& canvas) override;
  Signal<> scrolled;

 protected:
  glm::vec2 own_minimum_size() const override;
  void arrange() override;
  void on_input(DeviceEvent& event) override { _scroller.input(event); }
  void on_pointer_cancelled(int pointer) override { _scroller.pointer_cancelled(pointer); }
  void on_pointer_left() override { _scroller.pointer_left(); }
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  // The widget's rectangle in this area's coordinates.
  Rect2 rect_here(const Widget& widget) const;
  void focus_moved(Widget* owner);
  void at_frame_end(std::function<void()> fn);

  VScroller _scroller;
  float _placed_offset = 0.0f;  // the offset the content was placed at
  bool _follow_focus = true;
  ScopedConnection _focus_connection;
};

// Plain read-only text, wrapped at the view's width (a word that alone does not fit is split),
// scrolling when it is taller than the view. The text is a TextLabel (kind "TextLabel"
// looks) inside the area; no markup is read.
class TextView : public ScrollArea {
 public:
  explicit TextView(std::string text = {}, std::string name = "TextView");
  std::string_view type_name() const override { return "TextView"; }

  const std::string& text() const { return _label->text(); }
  void set_text(std::string text) { _label->set_text(std::move(text)); }
  TextLabel& label() const { return *_label; }

 private:
  TextLabel* _label;
};

}  // namespace zel
