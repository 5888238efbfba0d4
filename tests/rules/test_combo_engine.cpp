#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "combo_fixture.hpp"
#include "core/numbers.hpp"
#include "rules/combo_engine.hpp"
#include "rules/replay_log.hpp"
#include "rules/transition_controller.hpp"

namespace zel {
namespace {

using test::catalog_move;
using test::combo_catalog;
using test::events_of;
using test::make_engine;
using test::types_from;

constexpr double INF = std::numeric_limits<double>::infinity();
const char* const RULE_SETS[] = {"", "intent_v1"};

class EveryRuleSet : public ::testing::TestWithParam<const char*> {
 protected:
  bool intent() const { return std::string(GetParam()) == "intent_v1"; }
};
INSTANTIATE_TEST_SUITE_P(Rules, EveryRuleSet, ::testing::ValuesIn(RULE_SETS),
                         [](const auto& info) { return std::string(info.param).empty() ? "legacy" : "intent"; });

TEST_P(EveryRuleSet, ResetStartsInReady) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->flow = 3;
  e->balance = 4;
  ASSERT_TRUE(e->reset(4.0).ok);
  ASSERT_EQ(e->event_log.size(), 1u);
  const auto* start = event_as<MoveStartEvent>(e->event_log[0]);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->move_id, "ready");
  EXPECT_EQ(start->beat, 4.0);
  EXPECT_EQ(start->cause_seq, 0);
  EXPECT_FALSE(start->loop);
  EXPECT_FALSE(start->scored);
  EXPECT_EQ(e->flow, 50.0);
  EXPECT_EQ(e->balance, 100.0);
  EXPECT_EQ(start->flow, 50.0);
  EXPECT_EQ(start->balance, 100.0);
  EXPECT_EQ(e->start_beat, 4.0);
  EXPECT_EQ(e->now_beat, 4.0);
  EXPECT_EQ(e->locked_until, -INF);
  EXPECT_EQ(e->current_move()->id, "ready");
  // The outbox holds the very record of the log.
  auto drained = e->drain_events();
  ASSERT_EQ(drained.size(), 1u);
  EXPECT_EQ(drained[0].get(), e->event_log[0].get());
  EXPECT_TRUE(e->drain_events().empty());
}

TEST_P(EveryRuleSet, ReturnedLoggedAndDrainedCommandAreOneRecord) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->drain_events();
  auto cmd = e->submit_command("toprock", "", "neutral", 2.0, 1.25);
  auto drained = e->drain_events();
  ASSERT_FALSE(drained.empty());
  EXPECT_EQ(drained[0].get(), cmd.get());
  ASSERT_GE(e->event_log.size(), 2u);
  EXPECT_EQ(e->event_log[1].get(), cmd.get());
  cmd->set_extra("input_source", "teclado");
  EXPECT_EQ(json::get_str(e->event_log[1]->to_json(), "input_source"), "teclado");
  EXPECT_EQ(cmd->time_s, 1.25);
  EXPECT_EQ(cmd->seq, 1);
}

struct FlowCase {
  double beat;
  const char* action;
  const char* grade;
  double flow;
};

// Accepted commands from "ready" at 0 change flow by their grade; a refusal costs 8.
TEST_P(EveryRuleSet, FlowByGrade) {
  const FlowCase cases[] = {
      {2.0, "toprock", "PERFECT", 62.0}, {2.15, "toprock", "GOOD", 58.0}, {1.7, "toprock", "EARLY", 53.0},
      {2.3, "toprock", "LATE", 53.0},    {2.45, "toprock", "MISS", 46.0}, {2.0, "spin", "PERFECT", 42.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beat);
    auto e = make_engine(combo_catalog(GetParam()));
    e->reset();
    auto cmd = e->submit_command(c.action, "", "neutral", c.beat);
    EXPECT_EQ(cmd->timing.grade, c.grade);
    EXPECT_DOUBLE_EQ(cmd->flow, c.flow);
    EXPECT_DOUBLE_EQ(e->flow, c.flow);
  }
}

TEST_P(EveryRuleSet, RepeatOfTheAnchorMoveAndFlowBounds) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  EXPECT_EQ(e->submit_command("toprock", "", "neutral", 2.0)->flow, 62.0);
  // The anchor is now "top": asking for it again earns 12 - 6.
  auto again = e->submit_command("toprock", "", "neutral", 3.0);
  EXPECT_TRUE(again->accepted);
  EXPECT_EQ(again->requested_move, "top");
  EXPECT_EQ(again->flow, 68.0);
  for (int i = 0; i < 12; ++i) e->submit_command("spin", "", "neutral", 3.0);
  EXPECT_EQ(e->flow, 0.0);
  auto fresh = make_engine(combo_catalog(GetParam()));
  fresh->reset();
  fresh->flow = 95.0;
  EXPECT_EQ(fresh->submit_command("toprock", "", "neutral", 2.0)->flow, 100.0);
}

TEST_P(EveryRuleSet, RefusalsLeaveTimelineAndPendingAlone) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  auto first = e->submit_command("footwork", "", "neutral", 1.5);  // leaves at 2.0
  ASSERT_TRUE(first->accepted);
  auto refused = e->submit_command("spin", "", "left", 1.6);
  EXPECT_FALSE(refused->accepted);
  EXPECT_EQ(refused->reason_code, "UNKNOWN_INPUT");
  EXPECT_EQ(refused->reason, "nenhum movimento para spin");
  EXPECT_EQ(refused->requested_move, "");
  EXPECT_EQ(refused->state_after, refused->state_before);
  EXPECT_EQ(refused->state_before.move, "ready");
  EXPECT_EQ(refused->state_before.stance, "standing");
  EXPECT_FALSE(refused->exit_beat.has_value());
  EXPECT_FALSE(refused->bridges.has_value());
  EXPECT_EQ(refused->intent.has_value(), intent());
  if (intent()) {
    EXPECT_EQ(*refused->intent, "incompatible");
  }
  ASSERT_TRUE(e->pending_intent().has_value());
  EXPECT_EQ(e->pending_intent()->seq, 1);
  EXPECT_EQ(e->pending_exit_beat(), 2.0);
}

