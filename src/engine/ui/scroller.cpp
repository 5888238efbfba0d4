/*
 * Holds one vertical offset and turns the wheel, the bar and content drags into changes of it.
 * Each change goes through set_offset(), which clamps it and notifies the owner. input() sorts
 * events into button() for presses and releases and motion() for movement; _grab names the pointer
 * holding the grabber, while _drag follows a press that may become a content drag. The owner has
 * to supply the heights and the bar rectangle first, since hit tests and drawing rely on them.
 */
#include "engine/ui/scroller.hpp"

#include <cmath>

#include "engine/platform/input_event.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
constexpr std::string_view BAR = "VScrollBar";
}  // namespace

VScroller::VScroller(Widget& owner, std::function<void()> on_scrolled)
    : _owner(owner), _on_scrolled(std::move(on_scrolled)) {}

void VScroller::set_extent(float content, float view) {
  _content = std::max(0.0f, content);
  _view = std::max(0.0f, view);
  // Fits the old offset into the new range, which may run the callback: at offset 300 with a view
  // of 200, content shrinking to 350 gives 150.
  set_offset(_offset);
}

bool VScroller::set_offset(float offset) {
  offset = std::clamp(offset, 0.0f, max_offset());
  // Stops the cycle in which a callback queues a layout, whose set_extent() comes back here.
  if (offset == _offset) return false;
  _offset = offset;
  _owner.redraw();
  if (_on_scrolled) _on_scrolled();
  return true;
}

void VScroller::show_span(float top, float bottom) {
  // With view 200 and offset 100, a span 280..340 scrolls to 140 and a span 50..80 to 50. A span
  // taller than the view goes to its top even if part of it already shows.
  if (top < _offset || bottom - top > _view) {
    set_offset(top);
  } else if (bottom > _offset + _view) {
    set_offset(bottom - _view);
  }
}

float VScroller::bar_width() const { return _owner.style_constant("width", BAR); }

Rect2 VScroller::grabber_rect() const {
  const BoxSkin* track = _owner.style_skin("track", BAR);
  const Rect2 inner = track ? track->content_rect(_bar) : _bar;
  // Past this check _content is above zero, so the division below is sound.
  if (!scrollable() || inner.size.y <= 0.0f) return inner;
  const BoxSkin* grabber = _owner.style_skin("grabber", BAR);
  const float least = grabber ? grabber->content.top + grabber->content.bottom : 0.0f;
  // A track of 200, view 100 and content 400 give a length of 50 and a travel of 150; offset 150
  // of 300 then puts the grabber 75 down. The outer min keeps large margins from outgrowing the
  // track.
  const float len = std::min(inner.size.y, std::max(least, inner.size.y * _view / _content));
  const float travel = inner.size.y - len;
  const float y = inner.top() + (max_offset() > 0.0f ? travel * _offset / max_offset() : 0.0f);
  return {inner.left(), y, inner.size.x, len};
}

void VScroller::draw(Canvas& canvas) const {
  if (!scrollable() || _bar.empty()) return;
  if (const BoxSkin* track = _owner.style_skin("track", BAR)) canvas.draw_box(_bar, *track);
  // A held grabber looks pressed even when the pointer has slid off it.
  const char* name = _grab != NO_POINTER ? "grabber_pressed" : _hover ? "grabber_hover" : "grabber";
  const BoxSkin* grabber = _owner.style_skin(name, BAR);
  if (!grabber) grabber = _owner.style_skin("grabber", BAR);
  if (grabber) canvas.draw_box(grabber_rect(), *grabber);
}

