// What the widgets draw, on the recording canvas: labels (wrap rules, upper case, clipping,
// the share of characters shown, alignment), image fits, atlas regions and sub-viewport
// pictures, modulate passing to children, and custom drawing.
#include <gtest/gtest.h>

#include "core/utf8.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

// Copies the strings out in drawing order, so a caller can pass the temporary that draw() returns.
std::vector<std::string> drawn_texts(const RecordingCanvas& c) {
  std::vector<std::string> out;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) out.push_back(op->text);
  return out;
}

TEST(UiLabel, WordWrapKeepsALongWordWholeAndWordSmartSplitsIt) {
  UiScene s;
  auto* word = s.add<TextLabel>("a pneumoultramicroscopicossilicovulcanoconiótico b");
  word->set_wrap(TextWrap::Word);
  word->set_size({120, 0});
  auto* smart = s.add<TextLabel>(word->text());
  smart->set_wrap(TextWrap::WordSmart);
  smart->set_rect({0, 200, 120, 0});
  s.frame();
  const auto& wl = word->lines();
  // The three lines are "a", the long word and "b": Word breaks at spaces only, so the middle line
  // is wider than the 120 box.
  ASSERT_EQ(wl.size(), 3u);
  EXPECT_GT(wl[1].width, 120.0f);  // overflows, whole
  EXPECT_GT(smart->lines().size(), 3u);
  for (const auto& l : smart->lines()) EXPECT_LE(l.width, 120.0f) << l.text;
  EXPECT_EQ(word->combined_minimum_size().x, 0.0f);  // wrapped labels need no width
}

TEST(UiLabel, UpperCasesClipsAndShowsAShareOfItsCharacters) {
  UiScene s;
  auto* label = s.add<TextLabel>("transição de movimento");
  label->set_uppercase(true);
  label->set_rect({10, 10, 400, 40});
  auto texts = drawn_texts(s.draw());
  ASSERT_EQ(texts.size(), 1u);
  // Ç and Ã take two bytes each in UTF-8, so a byte-wise upper-casing that knew only ASCII would
  // leave them small and fail here.
  EXPECT_EQ(texts[0], "TRANSIÇÃO DE MOVIMENTO");
  // Measured before clipping is switched on, because clipping brings the minimum width to 0. The
  // test's last check uses it to show that the text really overflows 60.
  const float full = label->combined_minimum_size().x;

  // Typing: the lines are laid out for the whole text and drawn up to the share shown.
  auto* typed = s.add<TextLabel>("Você chegou na roda. Mostra o que sabe!");
  typed->set_wrap(TextWrap::Word);
  typed->set_rect({10, 100, 160, 0});
  typed->set_visible_ratio(0.0f);
  EXPECT_EQ(drawn_texts(s.draw()).size(), 1u);  // only the first label
  s.frame();
  const auto lines = typed->lines();
  ASSERT_GE(lines.size(), 2u);
  typed->set_visible_ratio(0.5f);
  auto rec_half = s.draw();
  auto ops = rec_half.ops_of(CanvasOp::Kind::Text);
  // Drops the upper-case label's op, first because that label was added first. The remaining ops
  // match the laid-out lines by index.
  ops.erase(ops.begin());
  std::size_t chars = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // Counts characters, not bytes: the "ê" of "Você" is one character in two bytes. The sum must
    // be half of the character count, rounded down.
    chars += utf8::length(ops[i]->text);
    EXPECT_EQ(lines[i].text.rfind(ops[i]->text, 0), 0u) << ops[i]->text;  // a start of its line
    EXPECT_EQ(ops[i]->points[0], lines[i].baseline + glm::vec2(10, 100));  // where the whole line is
  }
  EXPECT_EQ(chars, typed->character_count() / 2);
  typed->set_visible_ratio(1.0f);
  EXPECT_EQ(typed->visible_characters(), typed->character_count());

  // Clipping: no width needed, the text cut at the rectangle.
  label->set_clip_text(true);
  EXPECT_EQ(label->combined_minimum_size().x, 0.0f);
  label->set_size({60, 40});
  auto rec = s.draw();
  const CanvasOp* t = rec.ops_of(CanvasOp::Kind::Text)[0];
  EXPECT_TRUE(t->clipped);
  EXPECT_EQ(t->clip, Rect2(10, 10, 60, 40));
  EXPECT_GT(full, 60.0f);
}

