// The interface stage of the input dispatch: pointer rules and what reaches late_input, the
// capture of a pressed pointer, button states, toggles and disabled buttons, focus moving with
// the D-pad and Tab, ui_accept (keys, pad and synthetic actions), never-focus buttons and
// Space, layers hit from the top, deferred focus, tooltips and paused widgets.
#include <gtest/gtest.h>

#include "engine/platform/frame_loop.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/image_box.hpp"
#include "engine/ui/push_button.hpp"
#include "engine/ui/text_label.hpp"
#include "ui_scene.hpp"
#include "support/headless_loop.hpp"

namespace zel {
namespace {

using test::LateProbe;
using test::UiScene;
using K = DeviceEvent::Kind;

// Logs the events it is given, by its name; claims them when told to.
class Probe : public Widget {
 public:
  Probe(std::string name, std::vector<std::string>& log, bool claims = false)
      : Widget(std::move(name)), _log(log), _claims(claims) {}
  void on_input(DeviceEvent& e) override {
    // A release is logged as "press" too, since both come as MouseButton: a full click on a probe
    // leaves two entries.
    const char* kind = e.kind() == K::MouseButton ? "press" : e.kind() == K::MouseMotion ? "move" : "other";
    _log.push_back(name() + ":" + kind);
    if (_claims) e.claim();
  }