// Two accepted commands before the first leaves: the first is superseded, and under the intent
// rules also reported as replaced, both before the second command's event.
TEST_P(EveryRuleSet, DisplacedCommand) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("toprock", "", "neutral", 2.0);
  auto second = e->submit_command("footwork", "", "neutral", 3.0);
  ASSERT_TRUE(second->accepted);
  EXPECT_EQ(*second->exit_beat, 4.0);
  EXPECT_EQ(*second->bridges, std::vector<std::string>{"drop"});
  std::size_t mark = e->event_log.size();
  auto third = e->submit_command("freeze", "", "neutral", 3.5);
  ASSERT_TRUE(third->accepted);
  std::vector<std::string> expected = {"superseded"};
  if (intent()) expected.push_back("intent_cancelled");
  expected.push_back("command");
  ASSERT_EQ(types_from(e->event_log, mark), expected);
  const auto* sup = event_as<SupersededEvent>(e->event_log[mark]);
  EXPECT_EQ(sup->seq, 2);
  EXPECT_EQ(sup->by, 3);
  EXPECT_EQ(sup->beat, 3.5);
  EXPECT_FALSE(sup->cause.has_value());
  if (intent()) {
    const auto* ic = event_as<IntentCancelledEvent>(e->event_log[mark + 1]);
    EXPECT_EQ(ic->seq, 2);
    EXPECT_EQ(ic->reason, "replaced");
    EXPECT_EQ(ic->by, 3);
    EXPECT_EQ(ic->beat, 3.5);
    EXPECT_EQ(ic->requested_move, "six");
  }
  // Only the first and third commands count.
  EXPECT_EQ(e->score().accepted_commands, 2);
  e->advance(10.0);
  EXPECT_EQ(test::moves_started(e->event_log),
            (std::vector<std::string>{"ready", "top", "drop", "baby", "stand", "ready"}));
}

// A command whose exit is its own beat leaves inside the same submission.
TEST_P(EveryRuleSet, ImmediateExitLeavesDuringTheSubmission) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  auto cmd = e->submit_command("toprock", "", "neutral", 2.0);
  EXPECT_EQ(*cmd->exit_beat, 2.0);
  std::vector<std::string> expected = {"move_start", "command", "move_start"};
  if (intent()) expected.push_back("intent_executed");
  ASSERT_EQ(types_from(e->event_log, 0), expected);
  const auto* start = event_as<MoveStartEvent>(e->event_log[2]);
  EXPECT_EQ(start->move_id, "top");
  EXPECT_EQ(start->beat, 2.0);
  EXPECT_EQ(start->cause_seq, 1);
  EXPECT_TRUE(start->scored);
  EXPECT_EQ(start->family, "toprock");
  EXPECT_EQ(start->kind, "move");
  EXPECT_EQ(start->animation, "top");
  EXPECT_EQ(start->blend_beats, 0.25);
  EXPECT_EQ(start->base_quality, 40.0);
  if (intent()) {
    EXPECT_EQ(*cmd->intent, "immediate");
    EXPECT_EQ(*cmd->wait_beats, 0.0);
    const auto* done = event_as<IntentExecutedEvent>(e->event_log[3]);
    EXPECT_EQ(done->seq, 1);
    EXPECT_EQ(done->beat, 2.0);
    EXPECT_EQ(done->requested_beat, 2.0);
    EXPECT_EQ(done->wait_beats, 0.0);
    EXPECT_EQ(done->requested_move, "top");
    EXPECT_EQ(done->first_segment, "top");
  } else {
    EXPECT_FALSE(cmd->intent.has_value());
    EXPECT_FALSE(cmd->wait_beats.has_value());
    EXPECT_FALSE(cmd->door.has_value());
  }
  EXPECT_EQ(cmd->state_after.move, "top");
  EXPECT_EQ(cmd->state_after.stance, "standing");
}

// The pending exit falls exactly on the end of the segment playing, with nothing queued: the
// command leaves and the ending segment gets no end handling at all.
TEST_P(EveryRuleSet, PendingExitTiedWithSegmentEndAndEmptyQueue) {
  struct Case {
    bool command;
    double balance_at_6;
    double flow_drop_at_6;
    const char* playing_after_6;
  };
  const Case cases[] = {{true, 50.0, 0.0, "drop"}, {false, 66.0, 3.0, "top"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto e = make_engine(combo_catalog(GetParam()));
    e->reset();
    e->submit_command("toprock", "", "neutral", 2.0);  // top from 2 to 6
    e->balance = 50.0;
    double flow_before = e->flow;
    if (c.command) {
      auto cmd = e->submit_command("footwork", "", "neutral", 5.7);
      ASSERT_TRUE(cmd->accepted);
      ASSERT_EQ(*cmd->exit_beat, 6.0);
      flow_before = e->flow;
    }
    e->advance(6.0);
    EXPECT_EQ(e->current->move_id, c.playing_after_6);
    EXPECT_EQ(e->current->start_beat, 6.0);
    EXPECT_DOUBLE_EQ(e->balance, c.balance_at_6);
    EXPECT_DOUBLE_EQ(flow_before - e->flow, c.flow_drop_at_6);
  }
}

// The same tie with a queued segment: the queued segment starts first, then the command leaves
// at the same beat.
TEST_P(EveryRuleSet, PendingExitTiedWithSegmentEndAndQueuedSegment) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("footwork", "", "neutral", 2.0);  // drop 2..3, six queued at 3
  ASSERT_EQ(e->current->move_id, "drop");
  ASSERT_EQ(e->queue.size(), 1u);
  EXPECT_EQ(e->anchor_move_id(), "six");
  auto cmd = e->submit_command("toprock", "", "neutral", 2.5);
  ASSERT_TRUE(cmd->accepted);
  ASSERT_EQ(*cmd->exit_beat, 3.0);
  EXPECT_EQ(cmd->state_before.move, "drop");
  EXPECT_EQ(cmd->state_before.stance, "standing");  // a bridge reports its entry stance
  std::size_t mark = e->event_log.size();
  e->advance(3.0);
  auto starts = events_of<MoveStartEvent>(EventLog(e->event_log.begin() + mark, e->event_log.end()));
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts[0]->move_id, "six");
  EXPECT_EQ(starts[0]->beat, 3.0);
  EXPECT_EQ(starts[1]->move_id, "stand");
  EXPECT_EQ(starts[1]->beat, 3.0);
  EXPECT_EQ(starts[1]->cause_seq, 2);
}

