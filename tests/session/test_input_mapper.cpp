// The input mapper on events through the input router: held modifiers and directions, the
// stick's deadzone, echoes, the right trigger, autoplay's own held keys, the rhythm keys,
// system and calibration keys (logical on any layout), the touch pad's calls, the press
// stamps, device changes, and releasing everything on focus loss, pause and inside handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.hpp"
#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"
#include "session/input_mapper.hpp"

namespace zel {
namespace {

// The logical key defaults to the physical one; it is passed only where a layout makes the two
// differ.
DeviceEvent key(KeyId k, bool pressed, int device = 0, KeyId logical = KeyId::Unknown, bool echo = false) {
  return DeviceEvent(DeviceEvent::Key{k, logical == KeyId::Unknown ? k : logical, pressed, echo, {}}, device);
}
DeviceEvent tap(KeyId k, int device = 0) { return key(k, true, device); }
DeviceEvent lift(KeyId k, int device = 0) { return key(k, false, device); }
DeviceEvent echo(KeyId k) { return key(k, true, 0, KeyId::Unknown, true); }
// Pad helpers use device 1 and key helpers device 0, so a test that mixes them has two separate
// devices without saying so.
DeviceEvent button(PadButtonId b, bool pressed = true, int device = 1) {
  return DeviceEvent(DeviceEvent::PadButton{int(b), pressed}, device);
}
DeviceEvent axis(PadAxisId a, float v, int device = 1) { return DeviceEvent(DeviceEvent::PadAxis{int(a), v}, device); }
constexpr int AUTO = InputMapper::AUTOPLAY_DEVICE;

// Signals are written into one log as short lines, so a test can compare both what was emitted and
// in which order. A dash stands for no modifier or no named rhythm control.
class Mapper : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.set_clock(&clock);
    mapper = tree.root()->make_child<InputMapper>();
    mapper->command_issued.connect([this](const std::string& a, const std::string& m, const std::string& d) {
      // The source is read inside the handler, so the mapper has to set it before it emits the
      // command.
      log.push_back("cmd " + a + " " + (m.empty() ? "-" : m) + " " + d + " (" + mapper->last_command_source() + ")");
    });
    mapper->rhythm_tapped.connect([this](const std::string& s, const std::string& c) {
      log.push_back("tap " + s + " " + (c.empty() ? "-" : c));
    });
    mapper->system_action.connect([this](const std::string& n) { log.push_back("sys " + n); });
    mapper->device_changed.connect([this](const std::string& d) { log.push_back("dev " + d); });
  }
  // The events arrive together and are handled at the next frame's start.
  void frame(const std::vector<DeviceEvent>& events) {
    for (const DeviceEvent& e : events) tree.input().inject(e);
    // The clock moves by one sixtieth of a second before the router runs, so an event's own stamp
    // can be told from the time of the frame that handles it.
    clock.advance_usec(16'667);
    tree.input().begin_frame();
    tree.process_frame(1.0 / 60.0);
  }
  // A notice is only queued here; the next frame() handles it, after anything injected earlier.
  void notice(InputNotice::Kind kind, int device = 0, std::string name = "") {
    InputNotice n;
    n.kind = kind;
    n.device = device;
    n.name = std::move(name);
    tree.input().inject(n);
  }
  // Taking empties the log, so each call returns what came since the last one. Device lines are
  // left out because the first frame reports the device in every test; the device test reads the
  // log directly.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    std::erase_if(out, [](const std::string& s) { return s.rfind("dev ", 0) == 0; });
    return out;
  }

  // Members are destroyed in reverse order, so the clock must be declared before the tree that
  // holds its address. Starting at five seconds leaves room for press stamps earlier than the
  // first frame.
  ManualClock clock{5'000'000};
  SceneTree tree;
  InputMapper* mapper = nullptr;
  std::vector<std::string> log;
};

