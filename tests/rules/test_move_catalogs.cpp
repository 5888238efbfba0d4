// The packaged legacy catalogs: each loads, validates clean and holds the moves the demo
// scripts and the harness name.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"

namespace zel {
namespace {

using Ids = std::vector<std::string>;

struct ShippedCatalog {
  const char* path;
  const char* version;
  const char* rules;
  double input_buffer_beats;
};

const ShippedCatalog CATALOGS[] = {
    {"shared/move_definitions/moves_v4.json", "moves_v4", "", 2.0},
    {"shared/move_definitions/moves_v5.json", "moves_v5", "", 2.0},
    {"shared/move_definitions/moves_v6.json", "moves_v6", "intent_v1", 2.0},
};

// Loads a catalog while the console is captured, so a line printed during loading fails the test
// even if a graph comes back. The capture has to exist before the load starts. The check is an
// EXPECT because the fatal ASSERT macros can't be used in a function that returns a value; callers
// therefore test the pointer for null themselves.
std::shared_ptr<MoveGraph> load(const char* path) {
  console::Capture capture;
  auto g = MoveGraph::load_from_file(path);
  EXPECT_TRUE(capture.lines().empty()) << path;
  return g;
}

TEST(MoveCatalogs, EachLoadsAndValidatesClean) {
  for (const auto& c : CATALOGS) {
    SCOPED_TRACE(c.path);
    auto g = load(c.path);
    ASSERT_NE(g, nullptr);
    // validate returns its findings as text, so comparing with an empty list prints them when the
    // check fails.
    EXPECT_EQ(g->validate(), Ids{});
    EXPECT_EQ(g->catalog_version, c.version);
    EXPECT_EQ(g->engine_rules, c.rules);
    EXPECT_EQ(g->input_buffer_beats, c.input_buffer_beats);
    EXPECT_NE(g->stances.find(Stance::STANDING), nullptr);
    // Asserted before the pointer from get_move is used. ready has to exist, as scripts below
    // begin from it, yet no input may choose it.
    ASSERT_TRUE(g->has_move("ready"));
    EXPECT_FALSE(g->get_move("ready")->is_selectable());
  }
}

// Execution is a mean on the 0-100 scale: a start's base quality is on it, in line with the
// chapter's qualities for its family.
TEST(MoveCatalogs, QualitiesAreOnTheScoresScale) {
  for (const auto& c : CATALOGS) {
    SCOPED_TRACE(c.path);
    auto g = load(c.path);
    ASSERT_NE(g, nullptr);
    for (const auto& id : g->move_order) {
      const MoveDefinition& m = *g->get_move(id);
      if (!m.is_scored()) continue;
      // The tolerance alone would let values over 100 through for a family whose quality is above
      // 85, hence the separate limit. With a family quality of 80, anything from 65 to 95 would
      // pass.
      EXPECT_LE(m.base_quality, 100.0) << id;
      EXPECT_NEAR(m.base_quality, ChapterEngineAdapter::quality_for(m.family), 15.0) << id << " (" << m.family << ")";
    }
  }
}

// Clips can be shared by moves and by catalogs, so one map is kept across the files. The first use
// of a clip fixes its length and loop flag, and later uses are compared with it exactly. Changing
// the duration of a move in one catalog can therefore fail against another.
TEST(MoveCatalogs, EveryClipHasOneLengthAndLoopFlag) {
  // clip id -> (length, loops, first catalog and move naming it)
  std::map<std::string, std::pair<std::pair<double, bool>, std::string>> clips;
  for (const auto& c : CATALOGS) {
    auto g = load(c.path);
    ASSERT_NE(g, nullptr);
    for (const auto& id : g->move_order) {
      const MoveDefinition& m = *g->get_move(id);
      std::vector<std::string> names = {m.animation};
      // A clip played on entry is held to the length and loop flag of the move it enters, since it
      // stands in for that move's usual clip.
      for (const auto& [from, clip] : m.entry_animations) names.push_back(clip);
      for (const auto& clip : names) {
        std::string where = std::string(c.version) + ":" + id;
        // emplace leaves an existing entry alone and reports fresh as false; only then is there
        // something to compare. The stored name, such as moves_v5:windmill, tells the message
        // where the clip was first seen.
        auto [it, fresh] = clips.emplace(clip, std::make_pair(std::make_pair(m.duration_beats, m.loopable), where));
        if (fresh) continue;
        EXPECT_EQ(it->second.first.first, m.duration_beats) << clip << " in " << where << " and " << it->second.second;
        EXPECT_EQ(it->second.first.second, m.loopable) << clip << " in " << where << " and " << it->second.second;
      }
    }
  }
  // The windmill leg hold needs the windmill and the clip that enters it.
  EXPECT_TRUE(clips.count("windmill"));
  EXPECT_TRUE(clips.count("windmill_first"));
}

TEST(MoveCatalogs, HoldTheIdsOtherSystemsName) {
  struct Case {
    const char* path;
    Ids ids;
  };
  const Case cases[] = {
      {"shared/move_definitions/moves_v4.json",
       {"ready", "toprock_cmu_01", "drop", "six_step", "footwork_1", "cc", "flair", "baby_freeze", "freeze_release",
        "floor_to_power_entry", "standing_to_power_entry", "windmill", "backspin", "stand_up"}},
      {"shared/move_definitions/moves_v5.json",
       {"ready", "toprock_cmu_02", "drop", "footwork_1", "freeze_var3", "tripod_to_windmill", "windmill", "backspin",
        "footwork_to_idle", "floor_to_power_entry", "standing_to_power_entry"}},
      {"shared/move_definitions/moves_v6.json",
       {"ready", "windmill", "backspin", "stand_up", "flair", "power_1990", "floor_to_power_entry",
        "standing_to_power_entry"}},
  };
  for (const Case& c : cases) {
    auto g = load(c.path);
    ASSERT_NE(g, nullptr);
    for (const auto& id : c.ids) EXPECT_TRUE(g->has_move(id)) << c.path << " lacks " << id;
    // Both power entries start the windmill with its first clip.
    const MoveDefinition* wm = g->get_move("windmill");
    ASSERT_NE(wm, nullptr);
    EXPECT_EQ(wm->animation_for(Stance::POWER_FLOOR, "floor_to_power_entry"), "windmill_first") << c.path;
    EXPECT_EQ(wm->animation_for(Stance::POWER_FLOOR, "standing_to_power_entry"), "windmill_first") << c.path;
    // Repeating the windmill from itself uses the plain clip, as windmill_first belongs to the
    // entries.
    EXPECT_EQ(wm->animation_for(Stance::POWER_FLOOR, "windmill"), "windmill") << c.path;
    EXPECT_TRUE(g->crash_recovery_for("windmill", 0.0).has_value()) << c.path;
  }
}

// From a move, the best-ranked group's linkable candidate with the fewest bridges.
struct Step {
  const char* from;
  const char* action;
  const char* modifier;
  const char* direction;
  const char* target;
  Ids bridges;
};

// Each step is looked up on its own from the move it names; nothing is carried over from the step
// before. A failed ASSERT leaves this function and so skips the remaining steps of the script.
void expect_steps(const char* path, const std::vector<Step>& steps) {
  auto g = load(path);
  ASSERT_NE(g, nullptr);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(path) + ": " + s.from + " + " + s.action + "/" + s.modifier + "/" + s.direction);
    auto groups = g->candidate_groups(s.action, s.modifier, s.direction, s.from);
    ASSERT_FALSE(groups.empty());
    const MoveDefinition* best = nullptr;
    LinkCheck best_link;
    // Only the first group counts: a lower group isn't tried even when nothing in this one links,
    // and the step then fails. The strict comparison keeps the earlier candidate when two need the
    // same number of bridges.
    for (const MoveDefinition* m : groups.front()) {
      LinkCheck link = g->check_link(*g->get_move(s.from), *m);
      if (link.ok && (!best || link.bridges.size() < best_link.bridges.size())) {
        best = m;
        best_link = link;
      }
    }
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->id, s.target);
    // The order matters too: from baby_freeze to windmill, freeze_release has to come before
    // floor_to_power_entry.
    EXPECT_EQ(best_link.bridges, s.bridges);
  }
}

