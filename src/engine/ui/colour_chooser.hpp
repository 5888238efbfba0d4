#pragma once
// A colour chooser: a swatch button filled with its colour that opens a pop-up (ui/popup.hpp)
// with a saturation-value square (saturation across, value up) and a hue strip beside it
// (red at the top, through yellow, green, cyan, blue and magenta, back to red). Colours are
// always opaque: a colour set with some transparency is taken without it. A press in the square
// or on the strip sets the colour there, and while the pointer stays down every movement sets it
// again (clamped to the part it started on, wherever the pointer goes); each change emits
// `colour_changed`. set_colour changes the colour without a signal. The hue stays where it was
// while the colour is grey or black (which have none), so the square keeps its hue. ui_accept,
// ui_cancel and a press outside close the pop-up.
// Looks (kind "ColourChooser", then "PushButton"): the button's skins, constants
// "swatch_margin" (the colour fills the button inside that margin) and "swatch_radius"; the pop-up's skin "popup", constants "picker_size" (the square's side),
// "strip_width" and "h_separation", colour "marker_color".
#include "engine/ui/push_button.hpp"

namespace zel {

class Popup;

// Hue, saturation and value (each 0..1) of an opaque colour, and back.
glm::vec3 rgb_to_hsv(const Color& colour);
Color hsv_to_rgb(glm::vec3 hsv);

class ColourChooser : public PushButton {
 public:
  explicit ColourChooser(const Color& colour = Color(1.0f), std::string name = "ColourChooser");
  ~ColourChooser() override;
  std::string_view type_name() const override { return "ColourChooser"; }
  std::span<const std::string_view> style_kinds() const override;

  Color colour() const { return hsv_to_rgb(_hsv); }
  void set_colour(const Color& colour);
  glm::vec3 hsv() const { return _hsv; }

  void open();
  void close();
  bool is_open() const;
  // The pop-up's square and strip (null until first opened).
  Widget* picker() const;

  Signal<const Color&> colour_changed;

 protected:
  void draw_content(Canvas& canvas, const Rect2& content, ButtonState state) override;
  glm::vec2 content_minimum(float width) const override { (void)width; return {0.0f, 0.0f}; }
  void on_visibility_changed() override;

 private:
  class Picker;
  friend class Picker;
  void set_hsv(glm::vec3 hsv);

  glm::vec3 _hsv{0.0f, 0.0f, 1.0f};
  Popup* _popup = nullptr;
  Picker* _picker = nullptr;
};

}  // namespace zel
