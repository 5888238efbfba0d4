/*
 * Makes flat meshes for text and pictures, sized in pixels times the style's pixel_size. Text is
 * split into lines, laid out by the font and turned into one quad per drawable glyph, gathered by
 * atlas page so that each page becomes one surface with its own material.
 */
#include "engine/render/text.hpp"

#include <map>

namespace zel {

MeshPtr make_label_mesh(const Font& font, const std::string& text, const LabelStyle& style) {
  // Starts with one line, so back() is valid even for empty text.
  std::vector<std::string> lines{""};
  for (char ch : text) {
    if (ch == '\n')
      lines.emplace_back();
    else
      lines.back() += ch;
  }
  const int size = LABEL_FONT_PIXELS;
  std::map<int, Surface> pages;  // one surface per atlas page
  float ps = style.pixel_size;
  float line_h = font.line_height(size);
  float top = line_h * float(lines.size()) * 0.5f;  // font pixels above the centre
  std::vector<PlacedGlyph> glyphs;
  for (size_t li = 0; li < lines.size(); ++li) {
    glyphs.clear();
    font.layout(lines[li], size, glyphs);
    // The last glyph's pen position plus its advance; half of it is taken off each x below to
    // centre the line.
    float width = glyphs.empty() ? 0.0f : glyphs.back().x + glyphs.back().advance;
    float baseline = top - line_h * float(li) - font.ascent(size);
    for (const PlacedGlyph& g : glyphs) {
      if (!g.face) continue;  // no glyph in any font: nothing to show in 3D
      const GlyphBitmap& b = g.face->bitmap(g.glyph, size);
      // Skipped glyphs get no quad, but their advance still counts in the layout.
      if (b.page < 0) continue;
      Surface& s = pages[b.page];
      float x0 = (g.x - width * 0.5f + b.offset.x) * ps, x1 = x0 + b.size.x * ps;
      float y1 = (baseline - b.offset.y) * ps, y0 = y1 - b.size.y * ps;
      uint32_t base = uint32_t(s.positions.size());
      s.positions.insert(s.positions.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
      // The quad's bottom corners take uv1.y and the top ones uv0.y, because y points up here
      // while offsets and sizes are measured downwards in the bitmap.
      s.uvs.insert(s.uvs.end(), {{b.uv0.x, b.uv1.y}, {b.uv1.x, b.uv1.y}, {b.uv1.x, b.uv0.y}, {b.uv0.x, b.uv0.y}});
      for (int k = 0; k < 4; ++k) s.normals.push_back({0, 0, 1});
      s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "label";
  // Text without drawable glyphs gives a mesh with no surfaces, not a null pointer.
  for (auto& [page, s] : pages) {
    auto m = std::make_shared<Material>();
    m->name = "label";
    m->kind = style.shaded ? MaterialKind::Standard : MaterialKind::Unshaded;
    m->albedo = style.modulate;
    m->albedo_texture = Font::atlas_pages()[size_t(page)];
    m->alpha_mode = AlphaMode::Blend;
    m->double_sided = style.double_sided;
    s.material = m;
    s.generate_tangents();
    mesh->surfaces.push_back(std::move(s));
  }
  return mesh;
}

MeshPtr make_picture_mesh(const TexturePtr& texture, const PictureStyle& style) {
  // Without a texture the quad has zero size; 200 pixels at 0.01 make it 2 units wide.
  float w = texture ? float(texture->width()) * style.pixel_size : 0.0f;
  float h = texture ? float(texture->height()) * style.pixel_size : 0.0f;
  auto mesh = primitives::quad({w, h});
  mesh->name = "picture";
  auto m = std::make_shared<Material>();
  m->name = "picture";
  m->kind = style.shaded ? MaterialKind::Standard : MaterialKind::Unshaded;
  m->albedo = style.modulate;
  m->albedo_texture = texture;
  m->alpha_mode = AlphaMode::Blend;
  m->double_sided = style.double_sided;
  mesh->surfaces[0].material = m;
  return mesh;
}

}  // namespace zel
