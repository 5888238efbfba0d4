/*
 * Feeds hand-made events, taps and battle ends to an ObjectiveTracker and checks the progress it
 * reports. Small builders return closures; a table strings them into scripts, and a loop plays
 * each script on a new tracker before comparing its summary in two ways: while the run goes on,
 * and as the final verdict. Further tests check whole rows, default targets and events read from
 * JSON. No combo engine takes part, so a start can carry the balance or cause that suits one rule
 * alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "rules/engine_events.hpp"
#include "rules/objective_tracker.hpp"

namespace zel {
namespace {

using Step = std::function<void(ObjectiveTracker&)>;

// The defaults describe a start that a command caused: scored, first cycle, full balance. A case
// names only what differs. Designated initialisers must follow the order of declaration, so moving
// a field can break the cases, and move must stay first because start({"x"}) fills it by position.
struct StartSpec {
  std::string move;
  // 0 means that no command caused the start. Such a start adds nothing to a move objective, yet
  // it still counts for moves_used and min_balance.
  int cause_seq = 1;
  bool scored = true;
  double balance = 100.0;
  bool loop = false;
  bool recovery = false;
};

Step start(StartSpec s) {
  return [s](ObjectiveTracker& t) {
    auto e = std::make_shared<MoveStartEvent>();
    e->move_id = s.move;
    e->cause_seq = s.cause_seq;
    e->scored = s.scored;
    e->balance = s.balance;
    e->loop = s.loop;
    // A recovery start in the cases differs from an ordinary one in this field, not in its cause
    // or loop flag, so the tracker has to go by it to leave recoveries out.
    if (s.recovery) e->recovery = "ch1.crash.recovery";
    t.on_engine_event(e);
  };
}

// The closure copies the grade pointer, not its text, so pass a literal or something else that
// outlives the step. Flow is set on refused commands too, which lets a case show that a refused 10
// stays out of the mean.
Step command(bool accepted, const char* grade, double flow) {
  return [=](ObjectiveTracker& t) {
    auto e = std::make_shared<CommandEvent>();
    e->accepted = accepted;
    e->timing.grade = grade;
    e->flow = flow;
    t.on_engine_event(e);
  };
}

Step crash() {
  return [](ObjectiveTracker& t) { t.on_engine_event(std::make_shared<CrashEvent>()); };
}

// The grade is PERFECT even for an uncounted tap, so a tracker that went by the grade instead of
// the verdict would count too many.
Step tap(bool counted) {
  return [=](ObjectiveTracker& t) { t.on_rhythm(Json{{"counted", counted}, {"grade", "PERFECT"}}); };
}

Step other_events() {
  return [](ObjectiveTracker& t) {
    t.on_engine_event(std::make_shared<SupersededEvent>());
    t.on_engine_event(std::make_shared<TrainingRhythmEvent>());
    t.on_engine_event(std::make_shared<CancelEvent>());
    t.on_engine_event(EngineEventPtr());
  };
}

Step finish_battle() {
  return [](ObjectiveTracker& t) { t.finish_battle(); };
}

struct Expect {
  double value;
  bool done;
  bool failed;
};

// Objectives are JSON text, parsed anew for each case. The two expectation lists hold one entry
// per objective, in the same order, even for an entry that is not an object.
struct TrackCase {
  const char* name;
  const char* objectives;
  std::vector<Step> steps;
  std::vector<Expect> running;  // summary(false)
  std::vector<Expect> final;    // summary(true)
};

// ASSERT_EQ returns from this helper alone, so a size mismatch skips the row checks, which could
// index past the shorter list, while the caller goes on to its next check.
void expect_rows(const std::vector<ObjectiveRow>& rows, const std::vector<Expect>& expected) {
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_DOUBLE_EQ(rows[i].value, expected[i].value);
    EXPECT_EQ(rows[i].done, expected[i].done);
    EXPECT_EQ(rows[i].failed, expected[i].failed);
  }
}

// Counting objectives are done as soon as the target is reached, while floors and ceilings are
// done only in the final summary, since later events could still break them. Flow is judged after
// rounding to one decimal: 29.96 becomes 30.0 and meets 30. Balance is judged raw: 29.96 also
// shows as 30.0 but fails at once.
TEST(ObjectiveTracker, ScriptedRuns) {
  // Counters belong to ids, so two objectives that share one add up: a start and a tap give both
  // rows 2. A fractional target stays fractional for taps, so 2 miss 2.5 and the third meets it.
  const TrackCase cases[] = {
      {"empty_list", "[]", {start({"x"}), crash()}, {}, {}},
      {"move_counts_only_commanded_first_cycles",
       R"([{"id":"m","type":"move","move":"x","target":2}])",
       {start({"x"}), start({.move = "x", .loop = true}), start({.move = "x", .cause_seq = 0}),
        start({.move = "x", .recovery = true}), start({"y"})},
       {{1, false, false}},
       {{1, false, false}}},
      {"move_reaches_target",
       R"([{"id":"m","type":"move","move":"x","target":2}])",
       {start({"x"}), start({.move = "x", .cause_seq = 3})},
       {{2, true, false}},
       {{2, true, false}}},
      {"on_beat_and_flow_from_accepted_commands",
       R"([{"id":"b","type":"on_beat","target":2},{"id":"f","type":"min_flow","target":60}])",
       {command(true, "PERFECT", 62), command(true, "EARLY", 55), command(false, "PERFECT", 10),
        command(true, "GOOD", 64.5), command(true, "MISS", 40)},
       // mean flow (62 + 55 + 64.5 + 40) / 4 = 55.375 -> 55.4
       {{2, true, false}, {55.4, false, false}},
       {{2, true, false}, {55.4, false, false}}},
      {"flow_mean_judged_snapped",
       R"([{"id":"f","type":"min_flow","target":30}])",
       {command(true, "LATE", 29.96)},
       {{30.0, false, false}},
       {{30.0, true, false}}},
      {"no_command_no_flow",
       R"([{"id":"f","type":"min_flow","target":50}])",
       {command(false, "PERFECT", 90)},
       {{0.0, false, false}},
       {{0.0, false, false}}},
      {"no_start_full_balance",
       R"([{"id":"l","type":"min_balance","target":30}])",
       {},
       {{100.0, false, false}},
       {{100.0, true, false}}},
      {"balance_judged_unsnapped",
       R"([{"id":"l","type":"min_balance","target":30}])",
       {start({.move = "x", .balance = 80}), start({.move = "y", .balance = 29.96}),
        start({.move = "z", .balance = 10, .loop = true}),
        start({.move = "w", .balance = 5, .recovery = true})},
       {{30.0, false, true}},
       {{30.0, false, true}}},
      {"balance_at_target_holds",
       R"([{"id":"l","type":"min_balance","target":30}])",
       {start({.move = "x", .cause_seq = 0, .balance = 30})},
       {{30.0, false, false}},
       {{30.0, true, false}}},
      {"max_crashes_zero_without_crash",
       R"([{"id":"c","type":"max_crashes","target":0}])",
       {start({"x"}), other_events()},
       {{0, false, false}},
       {{0, true, false}}},
      {"max_crashes_zero_one_crash",
       R"([{"id":"c","type":"max_crashes","target":0}])",
       {crash()},
       {{1, false, true}},
       {{1, false, true}}},
      {"max_crashes_target_taken_whole",
       R"([{"id":"c","type":"max_crashes","target":1.9}])",
       {crash()},
       {{1, false, false}},
       {{1, true, false}}},
      {"rhythm_fractional_target",
       R"([{"id":"r","type":"rhythm_hits","target":2.5}])",
       {tap(true), tap(false), tap(true)},
       {{2, false, false}},
       {{2, false, false}}},
      {"rhythm_third_counted_tap",
       R"([{"id":"r","type":"rhythm_hits","target":2.5}])",
       {tap(true), tap(true), tap(false), tap(true)},
       {{3, true, false}},
       {{3, true, false}}},
      {"moves_used_distinct_scored",
       R"([{"id":"u","type":"moves_used","target":3}])",
       {start({"x"}), start({"x"}), start({.move = "ready", .cause_seq = 0, .scored = false}),
        start({.move = "y", .cause_seq = 0}), start({.move = "z", .recovery = true}),
        start({.move = "y", .loop = true})},
       {{2, false, false}},
       {{2, false, false}}},
      {"battle_complete_without_final",
       R"([{"id":"w","type":"battle_complete"}])",
       {finish_battle()},
       {{1, true, false}},
       {{1, true, false}}},
      {"battle_not_finished",
       R"([{"id":"w","type":"battle_complete"}])",
       {start({"x"})},
       {{0, false, false}},
       {{0, false, false}}},
      {"unknown_type_never_done",
       R"([{"id":"q","type":"dance_off"},"not an objective"])",
       {start({"x"}), tap(true), finish_battle()},
       {{0, false, false}, {0, false, false}},
       {{0, false, false}, {0, false, false}}},
      {"shared_id_shares_a_counter",
       R"([{"id":"s","type":"move","move":"x","target":2},{"id":"s","type":"rhythm_hits","target":2}])",
       {start({"x"}), tap(true)},
       {{2, true, false}, {2, true, false}},
       {{2, true, false}, {2, true, false}}},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectiveTracker tracker(*json::parse(c.objectives));
    for (const Step& step : c.steps) step(tracker);
    // Both summaries come from one tracker, running first, so asking for progress must not settle
    // anything for the final verdict.
    expect_rows(tracker.summary(), c.running);
    expect_rows(tracker.summary(true), c.final);
    // An empty list gives true, which matches a tracker without objectives: the empty_list case
    // expects all_done() in both modes.
    auto all = [](const std::vector<Expect>& rows) {
      for (const Expect& e : rows) {
        if (!e.done) return false;
      }
      return true;
    };
    EXPECT_EQ(tracker.all_done(), all(c.running));
    EXPECT_EQ(tracker.all_done(true), all(c.final));
  }
}

TEST(ObjectiveTracker, RowsResultsAndDefaults) {
  const Json list = *json::parse(R"([
    {"id":"hits","type":"rhythm_hits","label":"Acerte 2 batidas","target":2},
    {"id":"safe","type":"max_crashes","label":"Sem quedas","target":0},
    {"id":"step","type":"move","label":"Faça o Toprock","move":"zel.toprock"}])");
  ObjectiveTracker tracker(list);
  EXPECT_EQ(tracker.objectives, list);
  tracker.on_rhythm(Json{{"counted", true}});
  tracker.on_rhythm(Json{{"counted", true}});
  tracker.on_rhythm(Json::object());  // no verdict: not counted

  const std::vector<ObjectiveRow> rows = tracker.summary();
  ASSERT_EQ(rows.size(), 3u);
  // The braces run id, label, target, value, done, failed. Two counted taps reach the target of 2;
  // the tap without a verdict adds nothing.
  EXPECT_EQ(rows[0], (ObjectiveRow{"hits", "Acerte 2 batidas", 2.0, 2.0, true, false}));
  EXPECT_EQ(rows[1], (ObjectiveRow{"safe", "Sem quedas", 0.0, 0.0, false, false}));
  // The JSON gives no target here, so the row shows the default of 1.0, with a value of 0.0.
  EXPECT_EQ(rows[2], (ObjectiveRow{"step", "Faça o Toprock", 1.0, 0.0, false, false}));
  EXPECT_EQ(rows[0].to_json(), *json::parse(R"({"id":"hits","label":"Acerte 2 batidas","target":2.0,
                                               "value":2.0,"done":true,"failed":false})"));

  // results() judges finally unless told otherwise; summary() and all_done() do not.
  EXPECT_EQ(tracker.results(), *json::parse(R"({"hits":true,"safe":true,"step":false})"));
  EXPECT_EQ(tracker.results(false), *json::parse(R"({"hits":true,"safe":false,"step":false})"));
  EXPECT_FALSE(tracker.all_done());

  // The tracker works on its own copy.
  Json changed = list;
  changed[0]["target"] = 50;
  ObjectiveTracker copy(changed);
  changed[0]["target"] = 1;
  EXPECT_EQ(copy.summary()[0].target, 50.0);

  // A crash fails "safe" for good.
  tracker.on_engine_event(std::make_shared<CrashEvent>());
  EXPECT_TRUE(tracker.summary()[1].failed);
  EXPECT_EQ(tracker.results()["safe"], false);

  EXPECT_TRUE(ObjectiveTracker().all_done());
  EXPECT_TRUE(ObjectiveTracker(Json("not a list")).summary().empty());
}

TEST(ObjectiveTracker, CountsEventsReadBackFromALog) {
  // Records read from a replay file are counted like live ones.
  const Json log = *json::parse(R"([
    {"type":"command","seq":1,"accepted":true,"flow":62.0,"timing":{"grade":"GOOD","delta_ms":-80.0}},
    {"type":"move_start","move_id":"zel.toprock","cause_seq":1,"scored":true,"loop":false,"balance":96.0},
    {"type":"move_start","move_id":"zel.toprock","cause_seq":1,"scored":true,"loop":true,"balance":40.0},
    {"type":"crash","beat":9.0,"move_id":"zel.windmill","balance":0.0}])");
  // The loop record sits at balance 40, below the floor of 50, yet the objective holds at 96
  // because loop cycles are not judged. One crash stays within the limit of 1, and the two
  // objectives without a target need a single hit each.
  ObjectiveTracker tracker(*json::parse(R"([
    {"id":"a","type":"on_beat","label":"A"},{"id":"b","type":"move","label":"B","move":"zel.toprock"},
    {"id":"c","type":"min_balance","label":"C","target":50},{"id":"d","type":"max_crashes","label":"D","target":1}])"));
  for (const EngineEventPtr& e : events_from_json(log)) tracker.on_engine_event(e);
  EXPECT_EQ(tracker.results(), *json::parse(R"({"a":true,"b":true,"c":true,"d":true})"));
  ASSERT_EQ(tracker.summary().size(), 4u);
  EXPECT_DOUBLE_EQ(tracker.summary()[2].value, 96.0);

  // A start whose record says nothing of the balance counts as full balance, not as a fall to 0.
  ObjectiveTracker balance(*json::parse(R"([{"id":"c","type":"min_balance","label":"C","target":50}])"));
  for (const EngineEventPtr& e : events_from_json(*json::parse(R"([{"type":"move_start","move_id":"x","cause_seq":1}])"))) {
    balance.on_engine_event(e);
  }
  ASSERT_EQ(balance.summary(true).size(), 1u);
  EXPECT_EQ(balance.summary(true)[0].value, 100.0);
  EXPECT_FALSE(balance.summary(true)[0].failed);
  EXPECT_TRUE(balance.all_done(true));
}

}  // namespace
}  // namespace zel
