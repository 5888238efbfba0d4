/*
 * Keeps a value clamped to its range and draws its share of that range as a fill inside the
 * background's content margins, which also make up the minimum size.
 */
#include "engine/ui/level_bar.hpp"

namespace zel {

namespace {
constexpr std::string_view KINDS[] = {"LevelBar"};
}  // namespace

LevelBar::LevelBar(std::string name) : Widget(std::move(name)) { set_pointer_rule(PointerRule::Ignore); }

std::span<const std::string_view> LevelBar::style_kinds() const { return KINDS; }

void LevelBar::set_range(float minimum, float maximum) {
  // std::clamp requires a lower bound that isn't above the upper one, so this must come before the
  // value is clamped.
  maximum = std::max(minimum, maximum);
  if (minimum == _min && maximum == _max) return;
  _min = minimum;
  _max = maximum;
  _value = std::clamp(_value, _min, _max);
  redraw();
}

void LevelBar::set_value(float value) {
  value = std::clamp(value, _min, _max);
  if (value == _value) return;
  _value = value;
  redraw();
}

// A value of 30 in 20..70 gives 10 / 50 = 0.2; the test avoids dividing by zero when both ends are
// equal.
float LevelBar::ratio() const { return _max > _min ? (_value - _min) / (_max - _min) : 0.0f; }

glm::vec2 LevelBar::own_minimum_size() const {
  const BoxSkin* bg = style_skin("background");
  if (!bg) return {0.0f, 0.0f};
  return {bg->content.left + bg->content.right, bg->content.top + bg->content.bottom};
}

void LevelBar::draw(Canvas& canvas) {
  const Rect2 box({0, 0}, size());
  const BoxSkin* bg = style_skin("background");
  if (bg) canvas.draw_box(box, *bg);
  const Rect2 inner = bg ? bg->content_rect(box) : box;
  const float w = inner.size.x * ratio();
  const BoxSkin* fill = style_skin("fill");
  if (fill && w > 0.0f) canvas.draw_box({inner.position, {w, inner.size.y}}, *fill);
}

}  // namespace zel
