/*
 * Loads fonts, measures and wraps text, and rasterises glyphs into atlas pages shared by all
 * fonts. `load` checks a file before stb_truetype parses it, and returns a font even on failure.
 * `resolve` picks the face and glyph for a code point; `layout` places glyphs with it, and
 * `width`, `measure` and `wrap` build on that. `bitmap` rasterises a glyph on first request and
 * remembers where it went. Const methods fill the caches and the atlas without a lock, so such
 * calls must not overlap between threads.
 */
#include "engine/canvas/font.hpp"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "core/utf8.hpp"

namespace zel {

// stb_truetype keeps a pointer to the font bytes in `info`, so the font's `_data` must stay in
// place as long as its face exists.
struct Font::Face {
  stbtt_fontinfo info{};
};

namespace {

// Also the row stride for everything written into a page.
constexpr int ATLAS_PAGE_SIZE = 1024;
constexpr int PAD = 1;  // empty pixels around every glyph in a page
// Must stay in ascending order, because `distance_spread` takes the first one that is large
// enough.
constexpr int SPREADS[] = {4, 8, 12, 16, 24, 32};

// The atlas pages all fonts share, each with its own skyline packer.
struct Atlas {
  // Held by pointer and not moved: the packer points into `nodes` and into itself, so neither may
  // change address after `add_page`.
  struct Page {
    TexturePtr texture;
    std::vector<stbrp_node> nodes;
    stbrp_context packer{};
  };
  std::vector<std::unique_ptr<Page>> pages;
  // The pages' textures in the same order, so a page index works for both vectors.
  std::vector<TexturePtr> textures;
  uint64_t rasterised = 0;

  // A free w x h rectangle (padding included by the caller): page index and corner.
  bool allocate(int w, int h, int& page, int& x, int& y) {
    if (w > ATLAS_PAGE_SIZE || h > ATLAS_PAGE_SIZE) return false;
    // The first try uses the newest page and the second a fresh one, which has room for any
    // rectangle that passed the size check. Space left in older pages is not searched again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!pages.empty()) {
        Page& p = *pages.back();
        stbrp_rect r{};
        r.w = w;
        r.h = h;
        if (stbrp_pack_rects(&p.packer, &r, 1) && r.was_packed) {
          page = int(pages.size()) - 1;
          x = r.x;
          y = r.y;
          return true;
        }
      }
      add_page();
    }
    return false;
  }

  void add_page() {
    auto p = std::make_unique<Page>();
    p->texture = Texture::from_image(Image::make(ATLAS_PAGE_SIZE, ATLAS_PAGE_SIZE, 1, 0), true);
    p->texture->repeat = false;
    p->texture->path = strf("glyph-atlas-%d", int(pages.size()));
    // With as many nodes as the page is wide, stb_rect_pack does not need to round widths up.
    p->nodes.resize(ATLAS_PAGE_SIZE);
    stbrp_init_target(&p->packer, ATLAS_PAGE_SIZE, ATLAS_PAGE_SIZE, p->nodes.data(), int(p->nodes.size()));
    textures.push_back(p->texture);
    pages.push_back(std::move(p));
  }
};

// Built on first use, and one for the whole program.
Atlas& atlas() {
  static Atlas a;
  return a;
}

