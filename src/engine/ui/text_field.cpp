/*
 * Edits one line of UTF-8 text by byte offset. on_input() routes keys to key(), text events to
 * insert() and presses to place_caret(); the edits that alter the text end in edited(), which
 * redraws and emits. Single steps of the caret go through utf8::next or previous_boundary, so it
 * stays between code points. draw() also settles _slide, the sideways shift that place_caret()
 * later uses to map a press back to the text.
 */
#include "engine/ui/text_field.hpp"

#include "core/utf8.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/ui/text_block.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
constexpr std::string_view KINDS[] = {"TextField"};

// The start of the code point that ends at byte i (as utf8::next reads the text).
std::size_t previous_boundary(std::string_view s, std::size_t i) {
  // utf8::next reads forwards, so the walk starts at 0 and keeps the last start seen. For "aé",
  // with é in bytes 1 and 2, and i = 3, j goes to 1 and then 3, and the answer is 1; i = 0 gives
  // 0.
  std::size_t prev = 0;
  for (std::size_t j = 0; j < i;) {
    prev = j;
    utf8::next(s, j);
  }
  return prev;
}
}  // namespace

TextField::TextField(std::string placeholder, std::string name)
    : Widget(std::move(name)), _placeholder(std::move(placeholder)) {
  set_focus_rule(FocusRule::All);
  set_pointer_rule(PointerRule::Pass);
}

std::span<const std::string_view> TextField::style_kinds() const { return KINDS; }

void TextField::set_text(std::string text) {
  if (text == _text) return;
  _text = std::move(text);
  // The old offset could lie past the new text or inside one of its code points.
  _caret = _text.size();
  redraw();
}

void TextField::set_placeholder(std::string text) {
  if (text == _placeholder) return;
  _placeholder = std::move(text);
  redraw();
}

// Cached until on_style_changed() clears the flag.
const TextStyle& TextField::text_style() const {
  if (!_style_valid) {
    _style.font = style_font("font");
    _style.size = style_font_size("font_size");
    _style.color = style_colour("font_color");
    _style_valid = true;
  }
  return _style;
}

const BoxSkin* TextField::skin() const { return style_skin(has_focus() ? "focus" : "normal"); }

// Measures an empty text, which counts as one line, so typing never changes the field's minimum
// size.
glm::vec2 TextField::own_minimum_size() const {
  const BoxSkin* s = style_skin("normal");
  const Margins m = s ? s->content : Margins();
  return glm::ceil(glm::vec2(m.left + m.right, text_block_size("", text_style()).y + m.top + m.bottom));
}

void TextField::edited() {
  redraw();
  const std::string now = _text;  // a handler may change the field
  changed.emit(now);
}

void TextField::insert(std::string_view typed) {
  std::string clean;
  for (std::size_t i = 0; i < typed.size();) {
    const char32_t cp = utf8::next(typed, i);
    // Drops the C0 controls, DEL and the C1 range; text made of these alone returns below without
    // a signal.
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
    utf8::append(clean, cp);
  }
  if (clean.empty()) return;
  _text.insert(_caret, clean);
  _caret += clean.size();
  edited();
}

// Returns whether to claim the event. A handled key answers true on release and at the ends of the
// text too, so that half of a key press does not reach others.
bool TextField::key(const DeviceEvent::Key& k) {
  const KeyId id = k.logical;
  switch (id) {
    case KeyId::Left:
      if (k.pressed && _caret > 0) {
        _caret = previous_boundary(_text, _caret);
        redraw();
      }
      return true;
    case KeyId::Right:
      if (k.pressed && _caret < _text.size()) {
        utf8::next(_text, _caret);
        redraw();
      }
      return true;
    case KeyId::Home:
    case KeyId::End:
      if (k.pressed) {
        _caret = id == KeyId::Home ? 0 : _text.size();
        redraw();
      }
      return true;
    case KeyId::Backspace:
      if (k.pressed && _caret > 0) {
        const std::size_t from = previous_boundary(_text, _caret);
        _text.erase(from, _caret - from);
        _caret = from;
        edited();
      }
      return true;
    case KeyId::Delete:
      if (k.pressed && _caret < _text.size()) {
        std::size_t to = _caret;
        utf8::next(_text, to);
        _text.erase(_caret, to - _caret);
        edited();
      }
      return true;
    case KeyId::Enter:
    case KeyId::KpEnter:
      return true;
    default:
      // Character keys (Space included) type text; the named keys above Unicode go on.
      return static_cast<std::int32_t>(id) > 0 && static_cast<std::int32_t>(id) < static_cast<std::int32_t>(KeyId::Escape);
  }
}

