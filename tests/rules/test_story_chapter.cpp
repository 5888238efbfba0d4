// Rules of the shipped story chapter that the catalog's own check cannot see.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"
#include "story_fixture.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

using Lines = std::vector<std::string>;

// The moves of the shipped chapter animation catalog, every package loaded.
Lines chapter_moves() {
  return test::shipped_chapter().move_ids();
}

// Filled before main runs, outside any test, so an empty result is only noticed where a test
// asserts on it.
const Lines CHAPTER_MOVES = chapter_moves();

bool has(const Lines& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// GoogleTest builds a new fixture for each test, so each one loads its own catalog, and the member
// is ready before SetUp runs.
class ShippedStory : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on with a chapter
  // that failed to load.
  void SetUp() override { ASSERT_EQ(catalog.error, ""); }

  // The moves a player has in a mission when every mission leading to it is completed.
  Lines available_in(const std::string& mission_id) const {
    // The mission id is used twice: first to build the progress that leads up to it, then to ask
    // which moves that progress gives inside it.
    return test::progress_before(catalog, mission_id).available_moves(catalog, mission_id);
  }

  StoryCatalog catalog = StoryCatalog::load_default();
};

TEST_F(ShippedStory, ValidatesCleanAgainstTheChapterMoves) {
  // An empty move list makes validate skip its move checks, and the clean result below would then
  // prove nothing about moves.
  ASSERT_FALSE(CHAPTER_MOVES.empty());
  for (const char* move : {"zel.toprock", "zel.six_step", "zel.cc", "zel.baby_freeze", "zel.windmill",
                           "zel.backspin", "zel.get_up"}) {
    // Checked by name because validate only compares the story with the list: a move dropped from
    // both would go unnoticed there.
    EXPECT_TRUE(has(CHAPTER_MOVES, move)) << move;
  }
  EXPECT_EQ(catalog.validate(CHAPTER_MOVES), Lines{});
}

TEST_F(ShippedStory, AvatarMissionUnlocksNameItsMissions) {
  auto path = paths::packaged("game/data/avatar/avatar_parts_v1.json");
  ASSERT_TRUE(path);
  auto parts_file = json::load_object(*path);
  ASSERT_TRUE(parts_file);
  int mission_unlocks = 0;
  const Json parts = json::get_object(*parts_file, "parts");
  for (const auto& [part, entry] : parts.items()) {
    const Json unlock = json::get_object(entry, "unlock");
    // A part without an unlock, or with one of another type, has no mission to look up.
    if (json::get_str(unlock, "type") != "mission") continue;
    ++mission_unlocks;
    // An unknown id gives an empty mission, so a misspelled or removed mission fails here.
    EXPECT_FALSE(catalog.mission(json::get_str(unlock, "mission")).empty())
        << part << " unlocks with " << unlock;
  }
  // Without this the test would pass if the parts file were empty or its unlocks were read under
  // the wrong key.
  EXPECT_GT(mission_unlocks, 0);
}

TEST_F(ShippedStory, MissionPathAndCoverage) {
  Lines ids;
  std::set<std::string> phase_types, objective_types;
  bool plaza = false;
  for (const Json& m : catalog.missions()) {
    const std::string id = json::get_str(m, "id");
    SCOPED_TRACE(id);
    // At this point ids holds only the missions before this one, so the third must require exactly
    // ["ch1_m2"] and the first nothing. The id has to be added after the check, or each mission
    // would be expected to require itself.
    EXPECT_EQ(json::get_array(m, "prerequisites"), ids.empty() ? Json::array() : Json::array({ids.back()}));
    ids.push_back(id);
    plaza = plaza || json::get_str(m, "arena") == "sao_bento";
    for (const Json& phase : json::get_array(m, "phases")) {
      phase_types.insert(json::get_str(phase, "type"));
      for (const Json& o : json::get_array(phase, "objectives"))
        objective_types.insert(json::get_str(o, "type"));
    }
    for (const Json& o : json::get_array(m, "objectives")) objective_types.insert(json::get_str(o, "type"));
    EXPECT_TRUE(json::find(json::get_object(m, "rewards"), "label")) << "reward label";
  }
  EXPECT_EQ(ids, (Lines{"ch1_m1", "ch1_m2", "ch1_m3", "ch1_m4", "ch1_m5"}));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The forward links mirror the prerequisites: ch1_m1 names ch1_m2, and ch1_m5, the last, has
    // an empty next.
    EXPECT_EQ(json::get_str(catalog.mission(ids[i]), "next"), i + 1 < ids.size() ? ids[i + 1] : "");
  }
  // Equality works both ways: the chapter uses no phase type the catalog does not know, and it
  // uses each known type at least once. A type added to the catalog fails here until a mission
  // uses it.
  EXPECT_EQ(phase_types,
            std::set<std::string>(StoryCatalog::PHASE_TYPES.begin(), StoryCatalog::PHASE_TYPES.end()));
  // The same holds for objectives, gathered from missions and their phases. The waits of tutorial
  // steps are not gathered, so a type used only there does not count.
  EXPECT_EQ(objective_types, std::set<std::string>(StoryCatalog::OBJECTIVE_TYPES.begin(),
                                                   StoryCatalog::OBJECTIVE_TYPES.end()));
  EXPECT_TRUE(plaza);

  // Rewards unlock chapter moves the player does not start with, each once.
  Lines unlocked;
  for (const Json& m : catalog.missions()) {
    for (const std::string& move : StoryCatalog::rewards_moves(m)) {
      EXPECT_TRUE(has(CHAPTER_MOVES, move)) << move;
      EXPECT_FALSE(has(catalog.base_moves(), move)) << move;
      // Tested before the move is added, so a second reward of the same move, in this mission or a
      // later one, is caught.
      EXPECT_FALSE(has(unlocked, move)) << move;
      unlocked.push_back(move);
    }
  }
  EXPECT_FALSE(unlocked.empty());
}