void VScroller::input(DeviceEvent& e) {
  const int pointer = pointer_of(e);
  if (auto* m = e.as<DeviceEvent::MouseButton>()) {
    const bool up = m->button == int(MouseButtonId::WheelUp), down = m->button == int(MouseButtonId::WheelDown);
    if (up || down) {
      if (!m->pressed || !scrollable()) return;
      const float steps = float(std::max(1, m->wheel_steps));
      set_offset(_offset + (up ? -1.0f : 1.0f) * steps * _wheel_step);
      // Claimed even at the end of the range, where the offset does not move.
      e.claim();
      return;
    }
  }
  if (auto b = pointer_button(e)) {
    button(e, pointer, b->pressed);
    return;
  }
  if (auto* m = e.as<DeviceEvent::MouseMotion>()) {
    motion(e, pointer, (m->buttons & mouse_button_mask(MouseButtonId::Left)) != 0);
    return;
  }
  if (e.as<DeviceEvent::Drag>()) motion(e, pointer, true);
}

void VScroller::button(DeviceEvent& e, int pointer, bool pressed) {
  auto local = _owner.local_pointer(e);
  if (!local) return;
  if (pressed) {
    // Presses off the bar stay unclaimed; a content drag begins later, in motion().
    if (!scrollable() || !_bar.contains(*local)) return;
    const Rect2 g = grabber_rect();
    if (g.contains(*local)) {
      _grab = pointer;
      _grab_y = local->y;
      // Movement is measured from this start, so clamping at an end adds up no error.
      _grab_offset = _offset;
      _owner.redraw();
    } else {
      set_offset(_offset + (local->y < g.top() ? -_view : _view));
    }
    e.claim();
    return;
  }
  if (_grab == pointer) {
    _grab = NO_POINTER;
    set_hover(grabber_rect().contains(*local));
    _owner.redraw();
    e.claim();
  } else if (_drag.moving && _drag.pointer == pointer) {
    // Only a drag that moved claims its release; after a tap the release goes on unclaimed.
    _drag = {};
    e.claim();
  }
}

void VScroller::motion(DeviceEvent& e, int pointer, bool held) {
  auto local = _owner.local_pointer(e);
  if (!local) return;
  if (_grab == pointer) {
    const Rect2 g = grabber_rect();
    const BoxSkin* track = _owner.style_skin("track", BAR);
    const float travel = (track ? track->content_rect(_bar) : _bar).size.y - g.size.y;
    // Scales pointer travel to content: a maximum offset of 300 over a travel of 150 scrolls 2 per
    // pixel. Zero travel means the grabber fills the track.
    if (travel > 0.0f) set_offset(_grab_offset + (local->y - _grab_y) * max_offset() / travel);
    e.claim();
    return;
  }
  if (!held) {
    if (pointer == MOUSE_POINTER) set_hover(scrollable() && grabber_rect().contains(*local));
    return;
  }
  if (!scrollable()) return;
  UiSystem* ui = _owner.ui();
  auto hold = ui ? ui->pointer_hold(pointer) : std::nullopt;
  if (!hold) return;
  // A new press number replaces what an earlier tap left in _drag. The start comes from where the
  // pointer went down, not from this event.
  if (_drag.press != hold->press) {
    if (_drag.moving && _drag.pointer != pointer) return;  // another finger already drags
    _drag = {pointer, hold->press, _owner.to_local(hold->pressed_at).y};
  }
  if (!_drag.moving) {
    if (std::abs(local->y - _drag.start_y) <= _dead_zone) return;  // still a tap
    _drag.moving = true;
    // Anchoring here rather than at the press avoids a jump by the dead zone: pressed at 100 and
    // passing it at 110, the content moves 20 once the pointer reaches 130.
    _drag.anchor_y = local->y;
    _drag.anchor_offset = _offset;
    if (hold->widget != &_owner) ui->take_pointer(_owner, pointer);
  }
  set_offset(_drag.anchor_offset - (local->y - _drag.anchor_y));
  e.claim();
}

void VScroller::pointer_cancelled(int pointer) {
  if (_drag.pointer == pointer) _drag = {};
  if (_grab == pointer) {
    _grab = NO_POINTER;
    _owner.redraw();
  }
}

void VScroller::pointer_left() { set_hover(false); }

void VScroller::set_hover(bool hover) {
  // Keeps plain mouse movement from redrawing the owner each time.
  if (hover == _hover) return;
  _hover = hover;
  _owner.redraw();
}

}  // namespace zel