// Font files are big-endian. Reading byte by byte works on any host and at any alignment.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// stb_truetype trusts its input; this checks what it reads before it reads it: a single font
// (no collection), a table directory inside the file, every table inside the file, the tables
// it needs, and for glyph outlines every glyph's location inside the glyph table.
bool sane_font_file(const std::vector<uint8_t>& d, std::string* why) {
  size_t n = d.size();
  if (n < 12) return *why = "arquivo curto", false;
  uint32_t tag = be32(d.data());
  if (tag != 0x00010000u && tag != 0x4F54544Fu /* OTTO */ && tag != 0x74727565u /* true */)
    return *why = "não é TrueType/OpenType", false;
  size_t tables = be16(d.data() + 4);
  // The header takes 12 bytes and each directory record 16, so 10 tables need at least 172 bytes.
  if (tables == 0 || 12 + tables * 16 > n) return *why = "diretório de tabelas truncado", false;
  struct Table {
    uint32_t offset = 0, length = 0;
    bool found = false;
  };
  auto find = [&](const char* name) {
    Table t;
    for (size_t i = 0; i < tables; ++i) {
      const uint8_t* rec = d.data() + 12 + i * 16;
      if (std::memcmp(rec, name, 4) != 0) continue;
      t = {be32(rec + 8), be32(rec + 12), true};
    }
    return t;
  };
  for (size_t i = 0; i < tables; ++i) {
    const uint8_t* rec = d.data() + 12 + i * 16;
    // Added in 64 bits, since two 32-bit values from the file could wrap and look like a small
    // end.
    uint64_t end = uint64_t(be32(rec + 8)) + be32(rec + 12);
    if (end > n) return *why = "tabela além do fim do arquivo", false;
  }
  for (const char* need : {"cmap", "head", "hhea", "hmtx", "maxp"})
    if (!find(need).found) return *why = strf("falta a tabela %s", need), false;
  Table head = find("head"), hhea = find("hhea"), maxp = find("maxp"), hmtx = find("hmtx");
  // These minimum lengths cover the fixed fields read below, the furthest being at head + 50 and
  // hhea + 34.
  if (head.length < 54 || hhea.length < 36 || maxp.length < 6) return *why = "tabelas curtas", false;
  size_t glyphs = be16(d.data() + maxp.offset + 4);
  size_t metrics = be16(d.data() + hhea.offset + 34);
  // The first `metrics` glyphs have 4 bytes each and the rest only a 2-byte bearing: 100 glyphs
  // with 80 metrics need 320 + 40 = 360 bytes.
  if (metrics == 0 || metrics > glyphs || hmtx.length < metrics * 4 + (glyphs - metrics) * 2)
    return *why = "métricas horizontais truncadas", false;
  Table glyf = find("glyf"), loca = find("loca"), cff = find("CFF ");
  // CFF fonts keep their outlines in that one table, so the glyf and loca checks do not apply.
  if (cff.found) return true;
  if (!glyf.found || !loca.found) return *why = "sem contornos", false;
  bool long_offsets = be16(d.data() + head.offset + 50) != 0;
  size_t entry = long_offsets ? 4 : 2;
  if (loca.length < (glyphs + 1) * entry) return *why = "tabela loca truncada", false;
  // The table has one entry more than there are glyphs, marking the end of the last one. Short
  // entries store half the offset, so 600 means byte 1200.
  for (size_t g = 0; g <= glyphs; ++g) {
    const uint8_t* p = d.data() + loca.offset + g * entry;
    uint64_t at = long_offsets ? be32(p) : uint64_t(be16(p)) * 2;
    if (at > glyf.length) return *why = "glifo além da tabela glyf", false;
  }
  return true;
}

