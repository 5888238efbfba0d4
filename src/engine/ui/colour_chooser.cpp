/*
 * Shows a colour as a button swatch and edits it in a pop-up with a saturation and value square
 * beside a hue strip. The colour is held as hue, saturation and value in `_hsv`, which the pop-up
 * widget reads to paint and changes through `set_hsv`. That path emits `colour_changed` while the
 * pointer is still dragging, whereas `set_colour` emits nothing. The pop-up is built on the first
 * `open` and kept, so `_popup` and `_picker` are null until then.
 */
#include "engine/ui/colour_chooser.hpp"

#include <cmath>

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/popup.hpp"

namespace zel {

namespace {
constexpr std::string_view CHOOSER_KINDS[] = {"ColourChooser", "PushButton"};
}  // namespace

// All three results are fractions, hue included (1/3 is green). Greys have no hue and report 0;
// black also reports saturation 0, which avoids dividing by zero.
glm::vec3 rgb_to_hsv(const Color& c) {
  const float hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  const float d = hi - lo;
  float h = 0.0f;
  if (d > 0.0f) {
    if (hi == c.r) {
      // Adding 6 before the modulo keeps the hue from going negative: red 1, green 0, blue 0.5
      // gives -0.5, which becomes 5.5 and then about 0.917.
      h = std::fmod((c.g - c.b) / d + 6.0f, 6.0f);
    } else if (hi == c.g) {
      h = (c.b - c.r) / d + 2.0f;
    } else {
      h = (c.r - c.g) / d + 4.0f;
    }
    h /= 6.0f;
  }
  return {h, hi > 0.0f ? d / hi : 0.0f, hi};
}

// Hue wraps, so 1.25 equals 0.25, while saturation and value are clamped. For hue 1/3 at full
// saturation and value, h is 2 and k is 1, 5 and 3 for red, green and blue, giving 0, 1, 0. Alpha
// is always 1.
Color hsv_to_rgb(glm::vec3 hsv) {
  const float h = (hsv.x - std::floor(hsv.x)) * 6.0f;
  const float s = std::clamp(hsv.y, 0.0f, 1.0f), v = std::clamp(hsv.z, 0.0f, 1.0f);
  auto channel = [&](float n) {
    const float k = std::fmod(n + h, 6.0f);
    return v - v * s * std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f), 1.0f};
}

// The pop-up's square and strip.
class ColourChooser::Picker : public Widget {
 public:
  explicit Picker(ColourChooser& owner) : Widget("Picker"), _owner(owner) { set_focus_rule(FocusRule::Click); }

  Rect2 square() const {
    const float side = _owner.style_constant("picker_size");
    return {0.0f, 0.0f, side, side};
  }
  Rect2 strip() const {
    const Rect2 sq = square();
    return {sq.right() + _owner.style_constant("h_separation"), 0.0f, _owner.style_constant("strip_width"), sq.size.y};
  }

  void draw(Canvas& canvas) override {
    const glm::vec3 hsv = _owner._hsv;
    const Rect2 sq = square(), st = strip();
    // White to the hue across, then black rising from the bottom over it: value × the mix.
    const Color hue = hsv_to_rgb({hsv.x, 1.0f, 1.0f});
    canvas.fill_gradient(sq, {sq.left(), 0.0f}, {sq.right(), 0.0f}, Color(1.0f), hue);
    canvas.fill_gradient(sq, {0.0f, sq.top()}, {0.0f, sq.bottom()}, {0, 0, 0, 0}, {0, 0, 0, 1});
    // Between neighbouring sixths of the hue circle only one channel changes, and it does so
    // linearly, so six two-colour gradients reproduce the whole strip.
    for (int i = 0; i < 6; ++i) {
      const float y0 = st.top() + st.size.y * float(i) / 6.0f, y1 = st.top() + st.size.y * float(i + 1) / 6.0f;
      canvas.fill_gradient(Rect2(st.left(), y0, st.size.x, y1 - y0), {0.0f, y0}, {0.0f, y1},
                           hsv_to_rgb({float(i) / 6.0f, 1.0f, 1.0f}), hsv_to_rgb({float(i + 1) / 6.0f, 1.0f, 1.0f}));
    }
    const Color marker = _owner.style_colour("marker_color");
    // Value is flipped because y grows downwards: saturation 0.25 and value 1 in a 200 pixel
    // square put the marker at 50, 0.
    const glm::vec2 at(sq.left() + hsv.y * sq.size.x, sq.top() + (1.0f - hsv.z) * sq.size.y);
    // The wider dark ring lies under the marker ring, so it shows against light colours as well.
    canvas.stroke_circle(at, 6.0f, {0, 0, 0, 0.6f}, 3.0f);
    canvas.stroke_circle(at, 6.0f, marker, 1.5f);
    const float hy = st.top() + hsv.x * st.size.y;
    canvas.stroke_rect({st.left() - 2.0f, hy - 2.0f, st.size.x + 4.0f, 4.0f}, marker, 2.0f);
  }

 protected:
  // The strip is the rightmost part and as tall as the square, so its far corner bounds both.
  glm::vec2 own_minimum_size() const override {
    const Rect2 st = strip();
    return {st.right(), st.bottom()};
  }

