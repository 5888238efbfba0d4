// Every mission of the shipped story, played to the end by a scripted player through the engine
// on the graph the mission allows (the chapter restricted to the moves the player has there),
// with the mission's, each practice's and each tutorial step's objectives counted by the
// objective tracker as the mission director counts them, and the chapter's battle fought
// against the CPU dancer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/strf.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/combo_engine.hpp"
#include "rules/cpu_dancer.hpp"
#include "rules/move_graph.hpp"
#include "rules/objective_tracker.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"
#include "story_fixture.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

using Keys = std::vector<std::string>;

constexpr double BPM = 90.0;                      // the story's track
constexpr double FRAME = 1.0 / 60.0 * BPM / 60.0;  // one frame at 60 frames a second, in beats
constexpr double BETWEEN_ROUNDS = 3.0;

// The player's engine in a mission: the chapter restricted to the moves the mission allows.
std::shared_ptr<MoveGraph> mission_graph(const StoryCatalog& story, const std::string& mission_id,
                                         const std::string& tempo) {
  const auto allowed = test::progress_before(story, mission_id).available_moves(story, mission_id);
  return MoveGraph::from_dict(
      ChapterEngineAdapter::graph_data(test::shipped_chapter().restricted(allowed), BPM, tempo));
}

// The player: presses on whole beats, and after each press dances on until the move it asked
// for has started, handing every event of the engine to the trackers that count it.
class Player {
 public:
  Player(std::shared_ptr<MoveGraph> graph, double beat) : engine(std::move(graph), BeatMap::create(BPM)), now(beat) {
    restart();
  }

  ComboEngine engine;
  double now;
  std::vector<ObjectiveTracker*> trackers;

  // The director restarts the player at every phase and battle round.
  void restart() {
    EXPECT_TRUE(engine.reset(now).ok);
    engine.drain_events();
  }

  void until(double beat) {
    while (now < beat - 1e-9) {
      now = std::min(beat, now + FRAME);
      engine.advance(now);
      for (const EngineEventPtr& e : engine.drain_events()) {
        for (ObjectiveTracker* t : trackers) t->on_engine_event(e);
      }
    }
  }

  void taps(int counted) {
    for (int i = 0; i < counted; ++i) {
      until(std::floor(now) + 1.0);
      for (ObjectiveTracker* t : trackers) t->on_rhythm(Json{{"counted", true}});
    }
  }

  // One command on the next whole beat (before `deadline`), then on until its move starts and
  // one beat more. The key "rest" waits instead until the dancer is back in "ready".
  ::testing::AssertionResult dance(const std::string& key, double deadline = INFINITY) {
    if (key == "rest") {
      while (engine.anchor_move_id() != ComboEngine::START_MOVE) {
        if (now >= deadline) return ::testing::AssertionFailure() << "not back at rest by beat " << deadline;
        until(now + FRAME);
      }
      return ::testing::AssertionSuccess();
    }
    const CpuCommand* c = CpuDancer::command_for(key);
    if (!c) return ::testing::AssertionFailure() << "no command " << key;
    const double beat = std::floor(now + 1e-9) + 1.0;
    if (beat >= deadline) return ::testing::AssertionFailure() << key << " comes too late at beat " << beat;
    until(beat);
    const auto ev = engine.submit_command(c->action, c->modifier, c->direction, beat);
    for (const EngineEventPtr& e : engine.drain_events()) {
      for (ObjectiveTracker* t : trackers) t->on_engine_event(e);
    }
    if (!ev->accepted) return ::testing::AssertionFailure() << key << " at " << beat << ": " << ev->reason;
    const std::size_t from = engine.event_log.size();
    for (double limit = beat + 12.0; now < limit;) {
      until(now + FRAME);
      for (std::size_t i = from; i < engine.event_log.size(); ++i) {
        const auto* start = event_as<MoveStartEvent>(engine.event_log[i]);
        if (start && start->cause_seq == ev->seq && start->move_id == ev->requested_move) {
          until(now + 1.0);
          return ::testing::AssertionSuccess();
        }
      }
    }
    return ::testing::AssertionFailure() << ev->requested_move << " pressed at " << beat << " never started";
  }
};

