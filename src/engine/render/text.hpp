#pragma once
// 3D text labels (a font rasterised at 48 px into an atlas, sized in metres per font pixel)
// and flat pictures, built as meshes the renderer draws.
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>

#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace zel {

constexpr int LABEL_FONT_PIXELS = 48;
constexpr const char* DEFAULT_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Glyph {
  glm::vec2 uv0{0}, uv1{0};      // atlas rectangle
  glm::vec2 offset{0}, size{0};  // pixels from the pen position (y down)
  float advance = 0;
};

class Font {
 public:
  // Rasterises the Latin range of a TrueType file; nullptr and one warning on failure.
  static std::shared_ptr<Font> load(const std::string& path, int pixel_size = LABEL_FONT_PIXELS);
  static std::shared_ptr<Font> default_font();

  int pixel_size() const { return _pixel_size; }
  float ascent() const { return _ascent; }
  float descent() const { return _descent; }
  float line_height() const { return _line_height; }
  const TexturePtr& atlas() const { return _atlas; }
  const Glyph* glyph(char32_t c) const;
  float kerning(char32_t a, char32_t b) const;
  // Width of one line in font pixels.
  float measure(const std::string& utf8_text) const;

 private:
  int _pixel_size = 0;
  float _ascent = 0, _descent = 0, _line_height = 0;
  TexturePtr _atlas;
  std::map<char32_t, Glyph> _glyphs;
  std::map<std::pair<char32_t, char32_t>, float> _kerning;
};

struct LabelStyle {
  float pixel_size = 0.005f;  // metres per font pixel
  glm::vec4 modulate{1.0f};   // tint (sRGB colour and opacity)
  bool shaded = false;        // lit by the scene's lights
  bool double_sided = false;
};

// A label facing +z, centred on the origin (each line centred); lines split at '\n'.
MeshPtr make_label_mesh(const Font& font, const std::string& text, const LabelStyle& style);

struct PictureStyle {
  float pixel_size = 0.01f;  // metres per picture pixel
  glm::vec4 modulate{1.0f};
  bool shaded = false;
  bool double_sided = false;
};

// A flat picture facing +z, centred on the origin, alpha-blended.
MeshPtr make_picture_mesh(const TexturePtr& texture, const PictureStyle& style);

}  // namespace zel
