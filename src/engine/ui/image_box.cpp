/*
 * Draws a texture, a part of one or a flat colour into a widget's rectangle. ImageBox turns its
 * region into uv coordinates and its fit into a target rectangle when it draws, so a new fit needs
 * only a redraw. With a sub-viewport the sizes flow the other way: the box sets the viewport's
 * size whenever its own changes, and sync_viewport fetches the resulting texture before drawing.
 */
#include "engine/ui/image_box.hpp"

#include <algorithm>
#include <cmath>

#include "engine/render/nodes.hpp"
#include "engine/scene/tree.hpp"
#include "engine/ui/ui_system.hpp"

namespace zel {

namespace {
constexpr std::string_view IMAGE_KINDS[] = {"ImageBox"};
constexpr std::string_view COLOUR_KINDS[] = {"ColourBox"};
// Tiles drawn at most per box (a tiny image over a large box).
constexpr int MAX_TILES = 4096;
}  // namespace

ImageBox::ImageBox(TexturePtr texture, std::string name) : Widget(std::move(name)), _texture(std::move(texture)) {
  set_pointer_rule(PointerRule::Pass);
}

std::span<const std::string_view> ImageBox::style_kinds() const { return IMAGE_KINDS; }

void ImageBox::set_texture(TexturePtr t) {
  if (t == _texture) return;
  // Compared before _texture is replaced, as image_size reads the old one; a texture of equal size
  // then needs no new layout.
  const bool resized = !_ignore_size && image_size() != (t ? glm::vec2(t->width(), t->height()) : glm::vec2(0.0f));
  _texture = std::move(t);
  if (resized) update_minimum_size();
  redraw();
}

void ImageBox::set_fit(ImageFit f) {
  if (f == _fit) return;
  _fit = f;
  redraw();
}

void ImageBox::set_ignore_image_size(bool ignore) {
  if (ignore == _ignore_size) return;
  _ignore_size = ignore;
  update_minimum_size();
}

void ImageBox::set_region(const Rect2& r) {
  if (r == _region) return;
  _region = r;
  update_minimum_size();
}

void ImageBox::set_tint(const Color& t) {
  if (t == _tint) return;
  _tint = t;
  redraw();
}

glm::vec2 ImageBox::image_size() const {
  // A region sets the size by itself, even while there is no texture.
  if (!_region.empty()) return _region.size;
  if (!_texture) return {0.0f, 0.0f};
  return {float(_texture->width()), float(_texture->height())};
}

glm::vec2 ImageBox::own_minimum_size() const {
  // A viewport takes its size from the box, so counting its picture here would make the box's
  // minimum depend on the box's own size.
  if (_ignore_size || viewport()) return {0.0f, 0.0f};
  return image_size();
}

// The cast holds because _viewport is filled in set_viewport alone, from a SubViewport.
SubViewport* ImageBox::viewport() const { return static_cast<SubViewport*>(_viewport.get()); }

void ImageBox::set_viewport(SubViewport* vp, float shrink) {
  _viewport = vp ? vp->handle() : NodeHandle();
  _shrink = std::max(1.0f, shrink);
  // Outside the tree the registration waits; on_enter_tree makes up for it.
  if (vp && is_inside_tree()) ui()->watch_viewport(*this);
  resize_viewport();
  sync_viewport();
  update_minimum_size();
}

// A box of 301x200 with shrink 2 gives 151x100, since lround takes 150.5 up. At least one pixel is
// kept on each axis, also for a box without a size.
void ImageBox::resize_viewport() {
  SubViewport* vp = viewport();
  if (!vp) return;
  vp->width = std::max(1, int(std::lround(size().x / _shrink)));
  vp->height = std::max(1, int(std::lround(size().y / _shrink)));
}

void ImageBox::sync_viewport() {
  SubViewport* vp = viewport();
  if (!vp) return;
  if (vp->texture() != _texture) {
    // Assigned directly and not through set_texture, since a viewport's picture has no part in the
    // minimum size and a redraw is enough.
    _texture = vp->texture();
    redraw();
  }
}

void ImageBox::on_resized() { resize_viewport(); }

void ImageBox::on_enter_tree() {
  Widget::on_enter_tree();
  if (viewport()) ui()->watch_viewport(*this);
}

void ImageBox::draw(Canvas& canvas) {
  if (!_texture || size().x <= 0.0f || size().y <= 0.0f) return;
  const glm::vec2 tex(float(std::max(1, _texture->width())), float(std::max(1, _texture->height())));
  // The part of the image shown, in uv.
  glm::vec4 uv = {0, 0, 1, 1};
  // The uv rectangle is a position and a size: a 16x16 region at (32, 0) of a 64x64 texture
  // becomes (0.5, 0, 0.25, 0.25).
  if (!_region.empty()) uv = {_region.position.x / tex.x, _region.position.y / tex.y, _region.size.x / tex.x, _region.size.y / tex.y};
  const glm::vec2 img = _region.empty() ? tex : _region.size;
  const Rect2 box({0, 0}, size());
  switch (_fit) {
    case ImageFit::Stretch: canvas.draw_texture(_texture, box, _tint, uv); break;
    case ImageFit::FitCentred: {
      // The smaller scale lets both axes fit: 100x50 in a 200x200 box takes 2, is drawn at 200x100
      // and starts 50 down.
      float k = std::min(box.size.x / img.x, box.size.y / img.y);
      glm::vec2 s = img * k;
      canvas.draw_texture(_texture, {(box.size - s) * 0.5f, s}, _tint, uv);
      break;
    }
    case ImageFit::CoverCentred: {
      // The larger scale covers the box: 100x50 in 200x200 takes 4, so half the width and the full
      // height are shown, and the cut starts a quarter of the way across.
      float k = std::max(box.size.x / img.x, box.size.y / img.y);
      glm::vec2 shown = box.size / k / img;  // share of the image that fits, per axis
      glm::vec4 cut = {uv.x + uv.z * (1.0f - shown.x) * 0.5f, uv.y + uv.w * (1.0f - shown.y) * 0.5f, uv.z * shown.x,
                       uv.w * shown.y};
      canvas.draw_texture(_texture, box, _tint, cut);
      break;
    }
    case ImageFit::Tile: {
      int drawn = 0;
      for (float y = 0; y < box.size.y && drawn < MAX_TILES; y += img.y) {
        // In a box 100 wide a 40-wide image is drawn at 0, 40 and 80, the last one 20 wide with
        // half its uv width. Both loops test the count, so reaching the limit ends them both.
        for (float x = 0; x < box.size.x && drawn < MAX_TILES; x += img.x, ++drawn) {
          glm::vec2 s = glm::min(img, box.size - glm::vec2(x, y));
          glm::vec2 part = s / img;
          canvas.draw_texture(_texture, {{x, y}, s}, _tint, {uv.x, uv.y, uv.z * part.x, uv.w * part.y});
        }
      }
      break;
    }
  }
}

ColourBox::ColourBox(const Color& colour, std::string name) : Widget(std::move(name)), _colour(colour) {}

std::span<const std::string_view> ColourBox::style_kinds() const { return COLOUR_KINDS; }

void ColourBox::set_colour(const Color& c) {
  if (c == _colour) return;
  _colour = c;
  redraw();
}

void ColourBox::draw(Canvas& canvas) { canvas.fill_rect({{0, 0}, size()}, _colour); }

}  // namespace zel