std::string describe(const std::vector<ObjectiveRow>& rows) {
  std::string out;
  for (const auto& r : rows) out += strf("  %s: %.1f / %.1f%s\n", r.id.c_str(), r.value, r.target, r.done ? " ok" : "");
  return out;
}

// What the scripted player does where the mission lets it act.
struct MissionScript {
  const char* mission;
  Keys practice;       // each practice phase, after its rhythm taps
  Keys battle_round;   // each of the player's battle rounds
};

const MissionScript SCRIPTS[] = {
    {"ch1_m1", {"toprock", "footwork", "rise", "rest", "toprock", "footwork"}, {}},
    {"ch1_m2", {"footwork", "cc", "footwork", "cc", "footwork", "cc"}, {}},
    {"ch1_m3", {"toprock", "footwork", "freeze", "rest", "footwork", "cc", "freeze"}, {}},
    {"ch1_m4", {"footwork", "power", "rise", "rest", "footwork", "power", "rise"}, {}},
    {"ch1_m5", {}, {"toprock", "footwork", "cc", "footwork", "power", "backspin", "rise", "rest", "footwork", "freeze"}},
};

// The moves the tutorial's player presses to reach a move objective from where it stands.
const std::map<std::string, std::string> TUTORIAL_KEY = {
    {"zel.toprock", "toprock"}, {"zel.six_step", "footwork"}, {"zel.get_up", "rise"}};

struct Battle {
  std::vector<double> cpu;
  std::vector<double> player;
};

class ShippedMissions : public ::testing::TestWithParam<const char*> {
 protected:
  StoryCatalog story = StoryCatalog::load_default();

  // Plays one mission from its first phase to its end; the battle's round scores go to `battle`.
  void play(const MissionScript& script, Battle& battle) {
    const std::string tempo = GetParam();
    const Json& mission = story.mission(script.mission);
    ASSERT_FALSE(mission.empty());
    ObjectiveTracker mission_tracker(json::get_array(mission, "objectives"));
    Player player(mission_graph(story, script.mission, tempo), 0.0);

    // The mentor dances on the whole chapter in its default tempo.
    ComboEngine mentor(MoveGraph::from_dict(ChapterEngineAdapter::graph_data(test::shipped_chapter(), BPM)),
                       BeatMap::create(BPM));
    const Json phases = json::get_array(mission, "phases");
    for (std::size_t phase_index = 0; phase_index < phases.size(); ++phase_index) {
      const Json& phase = phases[phase_index];
      const std::string type = json::get_str(phase, "type");
      SCOPED_TRACE(strf("%s phase %zu (%s), %s", script.mission, phase_index, type.c_str(), tempo.c_str()));
      if (type == "tutorial") {
        player.restart();
        for (const Json& step : json::get_array(phase, "steps")) {
          const Json* wait = json::find(step, "wait");
          if (!wait || !wait->is_object()) continue;
          Json objective = *wait;
          objective["id"] = "step";
          objective["label"] = "passo";
          ObjectiveTracker step_tracker(Json::array({objective}));
          player.trackers = {&mission_tracker, &step_tracker};
          if (json::get_str(objective, "type") == "rhythm_hits") {
            player.taps(static_cast<int>(std::ceil(json::get_num(objective, "target", 1.0))));
          } else {
            ASSERT_EQ(json::get_str(objective, "type"), "move");
            ASSERT_TRUE(TUTORIAL_KEY.count(json::get_str(objective, "move"))) << objective;
            ASSERT_TRUE(player.dance(TUTORIAL_KEY.at(json::get_str(objective, "move"))));
          }
          EXPECT_TRUE(step_tracker.all_done()) << objective << "\n" << describe(step_tracker.summary());
        }
      } else if (type == "practice") {
        player.restart();
        ObjectiveTracker practice(json::get_array(phase, "objectives"));
        player.trackers = {&mission_tracker, &practice};
        const double end = player.now + json::get_num(phase, "beats", 32.0);
        int taps = 0;
        for (const Json& o : json::get_array(phase, "objectives")) {
          if (json::get_str(o, "type") == "rhythm_hits") taps = std::max(taps, static_cast<int>(json::get_num(o, "target", 1.0)));
        }
        player.taps(taps);
        for (const std::string& key : script.practice) ASSERT_TRUE(player.dance(key, end));
        player.until(end);
        EXPECT_TRUE(practice.all_done(true)) << describe(practice.summary(true));
      } else if (type == "battle") {
        const double round_beats = json::get_num(phase, "round_beats", 32.0);
        Json cpu_profile = json::get_object(phase, "cpu");
        if (json::find(cpu_profile, "moves") && json::get_str(cpu_profile, "moves") == "all") {
          Json all = Json::array();
          for (const auto* m : mentor.graph->selectable_moves()) all.push_back(m->id);
          cpu_profile["moves"] = all;
        }
        int round = 0;
        for (const Json& turn : json::get_array(phase, "rounds")) {
          const double start = player.now + 1.0;
          player.trackers = {};
          player.restart();
          if (json::as_str(turn) == "cpu") {
            player.until(start);
            mentor.reset(start);
            CpuDancer cpu(mentor, CpuProfile::from_dict(cpu_profile),
                          7 + static_cast<std::uint64_t>(phase_index) * 13 + static_cast<std::uint64_t>(round));
            cpu.reset(start);
            for (double beat = start; beat < start + round_beats; beat += FRAME) {
              cpu.tick(beat);
              mentor.advance(beat);
              mentor.drain_events();
            }
            player.until(start + round_beats);
            battle.cpu.push_back(mentor.score().total);
          } else {
            player.until(start);
            player.trackers = {&mission_tracker};
            for (const std::string& key : script.battle_round) {
              ASSERT_TRUE(player.dance(key, start + round_beats));
            }
            player.until(start + round_beats);
            player.trackers = {};
            battle.player.push_back(player.engine.score().total);
          }
          player.until(player.now + BETWEEN_ROUNDS);
          ++round;
        }
        mission_tracker.finish_battle();
      }
      // Cutscenes and the mentor's demonstrations leave the player still.
    }
    EXPECT_TRUE(mission_tracker.all_done(true)) << describe(mission_tracker.summary(true));
    for (const ObjectiveRow& row : mission_tracker.summary(true)) EXPECT_TRUE(row.done) << row.id;
  }
};

