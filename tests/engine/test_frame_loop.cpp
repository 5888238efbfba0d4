// The frame loop: the fixed-step clock, the order of one step, scene switching and the
// registry, quitting with a status, and the close and back requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "engine/platform/frame_loop.hpp"
#include "engine/platform/input_router.hpp"
#include "support/headless_loop.hpp"

namespace zel {
namespace {

using Log = std::vector<std::string>;

using test::headless_loop;

// A scene that logs its frames and input with its name, and may act during its process.
class LogScene : public Node {
 public:
  LogScene(std::string name, Log* log) : Node(std::move(name)), _log(log) {}
  ~LogScene() override { _log->push_back("freed " + name()); }
  void process(double) override {
    _log->push_back(name() + " frame " + std::to_string(tree()->frame_count()) + " at " +
                    std::to_string(tree()->clock().usec()));
    if (on_process) on_process(*this);
  }
  void late_input(DeviceEvent& e) override {
    if (e.kind() == DeviceEvent::Kind::Key) _log->push_back(name() + " key at " + std::to_string(e.time_usec));
  }
  std::function<void(LogScene&)> on_process;

 private:
  Log* _log;
};

TEST(FrameLoopTest, FixedStepMovesTheVirtualClockExactly) {
  struct Case {
    int fps;
    int steps;
    std::int64_t usec;  // the clock after the steps
  } cases[] = {{60, 60, 1'000'000}, {60, 1, 16'667}, {60, 2, 33'333}, {7, 3, 428'571}, {7, 7, 1'000'000}, {30, 90, 3'000'000}};
  for (const auto& c : cases) {
    auto loop = headless_loop(c.fps);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->clock().usec(), 0);  // start-up happens at time 0
    ASSERT_NE(loop->fixed_clock(), nullptr);
    for (int i = 0; i < c.steps; ++i) ASSERT_TRUE(loop->step());
    EXPECT_EQ(loop->clock().usec(), c.usec) << c.fps << " fps, " << c.steps << " steps";
    EXPECT_DOUBLE_EQ(loop->last_delta(), 1.0 / c.fps);
    EXPECT_EQ(loop->frame_count(), std::uint64_t(c.steps));
  }
}

TEST(FrameLoopTest, StepHandlesInputStampedOnTheVirtualClockBeforeTheFrame) {
  Log log;  // outlives the loop, whose scenes log when they are freed
  auto loop = headless_loop(60);
  SceneTree& tree = loop->tree();
  tree.set_current_scene(std::make_unique<LogScene>("S", &log));
  loop->step();
  // A key injected between frames is stamped now (frame 1's time) and handled before frame 2.
  tree.input().inject(DeviceEvent::key(KeyId::J, true));
  loop->step();
  EXPECT_EQ(log, (Log{"S frame 0 at 16667", "S key at 16667", "S frame 1 at 33333"}));
}

TEST(FrameLoopTest, SceneSwitchedMidFrameRunsFromTheNextFrame) {
  Log log;  // outlives the loop, whose scenes log when they are freed
  auto loop = headless_loop(60);
  SceneTree& tree = loop->tree();
  tree.scenes().add("game/scenes/a", [&] { return std::make_unique<LogScene>("A", &log); });
  tree.scenes().add("game/scenes/b", [&] { return std::make_unique<LogScene>("B", &log); });
  tree.set_current_scene(tree.scenes().instance("game/scenes/a"));
  auto* a = static_cast<LogScene*>(tree.current_scene());
  a->on_process = [&](LogScene& self) {
    if (tree.frame_count() != 1) return;
    EXPECT_TRUE(tree.switch_scene("game/scenes/b"));
    self.call_deferred([&] { log.push_back("A deferred"); });  // still within the frame
  };
  for (int i = 0; i < 4; ++i) loop->step();
  EXPECT_EQ(log, (Log{"A frame 0 at 16667", "A frame 1 at 33333", "A deferred", "freed A", "B frame 2 at 50000",
                      "B frame 3 at 66667"}));
  EXPECT_EQ(tree.current_scene()->name(), "B");
  EXPECT_EQ(tree.current_scene()->parent(), tree.root());

  // Switching to a path nobody registered asks for nothing; the scene stays.
  console::Capture cap;
  EXPECT_FALSE(tree.switch_scene("game/scenes/nowhere"));
  EXPECT_TRUE(cap.contains("game/scenes/nowhere"));
  loop->step();
  EXPECT_EQ(tree.current_scene()->name(), "B");
  // The same path again is a fresh scene.
  EXPECT_TRUE(tree.switch_scene("game/scenes/b"));
  loop->step();
  EXPECT_EQ(log[log.size() - 2], "B frame 5 at 100000");
  EXPECT_EQ(log.back(), "freed B");
  EXPECT_EQ(tree.current_scene()->name(), "B");
}

TEST(FrameLoopTest, RegistryBuildsFreshInstancesAndRefusesUnknownPaths) {
  SceneRegistry reg;
  int built = 0;
  reg.add("game/scenes/dancer", [&] {
    ++built;
    return std::make_unique<Node>("Dancer");
  });
  reg.add("game/scenes/broken", [] { return std::unique_ptr<Node>(); });
  auto one = reg.instance("game/scenes/dancer");
  auto two = reg.instance("game/scenes/dancer");
  ASSERT_TRUE(one && two);
  EXPECT_NE(one.get(), two.get());
  EXPECT_EQ(built, 2);
  EXPECT_EQ(reg.paths(), (std::vector<std::string>{"game/scenes/broken", "game/scenes/dancer"}));
  console::Capture cap;
  EXPECT_EQ(reg.instance("game/scenes/main"), nullptr);
  EXPECT_EQ(reg.instance("game/scenes/broken"), nullptr);
  EXPECT_EQ(cap.lines().size(), 2u);

  // A factory that builds nothing leaves the running scene in place.
  Log log;  // outlives the loop, whose scenes log when they are freed
  auto loop = headless_loop(60);
  loop->tree().scenes().add("game/scenes/broken", [] { return std::unique_ptr<Node>(); });
  loop->tree().set_current_scene(std::make_unique<LogScene>("Kept", &log));
  EXPECT_TRUE(loop->tree().switch_scene("game/scenes/broken"));
  loop->step();
  ASSERT_NE(loop->tree().current_scene(), nullptr);
  EXPECT_EQ(loop->tree().current_scene()->name(), "Kept");
}

TEST(FrameLoopTest, QuitEndsAfterTheFrameWithItsStatus) {
  Log log;  // outlives the loop, whose scenes log when they are freed
  auto loop = headless_loop(60);
  SceneTree& tree = loop->tree();
  tree.set_current_scene(std::make_unique<LogScene>("S", &log));
  static_cast<LogScene*>(tree.current_scene())->on_process = [&](LogScene&) {
    if (tree.frame_count() == 2) {
      tree.quit(3);
      tree.quit(0);  // the first status holds
    }
  };
  EXPECT_EQ(loop->run(), 3);
  EXPECT_EQ(loop->frame_count(), 3u);
  EXPECT_FALSE(loop->running());
  EXPECT_FALSE(loop->step());
  EXPECT_EQ(log.back(), "S frame 2 at 50000");
  // A frame limit ends a run with status 0.
  auto limited = headless_loop(60);
  EXPECT_EQ(limited->run(5), 0);
  EXPECT_EQ(limited->frame_count(), 5u);
}

TEST(FrameLoopTest, CloseAndBackRequestsQuitUnlessTurnedOff) {
  struct Case {
    InputNotice::Kind kind;
    bool turned_off;
    bool quits;
  } cases[] = {{InputNotice::Kind::CloseRequested, false, true},
               {InputNotice::Kind::CloseRequested, true, false},
               {InputNotice::Kind::BackRequested, false, true},
               {InputNotice::Kind::BackRequested, true, false},
               {InputNotice::Kind::FocusLost, false, false},
               {InputNotice::Kind::AppPaused, false, false}};
  for (const auto& c : cases) {
    auto loop = headless_loop(60);
    SceneTree& tree = loop->tree();
    int signalled = 0;
    for (Signal<>* s : {&tree.close_requested, &tree.back_requested, &tree.focus_lost, &tree.app_paused}) {
      s->connect([&] { ++signalled; });
    }
    tree.set_quit_on_close_request(!c.turned_off);
    tree.set_quit_on_back_request(!c.turned_off);
    loop->step();
    tree.input().inject(InputNotice{c.kind});
    EXPECT_EQ(loop->step(), !c.quits) << int(c.kind) << " off " << c.turned_off;
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(loop->running(), !c.quits);
    if (c.quits) {
      EXPECT_EQ(loop->exit_code(), 0);
    }
  }
}

TEST(FrameLoopTest, RealTimeStepsByTheTimeThatPassed) {
  auto loop = headless_loop(0);
  EXPECT_EQ(loop->fixed_clock(), nullptr);
  loop->step();
  EXPECT_EQ(loop->last_delta(), 0.0);
  std::int64_t t0 = loop->clock().usec();
  while (loop->clock().usec() - t0 < 3000) {
  }
  loop->step();
  EXPECT_GE(loop->last_delta(), 0.003);
  EXPECT_LT(loop->last_delta(), 1.0);
}

TEST(FrameLoopTest, SwitchesComeFromTheCommandLine) {
  console::Capture cap;
  struct Case {
    std::vector<std::string> args;
    int fps;
    BackendChoice backend;
    bool warned;
  } cases[] = {{{"--fixed-fps=60"}, 60, BackendChoice::Auto, false},
               {{"--renderer=null", "--fixed-fps=24"}, 24, BackendChoice::Null, false},
               {{"--fixed-fps=0"}, 0, BackendChoice::Auto, true},
               {{"--fixed-fps=abc"}, 0, BackendChoice::Auto, true},
               {{"--fixed-fps=30x"}, 0, BackendChoice::Auto, true},
               {{"--autoplay=completo"}, 0, BackendChoice::Auto, false}};
  for (const auto& c : cases) {
    cap.clear();
    FrameLoopConfig config = FrameLoopConfig::from_args(c.args);
    EXPECT_EQ(config.fixed_fps, c.fps) << c.args.back();
    EXPECT_EQ(config.window.backend, c.backend) << c.args.back();
    EXPECT_EQ(cap.warnings().size(), c.warned ? 1u : 0u) << c.args.back();
  }
}

}  // namespace
}  // namespace zel
