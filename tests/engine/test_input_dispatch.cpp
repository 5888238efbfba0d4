// Input dispatch through the scene tree: stage order, claims, pause rules, nodes going away,
// flushing without re-entry, and what the router releases on focus loss.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/input_router.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

using Log = std::vector<std::string>;

// Turns an event into the short tag the expected logs are written in. A key's physical id is cast
// straight to a char, so it reads well just for keys whose id is a printable letter, as J, K, L
// and P are here.
std::string describe(const DeviceEvent& e) {
  switch (e.kind()) {
    case DeviceEvent::Kind::Key: {
      const auto& k = *e.as<DeviceEvent::Key>();
      return std::string(1, char(k.physical)) + (k.pressed ? "+" : "-");
    }
    case DeviceEvent::Kind::Touch: {
      const auto& t = *e.as<DeviceEvent::Touch>();
      // A press is tested first, so "x" means a touch that ended by cancellation and "-" an
      // ordinary lift.
      return "touch" + std::to_string(t.index) + (t.pressed ? "+" : t.cancelled ? "x" : "-");
    }
    case DeviceEvent::Kind::MouseButton: return e.is_pressed() ? "mouse+" : "mouse-";
    case DeviceEvent::Kind::PadButton: return e.is_pressed() ? "pad+" : "pad-";
    // std::to_string prints a float with six decimals, so an axis back at rest reads
    // "axis0.000000".
    case DeviceEvent::Kind::PadAxis: return "axis" + std::to_string(e.as<DeviceEvent::PadAxis>()->value);
    default: return "other";
  }
}

// Logs its input stages and process; a hook may act on an event at a stage.
class Probe : public Node {
 public:
  // The log is borrowed, not owned. In Scene it is declared after the tree and so is destroyed
  // before it, which means a probe must not write to it while being destroyed.
  Probe(std::string name, Log* log) : Node(std::move(name)), _log(log) {}
  void early_input(DeviceEvent& e) override { stage("early", e); }
  void late_input(DeviceEvent& e) override { stage("late", e); }
  void process(double) override { _log->push_back("process " + name()); }
  std::function<void(const std::string& stage, DeviceEvent&)> on_event;

 private:
  void stage(const char* s, DeviceEvent& e) {
    // The entry is written before the hook runs, so a node that claims an event, or changes the
    // tree on it, still shows up in the log itself.
    _log->push_back(std::string(s) + " " + name() + " " + describe(e));
    if (on_event) on_event(s, e);
  }
  Log* _log;
};

// root ─ A ─ A1
//      │   └ A2
//      └ B
struct Scene {
  SceneTree tree;
  Log log;
  Probe* a;
  Probe* a1;
  Probe* a2;
  Probe* b;
  // Creation order fixes every expected log below: input visits later siblings first and children
  // before their parent (B, A2, A1, A), while process runs the other way round, parent first (A,
  // A1, A2, B). The gui callback captures this, so a Scene must stay where it was built.
  Scene() {
    a = tree.root()->make_child<Probe>("A", &log);
    a1 = a->make_child<Probe>("A1", &log);
    a2 = a->make_child<Probe>("A2", &log);
    b = tree.root()->make_child<Probe>("B", &log);
    tree.set_gui_input([this](DeviceEvent& e) {
      log.push_back("gui " + describe(e));
      if (gui_claims) e.claim();
    });
  }
  // Injecting queues the event, and begin_frame dispatches it. No lift follows, so the key is
  // still held when the method returns.
  void press(KeyId k) {
    tree.input().inject(DeviceEvent::key(k, true));
    tree.input().begin_frame();
  }
  bool gui_claims = false;
};

