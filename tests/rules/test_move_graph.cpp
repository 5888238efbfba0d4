/*
 * Checks how a MoveGraph is built from a JSON catalog, from plain records or from a file, and how
 * it then answers questions about moves, links, bridges, crash recoveries and catalog faults.
 * Small builders at the top turn short arguments into catalog JSON, which from_dict turns into the
 * graph under test. Larger tests run a table of named cases, and each case builds its own graph or
 * queries one shared by the whole table. Results are compared as whole ordered lists of ids or
 * messages, so a change of order fails a test just as a wrong entry does. The Portuguese messages
 * are compared letter by letter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "rules/move_graph.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using Ids = std::vector<std::string>;

// A text that does not parse is reported together with its content, but the failure is not fatal:
// the caller goes on with an empty object, so later expectations in the same test may fail as a
// consequence.
Json parse(const char* text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json::object());
}

// A move record with the fields the graph looks at.
Json move(const std::string& id, const std::string& entry, const std::string& exit, Json extra = Json::object()) {
  // The single entry stance and the one window from beat 0 to 1 are enough for validate() to have
  // no complaint, provided the stances are declared; the duplicate command test relies on that.
  Json m = Json{{"id", id},
                {"entry_stances", Json::array({entry})},
                {"exit_stance", exit},
                {"cancel_windows_beats", Json::array({Json::array({0.0, 1.0})})}};
  // Keys in extra replace the defaults above and are not merged with them: passing entry_stances
  // drops the entry argument altogether.
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

// crash_only is written even when false, so these bridges do not exercise the default for a
// missing key.
Json bridge(const std::string& id, const std::string& from, const std::string& to, bool crash_only = false) {
  return Json{{"id", id}, {"from", from}, {"to", to}, {"crash_only", crash_only}};
}

Json stances(std::initializer_list<const char*> ids) {
  Json out = Json::array();
  for (const char* id : ids) out.push_back(Json{{"id", id}});
  return out;
}

// Keeps the order of the input, which lets callers check ranking and catalog order. The pointers
// are dereferenced unchecked, so none may be null.
Ids ids_of(const std::vector<const MoveDefinition*>& moves) {
  Ids out;
  for (const auto* m : moves) out.push_back(m->id);
  return out;
}

// Covers the less obvious readings. The second "standing" replaces the label but keeps the first
// place, and "floor" without a label uses its id. Bridges join move_order after the moves, so
// "drop" comes last. Neither the idle move nor the bridge is selectable. The stray 3 among the
// recoveries is dropped, and r1 without a door_phase reads as -1.0.
TEST(MoveGraph, FromDictReadsSettingsStancesAndCatalogOrder) {
  auto g = MoveGraph::from_dict(parse(R"({
      "catalog_version": "moves_test", "input_buffer_beats": 1.5, "engine_rules": "intent_v1",
      "intent": {"horizon_cycles": 3.0, "grid_beats": 0.5}, "anticipation_profiles": "game/data/a.json",
      "notes": "ignored",
      "stances": [{"id": "standing", "label": "Em pé"}, {"id": "floor"}, {"id": "standing", "label": "De pé"}],
      "bridges": [{"id": "drop", "from": "standing", "to": "floor"}],
      "moves": [{"id": "ready", "family": "idle"}, {"id": "six_step", "family": "footwork", "input": {"action": "footwork"}}],
      "crash_recoveries": {"six_step": [{"id": "r1", "bridges": ["drop"]}, 3]}})"));
  EXPECT_EQ(g->catalog_version, "moves_test");
  EXPECT_EQ(g->input_buffer_beats, 1.5);
  EXPECT_TRUE(g->uses_intent());
  EXPECT_EQ(g->intent_horizon_cycles, 3.0);
  EXPECT_EQ(g->intent_grid_beats, 0.5);
  EXPECT_EQ(g->anticipation_profiles, "game/data/a.json");
  EXPECT_EQ(g->stance_ids(), (Ids{"standing", "floor"}));
  EXPECT_EQ(g->stances.find("standing")->label, "De pé");
  EXPECT_EQ(g->stances.find("floor")->label, "floor");
  EXPECT_EQ(g->move_order, (Ids{"ready", "six_step", "drop"}));
  EXPECT_TRUE(g->get_move("drop")->is_bridge);
  EXPECT_EQ(g->get_move("missing"), nullptr);
  EXPECT_FALSE(g->has_move("missing"));
  EXPECT_EQ(ids_of(g->selectable_moves()), (Ids{"six_step"}));
  const auto* rec = g->crash_recoveries.find("six_step");
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->size(), 1u);
  EXPECT_EQ((*rec)[0], (CrashRecovery{"r1", "", -1.0, {"drop"}, ""}));
  EXPECT_FALSE(g->allow_experimental);
}

// Pins the value each setting takes when its key is absent. An empty graph must also answer
// queries with empty results.
TEST(MoveGraph, EmptyCatalogTakesDefaults) {
  auto g = MoveGraph::from_dict(Json::object());
  EXPECT_EQ(g->catalog_version, "unknown");
  EXPECT_EQ(g->input_buffer_beats, 2.0);
  EXPECT_EQ(g->engine_rules, "");
  EXPECT_FALSE(g->uses_intent());
  EXPECT_EQ(g->intent_horizon_cycles, 2.0);
  EXPECT_EQ(g->intent_grid_beats, 1.0);
  EXPECT_TRUE(g->selectable_moves().empty());
  EXPECT_TRUE(g->candidate_groups("power", "").empty());
}

// Uses the from_dict overload that takes typed records in place of JSON. The grid of 0.0 shows
// that an explicit zero is kept and not swapped for the default of 1.0. The catalog is complete
// enough to validate without a message: the recovery runs bridge b from s to s, and "ready" can be
// entered from s.
TEST(MoveGraph, CatalogFromRecordsBuildsTheSameGraph) {
  MoveCatalog c;
  c.catalog_version = "story_r1";
  c.intent_grid_beats = 0.0;
  c.stances = {{"s", "S"}};
  MoveRecord ready;
  ready.id = "ready";
  ready.family = "idle";
  ready.entry_stances = {"s"};
  ready.exit_stance = "s";
  ready.cancel_windows_beats = {{0.0, 1.0}};
  c.moves.push_back(ready);
  BridgeRecord b;
  b.id = "b";
  b.from = "s";
  b.to = "s";
  c.bridges.push_back(b);
  c.crash_recoveries.set("ready", {CrashRecovery{"r", "R", 0.5, {"b"}, "ready"}});
  auto g = MoveGraph::from_dict(c);
  EXPECT_EQ(g->catalog_version, "story_r1");
  EXPECT_EQ(g->intent_grid_beats, 0.0);
  EXPECT_EQ(g->move_order, (Ids{"ready", "b"}));
  EXPECT_EQ(g->crash_recovery_for("ready", 0.0)->label, "R");
  EXPECT_EQ(g->validate(), Ids{});
}

// By the ranks noted below, a bare action match counts 2, a matching direction lifts it to 3, and
// a matching "from" as well lifts it to 5. Moves of equal rank share a group in catalog order. The
// idle move and the bridge carry the same action but must not appear.
TEST(MoveGraph, CandidateGroupsRunFromTheBestRankDown) {
  Json cat = Json::object();
  cat["moves"] = Json::array({
      move("a", "s", "s", parse(R"({"family": "power", "input": {"action": "power", "direction": "down"}})")),
      move("b", "s", "s", parse(R"({"family": "power", "input": {"action": "power", "from": ["x"], "direction": "down"}})")),
      move("c", "s", "s", parse(R"({"family": "power", "input": {"action": "power"}})")),
      move("d", "s", "s", parse(R"({"family": "power", "input": {"action": "power", "direction": "down"}})")),
      move("idle", "s", "s", parse(R"({"family": "idle", "input": {"action": "power"}})")),
  });
  cat["bridges"] = Json::array({parse(R"({"id": "br", "from": "s", "to": "s", "input": {"action": "power"}})")});
  auto g = MoveGraph::from_dict(cat);

  auto groups = g->candidate_groups("power", "", "down", "x");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(ids_of(groups[0]), Ids{"b"});         // rank 5
  EXPECT_EQ(ids_of(groups[1]), (Ids{"a", "d"}));  // rank 3, catalog order
  EXPECT_EQ(ids_of(groups[2]), Ids{"c"});         // rank 2
  EXPECT_EQ(ids_of(g->moves_for_input("power", "", "down", "x")), (Ids{"b", "a", "d", "c"}));
  // Direction "up" rules out a, b and d, which ask for "down". Move c names neither a direction
  // nor a modifier, so it still answers, even with mod_a held.
  EXPECT_EQ(ids_of(g->moves_for_input("power", "mod_a", "up")), Ids{"c"});
  EXPECT_TRUE(g->candidate_groups("freeze", "").empty());
}

// Stances P, Q, R, S; "src" leaves from P and every target enters at R unless said otherwise.
struct LinkFixture {
  // Added to the catalog in this order; the search breaks ties by it.
  std::vector<Json> bridges;
  // Replaces keys of the target move, so an entry_stances given here removes R as an entry.
  Json target_extra = Json::object();
  // A tag is "to_" plus a name of the target. The cases match by id ("to_target") and by one of
  // the target's own tags ("to_spin").
  Json source_tags = Json::array({"to_target"});
  // Whether the graph may use experimental entry stances, as opposed to the flag of the same name
  // in LinkCase, which is an expected result.
  bool experimental = false;
};

// Builds the two-move catalog for one link case. All four stances are declared, and src both
// enters and leaves at P, so the check starts from P.
std::shared_ptr<MoveGraph> link_graph(const LinkFixture& f) {
  Json target = move("target", "R", "R", parse(R"({"family": "power", "display_name": "Alvo", "input": {"action": "power"}})"));
  for (auto it = f.target_extra.begin(); it != f.target_extra.end(); ++it) target[it.key()] = it.value();
  Json src = move("src", "P", "P", parse(R"({"family": "footwork", "display_name": "Origem", "input": {"action": "footwork"}})"));
  src["transition_tags"] = f.source_tags;
  Json cat = Json::object();
  cat["stances"] = stances({"P", "Q", "R", "S"});
  cat["moves"] = Json::array({src, target});
  cat["bridges"] = Json::array();
  for (const auto& b : f.bridges) cat["bridges"].push_back(b);
  auto g = MoveGraph::from_dict(cat);
  // Set on the finished graph because from_dict leaves it false and the catalog built here has no
  // setting for it.
  g->allow_experimental = f.experimental;
  return g;
}

// One row of the link table: the fixture is the input, and the fields after it are the expected
// LinkCheck. Rows are filled by position, so reordering the fields here or in LinkFixture shifts
// the meaning of every row.
struct LinkCase {
  const char* name;
  LinkFixture fixture;
  bool ok;
  const char* code;
  const char* reason;
  Ids bridges;
  bool experimental;
};

// The order shows in the cases that break several rules at once. The first two rows also have no
// way from P to R, yet report the selection or the tag, so both are checked before stances. After
// that come direct entry, a chain of at most two bridges, and last the experimental stances. With
// P experimental and a bridge pr to R, the regular route wins and the result is not marked
// experimental.
TEST(MoveGraph, CheckLinkAppliesItsRulesInOrder) {
  // The inner braces fill LinkFixture as bridges, target_extra, source_tags, experimental;
  // trailing members left out keep their defaults. A target with experimental stances fails with
  // NEEDS_BRIDGE, one without them with NO_STANCE_PATH.
  const LinkCase cases[] = {
      {"not_selectable", {{}, parse(R"({"family": "idle"})")}, false, "NOT_SELECTABLE",
       "Alvo não pode ser escolhido diretamente", {}, false},
      {"no_transition_tag", {{}, Json::object(), Json::array({"to_other"})}, false, "INVALID_TRANSITION",
       "Origem não conecta em Alvo", {}, false},
      {"transition_by_tag", {{}, parse(R"({"tags": ["spin"], "entry_stances": ["P"]})"), Json::array({"to_spin"})},
       true, "OK", "", {}, false},
      {"direct", {{}, parse(R"({"entry_stances": ["Q", "P"]})")}, true, "OK", "", {}, false},
      {"one_bridge", {{bridge("pr", "P", "R")}}, true, "OK", "", {"pr"}, false},
      {"two_bridges", {{bridge("pq", "P", "Q"), bridge("qr", "Q", "R")}}, true, "OK", "", {"pq", "qr"}, false},
      {"three_bridges_too_many", {{bridge("pq", "P", "Q"), bridge("qs", "Q", "S"), bridge("sr", "S", "R")}}, false,
       "NO_STANCE_PATH", "sem ponte de P para Alvo", {}, false},
      {"experimental_off", {{}, parse(R"({"experimental_entry_stances": ["P"]})")}, false, "NEEDS_BRIDGE",
       "Alvo ainda não tem ponte de P", {}, false},
      {"experimental_direct", {{}, parse(R"({"experimental_entry_stances": ["P"]})"), Json::array({"to_target"}), true},
       true, "OK", "", {}, true},
      {"experimental_bridged", {{bridge("pq", "P", "Q")}, parse(R"({"experimental_entry_stances": ["Q"]})"),
                                Json::array({"to_target"}), true},
       true, "OK", "", {"pq"}, true},
      {"regular_before_experimental", {{bridge("pr", "P", "R")}, parse(R"({"experimental_entry_stances": ["P"]})"),
                                       Json::array({"to_target"}), true},
       true, "OK", "", {"pr"}, false},
      {"experimental_unreachable", {{}, parse(R"({"experimental_entry_stances": ["S"]})"), Json::array({"to_target"}), true},
       false, "NEEDS_BRIDGE", "Alvo ainda não tem ponte de P", {}, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = link_graph(c.fixture);
    LinkCheck r = g->check_link(*g->get_move("src"), *g->get_move("target"));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.bridges, c.bridges);
    EXPECT_EQ(r.experimental, c.experimental);
    // The JSON form carries the key just when the flag is true, so its absence stands for false.
    EXPECT_EQ(r.to_json().contains("experimental"), c.experimental);
  }
}

// The search goes by number of bridges, up to two, and by catalog order among chains of equal
// length. An empty result means that no chain was found.
TEST(MoveGraph, BridgeSearchFindsTheShortestFirstChain) {
  struct Case {
    const char* name;
    std::vector<Json> bridges;
    Ids targets;
    Ids expected;
  };
  // In "two" the catalog lists qr before pq, yet the answer is pq, qr: chains follow the stances,
  // not the listing. In "any_target_stance" ps wins because it stands first in the catalog,
  // although R comes first among the targets.
  const Case cases[] = {
      {"one", {bridge("pq", "P", "Q")}, {"Q"}, {"pq"}},
      {"one_before_two", {bridge("pq", "P", "Q"), bridge("qr", "Q", "R"), bridge("pr", "P", "R")}, {"R"}, {"pr"}},
      {"two", {bridge("qr", "Q", "R"), bridge("pq", "P", "Q")}, {"R"}, {"pq", "qr"}},
      {"three_is_too_many", {bridge("pq", "P", "Q"), bridge("qs", "Q", "S"), bridge("sr", "S", "R")}, {"R"}, {}},
      {"first_of_two_in_catalog_order", {bridge("pr_a", "P", "R"), bridge("pr_b", "P", "R")}, {"R"}, {"pr_a"}},
      {"any_target_stance", {bridge("ps", "P", "S"), bridge("pr", "P", "R")}, {"R", "S"}, {"ps"}},
      {"crash_only_skipped", {bridge("fall", "P", "R", true), bridge("pq", "P", "Q"), bridge("qr", "Q", "R")}, {"R"},
       {"pq", "qr"}},
      {"crash_only_only", {bridge("fall", "P", "R", true)}, {"R"}, {}},
      // The from stance counts as visited: going back there leads nowhere new.
      {"back_to_start", {bridge("pq", "P", "Q"), bridge("qp", "Q", "P")}, {"R"}, {}},
      // A stance reached first through one chain is not expanded again through another.
      {"stance_expanded_once", {bridge("pq", "P", "Q"), bridge("ps", "P", "S"), bridge("sq", "S", "Q"), bridge("qr", "Q", "R")},
       {"R"}, {"pq", "qr"}},
      {"none", {}, {"R"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json cat = Json::object();
    cat["bridges"] = Json::array();
    for (const auto& b : c.bridges) cat["bridges"].push_back(b);
    // No stances or moves are declared: the search needs nothing but the from and to of the
    // bridges.
    auto g = MoveGraph::from_dict(cat);
    EXPECT_EQ(g->find_bridge_path("P", c.targets), c.expected);
  }
}

// The wait is the distance from the current phase to the door, wrapped around the cycle for a
// loopable move. For "mill", 4 beats long, phase 3.5 to door 1.0 is 1.0 - 3.5 + 4.0 = 1.5, while
// door 3.0 takes 3.5, so at1 wins. A door_phase of -1 means no door and no wait. On a tie the
// earlier entry stays.
TEST(MoveGraph, CrashRecoveryTakesTheShortestWaitToItsDoor) {
  auto g = MoveGraph::from_dict(parse(R"({
      "moves": [{"id": "mill", "duration_beats": 4.0, "loopable": true}, {"id": "other", "duration_beats": 4.0},
                {"id": "pair", "duration_beats": 4.0}],
      "crash_recoveries": {
        "mill": [{"id": "at3", "door_phase": 3.0}, {"id": "at1", "door_phase": 1.0}],
        "other": [{"id": "late", "door_phase": 2.0}, {"id": "now", "door_phase": -1}, {"id": "now2", "door_phase": -1}],
        "ghost": [{"id": "g1", "door_phase": 3.0}, {"id": "g2", "door_phase": 1.0}],
        "pair": [{"id": "p_late", "door_phase": 1.00005}, {"id": "p_early", "door_phase": 1.0}],
        "empty": []}})"));
  struct Case {
    const char* move;
    double phase;
    const char* expected;  // nullptr: none
  };
  const Case cases[] = {
      {"mill", 2.0, "at3"},   // waits 1.0 against 3.0
      {"mill", 3.5, "at1"},   // waits 1.5 against 3.5
      {"mill", 3.0, "at3"},   // waits 0
      {"mill", 1.0, "at1"},
      {"pair", 0.0, "p_late"},   // 1.0 is not shorter than 1.00005 by the tolerance: the earlier entry stays
      {"other", 2.0, "late"},    // waits 0, the later zero waits do not replace it
      {"other", 2.5, "now"},
      {"ghost", 2.0, "g1"},      // a move outside the graph waits 0 for every entry
      {"empty", 0.0, nullptr},
      {"unknown", 0.0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.move) + " @ " + std::to_string(c.phase));
    auto r = g->crash_recovery_for(c.move, c.phase);
    if (!c.expected) {
      EXPECT_FALSE(r.has_value());
      // With nothing expected there is no recovery to read, so the id check below must be skipped.
      continue;
    }
    // Fatal on purpose: reading the id of an empty optional would be undefined behaviour. It also
    // ends the remaining cases.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->id, c.expected);
  }
}

// One catalog holds a fault for every group. In the recoveries of "mill", which leaves at f, r4
// fails at once because sf starts from s. r5 runs f to s to f, but "ready" is entered from s. r6
// ends in s, but "mill" is entered from f. Its door at 2.0 equals the duration and draws no
// message, while 2.5 in r3 lies outside the cycle.
TEST(MoveGraph, ValidateReportsEveryGroupInOrder) {
  auto g = MoveGraph::from_dict(parse(R"({
      "stances": [{"id": "s"}, {"id": "f"}],
      "moves": [
        {"id": "ready", "family": "idle", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]],
         "exit_doors": {"power": [{"phase": 0.5, "bridge": "nope"}, {"phase": 0.5, "bridge": "sf"}, {"phase": 0.5, "bridge": "ss"}]}},
        {"id": "mill", "family": "power", "entry_stances": ["f"], "exit_stance": "f", "duration_beats": 2,
         "loopable": true, "cancel_windows_beats": [[0, 2]], "input": {"action": "power", "modifier": "mod_a"},
         "inputs": [{"action": "power", "direction": "down", "from": ["a", "b"]}]},
        {"id": "spin", "family": "power", "entry_stances": ["f", "s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]],
         "input": {"action": "power", "modifier": "mod_a"}},
        {"id": "stand", "family": "toprock", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]],
         "input": {"action": "power", "direction": "down", "from": ["a", "b"]}},
        {"id": "twice", "family": "freeze", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]],
         "inputs": [{"action": "freeze"}, {"action": "freeze"}]},
        {"id": "bad", "entry_stances": ["s"], "exit_stance": "x", "cancel_windows_beats": [[0, 1]]}
      ],
      "bridges": [
        {"id": "sf", "from": "s", "to": "f"}, {"id": "fs", "from": "f", "to": "s"}, {"id": "ss", "from": "s", "to": "s"},
        {"id": "fs", "from": "f", "to": "s"}
      ],
      "crash_recoveries": {
        "ghost": [{"id": "g", "target": "ready"}],
        "mill": [
          {"id": "r1", "target": "sf"},
          {"id": "r2", "target": "nothing", "door_phase": 9},
          {"id": "r3", "target": "ready", "door_phase": 2.5, "bridges": ["fs", "missing", "sf"]},
          {"id": "r4", "target": "spin", "bridges": ["sf", "fs"]},
          {"id": "r5", "target": "ready", "bridges": ["fs", "sf"]},
          {"id": "r6", "target": "mill", "door_phase": 2.0, "bridges": ["fs", "ss"]}
        ]}})"));
  // A fault can end the checks of its entry. r2 reports the unknown target and says nothing of
  // door_phase 9. r3 reports its door and the missing bridge, but the walk stops there, so no line
  // follows about where the fall ends. "twice" clashes with itself because it lists the same
  // command two times.
  const Ids expected = {
      // 1. the moves' own checks
      "bad: postura de saída desconhecida 'x'",
      // 2. door bridges
      "ready: porta para power usa a ponte inexistente nope",
      "ready: ponte da porta sf precisa ir de s para s",
      // 3. crash recoveries
      "recuperação de crash de movimento inexistente: ghost",
      "recuperação r1 de mill: destino inválido sf",
      "recuperação r2 de mill: destino inválido nothing",
      "recuperação r3 de mill: porta fora do ciclo",
      "recuperação r3 de mill: ponte inexistente missing",
      "recuperação r4 de mill: ponte sf parte de s, o corpo está em f",
      "recuperação r5 de mill: a queda termina em f, ready não entra dali",
      "recuperação r6 de mill: a queda termina em s, mill não entra dali",
      // 4. duplicate commands ("mill" and "stand" share a key but no entry stance)
      "comando duplicado power+mod_a em mill e spin",
      "comando duplicado freeze+ em twice e twice",
      // unique ids
      "ID duplicado: fs",
  };
  EXPECT_EQ(g->validate(), expected);
}

// The command is given once through "input" and once through "inputs", and both forms must count
// as the same. The message spells the key as action, "+", modifier (empty here), "@" direction and
// "<" with the from list joined by commas. When the entry stances differ, the two moves cannot
// compete and nothing is reported.
TEST(MoveGraph, DuplicateCommandNeedsASharedEntryStance) {
  struct Case {
    const char* a_entry;
    const char* b_entry;
    bool reported;
  };
  const Case cases[] = {{"s", "s", true}, {"s", "f", false}};
  for (const Case& c : cases) {
    Json cat = Json::object();
    cat["stances"] = stances({"s", "f"});
    // "ready" is there because validate() complains about a catalog without it, which would add a
    // line to both cases.
    cat["moves"] = Json::array({
        move("ready", "s", "s", parse(R"({"family": "idle"})")),
        move("a", c.a_entry, "s", parse(R"({"family": "power", "input": {"action": "power", "direction": "down", "from": ["x", "y"]}})")),
        move("b", c.b_entry, "s", parse(R"({"family": "power", "inputs": [{"action": "power", "direction": "down", "from": ["x", "y"]}]})")),
    });
    Ids lines = MoveGraph::from_dict(cat)->validate();
    Ids expected;
    if (c.reported) expected.push_back("comando duplicado power+@down<x,y em a e b");
    EXPECT_EQ(lines, expected) << c.a_entry << " " << c.b_entry;
  }
}

// The id "a" occurs three times, twice as a move and once as a bridge, and gets one line for each
// repeat after the first.
TEST(MoveGraph, ValidateNamesAMissingStartMoveAndRepeatedIds) {
  auto g = MoveGraph::from_dict(parse(R"({"stances": [{"id": "s"}],
      "moves": [{"id": "a", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]]},
                {"id": "a", "entry_stances": ["s"], "exit_stance": "s", "cancel_windows_beats": [[0, 1]], "display_name": "A2"}],
      "bridges": [{"id": "a", "from": "s", "to": "s"}]})"));
  EXPECT_EQ(g->validate(), (Ids{"catálogo sem o movimento inicial \"ready\"", "ID duplicado: a", "ID duplicado: a"}));
  // The id keeps its first place and the last definition.
  EXPECT_EQ(g->move_order, Ids{"a"});
  // Bridges are added after the moves, so the bridge is the definition that remains.
  EXPECT_TRUE(g->get_move("a")->is_bridge);
}

// The move also loops and has the window [0, 0], so its zero length could touch several checks.
// Comparing the full list makes sure that one line comes out.
TEST(MoveGraph, NonPositiveDurationIsReportedOnce) {
  auto g = MoveGraph::from_dict(parse(R"({"stances": [{"id": "s"}],
      "moves": [{"id": "ready", "family": "idle", "loopable": true, "duration_beats": 0, "entry_stances": ["s"],
                 "exit_stance": "s", "cancel_windows_beats": [[0, 0]]}]})"));
  EXPECT_EQ(g->validate(), Ids{"ready: duration_beats deve ser > 0"});
}

// An empty file counts as unreadable, just like a missing one. Valid JSON whose root is not an
// object counts as invalid. Each failure gives null and exactly one warning with the path in it.
TEST(MoveGraph, LoadFromFileWarnsAndGivesNull) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* text;  // nullptr: no file
    const char* warning;
  };
  const Case cases[] = {
      {"missing.json", nullptr, "MoveGraph: não foi possível ler %s"},
      {"empty.json", "", "MoveGraph: não foi possível ler %s"},
      {"broken.json", "{\"moves\": [", "MoveGraph: JSON inválido em %s"},
      {"array.json", "[1, 2]", "MoveGraph: JSON inválido em %s"},
  };
  for (const Case& c : cases) {
    std::string path = (dir / c.name).string();
    // The test is on the pointer, not the length: "" still creates an empty file, while nullptr
    // leaves the path without one.
    if (c.text) dir.write(c.name, c.text);
    // Opened anew for each case and before the load, so that it holds the warnings of this load
    // alone.
    console::Capture capture;
    EXPECT_EQ(MoveGraph::load_from_file(path), nullptr) << c.name;
    std::string expected = c.warning;
    // Every warning in the table needs a "%s": without it find returns npos and replace throws
    // std::out_of_range.
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(capture.warnings(), Ids{expected}) << c.name;
  }
  dir.write("ok.json", R"({"catalog_version": "moves_x"})");
  // A successful load must print nothing at all, so this checks every captured line and not just
  // the warnings.
  console::Capture capture;
  auto g = MoveGraph::load_from_file((dir / "ok.json").string());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->catalog_version, "moves_x");
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace zel
