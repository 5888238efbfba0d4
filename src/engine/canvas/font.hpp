#pragma once
// Fonts: TrueType and OpenType (CFF) files read with stb_truetype, glyphs rasterised on demand
// at any integer pixel size into atlas pages shared by every font, measuring, line layout and
// word wrap.
//
// Sizes are in pixels per em (the usual meaning of a font size). Every glyph bitmap is made
// once per font, glyph, size and kind and kept: a layout that computes its size as int(s * u)
// pays one rasterisation per glyph the first time and none after. Two kinds are kept: coverage
// (the glyph's filled shape, antialiased) and distance (a signed distance field with a spread
// of some pixels around the outline, from which outlines of any width up to that spread are
// drawn).
//
// Code points resolve through a chain: the font itself, its fallbacks in order, then the
// packaged DejaVu Sans (`default_font`). A code point no font of the chain has, and a malformed
// UTF-8 byte, lay out as a visible box (`PlacedGlyph::face` null) one `box_advance` wide.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/canvas/canvas_types.hpp"
#include "engine/render/image.hpp"

namespace zel {

// The fallback font, and the font of 3D labels, resolved from the project root.
constexpr const char* DEFAULT_FONT_PATH = "game/assets/fonts/DejaVuSans.ttf";
// What a malformed UTF-8 byte decodes to: outside Unicode, so no font has it.
constexpr char32_t MALFORMED_CODE_POINT = 0x110000;
// Font sizes are clamped to this range.
constexpr int MIN_FONT_SIZE = 1;
constexpr int MAX_FONT_SIZE = 512;

enum class GlyphKind : uint8_t { Coverage, Distance };

// One rasterised glyph in an atlas page. `offset` is the bitmap's top-left corner from the pen
// position on the baseline (y down), `size` its size in pixels; `page` is -1 for a glyph with
// no pixels (a space).
struct GlyphBitmap {
  int page = -1;
  glm::vec2 uv0{0.0f}, uv1{0.0f};
  glm::vec2 offset{0.0f};
  glm::vec2 size{0.0f};
};

class Font;
using FontPtr = std::shared_ptr<Font>;

// One glyph of a laid-out line: the face that supplies it (null: the missing-glyph box), its
// glyph index in that face, and its pen position from the line's start, kerning applied.
struct PlacedGlyph {
  char32_t code_point = 0;
  const Font* face = nullptr;
  int glyph = 0;
  float x = 0.0f;
  float advance = 0.0f;
};

// Metrics of a text at one size, in pixels: ascent above and descent below the baseline (both
// positive), the distance between two baselines, and the width of its widest line.
struct TextMetrics {
  float width = 0.0f;
  float ascent = 0.0f;
  float descent = 0.0f;
  float line_height = 0.0f;
};

// None: only '\n' breaks lines. Word: lines break between words; a word wider than the line
// stays whole and overflows. WordSmart: as Word, but a word that alone does not fit a line is
// split between code points.
enum class TextWrap { None, Word, WordSmart };

struct TextLine {
  std::string text;  // without the spaces at the break
  float width = 0.0f;
};

class Font {
 public:
  // Reads a font file (a path relative to the project root, or absolute). A missing, truncated
  // or malformed file gives one warning line and a font with no glyphs of its own, whose text
  // comes entirely from the fallback chain. Never null.
  static FontPtr load(const std::string& path);
  // The packaged DejaVu Sans, loaded once; the end of every fallback chain.
  static FontPtr default_font();

  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  ~Font();

  const std::string& path() const { return _path; }
  // False when the file could not be read: every glyph then comes from the fallbacks.
  bool valid() const { return !_data.empty(); }
  // Fonts tried after this one, before the default font.
  void set_fallbacks(std::vector<FontPtr> fonts);
  const std::vector<FontPtr>& fallbacks() const { return _fallbacks; }

  // Whether this face alone (no fallback) has a glyph for the code point.
  bool has_glyph(char32_t code_point) const;

  // Line metrics of this face (the default font's when this one is not valid).
  float ascent(int size) const;
  float descent(int size) const;
  float line_height(int size) const;
  // The advance of the missing-glyph box, and its rectangle from the pen (y down).
  static float box_advance(int size);
  static Rect2 box_rect(int size);

  // One line laid out from pen position 0 (a '\n' is laid out as nothing); appends to `out`.
  void layout(std::string_view line, int size, std::vector<PlacedGlyph>& out) const;
  // Width of one line ('\n' ends nothing here: use `measure` for several lines).
  float width(std::string_view line, int size) const;
  // Width of the widest line (lines split at '\n') and the face's line metrics.
  TextMetrics measure(std::string_view text, int size) const;
  // Breaks the text into lines no wider than max_width (see TextWrap); '\n' always breaks.
  std::vector<TextLine> wrap(std::string_view text, int size, float max_width, TextWrap mode) const;

  // The bitmap of one of this face's glyphs, rasterised on first use. A distance bitmap's
  // spread (pixels of field outside the outline) is rounded up to a few fixed steps.
  const GlyphBitmap& bitmap(int glyph, int size, GlyphKind kind = GlyphKind::Coverage, int spread = 0) const;
  // The spread a distance bitmap gets when at least `spread` pixels are asked for.
  static int distance_spread(float spread);
  // The value (0..1) a distance bitmap of that spread holds `outside` pixels out of the outline
  // (negative: inside): 0.5 on the outline itself.
  static float distance_value(float outside, int spread);

  // The atlas pages every font draws from (single-channel coverage and distance images).
  static const std::vector<TexturePtr>& atlas_pages();
  // Glyph bitmaps rasterised so far by all fonts together.
  static uint64_t rasterised_count();

 private:
  Font() = default;
  struct Face;
  struct Resolved {
    const Font* face = nullptr;
    int glyph = 0;
  };
  Resolved resolve(char32_t code_point) const;
  float scale(int size) const;
  float advance(int glyph, int size) const;
  float kerning(int a, int b, int size) const;
  const Font& metrics_face() const;

  std::string _path;
  std::vector<uint8_t> _data;
  std::unique_ptr<Face> _face;
  std::vector<FontPtr> _fallbacks;
  int _ascent = 0, _descent = 0, _line_gap = 0;  // font units
  float _em_scale = 0.0f;                          // pixels per font unit at size 1
  mutable std::unordered_map<char32_t, Resolved> _resolved;
  mutable std::vector<Resolved> _latin;  // resolved code points below LATIN_CACHE (face set = known)
  mutable std::vector<bool> _latin_known;
  mutable std::unordered_map<uint64_t, GlyphBitmap> _bitmaps;
  mutable std::unordered_map<uint32_t, int16_t> _kerning;  // glyph pair -> font units
};

}  // namespace zel
