// Layout of the UI toolkit, read back from what the layer draws on the recording canvas: boxes
// with separation, expansion and weights, flow boxes wrapping at their width, grids, margins,
// anchors under a resize, minimum sizes rising to the root, hidden children, and layout work
// done only when something changed.
#include <gtest/gtest.h>

#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

// The rectangles of the filled boxes drawn, in layer pixels, in drawing order.
std::vector<Rect2> drawn_boxes(const RecordingCanvas& c) {
  std::vector<Rect2> out;
  // Corners 0 and 2 lie diagonally opposite, so their difference is the size. Only ops of kind
  // Rect are read, which is why the skinned panels in these tests add no entry to the expected
  // lists.
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Rect)) out.push_back({op->points[0], op->points[2] - op->points[0]});
  return out;
}

std::string describe(const Rect2& r) {
  return "(" + std::to_string(r.position.x) + ", " + std::to_string(r.position.y) + ", " + std::to_string(r.size.x) +
         " x " + std::to_string(r.size.y) + ")";
}

// The count is asserted first so that the loop never indexes past the shorter list. A failed
// ASSERT returns from this helper only; the calling test goes on. The 0.01 tolerance leaves room
// for widths such as 103.333.
void expect_rects(const std::vector<Rect2>& got, const std::vector<Rect2>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].position.x, want[i].position.x, 0.01f) << i << ": " << describe(got[i]);
    EXPECT_NEAR(got[i].position.y, want[i].position.y, 0.01f) << i << ": " << describe(got[i]);
    EXPECT_NEAR(got[i].size.x, want[i].size.x, 0.01f) << i << ": " << describe(got[i]);
    EXPECT_NEAR(got[i].size.y, want[i].size.y, 0.01f) << i << ": " << describe(got[i]);
  }
}

// The trailing fields have defaults, so a case that writes just {{50, 20}} gets a child that does
// not expand and fills the box across the run.
struct Child {
  glm::vec2 min;
  bool expand = false;
  float stretch = 1.0f;
  // Applies to the axis the box does not run along: vertical in a row, horizontal in a column.
  Sizing across = Sizing::Fill;
};

struct LineCase {
  // Becomes the test's suffix through the generator at the end of the suite, so it must be unique
  // and hold only letters, digits and underscores, as gtest requires.
  const char* name;
  bool vertical;
  glm::vec2 size;  // the box, placed at (10, 20)
  float separation;
  RunAlign align;
  std::vector<Child> children;
  std::vector<Rect2> expected;  // layer pixels
};

class LineBoxLayout : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineBoxLayout, PlacesItsChildren) {
  const LineCase& c = GetParam();
  UiScene s;
  // Both arms are cast because Column* and Row* have no common type the conditional could pick by
  // itself.
  LineBox* box = c.vertical ? static_cast<LineBox*>(s.add<Column>()) : static_cast<LineBox*>(s.add<Row>());
  box->set_position({10, 20});
  box->set_size(c.size);
  box->set_separation(c.separation);
  box->set_alignment(c.align);
  for (const Child& ch : c.children) {
    auto* w = box->make_child<ColourBox>(Color(1.0f));
    w->set_minimum_size(ch.min);
    // Expansion goes on the axis the box runs along and sizing on the other one, so the same Child
    // data serves rows and columns.
    if (c.vertical) {
      w->set_v_expand(ch.expand);
      w->set_h_sizing(ch.across);
    } else {
      w->set_h_expand(ch.expand);
      w->set_v_sizing(ch.across);
    }
    w->set_stretch(ch.stretch);
  }
  expect_rects(drawn_boxes(s.draw()), c.expected);
}