// Each case claims at one point and expects the log to be cut right after it. A2 claiming late
// gives 4 early entries, 1 for the gui, then B and A2, which is 7. A claiming late is the ninth
// and last entry, so that claim has nothing left to stop.
TEST(InputDispatchTest, StagesRunInOrderAndAClaimStopsTheEvent) {
  const Log all = {"early B J+",  "early A2 J+", "early A1 J+", "early A J+", "gui J+",
                   "late B J+",   "late A2 J+",  "late A1 J+",  "late A J+"};
  struct Case {
    const char* claimer;  // node name, "gui", or "" for nobody
    const char* stage;
    std::size_t seen;  // how many entries of `all` happen
  } cases[] = {{"", "", 9}, {"B", "early", 1}, {"A1", "early", 3}, {"gui", "", 5}, {"A2", "late", 7}, {"A", "late", 9}};
  for (const auto& c : cases) {
    Scene s;
    s.gui_claims = std::string(c.claimer) == "gui";
    for (Probe* p : {s.a, s.a1, s.a2, s.b}) {
      // The case is captured by value and the probe by pointer. No probe is called "gui" or "", so
      // those two rows leave all the hooks idle.
      p->on_event = [p, c](const std::string& stage, DeviceEvent& e) {
        if (p->name() == c.claimer && stage == c.stage) e.claim();
      };
    }
    s.press(KeyId::J);
    EXPECT_EQ(s.log, Log(all.begin(), all.begin() + c.seen)) << "claimed by " << c.claimer << " " << c.stage;
  }
}

// Both rows use the same scene, so just the paused flag differs between them. Running, B is left
// out of input and process alike; paused, B joins in and A2 drops out. A1 is missing from process
// in both rows, yet its input entries stay.
TEST(InputDispatchTest, PausedNodesGetNeitherInputNorProcess) {
  Scene s;
  s.a->set_pause_rule(PauseRule::Always);        // A and A1 (inherit) run on, like the HUD
  s.a2->set_pause_rule(PauseRule::StopWhenPaused);  // under a running parent, still stops
  s.b->set_pause_rule(PauseRule::WhenPaused);    // a pause menu
  s.a1->set_process_enabled(false);              // its own process off: input still comes
  struct Row {
    bool paused;
    Log expected;
  } rows[] = {
      {false,
       {"early A2 J+", "early A1 J+", "early A J+", "gui J+", "late A2 J+", "late A1 J+", "late A J+", "process A",
        "process A2"}},
      {true, {"early B J+", "early A1 J+", "early A J+", "gui J+", "late B J+", "late A1 J+", "late A J+", "process A", "process B"}},
  };
  for (const auto& row : rows) {
    s.log.clear();
    s.tree.set_paused(row.paused);
    // The dispatch comes before process_frame, which is why the input entries precede the process
    // ones in each expected row.
    s.press(KeyId::J);
    s.tree.process_frame(0.016);
    EXPECT_EQ(s.log, row.expected) << "paused " << row.paused;
  }
}

// The pause rule is consulted again before each node, not once per event. B pauses the tree at the
// first stop, so A2 and A, left on their default rule, drop out of the rest of both stages. A1
// goes on although its parent A has stopped, and the gui still gets its turn.
TEST(InputDispatchTest, HandlerThatPausesStopsTheEventForNodesThatStop) {
  Scene s;
  s.b->set_pause_rule(PauseRule::Always);  // the HUD's pause key, seen first
  s.a1->set_pause_rule(PauseRule::Always);
  s.b->on_event = [&](const std::string& stage, DeviceEvent&) {
    if (stage == "early") s.tree.set_paused(true);
  };
  s.press(KeyId::P);
  EXPECT_EQ(s.log, (Log{"early B P+", "early A1 P+", "gui P+", "late B P+", "late A1 P+"}));
}