// The first twelve rows form one run, where each row starts from the target of the row above; the
// rest are single transitions. The same input can need another bridge from another move: power
// without a modifier takes floor_to_power_entry from six_step but standing_to_power_entry from
// toprock_cmu_01.
TEST(MoveCatalogs, ReferenceCatalogAnswersTheFullScript) {
  expect_steps("shared/move_definitions/moves_v4.json",
               {
                   {"ready", "toprock", "", "right", "toprock_cmu_01", {}},
                   {"toprock_cmu_01", "footwork", "", "neutral", "six_step", {"drop"}},
                   {"six_step", "footwork", "", "right", "footwork_1", {}},
                   {"footwork_1", "power", "mod_a", "neutral", "flair", {}},
                   {"flair", "footwork", "", "right", "footwork_1", {}},
                   {"footwork_1", "freeze", "", "neutral", "baby_freeze", {}},
                   {"baby_freeze", "footwork", "", "neutral", "six_step", {"freeze_release"}},
                   {"six_step", "power", "", "neutral", "windmill", {"floor_to_power_entry"}},
                   {"windmill", "power", "", "neutral", "windmill", {}},
                   {"windmill", "power", "", "down", "backspin", {}},
                   {"backspin", "footwork", "", "right", "footwork_1", {}},
                   {"footwork_1", "toprock", "", "down", "stand_up", {}},
                   // The default demo's E+K is the CC; a toprock from the floor stands up.
                   {"six_step", "footwork", "mod_b", "neutral", "cc", {}},
                   {"baby_freeze", "toprock", "", "neutral", "stand_up", {}},
                   {"toprock_cmu_01", "power", "", "neutral", "windmill", {"standing_to_power_entry"}},
                   {"baby_freeze", "power", "", "neutral", "windmill", {"freeze_release", "floor_to_power_entry"}},
               });
}