 private:
  std::vector<std::string>& _log;
  bool _claims;
};

// A child on its parent, with a rule for each. The receivers stand in the order they are called,
// child first; late tells whether the press went on past the interface.
struct RuleCase {
  const char* name;
  PointerRule parent, child;
  bool child_claims;
  std::vector<std::string> receivers;
  bool late;  // late_input sees the press
};

class PointerRules : public ::testing::TestWithParam<RuleCase> {};

// The press at (100, 100) lies in the child, x and y 50 to 150, and in the parent, so the rules
// alone decide who gets it.
TEST_P(PointerRules, DecideWhoGetsThePress) {
  const RuleCase& c = GetParam();
  UiScene s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  std::vector<std::string> log;
  auto* parent = s.add<Probe>("P", log);
  parent->set_rect({0, 0, 200, 200});
  parent->set_pointer_rule(c.parent);
  auto* child = parent->make_child<Probe>("C", log, c.child_claims);
  child->set_rect({50, 50, 100, 100});
  child->set_pointer_rule(c.child);
  s.frame();
  s.mouse_button({100, 100}, true);
  std::vector<std::string> want;
  for (const auto& r : c.receivers) want.push_back(r + ":press");
  EXPECT_EQ(log, want);
  EXPECT_EQ(late->saw(K::MouseButton), c.late);
}

using R = PointerRule;
// Take ends the press at its widget even when left unclaimed, Pass hands an unclaimed press on to
// the parent, and Ignore leaves the widget out of the hit test while its parent or child can still
// be hit. With a Pass child on an Ignore parent, the child gets the press, the parent is left out
// and late_input sees it.
INSTANTIATE_TEST_SUITE_P(
    Matrix, PointerRules,
    ::testing::Values(RuleCase{"TakeStopsAtTheChild", R::Take, R::Take, false, {"C"}, false},
                      RuleCase{"PassHandsTheUnusedPressToTheParent", R::Take, R::Pass, false, {"C", "P"}, false},
                      RuleCase{"PassAllTheWayReachesLateInput", R::Pass, R::Pass, false, {"C", "P"}, true},
                      RuleCase{"AClaimEndsThePass", R::Pass, R::Pass, true, {"C"}, false},
                      RuleCase{"IgnoredChildLetsTheParentBeHit", R::Take, R::Ignore, false, {"P"}, false},
                      RuleCase{"IgnoredChildOverAPassingParent", R::Pass, R::Ignore, false, {"P"}, true},
                      RuleCase{"TakeChildOverAPassingParent", R::Pass, R::Take, false, {"C"}, false},
                      RuleCase{"PassChildUnderAnIgnoredParentGoesOnToLateInput", R::Ignore, R::Pass, false, {"C"}, true},
                      RuleCase{"BothIgnoredNobodyIsHit", R::Ignore, R::Ignore, false, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiInput, PressOutsideTheChildGoesToTheParentAndNothingHitGoesOn) {
  UiScene s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  std::vector<std::string> log;
  auto* parent = s.add<Probe>("P", log);
  parent->set_rect({0, 0, 200, 200});
  parent->make_child<Probe>("C", log)->set_rect({50, 50, 100, 100});
  s.frame();
  s.mouse_button({10, 10}, true);
  EXPECT_EQ(log, std::vector<std::string>{"P:press"});
  EXPECT_FALSE(late->saw(K::MouseButton));
  // Without this release P would still hold the pointer, and the press at (500, 500) would not
  // show what an empty spot does.
  s.mouse_button({10, 10}, false);
  s.mouse_button({500, 500}, true);
  EXPECT_TRUE(late->saw(K::MouseButton));
}

// A drag that begins on a pass-through button reaches the area behind it, which may take the
// pointer over; the button then presses nothing when the finger or mouse lets go.
TEST(UiInput, DragStartingOnAPassThroughButtonReachesTheAreaBehind) {
  UiScene s;
  std::vector<std::string> log;
  auto* area = s.add<Probe>("Area", log);
  area->set_rect({0, 0, 300, 300});
  auto* button = area->make_child<PushButton>("Jogar");
  button->set_rect({20, 20, 120, 48});
  button->set_pointer_rule(PointerRule::Pass);
  int presses = 0;
  button->pressed.connect([&] { ++presses; });
  s.frame();

  // Gets the hover motion over with, so that the cleared log holds only what the drag itself
  // sends.
  s.move_mouse({40, 40});
  log.clear();
  s.mouse_button({40, 40}, true);
  EXPECT_TRUE(button->is_held());
  EXPECT_TRUE(log.empty());  // the button used the press
  // The button uses the press but not the motion, so by its Pass rule the motion goes up to the
  // area.
  s.send(DeviceEvent::MouseMotion{{40, 60}, {0, 20}, mouse_button_mask(MouseButtonId::Left)});
  EXPECT_EQ(log, std::vector<std::string>{"Area:move"});
  // The capture passes from the button to the area. The release at (40, 50) is over the button
  // again, x 20 to 140 and y 20 to 68, yet the area gets it, logged as "Area:press", and the
  // button emits nothing.
  s.ui().take_pointer(*area, MOUSE_POINTER);
  EXPECT_FALSE(button->is_held());
  s.send(DeviceEvent::MouseMotion{{40, 90}, {0, 30}, mouse_button_mask(MouseButtonId::Left)});
  s.mouse_button({40, 50}, false);
  EXPECT_EQ(log, (std::vector<std::string>{"Area:move", "Area:move", "Area:press"}));
  EXPECT_EQ(presses, 0);

  s.click({40, 40});
  EXPECT_EQ(presses, 1);
}

TEST(UiInput, APressHoldsThePointerUntilItsRelease) {
  UiScene s;
  std::vector<std::string> log;
  auto* a = s.add<Probe>("A", log);
  a->set_rect({0, 0, 100, 100});
  auto* b = s.add<Probe>("B", log);
  b->set_rect({200, 0, 100, 100});
  s.frame();
  s.mouse_button({50, 50}, true);
  s.move_mouse({250, 50});
  s.mouse_button({250, 50}, false);
  s.move_mouse({250, 60});
  // The second "A:press" is the release over B: A holds the pointer until then, and B hears
  // nothing before the next move.
  EXPECT_EQ(log, (std::vector<std::string>{"A:press", "A:move", "A:press", "B:move"}));
  EXPECT_EQ(s.ui().hovered(), b);

  // Each finger is held apart: two buttons pressed together, each released by its own finger.
  auto* one = s.add<PushButton>("1");
  one->set_rect({0, 200, 100, 50});
  auto* two = s.add<PushButton>("2");
  two->set_rect({200, 200, 100, 50});
  int ones = 0, twos = 0;
  one->pressed.connect([&] { ++ones; });
  two->pressed.connect([&] { ++twos; });
  s.frame();
  s.touch(0, {50, 220}, true);
  s.touch(1, {250, 220}, true);
  EXPECT_EQ(one->state(), ButtonState::Pressed);
  EXPECT_EQ(two->state(), ButtonState::Pressed);
  // The second finger lifts first, so each release has to be matched by its own finger and not by
  // order.
  s.touch(1, {250, 220}, false);
  s.touch(0, {50, 220}, false, /*cancelled=*/true);
  EXPECT_EQ(ones, 0);  // a cancelled finger presses nothing
  EXPECT_EQ(twos, 1);
  EXPECT_EQ(one->state(), ButtonState::Normal);
}

TEST(UiInput, ButtonShowsHoverAndPressStatesAndPressesOnReleaseOverIt) {
  UiScene s;
  auto* b = s.add<PushButton>("Continuar");
  b->set_rect({100, 100, 200, 50});
  int presses = 0;
  b->pressed.connect([&] { ++presses; });
  s.frame();
  // Steps run in order on one button, each from the state the last one left, and presses is the
  // running total. Dragging off while held shows Normal but keeps the press alive: coming back
  // shows Pressed and letting go there counts, while letting go elsewhere does not.
  struct Step {
    const char* what;
    std::function<void()> act;
    ButtonState state;
    int presses;
  } steps[] = {
      {"idle", [] {}, ButtonState::Normal, 0},
      {"mouse over", [&] { s.move_mouse({150, 120}); }, ButtonState::Hover, 0},
      {"button down", [&] { s.mouse_button({150, 120}, true); }, ButtonState::Pressed, 0},
      {"dragged off while held", [&] { s.move_mouse({50, 20}); }, ButtonState::Normal, 0},
      {"back over", [&] { s.move_mouse({160, 120}); }, ButtonState::Pressed, 0},
      {"let go over it", [&] { s.mouse_button({160, 120}, false); }, ButtonState::Hover, 1},
      {"down again", [&] { s.mouse_button({160, 120}, true); }, ButtonState::Pressed, 1},
      {"let go elsewhere", [&] {
         s.move_mouse({10, 10});
         s.mouse_button({10, 10}, false);
       }, ButtonState::Normal, 1},
      {"right button", [&] {
         s.move_mouse({160, 120});
         s.mouse_button({160, 120}, true, MouseButtonId::Right);
         s.mouse_button({160, 120}, false, MouseButtonId::Right);
       }, ButtonState::Hover, 1},
  };
  for (auto& st : steps) {
    st.act();
    EXPECT_EQ(b->state(), st.state) << st.what;
    EXPECT_EQ(presses, st.presses) << st.what;
  }
}

TEST(UiInput, ToggleFlipsBeforeItsPressAndDisabledButtonsDoNothing) {
  UiScene s;
  auto* t = s.add<PushButton>("Reduzir movimento");
  t->set_rect({0, 0, 200, 50});
  t->set_toggle_mode(true);
  // Both signals write to one list, so it proves their order as well as their number: the new
  // state is announced before the press.
  std::vector<std::string> order;
  t->toggled.connect([&](bool on) { order.push_back(on ? "on" : "off"); });
  t->pressed.connect([&] { order.push_back("pressed"); });
  s.frame();
  s.click({20, 20});
  EXPECT_TRUE(t->is_toggled());
  // The state tells apart a button that is on with the pointer over it from one that is on and
  // left alone, which shows Pressed though nothing holds it.
  EXPECT_EQ(t->state(), ButtonState::HoverPressed);
  s.move_mouse({500, 500});
  EXPECT_EQ(t->state(), ButtonState::Pressed);
  s.click({20, 20});
  EXPECT_EQ(order, (std::vector<std::string>{"on", "pressed", "off", "pressed"}));
  t->set_toggled(true, /*notify=*/false);
  EXPECT_TRUE(t->is_toggled());
  EXPECT_EQ(order.size(), 4u);

  // Disabled: no press by pointer or key, the disabled look, still toggled by code.
  t->set_disabled(true);
  EXPECT_EQ(t->state(), ButtonState::Disabled);
  s.click({20, 20});
  // A disabled button refuses the focus, so Enter finds no owner; press() called from code has no
  // effect either.
  t->grab_focus();
  s.tap_key(KeyId::Enter);
  t->press();
  EXPECT_EQ(order.size(), 4u);
  EXPECT_FALSE(t->has_focus());
  t->set_toggled(false, false);
  EXPECT_FALSE(t->is_toggled());
}

TEST(UiInput, ToggleGroupKeepsOneOn) {
  UiScene s;
  auto group = std::make_shared<ToggleGroup>();
  PushButton* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = s.add<PushButton>("base " + std::to_string(i));
    b[i]->set_rect({float(i) * 100, 0, 90, 48});
    b[i]->set_toggle_mode(true);
    b[i]->set_group(group);
  }
  int offs = 0;
  // Listens to the first button alone: it goes off once, by the click on its neighbour. The last
  // step turns off b[1] instead and leaves this count at 1.
  b[0]->toggled.connect([&](bool on) { offs += on ? 0 : 1; });
  s.frame();
  s.click({10, 10});
  EXPECT_EQ(group->pressed_button(), b[0]);
  s.click({110, 10});
  EXPECT_EQ(group->pressed_button(), b[1]);
  EXPECT_FALSE(b[0]->is_toggled());
  EXPECT_EQ(offs, 1);
  int presses = 0;
  b[1]->pressed.connect([&] { ++presses; });
  s.click({110, 10});  // the one that is on stays on
  EXPECT_TRUE(b[1]->is_toggled());
  // A click on the button that is on emits no press at all, unlike a click on a toggle without a
  // group, which would turn it off.
  EXPECT_EQ(presses, 0);
  // Switched on from code without a signal, a button still displaces the one that was on.
  b[2]->set_toggled(true, false);
  EXPECT_EQ(group->pressed_button(), b[2]);
  EXPECT_EQ(offs, 1);
}

// A 2 x 2 grid of buttons, a never-focus button and a hidden one.
struct FocusGrid : UiScene {
  PushButton* b[4];
  PushButton* never;
  PushButton* hidden;
  FocusGrid() {
    // Two columns give b0 b1 over b2 b3, the map for the indices in the focus tests.
    auto* grid = add<GridBox>(2);
    grid->set_separation(20, 20);
    grid->set_position({100, 100});
    for (int i = 0; i < 4; ++i) {
      b[i] = grid->make_child<PushButton>("b" + std::to_string(i));
      b[i]->set_minimum_size({120, 48});
    }
    never = add<PushButton>("Pause");
    // Lies higher than the grid, so Up from the top row would have a candidate if the focus rule
    // were not kept.
    never->set_rect({700, 10, 48, 48});
    never->set_focus_rule(FocusRule::Never);
    hidden = add<PushButton>("hidden");
    hidden->set_rect({400, 100, 100, 48});
    hidden->hide();
    frame();
  }
};

TEST(UiInput, FocusMovesByDpadArrowsAndTab) {
  std::vector<Widget*> followed;  // outlives the tree, whose end lets the focus go too
  FocusGrid s;
  s.ui().focus_changed.connect([&](Widget* w) { followed.push_back(w); });
  ASSERT_TRUE(s.b[0]->grab_focus());
  struct Move {
    std::function<void()> act;
    int expect;
  } moves[] = {
      {[&] { s.tap_key(KeyId::Right); }, 1},
      {[&] { s.pad(PadButtonId::DpadDown); s.pad(PadButtonId::DpadDown, false); }, 3},
      {[&] { s.tap_key(KeyId::Left); }, 2},
      {[&] { s.tap_key(KeyId::Up); }, 0},
      {[&] { s.tap_key(KeyId::Up); }, 0},  // nothing above: it stays
      {[&] { s.tap_key(KeyId::Tab); }, 1},
      {[&] { s.tap_key(KeyId::Tab); }, 2},
      {[&] { s.tap_key(KeyId::Tab); }, 3},
      {[&] { s.tap_key(KeyId::Tab); }, 0},  // wraps; the never-focus and hidden ones are skipped
      {[&] { s.tap_key(KeyId::Tab, {.shift = true}); }, 3},
  };
  int i = 0;
  for (auto& m : moves) {
    m.act();
    EXPECT_EQ(s.ui().focus_owner(), s.b[m.expect]) << "move " << i;
    ++i;
  }
  // An explicit neighbour wins over geometry.
  s.b[3]->set_focus_neighbour(Side::Right, s.b[0]);
  // The focus is on b3, and b0 lies up and to the left of it, so geometry could not have made this
  // jump to the right.
  s.tap_key(KeyId::Right);
  EXPECT_EQ(s.ui().focus_owner(), s.b[0]);
  EXPECT_TRUE(s.b[0]->has_focus());
  EXPECT_FALSE(s.b[3]->has_focus());
  // Every change was announced once (staying at the top edge was none).
  EXPECT_EQ(followed.size(), 11u);
  // The 11 are the first grab, nine of the ten moves, and the jump to the explicit neighbour.
  EXPECT_EQ(followed.front(), s.b[0]);
  EXPECT_EQ(followed.back(), s.b[0]);
}

TEST(UiInput, NavigationKeysPassOnWithoutAFocusOwner) {
  FocusGrid s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  s.tap_key(KeyId::Down);
  // Arrow keys do not pick a first button by themselves: with no owner the key stays unused and
  // late_input gets it.
  EXPECT_EQ(s.ui().focus_owner(), nullptr);
  EXPECT_TRUE(late->saw(K::Key));
}

TEST(UiInput, AcceptPressesTheFocusedButtonFromKeysPadAndActions) {
  FocusGrid s;
  int presses = 0;
  s.b[2]->pressed.connect([&] { ++presses; });
  auto* late = s.tree.root()->make_child<LateProbe>();
  s.b[2]->grab_focus();
  s.tap_key(KeyId::Enter);
  EXPECT_EQ(presses, 1);
  s.pad(PadButtonId::A);
  s.pad(PadButtonId::A, false);
  EXPECT_EQ(presses, 2);
  // The story hub replaces a pad's A by a synthetic accept action: the same road.
  s.send(DeviceEvent::Action{"ui_accept", true});
  s.send(DeviceEvent::Action{"ui_accept", false});
  EXPECT_EQ(presses, 3);
  // A held Enter's repeats press nothing more.
  s.send(DeviceEvent::Key{KeyId::Enter, KeyId::Enter, true, true, {}});
  EXPECT_EQ(presses, 3);
  // Releases and the repeat count too: the focused button uses them even when they press nothing,
  // so late_input does not see half of a key press.
  EXPECT_TRUE(late->events.empty());  // all of them were the button's
}

TEST(UiInput, NeverFocusButtonStaysUnfocusedAndSpaceGoesOn) {
  FocusGrid s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  int presses = 0;
  s.never->pressed.connect([&] { ++presses; });
  s.click({720, 30});
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(s.never->has_focus());
  EXPECT_EQ(s.ui().focus_owner(), nullptr);
  s.tap_key(KeyId::Space);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(late->saw(K::Key));
  // A focusable button clicked takes the focus; hiding it lets the focus go.
  s.click({110, 110});
  EXPECT_TRUE(s.b[0]->has_focus());
  s.b[0]->hide();
  EXPECT_EQ(s.ui().focus_owner(), nullptr);
}

TEST(UiInput, HigherLayerIsHitFirst) {
  UiScene s;
  std::vector<std::string> log;
  auto* top = s.tree.root()->make_child<UiLayer>("Overlay", 2);
  auto* bottom = s.layer;  // layer 0, entered first
  auto* over = top->make_child<Probe>("Top", log);
  over->set_rect({0, 0, 200, 200});
  auto* under = bottom->make_child<Probe>("Bottom", log);
  under->set_rect({0, 0, 400, 400});
  // Entering later does not put a lower number on top.
  auto* later = s.tree.root()->make_child<UiLayer>("Later", 1);
  later->make_child<Probe>("Middle", log)->set_rect({0, 0, 300, 300});
  s.frame();
  // (50, 50) lies in all three probes, (250, 250) in the lower two and (350, 350) in Bottom alone,
  // so each click has to find the highest layer with something there. Press and release are logged
  // alike, hence the pairs.
  s.mouse_button({50, 50}, true);
  s.mouse_button({50, 50}, false);
  s.mouse_button({250, 250}, true);
  s.mouse_button({250, 250}, false);
  s.mouse_button({350, 350}, true);
  s.mouse_button({350, 350}, false);
  EXPECT_EQ(log, (std::vector<std::string>{"Top:press", "Top:press", "Middle:press", "Middle:press", "Bottom:press",
                                           "Bottom:press"}));
  log.clear();
  top->set_visible(false);
  // Hiding takes Top out of the hit test, and the offset moves Middle to x 1000 to 1300, so the
  // press falls through to Bottom.
  later->set_offset({1000, 0});
  s.mouse_button({50, 50}, true);
  EXPECT_EQ(log, std::vector<std::string>{"Bottom:press"});
  // Layers come lowest number first, whatever the order of entry, and a hidden layer stays in the
  // list.
  auto order = s.ui().layers();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], bottom);
  EXPECT_EQ(order[1], later);
  EXPECT_EQ(order[2], top);
}

TEST(UiInput, DeferredFocusIsTakenAtTheFrameEnd) {
  FocusGrid s;
  s.b[1]->grab_focus_deferred();
  EXPECT_EQ(s.ui().focus_owner(), nullptr);
  s.frame();
  EXPECT_EQ(s.ui().focus_owner(), s.b[1]);
}

TEST(UiInput, TooltipShowsAfterTheHoverDelay) {
  UiScene s;
  auto* b = s.add<PushButton>();
  b->set_rect({10, 10, 48, 48});
  b->set_tooltip("Pausar");
  s.frame();
  s.move_mouse({20, 20});
  // Two frames of 0.3 s set bounds on the delay: still waiting after the first, shown after 0.6 s
  // of rest.
  s.frame(0.3);
  EXPECT_EQ(s.ui().shown_tooltip(), "");
  s.frame(0.3);
  EXPECT_EQ(s.ui().shown_tooltip(), "Pausar");
  FrameDescription f;
  s.ui().draw(f);
  // The tooltip has a layer of its own, which comes last in the frame, after the scene's layer.
  ASSERT_EQ(f.canvas_layers.size(), 2u);
  EXPECT_EQ(f.canvas_layers[1].layer, UiSystem::TOOLTIP_LAYER);
  b->set_tooltip("Continuar");
  EXPECT_EQ(s.ui().shown_tooltip(), "Continuar");
  s.move_mouse({300, 300});
  EXPECT_EQ(s.ui().shown_tooltip(), "");
}

TEST(UiInput, PausedWidgetsTakeNoPointerButTheHudStillDoes) {
  UiScene s;
  auto* late = s.tree.root()->make_child<LateProbe>();
  // The probe must go on listening while the tree is paused, or the last check would fail whatever
  // the widgets do.
  late->set_pause_rule(PauseRule::Always);
  std::vector<std::string> log;
  auto* game = s.add<Probe>("Game", log);
  game->set_rect({0, 0, 100, 100});
  auto* hud = s.tree.root()->make_child<UiLayer>("Hud", 1);
  // Set on the layer alone: the probe inside is given no rule of its own and still gets its press.
  hud->set_pause_rule(PauseRule::Always);
  hud->make_child<Probe>("Hud", log)->set_rect({200, 0, 100, 100});
  s.frame();
  s.tree.set_paused(true);
  s.mouse_button({50, 50}, true);
  s.mouse_button({50, 50}, false);
  s.mouse_button({250, 50}, true);
  EXPECT_EQ(log, std::vector<std::string>{"Hud:press"});
  EXPECT_TRUE(late->saw(K::MouseButton));
}

TEST(UiInput, EventsFromEmulatedMiceAreLeftToTheTouchesTheyCameFrom) {
  UiScene s;
  auto* b = s.add<PushButton>("ok");
  b->set_rect({0, 0, 100, 50});
  int presses = 0;
  b->pressed.connect([&] { ++presses; });
  s.frame();
  s.touch(0, {20, 20}, true);
  // The last true marks the mouse event as made from the touch. Were this pair counted as well,
  // the touch and its copy would press the button twice.
  s.send(DeviceEvent::MouseButton{1, true, {20, 20}, 0, true});
  s.send(DeviceEvent::MouseButton{1, false, {20, 20}, 0, true});
  s.touch(0, {20, 20}, false);
  EXPECT_EQ(presses, 1);
}

// The game's frame loop lays the tree's layers out at the renderer's output size, hands their
// draw lists to the renderer, and routes the window's clicks to the widgets.
TEST(UiInput, TheFrameLoopDrawsTheLayersAndTheirButtonsTakeClicks) {
  auto loop = test::headless_loop();
  ASSERT_TRUE(loop);
  auto* layer = loop->tree().root()->make_child<UiLayer>("Hud", 1);
  auto* back = layer->make_child<ColourBox>(Color(0, 0, 0, 0.5f));
  // Anchored to the whole layer, so its size after a step shows the size the layer was laid out
  // at.
  back->set_anchor_preset(AnchorPreset::FullRect);
  auto* pause = layer->make_child<PushButton>("Pausar");
  pause->set_anchor_preset(AnchorPreset::TopRight, 12);
  int presses = 0;
  pause->pressed.connect([&] { ++presses; });
  // The click position has to be read after this step, since the anchored button gets its place
  // from the output size.
  ASSERT_TRUE(loop->step());
  const RenderSettings& rs = loop->window().renderer().settings();
  EXPECT_EQ(back->size(), glm::vec2(float(rs.width), float(rs.height)));
  EXPECT_GT(loop->window().renderer().stats().draw_calls, 0u);
  const glm::vec2 at = pause->global_rect().center();
  EXPECT_GT(at.x, float(rs.width) - 100);
  // Injected events wait for the next step, which routes press and release together, so the count
  // is checked after it.
  loop->tree().input().inject(DeviceEvent::MouseButton{1, true, at});
  loop->tree().input().inject(DeviceEvent::MouseButton{1, false, at});
  ASSERT_TRUE(loop->step());
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace zel