// A second command given exactly at the first one's exit beat does not displace it: the first
// leaves, and the second is resolved from its target.
TEST_P(EveryRuleSet, SecondCommandAtTheFirstOnesExitBeat) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("toprock", "", "neutral", 2.0);
  auto second = e->submit_command("footwork", "", "neutral", 3.0);
  ASSERT_EQ(*second->exit_beat, 4.0);
  auto third = e->submit_command("freeze", "", "neutral", 4.0);
  ASSERT_TRUE(third->accepted);
  EXPECT_TRUE(events_of<SupersededEvent>(e->event_log).empty());
  EXPECT_EQ(third->state_before.move, "drop");
  EXPECT_EQ(third->requested_move, "baby");
  EXPECT_TRUE(third->bridges->empty());  // six and baby share a stance
  EXPECT_EQ(*third->exit_beat, 5.0);     // the start of six, the new anchor
  e->advance(12.0);
  EXPECT_EQ(test::moves_started(e->event_log),
            (std::vector<std::string>{"ready", "top", "drop", "six", "baby", "stand", "ready"}));
}

// A command 0.2 beat after a window closed (grace 0.35 beat at 95 bpm) leaves at once, at the
// window's end, in the past.
TEST_P(EveryRuleSet, CommandInsideTheGraceLeavesAtTheWindowEnd) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("toprock", "", "neutral", 2.0);  // window [2, 3] closes at 5
  EXPECT_NEAR(e->grace_beats(), 0.22 * 95.0 / 60.0, 1e-12);
  std::size_t mark = e->event_log.size();
  auto cmd = e->submit_command("footwork", "", "neutral", 5.2);
  ASSERT_TRUE(cmd->accepted);
  EXPECT_EQ(*cmd->exit_beat, 5.0);
  ASSERT_GE(e->event_log.size(), mark + 2);
  const auto* start = event_as<MoveStartEvent>(e->event_log[mark + 1]);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->move_id, "drop");
  EXPECT_EQ(start->beat, 5.0);
  EXPECT_EQ(e->current->start_beat, 5.0);
  EXPECT_EQ(e->queue.front().start_beat, 6.0);
  if (intent()) {
    // The command waits nothing, but the executed intent reports the negative difference.
    EXPECT_EQ(*cmd->intent, "immediate");
    EXPECT_EQ(*cmd->wait_beats, 0.0);
    auto done = events_of<IntentExecutedEvent>(e->event_log);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_DOUBLE_EQ(done[1]->wait_beats, -0.2);
    EXPECT_EQ(done[1]->first_segment, "drop");
    EXPECT_EQ(done[1]->requested_move, "six");
  }
}

// A rhythm hit caps its gains and widens the grace by 24 ms for one beat.
TEST_P(EveryRuleSet, RhythmHitCapsAndAssist) {
  struct Case {
    bool hit;
    double exit;
  };
  for (const Case c : {Case{true, 5.0}, Case{false, 6.0}}) {
    SCOPED_TRACE(c.hit);
    auto e = make_engine(combo_catalog(GetParam()));
    e->reset();
    e->submit_command("toprock", "", "neutral", 2.0);
    e->balance = 90.0;
    double flow = e->flow;
    if (c.hit) {
      e->apply_training_rhythm(4.8, 20.0, -5.0);
      const auto* hit = event_as<TrainingRhythmEvent>(e->event_log.back());
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->beat, 4.8);
      EXPECT_EQ(hit->flow_gain, 8.0);
      EXPECT_EQ(hit->balance_gain, 0.0);
      EXPECT_EQ(e->flow, flow + 8.0);
      EXPECT_EQ(e->balance, 90.0);
      EXPECT_NEAR(e->grace_beats(), 0.244 * 95.0 / 60.0, 1e-12);
    }
    // 0.37 beat after the window [2, 3] closed: past 220 ms, within 244 ms.
    auto cmd = e->submit_command("footwork", "", "neutral", 5.37);
    ASSERT_TRUE(cmd->accepted);
    EXPECT_EQ(*cmd->exit_beat, c.exit);
  }
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->apply_training_rhythm(1.0, 5.0, 30.0);
  e->balance = 95.0;
  e->apply_training_rhythm(1.5, 1.0, 30.0);
  EXPECT_EQ(e->balance, 100.0);
  e->advance(2.49);
  EXPECT_GT(e->grace_beats(), 0.37);
  e->advance(2.5);
  EXPECT_NEAR(e->grace_beats(), 0.22 * 95.0 / 60.0, 1e-12);  // the assist is over at 1.5 + 1
}

// A looping power move of cost 30 pays at every cycle start: 70, 40, 10, then crashes at the end
// of the cycle that began at 10; flow loses 3 per cycle end and 20 at the crash.
TEST_P(EveryRuleSet, BalanceCostAndCrash) {
  struct Case {
    double cost;
    std::vector<double> balances;  // at each cycle start
    double crash_beat;
  };
  const Case cases[] = {{30.0, {70.0, 40.0, 10.0}, 10.0}, {25.0, {75.0, 50.0, 25.0, 0.0}, 12.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cost);
    Json cat = combo_catalog(GetParam());
    catalog_move(cat, "mill")["balance_cost"] = c.cost;
    auto e = make_engine(cat);
    e->reset();
    auto cmd = e->submit_command("power", "", "neutral", 2.0);  // drop, entry, mill from 4
    ASSERT_TRUE(cmd->accepted);
    EXPECT_EQ(*cmd->bridges, (std::vector<std::string>{"drop", "entry"}));
    e->advance(c.crash_beat + 0.5);
    std::vector<double> balances;
    std::vector<double> flows;
    for (const auto* m : events_of<MoveStartEvent>(e->event_log)) {
      if (m->move_id == "mill" && !m->recovery) {
        balances.push_back(m->balance);
        flows.push_back(m->flow);
      }
    }
    EXPECT_EQ(balances, c.balances);
    for (std::size_t i = 1; i < flows.size(); ++i) EXPECT_EQ(flows[i - 1] - flows[i], 3.0);
    auto crashes = events_of<CrashEvent>(e->event_log);
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0]->beat, c.crash_beat);
    EXPECT_EQ(crashes[0]->move_id, "mill");
    EXPECT_EQ(crashes[0]->balance, c.balances.back());
    EXPECT_EQ(*crashes[0]->recovery, "mill_fall");
    EXPECT_EQ(*crashes[0]->recovery_target, "six");
    EXPECT_DOUBLE_EQ(e->flow, flows.back() - 3.0 - 20.0);
    EXPECT_EQ(e->score().crashes, 1);
  }
}

