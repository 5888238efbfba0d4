// Style lookups: override, variant and its bases, the widget's kind, the nearest set up the
// tree, the default set; fonts falling back to the sets' default fonts; and changes of a set
// reaching the widgets under it.
#include <gtest/gtest.h>

#include "engine/ui/containers.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

const Color RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, GREEN{0, 1, 0, 1};

// An outer box with set A and, inside it, an inner box with set B.
struct Sets : UiScene {
  StyleSetPtr a = std::make_shared<StyleSet>(), b = std::make_shared<StyleSet>();
  Column* outer;
  Column* inner;
  Sets() {
    a->set_colour("TextLabel", "font_color", RED);
    a->add_variant("Title", "TextLabel");
    a->set_colour("Title", "font_color", BLUE);
    a->set_font_size("Title", "font_size", 30);
    a->add_variant("BigTitle", "Title");
    a->set_font_size("BigTitle", "font_size", 40);
    b->set_font_size("TextLabel", "font_size", 22);
    outer = add<Column>();
    outer->set_style_set(a);
    inner = outer->make_child<Column>();
    inner->set_style_set(b);
  }
};

struct LookupCase {
  const char* name;
  int place;  // 0: on the layer (no set), 1: under A, 2: under B under A
  const char* variant;
  bool colour_override;
  Color colour;
  int size;
};

class StyleLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(StyleLookup, FindsTheItemWhereTheOrderSays) {
  const LookupCase& c = GetParam();
  Sets s;
  Node* parent = c.place == 0 ? static_cast<Node*>(s.layer) : c.place == 1 ? s.outer : s.inner;
  auto* label = parent->make_child<TextLabel>("texto");
  label->set_variant(c.variant);
  if (c.colour_override) label->set_colour(GREEN);
  EXPECT_EQ(label->text_style().color, c.colour);
  EXPECT_EQ(label->text_style().size, c.size);
}

const Color DEFAULT_TEXT{0.94f, 0.94f, 0.96f, 1.0f};
INSTANTIATE_TEST_SUITE_P(
    Order, StyleLookup,
    ::testing::Values(LookupCase{"DefaultSetWithoutAnySet", 0, "", false, DEFAULT_TEXT, StyleSet::DEFAULT_FONT_SIZE},
                      LookupCase{"KindInTheSetAbove", 1, "", false, RED, StyleSet::DEFAULT_FONT_SIZE},
                      LookupCase{"VariantBeforeKind", 1, "Title", false, BLUE, 30},
                      LookupCase{"VariantOfAVariantFallsToItsBase", 1, "BigTitle", false, BLUE, 40},
                      LookupCase{"UnknownVariantIsTheKind", 1, "Nope", false, RED, StyleSet::DEFAULT_FONT_SIZE},
                      LookupCase{"OverrideBeforeEverything", 1, "Title", true, GREEN, 30},
                      LookupCase{"NearestSetFirstThenTheNextUp", 2, "", false, RED, 22},
                      // The nearest set answers with its kind before a farther set's variant.
                      LookupCase{"NearestSetsKindBeforeAFartherVariant", 2, "Title", false, BLUE, 22}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiStyle, FontsComeFromTheNearestDefaultFontThenTheDefaultSet) {
  Sets s;
  auto* label = s.inner->make_child<TextLabel>("x");
  EXPECT_EQ(label->text_style().font, StyleSet::default_set()->default_font());
  EXPECT_NE(label->text_style().font->path().find("lato-text.ttf"), std::string::npos);
  EXPECT_TRUE(label->text_style().font->valid());
  FontPtr display = Font::load("game/assets/ui/graffiti/lato-display.ttf");
  s.a->set_default_font(display);
  s.a->set_default_font_size(17);
  EXPECT_EQ(label->text_style().font, display);
  EXPECT_EQ(label->text_style().size, 22);  // B's kind item still wins over A's default size
  auto* outer_label = s.outer->make_child<TextLabel>("y");
  EXPECT_EQ(outer_label->text_style().size, 17);
}

TEST(UiStyle, AChangedSetResizesAndRedrawsTheWidgetsUnderIt) {
  Sets s;
  auto* label = s.outer->make_child<TextLabel>("PAUSADO");
  FrameDescription f;
  s.ui().draw(f);
  const glm::vec2 before = label->size();
  const auto draws = s.layer->draw_count();
  s.a->set_font_size("TextLabel", "font_size", 48);
  s.ui().draw(f);
  EXPECT_GT(label->size().y, before.y * 2);
  EXPECT_GE(s.outer->size().y, label->size().y);
  EXPECT_EQ(s.layer->draw_count(), draws + 1);
  // Moving the label out from under the set takes it back to the defaults.
  auto moved = s.outer->remove_child(label);
  s.layer->add_child(std::move(moved));
  EXPECT_EQ(label->text_style().size, StyleSet::DEFAULT_FONT_SIZE);
  EXPECT_EQ(label->text_style().color, DEFAULT_TEXT);
}

TEST(UiStyle, ButtonStatesTakeTheVariantsSkinsAndColours) {
  UiScene s;
  auto set = std::make_shared<StyleSet>();
  set->add_variant("Primary", "PushButton");
  const char* states[] = {"normal", "hover", "pressed", "hover_pressed", "disabled"};
  for (int i = 0; i < 5; ++i) set->set_skin("Primary", states[i], BoxSkin::flat(Color(float(i) / 10, 0, 0, 1)));
  set->set_colour("Primary", "font_disabled_color", GREEN);
  auto* b = s.add<PushButton>("Jogar");
  b->set_style_set(set);
  b->set_variant("Primary");
  b->set_rect({0, 0, 100, 40});
  b->set_disabled(true);
  auto rec = s.draw();
  auto boxes = rec.ops_of(CanvasOp::Kind::Box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FLOAT_EQ(boxes[0]->skin.fill.r, 0.4f);
  auto texts = rec.ops_of(CanvasOp::Kind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->colors[0], GREEN);
  // Items the variant leaves out come from the kind: the default set's focus frame.
  b->set_disabled(false);
  b->grab_focus();
  rec = s.draw();
  boxes = rec.ops_of(CanvasOp::Kind::Box);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_FLOAT_EQ(boxes[0]->skin.fill.r, 0.0f);
  EXPECT_EQ(boxes[1]->skin.border_color, color_hex("#00c8d4"));
  EXPECT_EQ(boxes[1]->points[0], glm::vec2(-2, -2));  // drawn outside the button
}

}  // namespace
}  // namespace zel
