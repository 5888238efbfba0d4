// Fonts and text without GL: the shipped fonts' coverage, measuring, the fallback chain, the
// missing-glyph box, wrapping, the glyph cache, and unreadable font files.
#include <gtest/gtest.h>

#include <fstream>

#include "canvas_card.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "engine/canvas/batch_canvas.hpp"
#include "engine/canvas/recording_canvas.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Drives fonts from file to laid-out glyphs and on to canvas output, with no window opened. Layout
// fills a list of PlacedGlyph, and the tests read from `face` which font supplied a glyph, null
// standing for the missing-glyph box. Bitmaps lie in atlas pages reached through static Font
// calls, and the count of rasterised glyphs is static too, so the cache test compares counts
// before and after a step instead of expecting fixed ones. The drawing tests then look at recorded
// operations, line positions or raw vertices.
const char* const SHIPPED[] = {
    "game/assets/ui/graffiti/lato-display.ttf", "game/assets/ui/graffiti/lato-text.ttf",
    "game/assets/ui/graffiti/marker.ttf",       "game/assets/ui/graffiti/condensed.ttf",
    "game/assets/fonts/DejaVuSans.ttf",
};

class ShippedFont : public ::testing::TestWithParam<const char*> {};

// has_glyph answers for the face alone, without its fallbacks, so a letter missing from one file
// cannot be hidden by the default font.
TEST_P(ShippedFont, HasThePortugueseAlphabetWithItsAccentsInBothCases) {
  console::Capture quiet;
  FontPtr font = Font::load(GetParam());
  ASSERT_TRUE(font->valid()) << GetParam();
  EXPECT_TRUE(quiet.warnings().empty());
  std::string lower = "abcdefghijklmnopqrstuvwxyzáàâãéêíóôõúüç";
  // The capitals come from utf8::upper, so this also relies on it mapping accented letters such as
  // ç to Ç.
  for (const std::string& letters : {lower, utf8::upper(lower)})
    for (char32_t cp : utf8::decode(letters))
      EXPECT_TRUE(font->has_glyph(cp)) << GetParam() << " lacks " << utf8::encode({cp});
}

TEST_P(ShippedFont, RasterisesItsLettersAsCoverageAndDistanceField) {
  FontPtr font = Font::load(GetParam());
  std::vector<PlacedGlyph> glyphs;
  font->layout("AÇÃOgjéõ", 24, glyphs);
  for (const PlacedGlyph& g : glyphs) {
    // A glyph index only means something in the face that supplied it, so the face must be this
    // font before its bitmap is asked for below.
    ASSERT_EQ(g.face, font.get());
    for (GlyphKind kind : {GlyphKind::Coverage, GlyphKind::Distance}) {
      const GlyphBitmap& b = font->bitmap(g.glyph, 24, kind, 4);
      // Asserted, not just expected: a negative page cast to size_t below would index far outside
      // the page list.
      ASSERT_GE(b.page, 0) << utf8::encode({g.code_point});
      EXPECT_GT(b.size.x, 2.0f);
      EXPECT_GT(b.size.y, 2.0f);
      // The bitmap's pixels hold ink: the glyph's own, or inside its outline in the distance field.
      const Image& page = Font::atlas_pages()[size_t(b.page)]->image;
      int inked = 0;
      // uv0 and uv1 are fractions of the page, so multiplying by its width and height gives the
      // glyph's pixel rectangle.
      for (int y = int(b.uv0.y * float(page.height)); y < int(b.uv1.y * float(page.height)); ++y)
        for (int x = int(b.uv0.x * float(page.width)); x < int(b.uv1.x * float(page.width)); ++x)
          inked += *page.at(x, y) > 128;
      EXPECT_GT(inked, 4) << utf8::encode({g.code_point});
    }
  }
}

TEST_P(ShippedFont, TextGrowsWithItsSize) {
  FontPtr font = Font::load(GetParam());
  float last = 0, last_height = 0;
  // The sizes must stay in ascending order, because each result is compared with the one before
  // it.
  for (int size : {8, 12, 17, 24, 32, 48, 74}) {
    TextMetrics m = font->measure("Transição", size);
    EXPECT_GT(m.width, last) << size;
    EXPECT_GT(m.line_height, last_height) << size;
    EXPECT_GT(m.ascent, 0.0f);
    EXPECT_GT(m.descent, 0.0f);
    // The line height may exceed ascent plus descent by a gap but not fall below it; 0.01 absorbs
    // float rounding.
    EXPECT_GE(m.line_height, m.ascent + m.descent - 0.01f);
    last = m.width;
    last_height = m.line_height;
  }
}

