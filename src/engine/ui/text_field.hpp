#pragma once
// A one-line text field: UTF-8 text edited at a caret, a placeholder shown while it is empty.
//
// While it has the focus: Left and Right move the caret by one code point, Home and End to the
// ends, Backspace and Delete remove the code point before or after it, and typed text (text
// events) goes in at the caret, without control characters (line breaks among them) and with
// malformed UTF-8 as U+FFFD. Each of these changes emits `changed` with the new text; set_text
// changes the text without a signal and puts the caret at its end. A press puts the caret at the
// nearest code point boundary and takes the focus. The field claims every key it may edit with
// (Space and the character keys too, so they neither press buttons nor reach the game); Up,
// Down, Tab, Escape and the function keys go on, for focus navigation and ui_cancel.
//
// While focused the field keeps the system's text input on (UiSystem::set_text_input: the
// on-screen keyboard on phones, beside the field's rectangle), and turns it off when the focus
// goes.
//
// Looks (kind "TextField"): skins "normal" and "focus" (drawn instead while focused), font
// "font" and "font_size", colours "font_color", "placeholder_color" and "caret_color", constant
// "caret_width". The text slides sideways to keep the caret in view. The field needs one line
// of text inside its skin's margins; give it its width.
#include "engine/platform/input_event.hpp"
#include "engine/ui/widget.hpp"

namespace zel {

class TextField : public Widget {
 public:
  explicit TextField(std::string placeholder = {}, std::string name = "TextField");
  std::string_view type_name() const override { return "TextField"; }
  std::span<const std::string_view> style_kinds() const override;

  const std::string& text() const { return _text; }
  void set_text(std::string text);
  const std::string& placeholder() const { return _placeholder; }
  void set_placeholder(std::string text);
  // The caret as a byte offset into the text (always on a code point boundary).
  std::size_t caret() const { return _caret; }

  void draw(Canvas& canvas) override;

  Signal<const std::string&> changed;

 protected:
  glm::vec2 own_minimum_size() const override;
  void on_input(DeviceEvent& event) override;
  void on_focus_gained() override;
  void on_focus_lost() override;
  void on_style_changed() override { _style_valid = false; }

 private:
  const TextStyle& text_style() const;
  const BoxSkin* skin() const;
  void edited();
  bool key(const DeviceEvent::Key& key);
  void insert(std::string_view typed);
  void place_caret(float local_x);

  std::string _text;
  std::string _placeholder;
  std::size_t _caret = 0;
  float _slide = 0.0f;  // how far the text is moved left
  mutable bool _style_valid = false;
  mutable TextStyle _style;
};

}  // namespace zel
