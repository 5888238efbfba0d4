// Action map: bindings by key, pad button and axis, per device or for all, state from events,
// release, echoes, the radial vector, and the interface actions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/action_map.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

using B = InputBinding;

DeviceEvent key(KeyId physical, bool pressed, bool echo = false, int device = 0, KeyMods mods = {},
                KeyId logical = KeyId::Unknown) {
  DeviceEvent::Key k{physical, logical == KeyId::Unknown ? physical : logical, pressed, echo, mods};
  return DeviceEvent(k, device, 0);
}
DeviceEvent axis(PadAxisId a, float v, int device = 0) { return DeviceEvent(DeviceEvent::PadAxis{int(a), v}, device, 0); }
DeviceEvent button(PadButtonId b, bool pressed, int device) {
  return DeviceEvent(DeviceEvent::PadButton{int(b), pressed}, device, 0);
}

// The four direction actions the game's input mapping sets up on the left stick, with its
// action deadzone of 0.2.
ActionMap stick_map() {
  ActionMap map;
  const struct {
    const char* name;
    PadAxisId axis;
    int sign;
  } dirs[] = {{"left", PadAxisId::LeftX, -1}, {"right", PadAxisId::LeftX, 1}, {"up", PadAxisId::LeftY, -1}, {"down", PadAxisId::LeftY, 1}};
  for (const auto& d : dirs) {
    map.add_action(d.name, 0.2f);
    map.add_binding(d.name, B::pad_axis(d.axis, d.sign));
  }
  return map;
}

TEST(ActionMapTest, StickVectorHasARadialDeadzoneOverRawStrengths) {
  struct Case {
    float x, y;
    float right_strength;  // raw deflection once past the action's deadzone, never rescaled
    float length;          // of vector(..., 0.5)
  } cases[] = {
      {0.6f, 0.0f, 0.6f, 0.2f},   {0.8f, 0.0f, 0.8f, 0.6f},  {0.4f, 0.0f, 0.4f, 0.0f},
      {0.15f, 0.0f, 0.0f, 0.0f},  // inside the action's own deadzone: no strength at all
      {0.3f, 0.3f, 0.3f, 0.0f},   {1.0f, 1.0f, 1.0f, 1.0f},  // a full diagonal is cut to 1
      {-0.8f, 0.0f, 0.0f, 0.6f},
  };
  for (const auto& c : cases) {
    ActionMap map = stick_map();
    map.feed(axis(PadAxisId::LeftX, c.x));
    map.feed(axis(PadAxisId::LeftY, c.y));
    EXPECT_FLOAT_EQ(map.strength("right"), c.right_strength) << c.x << "," << c.y;
    glm::vec2 v = map.vector("left", "right", "up", "down", 0.5f);
    EXPECT_NEAR(std::hypot(v.x, v.y), c.length, 1e-5) << c.x << "," << c.y;
    if (c.length > 0) {
      // The direction is kept.
      EXPECT_NEAR(std::atan2(v.y, v.x), std::atan2(c.y, c.x), 1e-5) << c.x << "," << c.y;
    }
  }
}

TEST(ActionMapTest, AxisSwingingAcrossReleasesTheOtherSide) {
  ActionMap map = stick_map();
  map.feed(axis(PadAxisId::LeftX, 0.9f));
  EXPECT_TRUE(map.is_pressed("right"));
  map.feed(axis(PadAxisId::LeftX, -0.9f));
  EXPECT_FALSE(map.is_pressed("right"));
  EXPECT_TRUE(map.is_pressed("left"));
  // The event matches the side it points to (or both at rest), and presses past the deadzone.
  EXPECT_FALSE(map.matches(axis(PadAxisId::LeftX, -0.9f), "right"));
  EXPECT_TRUE(map.is_press(axis(PadAxisId::LeftX, -0.9f), "left"));
  EXPECT_TRUE(map.matches(axis(PadAxisId::LeftX, 0.0f), "right"));
  EXPECT_FALSE(map.is_press(axis(PadAxisId::LeftX, 0.1f), "right"));
}

TEST(ActionMapTest, BindingForOnePadIgnoresAnother) {
  ActionMap map;
  map.add_action("jump");
  map.add_binding("jump", B::pad_button(PadButtonId::A, 1));
  map.add_action("any");
  map.add_binding("any", B::pad_button(PadButtonId::A));
  map.feed(button(PadButtonId::A, true, 2));
  EXPECT_FALSE(map.is_pressed("jump"));
  EXPECT_FALSE(map.matches(button(PadButtonId::A, true, 2), "jump"));
  EXPECT_TRUE(map.is_pressed("any"));
  map.feed(button(PadButtonId::A, true, 1));
  EXPECT_TRUE(map.is_pressed("jump"));
  // Pad 2 letting go leaves pad 1 holding both.
  map.feed(button(PadButtonId::A, false, 2));
  EXPECT_TRUE(map.is_pressed("jump"));
  EXPECT_TRUE(map.is_pressed("any"));
  map.feed(button(PadButtonId::A, false, 1));
  EXPECT_FALSE(map.is_pressed("any"));
}

