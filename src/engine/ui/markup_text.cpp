/*
 * Turns text with square-bracket tags into spans, breaks these into lines of positioned pieces,
 * and draws them with links and optional scrolling. Pieces refer to spans by index and spans to
 * links by index, so a new document makes the old layout and any pressed link meaningless. The
 * layout is lazy: changes only mark it invalid, and refresh brings it and the scroller up to date
 * before drawing, hit tests or scroll queries. When the box fits its content there is no
 * scrolling, and own_minimum_size does the measuring for the current width.
 */
#include "engine/ui/markup_text.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <map>

#include "core/utf8.hpp"
#include "engine/platform/input_event.hpp"

namespace zel {

namespace {

constexpr std::string_view KINDS[] = {"MarkupText"};
// Room between the text and the scroll bar.
constexpr float BAR_GAP = 4.0f;

// Images of [img] tags, loaded once per path (a missing one warns once and stays missing).
TexturePtr markup_image(const std::string& path) {
  static std::map<std::string, TexturePtr, std::less<>> cache;
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  TexturePtr t = Texture::load(path);
  cache.emplace(path, t);
  return t;
}

// Accepts six or eight hex digits with or without a leading "#", such as "#ff8000". Anything else
// gives no colour, and the tag then shows as text.
std::optional<Color> parse_colour(std::string_view v) {
  if (!v.empty() && v[0] == '#') v.remove_prefix(1);
  if (v.size() != 6 && v.size() != 8) return std::nullopt;
  for (char c : v)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return color_hex(v);
}

// Reads the text once from left to right, with the current looks in _state and the open tags on a
// stack. A parser serves one text, because run moves the document out of it.
class MarkupParser {
 public:
  MarkupDocument run(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const std::size_t open = s.find('[', i);
      if (open == std::string_view::npos) {
        add_text(s.substr(i));
        break;
      }
      add_text(s.substr(i, open - i));
      const std::size_t close = s.find(']', open + 1);
      if (close == std::string_view::npos) {
        add_text(s.substr(open));
        break;
      }
      const std::string_view tag = s.substr(open + 1, close - open - 1);
      if (tag.find('[') != std::string_view::npos) {  // "[[b]": the first "[" starts no tag
        add_text("[");
        i = open + 1;
        continue;
      }
      std::size_t next = close + 1;
      if (!tag_of(tag, s, next)) {
        add_text(s.substr(open, close - open + 1));
        next = close + 1;
      }
      i = next;
    }
    return std::move(_doc);
  }

 private:
  enum class Tag { Bold, Strike, Colour, Url };
  struct State {
    bool bold = false, strike = false;
    std::optional<Color> colour;
    int link = -1;
    bool operator==(const State&) const = default;
  };
  // An open tag remembers the looks from before it, so closing it restores them without working
  // out what to undo.
  struct Open {
    Tag tag;
    State before;
  };

  // Text never joins an image's span, so text after an image starts a new one even with the same
  // looks.
  bool same_looks(const MarkupSpan& span) const {
    return span.image_path.empty() && span.bold == _state.bold && span.strike == _state.strike &&
           span.colour == _state.colour && span.link == _state.link;
  }
  MarkupSpan span() const {
    MarkupSpan sp;
    sp.bold = _state.bold;
    sp.strike = _state.strike;
    sp.colour = _state.colour;
    sp.link = _state.link;
    return sp;
  }
  // Text with unchanged looks joins the last span, so brackets and unknown tags don't split it:
  // "a[lb]b" becomes the single span "a[b".
  void add_text(std::string_view t) {
    if (t.empty()) return;
    if (!_doc.spans.empty() && same_looks(_doc.spans.back())) {
      _doc.spans.back().text += t;
      return;
    }
    MarkupSpan sp = span();
    sp.text = std::string(t);
    _doc.spans.push_back(std::move(sp));
  }
  void open(Tag tag, State next) {
    _stack.push_back({tag, _state});
    _state = std::move(next);
  }
  // Closes the innermost open tag of this kind together with everything opened inside it. In
  // "[b]x[s]y[/b]z" the "[/b]" goes back to the looks before "[b]", so z is neither bold nor
  // struck, and a later "[/s]" finds nothing to close and shows as text.
  bool close(Tag tag) {
    for (std::size_t i = _stack.size(); i-- > 0;) {
      if (_stack[i].tag != tag) continue;
      _state = _stack[i].before;
      _stack.resize(i);
      return true;
    }
    return false;
  }

