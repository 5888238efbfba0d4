// The canvas test card drawn offscreen on the software rasteriser, saved as PNG beside the test
// executable for people to look at, and checked at known pixels. Checks compare against wide
// colour bands so they hold across rasteriser versions.
#include <gtest/gtest.h>

#include <filesystem>

#include "canvas_card.hpp"
#include "engine/canvas/batch_canvas.hpp"
#include "engine/canvas/recording_canvas.hpp"
#include "engine/platform/window.hpp"

namespace zel {
namespace {

using test::build_folder;
using test::describe;
using test::near;
using test::px;
using test::Rgb;

// Each test draws the card afresh (CTest runs every test in its own process).
class CanvasCard : public ::testing::Test {
 protected:
  // Draws the card once into an image that the pixel tests then only read. A failed ASSERT here
  // makes GoogleTest skip the test body, which is why the tests dereference the window, fonts and
  // image without checking them.
  void SetUp() override {
    std::string why;
    win = test::pixel_window(card::WIDTH, card::HEIGHT, &why);
    ASSERT_TRUE(win) << why;
    fonts = std::make_unique<card::Fonts>(card::Fonts::load());
    BatchCanvas canvas;
    card::draw(canvas, *fonts, card::nine_patch_texture());
    FrameDescription f;
    // The frame clears to the card's own background colour, so every "nothing was drawn here"
    // check can compare against that one constant.
    f.environment.background_color = glm::vec3(card::BG);
    f.canvas_layers.push_back({0, canvas.finish()});
    auto img = test::draw_and_read(*win, f);
    ASSERT_TRUE(img);
    image = std::make_unique<Image>(std::move(*img));
  }
  // Kept after the first draw because some tests need more than the image: the glyph tests measure
  // or redraw with the fonts, and the backend comparison renders again through this window.
  std::unique_ptr<Window> win;
  std::unique_ptr<card::Fonts> fonts;
  std::unique_ptr<Image> image;
};

TEST_F(CanvasCard, IsSavedAsPngInTheBuildFolder) {
  std::string path = (build_folder() / "canvas_card.png").string();
  ASSERT_TRUE(images::save_png(*image, path).ok) << path;
  auto back = images::load(path);
  ASSERT_TRUE(back) << path;
  EXPECT_EQ(back->width, card::WIDTH);
  EXPECT_EQ(back->height, card::HEIGHT);
}

TEST_F(CanvasCard, RoundedBoxIsBackgroundOutsideItsRadiusAndFilledInside) {
  // Right and bottom edges are exclusive, so minus 3 mirrors plus 2: both are the third pixel in.
  // With a radius of 10, such a point is 8 * 1.41 = 11.3 from the arc's centre and so outside it.
  const Rect2& r = card::ROUNDED;
  // The corner pixel lies outside the radius; a point just inside the rounding is fill.
  glm::vec2 outside[4] = {{r.left() + 2, r.top() + 2}, {r.right() - 3, r.top() + 2}, {r.right() - 3, r.bottom() - 3},
                          {r.left() + 2, r.bottom() - 3}};
  for (glm::vec2 p : outside) EXPECT_TRUE(near(px(*image, p.x, p.y), card::BG)) << p.x << "," << p.y;
  // Half a radius in on both axes is 0.71 radii from the arc's centre, leaving 0.29 radii to the
  // arc. That remainder has to exceed the border width, or the probe would hit border instead of
  // fill.
  float in = card::ROUNDED_RADIUS * 0.5f;  // well inside the arc, beyond the 3-pixel border
  glm::vec2 inside[4] = {{r.left() + in, r.top() + in}, {r.right() - in, r.top() + in}, {r.right() - in, r.bottom() - in},
                         {r.left() + in, r.bottom() - in}};
  for (glm::vec2 p : inside) EXPECT_TRUE(near(px(*image, p.x, p.y), card::YELLOW)) << describe(px(*image, p.x, p.y));
}

TEST_F(CanvasCard, NinePatchThreeTimesItsTextureKeepsTheCornerColours) {
  const Rect2& r = card::NINE;
  struct {
    glm::vec2 at;
    Color color;
  } corners[] = {{{r.left() + 1, r.top() + 1}, {1, 0, 0, 1}},
                 {{r.right() - 2, r.top() + 1}, {0, 1, 0, 1}},
                 {{r.right() - 2, r.bottom() - 2}, {0, 0, 1, 1}},
                 {{r.left() + 1, r.bottom() - 2}, {1, 1, 1, 1}}};
  for (const auto& c : corners) {
    Rgb got = px(*image, c.at.x, c.at.y);
    EXPECT_TRUE(near(got, c.color, 10)) << c.at.x << "," << c.at.y << ": " << describe(got);
  }
  // The stretched edges and centre keep theirs too.
  EXPECT_TRUE(near(px(*image, r.center().x, r.top() + 1), {90 / 255.0f, 90 / 255.0f, 100 / 255.0f, 1}, 10));
  // The centre patch stretches on both axes, while the top edge probed before it stretches only
  // sideways.
  EXPECT_TRUE(near(px(*image, r.center().x, r.center().y), {40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 1}, 10));
}

TEST_F(CanvasCard, ConcaveStarLeavesBackgroundBetweenItsSpikes) {
  for (int k = 0; k < card::STAR_SPIKES; ++k) {
    // Minus a quarter turn points up, since y grows downwards. With nine spikes the tips are 40
    // degrees apart, and each gap lies 20 degrees past its tip.
    float spike = -card::PI / 2 + 2 * card::PI * float(k) / float(card::STAR_SPIKES);
    float between = spike + card::PI / float(card::STAR_SPIKES);
    glm::vec2 tip = card::STAR + glm::vec2(std::cos(spike), std::sin(spike)) * card::STAR_R * 0.7f;
    // At 0.8 of the radius the point is beyond the notch but still inside the line joining two
    // neighbouring tips (0.94 of the radius for nine spikes), so a fill that bridged the notch
    // would colour it.
    glm::vec2 gap = card::STAR + glm::vec2(std::cos(between), std::sin(between)) * card::STAR_R * 0.8f;
    EXPECT_TRUE(near(px(*image, tip.x, tip.y), card::PINK, 60)) << "spike " << k << ": " << describe(px(*image, tip.x, tip.y));
    EXPECT_TRUE(near(px(*image, gap.x, gap.y), card::BG)) << "gap " << k << ": " << describe(px(*image, gap.x, gap.y));
  }
}

TEST_F(CanvasCard, DashedOutlineBeginsADashAtEachCorner) {
  const Rect2& r = card::DASHED;
  glm::vec2 corners[4] = {r.position, {r.right(), r.top()}, r.end(), {r.left(), r.bottom()}};
  for (int i = 0; i < 4; ++i) {
    glm::vec2 dir = glm::normalize(corners[(i + 1) % 4] - corners[i]);
    // Both probes are measured from the edge's own corner: 4 pixels in falls in the first dash,
    // and the other is the middle of the first gap (13 for a dash of 10 and a gap of 6). A pattern
    // carried on round the corner would generally miss them.
    glm::vec2 start = corners[i] + dir * 4.0f, gap = corners[i] + dir * (card::DASH + card::GAP / 2);
    EXPECT_TRUE(near(px(*image, start.x, start.y), card::CYAN, 50)) << "corner " << i;
    EXPECT_TRUE(near(px(*image, gap.x, gap.y), card::BG)) << "corner " << i;
  }
}

TEST_F(CanvasCard, DiagonalGradientRunsFromItsFirstColourToItsSecond) {
  const Rect2& r = card::GRADIENT;
  Rgb start = px(*image, r.left() + 3, r.top() + 3), end = px(*image, r.right() - 4, r.bottom() - 4);
  EXPECT_TRUE(near(start, card::ORANGE, 25)) << describe(start);
  EXPECT_TRUE(near(end, card::CYAN, 25)) << describe(end);
  Rgb mid = px(*image, r.center().x, r.center().y);
  // The centre is halfway along the diagonal, so an even blend is expected; this catches a
  // gradient with correct ends but a wrong course between them.
  EXPECT_TRUE(near(mid, blend(card::ORANGE, card::CYAN, 0.5f), 25)) << describe(mid);
}

TEST_F(CanvasCard, DiscIsCutAtTheClipEdge) {
  // The probes stay 4 pixels clear of the edge on either side. The outer one only means something
  // while the unclipped disc would reach past it.
  float edge = card::CLIP.right();
  EXPECT_TRUE(near(px(*image, edge - 4, card::DISC.y), card::GREEN)) << describe(px(*image, edge - 4, card::DISC.y));
  EXPECT_TRUE(near(px(*image, edge + 4, card::DISC.y), card::BG)) << describe(px(*image, edge + 4, card::DISC.y));
  EXPECT_TRUE(near(px(*image, card::DISC.x - 20, card::DISC.y), card::GREEN));
}

TEST_F(CanvasCard, RotatedLabelRunsAlongItsTurnedBaseline) {
  auto bright = [&](glm::vec2 p) {
    Rgb c = px(*image, p.x, p.y);
    return c.r > 200 && c.g > 200 && c.b > 200;
  };
  // "up" is the direction turned a quarter towards the top of the screen: at angle 0, dir is (1,
  // 0) and up is (0, -1).
  glm::vec2 dir(std::cos(card::ROTATED_ANGLE), std::sin(card::ROTATED_ANGLE)), up(dir.y, -dir.x);
  int along = 0, level = 0;
  // Samples 102 steps along by 4 heights, 408 points, on the turned baseline and again on a level
  // one. The level grid starts 40 pixels further right, away from the start of the label where the
  // two baselines meet.
  for (float d = 8; d < 110; d += 1) {
    for (float h = 4; h < 16; h += 3) {
      along += bright(card::ROTATED + dir * d + up * h);
      level += bright(card::ROTATED + glm::vec2(d + 40, -h));
    }
  }
  EXPECT_GT(along, 60);
  // Fewer than a fifth as many hits are allowed on the level line: 100 along permits at most 19.
  // Text drawn without its rotation would fail this.
  EXPECT_LT(level * 5, along);
}

// The line at every size: the outline colour borders the glyphs from above in nearly every
// column where a glyph is, and both colours are there in quantity.
TEST_F(CanvasCard, OutlinedLineShowsItsOutlineAroundTheGlyphsAtEverySize) {
  const Font& font = *fonts->body;
  for (int i = 0; i < 5; ++i) {
    int size = card::LINE_SIZES[i];
    float base = card::LINE_BASELINES[i], outline = card::outline_for(size);
    float width = font.width(card::LINE, size);
    int columns = 0, bordered = 0, fill = 0, ring = 0;
    for (int x = int(card::LINE_X); x < int(card::LINE_X + width); ++x) {
      int top = -1;
      // Rows run from above the glyphs to below the baseline to take in descenders; at size 20
      // that is 22 pixels up and 6 down.
      for (int y = int(base - 1.1f * float(size)); y < int(base + 0.3f * float(size)); ++y) {
        Rgb c = px(*image, float(x), float(y));
        if (near(c, card::OUTLINE, 70)) ++ring;
        if (c.r > 200 && c.g > 170 && c.b > 170) {
          ++fill;
          // Rows are scanned downwards, so the first fill pixel is the column's topmost glyph
          // edge.
          if (top < 0) top = y;
        }
      }
      // Columns with no fill, such as spaces between words, have no edge to border and are left
      // out of the ratio.
      if (top < 0) continue;
      ++columns;
      // Searches the outline's whole pixels plus one row for the softened edge: an outline of 3
      // looks at the 4 rows directly above the glyph.
      for (int y = top - int(outline) - 1; y < top; ++y)
        if (near(px(*image, float(x), float(y)), card::OUTLINE, 70)) {
          ++bordered;
          break;
        }
    }
    SCOPED_TRACE(size);
    EXPECT_GT(columns, int(width * 0.3f));
    EXPECT_GT(bordered, columns * 9 / 10);
    EXPECT_GT(fill, size * 8);
    EXPECT_GT(ring, fill / 2);
  }
}

TEST_F(CanvasCard, EveryGlyphOfTheCardComesFromAFont) {
  RecordingCanvas rec;
  card::draw(rec, *fonts, card::nine_patch_texture());
  int lines = 0;
  for (const CanvasOp* op : rec.ops_of(CanvasOp::Kind::Text)) {
    // Adds one for each text operation holding exactly the sample line, which the card draws once
    // per size.
    lines += op->text == card::LINE;
    for (const PlacedGlyph& g : op->glyphs) EXPECT_NE(g.face, nullptr) << op->text << " U+" << std::hex << uint32_t(g.code_point);
  }
  EXPECT_EQ(lines, 5);
  // The batch canvas keeps its own count of missing glyphs, so the card is drawn again to check
  // that path as well as the recorded one.
  BatchCanvas batch;
  card::draw(batch, *fonts, card::nine_patch_texture());
  EXPECT_EQ(batch.missing_glyphs(), 0u);
}

TEST_F(CanvasCard, NullBackendCountsWhatTheGlBackendDraws) {
  BatchCanvas canvas;
  card::draw(canvas, *fonts, card::nine_patch_texture());
  FrameDescription f;
  f.canvas_layers.push_back({0, canvas.finish()});
  // Both backends get the same frame and the same settings, so any difference in the counts comes
  // from the counting itself. The GL figures are copied before the null backend runs.
  win->renderer().render(f);
  RenderStats gl = win->renderer().stats();
  auto null = make_null_backend(win->renderer().settings());
  null->render(f);
  RenderStats counted = null->stats();
  EXPECT_EQ(counted.draw_calls, gl.draw_calls);
  EXPECT_EQ(counted.primitives, gl.primitives);
  // Without a floor, two backends that both counted nothing would agree and pass.
  EXPECT_GT(counted.primitives, 1000u);
}

}  // namespace
}  // namespace zel