TEST(InputDispatchTest, NodesFreedOrAddedByAHandler) {
  Scene s;
  // A2 frees B's sibling A1 (not reached yet) and adds a node: neither sees this event.
  s.a2->on_event = [&](const std::string& stage, DeviceEvent&) {
    // The null test makes this a one-time change: on the later K press a1 is already null and the
    // handler leaves the tree alone.
    if (stage != "early" || !s.a1) return;
    s.a->remove_child(s.a1);  // the returned owner frees it here
    // The probe is gone once the statement above ends, so the pointer is cleared before anything
    // can follow it.
    s.a1 = nullptr;
    s.a->make_child<Probe>("C", &s.log);
  };
  s.press(KeyId::J);
  // C is absent from the late stage as well, so a node added during an event waits for the next
  // one, even for stages that had not begun.
  EXPECT_EQ(s.log, (Log{"early B J+", "early A2 J+", "early A J+", "gui J+", "late B J+", "late A2 J+", "late A J+"}));
  s.log.clear();
  s.press(KeyId::K);
  EXPECT_EQ(s.log.front(), "early B K+");
  // C was added as A's last child, so in the reversed order it comes right after B and ahead of
  // A2.
  EXPECT_EQ(s.log[1], "early C K+");
}

TEST(InputDispatchTest, FlushInsideAHandlerNeverNests) {
  Scene s;
  // The hooks count how many handlers are active at once. A dispatch started from inside a handler
  // would raise deepest to 2.
  int depth = 0, deepest = 0;
  for (Probe* p : {s.a, s.a1, s.a2, s.b}) {
    p->on_event = [&, p](const std::string& stage, DeviceEvent& e) {
      ++depth;
      deepest = std::max(deepest, depth);
      // A2, on J: a key that releases everything would flush the platform's buffer from here.
      if (p == s.a2 && stage == "early" && describe(e) == "J+") {
        s.tree.input().inject(DeviceEvent::key(KeyId::K, true));
        s.tree.input().flush_buffered();
        s.log.push_back("flushed");
      }
      --depth;
    };
  }
  s.press(KeyId::J);
  EXPECT_EQ(deepest, 1);
  // K runs once J is through every stage, still within the same dispatch.
  Log expected = {"early B J+", "early A2 J+", "flushed",    "early A1 J+", "early A J+", "gui J+",
                  "late B J+",  "late A2 J+",  "late A1 J+", "late A J+",   "early B K+"};
  // K goes on through its remaining stages after the last entry listed, so the log is longer than
  // the expected one and only its beginning is compared. The size check keeps the iterator range
  // valid.
  ASSERT_GE(s.log.size(), expected.size());
  EXPECT_EQ(Log(s.log.begin(), s.log.begin() + long(expected.size())), expected);
  EXPECT_EQ(s.tree.input().queued(), 0u);

  // Outside any handler (in process), a flush dispatches at once.
  s.log.clear();
  s.b->on_event = nullptr;
  struct Flusher : Node {
    using Node::Node;
    void process(double) override {
      tree()->input().inject(DeviceEvent::key(KeyId::L, true));
      tree()->input().flush_buffered();
    }
  };
  // F is the last child, so its process runs after B's. It is a plain Node that logs nothing, and
  // so the first trace of its L key is B's early stage, at index 4.
  s.tree.root()->make_child<Flusher>("F");
  s.tree.process_frame(0.016);
  EXPECT_EQ(s.log[0], "process A");
  EXPECT_EQ(s.log[1], "process A1");
  EXPECT_EQ(s.log[2], "process A2");
  EXPECT_EQ(s.log[3], "process B");
  EXPECT_EQ(s.log[4], "early B L+");
}