  // Carries out one tag; false when it is no tag (it then shows as text). `next` is where
  // parsing goes on (past a closing tag the tag consumed).
  bool tag_of(std::string_view tag, std::string_view s, std::size_t& next) {
    // Changes go into a copy, so a tag that turns out to be invalid leaves the current looks
    // alone.
    State st = _state;
    if (tag == "b") {
      st.bold = true;
      open(Tag::Bold, st);
    } else if (tag == "s") {
      st.strike = true;
      open(Tag::Strike, st);
    } else if (tag == "lb") {
      add_text("[");
    } else if (tag == "rb") {
      add_text("]");
    } else if (tag.starts_with("color=")) {
      auto c = parse_colour(tag.substr(6));
      if (!c) return false;
      st.colour = *c;
      open(Tag::Colour, st);
    } else if (tag == "url" || tag.starts_with("url=")) {
      std::string address;
      if (tag == "url") {
        // A bare [url] takes its address from its own content, with the tags removed:
        // "[url]a[b]b[/b][/url]" links to "ab". The content is only read ahead here; next stays
        // put, so run still parses it as the visible text.
        const std::size_t end = s.find("[/url]", next);
        if (end == std::string_view::npos) return false;
        address = parse_markup(s.substr(next, end - next)).plain_text();
      } else {
        address = std::string(tag.substr(4));
      }
      if (address.empty()) return false;
      // The index is taken before the address is added, so it points at the new entry.
      st.link = int(_doc.links.size());
      _doc.links.push_back(std::move(address));
      open(Tag::Url, st);
    } else if (tag == "img") {
      const std::size_t end = s.find("[/img]", next);
      if (end == std::string_view::npos || end == next) return false;
      // The image inherits the current looks: inside a link it can be clicked, and bold picks the
      // font size that sets its height. The path is taken as it stands, without looking for tags
      // in it.
      MarkupSpan sp = span();
      sp.image_path = std::string(s.substr(next, end - next));
      sp.image = markup_image(sp.image_path);
      _doc.spans.push_back(std::move(sp));
      next = end + 6;
    } else if (tag == "/b") {
      return close(Tag::Bold);
    } else if (tag == "/s") {
      return close(Tag::Strike);
    } else if (tag == "/color") {
      return close(Tag::Colour);
    } else if (tag == "/url") {
      return close(Tag::Url);
    } else {
      return false;
    }
    return true;
  }

  MarkupDocument _doc;
  State _state;
  std::vector<Open> _stack;
};

}  // namespace

std::string MarkupDocument::plain_text() const {
  std::string out;
  for (const auto& sp : spans) out += sp.text;
  return out;
}

MarkupDocument parse_markup(std::string_view text) { return MarkupParser().run(text); }

// Replacing "[" is enough, since a "]" with no "[" before it is plain text to the parser: "a[b]"
// becomes "a[lb]b]", which shows as "a[b]".
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '[') {
      out += "[lb]";
    } else {
      out += c;
    }
  }
  return out;
}

// ---- MarkupText ----

MarkupText::MarkupText(std::string text, std::string name)
    : Widget(std::move(name)), _text(std::move(text)), _doc(parse_markup(_text)), _scroller(*this, {}) {
  set_pointer_rule(PointerRule::Pass);
}

std::span<const std::string_view> MarkupText::style_kinds() const { return KINDS; }

void MarkupText::set_text(std::string text) {
  if (text == _text) return;
  _text = std::move(text);
  _doc = parse_markup(_text);
  // A pressed link is an index into the old document's links, so the press is dropped along with
  // them.
  _link_pointer = NO_POINTER;
  _link_pressed = -1;
  changed();
}

void MarkupText::set_fit_content(bool fit) {
  if (fit == _fit) return;
  _fit = fit;
  _scroller.set_offset(0.0f);
  changed();
}

void MarkupText::set_wrap(TextWrap wrap) {
  if (wrap == _wrap) return;
  _wrap = wrap;
  changed();
}

void MarkupText::set_outline(float size, const Color& colour) {
  set_constant_override("outline_size", size);
  set_colour_override("font_outline_color", colour);
}