// A relative path is looked up among the packaged files first and used as given if it is not
// there. A file that cannot be read gives an empty vector, which `load` reports.
std::vector<uint8_t> read_font_file(const std::string& path) {
  std::filesystem::path file(path);
  if (file.is_relative()) {
    if (auto p = paths::packaged(path); p && files::exists(*p)) file = *p;
  }
  auto bytes = files::read_bytes(file);
  return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

int clamp_size(int size) { return std::clamp(size, MIN_FONT_SIZE, MAX_FONT_SIZE); }

// Squared distances along one row or column (Felzenszwalb and Huttenlocher's lower envelope of
// parabolas): d[i] = min over j of (i - j)^2 + f[j].
void distance_1d(const float* f, float* d, int n, std::vector<int>& v, std::vector<float>& z) {
  // Large but finite, because the code below subtracts such values and infinity minus infinity is
  // not a number. `v` holds the parabolas on the envelope and `z` the borders between them: v[k]
  // is lowest from z[k] to z[k + 1]. `n` must be at least 1.
  constexpr float INF = 1e20f;
  v.assign(size_t(n), 0);
  z.assign(size_t(n) + 1, 0.0f);
  int k = 0;
  z[0] = -INF;
  z[1] = INF;
  for (int q = 1; q < n; ++q) {
    float s;
    while (true) {
      int p = v[size_t(k)];
      // Where the parabolas of q and p cross: with f = 0 at both 0 and 4, (16 - 0) / 8 = 2, the
      // midpoint.
      s = ((f[q] + float(q * q)) - (f[p] + float(p * p))) / float(2 * q - 2 * p);
      // A crossing at or before the last parabola's own start means that q hides it completely, so
      // it is dropped and q is compared with the one before.
      if (s > z[size_t(k)] || k == 0) break;
      --k;
    }
    if (s <= z[size_t(k)]) s = z[size_t(k)];
    ++k;
    v[size_t(k)] = q;
    z[size_t(k)] = s;
    z[size_t(k) + 1] = INF;
  }
  k = 0;
  // `k` only moves forward as q grows, which keeps the whole pass linear.
  for (int q = 0; q < n; ++q) {
    while (z[size_t(k) + 1] < float(q)) ++k;
    int p = v[size_t(k)];
    d[q] = float((q - p) * (q - p)) + f[p];
  }
}

// Euclidean distances (in pixels) from every pixel to the nearest pixel where `seed` is set.
std::vector<float> distance_transform(const std::vector<bool>& seed, int w, int h) {
  constexpr float INF = 1e20f;
  std::vector<float> grid(size_t(w) * size_t(h));
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = seed[i] ? 0.0f : INF;
  std::vector<float> f(size_t(std::max(w, h))), d(size_t(std::max(w, h)));
  std::vector<int> v;
  std::vector<float> z;
  // Squared distances can be taken one axis at a time: a seed 3 across and 4 down gives 16 after
  // the columns and 9 + 16 = 25 after the rows, and the root at the end makes it 5.
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) f[size_t(y)] = grid[size_t(y) * size_t(w) + size_t(x)];
    distance_1d(f.data(), d.data(), h, v, z);
    for (int y = 0; y < h; ++y) grid[size_t(y) * size_t(w) + size_t(x)] = d[size_t(y)];
  }
  for (int y = 0; y < h; ++y) {
    float* row = grid.data() + size_t(y) * size_t(w);
    // The row is copied because distance_1d still reads its input while it writes the output.
    std::copy(row, row + w, f.begin());
    distance_1d(f.data(), row, w, v, z);
  }
  for (float& g : grid) g = std::sqrt(g);
  return grid;
}

// A distance field made from the glyph's coverage bitmap, for outlines stb_truetype cannot
// measure distances to (the cubic curves of CFF fonts): exact Euclidean distances between pixel
// centres, refined by the coverage of the pixels the outline crosses.
unsigned char* coverage_distance_field(const stbtt_fontinfo& info, float scale, int glyph, int spread, int* w,
                                       int* h, int* xoff, int* yoff) {
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
  int gw = x1 - x0, gh = y1 - y0;
  // A glyph without ink, such as a space, has no field.
  if (gw <= 0 || gh <= 0) return nullptr;
  // The border leaves room for the field to fade out: a 10 x 14 glyph with spread 4 becomes 18 x
  // 22.
  int fw = gw + 2 * spread, fh = gh + 2 * spread;
  std::vector<uint8_t> cov(size_t(fw) * size_t(fh), 0);
  stbtt_MakeGlyphBitmap(&info, cov.data() + size_t(spread) * size_t(fw) + size_t(spread), gw, gh, fw, scale, scale,
                        glyph);
  std::vector<bool> inside(cov.size()), outside(cov.size());
  for (size_t i = 0; i < cov.size(); ++i) {
    inside[i] = cov[i] >= 128;
    outside[i] = !inside[i];
  }
  std::vector<float> to_inside = distance_transform(inside, fw, fh), to_outside = distance_transform(outside, fw, fh);
  // Allocated with malloc, and the caller must release it with free.
  auto* out = static_cast<unsigned char*>(std::malloc(cov.size()));
  // The same encoding as the stb_truetype call in `bitmap` and as `distance_value`: 128 on the
  // edge, changing by 127 over `spread` pixels.
  float per_pixel = 127.0f / float(spread);
  for (size_t i = 0; i < cov.size(); ++i) {
    // Distances run between pixel centres while the edge lies halfway, hence the half pixel:
    // neighbours on either side of it are 1 apart and get +0.5 and -0.5.
    float d = inside[i] ? to_outside[i] - 0.5f : 0.5f - to_inside[i];  // positive inside
    // A partly covered pixel is crossed by the outline, so its coverage places the edge more
    // finely: 64 of 255 gives about -0.25, just outside.
    if (cov[i] > 0 && cov[i] < 255) d = float(cov[i]) / 255.0f - 0.5f;
    out[i] = uint8_t(std::clamp(128.0f + d * per_pixel, 0.0f, 255.0f));
  }
  *w = fw;
  *h = fh;
  *xoff = x0 - spread;
  *yoff = y0 - spread;
  return out;
}

}  // namespace

