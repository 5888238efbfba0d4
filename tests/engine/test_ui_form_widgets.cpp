// Choice lists (opening, keys and pad, the pointer, disabled items, one signal per choice and
// none from code, the pop-up over every layer, atlas icons capped), the text field (UTF-8
// editing by code point, the placeholder, the system's text input), the colour chooser (opaque
// colours along a drag) and the level bar.
#include <gtest/gtest.h>

#include "engine/ui/choice_list.hpp"
#include "engine/ui/colour_chooser.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/level_bar.hpp"
#include "engine/ui/scroll_area.hpp"
#include "engine/ui/text_field.hpp"
#include "ui_scene.hpp"

namespace zel {
namespace {

using test::LateProbe;
using test::UiScene;

// Gives null when no layer with the pop-up number is showing, so a test must open the list before
// it uses the result.
UiLayer* popup_layer(UiScene& s) {
  for (UiLayer* l : s.ui().layers())
    if (l->layer() == UiSystem::POPUP_LAYER && l->visible()) return l;
  return nullptr;
}

// A list of four families, the second disabled, at (20, 20); a button on a screen layer drawn
// over the main one covers everything below y 100.
struct Choices {
  UiScene s;
  ChoiceList* list;
  PushButton* cover;
  int cover_presses = 0;
  std::vector<int> chosen;

  // The handlers capture this, so a fixture must stay where it was built: a copy or a move would
  // leave them counting into the old object. The closing frame settles the layout before a test
  // sends its first click.
  Choices() {
    auto* top = s.tree.root()->make_child<UiLayer>("Top", 100);
    cover = top->make_child<PushButton>("Por cima");
    cover->set_rect({0, 100, 800, 500});
    cover->set_focus_rule(FocusRule::Never);
    cover->pressed.connect([this] { ++cover_presses; });
    list = s.add<ChoiceList>();
    list->set_rect({20, 20, 220, 40});
    const char* names[] = {"Todas as famílias", "Toprock", "Footwork", "Power"};
    const char* ids[] = {"", "toprock", "footwork", "power"};
    for (int i = 0; i < 4; ++i) list->add_item(names[i], ids[i]);
    list->set_item_disabled(1, true);
    list->chosen.connect([this](int i) { chosen.push_back(i); });
    s.frame();
  }
  // The middle of a row of the open pop-up.
  glm::vec2 row(int i) {
    auto* area = list->popup_scroll();
    EXPECT_TRUE(area);
    const Rect2 r = area->global_rect();
    // Splits the scroll area's height into four equal rows, which holds while the list has four
    // items and all are in view. With a height of 160 a row is 40 tall, and row 2 is aimed at 100
    // below the top. The pop-up must be open and have had a frame for its layout.
    const float h = r.size.y / 4.0f;
    return {r.left() + 40.0f, r.top() + h * (float(i) + 0.5f)};
  }
};

TEST(ChoiceList, OpensOverEveryLayerAndClosesOnCancelOrAPressOutside) {
  Choices c;
  EXPECT_EQ(c.list->selected(), 0);  // the first item added
  EXPECT_EQ(c.list->text(), "Todas as famílias");
  c.s.click({100, 40});
  ASSERT_TRUE(c.list->is_open());
  ASSERT_TRUE(popup_layer(c.s));
  c.s.frame();
  // The rows lie over the covering layer, and the pointer finds them first.
  Widget* hit = c.s.ui().widget_at(c.row(2));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->layer(), popup_layer(c.s));
  EXPECT_EQ(c.list->highlighted(), 0);

  c.s.tap_key(KeyId::Escape);
  EXPECT_FALSE(c.list->is_open());
  // The focus has to be back on the list here, or the Enter below would open nothing.
  EXPECT_EQ(c.s.ui().focus_owner(), c.list);