void MarkupText::changed() {
  _lines_valid = false;
  update_minimum_size();
}

// Widths and line heights come from the fonts, so a style change makes the lines invalid as well
// as the looks.
void MarkupText::on_style_changed() {
  _looks_valid = false;
  _lines_valid = false;
}

void MarkupText::on_resized() {
  redraw();
  // Only a box that fits its content needs another height at another width. A scrolling one is
  // laid out again by refresh, because lay_out notices the new width.
  if (_fit && size().x != _measured_width) update_minimum_size();
}

// Collects the style values once for layout and drawing. The result is a reference to the stored
// looks, which the next call after a style change overwrites.
const MarkupText::Looks& MarkupText::looks() const {
  if (_looks_valid) return _looks;
  const float outline = style_constant("outline_size");
  const Color outline_colour = style_colour("font_outline_color");
  auto text_style = [&](const char* font, const char* size) {
    TextStyle st;
    st.font = style_font(font);
    st.size = style_font_size(size);
    st.outline_size = outline;
    st.outline_color = outline_colour;
    return st;
  };
  _looks.normal = text_style("normal_font", "normal_font_size");
  _looks.bold = text_style("bold_font", "bold_font_size");
  _looks.colour = style_colour("default_color");
  _looks.line_spacing = style_constant("line_spacing");
  const BoxSkin* skin = style_skin("normal");
  _looks.skin = skin ? std::optional<BoxSkin>(*skin) : std::nullopt;
  _looks.bar = _scroller.bar_width();
  _looks_valid = true;
  return _looks;
}

const TextStyle& MarkupText::span_style(const MarkupSpan& span) const {
  return span.bold ? looks().bold : looks().normal;
}

Rect2 MarkupText::content_rect() const {
  const Rect2 box({0, 0}, size());
  return looks().skin ? looks().skin->content_rect(box) : box;
}