// The crash plays the rest of the cycle up to the recovery's door, then the fall and the target;
// every segment carries the recovery, none pays or scores, and commands are locked out until the
// target starts (legacy) or planned no earlier than it (intent).
TEST_P(EveryRuleSet, CrashRecoveryAndLock) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("power", "", "neutral", 2.0);
  e->advance(10.0);  // crash at 10 with phase 0, door at 1.5
  ASSERT_EQ(e->current->move_id, "mill");
  EXPECT_EQ(e->current->start_beat, 10.0);
  EXPECT_EQ(e->current->end_beat, 11.5);
  EXPECT_TRUE(e->current->loop);
  ASSERT_EQ(e->queue.size(), 2u);
  EXPECT_EQ(e->queue[0].move_id, "fall");
  EXPECT_EQ(e->queue[0].start_beat, 11.5);
  EXPECT_EQ(e->queue[1].move_id, "six");
  EXPECT_EQ(e->queue[1].start_beat, 12.5);
  EXPECT_EQ(e->locked_until, 12.5);
  ASSERT_FALSE(events_of<MoveStartEvent>(e->event_log).empty());
  const auto* rest = events_of<MoveStartEvent>(e->event_log).back();
  EXPECT_TRUE(rest->loop);
  EXPECT_FALSE(rest->scored);
  EXPECT_EQ(*rest->recovery, "mill_fall");
  EXPECT_EQ(rest->balance, 10.0);  // no cost inside a recovery
  e->advance(12.5);
  auto starts = events_of<MoveStartEvent>(e->event_log);
  for (std::size_t i = starts.size() - 3; i < starts.size(); ++i) {
    EXPECT_EQ(*starts[i]->recovery, "mill_fall");
    EXPECT_FALSE(starts[i]->scored);
  }
  EXPECT_EQ(starts.back()->move_id, "six");
  EXPECT_EQ(starts.back()->cause_seq, 0);

  auto e2 = make_engine(combo_catalog(GetParam()));
  e2->reset();
  e2->submit_command("power", "", "neutral", 2.0);
  e2->advance(10.0);
  auto early = e2->submit_command("toprock", "", "neutral", 11.0);
  if (intent()) {
    ASSERT_TRUE(early->accepted);
    EXPECT_EQ(*early->exit_beat, 12.5);
    EXPECT_EQ(*early->intent, "pending");
    EXPECT_EQ(*early->wait_beats, 1.5);
  } else {
    EXPECT_FALSE(early->accepted);
    EXPECT_EQ(early->reason_code, "RECOVERING");
    EXPECT_EQ(early->reason, "recuperando do erro");
    EXPECT_EQ(early->requested_move, "");
    auto on_time = e2->submit_command("toprock", "", "neutral", 12.5);
    EXPECT_TRUE(on_time->accepted) << on_time->reason;
  }
}

// Without a recovery entry the dancer returns to "ready" through bridges; a move already in a
// stance "ready" accepts returns there at the crash beat.
TEST_P(EveryRuleSet, CrashWithoutRecovery) {
  Json cat = combo_catalog(GetParam());
  cat.erase("crash_recoveries");
  auto e = make_engine(cat);
  e->reset();
  e->submit_command("power", "", "neutral", 2.0);
  e->advance(10.0);
  auto crash = events_of<CrashEvent>(e->event_log);
  ASSERT_EQ(crash.size(), 1u);
  EXPECT_FALSE(crash[0]->recovery.has_value());
  EXPECT_FALSE(crash[0]->recovery_target.has_value());
  EXPECT_EQ(e->current->move_id, "exit");
  ASSERT_EQ(e->queue.size(), 2u);
  EXPECT_EQ(e->queue[0].move_id, "stand");
  EXPECT_EQ(e->queue[1].move_id, "ready");
  EXPECT_EQ(e->queue[1].cause_seq, 0);
  EXPECT_EQ(e->locked_until, 12.0);

  Json standing = combo_catalog(GetParam());
  catalog_move(standing, "top")["balance_cost"] = 40.0;
  auto s = make_engine(standing);
  s->reset();
  s->submit_command("toprock", "", "neutral", 2.0);
  s->advance(30.0);
  auto crashes = events_of<CrashEvent>(s->event_log);
  ASSERT_FALSE(crashes.empty());
  // top 60; +16 and 36; +16 and 12; +16 = 28 < 40 at 14.
  EXPECT_EQ(crashes[0]->beat, 14.0);
  const auto after = std::find_if(s->event_log.begin(), s->event_log.end(),
                                  [](const auto& ev) { return ev->type() == EventType::Crash; });
  const auto* ready = event_as<MoveStartEvent>(*(after + 1));
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->move_id, "ready");
  EXPECT_EQ(ready->beat, 14.0);
}

TEST_P(EveryRuleSet, AssistedTrainingNeverCrashes) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->assisted_training = true;
  e->reset();
  EXPECT_EQ(e->flow, 100.0);
  auto cmd = e->submit_command("power", "", "neutral", 2.3);
  EXPECT_EQ(cmd->flow, 100.0);
  e->advance(60.0);
  EXPECT_TRUE(events_of<CrashEvent>(e->event_log).empty());
  EXPECT_EQ(e->current->move_id, "mill");
  EXPECT_EQ(e->flow, 100.0);
  EXPECT_EQ(e->balance, 100.0);
  EXPECT_EQ(e->submit_command("spin", "", "neutral", 60.0)->flow, 100.0);
}

// Each cycle end of a looping move costs flow (idle 2, scored 3, never below 0); a move that does
// not loop pays its cost but never crashes, whatever the balance.
TEST_P(EveryRuleSet, CycleEndsAndMovesThatDoNotLoop) {
  auto idle = make_engine(combo_catalog(GetParam()));
  idle->reset();
  idle->advance(8.0);  // "ready" cycles end at 4 and 8
  EXPECT_EQ(idle->flow, 46.0);
  idle->flow = 1.0;
  idle->advance(12.0);
  EXPECT_EQ(idle->flow, 0.0);
  EXPECT_EQ(test::moves_started(idle->event_log), std::vector<std::string>{"ready"});

  // A looping move neither scored nor idle costs no flow at its cycle ends.
  Json posing = combo_catalog(GetParam());
  catalog_move(posing, "ready")["family"] = "pose";
  auto still = make_engine(posing);
  still->reset();
  still->advance(12.0);
  EXPECT_EQ(still->flow, ComboEngine::FLOW_START);
  ASSERT_EQ(still->event_log.size(), 4u);  // the start and three more cycles

  Json cat = combo_catalog(GetParam());
  catalog_move(cat, "baby")["balance_cost"] = 200.0;
  auto e = make_engine(cat);
  e->reset();
  e->submit_command("freeze", "", "neutral", 2.0);  // drop 2..3, baby 3..5
  e->advance(12.0);
  EXPECT_TRUE(events_of<CrashEvent>(e->event_log).empty());
  ASSERT_GE(events_of<MoveStartEvent>(e->event_log).size(), 3u);
  const auto* baby = events_of<MoveStartEvent>(e->event_log)[2];
  ASSERT_EQ(baby->move_id, "baby");
  EXPECT_EQ(baby->balance, 10.0);  // 100 - 200 floored at 0, then the PERFECT restore of 10
  EXPECT_EQ(e->current->move_id, "ready");
}

