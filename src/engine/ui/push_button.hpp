#pragma once
// Buttons: PushButton (a caption and an icon on a skin per state), TickBox (a toggle with a box
// that shows a tick) and ToggleGroup (toggles of which at most one is on).
//
// States, each with its skin and caption colour (kind "PushButton"; skins "normal", "hover",
// "pressed", "hover_pressed", "disabled", and "focus" drawn over the button while it has the
// focus; colours "font_color", "font_hover_color", "font_pressed_color",
// "font_hover_pressed_color", "font_disabled_color", "font_focus_color" (the normal state
// while focused), "font_outline_color", "icon_color"; constants "outline_size" and
// "h_separation" between icon and caption; font "font" and "font_size"):
//   disabled                                   -> Disabled
//   held down by a pointer that is over it     -> Pressed
//   toggled on                                 -> HoverPressed under the mouse, else Pressed
//   under the mouse                            -> Hover
//   otherwise                                  -> Normal
//
// A press is the left mouse button or a finger let go over the button after it went down on
// it (a finger the platform cancelled presses nothing), ui_accept (Enter, Space, pad A, or a
// synthetic action event) while it has the focus, or press(). A press of a toggle flips it
// (toggled fires) and then fires `pressed`; a toggle of a group that is already on stays on and
// fires nothing. Disabled buttons take the pointer (by their rule) but do nothing. Buttons take
// the pointer (Take) and the focus (All) unless told otherwise; a button whose focus rule is
// Never is never focused, so keys such as Space never press it. Children are allowed (an icon
// drawn in code); give them the Ignore rule so the pointer reaches the button.
//
// TickBox (kind "TickBox", then "PushButton"): a toggle that draws the skin "box" of
// `box_size` (constant) at its left, the tick in "tick_color" over it while on, and its caption
// after it, `h_separation` apart.
#include <array>
#include <memory>
#include <optional>

#include "engine/ui/widget.hpp"

namespace zel {

enum class ButtonState { Normal, Hover, Pressed, HoverPressed, Disabled };

class PushButton;

class ToggleGroup {
 public:
  // The button of the group that is on, null when none.
  PushButton* pressed_button() const;
  std::vector<PushButton*> buttons() const;

 private:
  friend class PushButton;
  void add(PushButton& b);
  void remove(PushButton& b);
  std::vector<NodeHandle> _buttons;
};

class PushButton : public Widget {
 public:
  explicit PushButton(std::string text = {}, std::string name = "PushButton");
  ~PushButton() override;
  std::string_view type_name() const override { return "PushButton"; }
  std::span<const std::string_view> style_kinds() const override;

  const std::string& text() const { return _text; }
  void set_text(std::string text);
  const TexturePtr& icon() const { return _icon; }
  // The icon (a region of it, in its pixels, for atlas icons) left of the caption.
  void set_icon(TexturePtr icon, const Rect2& region = {});
  TextWrap caption_wrap() const { return _wrap; }
  void set_caption_wrap(TextWrap wrap);
  HAlign caption_align() const { return _align; }
  void set_caption_align(HAlign align);

  bool disabled() const { return _disabled; }
  void set_disabled(bool disabled);
  bool toggle_mode() const { return _toggle_mode; }
  void set_toggle_mode(bool on);
  bool is_toggled() const { return _toggled; }
  // Turns a toggle on or off; with notify false no signal fires (neither here nor in the
  // group's buttons it turns off). Ignored outside toggle mode.
  void set_toggled(bool on, bool notify = true);
  const std::shared_ptr<ToggleGroup>& group() const { return _group; }
  void set_group(std::shared_ptr<ToggleGroup> group);

  ButtonState state() const { return display_state(); }
  // Held down by a pointer now.
  bool is_held() const { return _held != NO_POINTER; }
  // A press as by a click (nothing while disabled).
  void press();

  bool can_take_focus() const override { return !_disabled && Widget::can_take_focus(); }
  void draw(Canvas& canvas) override;

  Signal<> pressed;
  Signal<bool> toggled;

 protected:
  // The state drawn now (see the table above).
  virtual ButtonState display_state() const;
  // Draws what lies inside the skin's content margins: icon and caption.
  virtual void draw_content(Canvas& canvas, const Rect2& content, ButtonState state);
  // What the content (icon and caption) needs, at a content width of `width`.
  virtual glm::vec2 content_minimum(float width) const;
  // The caption's style in a state (focus taken into account).
  TextStyle caption_style(ButtonState state) const;
  const BoxSkin* state_skin(ButtonState state) const;
  void draw_caption(Canvas& canvas, const Rect2& area, ButtonState state);

  glm::vec2 own_minimum_size() const override;
  void on_input(DeviceEvent& event) override;
  void on_pointer_cancelled(int pointer) override;
  void on_pointer_entered() override { redraw(); }
  void on_pointer_left() override { redraw(); }
  void on_resized() override;
  void on_style_changed() override { _style_valid = false; }
  void on_exit_tree() override;

 private:
  struct Looks {
    std::array<std::optional<BoxSkin>, 5> skins;
    std::optional<BoxSkin> focus;
    std::array<Color, 5> colours;
    Color focus_colour{1.0f}, icon_colour{1.0f};
    TextStyle text;
    float separation = 0.0f;
  };
  const Looks& looks() const;
  void activate();
  void release_hold();

  std::string _text;
  TexturePtr _icon;
  Rect2 _icon_region;
  TextWrap _wrap = TextWrap::None;
  HAlign _align = HAlign::Center;
  bool _disabled = false;
  bool _toggle_mode = false;
  bool _toggled = false;
  std::shared_ptr<ToggleGroup> _group;
  int _held = NO_POINTER;
  bool _held_inside = false;
  mutable bool _style_valid = false;
  mutable Looks _looks;
  mutable float _measured_width = -1.0f;
};

class TickBox : public PushButton {
 public:
  explicit TickBox(std::string text = {}, std::string name = "TickBox");
  std::string_view type_name() const override { return "TickBox"; }
  std::span<const std::string_view> style_kinds() const override;

 protected:
  void draw_content(Canvas& canvas, const Rect2& content, ButtonState state) override;
  glm::vec2 content_minimum(float width) const override;
};

}  // namespace zel