// Defined here because Face is a complete type only in this file.
Font::~Font() = default;

// The result is not null even if the file is unusable. Such a font has no face, and its text is
// drawn from the fallbacks, the default font or boxes.
FontPtr Font::load(const std::string& path) {
  auto font = FontPtr(new Font());
  font->_path = path;
  std::vector<uint8_t> bytes = read_font_file(path);
  std::string why;
  if (bytes.empty()) {
    why = "arquivo ausente ou vazio";
  } else if (sane_font_file(bytes, &why)) {
    // The bytes move to their final place before stbtt_InitFont, which keeps a pointer to them.
    font->_data = std::move(bytes);
    font->_face = std::make_unique<Face>();
    if (stbtt_InitFont(&font->_face->info, font->_data.data(), 0)) {
      stbtt_GetFontVMetrics(&font->_face->info, &font->_ascent, &font->_descent, &font->_line_gap);
      // Pixels per font unit at an em of one pixel; `scale` multiplies it by the size.
      font->_em_scale = stbtt_ScaleForMappingEmToPixels(&font->_face->info, 1.0f);
    } else {
      why = "formato inválido";
      font->_face.reset();
      font->_data.clear();
    }
  }
  if (!font->_face) console::warn(strf("Font: fonte ilegível %s (%s); usando a fonte reserva", path.c_str(), why.c_str()));
  return font;
}

FontPtr Font::default_font() {
  // Loaded once, and kept even if loading failed.
  static FontPtr font = load(DEFAULT_FONT_PATH);
  return font;
}

void Font::set_fallbacks(std::vector<FontPtr> fonts) {
  _fallbacks = std::move(fonts);
  // The cached results hold plain pointers to the old fallbacks, which may be freed now. Emptying
  // `_latin_known` is enough for the flat table, as `resolve` then rebuilds both of its vectors.
  // Bitmaps and kerning depend on this face alone and stay.
  _resolved.clear();
  _latin_known.clear();
}

bool Font::has_glyph(char32_t cp) const {
  // Asks this face only, not the fallbacks. Index 0 is the font's missing-glyph shape, so it
  // counts as absent.
  return _face && cp < MALFORMED_CODE_POINT && stbtt_FindGlyphIndex(&_face->info, int(cp)) > 0;
}

Font::Resolved Font::resolve(char32_t cp) const {
  // Latin text, nearly everything the game writes, is looked up in a flat table.
  constexpr char32_t LATIN_CACHE = 0x250;
  if (cp < LATIN_CACHE && !_latin_known.empty() && _latin_known[cp]) return _latin[cp];
  auto it = _resolved.find(cp);
  if (it != _resolved.end()) return it->second;
  Resolved r;
  auto try_face = [&](const Font* f) {
    if (r.face || !f || !f->_face || cp >= MALFORMED_CODE_POINT) return;
    int g = stbtt_FindGlyphIndex(&f->_face->info, int(cp));
    if (g > 0) r = {f, g};
  };
  // The first face with the glyph wins: this font, its fallbacks in order, then the default font.
  // A fallback's own fallbacks are not followed.
  try_face(this);
  for (const auto& f : _fallbacks) try_face(f.get());
  try_face(default_font().get());
  // Misses are stored too, with a null face, so an unknown character is searched for only once.
  if (cp < LATIN_CACHE) {
    if (_latin_known.empty()) {
      _latin.assign(LATIN_CACHE, Resolved{});
      _latin_known.assign(LATIN_CACHE, false);
    }
    _latin[cp] = r;
    _latin_known[cp] = true;
  } else {
    _resolved.emplace(cp, r);
  }
  return r;
}

