/*
 * Drives ComboResolver over small hand-made move graphs and checks which candidate it picks, which
 * bridges it adds and how it reports failure. A case lists its candidates; the helpers turn them
 * into catalog JSON around the fixed move src, MoveGraph::from_dict loads it, and resolve is asked
 * for go with direction down. The table pins the search rules for plain and assisted input. Two
 * further tests cover a command that no move answers and the text and JSON of a failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rules/combo_resolver.hpp"
#include "rules/move_graph.hpp"

namespace zel {
namespace {

// A candidate of the command go+""+down, given while leaving "src" (exit stance P). Its rank
// decides its group: 7 scoped with the direction, 6 scoped, 3 with the direction, 2 plain.
// `linked` candidates carry the tag that src's transition tags name.
struct Candidate {
  const char* id;
  int rank;
  std::vector<std::string> entry;
  bool linked = true;
  // Entry stances that count only when the graph allows experimental ones. With the flag off they
  // still change the failure: entry T alone gives NO_STANCE_PATH, while T plus an experimental U
  // gives NEEDS_BRIDGE.
  std::vector<std::string> experimental = {};
};

Json candidate_json(const Candidate& c) {
  Json input = {{"action", "go"}};
  // Ranks 7 and 3 name the direction, 7 and 6 name src, and 2 sets neither, so the resolver has to
  // derive the rank from the input itself.
  if (c.rank == 7 || c.rank == 3) input["direction"] = "down";
  if (c.rank >= 6) input["from"] = Json::array({"src"});
  Json m = {{"id", c.id},
            {"family", "footwork"},
            {"input", input},
            {"entry_stances", c.entry},
            {"exit_stance", "P"},
            {"cancel_windows_beats", Json::array({Json::array({0.0, 1.0})})}};
  if (c.linked) m["tags"] = Json::array({"linked"});
  if (!c.experimental.empty()) m["experimental_entry_stances"] = c.experimental;
  return m;
}

std::shared_ptr<MoveGraph> resolver_graph(const std::vector<Candidate>& candidates, bool allow_experimental) {
  Json moves = Json::array();
  moves.push_back(Json{{"id", "src"},
                       {"family", "toprock"},
                       {"input", {{"action", "start"}}},
                       {"entry_stances", {"P"}},
                       {"exit_stance", "P"},
                       {"transition_tags", {"to_linked"}}});
  // Catalog order follows the case's list, and EarlierWinsATie depends on it: y and z both need
  // one bridge, and y wins by coming first.
  for (const Candidate& c : candidates) moves.push_back(candidate_json(c));
  // Bridges leave P for Q and R alone. Entry P therefore needs no bridge, Q and R need one, and T
  // and U are known stances that cannot be reached.
  Json catalog = {{"stances", Json::array()},
                  {"moves", moves},
                  {"bridges", Json::array({Json{{"id", "p_q"}, {"from", "P"}, {"to", "Q"}},
                                           Json{{"id", "p_r"}, {"from", "P"}, {"to", "R"}}})}};
  for (const char* s : {"P", "Q", "R", "T", "U"}) catalog["stances"].push_back(Json{{"id", s}});
  auto graph = MoveGraph::from_dict(catalog);
  graph->allow_experimental = allow_experimental;
  return graph;
}

struct ResolveCase {
  // Becomes the suffix of the test name, so it must be unique in the table and use only characters
  // that gtest accepts there.
  const char* name;
  std::vector<Candidate> candidates;
  bool assisted;
  bool allow_experimental;
  // expected
  bool ok;
  const char* code;
  const char* move_id;
  std::vector<std::string> bridges;
  bool experimental = false;
};

class ResolverTable : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolverTable, Resolves) {
  const ResolveCase& c = GetParam();
  auto graph = resolver_graph(c.candidates, c.allow_experimental);
  ComboResolver resolver(*graph);
  // src can be dereferenced unchecked because resolver_graph puts it in each graph it builds.
  ResolveResult r = resolver.resolve("go", "", *graph->get_move("src"), "down", c.assisted);
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.move_id, c.move_id);
  EXPECT_EQ(r.bridges, c.bridges);
  EXPECT_EQ(r.experimental, c.experimental);
  // A reason must be present exactly when the result is a failure.
  EXPECT_EQ(r.reason.empty(), c.ok);
}

// In FewestBridgesWins x is not linked, y needs p_q and z enters from P directly, so z wins
// although it is listed last. When a group yields no link, the search goes on to lower ranks
// unless the first failure was NEEDS_BRIDGE. If nothing links, that first failure is reported,
// with its move id. Assisted cases take the first candidate of the best group even without a link
// or a path, adding a bridge when one exists.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolverTable,
    ::testing::Values(
        ResolveCase{"FewestBridgesWins",
                    {{"x", 3, {"P"}, false}, {"y", 3, {"Q"}}, {"z", 3, {"P"}}},
                    false, false, true, "OK", "z", {}},
        ResolveCase{"EarlierWinsATie",
                    {{"x", 3, {"P"}, false}, {"y", 3, {"Q"}}, {"z", 3, {"R"}}},
                    false, false, true, "OK", "y", {"p_q"}},
        ResolveCase{"NoStancePathFallsThrough", {{"a", 3, {"T"}}, {"b", 2, {"P"}}},
                    false, false, true, "OK", "b", {}},
        ResolveCase{"NeedsBridgeStopsLowerGroups", {{"a", 3, {"T"}, true, {"U"}}, {"b", 2, {"P"}}},
                    false, false, false, "NEEDS_BRIDGE", "a", {}},
        ResolveCase{"FirstFailureAfterEveryGroup",
                    {{"a", 7, {"P"}, false}, {"b", 6, {"T"}, true, {"U"}}},
                    false, false, false, "INVALID_TRANSITION", "a", {}},
        // The first failure is not NEEDS_BRIDGE, so a later NEEDS_BRIDGE does not stop the search.
        ResolveCase{"LaterNeedsBridgeDoesNotStop",
                    {{"a", 7, {"P"}, false}, {"b", 6, {"T"}, true, {"U"}}, {"c", 3, {"Q"}}},
                    false, false, true, "OK", "c", {"p_q"}},
        ResolveCase{"HigherRankGroupFirst", {{"low", 2, {"P"}}, {"high", 7, {"Q"}}},
                    false, false, true, "OK", "high", {"p_q"}},
        ResolveCase{"ExperimentalEntry", {{"a", 3, {"T"}, true, {"P"}}},
                    false, true, true, "OK", "a", {}, true},
        ResolveCase{"AssistedTakesTheFirstCandidate",
                    {{"a", 3, {"Q"}, false}, {"a2", 3, {"P"}, false}, {"b", 2, {"P"}}},
                    true, false, true, "OK", "a", {"p_q"}},
        ResolveCase{"AssistedDirectEntry", {{"a", 3, {"P"}, false}, {"b", 2, {"P"}}},
                    true, false, true, "OK", "a", {}},
        ResolveCase{"AssistedWithoutAPath", {{"a", 3, {"T"}}, {"b", 2, {"P"}}},
                    true, false, true, "OK", "a", {}},
        ResolveCase{"WithoutAssistanceTheLowerGroupLinks",
                    {{"a", 3, {"Q"}, false}, {"a2", 3, {"P"}, false}, {"b", 2, {"P"}}},
                    false, false, true, "OK", "b", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComboResolverTest, UnknownInput) {
  auto graph = resolver_graph({{"a", 3, {"P"}}}, false);
  ComboResolver resolver(*graph);
  // Assistance relaxes the link check but cannot supply a move for an unknown action, so both
  // modes must fail alike, with no move id.
  for (bool assisted : {false, true}) {
    ResolveResult r = resolver.resolve("spin", "", *graph->get_move("src"), "down", assisted);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, "UNKNOWN_INPUT");
    EXPECT_EQ(r.reason, "nenhum movimento para spin");
    EXPECT_EQ(r.move_id, "");
    EXPECT_TRUE(r.bridges.empty());
  }
}

TEST(ComboResolverTest, FailureCarriesTheLinkReason) {
  auto graph = resolver_graph({{"a", 3, {"T"}}}, false);
  ComboResolver resolver(*graph);
  // The assisted argument is left to its default, and the expected failure matches the unassisted
  // cases.
  ResolveResult r = resolver.resolve("go", "", *graph->get_move("src"), "down");
  EXPECT_EQ(r.code, "NO_STANCE_PATH");
  EXPECT_EQ(r.reason, "sem ponte de P para a");
  // The JSON form has no experimental key here, although ResolveResult has such a field.
  EXPECT_EQ(r.to_json(), *json::parse(R"({"ok": false, "code": "NO_STANCE_PATH",
      "reason": "sem ponte de P para a", "move_id": "a", "bridges": []})"));
}

}  // namespace
}  // namespace zel