  c.s.tap_key(KeyId::Enter);  // ui_accept on the focused list
  ASSERT_TRUE(c.list->is_open());
  c.s.frame();
  c.s.click({700, 500});  // outside the pop-up, over the covering button
  EXPECT_FALSE(c.list->is_open());
  // The point lies inside the cover's rect, x 0 to 800 and y 100 to 600, so a press let through
  // would have been counted. The press that closes the pop-up is used up by it.
  EXPECT_EQ(c.cover_presses, 0);
  EXPECT_TRUE(c.chosen.empty());
  EXPECT_EQ(c.list->selected(), 0);
}

struct KeyCase {
  const char* name;
  std::vector<DeviceEvent> presses;
  std::vector<int> chosen;
};

DeviceEvent key(KeyId k) { return DeviceEvent::Key{k, k, true}; }
DeviceEvent pad(PadButtonId b) { return DeviceEvent(DeviceEvent::PadButton{int(b), true}, 1); }

class ChoiceKeys : public ::testing::TestWithParam<KeyCase> {};

// Every run has to end with the list closed, so a case must finish in an accept or a cancel.
TEST_P(ChoiceKeys, MoveOverEnabledItemsAndChooseOnce) {
  const KeyCase& kc = GetParam();
  Choices c;
  c.list->grab_focus();
  c.s.tap_key(KeyId::Enter);
  ASSERT_TRUE(c.list->is_open());
  c.s.frame();
  for (const DeviceEvent& e : kc.presses) {
    c.s.send(e);
    DeviceEvent up = e;
    if (auto* k = up.as<DeviceEvent::Key>()) k->pressed = false;
    if (auto* b = up.as<DeviceEvent::PadButton>()) b->pressed = false;
    c.s.send(up);
    c.s.frame();
  }
  EXPECT_EQ(c.chosen, kc.chosen);
  EXPECT_FALSE(c.list->is_open());
  EXPECT_EQ(c.list->selected(), kc.chosen.empty() ? 0 : kc.chosen.back());
  EXPECT_EQ(c.list->text(), c.list->item(c.list->selected()).text);
  EXPECT_EQ(c.s.ui().focus_owner(), c.list);
}

// Traced from highlight 0 with item 1 disabled: in MovesStopAtTheEnds Up stays at 0, the Downs go
// to 2, then 3, then stay at 3, and Space chooses 3. PadCancels has moved to 2 when B closes the
// list, yet nothing is chosen. Tab moves neither the focus nor the highlight, so the next Down
// still lands on 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ChoiceKeys,
    ::testing::Values(KeyCase{"DownSkipsTheDisabledItem", {key(KeyId::Down), key(KeyId::Enter)}, {2}},
                      KeyCase{"MovesStopAtTheEnds",
                              {key(KeyId::Up), key(KeyId::Down), key(KeyId::Down), key(KeyId::Down), key(KeyId::Space)},
                              {3}},
                      KeyCase{"UpSkipsTheDisabledItemToo", {key(KeyId::Down), key(KeyId::Up), key(KeyId::Enter)}, {0}},
                      KeyCase{"PadMovesAndAccepts", {pad(PadButtonId::DpadDown), pad(PadButtonId::DpadDown), pad(PadButtonId::A)}, {3}},
                      KeyCase{"PadCancels", {pad(PadButtonId::DpadDown), pad(PadButtonId::B)}, {}},
                      KeyCase{"TabKeepsTheFocusInside", {key(KeyId::Tab), key(KeyId::Down), key(KeyId::Enter)}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChoiceList, ThePointerChoosesEnabledItemsOnlyAndEachChoiceEmitsOnce) {
  Choices c;
  c.s.click({100, 40});
  c.s.frame();
  c.s.move_mouse(c.row(3));
  EXPECT_EQ(c.list->highlighted(), 3);
  c.s.click(c.row(1));  // disabled: nothing, still open
  EXPECT_TRUE(c.list->is_open());
  // The press on the disabled row leaves the highlight on the last enabled row the pointer was
  // over.
  EXPECT_EQ(c.list->highlighted(), 3);
  // Pressed on one row and let go on another: nothing.
  c.s.mouse_button(c.row(2), true);
  c.s.move_mouse(c.row(3));
  c.s.mouse_button(c.row(3), false);
  EXPECT_TRUE(c.chosen.empty());
  c.s.touch(0, c.row(3), true);
  c.s.touch(0, c.row(3), false);
  EXPECT_EQ(c.chosen, std::vector<int>{3});
  EXPECT_FALSE(c.list->is_open());
  EXPECT_EQ(c.list->selected_id(), "power");
  EXPECT_EQ(c.cover_presses, 0);
  // Choosing the selected item again is a choice too.
  c.s.click({100, 40});
  c.s.frame();
  c.s.click(c.row(3));
  EXPECT_EQ(c.chosen, (std::vector<int>{3, 3}));

  // Selecting from code says nothing.
  c.list->select(2);
  // Item 1 is disabled, yet code may select it: disabling bars the user's choice alone. An unknown
  // id returns false and leaves the selection at 1.
  EXPECT_TRUE(c.list->select_id("toprock"));
  EXPECT_FALSE(c.list->select_id("nada"));
  EXPECT_EQ(c.list->selected(), 1);
  EXPECT_EQ(c.list->text(), "Toprock");
  EXPECT_EQ(c.chosen.size(), 2u);
  // An emptied list has no selection: the index falls to -1, and asking for the id must still
  // work.
  c.list->clear_items();
  EXPECT_EQ(c.list->selected(), -1);
  EXPECT_EQ(c.list->selected_id(), "");
}

TEST(ChoiceList, AtlasIconsAreCappedInWidthWithTheirAspectKept) {
  UiScene s;
  auto atlas = Texture::from_image(Image::make(128, 32, 4, 255), false);
  auto* list = s.add<ChoiceList>();
  list->set_rect({20, 20, 240, 48});
  list->set_icon_max_width(36);
  // The icon's region is the right half of the 128 by 32 atlas: 64 by 32, so twice as wide as
  // high. Capped at 36 wide it must be 18 high.
  list->add_item(ChoiceItem{"Boné", "cap", atlas, Rect2(64, 0, 64, 32)});
  list->add_item("Nenhum", "none");
  s.frame();
  const RecordingCanvas button = s.draw();
  auto icons = button.ops_of(CanvasOp::Kind::Texture);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0]->rect.size.x, 36.0f);
  EXPECT_FLOAT_EQ(icons[0]->rect.size.y, 18.0f);
  // The canvas holds the region as position and size in fractions of the texture: 64/128 is 0.5
  // for both x and width, and 32/32 is 1 for the height.
  EXPECT_EQ(icons[0]->region, glm::vec4(0.5f, 0.0f, 0.5f, 1.0f));
  list->open();
  s.frame();
  RecordingCanvas c;
  s.ui().draw_layer(*popup_layer(s), c);
  icons = c.ops_of(CanvasOp::Kind::Texture);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_FLOAT_EQ(icons[0]->rect.size.x, 36.0f);
}

