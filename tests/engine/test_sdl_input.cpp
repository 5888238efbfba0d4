// The SDL input backend, fed with events pushed into SDL under the offscreen driver and with a
// virtual game controller: key codes, fingers, emulated mouse, focus, resize, stamps and pads.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/input_router.hpp"
#include "engine/platform/sdl_input.hpp"
#include "engine/scene/tree.hpp"
#include "support/virtual_pad.hpp"

namespace zel {
namespace {

// Feeds hand-made SDL events and a virtual pad through SdlInput and the tree's input router, then
// checks what comes out at the far end. The helpers only put raw events into SDL's queue; nothing
// moves until pump() lets the backend drain the queue and the router start a frame. The recording
// node sits in the tree and copies each event it is given, in order, so tests compare by index.
// What arrives as a signal rather than an event, such as focus loss, a resize or a pad coming or
// going, is kept as text in a second list.
class Recorder : public Node {
 public:
  using Node::Node;
  void early_input(DeviceEvent& e) override { events.push_back(e); }
  std::vector<DeviceEvent> events;
};

// Each test gets its own tree and backend, but SDL's event queue belongs to the whole process, so
// SetUp has to empty it.
class SdlInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL can drop pad events while no window of the program has focus; this hint lets them
    // through.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The driver is picked while the video subsystem starts, so the hint has to be set before the
    // init call.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Discards whatever starting SDL or an earlier test left in the queue, since a stray event
    // would shift every index the tests rely on.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    rec = tree.root()->make_child<Recorder>("Rec");
    input = std::make_unique<SdlInput>(tree.input(), tree.clock());
    // SDL reports fingers as fractions from 0 to 1, and this size turns them into view positions:
    // (0.25, 0.5) becomes (200, 300).
    input->set_view_size(800, 600);
    // The four signals write to one list, so a test can check their count and order together:
    // "focus_lost", "1024x768", "+0 name" for a pad that arrives and "-0" for one that leaves.
    tree.focus_lost.connect([this] { notices.push_back("focus_lost"); });
    tree.view_resized.connect([this](int w, int h) { notices.push_back(std::to_string(w) + "x" + std::to_string(h)); });
    tree.input().pad_connected.connect([this](int d, const std::string& n) { notices.push_back("+" + std::to_string(d) + " " + n); });
    tree.input().pad_disconnected.connect([this](int d, const std::string&) { notices.push_back("-" + std::to_string(d)); });
  }
  void TearDown() override {
    // The members outlive TearDown, so the backend is destroyed by hand here, while the SDL
    // subsystems it uses are still running.
    input.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  // Everything pushed so far, through the backend and the router.
  void pump() {
    // The backend goes first, so that what it takes from SDL reaches the recorder in the frame
    // begun on the next line.
    input->pump();
    tree.input().begin_frame();
  }
  // The scancode names the key's place and the keycode the character it types; passing them apart
  // lets a test imitate any keyboard layout. SDL_PushEvent writes the current tick count into the
  // event, so the time of the call becomes the event's time.
  static void push_key(SDL_Scancode sc, SDL_Keycode sym, bool down, int repeat = 0, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = Uint8(repeat);
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  // Position and movement are fractions of the view, as SDL delivers them, not pixels.
  static void push_finger(Uint32 type, SDL_FingerID finger, float x, float y, float dx = 0, float dy = 0) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    e.tfinger.dx = dx;
    e.tfinger.dy = dy;
    SDL_PushEvent(&e);
  }
  // For a size change the two numbers are the new width and height; the other window events here
  // leave them at zero.
  static void push_window(Uint8 what, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = d1;
    e.window.data2 = d2;
    SDL_PushEvent(&e);
  }

  // Declared before the backend, which is built on this tree's router and clock, so that the tree
  // is destroyed after it.
  SceneTree tree;
  Recorder* rec = nullptr;
  std::unique_ptr<SdlInput> input;
  std::vector<std::string> notices;
};

// The expected physical code follows the scancode and the logical one follows the keycode, so a
// row where the two differ shows which source was used.
TEST_F(SdlInputTest, KeysTakeOurCodesByPlaceAndByCharacter) {
  struct Row {
    const char* what;
    SDL_Scancode sc;
    SDL_Keycode sym;
    int repeat;
    Uint16 mod;
    KeyId physical, logical;
    bool echo;
    KeyMods mods;
  } rows[] = {
      {"French layout: Q's place types A", SDL_SCANCODE_Q, SDLK_a, 0, KMOD_NONE, KeyId::Q, KeyId::A, false, {}},
      {"French layout: A's place types Q", SDL_SCANCODE_A, SDLK_q, 0, KMOD_NONE, KeyId::A, KeyId::Q, false, {}},
      {"letters are upper-case ASCII", SDL_SCANCODE_F, SDLK_f, 0, KMOD_NONE, KeyId(70), KeyId(70), false, {}},
      {"echo", SDL_SCANCODE_T, SDLK_t, 1, KMOD_NONE, KeyId(84), KeyId(84), true, {}},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, KMOD_LSHIFT, KeyId::Tab, KeyId::Tab, false, {.shift = true}},
      {"Ctrl+Alt", SDL_SCANCODE_G, SDLK_g, 0, KMOD_RCTRL | KMOD_LALT, KeyId::G, KeyId::G, false, {.ctrl = true, .alt = true}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, KMOD_NONE, KeyId::F1, KeyId::F1, false, {}},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, KMOD_NONE, KeyId::F12, KeyId::F12, false, {}},
      {"keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, KMOD_NONE, KeyId::KpAdd, KeyId::KpAdd, false, {}},
      {"keypad -", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, 0, KMOD_NONE, KeyId::KpSubtract, KeyId::KpSubtract, false, {}},
      {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, 0, KMOD_NONE, KeyId::Kp0, KeyId::Kp0, false, {}},
      {"keypad 7", SDL_SCANCODE_KP_7, SDLK_KP_7, 0, KMOD_NONE, KeyId::Kp7, KeyId::Kp7, false, {}},
      {"logical =", SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0, KMOD_NONE, KeyId::Equal, KeyId(61), false, {}},
      {"logical + on its own key", SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS, 0, KMOD_NONE, KeyId::BracketRight, KeyId(43), false, {}},
      {"[ and -", SDL_SCANCODE_LEFTBRACKET, SDLK_MINUS, 0, KMOD_NONE, KeyId::BracketLeft, KeyId::Minus, false, {}},
      {"digit 0", SDL_SCANCODE_0, SDLK_0, 0, KMOD_NONE, KeyId::Digit0, KeyId(48), false, {}},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0, KMOD_NONE, KeyId(32), KeyId(32), false, {}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, KMOD_NONE, KeyId::Enter, KeyId::Enter, false, {}},
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, KMOD_NONE, KeyId::Escape, KeyId::Escape, false, {}},
      {"arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, KMOD_NONE, KeyId::Left, KeyId::Left, false, {}},
      {"a layout's own letter", SDL_SCANCODE_SEMICOLON, SDL_Keycode(0xE7), 0, KMOD_NONE, KeyId::Semicolon, KeyId(0xE7), false, {}},
  };
  // All rows go in before a single pump, and each must yield exactly one event. The size check
  // below is what makes matching events to rows by index valid.
  for (const auto& r : rows) push_key(r.sc, r.sym, true, r.repeat, r.mod);
  pump();
  ASSERT_EQ(rec->events.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto* k = rec->events[i].as<DeviceEvent::Key>();
    ASSERT_NE(k, nullptr) << rows[i].what;
    EXPECT_EQ(k->physical, rows[i].physical) << rows[i].what;
    EXPECT_EQ(k->logical, rows[i].logical) << rows[i].what;
    EXPECT_TRUE(k->pressed) << rows[i].what;
    EXPECT_EQ(k->echo, rows[i].echo) << rows[i].what;
    EXPECT_EQ(k->mods, rows[i].mods) << rows[i].what;
  }
  // No row releases its key, so Shift+Tab still counts as held here. The Shift must steer it to
  // ui_previous and keep the plain Tab action, ui_next, off.
  EXPECT_TRUE(tree.input().actions().is_pressed("ui_previous"));
  EXPECT_FALSE(tree.input().actions().is_pressed("ui_next"));
}