// Line metrics come from a single face, so a line keeps its height whichever fallbacks its glyphs
// use. The default font may lack a face as well, which is why callers still test `_face`.
const Font& Font::metrics_face() const {
  if (_face) return *this;
  for (const auto& f : _fallbacks)
    if (f && f->_face) return *f;
  return *default_font();
}

// For a face of 2048 units per em, size 32 gives 32 / 2048, so an advance of 1024 units is 16
// pixels.
float Font::scale(int size) const { return float(clamp_size(size)) * _em_scale; }

float Font::ascent(int size) const {
  const Font& f = metrics_face();
  // Without any usable face the metrics are fixed shares of the size: at 20 the ascent is 16, the
  // descent 4 and the line height 24.
  return f._face ? float(f._ascent) * f.scale(size) : 0.8f * float(clamp_size(size));
}

float Font::descent(int size) const {
  const Font& f = metrics_face();
  // stb_truetype gives the descent as a negative number below the baseline; here it becomes a
  // positive length.
  return f._face ? float(-f._descent) * f.scale(size) : 0.2f * float(clamp_size(size));
}

float Font::line_height(int size) const {
  const Font& f = metrics_face();
  return f._face ? float(f._ascent - f._descent + f._line_gap) * f.scale(size) : 1.2f * float(clamp_size(size));
}

float Font::box_advance(int size) { return std::round(0.6f * float(clamp_size(size))); }

Rect2 Font::box_rect(int size) {
  float s = float(clamp_size(size));
  // Stands on the baseline (y = 0) and reaches up. At size 20 it is 9 x 14 starting at x = 2,
  // inside the advance of 12. The minimum width keeps it visible at small sizes.
  return {std::round(0.08f * s), -std::round(0.7f * s), std::max(2.0f, std::round(0.44f * s)), std::round(0.7f * s)};
}

// `glyph` must be an index from this very face, which must exist. The result is not rounded.
float Font::advance(int glyph, int size) const {
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(&_face->info, glyph, &adv, &lsb);
  return float(adv) * scale(size);
}

float Font::kerning(int a, int b, int size) const {
  // Glyph indices fit in 16 bits, so a pair fills the key exactly. The value is kept in font
  // units, and one entry serves every size.
  uint32_t key = uint32_t(a) << 16 | uint32_t(b);
  auto it = _kerning.find(key);
  int16_t k;
  if (it != _kerning.end()) {
    k = it->second;
  } else {
    k = int16_t(std::clamp(stbtt_GetGlyphKernAdvance(&_face->info, a, b), -32768, 32767));
    _kerning.emplace(key, k);
  }
  return float(k) * scale(size);
}

// Appends to `out` without clearing it, with x counted from the start of the line.
void Font::layout(std::string_view line, int size, std::vector<PlacedGlyph>& out) const {
  size = clamp_size(size);
  float pen = 0.0f;
  const Font* prev_face = nullptr;
  int prev_glyph = 0;
  for (size_t i = 0; i < line.size();) {
    char32_t cp = utf8::next(line, i, MALFORMED_CODE_POINT);
    if (cp < 0x20 || cp == 0x7F) {  // line breaks and other controls lay out as nothing
      // Forgetting the previous face stops kerning across the control character.
      prev_face = nullptr;
      continue;
    }
    Resolved r = resolve(cp);
    PlacedGlyph g;
    g.code_point = cp;
    g.face = r.face;
    g.glyph = r.glyph;
    if (r.face) {
      // Kerning needs two indices from the same face, so there is none where the face changes or
      // next to a box.
      if (r.face == prev_face) pen += r.face->kerning(prev_glyph, r.glyph, size);
      g.advance = r.face->advance(r.glyph, size);
    } else {
      g.advance = box_advance(size);
    }
    g.x = pen;
    pen += g.advance;
    prev_face = r.face;
    prev_glyph = r.glyph;
    out.push_back(g);
  }
}

float Font::width(std::string_view line, int size) const {
  // Reused between calls to save allocations; each thread has its own.
  thread_local std::vector<PlacedGlyph> glyphs;
  glyphs.clear();
  layout(line, size, glyphs);
  // The end of the last glyph's advance, so trailing spaces count.
  return glyphs.empty() ? 0.0f : glyphs.back().x + glyphs.back().advance;
}