TEST(ActionMapTest, ErasedActionLosesBindingsAndStateAndComesBackEmpty) {
  ActionMap map;
  ASSERT_TRUE(map.add_action("zv_power", 0.2f));
  EXPECT_FALSE(map.add_action("zv_power"));  // taken: nothing changes
  map.add_binding("zv_power", B::physical_key(KeyId::L));
  map.feed(key(KeyId::L, true));
  ASSERT_TRUE(map.is_pressed("zv_power"));

  EXPECT_TRUE(map.erase_action("zv_power"));
  EXPECT_FALSE(map.has_action("zv_power"));
  EXPECT_FALSE(map.is_pressed("zv_power"));
  EXPECT_FALSE(map.matches(key(KeyId::L, true), "zv_power"));
  EXPECT_FALSE(map.erase_action("zv_power"));

  ASSERT_TRUE(map.add_action("zv_power"));
  EXPECT_FLOAT_EQ(map.deadzone("zv_power"), ActionMap::DEFAULT_DEADZONE);
  EXPECT_TRUE(map.bindings("zv_power").empty());
  map.feed(key(KeyId::L, true));
  EXPECT_FALSE(map.is_pressed("zv_power"));
  map.add_binding("zv_power", B::physical_key(KeyId::L));
  map.feed(key(KeyId::L, false));
  map.feed(key(KeyId::L, true));
  EXPECT_TRUE(map.is_pressed("zv_power"));
  // The other actions kept their places; the new one is listed last.
  std::vector<std::string> names = map.actions();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "ui_accept");
  EXPECT_EQ(names.back(), "zv_power");
  EXPECT_TRUE(map.is_press(key(KeyId::Space, true), "ui_accept"));
}

TEST(ActionMapTest, ReleaseHoldsUntilTheNextPress) {
  ActionMap map;
  map.add_action("hit");
  map.add_binding("hit", B::physical_key(KeyId::J));
  map.add_binding("hit", B::pad_axis(PadAxisId::TriggerRight, 1));

  // A held key: its repeats and its lift change nothing; the next press holds again.
  map.feed(key(KeyId::J, true));
  map.new_frame();
  map.release("hit");
  EXPECT_FALSE(map.is_pressed("hit"));
  EXPECT_TRUE(map.is_just_released("hit"));
  map.feed(key(KeyId::J, true, true));
  EXPECT_FALSE(map.is_pressed("hit"));
  map.feed(key(KeyId::J, false));
  EXPECT_FALSE(map.is_pressed("hit"));
  map.new_frame();
  map.feed(key(KeyId::J, true));
  EXPECT_TRUE(map.is_pressed("hit"));
  EXPECT_TRUE(map.is_just_pressed("hit"));

  // A second press without a lift (an injected key) also presses again.
  map.release("hit");
  map.feed(key(KeyId::J, true));
  EXPECT_TRUE(map.is_pressed("hit"));
  map.feed(key(KeyId::J, false));

  // A held axis stays let go until it has come back inside the deadzone.
  map.feed(axis(PadAxisId::TriggerRight, 0.8f));
  ASSERT_TRUE(map.is_pressed("hit"));
  map.release("hit");
  map.feed(axis(PadAxisId::TriggerRight, 0.95f));
  EXPECT_FALSE(map.is_pressed("hit"));
  EXPECT_FLOAT_EQ(map.strength("hit"), 0.0f);
  map.feed(axis(PadAxisId::TriggerRight, 0.2f));
  map.feed(axis(PadAxisId::TriggerRight, 0.7f));
  EXPECT_TRUE(map.is_pressed("hit"));
  EXPECT_FLOAT_EQ(map.strength("hit"), 0.7f);
}

TEST(ActionMapTest, EchoIsNeverJustPressed) {
  ActionMap map;
  map.add_action("hit");
  map.add_binding("hit", B::physical_key(KeyId::J));
  // An echo of a key the map never saw go down presses nothing.
  map.feed(key(KeyId::J, true, true));
  EXPECT_FALSE(map.is_pressed("hit"));
  EXPECT_FALSE(map.is_just_pressed("hit"));
  EXPECT_TRUE(map.matches(key(KeyId::J, true, true), "hit"));
  EXPECT_FALSE(map.is_press(key(KeyId::J, true, true), "hit"));

  map.new_frame();
  map.feed(key(KeyId::J, true));
  EXPECT_TRUE(map.is_just_pressed("hit"));
  map.new_frame();
  map.feed(key(KeyId::J, true, true));
  EXPECT_TRUE(map.is_pressed("hit"));
  EXPECT_FALSE(map.is_just_pressed("hit"));
  // Down and up within one frame: both hold for that frame.
  map.feed(key(KeyId::J, false));
  map.new_frame();
  map.feed(key(KeyId::J, true));
  map.feed(key(KeyId::J, false));
  EXPECT_TRUE(map.is_just_pressed("hit"));
  EXPECT_TRUE(map.is_just_released("hit"));
  EXPECT_FALSE(map.is_pressed("hit"));
}