// ---- text field ----

struct EditStep {
  // Each step acts on what the step before it left, so text and caret are the running result and
  // the order of the table matters.
  const char* what;
  DeviceEvent event;
  const char* text;
  std::size_t caret;  // bytes
};

DeviceEvent typed(const char* text) { return DeviceEvent::Text{text}; }

TEST(TextField, EditsUtf8ByCodePointAndSignalsEachEdit) {
  UiScene s;
  auto* field = s.add<TextField>("Buscar movimento");
  field->set_rect({10, 10, 260, 48});
  std::vector<std::string> changes;
  field->changed.connect([&](const std::string& t) { changes.push_back(t); });
  s.frame();
  field->grab_focus();
  // The caret counts bytes while the keys move by code point: "ação" is 1 + 2 + 2 + 1 = 6 bytes,
  // so Backspace takes the caret from 6 to 5 for the o and from 5 to 3 for the ã, and Left goes
  // from 3 to 1 over the ç.
  const EditStep steps[] = {
      {"typed", typed("ação"), "ação", 6},
      {"backspace takes the o", key(KeyId::Backspace), "açã", 5},
      {"backspace takes the two-byte ã", key(KeyId::Backspace), "aç", 3},
      {"left over ç", key(KeyId::Left), "aç", 1},
      {"delete takes ç", key(KeyId::Delete), "a", 1},
      {"home", key(KeyId::Home), "a", 0},
      {"typed at the start", typed("x"), "xa", 1},
      {"end", key(KeyId::End), "xa", 2},
      {"right at the end", key(KeyId::Right), "xa", 2},
      {"control characters dropped", typed("\n\tb"), "xab", 3},
      {"backspace at 0 does nothing", key(KeyId::Home), "xab", 0},
      {"", key(KeyId::Backspace), "xab", 0},
  };
  // Counts the steps that altered the text, six in this table. Caret moves and the Backspace at 0
  // must emit nothing, and a text event of several characters must emit once.
  int edits = 0;
  std::string before;
  for (const EditStep& st : steps) {
    s.send(st.event);
    EXPECT_EQ(field->text(), st.text) << st.what;
    EXPECT_EQ(field->caret(), st.caret) << st.what;
    if (field->text() != before) ++edits;
    before = field->text();
  }
  EXPECT_EQ(int(changes.size()), edits);
  EXPECT_EQ(changes.back(), "xab");
  field->set_text("");  // no signal
  EXPECT_EQ(int(changes.size()), edits);
}