TextMetrics Font::measure(std::string_view text, int size) const {
  TextMetrics m;
  m.ascent = ascent(size);
  m.descent = descent(size);
  m.line_height = line_height(size);
  size_t start = 0;
  // `<=` lets an empty text, or the empty line after a final line break, go through the loop once.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    m.width = std::max(m.width, width(text.substr(start, end - start), size));
    start = end + 1;
  }
  return m;
}

std::vector<TextLine> Font::wrap(std::string_view text, int size, float max_width, TextWrap mode) const {
  std::vector<TextLine> lines;
  float space_w = width(" ", size);
  size_t start = 0;
  // As in `measure`, an empty text gives one line and "a\n" gives two.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view para = text.substr(start, end - start);
    start = end + 1;
    if (mode == TextWrap::None) {
      lines.push_back({std::string(para), width(para, size)});
      continue;
    }
    TextLine cur;
    bool has_word = false;
    size_t pending_spaces = 0;
    auto flush = [&] {
      lines.push_back(std::move(cur));
      cur = TextLine{};
      has_word = false;
      pending_spaces = 0;
    };
    // Splits a word that alone is wider than the line, between code points.
    auto place_split = [&](std::string_view word) {
      size_t i = 0;
      while (i < word.size()) {
        size_t take = i;
        std::string piece;
        float piece_w = 0.0f;
        while (take < word.size()) {
          size_t next = take;
          utf8::next(word, next);
          std::string candidate = piece + std::string(word.substr(take, next - take));
          // The whole piece is measured again for each added code point, so kerning is included.
          float w = width(candidate, size);
          // The first code point is accepted even if it is too wide; otherwise a very narrow limit
          // would never let the loop advance.
          if (!piece.empty() && w > max_width) break;
          piece = std::move(candidate);
          piece_w = w;
          take = next;
        }
        i = take;
        cur.text = piece;
        cur.width = piece_w;
        has_word = true;
        // The last piece stays in the current line, so following words can still join it.
        if (i < word.size()) flush();
      }
    };
    size_t i = 0;
    // Leading spaces stay with the first word.
    size_t lead = para.find_first_not_of(' ');
    if (lead == std::string_view::npos) lead = para.size();
    std::string leading(para.substr(0, lead));
    i = lead;
    while (i < para.size()) {
      size_t word_end = para.find(' ', i);
      if (word_end == std::string_view::npos) word_end = para.size();
      std::string word = leading + std::string(para.substr(i, word_end - i));
      leading.clear();
      size_t next = para.find_first_not_of(' ', word_end);
      if (next == std::string_view::npos) next = para.size();
      float ww = width(word, size);
      // With 40 pixels used, two pending spaces of 5 and a word of 30, the line needs 80 and still
      // fits a limit of 80.
      if (has_word && cur.width + float(pending_spaces) * space_w + ww <= max_width) {
        cur.text += std::string(pending_spaces, ' ') + word;
        cur.width += float(pending_spaces) * space_w + ww;
      } else {
        // Flushing also drops the pending spaces, so a wrapped line does not start with the gap
        // before its word.
        if (has_word) flush();
        if (mode == TextWrap::WordSmart && ww > max_width) {
          place_split(word);
        } else {
          // In the other modes a word that is too long keeps a line to itself and runs past the
          // limit.
          cur.text = word;
          cur.width = ww;
          has_word = true;
        }
      }
      // Spaces are written only when another word follows on the same line, so those at the end of
      // a paragraph vanish.
      pending_spaces = next - word_end;
      i = next;
    }
    if (!leading.empty() && !has_word) {  // a line of spaces only
      cur.text = leading;
      cur.width = width(leading, size);
    }
    lines.push_back(std::move(cur));
  }
  return lines;
}

// Rounding up to a few steps keeps the number of cached fields per glyph small: 10 becomes 12, and
// anything above 32 becomes 32.
int Font::distance_spread(float spread) {
  for (int s : SPREADS)
    if (float(s) >= spread) return s;
  return SPREADS[std::size(SPREADS) - 1];
}