TEST_P(ShippedMissions, EveryMissionCanBeCompletedAsItsObjectivesRead) {
  std::set<std::string> scripted;
  for (const MissionScript& script : SCRIPTS) {
    scripted.insert(script.mission);
    Battle battle;
    play(script, battle);
    if (!battle.cpu.empty() || !battle.player.empty()) {
      // The player's rounds beat the mentor's on average, as the battle's verdict is drawn.
      ASSERT_FALSE(battle.cpu.empty());
      ASSERT_FALSE(battle.player.empty());
      double cpu = 0.0, mine = 0.0;
      for (double s : battle.cpu) cpu += s / static_cast<double>(battle.cpu.size());
      for (double s : battle.player) mine += s / static_cast<double>(battle.player.size());
      EXPECT_GT(mine, cpu) << script.mission << ": player " << mine << " against " << cpu;
    }
  }
  // No shipped mission goes unplayed.
  for (const Json& m : story.missions()) EXPECT_TRUE(scripted.count(json::get_str(m, "id"))) << m["id"];
}

INSTANTIATE_TEST_SUITE_P(TempoModes, ShippedMissions, ::testing::Values("beat", "natural"),
                         [](const auto& info) { return std::string(info.param); });

// Held in the windmill, the fourth mission's only way out was a crash: its reward (the backspin)
// was the windmill's one exit. The mission's graph must let the windmill end without a fall.
TEST(ShippedMissionGraphs, TheWindmillCanBeLeftWithoutTheBackspin) {
  const StoryCatalog story = StoryCatalog::load_default();
  const auto graph = mission_graph(story, "ch1_m4", "beat");
  ASSERT_FALSE(graph->has_move("zel.backspin"));
  const MoveDefinition* mill = graph->get_move("zel.windmill");
  ASSERT_NE(mill, nullptr);
  bool exit = false;
  for (const auto* target : graph->selectable_moves()) {
    exit = exit || (target->id != mill->id && graph->check_link(*mill, *target).ok);
  }
  EXPECT_TRUE(exit);
}

}  // namespace
}  // namespace zel