// Picks the boundary whose prefix width is nearest. With boundaries at 0, 10 and 20, x = 16 gives
// distances 16, 6 and 4 and picks the last; x = 15 ties 10 and 20, and the strict comparison keeps
// the earlier one.
void TextField::place_caret(float local_x) {
  const BoxSkin* s = skin();
  const float left = s ? s->content.left : 0.0f;
  const float x = local_x - left + _slide;
  const TextStyle& st = text_style();
  std::size_t best = 0;
  float best_d = std::abs(x);
  for (std::size_t i = 0; i < _text.size();) {
    utf8::next(_text, i);
    const float d = std::abs(st.face().width(std::string_view(_text).substr(0, i), st.size) - x);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  _caret = best;
  redraw();
}

void TextField::on_input(DeviceEvent& e) {
  if (auto* k = e.as<DeviceEvent::Key>()) {
    if (has_focus() && key(*k)) e.claim();
    return;
  }
  if (auto* t = e.as<DeviceEvent::Text>()) {
    if (!has_focus()) return;
    insert(t->utf8);
    e.claim();
    return;
  }
  if (auto b = pointer_button(e); b && b->pressed) {
    if (auto p = local_pointer(e)) place_caret(p->x);
    e.claim();
  }
}

void TextField::on_focus_gained() {
  if (UiSystem* s = ui()) s->set_text_input(true, global_rect());
  redraw();
}

void TextField::on_focus_lost() {
  if (UiSystem* s = ui()) s->set_text_input(false);
  redraw();
}

void TextField::draw(Canvas& canvas) {
  const Rect2 box({0, 0}, size());
  const BoxSkin* s = skin();
  if (s) canvas.draw_box(box, *s);
  const Rect2 inner = s ? s->content_rect(box) : box;
  const TextStyle& st = text_style();
  const Font& font = st.face();
  const float caret_x = font.width(std::string_view(_text).substr(0, _caret), st.size);
  // Keep the caret inside the field.
  if (caret_x - _slide > inner.size.x) _slide = caret_x - inner.size.x;
  if (caret_x - _slide < 0.0f) _slide = caret_x;
  // Limits the shift to the overflow: text 130 wide in an inner width of 100 allows at most 30,
  // and text that shrinks to 80 returns to 0.
  _slide = std::max(0.0f, std::min(_slide, std::max(0.0f, font.width(_text, st.size) - inner.size.x)));
  const float line = text_block_size("", st).y;
  const float baseline = inner.top() + (inner.size.y - line) * 0.5f + font.ascent(st.size);
  canvas.push_clip(inner);
  if (_text.empty()) {
    TextStyle ph = st;
    ph.color = style_colour("placeholder_color");
    canvas.draw_text({inner.left(), baseline}, _placeholder, ph);
  } else {
    canvas.draw_text({inner.left() - _slide, baseline}, _text, st);
  }
  if (has_focus()) {
    const float x = inner.left() + caret_x - _slide;
    // A caret_width under 1 still draws a caret 1 wide.
    const float w = std::max(1.0f, style_constant("caret_width"));
    canvas.fill_rect({x, baseline - font.ascent(st.size), w, font.ascent(st.size) + font.descent(st.size)},
                     style_colour("caret_color"));
  }
  canvas.pop_clip();
}

}  // namespace zel