// A freeze with an impact reports the impact beat's accent and phrase start; a balance restore
// needs a PERFECT or GOOD command.
TEST_P(EveryRuleSet, ImpactAndBalanceRestore) {
  struct Case {
    double beat;
    double start;
    double balance;
  };
  const Case cases[] = {{2.0, 3.0, 64.0}, {2.15, 4.0, 64.0}, {1.7, 3.0, 54.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.beat);
    auto e = make_engine(combo_catalog(GetParam()));
    e->reset();
    e->balance = 50.0;
    e->submit_command("freeze", "", "neutral", c.beat);
    e->advance(c.start);
    ASSERT_FALSE(events_of<MoveStartEvent>(e->event_log).empty());
    const auto* baby = events_of<MoveStartEvent>(e->event_log).back();
    ASSERT_EQ(baby->move_id, "baby");
    EXPECT_EQ(baby->beat, c.start);
    EXPECT_DOUBLE_EQ(baby->balance, c.balance);  // 50 + 4 after the 1-beat drop, + 10 restored
    EXPECT_EQ(*baby->impact_beat, c.start + 1.0);
    EXPECT_EQ(baby->accent, c.start + 1.0 == 4.0);
    EXPECT_FALSE(*baby->phrase_start);
  }
  // Starts of moves without an impact carry neither key; their accent is their start's.
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("toprock", "", "neutral", 4.0);
  ASSERT_FALSE(events_of<MoveStartEvent>(e->event_log).empty());
  const auto* top = events_of<MoveStartEvent>(e->event_log).back();
  ASSERT_EQ(top->move_id, "top");
  EXPECT_TRUE(top->accent);
  EXPECT_FALSE(top->impact_beat.has_value());
  EXPECT_FALSE(top->phrase_start.has_value());
}

// A segment entered at an offset with an entry animation: its cycles keep the offset but play
// the move's plain animation, and the cause of the first cycle; a crash measures its phase from
// that offset.
TEST_P(EveryRuleSet, LoopCyclesKeepTheOffset) {
  Json cat = combo_catalog(GetParam());
  catalog_move(cat, "mill")["entry_animations"] = Json{{"entry", "mill_in"}};
  catalog_move(cat, "mill")["entry_offsets"] = Json{{"entry", 0.5}};
  auto e = make_engine(cat);
  e->reset();
  e->submit_command("power", "", "neutral", 2.0);  // drop 2..3, entry 3..4, mill from 4
  e->advance(4.0);
  EXPECT_EQ(e->current->animation, "mill_in");
  EXPECT_EQ(e->current->anim_offset_beats, 0.5);
  EXPECT_EQ(e->current->end_beat, 6.0);
  EXPECT_EQ(*e->current->cause_grade, "PERFECT");
  e->advance(6.0);
  EXPECT_TRUE(e->current->loop);
  EXPECT_EQ(e->current->animation, "mill");
  EXPECT_EQ(e->current->anim_offset_beats, 0.5);
  EXPECT_EQ(e->current->cause_seq, 1);
  EXPECT_FALSE(e->current->cause_grade.has_value());
  EXPECT_FALSE(e->current->recovery.has_value());
  e->advance(10.0);  // crash at 10 at phase 0.5: the door at 1.5 is one beat away
  ASSERT_EQ(events_of<CrashEvent>(e->event_log).size(), 1u);
  EXPECT_EQ(e->current->start_beat, 10.0);
  EXPECT_EQ(e->current->end_beat, 11.0);
  EXPECT_EQ(e->current->anim_offset_beats, 0.5);
  EXPECT_EQ(e->locked_until, 12.0);
}

// A move that does not loop returns to "ready" through the bridges its stance needs.
TEST_P(EveryRuleSet, ReturnToReadyAfterAMoveThatDoesNotLoop) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  e->submit_command("freeze", "", "neutral", 2.0);  // drop 2..3, baby 3..5
  e->advance(6.0);
  EXPECT_EQ(e->current->move_id, "ready");
  EXPECT_EQ(e->current->start_beat, 6.0);
  EXPECT_EQ(e->current->cause_seq, 0);
  EXPECT_EQ(test::moves_started(e->event_log), (std::vector<std::string>{"ready", "drop", "baby", "stand", "ready"}));
}

TEST_P(EveryRuleSet, PendingAndQueuedReadOuts) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  EXPECT_EQ(e->pending_move_id(), "");
  EXPECT_FALSE(e->pending_intent().has_value());
  EXPECT_EQ(e->pending_exit_beat(), INF);
  e->submit_command("footwork", "", "neutral", 1.5);
  auto pending = e->pending_intent();
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->seq, 1);
  EXPECT_EQ(pending->beat, 1.5);
  EXPECT_EQ(pending->exit_beat, 2.0);
  EXPECT_EQ(pending->move_id, "six");
  EXPECT_EQ(e->pending_move_id(), "six");
  EXPECT_EQ(e->anchor_move_id(), "ready");
  EXPECT_DOUBLE_EQ(e->current_progress(), 1.5 / 4.0);
  e->advance(2.5);
  // Left: the bridge plays, its target is queued.
  EXPECT_FALSE(e->pending_intent().has_value());
  EXPECT_EQ(e->pending_exit_beat(), INF);
  EXPECT_EQ(e->pending_move_id(), "six");
  EXPECT_EQ(e->anchor_move_id(), "six");
  EXPECT_EQ(e->current_move()->id, "drop");
  EXPECT_DOUBLE_EQ(e->current_progress(), 0.5);
  e->advance(3.5);
  EXPECT_EQ(e->pending_move_id(), "");
  EXPECT_EQ(e->anchor_move_id(), "six");
  EXPECT_EQ(e->now_beat, 3.5);
  e->advance(1.0);  // never goes back
  EXPECT_EQ(e->now_beat, 3.5);
  const TimingWindows w = e->judge_windows();
  EXPECT_EQ(w.perfect, 60.0);
  EXPECT_EQ(w.good, 140.0);
  EXPECT_EQ(w.early_late, 220.0);
}

