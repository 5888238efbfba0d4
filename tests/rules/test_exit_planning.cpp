/*
 * Checks when a move may be left and how the segments that follow are laid out in beats, first for
 * TransitionController and then for IntentPlanner. Small builders turn literals into moves and
 * graphs through from_dict. The tables feed compute_exit_beat or next_exit for the exit beat, and
 * the two build_segments functions for the chain of bridges and target that starts there. Beats
 * are absolute while windows, ports and doors are phases of the move, so an expected exit is a
 * start beat plus a phase, less the offset at which the segment was entered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rules/intent_planner.hpp"
#include "rules/move_graph.hpp"
#include "rules/transition_controller.hpp"

namespace zel {
namespace {

Json windows_json(const std::vector<BeatWindow>& windows) {
  Json a = Json::array();
  for (const BeatWindow& w : windows) a.push_back(w.to_json());
  return a;
}

// Four beats long, so a segment started at START ends at 14 and the next cycle of a loop runs from
// 14 to 18.
MoveDefinition four_beat_move(bool loopable, const std::vector<BeatWindow>& windows) {
  return MoveDefinition::from_dict(Json{{"id", "m"},
                                        {"family", "footwork"},
                                        {"duration_beats", 4.0},
                                        {"loopable", loopable},
                                        {"cancel_windows_beats", windows_json(windows)}});
}

// ---- legacy exit beat ---------------------------------------------------------------------

constexpr double START = 10.0;
// The furthest an exit may lie ahead, counted from now or from the move's start if that is later.
// The limit itself is accepted: with now at 2.0, an exit at 4.0 is exactly LEAD away and stands.
constexpr double LEAD = 2.0;
// How long after the end of a window or move an exit may still be taken at that past beat: a
// window ending at 13.0 serves a command at 13.1, while an end at 14.0 no longer serves one at
// 14.5.
constexpr double GRACE = 0.35;
// A sentinel in place of a beat, so a result has to be compared with it before it is used as a
// time.
constexpr double REJECTED = TransitionController::REJECT;

struct LegacyCase {
  const char* name;
  bool loopable;
  std::vector<BeatWindow> windows;
  double now;
  // True when the segment repeats a cycle rather than playing the first one; it opens the extra
  // exit at the cycle's own start.
  bool loop_iteration;
  double exit;  // REJECTED when refused
};

class LegacyExit : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyExit, ComputesTheExitBeat) {
  const LegacyCase& c = GetParam();
  MoveDefinition move = four_beat_move(c.loopable, c.windows);
  double exit = TransitionController::compute_exit_beat(move, START, c.now, LEAD, GRACE, c.loop_iteration);
  if (c.exit == REJECTED) {
    EXPECT_EQ(exit, REJECTED);
  } else {
    EXPECT_NEAR(exit, c.exit, 1e-9);
  }
}

// The seam of a repeated loop aside, windows are tried first: a whole beat inside is preferred, as
// 12.0 in [12.0, 13.0], and without one the window's end is used, as 12.8 in [12.2, 12.8]. Once
// the windows have passed, a move that doesn't loop leaves at its end if that is in reach: from
// 12.5 the end at 14.0 is 1.5 beats away, from 11.5 it is 2.5 and refused. A loop has no such exit
// and looks into the next cycle, where 13.5 finds the window at 15.0.
INSTANTIATE_TEST_SUITE_P(
    Table, LegacyExit,
    ::testing::Values(
        LegacyCase{"NextWholeBeatInTheWindow", false, {{2.0, 3.0}}, 10.2, false, 12.0},
        LegacyCase{"NoWholeBeatExitsAtTheEnd", false, {{2.2, 2.8}}, 11.0, false, 12.8},
        LegacyCase{"InsideTheGraceExitsInThePast", false, {{2.0, 3.0}}, 13.1, false, 13.0},
        LegacyCase{"TooFarAheadIsRefused", false, {{3.0, 3.5}}, 10.5, false, REJECTED},
        LegacyCase{"OnAWholeBeatNow", false, {{2.0, 3.0}}, 12.0, false, 12.0},
        LegacyCase{"FirstOpenWindowDecides", false, {{0.5, 1.0}, {2.0, 3.0}}, 11.5, false, 12.0},
        LegacyCase{"PassedWindowsLeaveAtTheEnd", false, {{1.0, 1.5}}, 12.5, false, 14.0},
        LegacyCase{"EndTooFarAhead", false, {{0.5, 1.0}}, 11.5, false, REJECTED},
        LegacyCase{"NoWindowsLeaveAtTheEnd", false, {}, 13.0, false, 14.0},
        LegacyCase{"EndInsideTheGrace", false, {}, 14.3, false, 14.0},
        LegacyCase{"EndPassed", false, {}, 14.5, false, REJECTED},
        LegacyCase{"LoopTakesTheNextCycle", true, {{1.0, 2.0}}, 13.5, false, 15.0},
        LegacyCase{"LoopLooksOnlyOneCycleAhead", true, {{1.0, 2.0}}, 16.5, false, REJECTED},
        LegacyCase{"LoopNeverLeavesAtItsEnd", true, {}, 13.0, false, REJECTED},
        // A repeated cycle started 0.2 beat ago whose last window ends at the cycle's end.
        LegacyCase{"LoopSeam", true, {{1.0, 2.0}, {3.0, 4.0}}, 10.2, true, 10.0},
        LegacyCase{"NoSeamOnAFirstCycle", true, {{3.0, 4.0}}, 10.2, false, REJECTED},
        LegacyCase{"NoSeamPastTheGrace", true, {{3.0, 4.0}}, 10.4, true, REJECTED},
        LegacyCase{"NoSeamWhenTheLastWindowEndsEarly", true, {{3.0, 3.5}}, 10.2, true, REJECTED},
        // Given before the move it leaves has started (a queued anchor): the lead counts from the
        // move's start, not from the command.
        LegacyCase{"BeforeTheStartLeadCountsFromTheStart", false, {{1.5, 2.0}}, 9.0, false, 12.0},
        LegacyCase{"BeforeTheStartTooFarAhead", false, {{2.5, 3.0}}, 9.0, false, REJECTED}),
    [](const auto& info) { return std::string(info.param.name); });

// A port list filed under the target's id takes the place of the cancel windows. The offset is the
// phase at which the segment was entered, so a later entry brings the port closer: the same port
// gives 3.0 with offset 1.0 and 4.0 with offset 0.0.
TEST(TransitionControllerTest, PortsTowardTheTargetFollowThePhaseOffset) {
  MoveDefinition move = MoveDefinition::from_dict(Json{{"id", "spin"},
                                                       {"duration_beats", 4.0},
                                                       {"loopable", true},
                                                       {"cancel_windows_beats", {{0.0, 0.5}}},
                                                       {"exit_ports", {{"tgt", {{3.5, 4.0}}}}}});
  MoveDefinition target = MoveDefinition::from_dict(Json{{"id", "tgt"}});
  // The port [3.5, 4.0] seen one beat into the cycle is [2.5, 3.0] of the segment.
  EXPECT_DOUBLE_EQ(TransitionController::compute_exit_beat(move, 0.0, 2.0, LEAD, GRACE, false, &target, 1.0), 3.0);
  EXPECT_DOUBLE_EQ(TransitionController::compute_exit_beat(move, 0.0, 2.0, LEAD, GRACE, false, &target, 0.0), 4.0);
  // Without a target the cancel window of the next cycle is the exit.
  EXPECT_DOUBLE_EQ(TransitionController::compute_exit_beat(move, 0.0, 2.0, LEAD, GRACE, false, nullptr, 1.0), 4.0);
}

// ---- chains -------------------------------------------------------------------------------

std::shared_ptr<MoveGraph> chain_graph(double grid) {
  // The stances make one path, P to Q by b1 and Q to R by b2, and target is entered from R. b1
  // lasts 1.5 beats, so playing it from a whole beat ends between grid lines. Keys in
  // entry_animations and entry_offsets name either a previous move (src, b2) or a stance (R).
  const char* text = R"({
    "intent": {"horizon_cycles": 2.0},
    "stances": [{"id": "P"}, {"id": "Q"}, {"id": "R"}],
    "moves": [
      {"id": "src", "exit_stance": "P", "duration_beats": 2.0},
      {"id": "target", "family": "freeze", "duration_beats": 4.0, "blend_in_beats": 0.5,
       "entry_stances": ["R"], "entry_window_beats": [0.25, 1.0],
       "entry_offsets": {"b2": 0.75}, "entry_animations": {"R": "target_from_r"}},
      {"id": "short", "duration_beats": 1.0, "entry_stances": ["P"], "entry_window_beats": [0.1, 0.5]},
      {"id": "loop", "duration_beats": 2.0, "loopable": true, "entry_stances": ["P"]}
    ],
    "bridges": [
      {"id": "b1", "from": "P", "to": "Q", "duration_beats": 1.5,
       "entry_animations": {"src": "b1_from_src"}},
      {"id": "b2", "from": "Q", "to": "R", "duration_beats": 1.0}
    ]})";
  Json catalog = *json::parse(text);
  // Written in after parsing so that each case can choose its grid; 0.0 turns the holding of
  // bridges off.
  catalog["intent"]["grid_beats"] = grid;
  return MoveGraph::from_dict(catalog);
}

// The offset moves the point where the clip is entered and doesn't shorten the segment: entered at
// 1.0, the four-beat target still runs from 10 to 14. No previous move is given, so the stance R
// picks the clip.
TEST(TransitionControllerTest, MakeSegmentLastsTheFullDuration) {
  auto graph = chain_graph(1.0);
  MoveSegment seg = TransitionController::make_segment(*graph->get_move("target"), 10.0, 1.0, 7, "R");
  EXPECT_EQ(seg.move_id, "target");
  EXPECT_EQ(seg.animation, "target_from_r");
  EXPECT_EQ(seg.kind, "move");
  EXPECT_DOUBLE_EQ(seg.start_beat, 10.0);
  EXPECT_DOUBLE_EQ(seg.end_beat, 14.0);
  EXPECT_DOUBLE_EQ(seg.anim_offset_beats, 1.0);
  EXPECT_DOUBLE_EQ(seg.blend_beats, 0.5);
  EXPECT_EQ(seg.cause_seq, 7);
  EXPECT_FALSE(seg.loop);
  EXPECT_FALSE(seg.cause_grade || seg.recovery || seg.hold_beats);
  EXPECT_EQ(TransitionController::make_segment(*graph->get_move("b1"), 0.0, 0.0, 0).kind, "bridge");
}

// A bridge id the graph doesn't know is skipped without leaving a gap. Each segment starts where
// the one before ends: 10 + 1.5 = 11.5, + 1.0 = 12.5, + 4.0 = 16.5. The graph has a grid of 1.0,
// yet the half beats remain, since this builder doesn't hold bridges to it.
TEST(TransitionControllerTest, BuildSegmentsPlaysBridgesBackToBack) {
  auto graph = chain_graph(1.0);
  auto chain = TransitionController::build_segments(*graph, 10.0, {"b1", "missing", "b2"}, "target", 3, "P", "src");
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0].move_id, "b1");
  EXPECT_EQ(chain[0].animation, "b1_from_src");
  EXPECT_DOUBLE_EQ(chain[0].start_beat, 10.0);
  EXPECT_DOUBLE_EQ(chain[0].end_beat, 11.5);
  EXPECT_EQ(chain[1].move_id, "b2");
  EXPECT_DOUBLE_EQ(chain[1].start_beat, 11.5);
  EXPECT_DOUBLE_EQ(chain[1].end_beat, 12.5);
  // Entered from b2 in stance R: the offset for b2, the animation for R.
  EXPECT_EQ(chain[2].move_id, "target");
  EXPECT_EQ(chain[2].animation, "target_from_r");
  EXPECT_DOUBLE_EQ(chain[2].start_beat, 12.5);
  EXPECT_DOUBLE_EQ(chain[2].anim_offset_beats, 0.75);
  EXPECT_DOUBLE_EQ(chain[2].end_beat, 16.5);
  for (const auto& seg : chain) EXPECT_EQ(seg.cause_seq, 3);
  // No hold on legacy chains.
  EXPECT_FALSE(chain[1].hold_beats.has_value());

  auto direct = TransitionController::build_segments(*graph, 4.0, {}, "short", 1, "P", "src");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_DOUBLE_EQ(direct[0].anim_offset_beats, 0.1);  // the entry window's start
  EXPECT_DOUBLE_EQ(direct[0].end_beat, 5.0);
}

// One chain for IntentPlanner::build_segments with its expected layout. The bridges are played as
// given, whether or not the stances meet, which is why rows may pair b1, ending in Q, with short,
// entered from P.
struct IntentChainCase {
  const char* name;
  double grid;
  double exit;
  std::vector<std::string> bridges;
  const char* target;
  // Phase at which the first segment of the chain is entered, be it a bridge or the target;
  // negative asks for the usual entry.
  double enter;
  // expected: the bridge ends and hold, then the target's start, offset and end
  std::vector<double> bridge_ends;
  // Beats added to the last bridge to reach the grid, already included in its end; empty when no
  // hold is set.
  std::optional<double> hold;
  double target_start;
  double target_offset;
  double target_end;
};

class IntentChain : public ::testing::TestWithParam<IntentChainCase> {};

TEST_P(IntentChain, Builds) {
  const IntentChainCase& c = GetParam();
  auto graph = chain_graph(c.grid);
  auto chain = IntentPlanner::build_segments(*graph, c.exit, c.bridges, c.target, 5, "P", "src", c.enter);
  ASSERT_EQ(chain.size(), c.bridge_ends.size() + 1);
  for (std::size_t i = 0; i < c.bridge_ends.size(); ++i) {
    EXPECT_NEAR(chain[i].end_beat, c.bridge_ends[i], 1e-9) << i;
    // Covers neighbouring bridges only. The target's start is checked on its own, as it may differ
    // from the last bridge's end by the grid tolerance.
    if (i + 1 < c.bridge_ends.size()) {
      EXPECT_NEAR(chain[i + 1].start_beat, chain[i].end_beat, 1e-9);
    }
  }
  if (!c.bridge_ends.empty()) {
    EXPECT_DOUBLE_EQ(chain[0].anim_offset_beats, c.enter >= 0.0 ? c.enter : 0.0);
    ASSERT_EQ(chain[c.bridge_ends.size() - 1].hold_beats.has_value(), c.hold.has_value());
    if (c.hold) {
      EXPECT_NEAR(*chain[c.bridge_ends.size() - 1].hold_beats, *c.hold, 1e-9);
    }
  }
  const MoveSegment& t = chain.back();
  EXPECT_EQ(t.move_id, c.target);
  EXPECT_NEAR(t.start_beat, c.target_start, 1e-9);
  EXPECT_NEAR(t.anim_offset_beats, c.target_offset, 1e-9);
  EXPECT_NEAR(t.end_beat, c.target_end, 1e-9);
}

// The grid is counted from beat zero, not from the exit: 10.3 + 1.0 = 11.3 is held 0.7 beat to
// 12.0. A target entered directly at a given phase plays just what is left, 10 + 1.0 - 0.5 = 10.5,
// but at least a quarter beat: 0.9 leaves 0.1 and the end becomes 10.25. A loop keeps its full
// cycle, 10 + 2.0 = 12.0. Behind a bridge the phase goes to the bridge, and the target keeps its
// usual offset and full length, 12.0 + 4.0 = 16.0.
INSTANTIATE_TEST_SUITE_P(
    Table, IntentChain,
    ::testing::Values(
        // One 1.5-beat bridge from 10: held to the grid at 12.
        IntentChainCase{"GridHold", 1.0, 10.0, {"b1"}, "short", -1.0, {12.0}, 0.5, 12.0, 0.1, 13.0},
        IntentChainCase{"NoGrid", 0.0, 10.0, {"b1"}, "short", -1.0, {11.5}, std::nullopt, 11.5, 0.1, 12.5},
        IntentChainCase{"GridCountsFromBeatZero", 1.0, 10.3, {"b2"}, "short", -1.0, {12.0}, 0.7, 12.0, 0.1, 13.0},
        IntentChainCase{"OnTheGridAlready", 1.0, 10.0, {"b2"}, "short", -1.0, {11.0}, std::nullopt, 11.0, 0.1,
                        12.0},
        // Bridges ending within the tolerance of the grid get no hold, but the target starts on it.
        IntentChainCase{"JustAfterTheGrid", 1.0, 10.00005, {"b2"}, "short", -1.0, {11.00005}, std::nullopt, 11.0,
                        0.1, 12.0},
        IntentChainCase{"JustBeforeTheGrid", 1.0, 9.99995, {"b2"}, "short", -1.0, {10.99995}, std::nullopt, 11.0,
                        0.1, 12.0},
        // The first bridge enters half a beat in: 10 + 1.5 - 0.5 ends on the grid.
        IntentChainCase{"BridgeEnteredAtTheDoor", 1.0, 10.0, {"b1", "b2"}, "target", 0.5, {11.0, 12.0},
                        std::nullopt, 12.0, 0.75, 16.0},
        IntentChainCase{"EnteredTargetShortened", 1.0, 10.0, {}, "short", 0.5, {}, std::nullopt, 10.0, 0.5, 10.5},
        IntentChainCase{"EnteredTargetFloor", 1.0, 10.0, {}, "short", 0.9, {}, std::nullopt, 10.0, 0.9, 10.25},
        IntentChainCase{"UsualEntry", 1.0, 10.0, {}, "short", -1.0, {}, std::nullopt, 10.0, 0.1, 11.0},
        IntentChainCase{"EnteredLoopKeepsItsCycle", 1.0, 10.0, {}, "loop", 0.5, {}, std::nullopt, 10.0, 0.5,
                        12.0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- intent exit --------------------------------------------------------------------------

MoveSegment segment_of(const MoveDefinition& move, double start, double offset = 0.0, bool loop = false,
                       std::optional<double> length = std::nullopt) {
  MoveSegment seg = TransitionController::make_segment(move, start, offset, 1);
  if (length) seg.end_beat = start + *length;
  seg.loop = loop;
  return seg;
}

// Holds settings and no moves: next_exit gets the anchor and the target as definitions, and the
// horizon is what the cases vary.
std::shared_ptr<MoveGraph> intent_graph(double horizon_cycles) {
  Json catalog = {{"engine_rules", "intent_v1"}, {"intent", {{"horizon_cycles", horizon_cycles}}}};
  return MoveGraph::from_dict(catalog);
}

// A null doors value leaves the exit_doors key out altogether, and then the windows decide.
MoveDefinition anchor_with(bool loopable, const Json& doors, const std::vector<BeatWindow>& windows) {
  Json m = {{"id", "anchor"},
            {"duration_beats", 4.0},
            {"loopable", loopable},
            {"cancel_windows_beats", windows_json(windows)}};
  if (!doors.is_null()) m["exit_doors"] = {{"tgt", doors}};
  return MoveDefinition::from_dict(m);
}

const Json DOOR_AT_2 = Json::array({Json{{"phase", 2.0}}});

// The anchor starts at beat 8, so a phase p is reached at 8 + p - offset in the first cycle and
// again every 4 beats if it loops.
struct IntentExitCase {
  const char* name;
  bool loopable;
  Json doors;  // null: none
  std::vector<BeatWindow> windows;
  double offset;
  bool loop;
  std::optional<double> length;  // segment length when not the move's duration
  double now;
  // Earliest beat the exit may have, whatever the grace allows: at 8.1 it rules out the loop
  // boundary at 8.0.
  double not_before;
  // Reach of the search in lengths of the anchor: 2.0 is 8 beats here and 0.5 is 2 beats, too
  // short for an exit 3.9 beats away.
  double horizon_cycles;
  std::optional<double> exit;  // empty: no plan
  Json door;                   // what the plan says was taken
};

class IntentExit : public ::testing::TestWithParam<IntentExitCase> {};

TEST_P(IntentExit, Plans) {
  const IntentExitCase& c = GetParam();
  auto graph = intent_graph(c.horizon_cycles);
  MoveDefinition anchor_move = anchor_with(c.loopable, c.doors, c.windows);
  MoveDefinition target = MoveDefinition::from_dict(Json{{"id", "tgt"}});
  MoveSegment anchor = segment_of(anchor_move, 8.0, c.offset, c.loop, c.length);
  auto plan = IntentPlanner::next_exit(*graph, anchor, anchor_move, c.now, GRACE, &target, c.not_before);
  // Presence has to agree first; after that, the early return is reached only where no plan was
  // expected.
  ASSERT_EQ(plan.has_value(), c.exit.has_value());
  if (!plan) return;
  EXPECT_NEAR(plan->beat, *c.exit, 1e-9);
  EXPECT_EQ(plan->door, c.door);
}

// No beat lies before minus infinity, so this stands for having no lock.
const double FREE = -INFINITY;
Json window_taken(double s, double e) { return Json{{"window", {s, e}}}; }

// Doors get no grace: at 10.1 the door at beat 10 is gone and the next is at 14, while a window
// ending at 10.5 still serves 10.6. The earliest reachable beat wins, not the first listed: from
// 9.5 the doors at phases 3.0 and 1.0 lie at 11 and 13, so 11 is taken. With the lock at 17.5 the
// exit at 18 is accepted though it is 9 beats after now, whereas without a lock 9 beats exceed the
// same horizon. An anchor that doesn't loop falls back to the end of its segment.
INSTANTIATE_TEST_SUITE_P(
    Table, IntentExit,
    ::testing::Values(
        // A looping 4-beat anchor from beat 8, door at phase 2.
        IntentExitCase{"DoorAhead", true, DOOR_AT_2, {}, 0.0, false, {}, 9.0, FREE, 2.0, 10.0,
                       Json{{"phase", 2.0}, {"enter", -1.0}}},
        IntentExitCase{"DoorJustPassedWaitsACycle", true, DOOR_AT_2, {}, 0.0, false, {}, 10.1, FREE, 2.0, 14.0,
                       Json{{"phase", 2.0}, {"enter", -1.0}}},
        IntentExitCase{"DoorNotBeforeTheLock", true, DOOR_AT_2, {}, 0.0, false, {}, 9.0, 11.0, 2.0, 14.0,
                       Json{{"phase", 2.0}, {"enter", -1.0}}},
        IntentExitCase{"DoorSeenThroughTheOffset", true, DOOR_AT_2, {}, 1.0, false, {}, 8.5, FREE, 2.0, 9.0,
                       Json{{"phase", 2.0}, {"enter", -1.0}}},
        IntentExitCase{"EarliestDoorWins", true,
                       Json::array({Json{{"phase", 3.0}}, Json{{"phase", 1.0}}}), {}, 0.0, false, {}, 9.5, FREE,
                       2.0, 11.0, Json{{"phase", 3.0}, {"enter", -1.0}}},
        // Doors leave the windows and the loop boundary out.
        IntentExitCase{"DoorsHideWindows", true, Json::array({Json{{"phase", 3.0}}}), {{1.0, 1.5}, {3.5, 4.0}},
                       0.0, true, {}, 8.2, FREE, 2.0, 11.0, Json{{"phase", 3.0}, {"enter", -1.0}}},
        IntentExitCase{"HorizonTooShort", true, DOOR_AT_2, {}, 0.0, false, {}, 10.1, FREE, 0.5, std::nullopt,
                       Json()},
        // The same anchor with a window [2.0, 2.5] instead of a door.
        IntentExitCase{"WindowEnd", true, Json(), {{2.0, 2.5}}, 0.0, false, {}, 10.1, FREE, 2.0, 10.5,
                       window_taken(2.0, 2.5)},
        IntentExitCase{"WindowInsideTheGrace", true, Json(), {{2.0, 2.5}}, 0.0, false, {}, 10.6, FREE, 2.0, 10.5,
                       window_taken(2.0, 2.5)},
        IntentExitCase{"WindowWholeBeat", true, Json(), {{1.0, 3.0}}, 0.0, false, {}, 9.2, FREE, 2.0, 10.0,
                       window_taken(1.0, 3.0)},
        IntentExitCase{"WindowNextCycle", true, Json(), {{2.0, 2.5}}, 0.0, false, {}, 11.0, FREE, 2.0, 14.0,
                       window_taken(2.0, 2.5)},
        IntentExitCase{"WindowBehindTheLockTakesALaterCycle", true, Json(), {{2.0, 2.5}}, 0.0, false, {}, 9.0,
                       17.5, 2.0, 18.0, window_taken(2.0, 2.5)},
        IntentExitCase{"EarliestWindowWins", true, Json(), {{3.0, 3.5}, {1.0, 1.5}}, 0.0, false, {}, 8.0, FREE,
                       2.0, 9.0, window_taken(1.0, 1.5)},
        // An exit 9 beats ahead of a 4-beat anchor is beyond two cycles.
        IntentExitCase{"BeyondTheHorizon", true, Json(), {{9.0, 9.5}}, 0.0, false, {}, 8.0, FREE, 2.0,
                       std::nullopt, Json()},
        IntentExitCase{"WithinALongerHorizon", true, Json(), {{9.0, 9.5}}, 0.0, false, {}, 8.0, FREE, 3.0, 17.0,
                       window_taken(9.0, 9.5)},
        // A repeated cycle started 0.2 beat ago may still leave at its start.
        IntentExitCase{"LoopBoundary", true, Json(), {{1.0, 1.5}, {3.0, 4.0}}, 0.0, true, {}, 8.2, FREE, 2.0, 8.0,
                       Json{{"window", {3.0, 4.0}}, {"loop_boundary", true}}},
        IntentExitCase{"NoBoundaryOnAFirstCycle", true, Json(), {{3.0, 4.0}}, 0.0, false, {}, 8.2, FREE, 2.0,
                       11.0, window_taken(3.0, 4.0)},
        IntentExitCase{"NoBoundaryBehindTheLock", true, Json(), {{3.0, 4.0}}, 0.0, true, {}, 8.2, 8.1, 2.0, 11.0,
                       window_taken(3.0, 4.0)},
        IntentExitCase{"NoLoopNoWindowLeavesAtTheEnd", false, Json(), {{1.0, 1.5}}, 0.0, false, {}, 10.0, FREE,
                       2.0, 12.0, Json{{"end", true}}},
        IntentExitCase{"NoLoopDoorBeforeTheEnd", false, DOOR_AT_2, {}, 0.0, false, {}, 9.0, FREE, 2.0, 10.0,
                       Json{{"phase", 2.0}, {"enter", -1.0}}},
        IntentExitCase{"NoLoopDoorPassedLeavesAtTheEnd", false, DOOR_AT_2, {}, 0.0, false, {}, 10.5, FREE, 2.0,
                       12.0, Json{{"end", true}}},
        // A shortened segment: the door and the window beyond its end no longer fit.
        IntentExitCase{"NoLoopDoorBeyondAShortSegment", false, Json::array({Json{{"phase", 3.0}}}), {}, 0.0,
                       false, 2.0, 8.5, FREE, 2.0, 10.0, Json{{"end", true}}},
        IntentExitCase{"NoLoopWindowBeyondAShortSegment", false, Json(), {{2.5, 3.0}}, 0.0, false, 2.0, 8.5, FREE,
                       2.0, 10.0, Json{{"end", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A door is handed on with its own keys, known or not, so they can be read from the plan. The
// graph has no moves, and a plan still comes back although spin_out isn't in it.
TEST(IntentPlannerTest, PlanCarriesTheDoorWithItsEnterAndExtraKeys) {
  auto graph = intent_graph(2.0);
  Json door = {{"phase", 1.0}, {"enter", 0.5}, {"bridge", "spin_out"}, {"quality", "clean"}, {"exit_phase", "x"}};
  MoveDefinition anchor_move = anchor_with(true, Json::array({door}), {});
  MoveDefinition target = MoveDefinition::from_dict(Json{{"id", "tgt"}});
  auto plan = IntentPlanner::next_exit(*graph, segment_of(anchor_move, 8.0), anchor_move, 8.0, GRACE, &target);
  ASSERT_TRUE(plan);
  EXPECT_DOUBLE_EQ(plan->beat, 9.0);
  EXPECT_DOUBLE_EQ(plan->enter, 0.5);
  EXPECT_EQ(plan->door["bridge"], "spin_out");
  EXPECT_EQ(plan->door["quality"], "clean");
  EXPECT_EQ(plan->door["exit_phase"], "x");
}

// The target's id is tried before its tags, and a tag whose door list is empty is passed over.
// by_id has the tag power too but gets the doors of tgt; by_tag skips flair and gets those of
// power. The doors come back in stored order, 3.0 before 0.5, not sorted by phase.
TEST(IntentPlannerTest, DoorPointsUseTheFirstTagWithDoors) {
  MoveDefinition move = MoveDefinition::from_dict(*json::parse(R"({
    "id": "m", "duration_beats": 4.0,
    "exit_doors": {"power": [{"phase": 1.0}], "flair": [], "tgt": [{"phase": 3.0}, {"phase": 0.5}]}})"));
  auto phases = [](const std::vector<ExitDoor>& doors) {
    std::vector<double> out;
    for (const auto& d : doors) out.push_back(d.phase);
    return out;
  };
  MoveDefinition by_id = MoveDefinition::from_dict(Json{{"id", "tgt"}, {"tags", {"power"}}});
  MoveDefinition by_tag = MoveDefinition::from_dict(Json{{"id", "other"}, {"tags", {"flair", "power"}}});
  MoveDefinition none = MoveDefinition::from_dict(Json{{"id", "other"}, {"tags", {"flair"}}});
  EXPECT_EQ(phases(IntentPlanner::door_points(move, &by_id)), (std::vector<double>{3.0, 0.5}));
  EXPECT_EQ(phases(IntentPlanner::door_points(move, &by_tag)), (std::vector<double>{1.0}));
  EXPECT_TRUE(IntentPlanner::door_points(move, &none).empty());
  EXPECT_TRUE(IntentPlanner::door_points(move, nullptr).empty());
}

}  // namespace
}  // namespace zel
