// The widget gallery drawn offscreen at 1280 x 720 on the software rasteriser, saved as PNG in
// the build folder for people to look at, and checked at a few pixels: the nine-patch panel's
// corners and fill, the tint of each button state, the focus frame outside its button, the
// header's text and the tooltip.
#include <gtest/gtest.h>

#include "engine/platform/window.hpp"
#include "ui_gallery.hpp"

namespace zel {
namespace {

using test::build_folder;
using test::describe;
using test::near;
using test::px;
using test::Rgb;

class Gallery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    win = test::pixel_window(gallery::WIDTH, gallery::HEIGHT, &why);
    ASSERT_TRUE(win) << why;
    scene = std::make_unique<test::UiScene>(glm::vec2(gallery::WIDTH, gallery::HEIGHT));
    marks = gallery::build(*scene);
    scene->frame();
    marks.focused->grab_focus();
    // The mouse rests on one button until its tooltip shows.
    scene->move_mouse(marks.hovered->global_rect().center());
    for (int i = 0; i < 40; ++i) scene->frame();
    FrameDescription f;
    f.environment.background_color = glm::vec3(gallery::BG);
    scene->ui().draw(f);
    auto img = test::draw_and_read(*win, f);
    ASSERT_TRUE(img);
    image = std::make_unique<Image>(std::move(*img));
  }
  std::unique_ptr<Window> win;
  std::unique_ptr<test::UiScene> scene;
  gallery::Marks marks;
  std::unique_ptr<Image> image;
};

TEST_F(Gallery, IsSavedAsPngInTheBuildFolder) {
  std::string path = (build_folder() / "ui_gallery.png").string();
  ASSERT_TRUE(images::save_png(*image, path).ok) << path;
  auto back = images::load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, gallery::WIDTH);
  EXPECT_EQ(back->height, gallery::HEIGHT);
}

TEST_F(Gallery, NinePatchPanelKeepsItsRoundedCornersRimAndTintedFill) {
  const Rect2 r = marks.ink_panel->global_rect();
  ASSERT_GT(r.size.y, 300.0f);  // stretched well beyond its 64-pixel texture
  // The texture's corner is outside its rounding: the background shows.
  EXPECT_TRUE(near(px(*image, r.left() + 1, r.top() + 1), gallery::BG, 12)) << describe(px(*image, r.left() + 1, r.top() + 1));
  EXPECT_TRUE(near(px(*image, r.right() - 2, r.bottom() - 2), gallery::BG, 12));
  // The rim, darker than the fill, along the stretched edges; the fill is the tint.
  const Color rim = gallery::PURPLE * glm::vec4(0.55f, 0.55f, 0.55f, 1.0f);
  Rgb left_edge = px(*image, r.left() + 2, r.center().y);
  EXPECT_TRUE(near(left_edge, rim, 25)) << describe(left_edge);
  Rgb fill = px(*image, r.left() + 10, r.center().y);
  EXPECT_TRUE(near(fill, gallery::PURPLE, 12)) << describe(fill);
}

TEST_F(Gallery, EachButtonStateShowsItsOwnTint) {
  const Color yellow = gallery::YELLOW, paper = gallery::PAPER;
  const Color want[5] = {yellow, blend(yellow, paper, 0.27f), blend(yellow, paper, 0.44f), blend(yellow, paper, 0.44f),
                         gallery::LOCKED};
  for (int v = 0; v < 2; ++v) {
    for (int i = 0; i < 5; ++i) {
      const Rect2 r = marks.states[v][i]->global_rect();
      // Just inside the rim, left of the caption.
      Rgb got = px(*image, r.left() + 6, r.center().y);
      if (v == 0) {
        EXPECT_TRUE(near(got, want[i], 14)) << gallery::STATE_NAMES[i] << ": " << describe(got);
      }
      if (i > 0) {
        Rgb before = px(*image, marks.states[v][i - 1]->global_rect().left() + 6, r.center().y);
        bool same = before.r == got.r && before.g == got.g && before.b == got.b;
        EXPECT_EQ(same, i == 3) << "variant " << v << " state " << gallery::STATE_NAMES[i];  // pressed = hover-pressed
      }
    }
  }
}

TEST_F(Gallery, FocusFrameIsDrawnOutsideTheFocusedButton) {
  const Rect2 r = marks.focused->global_rect();
  int cyan = 0, samples = 0;
  for (float x = r.left() + 12; x < r.right() - 12; x += 7, ++samples) {
    // The frame's 2-pixel border lies in the 2 pixels just outside the button.
    cyan += near(px(*image, x, r.top() - 1.0f), gallery::CYAN, 60);
    cyan += near(px(*image, x, r.bottom() + 1.0f), gallery::CYAN, 60);
  }
  EXPECT_GT(cyan, samples * 2 * 9 / 10);
  // No frame around a button without the focus.
  const Rect2 q = marks.hovered->global_rect();
  EXPECT_FALSE(near(px(*image, q.center().x, q.top() - 1.0f), gallery::CYAN, 60));
}

TEST_F(Gallery, HeaderTextAndTheTooltipAreThere) {
  const Rect2 h = marks.header->global_rect();
  int paper = 0, ink = 0;
  for (float y = h.top(); y < h.bottom(); y += 1)
    for (float x = h.left(); x < h.left() + 300; x += 2) {
      Rgb c = px(*image, x, y);
      paper += near(c, gallery::PAPER, 30);
      ink += near(c, gallery::INK, 12);
    }
  EXPECT_GT(paper, 400);
  EXPECT_GT(ink, 200);  // its outline
  EXPECT_EQ(scene->ui().shown_tooltip(), "Dica: aparece após uma pausa do ponteiro");
  // The tooltip's dark panel lies below and right of the pointer, over the buttons.
  const glm::vec2 at = marks.hovered->global_rect().center() + glm::vec2(20, 26);
  EXPECT_TRUE(near(px(*image, at.x, at.y), color_hex("#111218"), 12)) << describe(px(*image, at.x, at.y));
}

}  // namespace
}  // namespace zel
