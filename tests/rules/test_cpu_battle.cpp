/*
 * Plays the battle of mission "ch1_m5" twice from the same story data and checks that both runs
 * give the same text. battle_log() builds two engines, one per side, and lets a dancer press on
 * the engine of the side whose round it is. The beat runs on from round to round, while the seeds
 * depend only on the phase and the round, so a run can be repeated. The presses of the rounds are
 * joined into one log, which the test compares and then counts.
 */
#include <gtest/gtest.h>

#include "core/paths.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/cpu_dancer.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

struct Chapter {
  const ChapterAnimationCatalog& moves = test::shipped_chapter();
  StoryCatalog story = StoryCatalog::load_default();
};

Chapter load_chapter() {
  Chapter c;
  EXPECT_TRUE(c.story.has_data());
  return c;
}

// The story's battle: CPU rounds pressed by the opponent's dancer on the mentor's engine,
// player rounds by the auto player on the player's engine, one round after the other.
std::string battle_log(const Chapter& c, std::string* summary = nullptr) {
  const Json& mission = c.story.mission("ch1_m5");
  const Json phases = json::get_array(mission, "phases");
  int phase_index = -1;
  // The loop has no break, so with several battle phases the last one is taken.
  for (size_t i = 0; i < phases.size(); ++i) {
    if (json::get_str(phases[i], "type") == "battle") phase_index = static_cast<int>(i);
  }
  EXPECT_GE(phase_index, 0);
  const Json& battle = phases[phase_index];
  const double round_beats = json::get_num(battle, "round_beats", 32.0);
  const double bpm = 90.0;
  auto graph_of = [&] { return MoveGraph::from_dict(ChapterEngineAdapter::graph_data(c.moves, bpm, "beat")); };

  ComboEngine mentor(graph_of(), BeatMap::create(bpm));
  ComboEngine player(graph_of(), BeatMap::create(bpm));
  mentor.reset(0.0);
  player.reset(0.0);

  // The opponent dances every selectable move ("all"); the auto player the moves open to it.
  Json cpu_record = json::get_object(battle, "cpu");
  Json all = Json::array();
  for (const auto* m : mentor.graph->selectable_moves()) all.push_back(m->id);
  // Replaces the move list in a local copy of the record; the story catalog stays as it was for
  // the second run.
  cpu_record["moves"] = all;
  StoryProgress progress;
  Json player_moves = Json::array();
  for (const auto& id : progress.available_moves(c.story, "ch1_m5")) player_moves.push_back(id);
  const Json auto_record = {{"moves", player_moves}, {"timing_sigma_ms", 30.0}, {"hold_beats", {2.0, 4.0}},
                            {"variety", 0.6},        {"power_reserve", 2.5},    {"max_repeat", 3},
                            {"start_delay_beats", 0.5}};
  CpuDancer autoplayer(player, CpuProfile::from_dict(auto_record), 99 + phase_index);

  Json log = Json::array();
  int cpu_round = -1;
  double beat = 0.0;
  for (const auto& turn : json::get_array(battle, "rounds")) {
    const bool cpu_turn = turn == "cpu";
    ComboEngine& engine = cpu_turn ? mentor : player;
    std::unique_ptr<CpuDancer> opponent;
    if (cpu_turn) {
      ++cpu_round;
      // The seed changes with each CPU round: with the battle at phase 2 the rounds get 33, 34 and
      // so on.
      opponent = std::make_unique<CpuDancer>(mentor, CpuProfile::from_dict(cpu_record), 7 + phase_index * 13 + cpu_round);
    }
    CpuDancer& dancer = cpu_turn ? *opponent : autoplayer;
    dancer.reset(beat);
    const double end = beat + round_beats;
    // A frame is 1/60 * 90 / 60 = 0.025 beats, so 32 beats take about 1280 frames. Only the engine
    // of this round advances; the other one stands still until its turn.
    for (; beat < end; beat += 1.0 / 60.0 * bpm / 60.0) {  // 60 frames a second
      dancer.tick(beat);
      engine.advance(beat);
      engine.drain_events();
    }
    for (const auto& e : dancer.commands) log.push_back(e->to_json());
    if (summary) *summary += json::as_str(turn) + ":" + std::to_string(dancer.commands.size()) + " ";
  }
  return json::dump_sorted(log);
}

TEST(CpuBattle, TwoDancersGiveTheSameLogOnEveryRun) {
  Chapter c = load_chapter();
  std::string summary;
  const std::string first = battle_log(c, &summary);
  EXPECT_EQ(battle_log(c), first);
  auto parsed = json::parse(first);
  ASSERT_TRUE(parsed);
  int accepted = 0;
  for (const auto& e : *parsed) accepted += json::get_bool(e, "accepted") ? 1 : 0;
  // These floors keep two equal but nearly empty logs from passing.
  EXPECT_GE(parsed->size(), 12u) << summary;
  EXPECT_GE(accepted, 8) << first;
}

}  // namespace
}  // namespace zel
