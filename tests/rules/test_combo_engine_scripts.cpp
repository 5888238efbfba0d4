/*
 * Plays fixed lists of timed presses through a ComboEngine and checks what it logged. run_script
 * loads a move catalog, resets an engine, submits the presses and advances past the last one; the
 * tests then read the finished engine's event log for started moves and crashes, and its score.
 * The last test also saves a run as a replay and resimulates it, expecting an identical log and
 * total.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "combo_fixture.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "rules/replay_log.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// One scripted press: at a beat, an action with its modifier and direction.
struct Press {
  double beat;
  const char* action;
  const char* modifier;
  const char* direction;
};

// The demonstration run of the offline harness, on moves_v4.
const Press FULL[] = {
    {1.9, "toprock", "", "right"},    {9.9, "footwork", "", "neutral"}, {14.0, "footwork", "", "right"},
    {20.0, "power", "mod_a", "neutral"}, {23.0, "footwork", "", "right"}, {28.0, "freeze", "", "neutral"},
    {31.5, "footwork", "", "neutral"}, {35.0, "power", "", "neutral"},  {41.0, "power", "", "neutral"},
    {44.0, "power", "", "down"},      {48.0, "footwork", "", "right"},  {56.0, "toprock", "", "down"},
};
// Compared whole, so order and repeats count: windmill must start twice in a row. The 12 presses
// give 17 entries, so this is not a list with one move per press.
const std::vector<std::string> FULL_EXPECTED = {
    "ready",          "toprock_cmu_01", "drop",     "six_step", "footwork_1", "flair",
    "footwork_1",     "baby_freeze",    "freeze_release", "six_step", "floor_to_power_entry", "windmill",
    "windmill",       "backspin",       "footwork_1", "stand_up", "ready",
};

// The captured-moves run, on moves_v5.
const Press CHAIN_V5[] = {
    {1.9, "toprock", "", "neutral"}, {5.9, "footwork", "", "neutral"}, {11.0, "freeze", "", "neutral"},
    {15.9, "power", "", "neutral"},  {19.0, "power", "", "neutral"},   {20.0, "power", "", "down"},
    {23.0, "footwork", "", "neutral"}, {25.0, "toprock", "", "neutral"},
};
const std::vector<std::string> CHAIN_V5_EXPECTED = {
    "ready",    "toprock_cmu_02", "drop",     "footwork_1", "freeze_var3",      "tripod_to_windmill",
    "windmill", "windmill",       "backspin", "footwork_1", "footwork_to_idle", "toprock_cmu_02",
};

// The autoplay "crash" demo: J, K, L, I pressed with no modifier or direction held.
const Press CRASH_DEMO[] = {
    {1.9, "toprock", "", "neutral"}, {6.0, "footwork", "", "neutral"}, {9.0, "power", "", "neutral"},
    {23.0, "freeze", "", "neutral"},
};

// N is deduced from the array, which lets script[N - 1] find the last press. Scripts must
// therefore be real arrays, listed in ascending beat order.
template <std::size_t N>
std::unique_ptr<ComboEngine> run_script(const char* catalog, const Press (&script)[N]) {
  auto graph = MoveGraph::load_from_file(catalog);
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed load is recorded
  // here and null is returned. Callers must check for null before using the engine.
  EXPECT_NE(graph, nullptr);
  if (!graph) return nullptr;
  auto engine = std::make_unique<ComboEngine>(graph, BeatMap::create(95));
  EXPECT_TRUE(engine->reset(0.0).ok);
  for (const Press& p : script) engine->submit_command(p.action, p.modifier, p.direction, p.beat);
  // Runs 8 beats past the last press so that its results reach the log. CRASH_DEMO ends at 23.0 +
  // 8.0 = 31.0, beyond the 27.5 upper bound its test allows; a shorter tail could cut the crash
  // off.
  engine->advance(script[N - 1].beat + 8.0);
  return engine;
}

// Builds the failure message for the checks below, one line per move start, command or crash, in
// log order. Other event types are skipped.
std::string describe(const EventLog& log) {
  std::string out;
  for (const auto& e : log) {
    if (const auto* m = event_as<MoveStartEvent>(e)) {
      out += strf("  %.4f start %s%s\n", m->beat, m->move_id.c_str(), m->loop ? " (loop)" : "");
    } else if (const auto* c = event_as<CommandEvent>(e)) {
      out += strf("  %.4f command %s %s -> %s %s %s\n", c->beat, c->action.c_str(), c->direction.c_str(),
                  c->requested_move.c_str(), c->reason_code.c_str(), c->reason.c_str());
    } else if (const auto* x = event_as<CrashEvent>(e)) {
      out += strf("  %.4f crash %s\n", x->beat, x->move_id.c_str());
    }
  }
  return out;
}

TEST(ComboEngineScripts, FullRunOnV4) {
  auto e = run_script("shared/move_definitions/moves_v4.json", FULL);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(test::moves_started(e->event_log), FULL_EXPECTED) << describe(e->event_log);
  EXPECT_TRUE(test::events_of<CrashEvent>(e->event_log).empty()) << describe(e->event_log);
  // The catalog's qualities are on the score's scale: a clean run executes well above the few
  // points a 0-3.5 scale allowed.
  EXPECT_GT(e->score().metrics.execution, 40.0);
}

TEST(ComboEngineScripts, ChainOnV5) {
  auto e = run_script("shared/move_definitions/moves_v5.json", CHAIN_V5);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(test::moves_started(e->event_log), CHAIN_V5_EXPECTED) << describe(e->event_log);
}

TEST(ComboEngineScripts, CrashDemoCrashesInsideItsCaptureWindow) {
  auto e = run_script("shared/move_definitions/moves_v4.json", CRASH_DEMO);
  ASSERT_NE(e, nullptr);
  auto crashes = test::events_of<CrashEvent>(e->event_log);
  // Must stop the test here, since crashes[0] below needs at least one entry.
  ASSERT_FALSE(crashes.empty()) << describe(e->event_log);
  EXPECT_GE(crashes[0]->beat, 20.6) << describe(e->event_log);
  EXPECT_LE(crashes[0]->beat, 27.5) << describe(e->event_log);
}

// Every shipped run is reproducible: twice the same log byte for byte, and its saved replay
// resimulates to the same score.
TEST(ComboEngineScripts, RunsAreReproducibleThroughReplays) {
  test::TempDir dir;
  const char* catalogs[] = {"shared/move_definitions/moves_v4.json", "shared/move_definitions/moves_v5.json"};
  // FULL is replayed on both catalogs, but its expected move list is checked only on v4; on v5
  // this loop checks repeatability alone.
  for (const char* catalog : catalogs) {
    SCOPED_TRACE(catalog);
    auto a = run_script(catalog, FULL);
    auto b = run_script(catalog, FULL);
    ASSERT_TRUE(a && b);
    const std::string log = json::dump_sorted(events_to_json(a->event_log), 2);
    EXPECT_EQ(log, json::dump_sorted(events_to_json(b->event_log), 2));

    const auto path = dir / "replay.json";
    // Both passes write the same file name, so a failed save has to end the test before an earlier
    // pass's replay could be read back.
    ASSERT_TRUE(ReplayLog::from_engine(*a, Json{{"mode", "training"}}).save(path.string()).ok);
    auto text = files::read_text(path);
    ASSERT_TRUE(text.has_value());
    auto replay = ReplayLog::from_json(*text);
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(replay->to_json(), *text);
    // The tempo of 95 and the catalog must match those used in run_script, or the resimulated run
    // would not be comparable.
    auto again = replay->resimulate(MoveGraph::load_from_file(catalog), BeatMap::create(95));
    // Exact comparison of the totals, with no tolerance, so the replay text has to keep the
    // score's full precision.
    EXPECT_EQ(again->score().total, json::get_num(replay->final_score, "total", -1.0));
    EXPECT_EQ(json::dump_sorted(events_to_json(again->event_log), 2), log);
  }
}

}  // namespace
}  // namespace zel