TEST(UiLabel, AlignsItsLinesInItsRectangle) {
  UiScene s;
  auto* label = s.add<TextLabel>("PRONTO");
  label->set_halign(HAlign::Center);
  label->set_valign(VAlign::Bottom);
  label->set_rect({0, 0, 300, 100});
  s.frame();
  const TextBoxLine& l = label->lines()[0];
  EXPECT_NEAR(l.baseline.x, (300 - l.width) / 2, 0.5f);
  const Font& f = label->text_style().face();
  EXPECT_NEAR(l.baseline.y, 100 - f.descent(label->text_style().size), 0.5f);
}

TexturePtr image(int w, int h) { return Texture::from_image(Image::make(w, h, 4, 255), false); }

// One expected quad per index: dest holds its rectangle, uv the part of the image shown, as x, y,
// width and height in shares of the image. Both lists need the same length, since the test indexes
// them together.
struct FitCase {
  const char* name;
  ImageFit fit;
  std::vector<Rect2> dest;
  std::vector<glm::vec4> uv;
};

class ImageFits : public ::testing::TestWithParam<FitCase> {};

// A 100 x 50 image in a 200 x 200 box at (0, 0).
TEST_P(ImageFits, PlaceTheImageInTheBox) {
  const FitCase& c = GetParam();
  UiScene s;
  auto* box = s.add<ImageBox>(image(100, 50));
  box->set_fit(c.fit);
  box->set_ignore_image_size(true);
  box->set_size({200, 200});
  auto rec = s.draw();
  auto quads = rec.ops_of(CanvasOp::Kind::Texture);
  ASSERT_EQ(quads.size(), c.dest.size());
  for (std::size_t i = 0; i < quads.size(); ++i) {
    EXPECT_EQ(quads[i]->rect, c.dest[i]) << i;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(quads[i]->region[k], c.uv[i][k], 1e-5) << i << "/" << k;
  }
}

