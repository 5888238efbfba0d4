#pragma once
// Pictures: ImageBox shows an image (or a sub-viewport's picture) in its rectangle; ColourBox
// fills its rectangle with a colour.
//
// ImageBox fits: Stretch (the whole rectangle, aspect not kept), FitCentred (aspect kept,
// inside the rectangle, centred), CoverCentred (aspect kept, covering the rectangle, the
// overflow cut off equally on both sides), Tile (the image at its own size, repeated from the
// top left, cut at the right and bottom). `region` shows one part of the image (in the image's
// pixels: an icon of an atlas). The image's size (the region's) counts in the minimum size
// unless `ignore_image_size`. A sub-viewport shown in the box is resized with it: its size is
// the box's size divided by the shrink factor (2 draws the 3D view at half the box's
// resolution), and the box follows the viewport's picture when the renderer replaces it.
// Both pass the pointer on (ImageBox) or take it (ColourBox) unless told otherwise.
#include "engine/ui/widget.hpp"

namespace zel {

class SubViewport;

enum class ImageFit { Stretch, FitCentred, CoverCentred, Tile };

class ImageBox : public Widget {
 public:
  explicit ImageBox(TexturePtr texture = {}, std::string name = "ImageBox");
  std::string_view type_name() const override { return "ImageBox"; }
  std::span<const std::string_view> style_kinds() const override;

  const TexturePtr& texture() const { return _texture; }
  void set_texture(TexturePtr texture);
  ImageFit fit() const { return _fit; }
  void set_fit(ImageFit fit);
  bool ignores_image_size() const { return _ignore_size; }
  void set_ignore_image_size(bool ignore);
  // Empty: the whole image.
  const Rect2& region() const { return _region; }
  void set_region(const Rect2& pixels);
  const Color& tint() const { return _tint; }
  void set_tint(const Color& tint);

  // Shows `viewport`'s picture (null stops); the viewport is resized to this box's size divided
  // by `shrink` (at least 1).
  void set_viewport(SubViewport* viewport, float shrink = 1.0f);
  SubViewport* viewport() const;
  float shrink() const { return _shrink; }
  // Takes the viewport's current picture; the UI system calls this before drawing.
  void sync_viewport();

  void draw(Canvas& canvas) override;

 protected:
  glm::vec2 own_minimum_size() const override;
  void on_resized() override;
  void on_enter_tree() override;

 private:
  glm::vec2 image_size() const;
  void resize_viewport();

  TexturePtr _texture;
  ImageFit _fit = ImageFit::Stretch;
  bool _ignore_size = false;
  Rect2 _region;
  Color _tint{1.0f};
  NodeHandle _viewport;
  float _shrink = 1.0f;
};

class ColourBox : public Widget {
 public:
  explicit ColourBox(const Color& colour = Color(1.0f), std::string name = "ColourBox");
  std::string_view type_name() const override { return "ColourBox"; }
  std::span<const std::string_view> style_kinds() const override;
  const Color& colour() const { return _colour; }
  void set_colour(const Color& colour);
  void draw(Canvas& canvas) override;

 private:
  Color _colour;
};

}  // namespace zel