// SDL's finger ids are arbitrary numbers, while handlers get small indices: 100 becomes 0 and 200
// becomes 1. Once 100 lifts, 300 takes index 0 although 200 is still down on 1.
TEST_F(SdlInputTest, FingersTakeTheLowestFreeIndexWithDragPositionsAndDeltas) {
  push_finger(SDL_FINGERDOWN, 100, 0.25f, 0.5f);
  push_finger(SDL_FINGERDOWN, 200, 0.75f, 0.5f);
  // On the 800 by 600 view this is position (640, 330), and the movement of 0.05 each way scales
  // by the same sizes to (40, 30).
  push_finger(SDL_FINGERMOTION, 200, 0.8f, 0.55f, 0.05f, 0.05f);
  push_finger(SDL_FINGERMOTION, 100, 0.2f, 0.5f, -0.05f, 0.0f);
  push_finger(SDL_FINGERUP, 100, 0.2f, 0.5f);
  push_finger(SDL_FINGERDOWN, 300, 0.5f, 0.1f);  // index 0 is free again
  push_finger(SDL_FINGERUP, 999, 0.5f, 0.5f);    // never went down: dropped
  pump();
  struct Want {
    DeviceEvent::Kind kind;
    int index;
    bool pressed;
    glm::vec2 pos, rel;
  } want[] = {
      {DeviceEvent::Kind::Touch, 0, true, {200, 300}, {}},   {DeviceEvent::Kind::Touch, 1, true, {600, 300}, {}},
      {DeviceEvent::Kind::Drag, 1, false, {640, 330}, {40, 30}}, {DeviceEvent::Kind::Drag, 0, false, {160, 300}, {-40, 0}},
      {DeviceEvent::Kind::Touch, 0, false, {160, 300}, {}},  {DeviceEvent::Kind::Touch, 0, true, {400, 60}, {}},
  };
  // Seven finger events went in and six are wanted, because the lift of the unknown finger 999
  // must leave nothing behind.
  ASSERT_EQ(rec->events.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const DeviceEvent& e = rec->events[i];
    ASSERT_EQ(e.kind(), want[i].kind) << i;
    if (const auto* t = e.as<DeviceEvent::Touch>()) {
      EXPECT_EQ(t->index, want[i].index) << i;
      EXPECT_EQ(t->pressed, want[i].pressed) << i;
      EXPECT_FALSE(t->cancelled) << i;
      // Fractions such as 0.8 have no exact float form, so the scaled positions are compared with
      // a small tolerance.
      EXPECT_NEAR(t->position.x, want[i].pos.x, 1e-3) << i;
      EXPECT_NEAR(t->position.y, want[i].pos.y, 1e-3) << i;
    } else {
      // The kind was asserted above and the table holds only touches and drags, so this pointer
      // cannot be null here.
      const auto* d = e.as<DeviceEvent::Drag>();
      EXPECT_EQ(d->index, want[i].index) << i;
      EXPECT_NEAR(d->position.x, want[i].pos.x, 1e-3) << i;
      EXPECT_NEAR(d->position.y, want[i].pos.y, 1e-3) << i;
      EXPECT_NEAR(d->relative.x, want[i].rel.x, 1e-3) << i;
      EXPECT_NEAR(d->relative.y, want[i].rel.y, 1e-3) << i;
    }
  }
}

