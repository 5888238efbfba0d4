/*
 * Shows static text from two lazy caches: _style, read from the style items, and _lines, the laid
 * out text. Setters clear the caches they affect and then ask for a new minimum size or just a
 * redraw, and the next read rebuilds what is missing. lines() depends on text_style(), so whatever
 * clears the style must clear the lines as well. draw() walks the lines and stops after the number
 * of characters the visible ratio allows.
 */
#include "engine/ui/text_label.hpp"

#include <cmath>

#include "core/utf8.hpp"
#include "engine/ui/text_block.hpp"

namespace zel {

namespace {
constexpr std::string_view KINDS[] = {"TextLabel"};
}  // namespace

TextLabel::TextLabel(std::string text, std::string name) : Widget(std::move(name)), _text(std::move(text)) {
  set_pointer_rule(PointerRule::Ignore);
}

std::span<const std::string_view> TextLabel::style_kinds() const { return KINDS; }

void TextLabel::changed() {
  _lines_valid = false;
  update_minimum_size();
}

void TextLabel::set_text(std::string text) {
  if (text == _text) return;
  _text = std::move(text);
  changed();
}

void TextLabel::set_halign(HAlign a) {
  if (a == _options.halign) return;
  _options.halign = a;
  // Alignment moves the baselines held in _lines but leaves the minimum size alone, hence no
  // changed() here.
  _lines_valid = false;
  redraw();
}

void TextLabel::set_valign(VAlign a) {
  if (a == _options.valign) return;
  _options.valign = a;
  _lines_valid = false;
  redraw();
}

void TextLabel::set_wrap(TextWrap w) {
  if (w == _options.wrap) return;
  _options.wrap = w;
  changed();
}

void TextLabel::set_uppercase(bool u) {
  if (u == _uppercase) return;
  _uppercase = u;
  // _style carries the uppercase flag, so it must be rebuilt along with the lines.
  _style_valid = false;
  changed();
}

void TextLabel::set_clip_text(bool c) {
  if (c == _clip) return;
  _clip = c;
  changed();
}

void TextLabel::set_visible_ratio(float r) {
  r = std::clamp(r, 0.0f, 1.0f);
  if (r == _ratio) return;
  _ratio = r;
  redraw();
}

void TextLabel::set_outline(float size, const Color& colour) {
  set_constant_override("outline_size", size);
  set_colour_override("font_outline_color", colour);
}

void TextLabel::set_shadow(glm::vec2 offset, const Color& colour) {
  set_constant_override("shadow_offset_x", offset.x);
  set_constant_override("shadow_offset_y", offset.y);
  set_colour_override("font_shadow_color", colour);
}

void TextLabel::on_style_changed() {
  _style_valid = false;
  _lines_valid = false;
}

void TextLabel::on_resized() {
  _lines_valid = false;
  // A wrapped text's height follows the width it is given.
  if (_options.wrap != TextWrap::None && size().x != _measured_width) update_minimum_size();
}

const TextStyle& TextLabel::text_style() const {
  if (!_style_valid) {
    _style.font = style_font("font");
    _style.size = style_font_size("font_size");
    _style.color = style_colour("font_color");
    _style.outline_size = style_constant("outline_size");
    _style.outline_color = style_colour("font_outline_color");
    _style.shadow_color = style_colour("font_shadow_color");
    _style.shadow_offset = {style_constant("shadow_offset_x"), style_constant("shadow_offset_y")};
    _style.uppercase = _uppercase;
    // Line spacing belongs to the layout options but comes from the style, so text_style() must
    // run before _options is used.
    _options.line_spacing = style_constant("line_spacing");
    _style_valid = true;
  }
  return _style;
}

glm::vec2 TextLabel::own_minimum_size() const {
  const TextStyle& st = text_style();
  // on_resized() compares against this, so a resize that keeps the width does not ask for another
  // minimum size.
  _measured_width = size().x;
  glm::vec2 block = text_block_size(_text, st, _options.wrap, size().x, _options.line_spacing);
  // A width of 0 lets a parent make the label narrower than its text, which then wraps or is cut.
  if (_options.wrap != TextWrap::None || _clip) block.x = 0.0f;
  if (_clip) block.y = text_block_size("", st).y;
  return glm::ceil(block);
}

const std::vector<TextBoxLine>& TextLabel::lines() const {
  if (!_lines_valid) {
    _lines = layout_text_box({{0, 0}, size()}, _text, text_style(), _options);
    _chars = 0;
    for (const auto& l : _lines) _chars += utf8::length(l.text);
    _lines_valid = true;
  }
  return _lines;
}

std::size_t TextLabel::character_count() const {
  lines();
  return _chars;
}

std::size_t TextLabel::visible_characters() const {
  const std::size_t n = character_count();
  // The 1e-6 makes up for float rounding: 10 characters at 0.7f come to 6.9999999, which would
  // floor to 6; with it the result is 7.
  return _ratio >= 1.0f ? n : std::size_t(std::floor(double(n) * double(_ratio) + 1e-6));
}

void TextLabel::draw(Canvas& canvas) {
  const auto& ls = lines();
  if (ls.empty()) return;
  TextStyle st = text_style();
  st.uppercase = false;  // the lines are upper-cased already
  std::size_t left = visible_characters();
  // Leaves before push_clip so that push and pop stay paired.
  if (left == 0) return;
  if (_clip) canvas.push_clip({{0, 0}, size()});
  for (const auto& l : ls) {
    if (left == 0) break;
    const std::size_t n = utf8::length(l.text);
    if (n <= left) {
      canvas.draw_text(l.baseline, l.text, st);
      left -= n;
    } else {
      canvas.draw_text(l.baseline, utf8::truncate(l.text, left), st);
      left = 0;
    }
  }
  if (_clip) canvas.pop_clip();
}

}  // namespace zel