TEST(TextField, ShowsItsPlaceholderOnlyWhenEmpty) {
  UiScene s;
  auto* field = s.add<TextField>("Buscar movimento");
  field->set_rect({10, 10, 260, 48});
  s.frame();
  // Draws the scene afresh and copies each text with its first colour, since the recorded
  // operations die with the local canvas.
  auto texts = [&] {
    std::vector<std::pair<std::string, Color>> out;
    const RecordingCanvas c = s.draw();
    for (const CanvasOp* op : c.ops_of(CanvasOp::Kind::Text)) out.emplace_back(op->text, op->colors[0]);
    return out;
  };
  const Color placeholder = StyleSet::default_set()->find_colour("TextField", "placeholder_color")[0];
  auto shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Buscar movimento");
  EXPECT_EQ(shown[0].second, placeholder);
  field->grab_focus();
  EXPECT_EQ(texts()[0].first, "Buscar movimento");  // focused and empty: still there
  s.send(typed("pião"));
  shown = texts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "pião");
  EXPECT_NE(shown[0].second, placeholder);
  // Four presses empty the field because "pião" is four code points, though five bytes.
  for (int i = 0; i < 4; ++i) s.tap_key(KeyId::Backspace);
  EXPECT_EQ(texts()[0].first, "Buscar movimento");
}

TEST(TextField, KeepsTheSystemTextInputOnWhileFocusedAndKeepsItsKeys) {
  UiScene s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  std::vector<std::pair<bool, Rect2>> input;
  s.ui().set_text_input_hook([&](bool on, const Rect2& r) { input.emplace_back(on, r); });
  auto* field = s.add<TextField>("Buscar movimento");
  field->set_rect({10, 10, 260, 48});
  auto* other = s.add<PushButton>("Filtrar");
  other->set_rect({300, 10, 100, 48});
  s.frame();
  s.send(typed("x"));  // not focused: nothing typed
  EXPECT_EQ(field->text(), "");
  s.click({50, 30});
  ASSERT_TRUE(field->has_focus());
  ASSERT_EQ(input.size(), 1u);
  EXPECT_TRUE(input[0].first);
  EXPECT_EQ(input[0].second, Rect2(10, 10, 260, 48));
  EXPECT_TRUE(s.ui().text_input_on());
  // Space types a space (the text event) and presses nothing; the key goes no further.
  s.tap_key(KeyId::Space);
  s.send(typed(" "));
  EXPECT_EQ(field->text(), " ");
  EXPECT_FALSE(late->saw(DeviceEvent::Kind::Key));
  s.tap_key(KeyId::Tab);  // navigation still works
  EXPECT_EQ(s.ui().focus_owner(), other);
  ASSERT_EQ(input.size(), 2u);
  EXPECT_FALSE(input[1].first);
  EXPECT_FALSE(s.ui().text_input_on());
}

// ---- colour chooser ----