// Gathers fragments into a word until a space or newline ends it, so "[b]wo[/b]rd" is one word
// over two spans and can't break between them. Spaces wait until the next word is placed. Nothing
// is done if the lines are valid for this width.
void MarkupText::lay_out(float width) const {
  if (_lines_valid && width == _lines_width) return;
  ++_layouts;
  _lines_valid = true;
  _lines_width = width;
  _pieces.clear();
  _lines.clear();
  const Looks& lk = looks();
  const auto& spans = _doc.spans;
  // A width of 0, as before the first layout, turns wrapping off; otherwise every word would get a
  // line of its own. The infinite limit then makes all the overflow tests below false.
  const bool wrapping = _wrap != TextWrap::None && width > 0.0f;
  const float limit = wrapping ? width : std::numeric_limits<float>::infinity();

  struct Frag {
    int span;
    // Points into the document's text and is used only during this call; put copies what it keeps.
    std::string_view text;  // empty for an image
    float width;
  };
  struct Spaces {
    int span;
    std::size_t count;
    float width;
  };
  std::vector<Frag> word;
  float word_w = 0.0f;
  std::vector<Spaces> spaces;
  float spaces_w = 0.0f;
  Line line;
  float pen = 0.0f, y = 0.0f;
  bool has_word = false;

  auto image_height = [&](const MarkupSpan& sp) { return sp.image ? float(span_style(sp).size) : 0.0f; };
  // An image is as tall as its font size and keeps its aspect: 32x16 at size 20 becomes 40 wide.
  auto image_width = [&](const MarkupSpan& sp) {
    if (!sp.image || sp.image->height() <= 0) return 0.0f;
    return image_height(sp) * float(sp.image->width()) / float(sp.image->height());
  };
  auto put = [&](int span, std::string_view text, float w) {
    const bool image = !spans[std::size_t(span)].image_path.empty();
    // Neighbouring text of the same span goes into one piece, so a line is drawn in few calls. The
    // last piece belongs to the current line only if that line has pieces, hence the count test.
    if (!image && line.count > 0) {
      Piece& p = _pieces.back();
      if (p.span == span && p.image_height == 0.0f) {
        p.text += text;
        p.width += w;
        pen += w;
        return;
      }
    }
    Piece p;
    p.span = span;
    p.text = std::string(text);
    p.x = pen;
    p.width = w;
    if (image) p.image_height = image_height(spans[std::size_t(span)]);
    _pieces.push_back(std::move(p));
    ++line.count;
    pen += w;
  };
  auto end_line = [&](int span_for_height) {
    float asc = 0.0f, desc = 0.0f, height = 0.0f;
    auto take_font = [&](const TextStyle& st) {
      const Font& f = st.face();
      asc = std::max(asc, f.ascent(st.size));
      desc = std::max(desc, f.descent(st.size));
      height = std::max(height, f.line_height(st.size));
    };
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
      const Piece& p = _pieces[i];
      const TextStyle& st = span_style(spans[std::size_t(p.span)]);
      take_font(st);
      if (p.image_height > 0.0f) {
        const Font& f = st.face();
        // Centres the image on the middle of the font's ascent and descent. With ascent 14,
        // descent 4 and an image 20 tall, mid is 5 and half 10, so the line needs 15 above the
        // baseline and 5 below. draw uses the same middle.
        const float mid = (f.ascent(st.size) - f.descent(st.size)) * 0.5f, half = p.image_height * 0.5f;
        asc = std::max(asc, mid + half);
        desc = std::max(desc, half - mid);
      }
    }
    // A blank line has no pieces to measure, so it takes the height of the font in force at its
    // newline.
    if (line.count == 0)
      take_font(spans.empty() ? lk.normal : span_style(spans[std::size_t(std::max(0, span_for_height))]));
    line.top = y;
    line.baseline = y + asc;
    line.height = std::max(height, asc + desc);
    // The bottom leaves out the line gap and the line spacing, so the text's total height, taken
    // from the last line, ends at its descent.
    line.bottom = line.baseline + desc;
    _lines.push_back(line);
    y += line.height + lk.line_spacing;
    line = Line{};
    line.first = _pieces.size();
    pen = 0.0f;
    has_word = false;
    spaces.clear();
    spaces_w = 0.0f;
  };
  // Puts the waiting word on this line or the next. At limit 100 with the pen at 60, a space of 5
  // and a word of 40 need 105, so the line ends and end_line discards the space. The first word of
  // a line never causes a break, which keeps leading spaces and avoids blank lines.
  auto place_word = [&] {
    if (word.empty()) return;
    if (has_word && pen + spaces_w + word_w > limit) {
      end_line(word.front().span);
    } else {
      for (const Spaces& s : spaces) put(s.span, std::string(s.count, ' '), s.width);
      spaces.clear();
      spaces_w = 0.0f;
    }
    if (_wrap == TextWrap::WordSmart && wrapping && pen + word_w > limit) {
      // The word alone does not fit a line: split it between code points.
      for (const Frag& f : word) {
        if (f.text.empty()) {
          if (line.count > 0 && pen + f.width > limit) end_line(f.span);
          put(f.span, {}, f.width);
          continue;
        }
        const TextStyle& st = span_style(spans[std::size_t(f.span)]);
        for (std::size_t i = 0; i < f.text.size();) {
          const std::size_t from = i;
          utf8::next(f.text, i);
          const std::string_view cp = f.text.substr(from, i - from);
          const float w = st.face().width(cp, st.size);
          // A line takes at least one piece before it may end, so even a width smaller than one
          // character makes progress.
          if (line.count > 0 && pen + w > limit) end_line(f.span);
          put(f.span, cp, w);
        }
      }
    } else {
      for (const Frag& f : word) put(f.span, f.text, f.width);
    }
    has_word = true;
    word.clear();
    word_w = 0.0f;
  };

  for (std::size_t k = 0; k < spans.size(); ++k) {
    const MarkupSpan& sp = spans[k];
    const int span = int(k);
    if (!sp.image_path.empty()) {
      // An image that failed to load takes no room and doesn't end the word around it.
      if (!sp.image) continue;
      const float w = image_width(sp);
      word.push_back({span, {}, w});
      word_w += w;
      continue;
    }
    const TextStyle& st = span_style(sp);
    const std::string_view text = sp.text;
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == ' ') {
        place_word();
        std::size_t n = text.find_first_not_of(' ', i);
        if (n == std::string_view::npos) n = text.size();
        // A run of spaces is measured as one space times its count and keeps its own span, so a
        // struck or linked space is drawn with its line.
        const float w = st.face().width(" ", st.size) * float(n - i);
        spaces.push_back({span, n - i, w});
        spaces_w += w;
        i = n;
      } else if (c == '\n') {
        place_word();
        end_line(span);
        ++i;
      } else {
        std::size_t n = text.find_first_of(" \n", i);
        if (n == std::string_view::npos) n = text.size();
        const std::string_view part = text.substr(i, n - i);
        const float w = st.face().width(part, st.size);
        word.push_back({span, part, w});
        word_w += w;
        i = n;
      }
    }
  }
  place_word();
  // The last line is always closed, so an empty text has one line and a text ending in a newline
  // has a blank one after it.
  end_line(spans.empty() ? -1 : int(spans.size()) - 1);
  _height = _lines.empty() ? 0.0f : _lines.back().bottom;
}

