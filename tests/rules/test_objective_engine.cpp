// The objective tracker fed by a real combo engine on the shipped chapter's move graph.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "rules/objective_tracker.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

std::shared_ptr<MoveGraph> chapter_graph() {
  return MoveGraph::from_dict(ChapterEngineAdapter::graph_data(test::shipped_chapter(), 90.0, "beat"));
}

struct Command {
  const char* action;
  const char* modifier;
  const char* direction;
  double beat;
};

// Drives an engine the way the training scene does: advance in small steps, submit at the
// command's beat, and hand every drained event to the trackers.
class EngineRun {
 public:
  explicit EngineRun(std::vector<ObjectiveTracker*> trackers)
      : _engine(chapter_graph(), BeatMap::create(90)), _trackers(std::move(trackers)) {
    EXPECT_TRUE(_engine.reset(0.0).ok);
    _drain();
  }

  void until(double beat) {
    while (_now + 0.25 <= beat) {
      _now += 0.25;
      _engine.advance(_now);
      _drain();
    }
  }

  Ref<CommandEvent> press(const Command& c) {
    until(c.beat);
    auto event = _engine.submit_command(c.action, c.modifier, c.direction, c.beat);
    _drain();
    return event;
  }

  void tap(bool counted) {
    for (ObjectiveTracker* t : _trackers) t->on_rhythm(Json{{"counted", counted}});
  }

  void set_trackers(std::vector<ObjectiveTracker*> trackers) { _trackers = std::move(trackers); }

 private:
  void _drain() {
    for (const EngineEventPtr& e : _engine.drain_events()) {
      for (ObjectiveTracker* t : _trackers) t->on_engine_event(e);
    }
  }

  ComboEngine _engine;
  std::vector<ObjectiveTracker*> _trackers;
  double _now = 0.0;
};

TEST(ObjectiveTrackerOnEngine, CountsMovesBeatsAndVarietyOfARealRun) {
  ObjectiveTracker tracker(*json::parse(R"([
    {"id":"six","type":"move","label":"six-step","move":"zel.six_step","target":2},
    {"id":"mill","type":"move","label":"moinho","move":"zel.windmill","target":2},
    {"id":"rise","type":"move","label":"levantada","move":"zel.get_up","target":2},
    {"id":"beat","type":"on_beat","label":"no tempo","target":4},
    {"id":"used","type":"moves_used","label":"variedade","target":4},
    {"id":"bal","type":"min_balance","label":"equilíbrio","target":20},
    {"id":"safe","type":"max_crashes","label":"sem quedas","target":0}])"));
  EngineRun run({&tracker});
  EXPECT_TRUE(run.press({"toprock", "", "neutral", 2})->accepted);
  EXPECT_TRUE(run.press({"footwork", "", "neutral", 6})->accepted);
  // The windmill loops until balance runs out, crashes and recovers through zel.get_up.
  EXPECT_TRUE(run.press({"power", "", "neutral", 10})->accepted);
  run.until(21);
  EXPECT_FALSE(run.press({"freeze", "", "neutral", 21})->accepted);  // still recovering
  EXPECT_TRUE(run.press({"footwork", "", "neutral", 30})->accepted);
  // Pressed late: accepted, but not on the beat.
  auto late = run.press({"toprock", "", "down", 36.3});
  EXPECT_TRUE(late->accepted);
  EXPECT_EQ(late->requested_move, "zel.get_up");
  EXPECT_EQ(late->timing.grade, "LATE");
  run.until(44);

  const std::vector<ObjectiveRow> rows = tracker.summary(true);
  ASSERT_EQ(rows.size(), 7u);
  // Six-step started twice by commands; its loop cycles do not count.
  EXPECT_EQ(rows[0].value, 2.0);
  EXPECT_TRUE(rows[0].done);
  // One commanded windmill, however many cycles it looped.
  EXPECT_EQ(rows[1].value, 1.0);
  EXPECT_FALSE(rows[1].done);
  // The recovery's get-up is not the player's; the late press is.
  EXPECT_EQ(rows[2].value, 1.0);
  // Four accepted commands on the beat; the refused and the late one do not count.
  EXPECT_EQ(rows[3].value, 4.0);
  EXPECT_TRUE(rows[3].done);
  // toprock, six-step, windmill and the commanded get-up.
  EXPECT_EQ(rows[4].value, 4.0);
  EXPECT_TRUE(rows[4].done);
  // The windmill's last cycles and the recovery ran low, but only first starts are judged.
  EXPECT_FALSE(rows[5].failed);
  EXPECT_GE(rows[5].value, 20.0);
  EXPECT_LT(rows[5].value, 100.0);
  EXPECT_EQ(rows[6].value, 1.0);
  EXPECT_TRUE(rows[6].failed);
  EXPECT_EQ(tracker.results(), *json::parse(R"({"six":true,"mill":false,"rise":false,"beat":true,
                                                "used":true,"bal":true,"safe":false})"));
}

}  // namespace
}  // namespace zel