// `points` covers every change of the total since the previous command, not only the command's
// own effect; the first command counts from 0.
TEST_P(EveryRuleSet, PointsCoverEverythingSinceThePreviousCommand) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  auto first = e->submit_command("power", "", "neutral", 1.9);  // the power move starts at 4
  EXPECT_EQ(first->points, first->score_total);
  EXPECT_EQ(e->score().executed_moves, 0);
  e->advance(10.5);  // three cycles, then the crash at 10
  auto second = e->submit_command("spin", "", "neutral", 13.0);
  ASSERT_FALSE(second->accepted);
  const ScoreResult now = e->score();
  EXPECT_EQ(now.executed_moves, 1);
  EXPECT_EQ(now.crashes, 1);
  EXPECT_EQ(second->score_total, now.total);
  EXPECT_EQ(second->points, snap(now.total - first->score_total, 0.01));
  EXPECT_NE(second->points, 0.0);
  double sum = 0.0;
  for (const auto* c : events_of<CommandEvent>(e->event_log)) sum += c->points;
  EXPECT_NEAR(sum, now.total, 0.011);
}

TEST_P(EveryRuleSet, SameCommandsGiveByteIdenticalLogs) {
  auto run = [&] {
    auto e = make_engine(combo_catalog(GetParam()));
    e->reset();
    e->submit_command("toprock", "", "right", 1.9);
    e->submit_command("footwork", "", "neutral", 5.1);
    e->apply_training_rhythm(6.0, 3.0, 4.0);
    e->submit_command("power", "", "neutral", 9.2);
    e->cancel_intent(9.3);
    e->submit_command("power", "", "neutral", 9.4);
    e->submit_command("freeze", "mod_a", "neutral", 21.0);
    e->advance(40.0);
    return json::dump_sorted(events_to_json(e->event_log), 2);
  };
  const std::string a = run();
  EXPECT_EQ(a, run());
  EXPECT_GT(a.size(), 1000u);
}

// The regeneration of a finished segment counts the move's length under the legacy rules and
// the segment's own length under the intent rules.
TEST_P(EveryRuleSet, RegenerationLength) {
  auto e = make_engine(combo_catalog(GetParam()));
  e->reset();
  const MoveDefinition* six = e->graph->get_move("six");
  MoveSegment shortened = TransitionController::make_segment(*six, 0.0, 0.0, 0);
  shortened.end_beat = 2.0;
  e->current = shortened;
  e->balance = 50.0;
  e->advance(2.0);
  EXPECT_DOUBLE_EQ(e->balance, intent() ? 58.0 : 66.0);
  EXPECT_TRUE(e->current->loop);
  EXPECT_EQ(e->current->start_beat, 2.0);
  EXPECT_EQ(e->current->end_beat, 6.0);
}

// ---- The rows where the two rule sets differ -------------------------------------------------

TEST(ComboEngineRules, AssistedResolutionOnlyUnderIntent) {
  for (const char* rules : RULE_SETS) {
    SCOPED_TRACE(rules);
    auto e = make_engine(combo_catalog(rules));
    e->assisted_training = true;
    e->reset();
    e->submit_command("power", "", "neutral", 2.0);
    e->advance(4.5);
    // The power move has no link to the toprock: only the assisted resolver takes it anyway.
    auto cmd = e->submit_command("toprock", "", "neutral", 5.0);
    if (std::string(rules).empty()) {
      EXPECT_FALSE(cmd->accepted);
      EXPECT_EQ(cmd->reason_code, "INVALID_TRANSITION");
    } else {
      ASSERT_TRUE(cmd->accepted);
      EXPECT_EQ(*cmd->bridges, (std::vector<std::string>{"exit", "stand"}));
    }
  }
}