TEST(MoveCatalogs, CapturedCatalogAnswersItsChain) {
  expect_steps("shared/move_definitions/moves_v5.json",
               {
                   {"ready", "toprock", "", "neutral", "toprock_cmu_02", {}},
                   {"toprock_cmu_02", "footwork", "", "neutral", "footwork_1", {"drop"}},
                   {"footwork_1", "freeze", "", "neutral", "freeze_var3", {}},
                   {"freeze_var3", "power", "", "neutral", "windmill", {"tripod_to_windmill"}},
                   {"windmill", "power", "", "neutral", "windmill", {}},
                   {"windmill", "power", "", "down", "backspin", {}},
                   {"backspin", "footwork", "", "neutral", "footwork_1", {}},
                   {"footwork_1", "toprock", "", "neutral", "toprock_cmu_02", {"footwork_to_idle"}},
               });
}

// Ties two fields of the catalog together: a tag such as to_power promises that the move has doors
// filed under power. Bridges are exempt.
TEST(MoveCatalogs, ResponsiveCatalogHasADoorForEveryTransition) {
  auto g = load("shared/move_definitions/moves_v6.json");
  ASSERT_NE(g, nullptr);
  for (const auto& id : g->move_order) {
    const MoveDefinition& m = *g->get_move(id);
    if (m.is_bridge) continue;
    for (const auto& tag : m.transition_tags) {
      // Has to hold before the substr below, which cuts off three characters and throws on a tag
      // shorter than that.
      ASSERT_EQ(tag.rfind("to_", 0), 0u) << id;
      const auto* doors = m.exit_doors.find(tag.substr(3));
      // An entry with an empty list counts as missing, since it offers no beat to leave at.
      EXPECT_TRUE(doors && !doors->empty()) << id << " has no door for " << tag;
    }
  }
  // From footwork_1 the modifier picks the power move: none gives windmill over a bridge, while
  // mod_a gives flair and mod_b power_1990, both without one.
  expect_steps("shared/move_definitions/moves_v6.json",
               {
                   {"ready", "footwork", "", "neutral", "footwork_1", {"drop"}},
                   {"footwork_1", "toprock", "", "neutral", "toprock_cmu_02", {"footwork_to_idle"}},
                   {"footwork_1", "power", "", "neutral", "windmill", {"floor_to_power_entry"}},
                   {"footwork_1", "freeze", "", "neutral", "freeze_var3", {}},
                   {"freeze_var3", "power", "", "neutral", "windmill", {"tripod_to_windmill"}},
                   {"windmill", "power", "", "down", "backspin", {}},
                   {"footwork_1", "power", "mod_a", "neutral", "flair", {}},
                   {"footwork_1", "power", "mod_b", "neutral", "power_1990", {}},
                   {"footwork_1", "toprock", "", "down", "stand_up", {}},
               });
}

}  // namespace
}  // namespace zel
