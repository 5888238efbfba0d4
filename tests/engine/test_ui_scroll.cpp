// Scroll areas: wheel steps; dragging the content past the dead zone with the mouse and with a
// finger (a drag that starts on a pass-through button scrolls without pressing it, a tap presses
// it, mouse events made from touches count once); the bar's grabber and track; the focus brought
// into view; deferred scrolls after a rebuild; the content cut at the area's edges; plain text
// that wraps and scrolls.
#include <gtest/gtest.h>

#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/scroll_area.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::UiScene;

constexpr float ROW = 48, GAP = 4, PITCH = ROW + GAP;

// A 300 x 200 area at `at` holding a column of pass-through buttons 48 high, 4 apart.
struct List {
  UiScene s;
  ScrollArea* area;
  Column* column;
  std::vector<PushButton*> rows;
  std::vector<int> presses;

  explicit List(int count = 10, glm::vec2 at = {0, 0}) {
    area = s.add<ScrollArea>();
    area->set_rect({at, {300, 200}});
    area->set_dead_zone(10);
    column = area->make_child<Column>();
    column->set_separation(GAP);
    add_rows(count);
    s.frame();
  }
  std::vector<PushButton*> add_rows(int count) {
    std::vector<PushButton*> made;
    for (int i = 0; i < count; ++i) {
      auto* b = column->make_child<PushButton>("Linha " + std::to_string(i));
      b->set_minimum_size({0, ROW});
      b->set_pointer_rule(PointerRule::Pass);
      const std::size_t index = presses.size();
      presses.push_back(0);
      b->pressed.connect([this, index] { ++presses[index]; });
      rows.push_back(b);
      made.push_back(b);
    }
    return made;
  }
  float max_scroll() const { return float(rows.size()) * PITCH - GAP - 200.0f; }
};

struct WheelCase {
  const char* name;
  float start;
  MouseButtonId wheel;
  int steps;
  float want;
};

class ScrollWheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(ScrollWheel, StepsTheOffsetWithinTheContent) {
  const WheelCase& c = GetParam();
  List l;
  l.area->set_scroll(c.start);
  ASSERT_FLOAT_EQ(l.area->scroll(), c.start);
  l.s.send(DeviceEvent::MouseButton{int(c.wheel), true, {150, 100}, c.steps});
  l.s.send(DeviceEvent::MouseButton{int(c.wheel), false, {150, 100}, c.steps});
  EXPECT_FLOAT_EQ(l.area->scroll(), c.want);
  l.s.frame();
  EXPECT_FLOAT_EQ(l.rows[0]->global_rect().top(), -c.want);  // the content follows
}