TEST(ComboEngineRules, DoorsOnlyUnderIntent) {
  struct Case {
    const char* rules;
    double exit;
    double bridge_start_offset;
    double target_start;
    std::optional<double> hold;
  };
  const Case cases[] = {{"", 4.0, 0.0, 5.0, std::nullopt}, {"intent_v1", 5.0, 0.5, 6.0, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    Json cat = combo_catalog(c.rules);
    catalog_move(cat, "top")["exit_doors"] =
        Json::parse(R"({"footwork": [{"phase": 3.0, "enter": 0.5, "quality": "limpa", "exit_phase": "giro"}]})");
    auto e = make_engine(cat);
    e->reset();
    e->submit_command("toprock", "", "neutral", 2.0);
    auto cmd = e->submit_command("footwork", "", "neutral", 3.0);
    ASSERT_TRUE(cmd->accepted);
    EXPECT_EQ(*cmd->exit_beat, c.exit);
    e->advance(c.exit);
    EXPECT_EQ(e->current->move_id, "drop");
    EXPECT_EQ(e->current->start_beat, c.exit);
    EXPECT_EQ(e->current->anim_offset_beats, c.bridge_start_offset);
    EXPECT_EQ(e->current->end_beat, c.target_start);
    EXPECT_EQ(e->current->hold_beats, c.hold);
    EXPECT_EQ(e->queue.front().start_beat, c.target_start);
    if (cmd->door) {
      EXPECT_EQ(cmd->door->phase, 3.0);
      EXPECT_EQ(cmd->door->enter, 0.5);
      EXPECT_EQ(cmd->door->quality, "limpa");
      EXPECT_FALSE(cmd->door->bridge.has_value());
      EXPECT_EQ(*cmd->intent, "pending");
      EXPECT_EQ(*cmd->wait_beats, 2.0);
    } else {
      EXPECT_TRUE(std::string(c.rules).empty());
    }
  }
}

TEST(ComboEngineRules, DoorBridgePlaysFirst) {
  Json cat = combo_catalog("intent_v1");
  cat["bridges"].push_back(Json::parse(R"({"id": "spin", "from": "standing", "to": "standing", "duration_beats": 1.0})"));
  catalog_move(cat, "top")["exit_doors"] = Json::parse(R"({"footwork": [{"phase": 3.0, "bridge": "spin"}]})");
  auto e = make_engine(cat);
  e->reset();
  e->submit_command("toprock", "", "neutral", 2.0);
  auto cmd = e->submit_command("footwork", "", "neutral", 3.0);
  ASSERT_TRUE(cmd->accepted);
  EXPECT_EQ(*cmd->bridges, (std::vector<std::string>{"spin", "drop"}));
  EXPECT_EQ(cmd->door->bridge, "spin");
  EXPECT_EQ(cmd->door->phase, 3.0);
  EXPECT_EQ(cmd->door->enter, -1.0);
  EXPECT_EQ(cmd->door->quality, "");
  e->advance(5.0);
  EXPECT_EQ(e->current->move_id, "spin");
}

// No exit: WINDOW_CLOSED under the legacy rules, NO_DOOR under the intent rules, and under
// assisted intent training the anchor's end.
TEST(ComboEngineRules, NoExit) {
  struct Case {
    const char* rules;
    bool assisted;
    const char* code;
    const char* reason;
    double exit;
  };
  const Case cases[] = {
      {"", false, "WINDOW_CLOSED", "fora da janela de Toprock", 0.0},
      {"", true, "WINDOW_CLOSED", "fora da janela de Toprock", 0.0},
      {"intent_v1", false, "NO_DOOR", "Toprock não tem porta para Six Step", 0.0},
      {"intent_v1", true, "OK", "", 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + (c.assisted ? " assisted" : ""));
    Json cat = combo_catalog(c.rules);
    cat["intent"]["horizon_cycles"] = 0.1;
    catalog_move(cat, "top")["exit_ports"] = Json::parse(R"({"footwork": [[3.0, 3.5]]})");
    auto e = make_engine(cat);
    e->assisted_training = c.assisted;
    e->reset();
    e->submit_command("toprock", "", "neutral", 2.0);
    auto cmd = e->submit_command("footwork", "", "neutral", 2.5);  // 2.5 beats before the window
    EXPECT_EQ(cmd->reason_code, c.code);
    EXPECT_EQ(cmd->reason, c.reason);
    EXPECT_EQ(cmd->requested_move, "six");
    if (cmd->accepted) {
      EXPECT_EQ(*cmd->exit_beat, c.exit);
      EXPECT_EQ(cmd->door->phase, -1.0);
    } else if (!std::string(c.rules).empty()) {
      EXPECT_EQ(*cmd->intent, "incompatible");
    }
  }
}

// A command pending when the dancer crashes is dropped: silently under the legacy rules, with an
// intent_cancelled "crash" under the intent rules. It still counts in the score.
TEST(ComboEngineRules, CrashDropsThePendingCommand) {
  for (const char* rules : RULE_SETS) {
    SCOPED_TRACE(rules);
    Json cat = combo_catalog(rules);
    catalog_move(cat, "mill")["cancel_windows_beats"] = Json::parse("[[0.5, 1.0]]");
    auto e = make_engine(cat);
    e->reset();
    e->submit_command("power", "", "neutral", 2.0);
    auto pending = e->submit_command("freeze", "", "neutral", 9.7);  // next cycle's window, at 11
    ASSERT_TRUE(pending->accepted);
    ASSERT_EQ(*pending->exit_beat, 11.0);
    std::size_t mark = e->event_log.size();
    e->advance(10.0);
    EXPECT_TRUE(e->buffer.is_empty());
    auto types = types_from(e->event_log, mark);
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types[0], "crash");
    if (std::string(rules).empty()) {
      EXPECT_EQ(types[1], "move_start");
    } else {
      EXPECT_EQ(types[1], "intent_cancelled");
      const auto* ic = event_as<IntentCancelledEvent>(e->event_log[mark + 1]);
      EXPECT_EQ(ic->seq, 2);
      EXPECT_EQ(ic->reason, "crash");
      EXPECT_EQ(ic->beat, 10.0);
      EXPECT_EQ(ic->requested_move, "baby");
      EXPECT_FALSE(ic->by.has_value());
    }
    EXPECT_EQ(e->score().accepted_commands, 2);
    e->advance(20.0);
    EXPECT_TRUE(events_of<SupersededEvent>(e->event_log).empty());
  }
}

TEST(ComboEngineRules, CancelIntent) {
  auto legacy = make_engine(combo_catalog(""));
  legacy->reset();
  legacy->submit_command("footwork", "", "neutral", 1.5);
  EXPECT_EQ(legacy->cancel_intent(1.6), nullptr);
  EXPECT_EQ(legacy->event_log.size(), 2u);
  EXPECT_TRUE(legacy->pending_intent().has_value());

  auto e = make_engine(combo_catalog("intent_v1"));
  e->reset();
  auto nothing = e->cancel_intent(1.0, 0.5);
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->cancelled_seq, -1);
  EXPECT_EQ(nothing->beat, 1.0);
  EXPECT_EQ(nothing->time_s, 0.5);
  EXPECT_EQ(types_from(e->event_log, 1), std::vector<std::string>{"cancel"});
  EXPECT_EQ(e->event_log.back().get(), nothing.get());

  e->submit_command("footwork", "", "neutral", 1.5);
  const double flow = e->flow;
  std::size_t mark = e->event_log.size();
  auto cancel = e->cancel_intent(1.8);
  EXPECT_EQ(cancel->cancelled_seq, 1);
  ASSERT_EQ(types_from(e->event_log, mark), (std::vector<std::string>{"cancel", "superseded", "intent_cancelled"}));
  const auto* sup = event_as<SupersededEvent>(e->event_log[mark + 1]);
  EXPECT_EQ(sup->seq, 1);
  EXPECT_EQ(sup->by, 0);
  EXPECT_EQ(*sup->cause, "cancel");
  const auto* ic = event_as<IntentCancelledEvent>(e->event_log[mark + 2]);
  EXPECT_EQ(ic->reason, "cancel");
  EXPECT_EQ(ic->requested_move, "six");
  EXPECT_EQ(e->flow, flow);
  EXPECT_FALSE(e->pending_intent().has_value());
  e->advance(8.0);
  EXPECT_EQ(e->current->move_id, "ready");
  EXPECT_EQ(e->score().accepted_commands, 0);
}

// ---- Catalogs the engine cannot run ----------------------------------------------------------