TEST(InputDispatchTest, FocusLossReleasesWhatIsHeldBeforeItsSignal) {
  Scene s;
  InputRouter& in = s.tree.input();
  ActionMap& map = in.actions();
  map.add_action("hit");
  map.add_binding("hit", InputBinding::physical_key(KeyId::J));
  // The action state is read inside the signal handler, which shows that the releases have reached
  // the action map by the time the signal fires.
  s.tree.focus_lost.connect([&] {
    s.log.push_back("focus_lost");
    s.log.push_back(map.is_pressed("hit") ? "hit held" : "hit free");
  });
  in.inject(DeviceEvent::key(KeyId::J, true));
  in.inject(DeviceEvent::key(KeyId::K, true));
  in.inject(DeviceEvent::key(KeyId::K, false));  // lifted already: nothing to release
  in.inject(DeviceEvent(DeviceEvent::Touch{1, {10, 20}, true, false}));
  in.inject(DeviceEvent(DeviceEvent::MouseButton{int(MouseButtonId::Left), true, {5, 5}, 0, false}));
  in.inject(DeviceEvent(DeviceEvent::PadButton{int(PadButtonId::A), true}, 2));
  in.begin_frame();
  // Dropping the presses leaves just what the focus loss itself causes.
  s.log.clear();
  // The releases are made up by the router, so they must carry over what the press had: the touch
  // its last position, the pad button its device number.
  s.b->on_event = [&](const std::string& stage, DeviceEvent& e) {
    if (stage == "early" && e.kind() == DeviceEvent::Kind::Touch) {
      EXPECT_EQ(e.as<DeviceEvent::Touch>()->position, glm::vec2(10, 20));
    }
    if (stage == "early" && e.kind() == DeviceEvent::Kind::PadButton) {
      EXPECT_EQ(e.device, 2);
    }
  };
  in.inject(InputNotice{InputNotice::Kind::FocusLost});
  in.begin_frame();
  Log seen;
  for (const auto& line : s.log) {
    // Every release passes through all nodes and both stages. Keeping B's early entries gives one
    // line per event, enough to check their order along with the two lines from the signal.
    if (line.rfind("early B ", 0) == 0 || line.rfind("focus", 0) == 0 || line.rfind("hit", 0) == 0) seen.push_back(line);
  }
  EXPECT_EQ(seen, (Log{"early B touch1x", "early B J-", "early B mouse-", "early B pad-", "focus_lost", "hit free"}));
  // Nothing is held any more: a second loss releases nothing.
  s.log.clear();
  in.inject(InputNotice{InputNotice::Kind::AppPaused});
  in.begin_frame();
  // An empty log also shows that this notice does not fire focus_lost, whose handler would have
  // written two lines.
  EXPECT_TRUE(s.log.empty());
}

TEST(InputDispatchTest, PadGoingAwayLetsGoOfItsButtonsAndAxes) {
  Scene s;
  InputRouter& in = s.tree.input();
  std::vector<std::string> notices;
  in.pad_connected.connect([&](int d, const std::string& n) { notices.push_back("+" + std::to_string(d) + " " + n); });
  in.pad_disconnected.connect([&](int d, const std::string& n) { notices.push_back("-" + std::to_string(d) + " " + n); });
  InputNotice on{InputNotice::Kind::PadConnected};
  on.device = 0;
  on.name = "Pad Um";
  in.inject(on);
  on.device = 1;
  on.name = "Pad Dois";
  in.inject(on);
  // Pad 1 holds a button and an axis and pad 0 holds a button, so the disconnect has to tell the
  // two devices apart.
  in.inject(DeviceEvent(DeviceEvent::PadButton{int(PadButtonId::X), true}, 1));
  in.inject(DeviceEvent(DeviceEvent::PadAxis{int(PadAxisId::LeftX), 0.9f}, 1));
  in.inject(DeviceEvent(DeviceEvent::PadButton{int(PadButtonId::Y), true}, 0));
  in.begin_frame();
  ASSERT_EQ(in.pads().size(), 2u);
  EXPECT_EQ(in.pads()[0].name, "Pad Um");
  s.log.clear();
  InputNotice off{InputNotice::Kind::PadDisconnected};
  off.device = 1;
  off.name = "Pad Dois";
  in.inject(off);
  in.begin_frame();
  EXPECT_EQ(s.log[0], "early B pad-");
  // One event writes 9 entries (4 early, 1 gui, 4 late), so index 9 is where the second event
  // starts. A total of 18 leaves no room for a release of pad 0's button.
  EXPECT_EQ(s.log[9], "early B axis0.000000");
  EXPECT_EQ(s.log.size(), 18u);  // two events through both stages of four nodes, plus the gui
  ASSERT_EQ(in.pads().size(), 1u);
  EXPECT_EQ(in.pads()[0].device, 0);
  EXPECT_EQ(notices, (std::vector<std::string>{"+0 Pad Um", "+1 Pad Dois", "-1 Pad Dois"}));
}

}  // namespace
}  // namespace zel
