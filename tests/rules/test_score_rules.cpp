/*
 * Checks ScoreRules::compute, which turns an event log into five metrics and a weighted total.
 * Small builders make the events, and tables with worked numbers pin the repeat, power, crash,
 * variety and composition rules. Further tests cover superseded commands, the rounding order and
 * events that must have no effect. Last, plain_score computes the same rules in a direct way, and
 * random logs from a fixed seed require both results to be equal, so a rule change has to be made
 * in both places.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/numbers.hpp"
#include "core/rng.hpp"
#include "rules/engine_events.hpp"
#include "rules/score_rules.hpp"

namespace zel {
namespace {

EngineEventPtr command(int seq, const char* grade, double flow, bool accepted = true) {
  auto e = std::make_shared<CommandEvent>();
  e->seq = seq;
  e->timing.grade = grade;
  e->flow = flow;
  e->accepted = accepted;
  e->reason_code = accepted ? "OK" : "WINDOW_CLOSED";
  return e;
}

// The defaults describe a start that counts and is not scaled: scored, not a loop, and with full
// balance. Cases set only the fields they are about.
struct Start {
  std::string id;
  std::string family;
  double quality = 0.0;
  double balance = 100.0;
  bool accent = false;
  bool loop = false;
  bool scored = true;
};

EngineEventPtr start(const Start& s) {
  auto e = std::make_shared<MoveStartEvent>();
  e->move_id = s.id;
  e->family = s.family;
  e->kind = "move";
  e->base_quality = s.quality;
  e->balance = s.balance;
  e->accent = s.accent;
  e->loop = s.loop;
  e->scored = s.scored;
  return e;
}

EngineEventPtr crash() {
  auto e = std::make_shared<CrashEvent>();
  e->move_id = "windmill";
  return e;
}

EngineEventPtr superseded(int seq, int by) {
  auto e = std::make_shared<SupersededEvent>();
  e->seq = seq;
  e->by = by;
  // A zero means that no later command took the place of this one, so the cause is recorded as a
  // cancel.
  if (by == 0) e->cause = "cancel";
  return e;
}

// Unscored, so it must not add to the executed moves, nor its idle family to variety.
EngineEventPtr ready() { return start({"ready", "idle", 0.0, 100.0, false, false, false}); }

// The worked run: two accepted commands and one start of each scored family.
EventLog worked_run() {
  return {ready(),
      command(1, "PERFECT", 62.0),
      start({"toprock_a", "toprock", 40.0}),
      start({"footwork_a", "footwork", 55.0}),
      command(2, "GOOD", 70.0),
      start({"windmill", "power", 85.0, 50.0}),
      start({"baby_freeze", "freeze", 70.0, 100.0, true})};
}

TEST(ScoreRulesTest, NothingScoredGivesZeros) {
  // Both logs leave nothing to average, so the metrics must stay at zero instead of dividing by a
  // zero count.
  for (const EventLog& log : {EventLog{}, EventLog{ready()}}) {
    ScoreResult r = ScoreRules::compute(log);
    EXPECT_EQ(r.rules_version, "0.1.0");
    EXPECT_EQ(r.total, 0.0);
    EXPECT_EQ(r.metrics, ScoreMetrics{});
    EXPECT_EQ(r.accepted_commands, 0);
    EXPECT_EQ(r.executed_moves, 0);
    EXPECT_EQ(r.crashes, 0);
  }
}

TEST(ScoreRulesTest, WorkedRun) {
  // Musicality is (100 + 75) / 2 and flow (62 + 70) / 2. Execution is (40 + 55 + 85 x 0.8 + 70) /
  // 4 = 58.25, the 0.8 coming from power at balance 50. All four families appear with four
  // different ids, so variety is full. Composition is 40 for the ordered stages plus 60 for ending
  // on an accented freeze.
  ScoreResult r = ScoreRules::compute(worked_run());
  EXPECT_DOUBLE_EQ(r.metrics.musicality, 87.5);
  EXPECT_DOUBLE_EQ(r.metrics.execution, 58.25);
  EXPECT_DOUBLE_EQ(r.metrics.flow, 66.0);
  EXPECT_DOUBLE_EQ(r.metrics.variety, 100.0);
  EXPECT_DOUBLE_EQ(r.metrics.composition, 100.0);
  EXPECT_DOUBLE_EQ(r.total, 79.01);
  EXPECT_EQ(r.accepted_commands, 2);
  EXPECT_EQ(r.executed_moves, 4);
  EXPECT_EQ(r.crashes, 0);

  EventLog with_crash = worked_run();
  // One crash takes 15 points off execution. At a weight of 0.25 that is 3.75 off the total, from
  // 79.01 to 75.26. The other metrics do not change.
  with_crash.insert(with_crash.begin() + 4, crash());
  ScoreResult c = ScoreRules::compute(with_crash);
  EXPECT_DOUBLE_EQ(c.metrics.execution, 43.25);
  EXPECT_DOUBLE_EQ(c.total, 75.26);
  EXPECT_EQ(c.crashes, 1);

  Json j = c.to_json();
  EXPECT_EQ(j["rules_version"], "0.1.0");
  EXPECT_EQ(j["metrics"]["execution"], 43.25);
  EXPECT_EQ(j["crashes"], 1);
}

struct ExecutionCase {
  const char* name;
  std::vector<Start> starts;
  int crashes;
  double execution;
};

class ScoreExecution : public ::testing::TestWithParam<ExecutionCase> {};

TEST_P(ScoreExecution, RepeatsPowerAndCrashes) {
  const ExecutionCase& c = GetParam();
  EventLog log;
  for (const Start& s : c.starts) log.push_back(start(s));
  // Crashes are counted over the whole log and not tied to a start, so adding them at the end is
  // enough.
  for (int i = 0; i < c.crashes; ++i) log.push_back(crash());
  // The metric is already snapped to 0.01, so an expected value must lie on that grid too; the
  // tolerance only absorbs floating point noise.
  EXPECT_NEAR(ScoreRules::compute(log).metrics.execution, c.execution, 1e-9);
}

const Start A{"a", "toprock", 100.0};
const Start B{"b", "footwork", 10.0};
const Start T40{"t", "toprock", 40.0};

// In PowerRepeated the second start takes both factors, 80 x 0.7 x 0.8 = 44.8, so the mean is
// 62.4. NeverBelowZero has a mean of 55 less 9 x 15, which is held at 0. In the last case the loop
// and the fall drop out before the lookback, so the second A sees one repeat and the mean is (100
// + 70) / 2 = 85.
INSTANTIATE_TEST_SUITE_P(
  Table, ScoreExecution,
  ::testing::Values(
    // 40 x (1 + 0.7 + 0.45 + 0.25 + 0.25) / 5
    ExecutionCase{"FiveRepeats", {T40, T40, T40, T40, T40}, 0, 21.2},
    // A: 100 x (1, 0.7, 0.45); B: 10 x (1, 0.7)
    ExecutionCase{"Alternating", {A, B, A, B, A}, 0, (100 + 10 + 70 + 7 + 45) / 5.0},
    // only the four starts before count: the last A sees one A among them, not two
    // (100 + 70 + 10 + 7 + 4.5 + 70) / 6, snapped
    ExecutionCase{"LookbackIsFour", {A, A, B, B, B, A}, 0, 43.58},
    ExecutionCase{"PowerScaledByBalance", {{"w", "power", 80.0, 0.0}}, 0, 48.0},
    ExecutionCase{"PowerRepeated", {{"w", "power", 80.0, 100.0}, {"w", "power", 80.0, 50.0}},
           0, (80.0 + 80.0 * 0.7 * 0.8) / 2.0},
    ExecutionCase{"CrashPenalty", {A}, 2, 70.0},
    ExecutionCase{"NeverBelowZero", {A, B}, 9, 0.0},
    ExecutionCase{"CrashesWithoutStarts", {}, 3, 0.0},
    ExecutionCase{"CyclesAndRecoveriesAreNotStarts",
           {A,
           {"a", "toprock", 100.0, 100.0, false, true, true},
           {"fall", "transition", 90.0, 100.0, false, false, false},
           A},
           0, 85.0}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreRulesTest, SupersededCommandsDoNotCountButCrashClearedOnesDo) {
  // Commands 1, 3 and 6 remain. The mark for 4 is the last event, so whether a command counts is
  // known only once the whole log has been read. The crash removes nothing: only a superseded
  // event withdraws an accepted command.
  EventLog log{
    ready(),
    command(1, "PERFECT", 62.0),
    // 2 is displaced by 3 (its superseded event comes before 3's command event).
    command(2, "MISS", 10.0),
    superseded(2, 3),
    command(3, "GOOD", 70.0),
    // 4 is cancelled, its mark comes later in the log.
    command(4, "EARLY", 20.0),
    command(5, "LATE", 30.0, false),  // refused
    // 6 is dropped by a crash before it left: it still counts.
    command(6, "EARLY", 90.0),
    crash(),
    superseded(4, 0),
  };
  ScoreResult r = ScoreRules::compute(log);
  EXPECT_EQ(r.accepted_commands, 3);
  EXPECT_DOUBLE_EQ(r.metrics.musicality, 71.67);  // (100 + 75 + 40) / 3
  EXPECT_DOUBLE_EQ(r.metrics.flow, 74.0);         // (62 + 70 + 90) / 3
  EXPECT_EQ(r.crashes, 1);
}

struct FamilyCase {
  const char* name;
  std::vector<Start> starts;
  double variety;
  double composition;
};

class ScoreVarietyAndComposition : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(ScoreVarietyAndComposition, Table) {
  const FamilyCase& c = GetParam();
  // The leading ready must not count as a fifth family, nor disturb the stage order.
  EventLog log{ready()};
  for (const Start& s : c.starts) log.push_back(start(s));
  ScoreResult r = ScoreRules::compute(log);
  EXPECT_DOUBLE_EQ(r.metrics.variety, c.variety);
  EXPECT_DOUBLE_EQ(r.metrics.composition, c.composition);
}

const Start TOP{"top", "toprock", 40.0};
const Start FOOT{"foot", "footwork", 40.0};
const Start POW{"pow", "power", 40.0};
const Start FRZ{"frz", "freeze", 40.0};
// Shares its id with FRZ, so the two differ only in the accent.
const Start FRZ_ACC{"frz", "freeze", 40.0, 100.0, true};

// Variety gives 12.5 per family, plus 50 x min(ids, 5) / min(starts, 5). Four ids in six starts
// give 50 x 4 / 5 = 40. Composition gives 40 once toprock, footwork and then power or freeze have
// appeared in that order, plus 35 for a final freeze or 60 if it is accented. In FOOT, TOP, POW,
// FOOT, TOP, FRZ the stages advance at the second, fourth and sixth starts, so the result is 40 +
// 35 = 75.
INSTANTIATE_TEST_SUITE_P(
  Table, ScoreVarietyAndComposition,
  ::testing::Values(
    // one family of four, one id out of min(2, 5)
    FamilyCase{"SameMoveTwice", {TOP, TOP}, 12.5 + 25.0, 0.0},
    FamilyCase{"FiveIdsFillTheIdHalf",
         {TOP, {"top2", "toprock", 1}, {"top3", "toprock", 1}, {"top4", "toprock", 1},
          {"top5", "toprock", 1}},
         12.5 + 50.0, 0.0},
    FamilyCase{"FiveIdsOfSevenStarts",
         {TOP, TOP, TOP, {"b", "toprock", 1}, {"c", "toprock", 1}, {"d", "toprock", 1},
          {"e", "toprock", 1}},
         12.5 + 50.0, 0.0},
    FamilyCase{"FourIdsOfSixStarts",
         {TOP, TOP, TOP, {"b", "toprock", 1}, {"c", "toprock", 1}, {"d", "toprock", 1}},
         12.5 + 40.0, 0.0},
    FamilyCase{"StagesInOrder", {TOP, FOOT, POW}, 37.5 + 50.0, 40.0},
    FamilyCase{"OtherStartsNeitherAdvanceNorReset", {FOOT, TOP, POW, FOOT, TOP, FRZ},
         50.0 + 40.0, 75.0},
    FamilyCase{"PowerBeforeFootworkWaitsForTheFreeze", {TOP, POW, FOOT, FRZ}, 100.0, 75.0},
    FamilyCase{"WithTheAccent", {TOP, POW, FOOT, FRZ_ACC}, 100.0, 100.0},
    FamilyCase{"FreezeAlone", {FRZ}, 12.5 + 50.0, 35.0},
    FamilyCase{"AccentedFreezeAlone", {FRZ_ACC}, 12.5 + 50.0, 60.0},
    FamilyCase{"FreezeNotLast", {TOP, FOOT, FRZ, POW}, 100.0, 40.0}),
  [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreRulesTest, MetricsAreSnappedBeforeWeighting) {
  // Execution 0.015 snaps to 0.02: 0.15 x 75 + 0.25 x 0.02 = 11.255 -> 11.26.
  // Weighting the unsnapped 0.015 would give 11.25375 -> 11.25.
  EventLog log{start({"a", "toprock", 0.01}), start({"b", "footwork", 0.02})};
  // There are no commands, and the stages stop at footwork, so musicality, flow and composition
  // are zero and the total rests on execution and variety alone.
  ScoreResult r = ScoreRules::compute(log);
  EXPECT_DOUBLE_EQ(r.metrics.execution, 0.02);
  EXPECT_DOUBLE_EQ(r.metrics.variety, 75.0);
  EXPECT_DOUBLE_EQ(r.total, 11.26);
}

TEST(ScoreRulesTest, IgnoresEventsOtherThanTheFourItReads) {
  EventLog base = worked_run();
  EventLog noisy = base;
  auto rhythm = std::make_shared<TrainingRhythmEvent>();
  auto cancel = std::make_shared<CancelEvent>();
  auto dropped = std::make_shared<IntentCancelledEvent>();
  // The sequence numbers 1 and 2 belong to accepted commands of the worked run. If these intent
  // events were taken for superseded ones, commands would drop out and the results would differ.
  dropped->seq = 1;
  auto executed = std::make_shared<IntentExecutedEvent>();
  executed->seq = 2;
  noisy.insert(noisy.begin() + 2, {rhythm, cancel, dropped, executed});
  EXPECT_EQ(ScoreRules::compute(noisy), ScoreRules::compute(base));
}

// ---- the fast pass against the rules read plainly -------------------------------------------

// The score as the rules read, over the records themselves: texts compared, superseded
// commands sorted and searched. The pass over the log's compact facts must give the very same
// result, to the last bit.
ScoreResult plain_score(const EventLog& events) {
  struct Counted {
    int seq;
    double grade;
    double flow;
  };
  std::vector<Counted> commands;
  std::vector<int> superseded;
  // Borrowed pointers into the records owned by the log, valid while the events argument lives.
  std::vector<const MoveStartEvent*> starts;
  int crashes = 0;
  for (const EngineEventPtr& e : events) {
    if (!e) continue;
    if (const auto* c = event_as<CommandEvent>(*e)) {
      if (c->accepted) commands.push_back({c->seq, TimingJudge::grade_value(c->timing.grade), c->flow});
    } else if (const auto* x = event_as<SupersededEvent>(*e)) {
      superseded.push_back(x->seq);
    } else if (const auto* m = event_as<MoveStartEvent>(*e)) {
      // Dropping loops and unscored starts here keeps them out of everything below: the lookback,
      // the id and family counts, the stages and the choice of the last start.
      if (m->scored && !m->loop) starts.push_back(m);
    } else if (e->type() == EventType::Crash) {
      ++crashes;
    }
  }
  // Sorting is required by the binary search below. Matching after the full read lets a mark apply
  // whether it comes before or after its command.
  std::sort(superseded.begin(), superseded.end());
  int counted = 0;
  double grade_sum = 0.0, flow_sum = 0.0;
  for (const Counted& c : commands) {
    if (std::binary_search(superseded.begin(), superseded.end(), c.seq)) continue;
    ++counted;
    grade_sum += c.grade;
    flow_sum += c.flow;
  }
  ScoreMetrics m;
  if (counted > 0) {
    m.musicality = grade_sum / counted;
    m.flow = flow_sum / counted;
  }
  const int n = static_cast<int>(starts.size());
  if (n > 0) {
    double quality_sum = 0.0;
    std::vector<std::string> families, ids;
    int stage = 0;
    for (int i = 0; i < n; ++i) {
      const MoveStartEvent& s = *starts[i];
      int repeats = 0;
      // Looks at the four counted starts before this one, or fewer near the beginning.
      for (int k = std::max(0, i - 4); k < i; ++k) repeats += starts[k]->move_id == s.move_id;
      // Four repeats are possible in the window but the last multiplier has index 3, so the fifth
      // start in a row uses 0.25 again, like the fourth.
      double q = s.base_quality * ScoreRules::REPEAT_MULTIPLIERS[std::min(repeats, 3)];
      // Only power depends on balance: the factor runs from 0.6 at balance 0 to 1.0 at balance
      // 100.
      if (s.family == "power") q *= 0.6 + 0.4 * s.balance / 100.0;
      quality_sum += q;
      if (std::find(families.begin(), families.end(), s.family) == families.end()) families.push_back(s.family);
      if (std::find(ids.begin(), ids.end(), s.move_id) == ids.end()) ids.push_back(s.move_id);
      // The else-if chain lets one start advance at most one stage. In TOP, POW, FOOT, FRZ the
      // power comes too early and is passed over, and the freeze completes the third stage.
      if (stage == 0 && s.family == "toprock") {
        stage = 1;
      } else if (stage == 1 && s.family == "footwork") {
        stage = 2;
      } else if (stage == 2 && (s.family == "power" || s.family == "freeze")) {
        stage = 3;
      }
    }
    // The penalty comes off the mean, not off single moves, and the clamp follows it. With no
    // starts this block is skipped, so crashes alone leave execution at 0.
    m.execution = std::clamp(quality_sum / n - ScoreRules::CRASH_PENALTY * crashes, 0.0, 100.0);
    // Distinct family texts are counted whatever they are, the empty one included. The id half
    // divides by the starts only up to five, so a short run can still fill it.
    m.variety = 50.0 * static_cast<int>(families.size()) / ScoreRules::FAMILY_COUNT +
                50.0 * std::min(1.0, static_cast<double>(std::min<int>(static_cast<int>(ids.size()), 5)) / std::min(n, 5));
    double composition = stage == 3 ? 40.0 : 0.0;
    if (starts.back()->family == "freeze") composition += starts.back()->accent ? 60.0 : 35.0;
    m.composition = std::min(composition, 100.0);
  }
  ScoreResult r;
  r.rules_version = ScoreRules::RULES_VERSION;
  // Snapping comes before weighting, so the total can be worked out from the metrics as shown.
  r.metrics = {snap(m.musicality, 0.01), snap(m.execution, 0.01), snap(m.flow, 0.01), snap(m.variety, 0.01),
               snap(m.composition, 0.01)};
  // The results are compared for equality, and floating point sums depend on their order, so
  // regrouping these additions could change the total.
  double total = 0.0;
  total += ScoreRules::WEIGHT_MUSICALITY * r.metrics.musicality;
  total += ScoreRules::WEIGHT_EXECUTION * r.metrics.execution;
  total += ScoreRules::WEIGHT_FLOW * r.metrics.flow;
  total += ScoreRules::WEIGHT_VARIETY * r.metrics.variety;
  total += ScoreRules::WEIGHT_COMPOSITION * r.metrics.composition;
  r.total = snap(total, 0.01);
  r.accepted_commands = counted;
  r.executed_moves = n;
  r.crashes = crashes;
  return r;
}

// Random logs over few ids and families (so repeats, variety caps and other families happen),
// with superseded marks before and after their commands, out-of-range and negative sequence
// numbers, loops, unscored starts, crashes, null entries and records the score ignores.
EventLog random_log(Rng& rng, int length) {
  const char* families[] = {"toprock", "footwork", "power", "freeze", "idle", "transition", "pose", ""};
  const char* grades[] = {"PERFECT", "GOOD", "EARLY", "LATE", "MISS", "OK"};
  EventLog log;
  int seq = 0;
  for (int i = 0; i < length; ++i) {
    // Out of 100 draws on average, 35 are commands, 10 superseded marks, 40 move starts, 5
    // crashes, 2 null entries and 8 ignored events.
    const auto pick = rng.next_u64() % 100;
    if (pick < 35) {
      auto c = std::make_shared<CommandEvent>();
      // About one command in fifty gets -3 and leaves the counter alone, so that number can occur
      // several times in a log.
      c->seq = rng.next_u64() % 50 == 0 ? -3 : ++seq;
      c->accepted = rng.next_u64() % 5 != 0;
      c->timing.grade = grades[rng.next_u64() % 6];
      c->flow = rng.randf_range(0.0, 100.0);
      log.push_back(c);
    } else if (pick < 45) {
      auto x = std::make_shared<SupersededEvent>();
      // The usual range is -1 to seq + 3, so a mark may name a command that appears later, or none
      // at all. The rare large value lies far beyond any sequence number in the log.
      x->seq = rng.next_u64() % 40 == 0 ? 1 << 30 : static_cast<int>(rng.next_u64() % (seq + 5)) - 1;
      log.push_back(x);
    } else if (pick < 85) {
      auto m = std::make_shared<MoveStartEvent>();
      // Seven ids against a window of four make repeats frequent. Family is drawn separately, so
      // one id can appear under several families.
      m->move_id = "m" + std::to_string(rng.next_u64() % 7);
      m->family = families[rng.next_u64() % 8];
      m->scored = rng.next_u64() % 6 != 0;
      m->loop = rng.next_u64() % 5 == 0;
      m->accent = rng.next_u64() % 2 == 0;
      m->base_quality = rng.randf_range(0.0, 100.0);
      m->balance = rng.randf_range(0.0, 100.0);
      log.push_back(m);
    } else if (pick < 90) {
      log.push_back(std::make_shared<CrashEvent>());
    } else if (pick < 92) {
      log.push_back(nullptr);
    } else {
      log.push_back(std::make_shared<IntentCancelledEvent>());
    }
  }
  return log;
}

TEST(ScoreRulesTest, FastPassGivesTheResultOfThePlainReading) {
  // The fixed seed makes a failing round reproducible. Adding or reordering a draw in random_log
  // changes the logs that follow.
  Rng rng(77);
  for (int round = 0; round < 400; ++round) {
    // Lengths run from 0 to 119, so empty logs are tested too.
    const EventLog log = random_log(rng, static_cast<int>(rng.next_u64() % 120));
    const ScoreResult fast = ScoreRules::compute(log);
    const ScoreResult plain = plain_score(log);
    ASSERT_EQ(fast, plain) << "round " << round << "\n" << json::dump(fast.to_json()) << "\n"
                           << json::dump(plain.to_json());
    // The facts follow the log through copies and insertions too.
    EventLog copy = log;
    // An empty log is fine here, since the middle is then the end. The id mid is not among the
    // random ones, so the insertion adds a new id and shifts the lookback of later starts.
    copy.insert(copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2), start({"mid", "freeze", 50.0}));
    ASSERT_EQ(ScoreRules::compute(copy), plain_score(copy)) << "round " << round;
  }
}

}  // namespace
}  // namespace zel
