#include "engine/render/text.hpp"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"
#include "core/utf8.hpp"

namespace zel {

std::shared_ptr<Font> Font::load(const std::string& path, int pixel_size) {
  auto bytes = files::read_bytes(path);
  stbtt_fontinfo info;
  if (!bytes || bytes->empty() || stbtt_GetNumberOfFonts(bytes->data()) < 1 ||
      !stbtt_InitFont(&info, bytes->data(), stbtt_GetFontOffsetForIndex(bytes->data(), 0))) {
    console::warn(strf("Font: fonte ilegível %s", path.c_str()));
    return nullptr;
  }
  auto font = std::make_shared<Font>();
  font->_pixel_size = std::max(4, pixel_size);
  float scale = stbtt_ScaleForPixelHeight(&info, float(font->_pixel_size));
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
  font->_ascent = float(asc) * scale;
  font->_descent = float(-desc) * scale;
  font->_line_height = float(asc - desc + gap) * scale;

  // Latin-1 plus the punctuation our texts use.
  std::vector<int> codes;
  for (int c = 32; c < 127; ++c) codes.push_back(c);
  for (int c = 160; c < 256; ++c) codes.push_back(c);
  for (int c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x00D7}) codes.push_back(c);

  const int atlas_w = 1024, pad = 2;
  int atlas_h = 1024;
  std::vector<stbrp_rect> rects;
  std::vector<int> glyph_ids;
  for (size_t i = 0; i < codes.size(); ++i) {
    int g = stbtt_FindGlyphIndex(&info, codes[i]);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&info, g, scale, scale, &x0, &y0, &x1, &y1);
    stbrp_rect r{};
    r.id = int(i);
    r.w = (x1 - x0) + pad;
    r.h = (y1 - y0) + pad;
    rects.push_back(r);
    glyph_ids.push_back(g);
  }
  std::vector<stbrp_node> nodes(atlas_w);
  stbrp_context ctx;
  stbrp_init_target(&ctx, atlas_w, atlas_h, nodes.data(), int(nodes.size()));
  stbrp_pack_rects(&ctx, rects.data(), int(rects.size()));
  Image atlas = Image::make(atlas_w, atlas_h, 1, 0);
  for (const auto& r : rects) {
    if (!r.was_packed) continue;
    size_t i = size_t(r.id);
    int g = glyph_ids[i];
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&info, g, scale, scale, &x0, &y0, &x1, &y1);
    int w = x1 - x0, h = y1 - y0;
    if (w > 0 && h > 0) stbtt_MakeGlyphBitmap(&info, atlas.at(r.x + 1, r.y + 1), w, h, atlas_w, scale, scale, g);
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, g, &adv, &lsb);
    Glyph gl;
    gl.uv0 = glm::vec2(float(r.x + 1) / atlas_w, float(r.y + 1) / atlas_h);
    gl.uv1 = glm::vec2(float(r.x + 1 + w) / atlas_w, float(r.y + 1 + h) / atlas_h);
    gl.offset = glm::vec2(float(x0), float(y0));
    gl.size = glm::vec2(float(w), float(h));
    gl.advance = float(adv) * scale;
    font->_glyphs[char32_t(codes[i])] = gl;
  }
  for (int a : {'A', 'V', 'W', 'T', 'Y', 'L', 'P', 'F', 'r', 'v', 'w', 'y'})
    for (int b : {'A', 'V', 'W', 'T', 'Y', 'a', 'e', 'o', 'u', '.', ','}) {
      int k = stbtt_GetCodepointKernAdvance(&info, a, b);
      if (k) font->_kerning[{char32_t(a), char32_t(b)}] = float(k) * scale;
    }
  font->_atlas = Texture::from_image(atlas.to_rgba(), true);
  font->_atlas->repeat = false;
  font->_atlas->path = path;
  return font;
}

std::shared_ptr<Font> Font::default_font() {
  static std::shared_ptr<Font> font = load(DEFAULT_FONT_PATH, LABEL_FONT_PIXELS);
  return font;
}

const Glyph* Font::glyph(char32_t c) const {
  auto it = _glyphs.find(c);
  if (it != _glyphs.end()) return &it->second;
  it = _glyphs.find(U'?');
  return it != _glyphs.end() ? &it->second : nullptr;
}

float Font::kerning(char32_t a, char32_t b) const {
  auto it = _kerning.find({a, b});
  return it != _kerning.end() ? it->second : 0.0f;
}

float Font::measure(const std::string& text) const {
  float w = 0;
  char32_t prev = 0;
  for (char32_t c : utf8::decode(text)) {
    if (const Glyph* g = glyph(c)) w += g->advance + (prev ? kerning(prev, c) : 0.0f);
    prev = c;
  }
  return w;
}

MeshPtr make_label_mesh(const Font& font, const std::string& text, const LabelStyle& style) {
  std::vector<std::string> lines{""};
  for (char ch : text) {
    if (ch == '\n')
      lines.emplace_back();
    else
      lines.back() += ch;
  }
  Surface s;
  float ps = style.pixel_size;
  float total_h = font.line_height() * float(lines.size());
  float top = total_h * 0.5f;  // font pixels above the centre
  for (size_t li = 0; li < lines.size(); ++li) {
    float pen_x = -font.measure(lines[li]) * 0.5f;
    float baseline = top - font.line_height() * float(li) - font.ascent();
    char32_t prev = 0;
    for (char32_t c : utf8::decode(lines[li])) {
      const Glyph* g = font.glyph(c);
      if (!g) continue;
      if (prev) pen_x += font.kerning(prev, c);
      prev = c;
      if (g->size.x > 0 && g->size.y > 0) {
        float x0 = (pen_x + g->offset.x) * ps, x1 = x0 + g->size.x * ps;
        float y1 = (baseline - g->offset.y) * ps, y0 = y1 - g->size.y * ps;
        uint32_t b = uint32_t(s.positions.size());
        s.positions.insert(s.positions.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
        s.uvs.insert(s.uvs.end(),
                     {{g->uv0.x, g->uv1.y}, {g->uv1.x, g->uv1.y}, {g->uv1.x, g->uv0.y}, {g->uv0.x, g->uv0.y}});
        for (int k = 0; k < 4; ++k) s.normals.push_back({0, 0, 1});
        s.indices.insert(s.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
      }
      pen_x += g->advance;
    }
  }
  auto m = std::make_shared<Material>();
  m->name = "label";
  m->kind = style.shaded ? MaterialKind::Standard : MaterialKind::Unshaded;
  m->albedo = style.modulate;
  m->albedo_texture = font.atlas();
  m->alpha_mode = AlphaMode::Blend;
  m->double_sided = style.double_sided;
  s.material = m;
  s.generate_tangents();
  auto mesh = std::make_shared<Mesh>();
  mesh->name = "label";
  mesh->surfaces.push_back(std::move(s));
  return mesh;
}

MeshPtr make_picture_mesh(const TexturePtr& texture, const PictureStyle& style) {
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
