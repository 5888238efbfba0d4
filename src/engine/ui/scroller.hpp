#pragma once
// Vertical scrolling, shared by the widgets that scroll (ScrollArea, TextView, MarkupText): the
// offset and its range, the mouse wheel, dragging the content with the mouse or a finger past a
// dead zone, and the scroll bar (its place, its drawing, dragging its grabber, paging on its
// track). Nothing here scrolls sideways.
//
// Scroll bars look the same everywhere (kind "VScrollBar", whatever widget shows them): skins
// "track", "grabber", "grabber_hover" and "grabber_pressed", constant "width". The grabber lies
// inside the track's left and right content margins; its length is the visible share of the
// track, but never less than its own top and bottom content margins together. The bar shows only
// while the content is taller than the view.
//
// Dragging the content: a press on the owner, or on anything inside it that hands its motion on
// (a pass-through button uses the press, and its motion still reaches the owner), starts
// nothing by itself. Once the pointer has moved more than the dead zone up or down from where it
// went down, the owner takes the pointer (UiSystem::take_pointer: the button under it is let go
// without being pressed) and the content follows the pointer from there. A shorter movement
// leaves the press alone, so a tap still presses the button. Mouse events the platform made
// from a touch never arrive (the UI system drops them), so a touch drag counts once.
#include <functional>

#include "engine/ui/widget.hpp"

namespace zel {

class VScroller {
 public:
  static constexpr float DEFAULT_DEAD_ZONE = 8.0f;
  static constexpr float DEFAULT_WHEEL_STEP = 48.0f;

  // `on_scrolled` runs after every change of the offset.
  VScroller(Widget& owner, std::function<void()> on_scrolled);

  // The content's and the view's heights; the offset is kept within 0..content - view.
  void set_extent(float content, float view);
  float content_height() const { return _content; }
  float view_height() const { return _view; }
  bool scrollable() const { return _content > _view + 0.5f; }
  float offset() const { return _offset; }
  float max_offset() const { return std::max(0.0f, _content - _view); }
  // Clamped to the range; false when nothing changed.
  bool set_offset(float offset);
  // Scrolls the least so that the span top..bottom of the content is in view (its top when it
  // is taller than the view).
  void show_span(float top, float bottom);

  float dead_zone() const { return _dead_zone; }
  void set_dead_zone(float pixels) { _dead_zone = std::max(0.0f, pixels); }
  float wheel_step() const { return _wheel_step; }
  void set_wheel_step(float pixels) { _wheel_step = std::max(1.0f, pixels); }

  // The bar's width from the style, and where the owner puts the bar (its local coordinates).
  float bar_width() const;
  void set_bar_rect(const Rect2& rect) { _bar = rect; }
  const Rect2& bar_rect() const { return _bar; }
  Rect2 grabber_rect() const;
  void draw(Canvas& canvas) const;

  // The content follows a pointer now.
  bool dragging() const { return _drag.moving || _grab != NO_POINTER; }

  // The owner hands over its input (on_input), pointer cancels and the pointer leaving it; what
  // is used is claimed.
  void input(DeviceEvent& event);
  void pointer_cancelled(int pointer);
  void pointer_left();

 private:
  struct Drag {
    int pointer = NO_POINTER;
    std::uint64_t press = 0;
    float start_y = 0.0f;  // local
    bool moving = false;
    float anchor_y = 0.0f, anchor_offset = 0.0f;
  };
  void button(DeviceEvent& event, int pointer, bool pressed);
  void motion(DeviceEvent& event, int pointer, bool held);
  void set_hover(bool hover);

  Widget& _owner;
  std::function<void()> _on_scrolled;
  float _content = 0.0f, _view = 0.0f, _offset = 0.0f;
  float _dead_zone = DEFAULT_DEAD_ZONE;
  float _wheel_step = DEFAULT_WHEEL_STEP;
  Rect2 _bar;
  Drag _drag;
  int _grab = NO_POINTER;
  float _grab_y = 0.0f, _grab_offset = 0.0f;
  bool _hover = false;
};

}  // namespace zel