// gtest accepts only letters, digits and underscores in parameter names, so "lato-display" becomes
// "lato_display". The file stems must stay distinct after this change, since duplicate names are
// rejected.
INSTANTIATE_TEST_SUITE_P(Fonts, ShippedFont, ::testing::ValuesIn(SHIPPED), [](const auto& info) {
  std::string n = std::filesystem::path(info.param).stem().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(FontFallback, SignsLatoLacksComeFromTheDefaultFont) {
  FontPtr lato = Font::load("game/assets/ui/graffiti/lato-text.ttf");
  ASSERT_FALSE(lato->has_glyph(U'⚠'));
  std::vector<PlacedGlyph> glyphs;
  lato->layout("⚠ 2ª", 17, glyphs);
  // One glyph per code point, the space included: the sign is 0, the space 1, the digit 2 and the
  // ordinal 3.
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[0].face, Font::default_font().get());
  EXPECT_EQ(glyphs[2].face, lato.get());
  EXPECT_EQ(glyphs[3].face, lato.get());
  EXPECT_GT(glyphs[0].advance, 0.0f);
}

TEST(FontFallback, AFontsOwnFallbacksComeBeforeTheDefault) {
  FontPtr marker = Font::load("game/assets/ui/graffiti/marker.ttf");
  FontPtr condensed = Font::load("game/assets/ui/graffiti/condensed.ttf");
  std::vector<PlacedGlyph> glyphs;
  marker->layout("→", 20, glyphs);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].face, Font::default_font().get());
  marker->set_fallbacks({condensed});
  // Emptied so that glyphs[0] can only come from the second layout, made after the fallback was
  // set.
  glyphs.clear();
  marker->layout("→", 20, glyphs);
  EXPECT_EQ(glyphs[0].face, condensed.get());
}

TEST(FontFallback, MissingCodePointsAndMalformedBytesLayOutAsBoxes) {
  FontPtr lato = Font::load("game/assets/ui/graffiti/lato-text.ttf");
  std::vector<PlacedGlyph> glyphs;
  // A stray byte, a cut sequence (a box per byte), a parrot no font has.
  lato->layout("a\xff" "b\xe2\x82" "c\U0001F99C", 20, glyphs);
  // a, one stray byte, b, two bytes of the cut sequence, c and the parrot make seven. The literal
  // is split after each escape because b and c are hex digits and would be read as part of it.
  ASSERT_EQ(glyphs.size(), 7u);
  std::vector<bool> boxes;
  for (const auto& g : glyphs) boxes.push_back(g.face == nullptr);
  EXPECT_EQ(boxes, (std::vector<bool>{false, true, false, true, true, false, true}));
  EXPECT_FLOAT_EQ(glyphs[1].advance, Font::box_advance(20));

  BatchCanvas canvas;
  canvas.draw_text({10, 40}, "a\xff" "b", {lato, 20});
  EXPECT_EQ(canvas.missing_glyphs(), 1u);
  // Two triangles for each of the two letter quads make 4; the box's outline has to add more than
  // 8 to these.
  EXPECT_GT(canvas.list().triangle_count(), 2u * 2 + 8);  // two glyph quads and the box's outline
}

TEST(FontMetrics, KerningTightensPairsAndWidthsAddUp) {
  FontPtr lato = Font::load("game/assets/ui/graffiti/lato-display.ttf");
  float av = lato->width("AV", 40), a = lato->width("A", 40), v = lato->width("V", 40);
  // The pair must be over a pixel narrower than its letters apart, so rounding alone cannot pass
  // for kerning.
  EXPECT_LT(av, a + v - 1.0f);
  EXPECT_FLOAT_EQ(lato->width("", 40), 0.0f);
  // The width of several lines is that of the widest, here the first.
  EXPECT_FLOAT_EQ(lato->measure("AV\nA", 40).width, av);
}

// Widths are given in multiples of a letter's own width, so the cases hold whatever that letter
// measures in the default font. `unit` comes last with a default so that most cases can leave it
// out.
struct WrapCase {
  const char* name;
  std::string text;
  float width_in_units;  // the line width, in widths of `unit`
  TextWrap mode;
  std::vector<std::string> lines;
  const char* unit = "m";
};