TEST_F(ShippedStory, FirstMissionOpensWithTheGuidedTutorial) {
  const Json& m1 = catalog.mission("ch1_m1");
  // Keeps the list alive in a local, because the tutorial pointer below points into it.
  const Json phases = json::get_array(m1, "phases");
  const Json* tutorial = nullptr;
  for (const Json& phase : phases) {
    const std::string type = json::get_str(phase, "type");
    if (type == "cutscene") continue;  // an opening scene may come first
    if (type == "tutorial") tutorial = &phase;
    // Stops at the first phase that is not a cutscene. If that is a practice or a battle, the
    // pointer stays null and the assertion below fails, even when a tutorial follows later.
    break;
  }
  ASSERT_NE(tutorial, nullptr) << "the first mission's first playable phase is its tutorial";
  const Json steps = json::get_array(*tutorial, "steps");
  // Fatal because the loop below uses the step index on the six expected entries; a seventh step
  // would read past their end.
  ASSERT_EQ(steps.size(), 6u);
  struct Wait {
    const char* type;  // "continue" for a plain step
    const char* move;
    double target;
  };
  const Wait expected[] = {{"continue", "", 0},         {"rhythm_hits", "", 4}, {"move", "zel.toprock", 1},
                           {"move", "zel.six_step", 1}, {"continue", "", 0},    {"move", "zel.get_up", 1}};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Json& step = steps[i];
    EXPECT_FALSE(json::get_str(step, "text").empty());
    const Json* wait = json::find(step, "wait");
    if (std::string(expected[i].type) == "continue") {
      // A plain step may leave the wait out or spell it as the text "continue"; both are accepted.
      EXPECT_TRUE(!wait || (wait->is_string() && *wait == "continue"));
      continue;
    }
    ASSERT_TRUE(wait && wait->is_object());
    EXPECT_EQ(json::get_str(*wait, "type"), expected[i].type);
    EXPECT_EQ(json::get_str(*wait, "move"), expected[i].move);
    // A step without a target counts as 1, so the move steps may omit it, while the rhythm step
    // has to say 4.
    EXPECT_EQ(json::get_num(*wait, "target", 1.0), expected[i].target);
    // The director names the step's objective itself.
    EXPECT_FALSE(wait->contains("id"));
    EXPECT_FALSE(wait->contains("label"));
  }
}

TEST_F(ShippedStory, BattleObjectivesOnlyWhereABattleIsFought) {
  for (const Json& m : catalog.missions()) {
    SCOPED_TRACE(json::get_str(m, "id"));
    bool battle = false;
    // Looks through all phases first, because the mission's objectives apply to the whole mission
    // and not to one phase.
    for (const Json& phase : json::get_array(m, "phases"))
      battle = battle || json::get_str(phase, "type") == "battle";
    for (const Json& phase : json::get_array(m, "phases")) {
      // A battle_complete objective is refused inside any phase, even a battle; it may only stand
      // among the mission's own objectives.
      for (const Json& o : json::get_array(phase, "objectives"))
        EXPECT_NE(json::get_str(o, "type"), "battle_complete");
    }
    for (const Json& o : json::get_array(m, "objectives")) {
      if (json::get_str(o, "type") == "battle_complete") {
        EXPECT_TRUE(battle);
      }
    }
  }
}