TEST_F(SdlInputTest, MouseFromATouchIsFlaggedAndWheelStepsArePressAndRelease) {
  // SDL_TOUCH_MOUSEID is the device id SDL puts on mouse events it makes up from a touch; any
  // other id, such as 0, is an actual mouse.
  for (Uint32 which : {Uint32(SDL_TOUCH_MOUSEID), Uint32(0)}) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 30;
    e.button.y = 40;
    SDL_PushEvent(&e);
  }
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  // The sign picks the wheel button and the size becomes the step count: -2 gives one WheelDown
  // press with wheel_steps 2, then its release, not two presses.
  w.wheel.y = -2;
  w.wheel.mouseX = 7;
  w.wheel.mouseY = 8;
  SDL_PushEvent(&w);
  pump();
  // Two button presses, plus the press and release made from the single wheel event.
  ASSERT_EQ(rec->events.size(), 4u);
  const auto* touchy = rec->events[0].as<DeviceEvent::MouseButton>();
  const auto* real = rec->events[1].as<DeviceEvent::MouseButton>();
  ASSERT_TRUE(touchy && real);
  EXPECT_TRUE(touchy->emulated);
  EXPECT_FALSE(real->emulated);
  EXPECT_EQ(real->button, int(MouseButtonId::Left));
  EXPECT_EQ(real->position, glm::vec2(30, 40));
  const auto* down = rec->events[2].as<DeviceEvent::MouseButton>();
  const auto* up = rec->events[3].as<DeviceEvent::MouseButton>();
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down->button, int(MouseButtonId::WheelDown));
  EXPECT_EQ(down->wheel_steps, 2);
  EXPECT_TRUE(down->pressed);
  EXPECT_FALSE(up->pressed);
  EXPECT_EQ(down->position, glm::vec2(7, 8));
}