// FitCentred scales by the smaller ratio, min(200 / 100, 200 / 50) = 2, giving 200 x 100 with 50
// left above and below. CoverCentred takes the larger, 4, giving 400 x 200: the box shows 200 /
// 400 = 0.5 of the width, starting at 0.25. Tile repeats the unscaled image in 2 columns and 4
// rows, row by row.
INSTANTIATE_TEST_SUITE_P(
    Fits, ImageFits,
    ::testing::Values(
        FitCase{"Stretch", ImageFit::Stretch, {{0, 0, 200, 200}}, {{0, 0, 1, 1}}},
        FitCase{"FitCentred", ImageFit::FitCentred, {{0, 50, 200, 100}}, {{0, 0, 1, 1}}},
        FitCase{"CoverCentred", ImageFit::CoverCentred, {{0, 0, 200, 200}}, {{0.25f, 0, 0.5f, 1}}},
        FitCase{"Tile", ImageFit::Tile,
                {{0, 0, 100, 50}, {100, 0, 100, 50}, {0, 50, 100, 50}, {100, 50, 100, 50}, {0, 100, 100, 50},
                 {100, 100, 100, 50}, {0, 150, 100, 50}, {100, 150, 100, 50}},
                {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiImage, AtlasRegionSizesTheBoxUnlessTheImageSizeIsIgnored) {
  UiScene s;
  auto* icon = s.add<ImageBox>(image(256, 128));
  EXPECT_EQ(icon->combined_minimum_size(), glm::vec2(256, 128));
  icon->set_region({64, 0, 64, 64});
  EXPECT_EQ(icon->combined_minimum_size(), glm::vec2(64, 64));
  auto rec = s.draw();
  const CanvasOp* q = rec.ops_of(CanvasOp::Kind::Texture)[0];
  EXPECT_EQ(q->region, glm::vec4(0.25f, 0.0f, 0.25f, 0.5f));
  EXPECT_EQ(q->rect, Rect2(0, 0, 64, 64));
  icon->set_ignore_image_size(true);
  EXPECT_EQ(icon->combined_minimum_size(), glm::vec2(0, 0));
}

TEST(UiImage, ViewportFollowsTheBoxAtItsShrinkFactorAndItsPictureIsShown) {
  UiScene s;
  auto* box = s.add<ImageBox>();
  auto* vp = box->make_child<SubViewport>();
  box->set_viewport(vp, 2.0f);
  box->set_rect({0, 0, 260, 300});
  s.frame();
  EXPECT_EQ(vp->width, 130);
  EXPECT_EQ(vp->height, 150);
  // A renderer made a target for it: the box draws its picture from then on.
  auto backend = make_null_backend({});
  {
    SceneRenderer renderer(*backend);
    renderer.draw(*s.tree.root(), [&](FrameDescription& f) { s.ui().draw(f); });
    // Guards the comparison at the end, which two null textures would pass as well.
    ASSERT_TRUE(vp->texture());
    FrameDescription f;
    s.ui().draw(f);
    auto rec = s.draw();
    auto quads = rec.ops_of(CanvasOp::Kind::Texture);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0]->texture, vp->texture());
  }
}

// Opacity passes to children, self-modulate does not; scale turns about the pivot.
class Marker : public Widget {
 public:
  // Filled in white, so the recorded colour is exactly the product of the modulates that apply.
  // The rectangle is in the widget's own coordinates.
  void draw(Canvas& c) override { c.fill_rect({{0, 0}, size()}, {1, 1, 1, 1}); }
};

TEST(UiWidget, ModulatePassesToChildrenSelfModulateDoesNotAndScaleTurnsAboutThePivot) {
  UiScene s;
  auto* parent = s.add<Marker>();
  parent->set_rect({100, 100, 100, 50});
  parent->set_modulate({1, 0.5f, 1, 0.5f});
  parent->set_self_modulate({0, 1, 1, 1});
  auto* child = parent->make_child<Marker>();
  child->set_rect({10, 10, 20, 20});
  auto rec = s.draw();
  auto rects = rec.ops_of(CanvasOp::Kind::Rect);
  ASSERT_EQ(rects.size(), 2u);
  // Its modulate times its self-modulate: (1 * 0, 0.5 * 1, 1 * 1, 0.5 * 1). The child, white
  // itself, gets the modulate alone.
  EXPECT_EQ(rects[0]->colors[0], Color(0, 0.5f, 1, 0.5f));
  EXPECT_EQ(rects[1]->colors[0], Color(1, 0.5f, 1, 0.5f));
  parent->set_pivot({0.5f, 0.5f});
  parent->set_scale({2.0f, 1.0f});
  rec = s.draw();
  // The pivot is a share of the size, so it lies at x = 100 + 0.5 * 100 = 150. Doubling the 50 on
  // each side gives 50 to 250, while y keeps 100 to 150.
  EXPECT_EQ(rec.ops_of(CanvasOp::Kind::Rect)[0]->points[0], glm::vec2(50, 100));
  EXPECT_EQ(rec.ops_of(CanvasOp::Kind::Rect)[0]->points[2], glm::vec2(250, 150));
  // The pointer finds the scaled widget where it is drawn.
  EXPECT_EQ(s.ui().widget_at({60, 110}), parent);
  // Its left edge, 40 left of the pivot, moves to 150 - 2 * 40 = 70, and its right edge, 20 left
  // of it, to 150 - 2 * 20 = 110.
  EXPECT_EQ(s.ui().widget_at({80, 120}), child);  // the child spans 70..110 across, twice its width
  EXPECT_EQ(s.ui().widget_at({130, 120}), parent);
}

}  // namespace
}  // namespace zel