// The field value, as a 0..1 texel, `outside` pixels beyond the edge: with spread 4, 2 pixels give
// (128 - 63.5) / 255, about 0.25. `spread` must be the rounded one the bitmap was made with.
float Font::distance_value(float outside, int spread) {
  float per_pixel = 127.0f / float(std::max(1, spread));
  return std::clamp((128.0f - outside * per_pixel) / 255.0f, 0.0f, 1.0f);
}

const GlyphBitmap& Font::bitmap(int glyph, int size, GlyphKind kind, int spread) const {
  static const GlyphBitmap none;
  if (!_face) return none;
  size = clamp_size(size);
  if (kind == GlyphKind::Distance) spread = distance_spread(float(spread));
  else spread = 0;
  // Bits 0-15 hold the glyph, 16-27 the size, 28-39 the spread and bit 40 the kind. Sizes must
  // stay below 4096, or they would run into the spread.
  uint64_t key = uint64_t(uint32_t(glyph) & 0xFFFF) | uint64_t(size) << 16 | uint64_t(spread) << 28 |
                 uint64_t(kind == GlyphKind::Distance ? 1 : 0) << 40;
  auto it = _bitmaps.find(key);
  if (it != _bitmaps.end()) return it->second;
  GlyphBitmap b;
  float sc = scale(size);
  Atlas& a = atlas();
  // Finds room for a w x h bitmap at (x0, y0) from the pen and lets `write` fill it (row stride
  // ATLAS_PAGE_SIZE); nothing is drawn when the bitmap is empty or no page has room.
  auto place = [&](int w, int h, int x0, int y0, auto&& write) {
    int page, px, py;
    // The padding keeps linear filtering from picking up neighbouring glyphs; the uv corners below
    // leave it out.
    if (w <= 0 || h <= 0 || !a.allocate(w + 2 * PAD, h + 2 * PAD, page, px, py)) return;
    Texture& t = *a.pages[size_t(page)]->texture;
    write(t.image.at(px + PAD, py + PAD));
    // The new version makes CanvasGl::mask_texture upload the page again at its next draw.
    ++t.version;
    ++a.rasterised;
    b.page = page;
    b.uv0 = glm::vec2(float(px + PAD), float(py + PAD)) / float(ATLAS_PAGE_SIZE);
    b.uv1 = glm::vec2(float(px + PAD + w), float(py + PAD + h)) / float(ATLAS_PAGE_SIZE);
    b.offset = {float(x0), float(y0)};
    b.size = {float(w), float(h)};
  };
  if (kind == GlyphKind::Coverage) {
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&_face->info, glyph, sc, sc, &x0, &y0, &x1, &y1);
    int w = x1 - x0, h = y1 - y0;
    place(w, h, x0, y0,
          [&](uint8_t* out) { stbtt_MakeGlyphBitmap(&_face->info, out, w, h, ATLAS_PAGE_SIZE, sc, sc, glyph); });
  } else {
    int w = 0, h = 0, xoff = 0, yoff = 0;
    // stb_truetype measures distances to lines and quadratic curves only.
    bool cubic = _face->info.cff.size > 0;
    unsigned char* sdf = cubic ? coverage_distance_field(_face->info, sc, glyph, spread, &w, &h, &xoff, &yoff)
                               : stbtt_GetGlyphSDF(&_face->info, sc, glyph, spread, 128, 127.0f / float(spread), &w,
                                                   &h, &xoff, &yoff);
    if (sdf)
      place(w, h, xoff, yoff, [&](uint8_t* out) {
        // The field is tightly packed while the page has its own stride, so it is copied row by
        // row.
        for (int row = 0; row < h; ++row) std::memcpy(out + size_t(row) * ATLAS_PAGE_SIZE, sdf + row * w, size_t(w));
      });
    // Each field goes back to the allocator it came from: malloc for the cubic path,
    // stb_truetype's own otherwise.
    if (sdf && cubic) std::free(sdf);
    if (sdf && !cubic) stbtt_FreeSDF(sdf, nullptr);
  }
  // Empty results are stored too, so a space or a glyph that found no room is not tried again.
  return _bitmaps.emplace(key, b).first->second;
}

const std::vector<TexturePtr>& Font::atlas_pages() { return atlas().textures; }

// Counts bitmaps placed in the atlas; cached and empty glyphs add nothing.
uint64_t Font::rasterised_count() { return atlas().rasterised; }

}  // namespace zel