TEST(ActionMapTest, KeysByPlaceByCharacterAndByExactModifiers) {
  ActionMap map;
  map.add_action("calib_up");
  map.add_binding("calib_up", B::logical_key(KeyId::Equal));
  map.add_binding("calib_up", B::logical_key(KeyId::Plus));
  map.add_action("left");
  map.add_binding("left", B::physical_key(KeyId::A));
  struct Case {
    DeviceEvent event;
    const char* action;
    bool press;
  } cases[] = {
      // A French layout: the key in A's place types Q; another key's place types A.
      {key(KeyId::A, true, false, 0, {}, KeyId::Q), "left", true},
      {key(KeyId::Q, true, false, 0, {}, KeyId::A), "left", false},
      // The character matters for logical bindings, wherever the key lies.
      {key(KeyId::Digit0, true, false, 0, {}, KeyId::Equal), "calib_up", true},
      {key(KeyId::Equal, true, false, 0, {}, KeyId::Plus), "calib_up", true},
      {key(KeyId::Equal, true, false, 0, {}, KeyId::Digit0), "calib_up", false},
      // Modifiers do not matter without exact ones in the binding.
      {key(KeyId::A, true, false, 0, {.shift = true, .ctrl = true}), "left", true},
      // Tab is ui_next, Shift+Tab ui_previous, Ctrl+Tab neither.
      {key(KeyId::Tab, true), "ui_next", true},
      {key(KeyId::Tab, true), "ui_previous", false},
      {key(KeyId::Tab, true, false, 0, {.shift = true}), "ui_previous", true},
      {key(KeyId::Tab, true, false, 0, {.shift = true}), "ui_next", false},
      {key(KeyId::Tab, true, false, 0, {.ctrl = true}), "ui_next", false},
      {key(KeyId::Enter, true), "ui_accept", true},
      {key(KeyId::Escape, true), "ui_cancel", true},
      {button(PadButtonId::B, true, 3), "ui_cancel", true},
      {button(PadButtonId::DpadLeft, true, 0), "ui_left", true},
      {key(KeyId::Unknown, true), "left", false},
  };
  for (const auto& c : cases) {
    const auto* k = c.event.as<DeviceEvent::Key>();
    EXPECT_EQ(map.is_press(c.event, c.action), c.press)
        << c.action << " physical " << (k ? int(k->physical) : -1) << " logical " << (k ? int(k->logical) : -1);
  }
  // Shift+Tab held, Shift let go first: the plain Tab lift still ends ui_previous.
  map.feed(key(KeyId::Tab, true, false, 0, {.shift = true}));
  EXPECT_TRUE(map.is_pressed("ui_previous"));
  EXPECT_FALSE(map.is_pressed("ui_next"));
  map.feed(key(KeyId::Tab, false));
  EXPECT_FALSE(map.is_pressed("ui_previous"));
}

// Autoplay's synthetic keys come from device 4242 through the same road as the keyboard.
class RecordDevice : public Node {
 public:
  using Node::Node;
  void late_input(DeviceEvent& e) override {
    if (e.kind() == DeviceEvent::Kind::Key) devices.push_back(e.device);
    matched.push_back(tree()->input().actions().is_press(e, "zv_toprock"));
  }
  std::vector<int> devices;
  std::vector<bool> matched;
};

TEST(ActionMapTest, InjectedAutoplayKeyMatchesPhysicalBindingAndKeepsItsDevice) {
  constexpr int AUTOPLAY = 4242;
  SceneTree tree;
  ActionMap& map = tree.input().actions();
  map.add_action("zv_toprock", 0.2f);
  map.add_binding("zv_toprock", B::physical_key(KeyId::J));
  auto* rec = tree.root()->make_child<RecordDevice>("Rec");
  tree.input().inject(DeviceEvent::key(KeyId::J, true, AUTOPLAY));
  tree.input().begin_frame();
  EXPECT_EQ(rec->devices, std::vector<int>{AUTOPLAY});
  EXPECT_EQ(rec->matched, std::vector<bool>{true});
  EXPECT_TRUE(map.is_pressed("zv_toprock"));
  EXPECT_TRUE(map.is_just_pressed("zv_toprock"));
  // The player's own J and autoplay's J are two holds: autoplay's lift leaves the player's.
  tree.input().inject(DeviceEvent::key(KeyId::J, true, 0));
  tree.input().inject(DeviceEvent::key(KeyId::J, false, AUTOPLAY));
  tree.input().begin_frame();
  EXPECT_TRUE(map.is_pressed("zv_toprock"));
  EXPECT_FALSE(map.is_just_pressed("zv_toprock"));
}

}  // namespace
}  // namespace zel
