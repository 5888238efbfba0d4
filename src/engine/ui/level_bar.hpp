#pragma once
// A level bar: a value between a minimum and a maximum, shown as a fill over a background (kind
// "LevelBar": skins "background" and "fill"; the fill grows from the left inside the
// background's content margins, to the value's share of that width). The value is kept inside
// the range; an empty range shows no fill. It ignores the pointer.
#include "engine/ui/widget.hpp"

namespace zel {

class LevelBar : public Widget {
 public:
  explicit LevelBar(std::string name = "LevelBar");
  std::string_view type_name() const override { return "LevelBar"; }
  std::span<const std::string_view> style_kinds() const override;

  float minimum() const { return _min; }
  float maximum() const { return _max; }
  float value() const { return _value; }
  // A maximum below the minimum is taken as the minimum.
  void set_range(float minimum, float maximum);
  void set_value(float value);
  // The value's share of the range, 0..1 (0 for an empty range).
  float ratio() const;

  void draw(Canvas& canvas) override;

 protected:
  glm::vec2 own_minimum_size() const override;

 private:
  float _min = 0.0f, _max = 1.0f, _value = 0.0f;
};

}  // namespace zel