TEST_F(SdlInputTest, FocusLossCancelsFingersReleasesKeysAndSignals) {
  push_key(SDL_SCANCODE_Q, SDLK_q, true);
  push_finger(SDL_FINGERDOWN, 100, 0.5f, 0.5f);
  // Nothing has been lifted yet, so losing focus must itself produce a cancelled touch and then a
  // release for Q.
  push_window(SDL_WINDOWEVENT_FOCUS_LOST);
  push_finger(SDL_FINGERUP, 100, 0.5f, 0.5f);  // the lift after focus came back: already cancelled
  push_key(SDL_SCANCODE_Q, SDLK_q, false);      // a late release reaches handlers as it is
  pump();
  // In order: Q pressed, finger down, finger cancelled, Q released by the focus loss, and the late
  // release of Q. The late finger lift adds no event, because the cancel already freed that
  // finger.
  ASSERT_EQ(rec->events.size(), 5u);
  EXPECT_TRUE(rec->events[0].is_pressed());
  const auto* cancel = rec->events[2].as<DeviceEvent::Touch>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_FALSE(cancel->pressed);
  EXPECT_TRUE(cancel->cancelled);
  // The cancel carries the finger's place, half of 800 by 600.
  EXPECT_EQ(cancel->position, glm::vec2(400, 300));
  const auto* release = rec->events[3].as<DeviceEvent::Key>();
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->physical, KeyId::Q);
  EXPECT_FALSE(release->pressed);
  EXPECT_EQ(notices, std::vector<std::string>{"focus_lost"});
  EXPECT_EQ(rec->events[4].kind(), DeviceEvent::Kind::Key);  // the late release; no finger lift
}

TEST_F(SdlInputTest, ResizeSignalsAndFingersSpanTheNewView) {
  // The size change comes before the finger in the same poll, so the finger must already be scaled
  // by it: (512, 384), where the old view would give (400, 300).
  push_window(SDL_WINDOWEVENT_SIZE_CHANGED, 1024, 768);
  push_finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
  pump();
  EXPECT_EQ(notices, std::vector<std::string>{"1024x768"});
  ASSERT_EQ(rec->events.size(), 1u);
  EXPECT_EQ(rec->events[0].as<DeviceEvent::Touch>()->position, glm::vec2(512, 384));
}

TEST_F(SdlInputTest, CloseAndQuitInOnePollAskOnce) {
  int asked = 0;
  tree.close_requested.connect([&] { ++asked; });
  // With this off, a close request only raises the signal, which is why quit_requested() stays
  // false at the end.
  tree.set_quit_on_close_request(false);
  push_window(SDL_WINDOWEVENT_CLOSE);
  // SDL can send both a window close and a quit when the last window is closed, so the pair has to
  // count as one request.
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
  pump();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(tree.quit_requested());
}

TEST_F(SdlInputTest, StampsFollowSdlTimeAndNeverPassThePoll) {
  std::int64_t before = tree.clock().usec();
  push_key(SDL_SCANCODE_J, SDLK_j, true);
  // Puts a measurable gap between press and poll. A stamp taken at the poll would fail the upper
  // bound below, which leaves 5 ms of slack out of the 30.
  SDL_Delay(30);
  pump();
  std::int64_t after = tree.clock().usec();
  ASSERT_EQ(rec->events.size(), 1u);
  std::int64_t t = rec->events[0].time_usec;
  EXPECT_GE(t, before - 2000);  // SDL counts whole milliseconds
  EXPECT_LE(t, after - 25000);  // the press, not the poll 30 ms later

  // An event SDL dates after the poll is held at the poll.
  rec->events.clear();
  // The event goes straight to handle() instead of through the queue, because SDL_PushEvent would
  // overwrite the timestamp set below. begin_poll() therefore has to be called by hand first, to
  // fix the time that the stamp is held to.
  input->begin_poll();
  std::int64_t poll = tree.clock().usec();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.timestamp = SDL_GetTicks() + 500;
  e.key.keysym.scancode = SDL_SCANCODE_K;
  e.key.keysym.sym = SDLK_k;
  input->handle(e);
  tree.input().begin_frame();
  ASSERT_EQ(rec->events.size(), 1u);
  EXPECT_LE(rec->events[0].time_usec, poll);
  EXPECT_GE(rec->events[0].time_usec, poll - 2000);

  // On a virtual clock every event carries the poll's time.
  ManualClock virtual_clock(5'000'000);
  // SDL has one queue for the process, so the backend that pumps gets the event; only this one is
  // pumped from here on.
  SdlInput fixed(tree.input(), virtual_clock, true);
  rec->events.clear();
  push_key(SDL_SCANCODE_L, SDLK_l, true);
  SDL_Delay(5);
  // The clock moves between push and pump, so the expected stamp of 5'016'667 can only come from
  // the poll, not from the 5'000'000 at which the key was pushed.
  virtual_clock.set_usec(5'016'667);
  fixed.pump();
  tree.input().begin_frame();
  ASSERT_EQ(rec->events.size(), 1u);
  EXPECT_EQ(rec->events[0].time_usec, 5'016'667);
}

