#pragma once
// A text label: UTF-8 text in one style, aligned in its rectangle.
//
// Style items (kind "TextLabel"): font "font", size "font_size", colours "font_color",
// "font_outline_color" and "font_shadow_color", constants "outline_size", "shadow_offset_x",
// "shadow_offset_y" and "line_spacing". The setters below (set_font, set_colour, ...) set
// overrides on the label itself, so they win over any variant.
//
// Sizes: without wrapping the label needs its text's width and lines; with one of the two wrap
// rules (Word: breaks between words, a long word overflows; WordSmart: a word that alone does
// not fit is split) it needs no width and the height of its text wrapped at its current width;
// clipping needs no width either (the text is cut at the rectangle). The label ignores the
// pointer unless told otherwise. `visible_ratio` shows that share of the text's characters,
// counted over the laid-out lines, so typed text does not move while it appears.
#include <string>

#include "engine/ui/widget.hpp"

namespace zel {

class TextLabel : public Widget {
 public:
  explicit TextLabel(std::string text = {}, std::string name = "TextLabel");
  std::string_view type_name() const override { return "TextLabel"; }
  std::span<const std::string_view> style_kinds() const override;

  const std::string& text() const { return _text; }
  void set_text(std::string text);

  HAlign halign() const { return _options.halign; }
  VAlign valign() const { return _options.valign; }
  void set_halign(HAlign align);
  void set_valign(VAlign align);
  TextWrap wrap() const { return _options.wrap; }
  void set_wrap(TextWrap wrap);
  bool uppercase() const { return _uppercase; }
  void set_uppercase(bool upper);
  bool clips_text() const { return _clip; }
  void set_clip_text(bool clip);
  // 0..1 (clamped); 1 shows everything.
  float visible_ratio() const { return _ratio; }
  void set_visible_ratio(float ratio);
  // Characters (code points) of the text as drawn, and how many of them show now.
  std::size_t character_count() const;
  std::size_t visible_characters() const;

  // Overrides of the label's own items.
  void set_font(FontPtr font) { set_font_override("font", std::move(font)); }
  void set_font_size(int size) { set_font_size_override("font_size", size); }
  void set_colour(const Color& colour) { set_colour_override("font_color", colour); }
  void set_outline(float size, const Color& colour);
  void set_shadow(glm::vec2 offset, const Color& colour);

  // The style the text is drawn with now.
  const TextStyle& text_style() const;
  // The lines as drawn in the current rectangle (local coordinates).
  const std::vector<TextBoxLine>& lines() const;

  void draw(Canvas& canvas) override;

 protected:
  glm::vec2 own_minimum_size() const override;
  void on_resized() override;
  void on_style_changed() override;

 private:
  void changed();

  std::string _text;
  mutable TextBoxOptions _options;  // line spacing comes from the style
  bool _uppercase = false;
  bool _clip = false;
  float _ratio = 1.0f;
  mutable bool _style_valid = false;
  mutable TextStyle _style;
  mutable bool _lines_valid = false;
  mutable std::vector<TextBoxLine> _lines;
  mutable std::size_t _chars = 0;
  mutable float _measured_width = -1.0f;  // the width a wrapped minimum was measured at
};

}  // namespace zel