void MarkupText::refresh() const {
  const Rect2 c = content_rect();
  if (_fit) {
    lay_out(c.size.x);
    // Content and view are given the same height, which leaves nothing to scroll.
    _scroller.set_extent(_height, _height);
    return;
  }
  const float bar = looks().bar;
  // A content width of 200 with a bar of 10 leaves 186 for the text after the gap of 4.
  const float narrow = std::max(0.0f, c.size.x - bar - BAR_GAP);
  // A text taller than the view is laid out beside the bar; once it is, it stays so (narrower
  // lines are never shorter). A text that scrolled before is tried beside the bar first, so a
  // new text of a scrolling card is laid out once.
  if (!(_lines_valid && _lines_width == narrow && _height > c.size.y)) {
    if (_beside_bar && bar > 0.0f) {
      lay_out(narrow);
      // The text no longer needs the bar, so it gets the full width back.
      if (_height <= c.size.y) lay_out(c.size.x);
    } else {
      lay_out(c.size.x);
      if (_height > c.size.y && bar > 0.0f) lay_out(narrow);
    }
  }
  // Remembers which width succeeded, so the next text starts with the likelier one.
  _beside_bar = _lines_width == narrow && _height > c.size.y;
  _scroller.set_extent(_height, c.size.y);
  _scroller.set_bar_rect({c.right() - bar, c.top(), bar, c.size.y});
}

float MarkupText::max_scroll() const {
  refresh();
  return _scroller.max_offset();
}

void MarkupText::set_scroll(float offset) {
  // The scroller must know the current text's height before it takes the offset, as the text may
  // have changed since the last draw.
  refresh();
  _scroller.set_offset(offset);
}

bool MarkupText::bar_visible() const {
  refresh();
  return !_fit && _scroller.scrollable();
}

float MarkupText::content_height() const {
  refresh();
  return _height;
}

glm::vec2 MarkupText::own_minimum_size() const {
  const Margins m = looks().skin ? looks().skin->content : Margins();
  const glm::vec2 edges(m.left + m.right, m.top + m.bottom);
  // A scrolling box asks only for its skin's margins, because its text can be any height.
  if (!_fit) return edges;
  _measured_width = size().x;
  lay_out(std::max(0.0f, size().x - edges.x));
  float widest = 0.0f;
  // Wrapped text asks for no width, so the box can be made narrower and the height follows.
  // Unwrapped text needs its widest line, found from the end of each line's last piece.
  if (_wrap == TextWrap::None) {
    for (const Line& l : _lines)
      if (l.count > 0) {
        const Piece& last = _pieces[l.first + l.count - 1];
        widest = std::max(widest, last.x + last.width);
      }
  }
  return glm::ceil(glm::vec2(widest, _height) + edges);
}

std::optional<std::string> MarkupText::link_at(glm::vec2 local) const {
  const int link = link_index_at(local);
  if (link < 0) return std::nullopt;
  return _doc.links[std::size_t(link)];
}

int MarkupText::link_index_at(glm::vec2 local) const {
  refresh();
  const Rect2 c = content_rect();
  if (!c.contains(local)) return -1;
  // Moves the point into the text's own coordinates: 30 below the content's top with the text
  // scrolled by 100 is 130 in the layout. A link is hit over the whole height of its line, not
  // just its letters.
  const glm::vec2 p = local - c.position + glm::vec2(0.0f, _fit ? 0.0f : _scroller.offset());
  for (const Line& l : _lines) {
    if (p.y < l.top || p.y >= l.top + l.height) continue;
    for (std::size_t i = l.first; i < l.first + l.count; ++i) {
      const Piece& piece = _pieces[i];
      const int link = _doc.spans[std::size_t(piece.span)].link;
      if (link >= 0 && p.x >= piece.x && p.x < piece.x + piece.width) return link;
    }
    break;
  }
  return -1;
}