// Weights: 300 less two gaps of 10 and the fixed 40 leaves 240, split 1:3 into 60 and 180. Minimum
// kept: equal shares would be 150 each, but the first needs 200, so the second gets the remaining
// 100. Centred run: 200 is left over, half goes in front, and the run starts at 10 + 100 = 110.
// Column at End: four heights of 20 and three gaps of 5 take 95 of 200, so the first child starts
// at 20 + 105 = 125. Too small a column widens to its widest child, 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBoxLayout,
    ::testing::Values(
        LineCase{"RowKeepsMinimumsWithSeparationAndFillsItsHeight", false, {300, 40}, 10, RunAlign::Begin,
                 {{{50, 20}}, {{30, 10}}, {{40, 30}}},
                 {{10, 20, 50, 40}, {70, 20, 30, 40}, {110, 20, 40, 40}}},
        LineCase{"ExpandingChildrenShareTheRestByWeight", false, {300, 40}, 10, RunAlign::Begin,
                 {{{40, 10}}, {{0, 10}, true, 1}, {{0, 10}, true, 3}},
                 {{10, 20, 40, 40}, {60, 20, 60, 40}, {130, 20, 180, 40}}},
        LineCase{"AnExpanderWhoseShareIsBelowItsMinimumKeepsItsMinimum", false, {300, 40}, 0, RunAlign::Begin,
                 {{{200, 10}, true, 1}, {{10, 10}, true, 1}},
                 {{10, 20, 200, 40}, {210, 20, 100, 40}}},
        LineCase{"WithoutExpandersTheRunIsAligned", false, {300, 40}, 0, RunAlign::Centre,
                 {{{50, 10}}, {{50, 10}}},
                 {{110, 20, 50, 40}, {160, 20, 50, 40}}},
        LineCase{"ColumnPlacesChildrenAcrossByTheirSizing", true, {100, 200}, 5, RunAlign::End,
                 {{{40, 20}, false, 1, Sizing::Begin}, {{40, 20}, false, 1, Sizing::Centre},
                  {{40, 20}, false, 1, Sizing::End}, {{40, 20}}},
                 {{10, 125, 40, 20}, {40, 150, 40, 20}, {70, 175, 40, 20}, {10, 200, 100, 20}}},
        LineCase{"ColumnTooSmallGrowsToItsChildren", true, {10, 10}, 4, RunAlign::Begin,
                 {{{30, 20}}, {{50, 20}}},
                 {{10, 20, 50, 20}, {10, 44, 50, 20}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiLayout, FlowBoxWrapsAtItsWidthAndItsHeightFollows) {
  UiScene s;
  auto* flow = s.add<FlowBox>();
  flow->set_separation(10, 6);
  for (float w : {100.0f, 100.0f, 100.0f, 150.0f, 50.0f}) flow->make_child<ColourBox>()->set_minimum_size({w, 30});
  // Three children need 100 + 10 + 100 + 10 + 100 = 320, exactly the width, so this also checks
  // that an exact fit does not wrap. The height of 0 is a request the content overrides.
  flow->set_size({320, 0});
  expect_rects(drawn_boxes(s.draw()),
               {{0, 0, 100, 30}, {110, 0, 100, 30}, {220, 0, 100, 30}, {0, 36, 150, 30}, {160, 36, 50, 30}});
  // Two rows of 30 and one row gap of 6.
  EXPECT_EQ(flow->size().y, 66);

  // At 250 the third child no longer fits beside two others, and 100 + 10 + 150 = 260 pushes the
  // fourth to a row of its own, where the fifth still fits (210).
  flow->set_size({250, 0});
  expect_rects(drawn_boxes(s.draw()),
               {{0, 0, 100, 30}, {110, 0, 100, 30}, {0, 36, 100, 30}, {0, 72, 150, 30}, {160, 72, 50, 30}});
  EXPECT_EQ(flow->row_count(), 3);
  // The minimum width is that of the widest child, not of a row, while the minimum height depends
  // on the current width: 3 * 30 + 2 * 6 = 102.
  EXPECT_EQ(flow->combined_minimum_size(), glm::vec2(150, 102));
  EXPECT_EQ(flow->size().y, 102);
}

TEST(UiLayout, FlowBoxWithExpandingChildrenIsAFlowingGrid) {
  UiScene s;
  auto* flow = s.add<FlowBox>();
  flow->set_separation(10, 10);
  // Three cards and two gaps take 320, so the spare 10 gives each card 3.333 more. The last row
  // has 330 - 10 = 320 for two cards, 160 each.
  flow->set_size({330, 0});
  for (int i = 0; i < 5; ++i) {
    auto* card = flow->make_child<ColourBox>();
    card->set_minimum_size({100, 50});
    card->set_h_expand(true);
  }
  // Three cards a row, each widened to share the row; the last row's two share theirs.
  expect_rects(drawn_boxes(s.draw()),
               {{0, 0, 103.333f, 50}, {113.333f, 0, 103.333f, 50}, {226.667f, 0, 103.333f, 50}, {0, 60, 160, 50},
                {170, 60, 160, 50}});
}

TEST(UiLayout, GridMarginCentreAndPanelPlaceTheirChildren) {
  UiScene s;
  auto* grid = s.add<GridBox>(2);
  grid->set_separation(4, 2);
  glm::vec2 mins[] = {{30, 10}, {50, 20}, {40, 15}};
  for (auto m : mins) grid->make_child<ColourBox>()->set_minimum_size(m);
  grid->set_size({200, 0});
  // One expanding child is enough to make its whole column take the rest: 200 - 40 - 4 = 156. Row
  // heights come from the tallest child in each row, so the second row starts at 20 + 2 = 22.
  static_cast<Widget*>(grid->child(1))->set_h_expand(true);

  auto* margin = s.add<MarginBox>();
  // The order is left, top, right, bottom: the child starts at (305, 6) and keeps 100 - 5 - 7 = 88
  // by 100 - 6 - 8 = 86.
  margin->set_margins({5, 6, 7, 8});
  margin->set_rect({300, 0, 100, 100});
  margin->make_child<ColourBox>();

  auto* centre = s.add<CentreBox>();
  // The child keeps its minimum size and the spare room is halved: 400 + 80 / 2 = 440 across and
  // 90 / 2 = 45 down.
  centre->set_rect({400, 0, 100, 100});
  centre->make_child<ColourBox>()->set_minimum_size({20, 10});

  auto* panel = s.add<SkinPanel>();
  BoxSkin skin = BoxSkin::flat({0, 0, 0, 0});
  // Four different values, so that a swapped side shows up: 50 - 3 - 5 = 42 wide and 50 - 4 - 6 =
  // 40 high.
  skin.content = Margins(3, 4, 5, 6);
  panel->set_skin(skin);
  panel->set_rect({0, 300, 50, 50});
  panel->make_child<ColourBox>();

  // The containers' children are listed in the order the containers were added to the scene, since
  // the comparison goes index by index.
  expect_rects(drawn_boxes(s.draw()),
               {// grid: column 0 as wide as its widest (40), column 1 expands over the rest
                {0, 0, 40, 20}, {44, 0, 156, 20}, {0, 22, 40, 15},
                // margins
                {305, 6, 88, 86},
                // centred
                {440, 45, 20, 10},
                // inside the skin's content margins
                {3, 304, 42, 40}});
}

struct AnchorCase {
  const char* name;
  AnchorPreset preset;
  float margin;
  glm::vec2 size;
  Rect2 at_800x600, at_1000x500;
};

class AnchorLayout : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorLayout, FollowsTheViewWhenItResizes) {
  const AnchorCase& c = GetParam();
  UiScene s({800, 600});
  auto* w = s.add<ColourBox>();
  w->set_size(c.size);
  w->set_anchor_preset(c.preset, c.margin);
  expect_rects(drawn_boxes(s.draw()), {c.at_800x600});
  // Nothing is set on the widget again; its anchors alone must move it. BottomRight with margin 8
  // goes from x = 800 - 8 - 100 = 692 to 1000 - 8 - 100 = 892.
  s.ui().set_view_size({1000, 500});
  expect_rects(drawn_boxes(s.draw()), {c.at_1000x500});
}

// The wide presets replace the size on the axes they stretch, so BottomWide ignores its width of
// 10 and spans the view but keeps its height of 60. CentreTop applies its margin of 70 to the top
// only; x is (800 - 620) / 2 = 90.
INSTANTIATE_TEST_SUITE_P(
    Presets, AnchorLayout,
    ::testing::Values(AnchorCase{"FullRect", AnchorPreset::FullRect, 10, {0, 0}, {10, 10, 780, 580}, {10, 10, 980, 480}},
                      AnchorCase{"BottomRight", AnchorPreset::BottomRight, 8, {100, 40}, {692, 552, 100, 40}, {892, 452, 100, 40}},
                      AnchorCase{"CentreTop", AnchorPreset::CentreTop, 70, {620, 100}, {90, 70, 620, 100}, {190, 70, 620, 100}},
                      AnchorCase{"BottomWide", AnchorPreset::BottomWide, 0, {10, 60}, {0, 540, 800, 60}, {0, 440, 1000, 60}},
                      AnchorCase{"Centre", AnchorPreset::Centre, 0, {200, 100}, {300, 250, 200, 100}, {400, 200, 200, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiLayout, AnchoredChildrenFollowTheirParentsSize) {
  UiScene s;
  auto* parent = s.add<ColourBox>();
  parent->set_rect({100, 100, 200, 100});
  auto* child = parent->make_child<ColourBox>();
  child->set_anchors(0.5f, 0, 1, 1);
  // Each offset is added to its anchor's point on the parent. The left edge is 100 + 0.5 * 200 =
  // 200, the right edge 300 - 10 = 290, hence a width of 90.
  child->set_offsets(0, 10, -10, -10);
  expect_rects(drawn_boxes(s.draw()), {{100, 100, 200, 100}, {200, 110, 90, 80}});
  // With the parent 400 wide the left edge moves to 300 and the right edge to 490, so the child
  // both shifts and grows to 190.
  parent->set_size({400, 200});
  expect_rects(drawn_boxes(s.draw()), {{100, 100, 400, 200}, {300, 110, 190, 180}});
}

TEST(UiLayout, MinimumSizesRiseToTheRoot) {
  UiScene s;
  auto* root = s.add<Column>();
  auto* panel = root->make_child<SkinPanel>();
  BoxSkin skin = BoxSkin::flat({0, 0, 0, 1});
  skin.content = Margins(10);
  panel->set_skin(skin);
  auto* row = panel->make_child<Row>();
  // With no gap between icon and label, the width checked below is just margins, icon and label.
  row->set_separation(0);
  auto* icon = row->make_child<ColourBox>();
  icon->set_minimum_size({24, 24});
  auto* label = row->make_child<TextLabel>("curto");
  s.frame();
  // A copy, so it still holds the old size after the root has grown.
  const glm::vec2 before = root->size();
  EXPECT_EQ(before, root->combined_minimum_size());
  // The 20 is the skin's content margin of 10 on both sides. The label's own minimum is asked for
  // rather than written down, which keeps the test independent of font metrics.
  EXPECT_EQ(before.x, 20 + 24 + label->combined_minimum_size().x);

  label->set_text("um texto bem mais comprido que o primeiro");
  s.frame();
  EXPECT_GT(root->size().x, before.x + 100);
  EXPECT_EQ(root->size().x, 20 + 24 + label->combined_minimum_size().x);
  EXPECT_EQ(panel->size(), root->size());

  // A bigger icon raises the height all the way up too.
  icon->set_minimum_size({24, 80});
  s.frame();
  // The icon's 80 plus 10 above and below.
  EXPECT_EQ(root->size().y, 100);
}

TEST(UiLayout, HiddenChildTakesNoRoom) {
  UiScene s;
  auto* col = s.add<Column>();
  col->set_separation(5);
  ColourBox* kids[3];
  for (auto*& k : kids) {
    k = col->make_child<ColourBox>();
    k->set_minimum_size({40, 20});
  }
  s.frame();
  EXPECT_EQ(col->size().y, 70);
  kids[1]->hide();
  expect_rects(drawn_boxes(s.draw()), {{0, 0, 40, 20}, {0, 25, 40, 20}});
  // The hidden child's separation goes with it: 2 * 20 + 5 = 45, down from 70. The column must
  // shrink again, not just keep its largest size.
  EXPECT_EQ(col->size().y, 45);
  kids[1]->show();
  expect_rects(drawn_boxes(s.draw()), {{0, 0, 40, 20}, {0, 25, 40, 20}, {0, 50, 40, 20}});
}

TEST(UiLayout, WrappedLabelInAColumnTakesTheHeightOfItsLines) {
  UiScene s;
  auto* col = s.add<Column>();
  col->set_size({120, 0});
  auto* label = col->make_child<TextLabel>("palavras que não cabem numa linha só desta coluna");
  label->set_wrap(TextWrap::WordSmart);
  s.frame();
  const float line = label->text_style().face().line_height(label->text_style().size);
  EXPECT_EQ(label->size().x, 120);
  EXPECT_GE(label->lines().size(), 3u);
  // One line fewer than laid out is required, which leaves slack in how the last line's height is
  // counted.
  EXPECT_GE(col->size().y, line * float(label->lines().size() - 1));
  for (const auto& l : label->lines()) EXPECT_LE(l.width, 120.0f) << l.text;
}

// A screen of panels, rows and labels; a frame without changes does no layout and no drawing,
// a change lays out only the part it touches.
TEST(UiLayout, NothingChangedMeansNoLayoutAndNoRedraw) {
  UiScene s;
  auto* root = s.add<Column>();
  root->set_anchor_preset(AnchorPreset::FullRect);
  TextLabel* first = nullptr;
  std::vector<Row*> rows;
  for (int i = 0; i < 5; ++i) {
    auto* panel = root->make_child<SkinPanel>();
    auto* row = panel->make_child<Row>();
    rows.push_back(row);
    for (int k = 0; k < 4; ++k) {
      auto* l = row->make_child<TextLabel>("item " + std::to_string(k));
      // Keeps the first label of rows[0], the row that the later text change is expected to touch.
      if (!first) first = l;
    }
    row->make_child<PushButton>("ok");
  }
  FrameDescription f;
  // The first frame and draw settle the layout, so the counters read next are a baseline for an
  // unchanged screen.
  s.frame();
  s.ui().draw(f);
  const auto layouts = s.ui().layout_count();
  const auto draws = s.layer->draw_count();
  for (int i = 0; i < 3; ++i) {
    FrameDescription g;
    s.frame();
    s.ui().draw(g);
    ASSERT_EQ(g.canvas_layers.size(), 1u);
    EXPECT_EQ(g.canvas_layers[0].list, f.canvas_layers[0].list);  // the same list, not rebuilt
  }
  EXPECT_EQ(s.ui().layout_count(), layouts);
  EXPECT_EQ(s.layer->draw_count(), draws);

  // A label's new text lays out its row and the boxes up to the root, not the other rows.
  const auto other = rows[3]->arrange_count();
  first->set_text("item zero, mais longo");
  FrameDescription h;
  s.frame();
  s.ui().draw(h);
  EXPECT_GT(s.ui().layout_count(), layouts);
  EXPECT_GT(rows[0]->arrange_count(), 0u);
  EXPECT_EQ(rows[3]->arrange_count(), other);
  // One changed label costs one redraw of the layer, however many boxes were laid out for it.
  EXPECT_EQ(s.layer->draw_count(), draws + 1);
}

}  // namespace
}  // namespace zel