// Two standards apply. Moves the player is asked for, in objectives and tutorial waits, must be
// available in that mission and exist in the chapter. Moves of the CPU or named by a phase need
// only exist in the chapter.
TEST_F(ShippedStory, EveryNamedMoveCanBeDancedThere) {
  for (const Json& m : catalog.missions()) {
    const std::string id = json::get_str(m, "id");
    SCOPED_TRACE(id);
    const Lines available = available_in(id);
    Lines wanted;
    auto want_objectives = [&](const Json& list) {
      for (const Json& o : list) {
        // Objectives of other types ask for no particular move and are passed over.
        if (json::get_str(o, "type") == "move") wanted.push_back(json::get_str(o, "move"));
      }
    };
    want_objectives(json::get_array(m, "objectives"));
    std::set<std::string> ids;
    for (const Json& o : json::get_array(m, "objectives")) {
      EXPECT_TRUE(ids.insert(json::get_str(o, "id")).second) << "objective ids share a counter";
    }
    for (const Json& phase : json::get_array(m, "phases")) {
      want_objectives(json::get_array(phase, "objectives"));
      for (const Json& step : json::get_array(phase, "steps")) {
        const Json* wait = json::find(step, "wait");
        if (wait && wait->is_object()) {
          EXPECT_TRUE(StoryCatalog::is_objective_type(json::get_str(*wait, "type")));
          // Wraps the single wait in a list so that it goes through the same filter as the
          // objectives.
          want_objectives(Json::array({*wait}));
        }
      }
      for (const Json& move : json::get_array(json::get_object(phase, "cpu"), "moves")) {
        EXPECT_TRUE(has(CHAPTER_MOVES, move.get<std::string>())) << move;
      }
      for (const Json& step : json::get_array(json::get_object(phase, "cpu"), "path")) {
        // A path step is a list whose second element is the move; the first is not checked here.
        EXPECT_TRUE(has(CHAPTER_MOVES, json::as_str(step[1]))) << step;
      }
      if (const Json* move = json::find(phase, "move")) {
        EXPECT_TRUE(has(CHAPTER_MOVES, json::as_str(*move))) << *move;
      }
    }
    for (const std::string& move : wanted) {
      // Checked only after all phases are read, so one list covers the mission, its phases and its
      // tutorial steps.
      EXPECT_TRUE(has(available, move)) << move;
      EXPECT_TRUE(has(CHAPTER_MOVES, move)) << move;
    }
    for (const std::string& move : available) EXPECT_TRUE(has(CHAPTER_MOVES, move)) << move;
  }
}

// Follows the files from mission to cutscene to image: a phase's id names the scene file, and each
// shot's image must have an entry in the shared image index.
TEST_F(ShippedStory, CutscenesExistWithDescribedImages) {
  auto images_path = paths::packaged("game/data/story/images.json");
  ASSERT_TRUE(images_path);
  auto index = json::load_object(*images_path);
  ASSERT_TRUE(index);
  const Json images = json::get_object(*index, "images");
  ASSERT_FALSE(images.empty());
  int scenes = 0;
  for (const Json& m : catalog.missions()) {
    for (const Json& phase : json::get_array(m, "phases")) {
      if (json::get_str(phase, "type") != "cutscene") continue;
      const std::string id = json::get_str(phase, "id");
      SCOPED_TRACE(id);
      ++scenes;
      auto path = paths::packaged("game/data/story/cutscenes/" + id + ".json");
      ASSERT_TRUE(path);
      auto scene = json::load_object(*path);
      ASSERT_TRUE(scene) << "missing or not an object";
      EXPECT_EQ(json::get_str(*scene, "schema"), "zel.cutscene");
      EXPECT_FALSE(json::get_str(*scene, "title").empty());
      const Json shots = json::get_array(*scene, "shots");
      ASSERT_FALSE(shots.empty());
      for (const Json& shot : shots) {
        const std::string image = json::get_str(shot, "image");
        // A missing entry and an empty description both read as an empty text, so either one
        // fails.
        EXPECT_FALSE(json::get_str(images, image).empty()) << image << " has no description";
        for (const Json& line : json::get_array(shot, "lines")) {
          // A line must have both keys, but their values are not checked; a shot without lines
          // passes.
          EXPECT_TRUE(line.is_object() && json::find(line, "speaker") && json::find(line, "text")) << line;
        }
        if (const Json* zoom = json::find(shot, "zoom")) {
          EXPECT_TRUE(zoom->is_array() && zoom->size() == 2) << *zoom;
        }
        if (const Json* pan = json::find(shot, "pan")) {
          // The pan is a pair of pairs, such as [[0,0],[1,1]]. The outer size is tested first, so
          // elements 0 and 1 are read only when they exist.
          EXPECT_TRUE(pan->is_array() && pan->size() == 2 && (*pan)[0].size() == 2 && (*pan)[1].size() == 2)
              << *pan;
        }
      }
    }
  }
  // Fails if no mission has a cutscene, since the loops above would then have checked nothing.
  EXPECT_GE(scenes, 1);
}

}  // namespace
}  // namespace zel