void MarkupText::on_input(DeviceEvent& e) {
  if (!_fit) {
    // The scroller sees the event first. Once it is dragging, the pressed link is forgotten, so
    // letting go after a scroll opens nothing.
    _scroller.input(e);
    if (_scroller.dragging()) {
      _link_pointer = NO_POINTER;
      _link_pressed = -1;
    }
    if (e.is_claimed()) return;
  }
  const auto button = pointer_button(e);
  if (!button) return;
  const bool pressed = button->pressed, cancelled = button->cancelled;
  auto local = local_pointer(e);
  if (!local) return;
  auto link_index = [&] { return link_index_at(*local); };
  const int pointer = pointer_of(e);
  if (pressed) {
    const int link = link_index();
    // One pointer at a time can hold a link. A press beside the links isn't claimed and stays free
    // for others.
    if (link < 0 || _link_pointer != NO_POINTER) return;
    _link_pointer = pointer;
    _link_pressed = link;
    e.claim();
    return;
  }
  if (pointer != _link_pointer) return;
  const int was = _link_pressed;
  // Cleared before the signal is sent, so a handler finds no press left over.
  _link_pointer = NO_POINTER;
  _link_pressed = -1;
  e.claim();
  // A click counts only if the release is on the link that was pressed; sliding off it gives the
  // click up.
  if (cancelled || link_index() != was) return;
  // A copy, because a handler may call set_text, which replaces the document while the address is
  // still in use.
  const std::string address = _doc.links[std::size_t(was)];
  link_clicked.emit(address);
}

void MarkupText::on_pointer_cancelled(int pointer) {
  _scroller.pointer_cancelled(pointer);
  if (pointer == _link_pointer) {
    _link_pointer = NO_POINTER;
    _link_pressed = -1;
  }
}

void MarkupText::draw(Canvas& canvas) {
  refresh();
  const Looks& lk = looks();
  if (lk.skin) canvas.draw_box({{0, 0}, size()}, *lk.skin);
  const Rect2 c = content_rect();
  if (!_fit) canvas.push_clip(c);
  // Shift from layout to widget coordinates: with the content's top at 8 and a scroll of 100, dy
  // is -92, and a line at 120 is drawn at 28.
  const float dy = c.top() - (_fit ? 0.0f : _scroller.offset());
  for (const Line& l : _lines) {
    // Lines are stored from top to bottom, so the first one below the view ends the loop, while
    // those above it are merely skipped.
    if (!_fit && l.top + dy > c.bottom()) break;
    if (!_fit && l.top + l.height + dy < c.top()) continue;
    const float baseline = l.baseline + dy;
    for (std::size_t i = l.first; i < l.first + l.count; ++i) {
      const Piece& p = _pieces[i];
      const MarkupSpan& sp = _doc.spans[std::size_t(p.span)];
      const TextStyle& base = span_style(sp);
      const float x = c.left() + p.x;
      if (p.image_height > 0.0f) {
        const Font& f = base.face();
        const float mid = baseline - (f.ascent(base.size) - f.descent(base.size)) * 0.5f;
        canvas.draw_texture(sp.image, {x, mid - p.image_height * 0.5f, p.width, p.image_height});
        continue;
      }
      TextStyle st = base;
      st.color = sp.colour.value_or(lk.colour);
      canvas.draw_text({x, baseline}, p.text, st);
      // Line thickness grows with the font: 1 at size 14, 2 at size 28, and never less than 1.
      const float stroke = std::max(1.0f, std::round(float(st.size) / 14.0f));
      if (sp.strike) {
        const float at = baseline - float(st.size) * 0.3f;
        canvas.draw_line({x, at}, {x + p.width, at}, st.color, stroke);
      }
      if (sp.link >= 0) {
        const float at = baseline + stroke + 1.0f;
        canvas.draw_line({x, at}, {x + p.width, at}, st.color, stroke);
      }
    }
  }
  if (!_fit) {
    // The clip is removed before the bar is drawn, so the bar isn't cut by it and lies over the
    // text.
    canvas.pop_clip();
    _scroller.draw(canvas);
  }
}

}  // namespace zel
