// The canvas's transform, opacity and clip stacks as the recording canvas sees them, and how the
// batch canvas groups its geometry into draw commands.
#include <gtest/gtest.h>

#include "engine/canvas/batch_canvas.hpp"
#include "engine/canvas/recording_canvas.hpp"

namespace zel {
namespace {

void expect_near(glm::vec2 a, glm::vec2 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
}

TEST(CanvasState, TransformsComposeAndPopBackInOrder) {
  RecordingCanvas c;
  c.push_translate({100, 50});
  c.push_rotate(3.14159265f / 2, {10, 0});  // a quarter turn about (10, 0): clockwise on screen
  c.push_scale({2, 3});
  c.draw_line({1, 1}, {0, 0}, Color(1.0f), 1);
  c.pop_transform();
  c.draw_line({1, 1}, {0, 0}, Color(1.0f), 1);
  c.pop_transform();
  c.pop_transform();
  c.pop_transform();  // beyond what was pushed: ignored
  c.draw_line({1, 1}, {0, 0}, Color(1.0f), 1);
  const auto& ops = c.ops();
  // (1, 1) scaled to (2, 3); turned about (10, 0) to (7, -8); moved to (107, 42).
  expect_near(ops[0].points[0], {107, 42});
  expect_near(ops[0].points[1], {110, 40});
  expect_near(ops[1].points[0], {109, 41});
  expect_near(ops[2].points[0], {1, 1});
}

TEST(CanvasState, OpacityMultipliesDownTheStackAndFadesEveryColour) {
  RecordingCanvas c;
  c.push_opacity(0.5f);
  c.push_opacity(0.5f);
  c.fill_rect({0, 0, 1, 1}, {1, 0, 0, 0.8f});
  c.pop_opacity();
  TextStyle s;
  s.outline_size = 2;
  c.draw_text({0, 0}, "x", s);
  c.pop_opacity();
  c.fill_disc({0, 0}, 4, Color(1.0f));
  EXPECT_FLOAT_EQ(c.ops()[0].colors[0].a, 0.2f);
  EXPECT_FLOAT_EQ(c.ops()[1].colors[0].a, 0.5f);  // text
  EXPECT_FLOAT_EQ(c.ops()[1].colors[1].a, 0.5f);  // its outline
  EXPECT_FLOAT_EQ(c.ops()[2].colors[0].a, 1.0f);
}

TEST(CanvasState, ClipsIntersectAndOnlyWherePushed) {
  RecordingCanvas c;
  c.fill_rect({-50, -50, 500, 500}, Color(1.0f));  // nothing pushed: nothing clipped
  c.push_translate({10, 10});
  c.push_clip({0, 0, 100, 100});
  c.push_clip({50, 50, 100, 100});
  c.fill_rect({0, 0, 1, 1}, Color(1.0f));
  c.pop_clip();
  c.push_rotate(0.5f);
  c.push_clip({0, 0, 10, 10});  // turned: its bounding box in layer pixels, within the outer clip
  c.fill_rect({0, 0, 1, 1}, Color(1.0f));
  const auto& ops = c.ops();
  EXPECT_FALSE(ops[0].clipped);
  ASSERT_TRUE(ops[1].clipped);
  EXPECT_EQ(ops[1].clip, Rect2(60, 60, 50, 50));
  ASSERT_TRUE(ops[2].clipped);
  // The turned square spans x 5.2 .. 18.8 and y 10 .. 23.6; the outer clip starts at x 10.
  EXPECT_EQ(ops[2].clip.position, glm::vec2(10, 10));
  EXPECT_EQ(ops[2].clip.end(), glm::vec2(19, 24));
}

TEST(Batching, TextureAndClipChangesBreakBatchesWhileShapesJoinAny) {
  auto picture = Texture::from_image(Image::make(4, 4, 4, 255));
  BatchCanvas c;
  TextStyle s;
  c.draw_text({0, 20}, "Ab", s);
  c.fill_rect({0, 0, 10, 10}, Color(1.0f));  // solid: joins the text's batch
  c.draw_text({0, 40}, "cd", s);
  EXPECT_EQ(c.list().commands.size(), 1u);
  c.draw_texture(picture, {0, 0, 4, 4});  // another texture
  c.fill_disc({5, 5}, 3, Color(1.0f));   // joins the picture's batch
  EXPECT_EQ(c.list().commands.size(), 2u);
  c.push_clip({0, 0, 8, 8});
  c.fill_disc({5, 5}, 3, Color(1.0f));  // a new clip
  c.pop_clip();
  c.draw_texture(picture, {0, 0, 4, 4});
  const auto& cmds = c.list().commands;
  ASSERT_EQ(cmds.size(), 4u);
  EXPECT_EQ(cmds[1].texture, picture);
  EXPECT_TRUE(cmds[2].clipped);
  EXPECT_FALSE(cmds[3].clipped);
  uint32_t covered = 0;
  for (const auto& cmd : cmds) {
    EXPECT_EQ(cmd.first_index, covered);
    covered += cmd.index_count;
  }
  EXPECT_EQ(covered, c.list().indices.size());
}

TEST(Batching, FinishHandsOverTheListAndReusesItOnceReleased) {
  BatchCanvas c;
  c.fill_rect({0, 0, 10, 10}, Color(1.0f));
  auto first = c.finish();
  EXPECT_FALSE(first->empty());
  EXPECT_TRUE(c.list().empty());
  const DrawList* address = first.get();
  first.reset();
  c.finish();             // the empty list goes out, the released one comes back
  auto third = c.finish();
  EXPECT_EQ(third.get(), address);
  EXPECT_TRUE(third->empty());
}

TEST(Batching, ThinLinesFadeInsteadOfVanishing) {
  BatchCanvas c;
  c.draw_line({0, 0}, {10, 0}, Color(1.0f), 0.25f);
  uint32_t most = 0;
  for (const auto& v : c.list().vertices) most = std::max(most, v.color >> 24);
  EXPECT_NEAR(double(most), 0.25 * 255, 1.0);
}

}  // namespace
}  // namespace zel
