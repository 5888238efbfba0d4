#pragma once
// Rich text in BBCode: MarkupText shows it, parse_markup reads it, escape_markup makes outside
// text safe to put into it.
//
// Tags:
//   [b]…[/b]              bold (the bold font at the bold size)
//   [s]…[/s]              struck through
//   [color=#rrggbb]…[/color], [color=#rrggbbaa]…[/color]   text colour, with opacity in the
//                         second form
//   [url=address]…[/url]  a link: its text underlined; a click emits link_clicked(address)
//   [url]address[/url]    a link showing its own address
//   [img]path[/img]       an image in its own colours (a path as Texture::load takes it), as
//                         tall as the font size at that point, its width in proportion,
//                         centred on the text
//   [lb], [rb]            a literal "[" and "]"
// Tags nest. A closing tag closes the innermost open tag of its name and every tag opened
// inside it; a closing tag with no open tag of its name, an unknown tag ("[x]"), a colour that
// is not one of the two forms, [img] and [url] without their closing tag, and a "[" that starts
// no tag all show as the text they are. Tags still open at the end close there.
//
// Outside text (names, labels, anything the game did not write) goes in through escape_markup,
// which turns every "[" into "[lb]", so it always shows as it is and never opens a tag or a
// link.
//
// MarkupText (kind "MarkupText"): fonts "normal_font" and "bold_font", sizes
// "normal_font_size" and "bold_font_size", colours "default_color" and "font_outline_color",
// constants "outline_size" and "line_spacing", and an optional skin "normal" drawn behind, the
// text inside its content margins. Lines wrap at the width like labels do (Word or WordSmart,
// WordSmart unless told), '\n' breaks a line, an empty line keeps its height. The height either
// fits the content (the minimum height is the text's; it never scrolls) or is the widget's own:
// a taller text then scrolls (wheel, drag past the dead zone, the shared scroll bar of
// ui/scroller.hpp) and is cut at the content margins. The text is parsed when it is set and laid
// out again only when the text, the width or the looks change: setting the same text does
// nothing. The widget passes the pointer on (a scroll area behind it can be dragged) except for
// presses on links.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/scroller.hpp"

namespace zel {

struct MarkupSpan {
  std::string text;        // empty for an image
  std::string image_path;  // set for an image
  TexturePtr image;        // null when the image could not be loaded (then it takes no room)
  bool bold = false;
  bool strike = false;
  std::optional<Color> colour;
  int link = -1;  // index into MarkupDocument::links
};

struct MarkupDocument {
  std::vector<MarkupSpan> spans;  // neighbours with the same looks are one span
  std::vector<std::string> links;
  // The text as shown, without tags and images.
  std::string plain_text() const;
};

MarkupDocument parse_markup(std::string_view text);
std::string escape_markup(std::string_view text);

class MarkupText : public Widget {
 public:
  explicit MarkupText(std::string text = {}, std::string name = "MarkupText");
  std::string_view type_name() const override { return "MarkupText"; }
  std::span<const std::string_view> style_kinds() const override;

  const std::string& text() const { return _text; }
  void set_text(std::string text);
  std::string plain_text() const { return _doc.plain_text(); }
  const MarkupDocument& document() const { return _doc; }

  bool fits_content() const { return _fit; }
  void set_fit_content(bool fit);
  TextWrap wrap() const { return _wrap; }
  void set_wrap(TextWrap wrap);

  // Overrides of the widget's own items.
  void set_normal_font(FontPtr font) { set_font_override("normal_font", std::move(font)); }
  void set_bold_font(FontPtr font) { set_font_override("bold_font", std::move(font)); }
  void set_normal_font_size(int size) { set_font_size_override("normal_font_size", size); }
  void set_bold_font_size(int size) { set_font_size_override("bold_font_size", size); }
  void set_default_colour(const Color& colour) { set_colour_override("default_color", colour); }
  void set_line_spacing(float spacing) { set_constant_override("line_spacing", spacing); }
  void set_outline(float size, const Color& colour);

  // Scrolling (a fixed height only).
  float scroll() const { return _scroller.offset(); }
  float max_scroll() const;
  void set_scroll(float offset);
  bool bar_visible() const;
  void set_dead_zone(float pixels) { _scroller.set_dead_zone(pixels); }
  void set_wheel_step(float pixels) { _scroller.set_wheel_step(pixels); }

  // The laid-out text's height, and the number of times the text was laid out.
  float content_height() const;
  std::uint64_t layout_count() const { return _layouts; }
  // The link's address under a local point, if any.
  std::optional<std::string> link_at(glm::vec2 local) const;

  void draw(Canvas& canvas) override;

  Signal<const std::string&> link_clicked;

 protected:
  glm::vec2 own_minimum_size() const override;
  void on_resized() override;
  void on_style_changed() override;
  void on_input(DeviceEvent& event) override;
  void on_pointer_cancelled(int pointer) override;
  void on_pointer_left() override { _scroller.pointer_left(); }

 private:
  struct Looks {
    TextStyle normal, bold;
    Color colour{1.0f};
    float line_spacing = 0.0f;
    std::optional<BoxSkin> skin;
    float bar = 0.0f;
  };
  // A run of one span's text (or an image) on one line.
  struct Piece {
    int span = 0;
    std::string text;
    float x = 0.0f, width = 0.0f;
    float image_height = 0.0f;
  };
  struct Line {
    float top = 0.0f, height = 0.0f, baseline = 0.0f, bottom = 0.0f;
    std::size_t first = 0, count = 0;
  };

  const Looks& looks() const;
  const TextStyle& span_style(const MarkupSpan& span) const;
  Rect2 content_rect() const;
  // The index of the link under a local point, -1 when none.
  int link_index_at(glm::vec2 local) const;
  // The lines at this text width (kept until the text, the looks or the width change).
  void lay_out(float width) const;
  // Lays the text out for the current size and updates the scroll range.
  void refresh() const;
  void changed();

  std::string _text;
  MarkupDocument _doc;
  bool _fit = false;
  TextWrap _wrap = TextWrap::WordSmart;
  mutable VScroller _scroller;
  mutable bool _looks_valid = false;
  mutable Looks _looks;
  mutable std::vector<Piece> _pieces;
  mutable std::vector<Line> _lines;
  mutable bool _lines_valid = false;
  mutable float _lines_width = -1.0f;
  mutable bool _beside_bar = false;  // the last text scrolled, laid out beside the bar
  mutable float _height = 0.0f;
  mutable std::uint64_t _layouts = 0;
  mutable float _measured_width = -1.0f;
  int _link_pointer = NO_POINTER;
  int _link_pressed = -1;
};

}  // namespace zel
