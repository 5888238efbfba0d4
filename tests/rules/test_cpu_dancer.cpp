/*
 * Drives CpuDancer against a combo engine and checks when it decides, what it chooses and how its
 * presses reach the engine. tick() works in two stages: one call picks a move and plans a press,
 * and a later call at or past the planned beat submits it and returns the event. run() ticks the
 * dancer and then advances the engine, frame after frame. The command list keeps refused presses
 * too, while history() does not. The last test replays the random draws on a second generator,
 * which pins their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "combo_fixture.hpp"
#include "rules/cpu_dancer.hpp"

namespace zel {
namespace {

using test::combo_catalog;
using test::make_engine;

CpuProfile profile(const char* json_text) { return CpuProfile::from_dict(*json::parse(json_text)); }

// Ticks the dancer and advances its engine frame by frame, like the story director does.
void run(CpuDancer& cpu, ComboEngine& engine, double from, double to, double step = 0.05) {
  // The 1e-9 keeps the last frame when adding 0.05 over and over lands just above the end; from
  // 0.0 to 3.0 that makes 61 frames.
  for (double b = from; b <= to + 1e-9; b += step) {
    cpu.tick(b);
    engine.advance(b);
    engine.drain_events();
  }
}

std::vector<std::pair<std::string, double>> presses(const CpuDancer& cpu) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& c : cpu.commands) out.emplace_back(c->action + "/" + c->direction, c->beat);
  return out;
}

TEST(CpuDancer, ProfileDefaultsAndCommands) {
  CpuProfile p = CpuProfile::from_dict(Json::object());
  EXPECT_EQ(p.start_delay_beats, 1.0);
  EXPECT_EQ(p.timing_sigma_ms, 40.0);
  EXPECT_EQ(p.hold_beats[0], 3.0);
  EXPECT_EQ(p.hold_beats[1], 6.0);
  EXPECT_EQ(p.max_repeat, 2);
  EXPECT_EQ(p.variety, 0.5);
  EXPECT_EQ(p.power_reserve, 3.0);
  EXPECT_TRUE(p.path.empty());
  ASSERT_EQ(CpuDancer::COMMANDS.size(), 7u);
  EXPECT_EQ(CpuDancer::command_for("rise")->direction, "down");
  EXPECT_EQ(CpuDancer::command_for("cc")->modifier, "mod_b");
  EXPECT_EQ(CpuDancer::command_for("backspin")->action, "power");
  EXPECT_EQ(CpuDancer::command_for("spin"), nullptr);
}

TEST(CpuDancer, FirstDecisionAndPressOnTheBeat) {
  auto engine = make_engine(combo_catalog());
  engine->reset(10.0);
  CpuDancer cpu(*engine, profile(R"({"moves": ["top"], "timing_sigma_ms": 0})"));
  cpu.reset(10.0);
  EXPECT_EQ(cpu.tick(10.9), nullptr);
  EXPECT_FALSE(cpu.has_pending_press());
  EXPECT_EQ(cpu.tick(11.0), nullptr);  // decides, never presses in the same tick
  ASSERT_TRUE(cpu.has_pending_press());
  EXPECT_EQ(cpu.pending_press_beat(), 12.0);  // first whole beat a quarter beat after 11
  // The next decision comes one hold after the press: 12 plus the default 3 to 6 beats.
  EXPECT_GE(cpu.next_decision_beat(), 15.0);
  EXPECT_LE(cpu.next_decision_beat(), 18.0);
  EXPECT_EQ(cpu.tick(11.99), nullptr);
  auto event = cpu.tick(12.3);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->beat, 12.0);  // the planned beat, not the tick's
  EXPECT_EQ(event->action, "toprock");
  EXPECT_EQ(event->direction, "neutral");
  EXPECT_TRUE(event->accepted);
  EXPECT_EQ(cpu.commands.size(), 1u);
  EXPECT_EQ(cpu.history(), std::vector<std::string>{"top"});
}

TEST(CpuDancer, SameSeedSamePressesOtherSeedOthers) {
  const char* prof = R"({"moves": ["top", "six", "mill", "baby"], "hold_beats": [1.0, 3.0]})";
  // Builds a new engine and dancer for each call, so the seed is the only thing that changes
  // between runs.
  auto once = [&](std::uint64_t seed) {
    auto engine = make_engine(combo_catalog());
    engine->reset(0.0);
    CpuDancer cpu(*engine, profile(prof), seed);
    cpu.reset(0.0);
    run(cpu, *engine, 0.0, 80.0);
    return presses(cpu);
  };
  auto a = once(7), b = once(7), c = once(8);
  EXPECT_GT(a.size(), 10u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(CpuDancer, ScriptedPathComesFirstAndSkipsTheAnchor) {
  auto engine = make_engine(combo_catalog());
  engine->reset(0.0);
  // A step pairs a command key with a move id. The first decision falls at beat 1, and the first
  // whole beat from 1.25 on is 2.0. The footwork press lands there, which shows that skipping
  // "ready" costs no beat.
  CpuDancer cpu(*engine, profile(R"({"path": [["toprock", "ready"], ["footwork", "six"], ["nope", "x"],
                                               ["rise", "top"]], "moves": [], "timing_sigma_ms": 0,
                                     "hold_beats": [1.0, 1.0]})"));
  cpu.reset(0.0);
  run(cpu, *engine, 0.0, 20.0);
  // The "ready" step is the anchor itself and the unknown key is skipped: no press for either.
  auto p = presses(cpu);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (std::pair<std::string, double>{"footwork/neutral", 2.0}));
  EXPECT_EQ(p[1].first, "toprock/down");
  // Afterwards the empty move list gives nothing: the dancer retries every beat.
  double next = cpu.next_decision_beat();
  cpu.tick(std::max(next, 20.0));
  EXPECT_FALSE(cpu.has_pending_press());
}

TEST(CpuDancer, NeverRepeatsAMoveMoreThanMaxRepeat) {
  for (int max_repeat : {1, 2}) {
    auto engine = make_engine(combo_catalog());
    engine->reset(0.0);
    // With variety 0 both moves weigh the same whatever was danced last, so the repeat limit alone
    // forces a change.
    Json prof = *json::parse(R"({"moves": ["top", "six"], "hold_beats": [2.0, 3.0], "variety": 0.0})");
    prof["max_repeat"] = max_repeat;
    CpuDancer cpu(*engine, CpuProfile::from_dict(prof), 3);
    cpu.reset(0.0);
    run(cpu, *engine, 0.0, 200.0);
    const auto& h = cpu.history();
    ASSERT_GT(h.size(), 20u);
    // Starts at the first entry that has max_repeat entries before it. With a limit of 2, "top,
    // top, six" passes, while a third "top" at index 2 fails.
    for (size_t i = max_repeat; i < h.size(); ++i) {
      bool all_same = true;
      for (int k = 1; k <= max_repeat; ++k) all_same &= h[i - k] == h[i];
      EXPECT_FALSE(all_same) << "repeat at " << i << " with max_repeat " << max_repeat;
    }
  }
}

TEST(CpuDancer, MaxRepeatZeroPressesOnlyThePath) {
  auto engine = make_engine(combo_catalog());
  engine->reset(0.0);
  // A limit of 0 rules out the listed moves at once, while the scripted step is not held to the
  // limit.
  CpuDancer cpu(*engine, profile(R"({"path": [["footwork", "six"]], "moves": ["top", "six"], "max_repeat": 0})"));
  cpu.reset(0.0);
  run(cpu, *engine, 0.0, 40.0);
  ASSERT_EQ(cpu.commands.size(), 1u);
  EXPECT_EQ(cpu.commands[0]->action, "footwork");
}

TEST(CpuDancer, RefusedPressesStayOutOfTheHistory) {
  Json cat = combo_catalog();
  // Must come before make_engine(), which builds from this catalog. "ready" now carries only the
  // toprock tag, so the engine refuses the footwork press.
  test::catalog_move(cat, "ready")["transition_tags"] = Json::array({"to_toprock"});
  auto engine = make_engine(cat);
  engine->reset(0.0);
  CpuDancer cpu(*engine, profile(R"({"path": [["footwork", "six"]], "timing_sigma_ms": 0})"));
  cpu.reset(0.0);
  run(cpu, *engine, 0.0, 3.0);
  ASSERT_EQ(cpu.commands.size(), 1u);
  EXPECT_FALSE(cpu.commands[0]->accepted);
  EXPECT_TRUE(cpu.history().empty());
}

TEST(CpuDancer, PowerReserveKeepsCostlyMovesOut) {
  // From "six" the windmill (cost 30) needs balance 90 with the default reserve of 3.
  const std::pair<double, bool> cases[] = {{89.9, false}, {90.0, true}};
  for (const auto& [balance, chosen] : cases) {
    auto engine = make_engine(combo_catalog());
    engine->reset(0.0);
    // Set after reset(), so no starting balance can replace it. The bar is 30 * 3 = 90 and is
    // inclusive: 89.9 is too little, 90.0 is enough.
    engine->balance = balance;
    CpuDancer cpu(*engine, profile(R"({"moves": ["mill"], "start_delay_beats": 0})"));
    cpu.reset(0.0);
    cpu.tick(0.0);
    EXPECT_EQ(cpu.has_pending_press(), chosen) << balance;
    if (!chosen) {
      EXPECT_EQ(cpu.next_decision_beat(), 1.0);
    }
  }
}

TEST(CpuDancer, WaitsWhileTheEngineIsLockedOrHoldsACommand) {
  auto engine = make_engine(combo_catalog());
  engine->reset(0.0);
  CpuDancer cpu(*engine, profile(R"({"moves": ["top"], "start_delay_beats": 0})"));
  cpu.reset(0.0);
  engine->locked_until = 5.0;
  // The lock ends at 5.0 itself. Waiting at 4.9 does not push the decision back by a whole beat,
  // or the tick at 5.0 would plan nothing.
  cpu.tick(4.9);
  EXPECT_FALSE(cpu.has_pending_press());
  cpu.tick(5.0);
  EXPECT_TRUE(cpu.has_pending_press());

  auto intent = make_engine(combo_catalog("intent_v1"));
  intent->reset(0.0);
  intent->submit_command("toprock", "", "neutral", 0.0);
  intent->advance(0.5);
  intent->submit_command("footwork", "", "neutral", 0.5);  // waits for the toprock's exit
  ASSERT_TRUE(intent->pending_intent().has_value());
  CpuDancer waiting(*intent, profile(R"({"moves": ["top"], "start_delay_beats": 0})"));
  waiting.reset(0.5);
  // Beat 0.6 is past the start at 0.5 and there is no delay, so only the command kept by the
  // engine holds the dancer back.
  waiting.tick(0.6);
  EXPECT_FALSE(waiting.has_pending_press());
}

TEST(CpuDancer, APressPlannedBehindTheEngineKeepsItsPlannedBeat) {
  // When the owner advances the engine past the planned beat before ticking the dancer again
  // (the auto player on the player's own engine can lag one frame), the press still carries its
  // planned beat: the engine judges and plans it there, and the move starts on the next advance.
  auto engine = make_engine(combo_catalog());
  engine->reset(0.0);
  CpuDancer cpu(*engine, profile(R"({"moves": ["top"], "timing_sigma_ms": 0, "start_delay_beats": 0})"));
  cpu.reset(0.0);
  cpu.tick(0.0);
  ASSERT_EQ(cpu.pending_press_beat(), 1.0);
  engine->advance(1.2);
  auto event = cpu.tick(1.2);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->beat, 1.0);
  // Judged at beat 1.0 the press is exact; judged at 1.2 it would be 0.2 beats late, about 126 ms
  // at 95 beats a minute.
  EXPECT_EQ(event->timing.grade, "PERFECT");
  EXPECT_TRUE(event->accepted);
  ASSERT_TRUE(event->exit_beat.has_value());
  EXPECT_EQ(*event->exit_beat, 1.0);
  engine->advance(1.25);
  ASSERT_NE(engine->current_move(), nullptr);
  EXPECT_EQ(engine->current_move()->id, "top");
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// The weighted choice, the timing error and the hold, replayed on a second generator with the
// same seed: the weights and the order of the draws decide every press.
struct WeightCase {
  const char* name;
  const char* profile;
  bool anchor_is_top;                                  // the engine already dances the toprock
  std::vector<std::pair<std::string, double>> weights;  // options in profile order
};

TEST(CpuDancer, WeightsAndDrawOrderDecideThePress) {
  const std::map<std::string, std::string> action_of = {
      {"top", "toprock"}, {"six", "footwork"}, {"baby", "freeze"}};
  // An option starts at 1. It gains the variety when it is not the anchor, and the demo move gains
  // the demo bias: 1 + 4 = 5 for "baby". In the "anchor" case "top" is both demo move and anchor
  // and stays at 1.0, so the anchor gets neither.
  const WeightCase cases[] = {
      {"plain", R"({"moves": ["top", "six", "baby"]})", false, {{"top", 1.5}, {"six", 1.5}, {"baby", 1.5}}},
      {"demo", R"({"moves": ["top", "six", "baby"], "demo_move": "baby", "demo_bias": 4.0, "variety": 0.0})", false,
       {{"top", 1.0}, {"six", 1.0}, {"baby", 5.0}}},
      {"anchor", R"({"moves": ["top", "six"], "demo_move": "top", "demo_bias": 1.0, "variety": 1.0})", true,
       {{"top", 1.0}, {"six", 2.0}}},
  };
  for (const auto& c : cases) {
    std::set<std::string> chosen;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
      auto engine = make_engine(combo_catalog());
      engine->reset(0.0);
      if (c.anchor_is_top) {
        ASSERT_TRUE(engine->submit_command("toprock", "", "neutral", 0.0)->accepted);
        ASSERT_EQ(engine->anchor_move_id(), "top");
      }
      Json prof = *json::parse(c.profile);
      prof["start_delay_beats"] = 0.0;
      prof["hold_beats"] = Json::array({2.0, 5.0});
      CpuDancer cpu(*engine, CpuProfile::from_dict(prof), seed);
      const double beat = 0.3;
      cpu.reset(beat);
      cpu.tick(beat);
      ASSERT_TRUE(cpu.has_pending_press()) << c.name;

      Rng ref(seed);
      double total = 0.0;
      for (const auto& [id, w] : c.weights) total += w;
      // A draw of 0.5 in the "demo" case gives 0.5 * 7 = 3.5; taking off 1, 1 and 5 leaves 2.5,
      // 1.5 and -3.5, so "baby" is chosen.
      double remainder = ref.randf() * total;
      // The last option is the fallback if rounding leaves a remainder just above 0 after the
      // walk.
      std::string expected = c.weights.back().first;
      for (const auto& [id, w] : c.weights) {
        remainder -= w;
        if (remainder <= 0.0) {
          expected = id;
          break;
        }
      }
      // The default sigma of 40 ms in beats, at 95 a minute: 0.040 * 95 / 60 is about 0.063. The
      // draws must stay in the order choice, error, hold, since each one moves the generator on.
      const double error = ref.randfn(0.0, 0.040) * 95.0 / 60.0;
      // A large early error cannot put the press before the beat of the decision.
      const double press = std::max(beat, 1.0 + error);
      EXPECT_DOUBLE_EQ(cpu.pending_press_beat(), press) << c.name << " seed " << seed;
      EXPECT_DOUBLE_EQ(cpu.next_decision_beat(), press + ref.randf_range(2.0, 5.0)) << c.name << " seed " << seed;
      auto event = cpu.tick(std::max(press, beat) + 1e-9);
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(event->action, action_of.at(expected)) << c.name << " seed " << seed;
      chosen.insert(expected);
    }
    EXPECT_GT(chosen.size(), 1u) << c.name;  // the seeds reach more than one option
  }
}

}  // namespace
}  // namespace zel