struct EventCase {
  const char* name;
  // Each inner list arrives together in one frame; holds carry over from one list to the next.
  std::vector<std::vector<DeviceEvent>> frames;
  std::vector<std::string> expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Every case gets its own tree and mapper, so nothing held in one case reaches another.
class MapperEvents : public Mapper, public ::testing::WithParamInterface<EventCase> {};

TEST_P(MapperEvents, IssueWhatTheHeldInputsSay) {
  for (const auto& f : GetParam().frames) frame(f);
  EXPECT_EQ(take(), GetParam().expected);
}

// Worked cases: on the right trigger 0.7 taps, 0.5 keeps it held so the next 0.9 is silent, and
// 0.3 releases it so the last 0.9 taps again. A stick at −0.8 across and 0.9 down reads as down
// because the larger axis wins. Autoplay's final toprock carries no modifier although the keyboard
// still holds Q, so the holds are kept per source. In the layout case six events give five
// actions, as the key that produces "ß" does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapperEvents,
    ::testing::Values(
        EventCase{"ModBWinsOverModA", {{tap(KeyId::Q), tap(KeyId::E), tap(KeyId::L)}}, {"cmd power mod_b neutral (teclado)"}},
        EventCase{"ModifierLetGoIsGone", {{tap(KeyId::Q), tap(KeyId::J), lift(KeyId::Q), tap(KeyId::K)}},
                  {"cmd toprock mod_a neutral (teclado)", "cmd footwork - neutral (teclado)"}},
        EventCase{"ExactDiagonalReadsVertically", {{tap(KeyId::A), tap(KeyId::W), tap(KeyId::J)}}, {"cmd toprock - up (teclado)"}},
        EventCase{"OneDirectionKey", {{tap(KeyId::A), tap(KeyId::J)}}, {"cmd toprock - left (teclado)"}},
        EventCase{"ArrowsAndDpadHoldDirections",
                  {{tap(KeyId::Down), tap(KeyId::I), lift(KeyId::Down)}, {button(PadButtonId::DpadRight), button(PadButtonId::B)}},
                  {"cmd freeze - down (teclado)", "cmd footwork - right (gamepad)"}},
        EventCase{"StickBelowThreeQuartersIsNeutral",
                  {{axis(PadAxisId::LeftX, 0.6f), button(PadButtonId::A)}, {axis(PadAxisId::LeftX, 0.8f), button(PadButtonId::A)},
                   {axis(PadAxisId::LeftX, -0.8f), axis(PadAxisId::LeftY, 0.9f), button(PadButtonId::A)}},
                  {"cmd toprock - neutral (gamepad)", "cmd toprock - right (gamepad)", "cmd toprock - down (gamepad)"}},
        EventCase{"EchoIssuesNothing", {{tap(KeyId::J), echo(KeyId::J), echo(KeyId::J)}}, {"cmd toprock - neutral (teclado)"}},
        EventCase{"TriggerSqueezeIsOneTap",
                  {{axis(PadAxisId::TriggerRight, 0.7f)}, {axis(PadAxisId::TriggerRight, 0.5f)}, {axis(PadAxisId::TriggerRight, 0.9f)},
                   {axis(PadAxisId::TriggerRight, 0.3f)}, {axis(PadAxisId::TriggerRight, 0.9f)}},
                  {"tap gamepad rhythm_right", "tap gamepad rhythm_right"}},
        EventCase{"TriggersOfTwoPadsAreHeldApart",
                  {{axis(PadAxisId::TriggerRight, 0.9f, 1), axis(PadAxisId::TriggerRight, 0.9f, 2)}},
                  {"tap gamepad rhythm_right", "tap gamepad rhythm_right"}},
        EventCase{"AutoplayHasItsOwnHeldKeys",
                  {{tap(KeyId::Q)}, {tap(KeyId::E, AUTO)}, {tap(KeyId::K, AUTO)}, {lift(KeyId::E, AUTO), tap(KeyId::D, AUTO), tap(KeyId::J, AUTO)}},
                  {"cmd footwork mod_b neutral (autoplay)", "cmd toprock - right (autoplay)"}},
        EventCase{"AutoplayNeverTapsTheRhythm", {{tap(KeyId::Space, AUTO), tap(KeyId::G, AUTO), tap(KeyId::Space)}}, {"tap teclado -"}},
        EventCase{"RhythmKeysAndButtons",
                  {{tap(KeyId::Space), tap(KeyId::G), button(PadButtonId::LeftStick), button(PadButtonId::Misc1), tap(KeyId::F)}},
                  {"tap teclado -", "tap teclado rhythm_right", "tap gamepad -", "tap gamepad rhythm_right"}},
        EventCase{"EverySystemKey",
                  {{tap(KeyId::R), tap(KeyId::M), tap(KeyId::F1), tap(KeyId::F2), tap(KeyId::F3), tap(KeyId::F4), tap(KeyId::F5),
                    tap(KeyId::F6), tap(KeyId::C), tap(KeyId::V), tap(KeyId::B), tap(KeyId::F7), tap(KeyId::F8), tap(KeyId::F9),
                    button(PadButtonId::Start), button(PadButtonId::Back)}},
                  {"sys restart", "sys metronome", "sys help", "sys toggle_anticipation", "sys toggle_latency",
                   "sys toggle_experimental", "sys toggle_reference", "sys toggle_rhythm_highway", "sys toggle_camera",
                   "sys toggle_touch", "sys toggle_touch_mode", "sys toggle_contacts", "sys toggle_diagnostics", "sys restart",
                   "sys metronome"}},
        EventCase{"MovesOnPadAndKeys",
                  {{button(PadButtonId::X), button(PadButtonId::Y), button(PadButtonId::RightStick), tap(KeyId::U),
                    button(PadButtonId::LeftShoulder), button(PadButtonId::A)}},
                  {"cmd power - neutral (gamepad)", "cmd freeze - neutral (gamepad)", "cmd cancel - neutral (gamepad)",
                   "cmd cancel - neutral (teclado)", "cmd toprock mod_a neutral (gamepad)"}},
        // A German layout: "+" is where the US "]" is, "-" where "/" is, and the US "-" key
        // gives "ß". The calibration keys follow the characters, not the places.
        EventCase{"CalibrationKeysFollowTheLayout",
                  {{key(KeyId::BracketRight, true, 0, KeyId::Plus), key(KeyId::Slash, true, 0, KeyId::Minus),
                    key(KeyId::Minus, true, 0, static_cast<KeyId>(0xDF)), key(KeyId::Digit0, true, 0, KeyId::Digit0),
                    key(KeyId::KpSubtract, true), key(KeyId::Kp0, true)}},
                  {"sys calibration_up", "sys calibration_down", "sys calibration_reset", "sys calibration_down",
                   "sys calibration_reset"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Mapper, ConfigureRhythmBindsTheAllowedKeyAndButtonAndTheOtherButtonToTheRightControl) {
  InputMapper::configure_rhythm(tree.input().actions(), 84, 15);  // T and Misc1
  // Space is silent because T has taken its place, while G keeps the right control. With Misc1
  // chosen for the plain tap, the stick click moves over to the right control.
  frame({tap(KeyId::T), button(PadButtonId::Misc1), tap(KeyId::Space), tap(KeyId::G), button(PadButtonId::LeftStick)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tap teclado -", "tap gamepad -", "tap teclado rhythm_right", "tap gamepad rhythm_right"}));
  // 65 is A, which already steers left, so it may not become the rhythm key. The refused values
  // bring back the defaults instead of keeping T and Misc1 from the call before.
  InputMapper::configure_rhythm(tree.input().actions(), 65, 3);  // neither allowed: Space and the stick click
  // A is lifted at the end, or the L in the last frame would read left instead of neutral.
  frame({tap(KeyId::A), tap(KeyId::Space), button(PadButtonId::LeftStick), button(PadButtonId::Misc1), tap(KeyId::T),
         lift(KeyId::A)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tap teclado -", "tap gamepad -", "tap gamepad rhythm_right"}));
  // F taps nothing under the default bindings, so the tap below proves that the new key took
  // effect. The button argument may be left out.
  InputMapper::configure_rhythm(tree.input().actions(), 70);  // F
  frame({tap(KeyId::F), tap(KeyId::L)});
  EXPECT_EQ(take(), (std::vector<std::string>{"tap teclado -", "cmd power - neutral (teclado)"}));
}

TEST_F(Mapper, ActionsAreRegisteredAnewWithTheirDeadzones) {
  ActionMap& map = tree.input().actions();
  // The action is given a foreign binding first. If register_actions() only appended, P would stay
  // as a third binding.
  map.erase_action("zv_power");
  map.add_action("zv_power");
  map.add_binding("zv_power", InputBinding::physical_key(KeyId::P));
  InputMapper::register_actions(map);
  EXPECT_EQ(map.bindings("zv_power").size(), 2u);  // L and X only
  EXPECT_FLOAT_EQ(map.deadzone("zv_up"), 0.2f);
  EXPECT_FLOAT_EQ(map.deadzone("zv_diagnostics"), 0.2f);
  EXPECT_FLOAT_EQ(map.deadzone("zv_calib_up"), ActionMap::DEFAULT_DEADZONE);
  EXPECT_FLOAT_EQ(map.deadzone("zv_rhythm"), ActionMap::DEFAULT_DEADZONE);
  EXPECT_EQ(InputMapper::action_names().size() + 2, 29u);
  // A stick past the action's own deadzone holds the direction even though it reads neutral.
  frame({axis(PadAxisId::LeftY, -0.3f)});
  EXPECT_TRUE(map.is_pressed("zv_up"));
  EXPECT_EQ(mapper->current_direction(), "neutral");
}

TEST_F(Mapper, CommandsAndTapsCarryThePressTimeNotTheFrameTime) {
  // Both stamps lie before the frame, which runs at 5'016'667, so a mapper that used the frame's
  // time would show it here.
  tree.input().inject(DeviceEvent::key(KeyId::J, true, 0, 4'990'000));
  tree.input().inject(DeviceEvent::key(KeyId::Space, true, 0, 4'995'000));
  // This stamp is newer than that of the real Space press, so it would overwrite it if autoplay's
  // taps were recorded.
  tree.input().inject(DeviceEvent::key(KeyId::Space, true, AUTO, 4'996'000));
  frame({});
  EXPECT_EQ(mapper->last_command_usec(), 4'990'000);
  EXPECT_EQ(mapper->last_tap_usec(), 4'995'000);  // autoplay taps nothing, stamps nothing
  // A tap made by an axis carries its event's stamp as well, not only one made by a key.
  tree.input().inject(DeviceEvent(DeviceEvent::PadAxis{int(PadAxisId::TriggerRight), 1.0f}, 2, 5'010'000));
  frame({});
  EXPECT_EQ(mapper->last_tap_usec(), 5'010'000);
  mapper->touch_command("freeze", 5'020'000);
  EXPECT_EQ(mapper->last_command_usec(), 5'020'000);
  EXPECT_EQ(mapper->last_command_source(), "touch");
  mapper->touch_rhythm("rhythm_left", 5'021'000);
  EXPECT_EQ(mapper->last_tap_usec(), 5'021'000);
  // Without a stamp the tap takes the clock's current time.
  mapper->touch_rhythm("rhythm_right");
  EXPECT_EQ(mapper->last_tap_usec(), clock.usec());
}

TEST_F(Mapper, TouchHoldsReadTheNewestDirectionAndModBFirst) {
  mapper->touch_hold(1, "direction", "left");
  mapper->touch_hold(2, "direction", "down");
  EXPECT_EQ(mapper->touch_direction(), "down");
  mapper->touch_hold(1, "direction", "left");  // the same hold again: no newer order
  EXPECT_EQ(mapper->touch_direction(), "down");
  mapper->touch_lift(2);
  EXPECT_EQ(mapper->touch_direction(), "left");
  mapper->touch_hold(1, "direction", "up");  // a changed hold is the newest
  mapper->touch_hold(3, "direction", "right");
  mapper->touch_hold(1, "direction", "down");
  EXPECT_EQ(mapper->touch_direction(), "down");
  // A neutral direction ends touch 1's hold instead of steering to neutral, so the older hold of
  // touch 3 counts again. Touches 3 to 6 are then the four counted below.
  mapper->touch_hold(1, "direction", "neutral");
  EXPECT_EQ(mapper->touch_direction(), "right");
  mapper->touch_hold(4, "modifier", "mod_a");
  mapper->touch_hold(5, "modifier", "mod_b");
  // Another mod_a arrives last and mod_b still wins: modifiers go by rank, while directions go by
  // age.
  mapper->touch_hold(6, "modifier", "mod_a");
  EXPECT_EQ(mapper->touch_modifier(), "mod_b");
  EXPECT_EQ(mapper->touch_held_count(), 4);
  // Without a modifier or direction of its own the command takes the held ones, here mod_b and
  // right.
  mapper->touch_command("power", 1);
  // The last argument makes the command use exactly what it is given: mod_a and neutral, although
  // mod_b and right are being held.
  mapper->touch_command("toprock", 2, "mod_a", "", true);
  // Once mod_b is lifted, the mod_a holds underneath show again in the cancel that follows.
  mapper->touch_lift(5);
  mapper->touch_command("cancel", 3);
  EXPECT_EQ(take(), (std::vector<std::string>{"cmd power mod_b right (touch)", "cmd toprock mod_a neutral (touch)",
                                              "cmd cancel mod_a right (touch)"}));
  mapper->release_touch();
  EXPECT_EQ(mapper->touch_held_count(), 0);
  EXPECT_EQ(mapper->touch_direction(), "neutral");
  EXPECT_EQ(mapper->touch_modifier(), "");
}

TEST_F(Mapper, AnUnknownTouchActionWarnsAndIssuesNothing) {
  console::Capture capture;
  mapper->touch_command("spin", 99);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(capture.warnings(), std::vector<std::string>{"InputMapper: ação touch desconhecida 'spin'"});
  // The 99 is not recorded and the source stays empty, so an unknown name must be turned away
  // before either field is written.
  EXPECT_EQ(mapper->last_command_usec(), 0);
  EXPECT_EQ(mapper->last_command_source(), "");
}

TEST_F(Mapper, DeviceChangesAreToldAtTheFirstFrameEndAndOnEveryPad) {
  frame({});
  notice(InputNotice::Kind::PadConnected, 3, "Pad Azul");
  notice(InputNotice::Kind::PadConnected, 4, "Pad Verde");
  notice(InputNotice::Kind::PadDisconnected, 3, "Pad Azul");
  notice(InputNotice::Kind::PadDisconnected, 4, "Pad Verde");
  frame({});
  // One line comes from the first, empty frame and one from each notice. The second pad is
  // reported too, but the name shown stays with the first; when Pad Azul leaves, Pad Verde takes
  // over.
  EXPECT_EQ(log, (std::vector<std::string>{"dev Teclado", "dev Teclado + Gamepad: Pad Azul", "dev Teclado + Gamepad: Pad Azul",
                                           "dev Teclado + Gamepad: Pad Verde", "dev Teclado"}));
}

TEST_F(Mapper, FocusLossAndPauseDropEveryHold) {
  for (auto kind : {InputNotice::Kind::FocusLost, InputNotice::Kind::AppPaused}) {
    SCOPED_TRACE(int(kind));
    frame({tap(KeyId::Q), axis(PadAxisId::LeftX, 0.9f), axis(PadAxisId::TriggerRight, 0.9f)});
    // This touch holds mod_b, yet current_modifier() below still reads mod_a from the Q key: touch
    // holds are kept apart and asked for through touch_modifier().
    mapper->touch_hold(7, "modifier", "mod_b");
    // The holds must be in place first, or the checks after the notice would pass without anything
    // having been dropped.
    ASSERT_EQ(mapper->current_modifier(), "mod_a");
    ASSERT_EQ(mapper->current_direction(), "right");
    ASSERT_TRUE(mapper->trigger_held(1));
    notice(kind);
    frame({});
    EXPECT_EQ(mapper->current_modifier(), "");
    EXPECT_EQ(mapper->current_direction(), "neutral");  // the stick, still out, must come back first
    EXPECT_FALSE(mapper->trigger_held(1));
    EXPECT_EQ(mapper->touch_held_count(), 0);
    // The first squeeze of the trigger left a tap in the log, which must not be counted with the
    // next ones.
    take();
    // Q was never lifted and the stick never moved back, yet the command carries neither. The
    // trigger taps again without having been let go, because its hold was dropped too.
    frame({button(PadButtonId::A), axis(PadAxisId::TriggerRight, 0.95f)});
    EXPECT_EQ(take(), (std::vector<std::string>{"cmd toprock - neutral (gamepad)", "tap gamepad rhythm_right"}));
    // The same mapper serves the second kind of notice, so everything is let go to start that
    // round from rest.
    frame({lift(KeyId::Q), button(PadButtonId::A, false), axis(PadAxisId::LeftX, 0.0f), axis(PadAxisId::TriggerRight, 0.0f)});
  }
}

TEST_F(Mapper, ClearingInsideAHandlerRunsTheBufferedEventsAfterItNeverNested) {
  // This handler is connected after the one that logs, so "sys restart" is already in the log when
  // it runs.
  mapper->system_action.connect([this](const std::string& name) {
    if (name != "restart") return;
    // L, E and K are still waiting in the same frame at this point. Handled inside this call, they
    // would be logged before "fim do restart".
    mapper->clear_held_actions();
    log.push_back("fim do restart");
  });
  // Q's hold is gone by the time L is handled, so power has no modifier. E is pressed after the
  // clearing, so it counts for K.
  frame({tap(KeyId::Q), tap(KeyId::R), tap(KeyId::L), tap(KeyId::E), tap(KeyId::K)});
  EXPECT_EQ(take(), (std::vector<std::string>{"sys restart", "fim do restart", "cmd power - neutral (teclado)",
                                              "cmd footwork mod_b neutral (teclado)"}));
  // Outside any handler the buffered events are handled at once, before the release.
  tree.input().inject(tap(KeyId::D));
  tree.input().inject(tap(KeyId::I));
  mapper->clear_held_actions();
  EXPECT_EQ(take(), (std::vector<std::string>{"cmd freeze mod_b right (teclado)"}));
  EXPECT_EQ(mapper->current_modifier(), "");
  EXPECT_EQ(mapper->current_direction(), "neutral");
}

}  // namespace
}  // namespace zel