// gtest finds this by overload and prints the case's name in failures instead of its raw bytes.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class TextWrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TextWrapping, BreaksWhereTheRuleSays) {
  const WrapCase& c = GetParam();
  FontPtr font = Font::default_font();
  float w = font->width(c.unit, 20) * c.width_in_units;
  std::vector<std::string> got;
  for (const auto& l : font->wrap(c.text, 20, w, c.mode)) {
    got.push_back(l.text);
    // Only these lines are promised to fit. TextWrap::Word leaves a lone long word whole, as with
    // eight m in a width of four, so its lines are checked only when they hold a space;
    // TextWrap::None never breaks to fit.
    if (c.mode == TextWrap::WordSmart || (c.mode == TextWrap::Word && l.text.find(' ') != std::string::npos)) {
      EXPECT_LE(l.width, w + 0.01f) << l.text;
    }
    EXPECT_NEAR(l.width, font->width(l.text, 20), 0.5f);
  }
  EXPECT_EQ(got, c.lines);
}

// At 5.6 units "mm mm" fits with its space, while a third pair would need six units for the
// letters alone. At 4 units a line of exactly four m still fits, so eight split into four and
// four. At 4.5 units four ç fit and a fifth does not; each takes two bytes, so a split counted in
// bytes would show.
INSTANTIATE_TEST_SUITE_P(
    Wrap, TextWrapping,
    ::testing::Values(
        WrapCase{"none keeps lines whole", "um dois três\nquatro", 3, TextWrap::None, {"um dois três", "quatro"}},
        WrapCase{"word breaks between words", "mm mm mm", 5.6f, TextWrap::Word, {"mm mm", "mm"}},
        WrapCase{"word keeps a long word whole", "a mmmmmmmm b", 4, TextWrap::Word, {"a", "mmmmmmmm", "b"}},
        WrapCase{"smart splits only the word that alone does not fit", "a mmmmmmmm bb", 4, TextWrap::WordSmart,
                 {"a", "mmmm", "mmmm", "bb"}},
        WrapCase{"smart moves a word that fits alone to the next line", "mm mmm", 4, TextWrap::WordSmart,
                 {"mm", "mmm"}},
        WrapCase{"smart splits between code points, never inside one", "ççççççç", 4.5f, TextWrap::WordSmart,
                 {"çççç", "ççç"}, "ç"},
        WrapCase{"newlines always break", "mm\n\nmm", 10, TextWrap::Word, {"mm", "", "mm"}}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST(GlyphCache, ASecondIdenticalFrameRasterisesNoGlyph) {
  card::Fonts fonts = card::Fonts::load();
  auto nine = card::nine_patch_texture();
  BatchCanvas canvas;
  card::draw(canvas, fonts, nine);
  auto first = canvas.finish();
  // Read after the first card, which may rasterise glyphs itself; from here on the same card must
  // find them all in the cache.
  uint64_t before = Font::rasterised_count();
  card::draw(canvas, fonts, nine);
  auto second = canvas.finish();
  EXPECT_EQ(Font::rasterised_count(), before);
  EXPECT_EQ(second->vertices.size(), first->vertices.size());
  // A new size is rasterised once, then found.
  canvas.draw_text({0, 50}, "Ação", {fonts.body, 37});
  uint64_t after_new = Font::rasterised_count();
  // Size is part of what the cache looks up: the same font at 37 needs new bitmaps.
  EXPECT_GT(after_new, before);
  canvas.draw_text({0, 90}, "Ação", {fonts.body, 37});
  EXPECT_EQ(Font::rasterised_count(), after_new);
}

struct BadFile {
  const char* name;
  int kind;  // 0 truncated, 1 garbage, 2 empty, 3 missing
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class UnreadableFont : public ::testing::TestWithParam<BadFile> {};

// The four kinds share one path and one set of expectations: however the file fails, the font is
// invalid but still usable through the default font.
TEST_P(UnreadableFont, GivesOneWarningAndTextInTheFallback) {
  test::TempDir tmp;
  auto path = tmp / "bad.ttf";
  auto good = files::read_bytes(*paths::packaged("game/assets/ui/graffiti/lato-text.ttf"));
  ASSERT_TRUE(good);
  std::string bytes;
  if (GetParam().kind == 0) bytes.assign(good->begin(), good->begin() + long(good->size() / 3));
  if (GetParam().kind == 1) {
    // A fixed seed gives the same garbage on every run. The unsigned product wraps by definition,
    // and the top byte is taken because the low bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) bytes += char((x = x * 1103515245u + 12345u) >> 24);
    // The length is passed explicitly because the literal starts with a zero byte and would
    // otherwise give an empty string.
    bytes.replace(0, 4, std::string("\0\1\0\0", 4));  // looks like TrueType at first sight
  }
  // An empty file is still created for kind 2, while kind 3 leaves the path without one. The
  // stream closes at the end of the block, so the bytes are written out before the font is loaded.
  if (GetParam().kind != 3) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  console::Capture capture;
  FontPtr font = Font::load(path.string());
  EXPECT_EQ(capture.warnings().size(), 1u);
  EXPECT_FALSE(font->valid());
  std::vector<PlacedGlyph> glyphs;
  font->layout("Ação ⚠", 20, glyphs);
  ASSERT_EQ(glyphs.size(), 6u);
  for (const auto& g : glyphs) EXPECT_EQ(g.face, Font::default_font().get());
  EXPECT_GT(font->width("Ação", 20), 20.0f);
  EXPECT_GT(font->ascent(20), 0.0f);
  BatchCanvas canvas;
  canvas.draw_text({0, 30}, "Ação", {font, 20, Color(1.0f), 2.0f});
  EXPECT_EQ(canvas.missing_glyphs(), 0u);
  // Still the single warning from loading: layout, measuring and outlined drawing must not repeat
  // it.
  EXPECT_EQ(capture.warnings().size(), 1u);
}

// These names go to gtest unfiltered, so they must stay plain words without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableFont,
                         ::testing::Values(BadFile{"truncated", 0}, BadFile{"garbage", 1}, BadFile{"empty", 2},
                                           BadFile{"missing", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextDrawing, UppercaseStyleDrawsPortugueseCapitals) {
  RecordingCanvas canvas;
  TextStyle style{nullptr, 20};
  style.uppercase = true;
  // Covers both entry points, since single-line and boxed text must each apply the style.
  canvas.draw_text({0, 0}, "transição", style);
  canvas.draw_text_box({0, 0, 300, 100}, "ação", style);
  EXPECT_EQ(canvas.ops()[0].text, "TRANSIÇÃO");
  EXPECT_EQ(canvas.ops()[1].text, "AÇÃO");
}

TEST(TextDrawing, BoxLinesAreAlignedAndPlacedInTheBox) {
  FontPtr font = Font::default_font();
  TextStyle style{font, 20};
  Rect2 box{10, 20, 200, 300};
  for (HAlign h : {HAlign::Left, HAlign::Center, HAlign::Right})
    for (VAlign v : {VAlign::Top, VAlign::Center, VAlign::Bottom}) {
      auto lines = layout_text_box(box, "um dois três quatro cinco seis sete", style, {h, v, TextWrap::Word});
      ASSERT_GT(lines.size(), 1u);
      // n baselines are n - 1 line heights apart, with one ascent above the first and one descent
      // below the last. Three lines thus take two line heights plus ascent and descent, not three
      // line heights.
      float block = font->line_height(20) * float(lines.size() - 1) + font->ascent(20) + font->descent(20);
      float top = lines[0].baseline.y - font->ascent(20);
      float expect_top = v == VAlign::Top ? box.top() : v == VAlign::Center ? box.center().y - block / 2 : box.bottom() - block;
      EXPECT_NEAR(top, expect_top, 0.01f);
      for (const auto& l : lines) {
        float expect_x = h == HAlign::Left ? box.left() : h == HAlign::Center ? box.center().x - l.width / 2 : box.right() - l.width;
        EXPECT_NEAR(l.baseline.x, expect_x, 0.01f) << l.text;
        EXPECT_LE(l.width, box.size.x);
      }
    }
}

TEST(TextDrawing, OutlineAndShadowAreDrawnBeneathTheFill) {
  FontPtr lato = Font::load("game/assets/ui/graffiti/lato-text.ttf");
  BatchCanvas canvas;
  TextStyle s{lato, 24, Color(1.0f), 3.0f, Color(0, 0, 0, 1), {2, 2}, Color(0, 0, 0, 0.5f)};
  canvas.draw_text({0, 40}, "Ok", s);
  const DrawList& l = canvas.list();
  // Quads are stored in drawing order, two per layer: 0 and 1 are the shadow, 2 and 3 the outline,
  // 4 and 5 the fill.
  ASSERT_EQ(l.vertices.size(), 3u * 2 * 4);  // shadow, outline and fill quads for two glyphs
  auto mode = [&](size_t quad) { return VertexMode(l.vertices[quad * 4].mode); };
  EXPECT_EQ(mode(0), VertexMode::Distance);  // the outlined shadow
  EXPECT_EQ(mode(2), VertexMode::Distance);  // the outline
  EXPECT_EQ(mode(4), VertexMode::Coverage);  // the fill, last
  // Vertex 8 opens quad 2, the outline of the same glyph, so the two corners differ in x by the
  // shadow offset alone.
  EXPECT_EQ(l.vertices[0].pos.x - l.vertices[8].pos.x, 2.0f);  // the shadow moved by its offset
  // Distance and coverage quads share one command, because the mode is carried by each vertex.
  EXPECT_EQ(l.commands.size(), 1u);
}

}  // namespace
}  // namespace zel