TEST_F(SdlInputTest, VirtualControllerConnectsPressesMovesAndLeaves) {
  int index = test::attach_virtual_pad("Controle Virtual de Teste");
  ASSERT_GE(index, 0) << SDL_GetError();
  // This handle is the test's own and is used to set the pad's state; it is closed again before
  // the pad is detached.
  SDL_Joystick* joy = SDL_JoystickOpen(index);
  ASSERT_NE(joy, nullptr) << SDL_GetError();
  pump();
  ASSERT_EQ(notices, std::vector<std::string>{"+0 Controle Virtual de Teste"});
  ASSERT_EQ(tree.input().pads().size(), 1u);
  EXPECT_EQ(tree.input().pads()[0].name, "Controle Virtual de Teste");
  // Connecting may already have reported axis or button states, which must not mix with the steps
  // below.
  rec->events.clear();

  // Each change is pumped by itself. A virtual pad only holds its current state, so setting A and
  // clearing it between two polls would show no press at all.
  auto step = [&](auto set) {
    set();
    pump();
  };
  step([&] { SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1); });
  step([&] { SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_MISC1, 1); });
  // A trigger's raw axis runs from its minimum at rest to its maximum when fully pulled, and the
  // backend reports that as 0 to 1. Starting from rest makes the next step a full pull.
  step([&] { SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MIN); });
  step([&] { SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_JOYSTICK_AXIS_MAX); });
  // Half of the 32768 raw steps on the negative side, so the stick reads -0.50.
  step([&] { SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, -16384); });
  step([&] { SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 0); });

  std::vector<std::string> got;
  for (const DeviceEvent& e : rec->events) {
    EXPECT_EQ(e.device, 0);
    if (const auto* b = e.as<DeviceEvent::PadButton>()) {
      got.push_back("button " + std::to_string(b->button) + (b->pressed ? "+" : "-"));
    } else if (const auto* a = e.as<DeviceEvent::PadAxis>()) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "axis %d %.2f", a->axis, a->value);
      got.push_back(buf);
    }
  }
  // The trigger's rest position may or may not come as an event of its own.
  std::erase(got, "axis 5 0.00");
  EXPECT_EQ(got, (std::vector<std::string>{"button 0+", "button 15+", "axis 5 1.00", "axis 0 -0.50", "button 0-"}));
  EXPECT_TRUE(tree.input().actions().is_pressed("ui_accept") == false);  // A let go again

  SDL_JoystickClose(joy);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
  pump();
  EXPECT_EQ(notices.back(), "-0");
  EXPECT_TRUE(tree.input().pads().empty());
}

TEST_F(SdlInputTest, PadsPresentAtStartAreListedOnceInConnectionOrder) {
  // Drops the fixture's backend, so that the pads can be attached before a new one starts and
  // finds them.
  input.reset();
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);  // the pads exist before the backend starts
  int first = test::attach_virtual_pad("Primeiro");
  int second = test::attach_virtual_pad("Segundo");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  input = std::make_unique<SdlInput>(tree.input(), tree.clock());
  pump();  // SDL's own added notices for the same pads change nothing
  EXPECT_EQ(notices, (std::vector<std::string>{"+0 Primeiro", "+1 Segundo"}));
  // The first leaves: the second keeps its number, and a newcomer takes the free one.
  SDL_JoystickDetachVirtual(first);
  // The departure is pumped before the newcomer is attached, so number 0 is already free when it
  // arrives.
  pump();
  ASSERT_GE(test::attach_virtual_pad("Terceiro"), 0);
  pump();
  ASSERT_EQ(tree.input().pads().size(), 2u);
  // The list follows connection order, not device number: the pad on device 1 has been there
  // longer and comes before the newcomer on device 0.
  EXPECT_EQ(tree.input().pads()[0].name, "Segundo");
  EXPECT_EQ(tree.input().pads()[0].device, 1);
  EXPECT_EQ(tree.input().pads()[1].name, "Terceiro");
  EXPECT_EQ(tree.input().pads()[1].device, 0);
  // The backend goes before the joystick subsystem this test started is released; TearDown then
  // resets a pointer that is already empty.
  input.reset();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace zel
