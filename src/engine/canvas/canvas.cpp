/*
 * Holds the state stacks that canvases share and turns text boxes into single lines of text.
 * Pushes combine the new value with the top entry, so the top is the complete current state and
 * drawing code reads nothing below it. Clips are stored in layer pixels, so a later transform push
 * doesn't move them. Text boxes are laid out first, then drawn line by line through the virtual
 * draw_text.
 */
#include "engine/canvas/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "core/utf8.hpp"

namespace zel {

// Malformed input gives opaque black. Six digits leave alpha at 1: "#ff8000" gives 255, 128 and 0,
// so about {1, 0.502, 0, 1}.
Color color_hex(std::string_view hex) {
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  if (hex.size() != 6 && hex.size() != 8) return {0, 0, 0, 1};
  float ch[4] = {0, 0, 0, 1};
  for (size_t i = 0; i < hex.size() / 2; ++i) {
    int v = 0;
    for (char c : hex.substr(i * 2, 2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return {0, 0, 0, 1};
      v = v * 16 + d;
    }
    ch[i] = float(v) / 255.0f;
  }
  return {ch[0], ch[1], ch[2], ch[3]};
}

// Scaling by (3, 2) gives s1 = 13, det = 6, disc = 5 and the result sqrt(9) = 3. The max calls
// keep rounding errors from putting a negative number under a root.
float Affine2::max_scale() const {
  // Largest singular value of the 2x2 part.
  float a = x.x, b = y.x, c = x.y, d = y.y;
  float s1 = a * a + b * b + c * c + d * d;
  float det = a * d - b * c;
  float disc = std::sqrt(std::max(0.0f, s1 * s1 - 4.0f * det * det));
  return std::sqrt(std::max(0.0f, (s1 + disc) * 0.5f));
}

// Aims at sides about 4 pixels long: radius 20 gives ceil(31.4) = 32.
int circle_segments(float radius) { return std::clamp(int(std::ceil(6.2831853f * radius / 4.0f)), 12, 96); }

Canvas::Canvas() { reset_state(); }

// The bottom entries must stay, since the accessors call back() unchecked; the pops keep them too.
void Canvas::reset_state() {
  _transforms.assign(1, Affine2{});
  _modulates.assign(1, Color(1.0f));
  _clips.assign(1, Rect2{});
}

// With m on the right, points go through the newest transform first, then the older ones.
void Canvas::push_transform(const Affine2& m) { _transforms.push_back(_transforms.back() * m); }

void Canvas::pop_transform() {
  if (_transforms.size() > 1) _transforms.pop_back();
}

void Canvas::push_modulate(const Color& c) { _modulates.push_back(_modulates.back() * glm::clamp(c, 0.0f, 1.0f)); }

void Canvas::pop_modulate() {
  if (_modulates.size() > 1) _modulates.pop_back();
}

void Canvas::push_clip(const Rect2& rect) {
  const Affine2& t = transform();
  glm::vec2 c[4] = {t.apply(rect.position), t.apply({rect.right(), rect.top()}), t.apply(rect.end()),
                    t.apply({rect.left(), rect.bottom()})};
  glm::vec2 lo = c[0], hi = c[0];
  for (auto& p : c) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  lo = glm::round(lo);
  hi = glm::round(hi);
  Rect2 r(lo, glm::max(hi - lo, glm::vec2(0.0f)));
  // The bottom entry is only a placeholder, so the first clip is taken unintersected.
  if (clipped()) r = r.intersection(_clips.back());
  _clips.push_back(r);
}

void Canvas::pop_clip() {
  if (_clips.size() > 1) _clips.pop_back();
}

void Canvas::fill_gradient(const Rect2& r, glm::vec2 from, glm::vec2 to, const Color& c0, const Color& c1) {
  glm::vec2 pts[4] = {r.position, {r.right(), r.top()}, r.end(), {r.left(), r.bottom()}};
  fill_gradient(std::span<const glm::vec2>(pts, 4), from, to, c0, c1);
}

std::vector<TextBoxLine> layout_text_box(const Rect2& box, std::string_view text, const TextStyle& style,
                                         const TextBoxOptions& o) {
  const Font& font = style.face();
  std::string upper;
  if (style.uppercase) {
    // `text` views this string from here on, so it must outlive the wrapping.
    upper = utf8::upper(text);
    text = upper;
  }
  std::vector<TextLine> lines = font.wrap(text, style.size, box.size.x, o.wrap);
  float pitch = font.line_height(style.size) + o.line_spacing;
  float ascent = font.ascent(style.size), descent = font.descent(style.size);
  // Line spacing counts only between lines. A block taller than the box starts above its top when
  // centred or bottom-aligned.
  float block = lines.empty() ? 0.0f : pitch * float(lines.size() - 1) + ascent + descent;
  float top = box.top();
  if (o.valign == VAlign::Center) top += (box.size.y - block) * 0.5f;
  if (o.valign == VAlign::Bottom) top += box.size.y - block;
  std::vector<TextBoxLine> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    float x = box.left();
    if (o.halign == HAlign::Center) x += (box.size.x - lines[i].width) * 0.5f;
    if (o.halign == HAlign::Right) x += box.size.x - lines[i].width;
    out.push_back({std::move(lines[i].text), {x, top + ascent + pitch * float(i)}, lines[i].width});
  }
  return out;
}

void Canvas::draw_text_box(const Rect2& box, std::string_view text, const TextStyle& style, const TextBoxOptions& o) {
  TextStyle plain = style;
  plain.uppercase = false;  // already applied by the layout
  for (const auto& line : layout_text_box(box, text, style, o)) draw_text(line.baseline, line.text, plain);
}

}  // namespace zel