TEST(ColourChooser, ADragEmitsOpaqueColoursAlongItsPath) {
  UiScene s;
  auto* chooser = s.add<ColourChooser>(Color(0.2f, 0.4f, 0.6f, 0.5f));
  chooser->set_rect({20, 20, 48, 44});
  std::vector<Color> got;
  chooser->colour_changed.connect([&](const Color& c) { got.push_back(c); });
  EXPECT_EQ(chooser->colour().a, 1.0f);  // no transparency, whatever was set
  // Pure red sets the hue to 0, which the expected colours of the drag are computed with.
  chooser->set_colour(color_hex("#ff0000"));
  EXPECT_TRUE(got.empty());  // set from code: no signal
  s.frame();
  s.click({40, 40});
  ASSERT_TRUE(chooser->is_open());
  s.frame();
  const Rect2 pick = chooser->picker()->global_rect();
  // The side of the saturation and value square; path points are fractions of it, measured from
  // the picker's top left corner.
  const float side = StyleSet::default_set()->find_constant("ColourChooser", "picker_size")[0];
  // Across the square and out of it on the right: saturation follows x, value falls with y.
  const glm::vec2 path[] = {{0.1f, 0.1f}, {0.3f, 0.2f}, {0.6f, 0.4f}, {0.9f, 0.5f}, {1.4f, 0.5f}};
  auto at = [&](glm::vec2 f) { return pick.position + f * side; };
  s.mouse_button(at(path[0]), true);
  // Each motion carries its step from the point before and the held left button. The last point
  // lies outside the square at 1.4, so the drag has to stay with the picker once it has begun.
  for (int i = 1; i < 5; ++i) s.send(DeviceEvent::MouseMotion{at(path[i]), at(path[i]) - at(path[i - 1]), mouse_button_mask(MouseButtonId::Left)});
  s.mouse_button(at(path[4]), false);
  // One colour for the press and one for each of the four moves; the release adds none.
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    // The picker is expected to clamp x to the square's edge. Point {0.3, 0.2} gives saturation
    // 0.3 and value 0.8, thus red 0.8 with green and blue 0.56; the last one gives saturation 1
    // and value 0.5, thus red 0.5 alone.
    const Color want = hsv_to_rgb({0.0f, std::min(path[i].x, 1.0f), 1.0f - path[i].y});
    EXPECT_EQ(got[std::size_t(i)].a, 1.0f) << i;
    EXPECT_NEAR(got[std::size_t(i)].r, want.r, 0.01f) << i;
    EXPECT_NEAR(got[std::size_t(i)].g, want.g, 0.01f) << i;
    EXPECT_NEAR(got[std::size_t(i)].b, want.b, 0.01f) << i;
  }
  // The hue strip, a third down: green at the square's saturation and value.
  const Rect2 sq(pick.position, {side, side});
  const float strip_x = sq.right() + 10 + 11;
  s.click({strip_x, sq.top() + side / 3.0f});
  ASSERT_EQ(got.size(), 6u);
  EXPECT_NEAR(chooser->hsv().x, 1.0f / 3.0f, 0.01f);
  EXPECT_GT(got.back().g, got.back().r);
  // Grey has no hue: the square keeps its own.
  chooser->set_colour({0.5f, 0.5f, 0.5f, 1.0f});
  EXPECT_NEAR(chooser->hsv().x, 1.0f / 3.0f, 0.01f);
  s.tap_key(KeyId::Escape);
  EXPECT_FALSE(chooser->is_open());
}

// ---- level bar ----

struct LevelCase {
  const char* name;
  float min, max, value;
  float ratio;
};

class LevelBars : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelBars, FillTheValuesShareOfTheBackground) {
  const LevelCase& c = GetParam();
  UiScene s;
  auto* bar = s.add<LevelBar>();
  // Less a margin of 2 on each side, 204 leaves 200 for a full bar: a quarter is 50 wide.
  bar->set_rect({0, 0, 204, 12});
  bar->set_range(c.min, c.max);
  bar->set_value(c.value);
  EXPECT_FLOAT_EQ(bar->ratio(), c.ratio);
  s.frame();
  const RecordingCanvas c2 = s.draw();
  const auto boxes = c2.ops_of(CanvasOp::Kind::Box);
  // The background box is drawn in each case; a ratio of 0 must add no second box at all.
  ASSERT_EQ(boxes.size(), c.ratio > 0.0f ? 2u : 1u);
  if (c.ratio > 0.0f) {
    EXPECT_FLOAT_EQ(boxes[1]->rect.size.x, 200.0f * c.ratio);  // inside margins of 2
  }
}

// The ratio is the value's place in the range, clamped: 140 in 80 to 200 is 60 / 120 = 0.5, and
// 500 stops at 1. A range with no width or with its ends reversed gives 0, though 3 between 10 and
// 0 would work out at 0.7 by the plain formula.
INSTANTIATE_TEST_SUITE_P(Table, LevelBars,
                         ::testing::Values(LevelCase{"Quarter", 0, 1, 0.25f, 0.25f},
                                           LevelCase{"AtTheMinimum", 1, 80, 1, 0.0f},
                                           LevelCase{"ExperienceBetweenLevels", 80, 200, 140, 0.5f},
                                           LevelCase{"AboveTheMaximumIsFull", 80, 200, 500, 1.0f},
                                           LevelCase{"EmptyRange", 5, 5, 5, 0.0f},
                                           LevelCase{"MaximumBelowMinimum", 10, 0, 3, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel
