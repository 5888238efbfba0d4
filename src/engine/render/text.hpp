#pragma once
// 3D text labels (glyphs of a font at 48 px from the shared glyph atlas, sized in metres per
// font pixel) and flat pictures, built as meshes the renderer draws.
#include <glm/glm.hpp>
#include <memory>
#include <string>

#include "engine/canvas/font.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace zel {

constexpr int LABEL_FONT_PIXELS = 48;

struct LabelStyle {
  float pixel_size = 0.005f;  // metres per font pixel
  glm::vec4 modulate{1.0f};   // tint (sRGB colour and opacity)
  bool shaded = false;        // lit by the scene's lights
  bool double_sided = false;
};

// A label facing +z, centred on the origin (each line centred); lines split at '\n'. One
// surface per atlas page its glyphs lie on.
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
