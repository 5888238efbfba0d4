/*
 * Turns pointer and ui_accept input into pressed and toggled signals, and draws the button from a
 * cached set of looks. Pointer input goes through one held pointer: a press takes the hold, motion
 * tracks whether it is still over the button, and a release inside leads to activate(), where key
 * input and press() arrive too. Toggled buttons in a shared ToggleGroup switch each other off.
 * Measuring and drawing share the frame code in own_minimum_size() and draw(), while the tick box
 * brings its own content_minimum() and draw_content().
 */
#include "engine/ui/push_button.hpp"

#include <algorithm>

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/text_block.hpp"

namespace zel {

namespace {
constexpr std::string_view BUTTON_KINDS[] = {"PushButton"};
constexpr std::string_view TICK_KINDS[] = {"TickBox", "PushButton"};
// Both tables are indexed by the ButtonState value: looks() fills its arrays in this order and
// state_skin() and caption_style() read them by state, so a change to the enum's order must be
// made here too.
constexpr const char* SKIN_NAMES[5] = {"normal", "hover", "pressed", "hover_pressed", "disabled"};
constexpr const char* COLOUR_NAMES[5] = {"font_color", "font_hover_color", "font_pressed_color",
                                         "font_hover_pressed_color", "font_disabled_color"};
}  // namespace

// ---- ToggleGroup ----

PushButton* ToggleGroup::pressed_button() const {
  for (const auto& h : _buttons)
    if (auto* b = static_cast<PushButton*>(h.get()); b && b->is_toggled()) return b;
  return nullptr;
}

std::vector<PushButton*> ToggleGroup::buttons() const {
  std::vector<PushButton*> out;
  for (const auto& h : _buttons)
    if (auto* b = static_cast<PushButton*>(h.get())) out.push_back(b);
  return out;
}

void ToggleGroup::add(PushButton& b) {
  // Entries whose button is gone are dropped here. Duplicates are not looked for; set_group()
  // prevents them by removing the button from its old group first, even when that is the same
  // group.
  std::erase_if(_buttons, [](const NodeHandle& h) { return h.expired(); });
  _buttons.push_back(b.handle());
}

void ToggleGroup::remove(PushButton& b) {
  std::erase_if(_buttons, [&](const NodeHandle& h) { return h.expired() || h.get() == &b; });
}

// ---- PushButton ----

PushButton::PushButton(std::string text, std::string name) : Widget(std::move(name)), _text(std::move(text)) {
  set_focus_rule(FocusRule::All);
}

PushButton::~PushButton() {
  if (_group) _group->remove(*this);
}

std::span<const std::string_view> PushButton::style_kinds() const { return BUTTON_KINDS; }

void PushButton::set_text(std::string text) {
  if (text == _text) return;
  _text = std::move(text);
  update_minimum_size();
}

void PushButton::set_icon(TexturePtr icon, const Rect2& region) {
  _icon = std::move(icon);
  _icon_region = region;
  update_minimum_size();
}

void PushButton::set_caption_wrap(TextWrap w) {
  if (w == _wrap) return;
  _wrap = w;
  update_minimum_size();
}

void PushButton::set_caption_align(HAlign a) {
  if (a == _align) return;
  _align = a;
  redraw();
}

void PushButton::set_disabled(bool d) {
  if (d == _disabled) return;
  _disabled = d;
  // Dropping the hold means that the release of a press already under way no longer matches _held
  // and does not activate the button, even if it is enabled again by then.
  if (d) {
    release_hold();
    release_focus();
  }
  redraw();
}

void PushButton::set_toggle_mode(bool on) {
  _toggle_mode = on;
  // Cleared directly because set_toggled() does nothing once toggle mode is off. No toggled signal
  // goes out for this.
  if (!on && _toggled) {
    _toggled = false;
    redraw();
  }
}

// Does nothing outside toggle mode or when the state is the same. In a group the others are
// switched off first: with A on, switching B on emits toggled(false) from A, then toggled(true)
// from B. The nested calls pass false, so they do not walk the group again.
void PushButton::set_toggled(bool on, bool notify) {
  if (!_toggle_mode || on == _toggled) return;
  _toggled = on;
  redraw();
  NodeHandle self = handle();
  if (on && _group) {
    for (PushButton* other : _group->buttons())
      if (other != this && other->is_toggled()) other->set_toggled(false, notify);
  }
  // Handlers of the other buttons have run by now and may have destroyed this one; the handle
  // tells.
  if (notify && self) toggled.emit(on);
}

void PushButton::set_group(std::shared_ptr<ToggleGroup> g) {
  if (_group) _group->remove(*this);
  _group = std::move(g);
  if (!_group) return;
  _group->add(*this);
  // A button that joins while on wins over the one already chosen, and with notify false the
  // others go off without a signal.
  if (_toggled)
    for (PushButton* other : _group->buttons())
      if (other != this && other->is_toggled()) other->set_toggled(false, false);
}

void PushButton::press() {
  if (!_disabled) activate();
}

// A toggle button emits toggled before pressed. One that is already on in a group emits neither.
void PushButton::activate() {
  NodeHandle self = handle();
  if (_toggle_mode) {
    if (_group && _toggled) return;  // the group's chosen one stays chosen
    set_toggled(!_toggled);
    // A toggled handler may have destroyed the button, so pressed must not be touched then.
    if (!self) return;
  }
  pressed.emit();
}

ButtonState PushButton::display_state() const {
  if (_disabled) return ButtonState::Disabled;
  const bool holding = _held != NO_POINTER;
  if (holding && _held_inside) return ButtonState::Pressed;
  // While a pointer is held, hover counts only if that pointer is inside. A plain button whose
  // press was dragged off it therefore shows Normal, and a toggled one shows Pressed.
  const bool hover = is_hovered() && (!holding || _held_inside);
  if (_toggled) return hover ? ButtonState::HoverPressed : ButtonState::Pressed;
  return hover ? ButtonState::Hover : ButtonState::Normal;
}

void PushButton::release_hold() {
  if (_held == NO_POINTER) return;
  _held = NO_POINTER;
  _held_inside = false;
  redraw();
}

void PushButton::on_pointer_cancelled(int pointer) {
  if (pointer == _held) release_hold();
}

void PushButton::on_exit_tree() {
  release_hold();
  Widget::on_exit_tree();
}

void PushButton::on_input(DeviceEvent& e) {
  using K = DeviceEvent::Kind;
  const int pointer = pointer_of(e);
  auto inside = [&] {
    auto p = local_pointer(e);
    // An event without a local position counts as outside.
    return p && has_point(*p);
  };
  switch (e.kind()) {
    case K::MouseButton:
    case K::Touch: {
      bool down = false;
      bool cancelled = false;
      if (auto* m = e.as<DeviceEvent::MouseButton>()) {
        if (m->button != int(MouseButtonId::Left)) return;
        down = m->pressed;
      } else {
        auto* t = e.as<DeviceEvent::Touch>();
        down = t->pressed;
        cancelled = t->cancelled;
      }
      if (down) {
        // Claimed even when the button is disabled or another pointer holds it, so the press goes
        // no further. A second finger does not take over the hold.
        e.claim();
        if (_disabled || _held != NO_POINTER) return;
        _held = pointer;
        _held_inside = true;
        redraw();
        return;
      }
      // A release whose press was not taken here is left unclaimed.
      if (_held != pointer) return;
      e.claim();
      // The position is tested and the hold dropped before activate(), because its handlers may
      // destroy the button; nothing after it touches a member.
      const bool over = inside();
      release_hold();
      if (over && !cancelled && !_disabled) activate();
      return;
    }
    case K::MouseMotion:
    case K::Drag: {
      if (_held != pointer) return;
      const bool over = inside();
      if (over != _held_inside) {
        _held_inside = over;
        redraw();
      }
      return;  // left unclaimed: a scroll area above may want the drag
    }
    default: break;
  }
  if (!tree()) return;
  const ActionMap& map = tree()->input().actions();
  ActionMatch m = map.match(e, "ui_accept");
  if (!m.matched) return;
  e.claim();
  // Repeats of a kept-down key are claimed but do nothing, so one key press activates once.
  if (m.pressed && !e.is_echo() && !_disabled) activate();
}

// ---- looks ----

const PushButton::Looks& PushButton::looks() const {
  if (_style_valid) return _looks;
  for (int i = 0; i < 5; ++i) {
    const BoxSkin* s = style_skin(SKIN_NAMES[i]);
    // Skins are copied into the cache, so the pointers state_skin() hands out lead to _looks and
    // hold only until it is next filled.
    _looks.skins[std::size_t(i)] = s ? std::optional<BoxSkin>(*s) : std::nullopt;
    _looks.colours[std::size_t(i)] = style_colour(COLOUR_NAMES[i]);
  }
  const BoxSkin* f = style_skin("focus");
  _looks.focus = f ? std::optional<BoxSkin>(*f) : std::nullopt;
  _looks.focus_colour = style_colour("font_focus_color");
  _looks.icon_colour = style_colour("icon_color");
  _looks.text.font = style_font("font");
  _looks.text.size = style_font_size("font_size");
  _looks.text.outline_size = style_constant("outline_size");
  _looks.text.outline_color = style_colour("font_outline_color");
  _looks.separation = style_constant("h_separation");
  _style_valid = true;
  return _looks;
}

const BoxSkin* PushButton::state_skin(ButtonState s) const {
  const auto& skin = looks().skins[std::size_t(s)];
  return skin ? &*skin : nullptr;
}

TextStyle PushButton::caption_style(ButtonState s) const {
  const Looks& l = looks();
  TextStyle st = l.text;
  // The focus colour replaces only the Normal one: a focused button that is hovered or pressed
  // keeps that state's colour.
  st.color = s == ButtonState::Normal && has_focus() ? l.focus_colour : l.colours[std::size_t(s)];
  return st;
}

// `width` is the room inside the skin's margins. With an icon 16 wide, a separation of 4 and a
// width of 100, the text is measured at 80. If it wraps, the result is 20 wide and as tall as the
// wrapped text or the icon, whichever is taller.
glm::vec2 PushButton::content_minimum(float width) const {
  const Looks& l = looks();
  glm::vec2 icon(0.0f);
  if (_icon) icon = _icon_region.empty() ? glm::vec2(_icon->width(), _icon->height()) : _icon_region.size;
  const float gap = _icon && !_text.empty() ? l.separation : 0.0f;
  glm::vec2 text(0.0f);
  if (!_text.empty()) {
    text = text_block_size(_text, l.text, _wrap, std::max(0.0f, width - icon.x - gap));
    // Wrapped text asks for no width of its own; otherwise the minimum would follow the present
    // width and hinder narrowing the button.
    if (_wrap != TextWrap::None) text.x = 0.0f;
  }
  return {icon.x + gap + text.x, std::max(icon.y, text.y)};
}

glm::vec2 PushButton::own_minimum_size() const {
  // The Normal skin's margins count in every state, so hovering or pressing does not change the
  // minimum size.
  const BoxSkin* skin = state_skin(ButtonState::Normal);
  const Margins pad = skin ? skin->content : Margins();
  const glm::vec2 edges(pad.left + pad.right, pad.top + pad.bottom);
  _measured_width = size().x;
  return glm::ceil(content_minimum(size().x - edges.x) + edges);
}

void PushButton::on_resized() {
  // Wrapped height depends on the width, so a new width needs a new measurement. Comparing with
  // the width last measured keeps a change of height alone from starting another round.
  if (_wrap != TextWrap::None && size().x != _measured_width) update_minimum_size();
}

void PushButton::draw_caption(Canvas& canvas, const Rect2& area, ButtonState state) {
  if (_text.empty() || area.size.x <= 0.0f) return;
  canvas.draw_text_box(area, _text, caption_style(state), {_align, VAlign::Center, _wrap});
}

void PushButton::draw_content(Canvas& canvas, const Rect2& content, ButtonState state) {
  Rect2 text_area = content;
  if (_icon) {
    glm::vec2 isz = _icon_region.empty() ? glm::vec2(_icon->width(), _icon->height()) : _icon_region.size;
    // Too tall an icon shrinks in proportion and is never enlarged: 64 by 32 in a content height
    // of 16 becomes 32 by 16.
    if (isz.y > content.size.y && isz.y > 0.0f) isz *= content.size.y / isz.y;
    float x = _text.empty() ? content.left() + (content.size.x - isz.x) * 0.5f : content.left();
    glm::vec4 uv{0, 0, 1, 1};
    if (!_icon_region.empty()) {
      // The region becomes a fraction of the texture, as offset and size: x 32 and width 16 in a
      // texture 128 wide give 0.25 and 0.125. The lower bound of 1 avoids dividing by zero.
      glm::vec2 t(float(std::max(1, _icon->width())), float(std::max(1, _icon->height())));
      uv = {_icon_region.position.x / t.x, _icon_region.position.y / t.y, _icon_region.size.x / t.x, _icon_region.size.y / t.y};
    }
    canvas.draw_texture(_icon, {{x, content.top() + (content.size.y - isz.y) * 0.5f}, isz}, looks().icon_colour, uv);
    // Uses the icon's drawn width, so the caption moves up to an icon that was shrunk.
    const float used = isz.x + looks().separation;
    text_area = {{content.left() + used, content.top()}, {std::max(0.0f, content.size.x - used), content.size.y}};
  }
  draw_caption(canvas, text_area, state);
}

void PushButton::draw(Canvas& canvas) {
  const ButtonState state = display_state();
  const Rect2 box({0, 0}, size());
  const BoxSkin* skin = state_skin(state);
  if (skin) canvas.draw_box(box, *skin);
  draw_content(canvas, skin ? skin->content_rect(box) : box, state);
  // Drawn last, so the focus skin lies over the content, and in addition to the state's skin.
  if (has_focus() && looks().focus) canvas.draw_box(box, *looks().focus);
}

// ---- TickBox ----

TickBox::TickBox(std::string text, std::string name) : PushButton(std::move(text), std::move(name)) {
  // Needed before any set_toggled(), which is ignored outside toggle mode.
  set_toggle_mode(true);
  set_caption_align(HAlign::Left);
}

std::span<const std::string_view> TickBox::style_kinds() const { return TICK_KINDS; }

glm::vec2 TickBox::content_minimum(float width) const {
  const float box = style_constant("box_size"), gap = style_constant("h_separation");
  glm::vec2 text(0.0f);
  // this-> is needed because the local `text` hides the method of that name.
  if (!this->text().empty()) text = text_block_size(this->text(), caption_style(ButtonState::Normal), caption_wrap(),
                                             std::max(0.0f, width - box - gap));
  if (caption_wrap() != TextWrap::None) text.x = 0.0f;
  // With a box of 20, a gap of 6 and unwrapped text 50 wide this gives 76; without text the gap is
  // dropped and 20 remains.
  return {box + (this->text().empty() ? 0.0f : gap + text.x), std::max(box, text.y)};
}

void TickBox::draw_content(Canvas& canvas, const Rect2& content, ButtonState state) {
  const float size = style_constant("box_size"), gap = style_constant("h_separation");
  const Rect2 box({content.left(), content.top() + (content.size.y - size) * 0.5f}, {size, size});
  if (const BoxSkin* skin = style_skin("box")) canvas.draw_box(box, *skin);
  if (is_toggled()) {
    const glm::vec2 tick[3] = {box.position + glm::vec2(0.22f, 0.52f) * size, box.position + glm::vec2(0.42f, 0.72f) * size,
                               box.position + glm::vec2(0.8f, 0.28f) * size};
    canvas.draw_polyline(tick, style_colour("tick_color"), std::max(2.0f, size * 0.14f));
  }
  // When the box and gap use up the width, the area becomes 0 wide and draw_caption() draws
  // nothing.
  draw_caption(canvas, {{box.right() + gap, content.top()}, {std::max(0.0f, content.right() - box.right() - gap), content.size.y}},
               state);
}

}  // namespace zel