  void on_input(DeviceEvent& e) override {
    using K = DeviceEvent::Kind;
    const int pointer = pointer_of(e);
    auto local = local_pointer(e);
    if (auto button = pointer_button(e)) {
      e.claim();
      if (button->pressed) {
        if (_pointer != NO_POINTER || !local) return;
        // The part is fixed at the press, so a drag that leaves the square keeps changing the
        // square's values. A press in the gap between the parts starts no drag.
        _part = square().contains(*local) ? Part::Square : strip().contains(*local) ? Part::Strip : Part::None;
        if (_part == Part::None) return;
        _pointer = pointer;
        pick(*local);
      } else if (pointer == _pointer) {
        _pointer = NO_POINTER;
        _part = Part::None;
      }
      return;
    }
    if (e.kind() == K::MouseMotion || e.kind() == K::Drag) {
      if (pointer != _pointer || !local) return;
      e.claim();
      pick(*local);
      return;
    }
    if (!tree()) return;
    const ActionMap& map = tree()->input().actions();
    if (ActionMatch m = map.match(e, "ui_accept"); m.matched) {
      e.claim();
      // Accept merely closes the pop-up; each pick has already been applied.
      if (m.pressed && !e.is_echo()) _owner.close();
    }
  }

  // Ends the drag but keeps the colour picked so far.
  void on_pointer_cancelled(int pointer) override {
    if (pointer != _pointer) return;
    _pointer = NO_POINTER;
    _part = Part::None;
  }

 private:
  enum class Part { None, Square, Strip };
  // Runs only while a drag holds a part, so anything but the square means the strip. Clamping pins
  // positions outside the part to its edge: x 250 on a 200 pixel square gives saturation 1.
  void pick(glm::vec2 p) {
    glm::vec3 hsv = _owner._hsv;
    if (_part == Part::Square) {
      const Rect2 sq = square();
      hsv.y = std::clamp((p.x - sq.left()) / sq.size.x, 0.0f, 1.0f);
      hsv.z = std::clamp(1.0f - (p.y - sq.top()) / sq.size.y, 0.0f, 1.0f);
    } else {
      const Rect2 st = strip();
      // The strip's bottom is red again: keep it at the top's hue.
      hsv.x = std::clamp((p.y - st.top()) / st.size.y, 0.0f, 1.0f);
      if (hsv.x >= 1.0f) hsv.x = 0.0f;
    }
    _owner.set_hsv(hsv);
  }

  ColourChooser& _owner;
  int _pointer = NO_POINTER;
  Part _part = Part::None;
};

ColourChooser::ColourChooser(const Color& colour, std::string name) : PushButton({}, std::move(name)) {
  set_colour(colour);
  pressed.connect([this] { open(); });
}

ColourChooser::~ColourChooser() = default;

std::span<const std::string_view> ColourChooser::style_kinds() const { return CHOOSER_KINDS; }

void ColourChooser::set_colour(const Color& c) {
  const Color opaque(c.r, c.g, c.b, 1.0f);
  if (opaque == colour()) return;
  glm::vec3 hsv = rgb_to_hsv(opaque);
  // Otherwise the hue of 0 reported for such colours would throw the strip's marker back to red.
  if (hsv.y <= 0.0f || hsv.z <= 0.0f) hsv.x = _hsv.x;  // grey and black keep the hue
  _hsv = hsv;
  redraw();
  if (_picker) _picker->redraw();
}

void ColourChooser::set_hsv(glm::vec3 hsv) {
  if (hsv == _hsv) return;
  const Color before = colour();
  _hsv = hsv;
  redraw();
  if (_picker) _picker->redraw();
  // Compared as colours, because `_hsv` can change without a visible effect: at saturation 0 every
  // hue converts to the same grey. The marker still moves, but no signal is sent.
  const Color now = colour();
  if (now != before) colour_changed.emit(now);
}

void ColourChooser::draw_content(Canvas& canvas, const Rect2&, ButtonState) {
  // The colour fills the button but for a thin frame of its skin.
  const Rect2 swatch = Rect2({0, 0}, size()).grown(-style_constant("swatch_margin"));
  // A margin of 4 on a 40 by 20 button leaves 32 by 12; a margin that uses up the whole button
  // draws no swatch.
  if (!swatch.empty()) canvas.draw_box(swatch, BoxSkin::flat(colour(), Corners(style_constant("swatch_radius"))));
}

// The pop-up must not stay open once its button is hidden.
void ColourChooser::on_visibility_changed() {
  if (!visible()) close();
}

void ColourChooser::open() {
  if (is_open() || !tree()) return;
  if (!_popup) {
    _popup = make_child<Popup>(*this, "popup");
    _picker = _popup->panel().make_child<Picker>(*this);
  }
  _popup->open(_picker);
}

void ColourChooser::close() {
  if (_popup) _popup->close();
}

bool ColourChooser::is_open() const { return _popup && _popup->is_open(); }

// Null until the first `open`.
Widget* ColourChooser::picker() const { return _picker; }

}  // namespace zel
