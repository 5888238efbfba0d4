/*
 * Builds move definitions from small JSON texts and checks what loading, lookup and validation
 * make of them. The helpers carry a text through from_dict, and bridges take bridge_from_dict
 * instead. Loading fills in defaults and drops malformed entries, while windows that are well
 * formed but don't fit the move are kept for validate to report. Lookups go through keys in a
 * fixed order: the target's id and then its tags for ports, the previous move and then the stance
 * for entries. The rest ranks inputs against a command, shifts ports into segment time and writes
 * records back to JSON.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "rules/move_definition.hpp"

namespace zel {
namespace {

// On bad text it records a failure and goes on with an empty object, so the caller never reads an
// empty optional. An ASSERT isn't possible here because the function returns a value.
Json parse(const char* text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json::object());
}

MoveDefinition move(const char* text) { return MoveDefinition::from_dict(parse(text)); }

using Windows = std::vector<BeatWindow>;

TEST(MoveDefinition, RecordWithOnlyAnIdTakesTheDefaults) {
  MoveDefinition m = move(R"({"id": "spin"})");
  EXPECT_EQ(m.display_name, "spin");
  EXPECT_EQ(m.animation, "spin");
  EXPECT_EQ(m.duration_beats, 1.0);
  EXPECT_FALSE(m.loopable);
  EXPECT_TRUE(m.inputs.empty());
  EXPECT_EQ(m.input_action, "");
  EXPECT_FALSE(m.is_selectable());
  EXPECT_EQ(m.status, "placeholder");
  EXPECT_EQ(m.blend_in_beats, 0.25);
  EXPECT_FALSE(m.has_impact());
  EXPECT_EQ(m.impact_beats, -1.0);
  EXPECT_EQ(m.entry_window_beats, (BeatWindow{0.0, 0.0}));
  EXPECT_FALSE(m.is_bridge);
  EXPECT_FALSE(m.is_scored());
}

// input goes to the front of inputs and is mirrored in input_action and input_direction. Fields
// left out become empty strings and an empty source list, which matches_input reads as no
// condition.
TEST(MoveDefinition, MainInputComesFirstAndEveryInputIsNormalised) {
  MoveDefinition m = move(R"({"id": "w", "family": "power", "input": {"action": "power"},
                              "inputs": [{"action": "power", "direction": "down", "from": ["a", "b"]}]})");
  ASSERT_EQ(m.inputs.size(), 2u);
  EXPECT_EQ(m.inputs[0], (MoveInput{"power", "", "", {}}));
  EXPECT_EQ(m.inputs[1], (MoveInput{"power", "", "down", {"a", "b"}}));
  EXPECT_EQ(m.input_action, "power");
  EXPECT_EQ(m.input_direction, "");
  EXPECT_TRUE(m.is_selectable());
  EXPECT_TRUE(m.is_scored());

  // An empty main input is no input; an idle move is never selectable.
  EXPECT_TRUE(move(R"({"id": "x", "input": {}})").inputs.empty());
  EXPECT_FALSE(move(R"({"id": "r", "family": "idle", "input": {"action": "toprock"}})").is_selectable());
}

// The record sets fields that contradict a bridge, and bridge_from_dict overrules them: family
// power becomes transition, loopable becomes false, and from and to replace the stances x, y and
// z. Even with an input in the record the bridge isn't selectable.
TEST(MoveDefinition, BridgeIsAlwaysANonLoopingTransitionBetweenItsStances) {
  MoveDefinition b = MoveDefinition::bridge_from_dict(parse(
      R"({"id": "drop", "family": "power", "loopable": true, "entry_stances": ["x", "y"], "exit_stance": "z",
          "from": "standing", "to": "ground_support", "crash_only": true, "input": {"action": "power"}})"));
  EXPECT_EQ(b.family, MoveDefinition::FAMILY_TRANSITION);
  EXPECT_FALSE(b.loopable);
  EXPECT_TRUE(b.is_bridge);
  EXPECT_TRUE(b.crash_only);
  EXPECT_EQ(b.entry_stances, std::vector<std::string>{"standing"});
  EXPECT_EQ(b.exit_stance, "ground_support");
  EXPECT_FALSE(b.is_selectable());
}

// exit_phase isn't read as phase, so the first door stands at the default 0.0.
TEST(MoveDefinition, ExitDoorsKeepUnknownKeys) {
  MoveDefinition m = move(R"({"id": "m", "exit_doors": {"power": [
      {"exit_phase": "descida", "quality": "limpa", "enter": 0.5, "bridge": "b1"}, {"phase": 2}]}})");
  const auto* doors = m.exit_doors.find("power");
  ASSERT_NE(doors, nullptr);
  ASSERT_EQ(doors->size(), 2u);
  const ExitDoor& first = (*doors)[0];
  EXPECT_EQ(first.phase, 0.0);
  EXPECT_EQ(first.enter, 0.5);
  EXPECT_EQ(first.bridge, std::optional<std::string>("b1"));
  EXPECT_EQ(first.quality, std::optional<std::string>("limpa"));
  // Known keys are written first in a fixed order with phase and enter filled in, then the extra
  // ones. bridge and quality appear only if they were given, as the second door shows.
  EXPECT_EQ(json::dump(first.to_json()),
            R"({"phase":0.0,"enter":0.5,"bridge":"b1","quality":"limpa","exit_phase":"descida"})");
  const ExitDoor& second = (*doors)[1];
  EXPECT_EQ(second.phase, 2.0);
  EXPECT_EQ(second.enter, -1.0);
  EXPECT_FALSE(second.bridge.has_value());
  EXPECT_EQ(json::dump(second.to_json()), R"({"phase":2.0,"enter":-1.0})");
}

// The maps hold move ids and stance names side by side. The previous move is looked up first, then
// the stance; failing both, the clip is the move's own and the offset is the start of
// entry_window_beats, 0.25. A previous move without an entry, such as other, falls through to the
// stance and doesn't end the search.
TEST(MoveDefinition, EntryLookupsPreferThePreviousMoveThenTheStance) {
  MoveDefinition m = move(R"({"id": "windmill", "entry_window_beats": [0.25, 0.5],
      "entry_animations": {"floor_to_power_entry": "windmill_first", "power_floor": "windmill_floor"},
      "entry_offsets": {"floor_to_power_entry": 0.5, "power_floor": 1.0}})");
  struct Case {
    const char* stance;
    const char* from_move;
    const char* animation;
    double offset;
  };
  const Case cases[] = {
      {"power_floor", "floor_to_power_entry", "windmill_first", 0.5},
      {"power_floor", "", "windmill_floor", 1.0},
      {"power_floor", "other", "windmill_floor", 1.0},
      {"standing", "other", "windmill", 0.25},
      {"standing", "", "windmill", 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stance) + " / " + c.from_move);
    EXPECT_EQ(m.animation_for(c.stance, c.from_move), c.animation);
    EXPECT_EQ(m.entry_offset_for(c.stance, c.from_move), c.offset);
  }
}

// The order decides which ports apply when several keys match, so the id has to stay in front of
// the tags.
TEST(MoveDefinition, TargetTagsAreTheIdThenTheTags) {
  EXPECT_EQ(move(R"({"id": "flair", "tags": ["power", "air"]})").target_tags(),
            (std::vector<std::string>{"flair", "power", "air"}));
}

struct WindowCase {
  const char* name;
  bool loopable;
  const char* target;  // record of the target, or nullptr for none
  double phase_offset;
  Windows expected;
};

class WindowsFor : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowsFor, ShiftsPortsIntoSegmentTime) {
  const WindowCase& c = GetParam();
  Json record = parse(R"({"id": "m", "duration_beats": 4.0,
      "cancel_windows_beats": [[3.0, 4.0], [1.0, 2.0]],
      "exit_ports": {"t": [[3.5, 4.0]], "spin": [[2.0, 3.0], [0.5, 1.0]], "wrap": [[0.5, 1.0], [2.0, 3.0]],
                     "empty": []}})");
  record["loopable"] = c.loopable;
  MoveDefinition m = MoveDefinition::from_dict(record);
  std::optional<MoveDefinition> target;
  if (c.target) target = move(c.target);
  EXPECT_EQ(m.windows_for(target ? &*target : nullptr, c.phase_offset), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsFor,
    ::testing::Values(
        WindowCase{"port_unshifted_at_zero", true, R"({"id": "t"})", 0.0, {{3.5, 4.0}}},
        WindowCase{"port_in_stored_order_at_zero", true, R"({"id": "spin"})", 0.000005, {{2.0, 3.0}, {0.5, 1.0}}},
        WindowCase{"loop_shifted", true, R"({"id": "t"})", 1.0, {{2.5, 3.0}}},
        WindowCase{"loop_start_wrapped_end_kept", true, R"({"id": "t"})", 3.75, {{3.75, 4.25}}},
        WindowCase{"loop_shift_sorted", true, R"({"id": "spin"})", 1.0, {{1.0, 2.0}, {3.5, 4.0}}},
        // Shifting wraps the first window past the second: the result is sorted again.
        WindowCase{"loop_shift_out_of_order_is_sorted", true, R"({"id": "wrap"})", 1.0, {{1.0, 2.0}, {3.5, 4.0}}},
        WindowCase{"non_loop_negative_dropped", false, R"({"id": "t"})", 3.75, {}},
        WindowCase{"non_loop_partly_dropped", false, R"({"id": "spin"})", 1.0, {{1.0, 2.0}}},
        WindowCase{"second_tag_used", true, R"({"id": "x", "tags": ["nothing", "spin"]})", 0.0, {{2.0, 3.0}, {0.5, 1.0}}},
        WindowCase{"id_before_tag", true, R"({"id": "t", "tags": ["spin"]})", 0.0, {{3.5, 4.0}}},
        WindowCase{"empty_port_decides", false, R"({"id": "empty", "tags": ["t"]})", 1.0, {}},
        WindowCase{"no_matching_tag_gives_cancel", true, R"({"id": "x", "tags": ["y"]})", 1.0, {{3.0, 4.0}, {1.0, 2.0}}},
        WindowCase{"no_target_gives_cancel_unshifted", false, nullptr, 2.5, {{3.0, 4.0}, {1.0, 2.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The offset of 1.5 applies to ports alone; cancel windows used as the fallback stay as stored.
TEST(MoveDefinition, MoveWithoutPortsGivesCancelWindowsUnshifted) {
  MoveDefinition m = move(R"({"id": "m", "loopable": true, "duration_beats": 4, "cancel_windows_beats": [[2, 3]]})");
  MoveDefinition t = move(R"({"id": "t"})");
  EXPECT_EQ(m.windows_for(&t, 1.5), (Windows{{2.0, 3.0}}));
}

struct InputCase {
  const char* inputs;
  const char* action;
  const char* modifier;
  const char* direction;
  const char* from_id;
  // Sum of 4 for a matching source, 2 for the exact modifier and 1 for a named direction; the
  // higher rank wins.
  int rank;  // -1: no match
};

// An input without a modifier still matches a command that has one, but without the 2 points:
// plain power ranks 0 for mod_a and 2 for no modifier. The reverse is refused, as mod_a in the
// input needs mod_a in the command. neutral written into an input counts as a named direction, so
// it ranks 3 and no longer matches down. The source outweighs the other two together, 4 against 3.
TEST(MoveDefinition, MatchesInputRanksEveryCombination) {
  const InputCase cases[] = {
      {R"([{"action": "power"}])", "power", "mod_a", "neutral", "", 0},
      {R"([{"action": "power", "direction": "down"}])", "power", "mod_a", "down", "", 1},
      {R"([{"action": "power"}])", "power", "", "neutral", "", 2},
      {R"([{"action": "power", "modifier": "mod_a"}])", "power", "mod_a", "up", "", 2},
      {R"([{"action": "power", "direction": "neutral"}])", "power", "", "neutral", "", 3},
      {R"([{"action": "power", "from": ["a"]}])", "power", "mod_b", "left", "a", 4},
      {R"([{"action": "power", "direction": "down", "from": ["a"]}])", "power", "mod_b", "down", "a", 5},
      {R"([{"action": "power", "modifier": "mod_b", "from": ["z", "a"]}])", "power", "mod_b", "up", "a", 6},
      {R"([{"action": "power", "modifier": "mod_b", "direction": "down", "from": ["a"]}])", "power", "mod_b", "down", "a", 7},
      // No match: another action, a modifier the command lacks, another direction, another source.
      {R"([{"action": "power"}])", "freeze", "", "neutral", "", -1},
      {R"([{"action": "power", "modifier": "mod_a"}])", "power", "", "neutral", "", -1},
      {R"([{"action": "power", "modifier": "mod_a"}])", "power", "mod_b", "neutral", "", -1},
      {R"([{"action": "power", "direction": "neutral"}])", "power", "", "down", "", -1},
      {R"([{"action": "power", "modifier": "mod_b", "direction": "down", "from": ["a"]}])", "power", "mod_b", "down", "b", -1},
      {R"([{"action": "power", "from": ["a"]}])", "power", "", "neutral", "", -1},
      // Several inputs: the best rank wins wherever it stands.
      {R"([{"action": "power", "direction": "down"}, {"action": "power", "modifier": "mod_a"}])", "power", "mod_a", "down", "", 2},
      {R"([{"action": "power", "from": ["a"]}, {"action": "power"}])", "power", "", "neutral", "a", 6},
      {R"([{"action": "power"}, {"action": "power", "from": ["a"]}])", "power", "", "neutral", "b", 2},
  };
  for (const InputCase& c : cases) {
    Json record = Json::object();
    record["id"] = "m";
    record["inputs"] = parse(c.inputs);
    MoveDefinition m = MoveDefinition::from_dict(record);
    SCOPED_TRACE(std::string(c.inputs) + " <- " + c.action + " " + c.modifier + " " + c.direction + " " + c.from_id);
    auto match = m.matches_input(c.action, c.modifier, c.direction, c.from_id);
    if (c.rank < 0) {
      EXPECT_FALSE(match.has_value());
      continue;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->rank, c.rank);
    // The flags are the bits of the rank: 6 is 4 + 2, a matching source and modifier without a
    // named direction.
    EXPECT_EQ(match->scoped, (c.rank & 4) != 0);
    EXPECT_EQ(match->exact_modifier, (c.rank & 2) != 0);
    EXPECT_EQ(match->specific_direction, (c.rank & 1) != 0);
  }
}

// The list is compared whole, so the wording, the order and the one message per bad entry are all
// fixed. With a length of 2.0, [0.5, 2.5] runs past the end, [1.5, 1.0] is reversed and [-0.5,
// 1.0] starts too early. Entries that fit, such as the port [0.0, 1.0] and the door at 1.0, add
// nothing.
TEST(MoveDefinition, ValidateReportsEveryProblemInOrder) {
  MoveDefinition m = move(R"({"id": "bad", "duration_beats": 2.0,
      "entry_stances": ["standing", "nowhere"], "exit_stance": "void",
      "cancel_windows_beats": [[0.5, 2.5], [1.5, 1.0], [-0.5, 1.0]],
      "exit_ports": {"spin": [[0.0, 1.0], [1.0, 3.0]], "flair": [[-1, 0.5]]},
      "exit_doors": {"power": [{"phase": 2.5}, {"phase": 1.0}], "freeze": [{"phase": -0.5}]},
      "experimental_entry_stances": ["mist"], "impact_beats": 3.0})");
  std::vector<std::string> expected = {
      "bad: postura de entrada desconhecida 'nowhere'",
      "bad: postura de saída desconhecida 'void'",
      "bad: janela de cancelamento inválida (0.5, 2.5)",
      "bad: janela de cancelamento inválida (1.5, 1.0)",
      "bad: janela de cancelamento inválida (-0.5, 1.0)",
      "bad: porta de saída inválida para spin: (1.0, 3.0)",
      "bad: porta de saída inválida para flair: (-1.0, 0.5)",
      "bad: porta fora do ciclo para power: 2.5",
      "bad: porta fora do ciclo para freeze: -0.5",
      "bad: postura experimental desconhecida 'mist'",
      "bad: impacto depois do fim do movimento",
      "bad: janela de saída antes do impacto",
  };
  // Stance names are checked against this set, so nowhere, void and mist are unknown while
  // standing passes.
  EXPECT_EQ(m.validate({"standing", "ground_support"}), expected);
}

// A missing id leaves the prefix before the colon empty. A length of zero or less gives the > 0
// message alone, without the 1/64 one. A window has to have some length, so [0, 0] is reported.
TEST(MoveDefinition, ValidateReportsMissingBasics) {
  struct Case {
    const char* record;
    bool bridge;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"({"duration_beats": 0, "exit_stance": "s"})", false,
       {"movimento sem id", ": duration_beats deve ser > 0", ": sem entry_stances", ": sem janelas de cancelamento"}},
      {R"({"id": "m", "duration_beats": -1, "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 0]]})",
       false, {"m: duration_beats deve ser > 0", "m: janela de cancelamento inválida (0.0, 0.0)"}},
      // A positive length shorter than 1/64 beat would flood the engine with cycles; 1/64 runs.
      {R"({"id": "m", "duration_beats": 0.001, "entry_stances": ["s"], "exit_stance": "s",
           "cancel_windows_beats": [[0, 0.001]]})", false, {"m: duration_beats abaixo de 1/64 de tempo"}},
      {R"({"id": "m", "duration_beats": 0.015625, "entry_stances": ["s"], "exit_stance": "s",
           "cancel_windows_beats": [[0, 0.015625]]})", false, {}},
      // A bridge needs no cancel window of its own.
      {R"({"id": "b", "from": "s", "to": "s"})", true, {}},
      {R"({"id": "ok", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]]})", false, {}},
      // An impact inside the first window's span is fine; a window opening before it is not.
      {R"({"id": "f", "entry_stances": ["s"], "exit_stance": "s", "duration_beats": 2, "impact_beats": 1.0,
           "cancel_windows_beats": [[0.5, 1.5]]})", false, {"f: janela de saída antes do impacto"}},
      {R"({"id": "f", "entry_stances": ["s"], "exit_stance": "s", "duration_beats": 2, "impact_beats": 1.0,
           "cancel_windows_beats": [[1.0, 1.5]]})", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Json record = parse(c.record);
    MoveDefinition m = c.bridge ? MoveDefinition::bridge_from_dict(record) : MoveDefinition::from_dict(record);
    EXPECT_EQ(m.validate({"s"}), c.expected);
  }
}

// A value of the wrong type gives way to its default: the text long leaves 1.0 beat, and the
// number 1 isn't taken as true. A window needs exactly two numbers, so of the five listed only
// [1.0, 2.0] stays, even though it ends after the one-beat move.
TEST(MoveDefinition, MalformedWindowsAreLeftOutAndWrongValuesLoadUnchanged) {
  MoveDefinition m = move(R"({"id": "m", "duration_beats": "long", "loopable": 1,
      "entry_window_beats": [0.5], "cancel_windows_beats": [[1.0], [1.0, 2.0], "x", [0.5, "a"], [0, 1, 2]],
      "exit_ports": {"t": [[3], [0.0, 0.5]]}, "tags": ["a", 3, "b"]})");
  EXPECT_EQ(m.duration_beats, 1.0);
  EXPECT_FALSE(m.loopable);
  EXPECT_EQ(m.entry_window_beats, (BeatWindow{0.0, 0.0}));
  EXPECT_EQ(m.cancel_windows_beats, (Windows{{1.0, 2.0}}));
  EXPECT_EQ(*m.exit_ports.find("t"), (Windows{{0.0, 0.5}}));
  EXPECT_EQ(m.tags, (std::vector<std::string>{"a", "b"}));
  // A window beyond the move loads as it is, for validate to report.
  EXPECT_EQ(move(R"({"id": "m", "cancel_windows_beats": [[0.5, 9.0]]})").cancel_windows_beats, (Windows{{0.5, 9.0}}));
}

TEST(MoveRecord, RoundTripsThroughJson) {
  Json source = parse(R"({"id": "windmill", "display_name": "Windmill", "family": "power", "animation": "wm",
      "input": {"action": "power"}, "inputs": [{"action": "power", "modifier": "mod_a", "from": ["six_step"]}],
      "entry_stances": ["power_floor"], "exit_stance": "power_floor", "duration_beats": 2.0, "loopable": true,
      "difficulty": 3, "entry_window_beats": [0.25, 0.5], "cancel_windows_beats": [[1.0, 2.0]],
      "transition_tags": ["to_power"], "tags": ["power"], "timing_markers_beats": [0.5, 1.5],
      "base_quality": 4.0, "balance_cost": 20.0, "balance_restore": 10.0, "blend_in_beats": 0.2,
      "status": "real", "entry_animations": {"floor_to_power_entry": "windmill_first"}, "impact_beats": 0.5,
      "exit_ports": {"backspin": [[1.0, 2.0]]}, "experimental_entry_stances": ["ground_support"],
      "entry_offsets": {"six_step": 0.25}, "maturity": "experimental",
      "exit_doors": {"power": [{"phase": 1.0, "enter": -1.0, "quality": "limpa"}]}})");
  MoveRecord record = MoveRecord::from_json(source);
  Json again = record.to_json();
  // The comparison starts from the record's own output, not from the source, since writing may
  // reorder keys or fill in defaults. Reading and writing that output again has to give the same
  // text.
  EXPECT_EQ(json::dump(MoveRecord::from_json(again).to_json()), json::dump(again));
  // The written record builds the same definition as the source.
  MoveDefinition a = MoveDefinition::from_dict(source);
  MoveDefinition b = MoveDefinition::from_dict(again);
  // input and inputs are merged on loading, so comparing the lists shows that neither the main
  // input nor its place in front was lost.
  EXPECT_EQ(a.inputs, b.inputs);
  EXPECT_EQ(a.exit_doors, b.exit_doors);
  EXPECT_EQ(a.entry_animations, b.entry_animations);
  EXPECT_EQ(a.exit_ports, b.exit_ports);
  EXPECT_EQ(a.timing_markers_beats, b.timing_markers_beats);
  EXPECT_EQ(b.display_name, "Windmill");
  EXPECT_EQ(b.animation, "wm");
  EXPECT_EQ(b.impact_beats, 0.5);

  BridgeRecord bridge = BridgeRecord::from_json(parse(R"({"id": "drop", "from": "standing", "to": "ground_support",
                                                           "crash_only": true})"));
  Json bj = bridge.to_json();
  EXPECT_EQ(json::get_str(bj, "from"), "standing");
  EXPECT_EQ(json::get_str(bj, "to"), "ground_support");
  EXPECT_TRUE(json::get_bool(bj, "crash_only"));
  // A display name the source left out isn't written, so the output doesn't gain a value that was
  // never set.
  EXPECT_FALSE(bj.contains("display_name"));
}

// Whole numbers keep a decimal and fractions are written in short form, 0.1 rather than a long
// binary expansion. The messages of validate show beats in the same form.
TEST(MoveDefinition, FormatBeatsWritesWholeNumbersWithADecimal) {
  EXPECT_EQ(format_beats(4.0), "4.0");
  EXPECT_EQ(format_beats(-0.5), "-0.5");
  EXPECT_EQ(format_beats(0.1), "0.1");
  EXPECT_EQ(format_beats(2.25), "2.25");
}

}  // namespace
}  // namespace zel