TEST(ComboEngineGuard, InvalidCatalogRefusesEveryCommand) {
  Json no_ready = combo_catalog("");
  no_ready["moves"].erase(0);
  Json zero_loop = combo_catalog("");
  catalog_move(zero_loop, "mill")["duration_beats"] = 0.0;
  Json negative_bridge = combo_catalog("intent_v1");
  catalog_move(negative_bridge, "drop")["duration_beats"] = -1.0;
  // Positive but shorter than 1/64 beat: a loop of it would emit thousands of starts a beat.
  Json tiny_loop = combo_catalog("");
  catalog_move(tiny_loop, "mill")["duration_beats"] = 0.001;
  for (const Json& cat : {no_ready, zero_loop, negative_bridge, tiny_loop}) {
    auto e = make_engine(cat);
    Status st = e->reset();
    EXPECT_FALSE(st.ok);
    EXPECT_NE(st.error.find("catálogo inválido"), std::string::npos) << st.error;
    EXPECT_FALSE(e->current.has_value());
    EXPECT_TRUE(e->event_log.empty());
    e->advance(100.0);
    for (const char* action : {"toprock", "power", "spin"}) {
      auto cmd = e->submit_command(action, "", "neutral", 2.0);
      ASSERT_NE(cmd, nullptr);
      EXPECT_FALSE(cmd->accepted);
      EXPECT_EQ(cmd->reason_code, "INVALID_CATALOG");
      EXPECT_EQ(cmd->reason, "catálogo inválido");
    }
    EXPECT_EQ(e->cancel_intent(3.0), nullptr);
    e->apply_training_rhythm(3.0, 5.0, 5.0);
    EXPECT_EQ(e->current_move(), nullptr);
    EXPECT_EQ(e->anchor_move_id(), "");
    EXPECT_EQ(e->score().accepted_commands, 0);
  }
}

TEST(ComboEngineGuard, ShortestPlayableLoopRuns) {
  // A loop of exactly 1/64 beat is the shortest the engine takes: a beat of it is 64 cycles.
  Json cat = combo_catalog("");
  catalog_move(cat, "ready")["duration_beats"] = MoveDefinition::MIN_DURATION_BEATS;
  catalog_move(cat, "ready")["cancel_windows_beats"] = Json::array({Json::array({0.0, MoveDefinition::MIN_DURATION_BEATS})});
  auto e = make_engine(cat);
  ASSERT_TRUE(e->reset().ok);
  e->advance(1.0);
  ASSERT_EQ(e->event_log.size(), 65u);
  EXPECT_EQ(e->current->move_id, "ready");
}

// A beat that is not a number can be neither judged nor planned: both rule sets refuse it the
// same way and leave the timeline alone.
TEST(ComboEngineGuard, CommandsAtBeatsThatAreNotFiniteAreRefused) {
  for (const char* rules : {"", "intent_v1"}) {
    for (const double beat : {std::nan(""), INF, -INF}) {
      SCOPED_TRACE(std::string(rules) + " " + std::to_string(beat));
      auto e = make_engine(combo_catalog(rules));
      ASSERT_TRUE(e->reset().ok);
      ASSERT_TRUE(e->submit_command("toprock", "", "neutral", 1.5)->accepted);
      const double flow = e->flow;
      const double now = e->now_beat;
      const auto pending = e->pending_intent();
      const std::size_t events = e->event_log.size();
      auto cmd = e->submit_command("footwork", "", "neutral", beat);
      ASSERT_NE(cmd, nullptr);
      EXPECT_FALSE(cmd->accepted);
      EXPECT_EQ(cmd->reason_code, "INVALID_BEAT");
      EXPECT_EQ(cmd->reason, "batida inválida");
      EXPECT_EQ(cmd->seq, 2);
      EXPECT_FALSE(cmd->exit_beat.has_value());
      EXPECT_EQ(cmd->intent, *rules ? std::optional<std::string>("incompatible") : std::nullopt);
      EXPECT_EQ(e->flow, flow + ComboEngine::FLOW_REJECT);
      EXPECT_EQ(e->now_beat, now);
      ASSERT_EQ(e->event_log.size(), events + 1);
      EXPECT_EQ(e->event_log.back().get(), cmd.get());
      ASSERT_TRUE(pending.has_value());
      ASSERT_TRUE(e->pending_intent().has_value());
      EXPECT_EQ(e->pending_intent()->seq, pending->seq);
      e->advance(12.0);

      // Its replay is not rebuilt: a beat that is not finite is refused before any run.
      auto replay = ReplayLog::from_json(ReplayLog::from_engine(*e).to_json());
      ASSERT_TRUE(replay.has_value());
      Status outcome;
      EXPECT_EQ(replay->resimulate(e->graph, e->beat_map, false, &outcome), nullptr);
      EXPECT_NE(outcome.error.find("não é um número finito"), std::string::npos) << outcome.error;
    }
  }
}

TEST(ComboEngineGuard, NoGraphAndEndlessBeats) {
  ComboEngine none(nullptr, BeatMap::create(95));
  EXPECT_FALSE(none.reset().ok);
  EXPECT_EQ(none.submit_command("toprock", "", "neutral", 1.0)->reason_code, "INVALID_CATALOG");

  auto e = make_engine(combo_catalog(""));
  e->reset();
  e->submit_command("power", "", "neutral", 2.0);
  e->advance(INF);
  e->advance(std::nan(""));
  EXPECT_EQ(e->now_beat, 2.0);
  e->advance(6.0);
  EXPECT_EQ(e->now_beat, 6.0);
}

TEST(ComboEngineGuard, RecoveryIntoMissingMovesIsSkipped) {
  struct Case {
    const char* recovery;
    std::vector<std::string> after_crash;  // segments from the crash on
  };
  const Case cases[] = {
      // Target missing: back to "ready" as without a recovery.
      {R"([{"id": "r", "door_phase": -1, "bridges": ["fall"], "target": "ghost"}])", {"exit", "stand", "ready"}},
      // Target is a bridge: same.
      {R"([{"id": "r", "door_phase": -1, "bridges": [], "target": "fall"}])", {"exit", "stand", "ready"}},
      // A bridge id that does not exist is left out of the fall.
      {R"([{"id": "r", "door_phase": -1, "bridges": ["nope", "fall"], "target": "six"}])", {"fall", "six"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recovery);
    Json cat = combo_catalog("");
    cat["crash_recoveries"]["mill"] = Json::parse(c.recovery);
    auto e = make_engine(cat);
    ASSERT_TRUE(e->reset().ok);
    e->submit_command("power", "", "neutral", 2.0);
    e->advance(10.0);
    std::vector<std::string> segs = {e->current->move_id};
    for (const auto& s : e->queue) segs.push_back(s.move_id);
    EXPECT_EQ(segs, c.after_crash);
    EXPECT_EQ(e->locked_until, e->queue.back().start_beat);
    e->advance(40.0);  // and the run goes on
    EXPECT_EQ(e->now_beat, 40.0);
  }
}

}  // namespace
}  // namespace zel
