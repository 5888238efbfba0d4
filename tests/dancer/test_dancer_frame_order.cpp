// One frame of a dancer driven the way every driver drives one: a driver node calls the engine's
// advance, the presenter's handle_event for every drained event, flush and update with the
// frame's step, then the dancer's sync; the tree then applies the clip (with the root-motion
// step) and runs the skeleton's modifier pass. Recorders log each call, the clip's applications
// and the first and last modifier of the stack.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer_fixture.hpp"
#include "engine/anim/skeleton_modifier.hpp"
#include "rules/combo_engine.hpp"

namespace zel::test {
namespace {

constexpr double BPM = 95.0;
constexpr double FRAME = 1.0 / 60.0;

struct Log {
  std::vector<std::string> calls;
  glm::quat applied{1.0f, 0.0f, 0.0f, 0.0f};  // the shin's pose as the clip left it
  int seen_other_pose = 0;
  bool in_driver = false;
};

class Recorder : public SkeletonModifier {
 public:
  Recorder(std::string name, Log* log, bool first) : SkeletonModifier(std::move(name)), _log(log), _first(first) {}
  void process_modification(Skeleton& skeleton, double) override {
    _log->calls.push_back(_first ? "pass first" : "pass last");
    if (_first && skeleton.bone_pose_rotation(skeleton.find_bone("shin.L")) != _log->applied) ++_log->seen_other_pose;
  }

 private:
  Log* _log;
  bool _first;
};

class Driver : public Node {
 public:
  Driver(ComboEngine* engine, DancePresenter* presenter, DancerAnimator* dancer, Log* log)
      : Node("Driver"), _engine(engine), _presenter(presenter), _dancer(dancer), _log(log) {}
  void process(double delta) override {
    beat += delta * BPM / 60.0;
    _log->in_driver = true;
    _log->calls.push_back("advance");
    _engine->advance(beat);
    for (const EngineEventPtr& e : _engine->drain_events()) {
      _log->calls.push_back("event");
      _presenter->handle_event(e, beat);
    }
    _log->calls.push_back("flush");
    _presenter->flush(beat);
    _log->calls.push_back("update");
    _presenter->update(beat, delta);
    _log->calls.push_back("sync");
    _dancer->sync(beat);
    _log->in_driver = false;
  }
  double beat = 0.0;

 private:
  ComboEngine* _engine;
  DancePresenter* _presenter;
  DancerAnimator* _dancer;
  Log* _log;
};

// The calls of one frame with the drained events left out (they sit between advance and flush)
// and so are the clip's applications by the driver's own calls: the seeks of a segment's entry
// (inside flush) and of a hard re-synchronisation (inside sync).
std::vector<std::string> frame_calls(std::vector<std::string>& calls) {
  std::vector<std::string> out;
  std::string last;
  for (const std::string& c : calls) {
    if (c == "event") {
      EXPECT_EQ(last, "advance");
      continue;
    }
    if (c == "seek") {
      EXPECT_TRUE(last == "flush" || last == "sync") << last;
      continue;
    }
    last = c;
    out.push_back(c);
  }
  calls.clear();
  return out;
}

TEST(DancerFrameOrder, EveryFrameRunsTheDriverThenTheClipThenTheModifierPass) {
  DancerRun run;
  DancerAnimator& dancer = run.enter();
  auto graph = MoveGraph::load_from_file("shared/move_definitions/moves_v4.json");
  ASSERT_TRUE(graph);
  dancer.setup(graph, BPM);
  ComboEngine engine(graph, BeatMap::create(BPM));
  ASSERT_TRUE(engine.reset(0.0).ok);
  DancePresenter presenter(std::shared_ptr<const ComboEngine>(std::shared_ptr<ComboEngine>(), &engine), &dancer);

  Log log;
  Skeleton& skeleton = *dancer.skeleton();
  const std::vector<std::string> stack = skeleton.modifier_order();
  skeleton.add_modifier(std::make_unique<Recorder>("first", &log, true));
  for (const std::string& name : stack) skeleton.move_modifier_to_end(name);
  skeleton.add_modifier(std::make_unique<Recorder>("last", &log, false));
  ScopedConnection applied = dancer.player()->applied.connect([&] {
    log.calls.push_back(log.in_driver ? "seek" : "apply");
    log.applied = skeleton.bone_pose_rotation(skeleton.find_bone("shin.L"));
  });
  auto* driver = run.tree.root()->add_child(std::make_unique<Driver>(&engine, &presenter, &dancer, &log));

  const std::vector<std::string> automatic = {"advance", "flush", "update", "sync", "apply", "pass first", "pass last"};
  for (int frame = 0; frame < 240; ++frame) {
    if (frame == 30) {
      ASSERT_TRUE(engine.submit_command("footwork", "", "", driver->beat)->accepted);
    }
    run.tree.process_frame(FRAME);
    ASSERT_EQ(frame_calls(log.calls), automatic) << "frame " << frame;
  }
  EXPECT_EQ(log.seen_other_pose, 0);
  EXPECT_EQ(dancer.now_playing().move_id, "six_step");

  // Manual stepping: the driver's calls only, until step applies the clip and runs the pass.
  dancer.set_manual_stepping(true);
  const double position = dancer.player()->current_position();
  for (int frame = 0; frame < 3; ++frame) {
    run.tree.process_frame(FRAME);
    ASSERT_EQ(frame_calls(log.calls), (std::vector<std::string>{"advance", "flush", "update", "sync"}));
  }
  EXPECT_EQ(dancer.player()->current_position(), position);
  dancer.step(FRAME);
  EXPECT_EQ(frame_calls(log.calls), (std::vector<std::string>{"apply", "pass first", "pass last"}));
  EXPECT_NE(dancer.player()->current_position(), position);
  EXPECT_EQ(log.seen_other_pose, 0);
}

}  // namespace
}  // namespace zel::test