using MB = MouseButtonId;
INSTANTIATE_TEST_SUITE_P(Table, ScrollWheel,
                         ::testing::Values(WheelCase{"OneStepDown", 0, MB::WheelDown, 1, 48},
                                           WheelCase{"ThreeStepsDown", 0, MB::WheelDown, 3, 144},
                                           WheelCase{"OneStepUp", 100, MB::WheelUp, 1, 52},
                                           WheelCase{"UpStopsAtTheTop", 30, MB::WheelUp, 2, 0},
                                           WheelCase{"DownStopsAtTheEnd", 0, MB::WheelDown, 20, 10 * PITCH - GAP - 200}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Pointer { Mouse, Finger, FingerWithItsMouseCopies };

struct DragCase {
  const char* name;
  Pointer pointer;
  std::vector<float> path;  // the pointer's y after going down at y 128 (on row 2, 104..152)
  float want_scroll;
  int want_presses;
};

class ScrollDrag : public ::testing::TestWithParam<DragCase> {};

TEST_P(ScrollDrag, ScrollsPastTheDeadZoneAndOtherwiseLeavesThePressToTheButton) {
  const DragCase& c = GetParam();
  List l;
  const float x = 100;
  glm::vec2 at(x, 128);
  const bool mouse = c.pointer == Pointer::Mouse;
  const bool copies = c.pointer == Pointer::FingerWithItsMouseCopies;
  auto down = [&](bool pressed) {
    if (mouse) {
      l.s.mouse_button(at, pressed);
      return;
    }
    l.s.touch(0, at, pressed);
    if (copies) l.s.send(DeviceEvent::MouseButton{int(MB::Left), pressed, at, 0, true});
  };
  if (mouse) l.s.move_mouse(at);
  down(true);
  ASSERT_TRUE(l.rows[2]->is_held());
  for (float y : c.path) {
    const glm::vec2 to(x, y);
    if (mouse) {
      l.s.send(DeviceEvent::MouseMotion{to, to - at, mouse_button_mask(MB::Left)});
    } else {
      l.s.send(DeviceEvent::Drag{0, to, to - at});
      if (copies) l.s.send(DeviceEvent::MouseMotion{to, to - at, mouse_button_mask(MB::Left), true});
    }
    at = to;
  }
  EXPECT_EQ(l.rows[2]->is_held(), c.want_presses == 1);  // let go once the area took the drag
  down(false);
  EXPECT_FLOAT_EQ(l.area->scroll(), c.want_scroll);
  EXPECT_EQ(l.presses[2], c.want_presses);
  std::vector<int> others = l.presses;
  others[2] = 0;
  EXPECT_EQ(others, std::vector<int>(others.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrollDrag,
    ::testing::Values(
        // The dead zone is 10: the drag starts at 113, so the content moves from there.
        DragCase{"MouseDragScrolls", Pointer::Mouse, {122, 113, 38}, 75, 0},
        DragCase{"MouseTapInsideTheDeadZonePresses", Pointer::Mouse, {124, 119, 134}, 0, 1},
        DragCase{"FingerDragScrolls", Pointer::Finger, {122, 113, 38}, 75, 0},
        DragCase{"FingerTapPresses", Pointer::Finger, {133}, 0, 1},
        DragCase{"MouseCopiesOfAFingerCountOnce", Pointer::FingerWithItsMouseCopies, {122, 113, 38}, 75, 0},
        DragCase{"DraggingDownAtTheTopStaysAtTheTop", Pointer::Finger, {148, 168}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScrollArea, TheBarDrawsItsSkinsAndItsGrabberAndTrackScroll) {
  List l;
  ASSERT_TRUE(l.area->bar_visible());
  // The rows leave the bar its room.
  EXPECT_FLOAT_EQ(l.rows[0]->size().x, 300.0f - 12.0f);
  const StyleSet& def = *StyleSet::default_set();
  auto grabber_fill = [&](const RecordingCanvas& c) {
    for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Box))
      if (op->rect.left() >= 288.0f && op->rect.size.y < 199.0f) return op->skin.fill;
    return Color(-1.0f);
  };
  EXPECT_EQ(grabber_fill(l.s.draw()), def.find_skin("VScrollBar", "grabber")->fill);

  // Dragging the grabber: its travel covers the whole range.
  const float len = 200.0f * 200.0f / (10 * PITCH - GAP);
  const glm::vec2 grab(294, len * 0.5f);
  l.s.move_mouse(grab);
  l.s.mouse_button(grab, true);
  EXPECT_EQ(grabber_fill(l.s.draw()), def.find_skin("VScrollBar", "grabber_pressed")->fill);
  l.s.send(DeviceEvent::MouseMotion{grab + glm::vec2(0, 50), {0, 50}, mouse_button_mask(MB::Left)});
  EXPECT_NEAR(l.area->scroll(), 50.0f * l.max_scroll() / (200.0f - len), 0.01f);
  l.s.mouse_button(grab + glm::vec2(0, 50), false);
  // The track below the grabber pages down by the view's height.
  l.area->set_scroll(0);
  l.s.click({294, 190});
  EXPECT_FLOAT_EQ(l.area->scroll(), 200.0f);
  EXPECT_EQ(l.presses, std::vector<int>(10, 0));
}

TEST(ScrollArea, TheFocusComesIntoViewWhileFollowingIt) {
  List l;
  l.rows[0]->grab_focus();
  for (int i = 0; i < 6; ++i) l.s.tap_key(KeyId::Down);
  ASSERT_EQ(l.s.ui().focus_owner(), l.rows[6]);
  l.s.frame();
  // The least scroll that shows the whole row: its bottom at the view's bottom.
  EXPECT_FLOAT_EQ(l.area->scroll(), 6 * PITCH + ROW - 200.0f);
  for (int i = 0; i < 6; ++i) l.s.tap_key(KeyId::Up);
  l.s.frame();
  EXPECT_FLOAT_EQ(l.area->scroll(), 0.0f);

  l.area->set_follow_focus(false);
  l.rows[9]->grab_focus();
  l.s.frame();
  EXPECT_FLOAT_EQ(l.area->scroll(), 0.0f);
}

TEST(ScrollArea, DeferredScrollsWaitForTheRebuiltContent) {
  List l;
  l.area->set_scroll(200);
  // The old rows go at the frame's end, the new ones come now and are laid out after.
  for (PushButton* b : std::vector<PushButton*>(l.rows)) l.s.tree.queue_free(b);
  auto fresh = l.add_rows(14);
  l.area->bring_to_top_at_frame_end(*fresh[5]);
  l.s.frame();
  EXPECT_FLOAT_EQ(l.area->scroll(), 5 * PITCH);
  EXPECT_FLOAT_EQ(fresh[5]->global_rect().top(), 0.0f);

  l.area->scroll_to_top_at_frame_end();
  l.s.frame();
  EXPECT_FLOAT_EQ(l.area->scroll(), 0.0f);

  // A section brought to the top once what comes before it has its new size.
  auto* header = l.column->make_child<ColourBox>(Color(1.0f));
  l.column->move_child(header, 0);
  header->set_minimum_size({0, 20});
  l.s.frame();
  l.area->bring_to_top_at_frame_end(*fresh[3]);
  header->set_minimum_size({0, 120});
  l.s.frame();
  EXPECT_FLOAT_EQ(l.area->scroll(), 120 + GAP + 3 * PITCH);
  EXPECT_FLOAT_EQ(fresh[3]->global_rect().top(), 0.0f);
}

TEST(ScrollArea, CutsItsContentForDrawingAndThePointer) {
  List l(10, {0, 100});
  l.area->set_scroll(100);
  l.s.frame();
  const RecordingCanvas c = l.s.draw();
  int clipped = 0, texts = 0;
  for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) {
    ++texts;
    clipped += op->clipped && op->clip == Rect2(0, 100, 300, 200);
  }
  EXPECT_EQ(clipped, texts);
  // Row 0 now lies above the area, where the pointer does not reach it; the view's top
  // shows row 1 (content 52..100 at view 52..100 + 100 - 100).
  l.s.click({100, 30});
  l.s.click({100, 110});
  EXPECT_EQ(l.presses[0], 0);
  EXPECT_EQ(l.presses[2], 1);  // content 110 is row 2 (104..152)
}

TEST(TextView, WrapsPlainTextAndScrollsIt) {
  UiScene s;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Créditos [b]sem[/b] marcação, linha comprida que quebra ";
  auto* view = s.add<TextView>(text);
  view->set_rect({0, 0, 490, 260});
  s.frame();
  EXPECT_TRUE(view->bar_visible());
  EXPECT_FLOAT_EQ(view->label().size().x, 490.0f - 12.0f);
  EXPECT_GT(view->label().lines().size(), 10u);
  for (const auto& line : view->label().lines()) EXPECT_LE(line.width, 478.5f);
  EXPECT_NE(view->label().lines()[0].text.find("[b]"), std::string::npos);  // no markup read
  s.send(DeviceEvent::MouseButton{int(MB::WheelDown), true, {100, 100}, 1});
  EXPECT_FLOAT_EQ(view->scroll(), VScroller::DEFAULT_WHEEL_STEP);
}

}  // namespace
}  // namespace zel
