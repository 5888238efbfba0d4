// The packaged anticipation catalog against the move graphs the dancer plays: every move and
// bridge of the chapter graph and of the legacy catalogs finds a profile from each stance it can
// be entered from, as a new move and as a repeat; every profile names real bones and real moves.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "anticipation_fixture.hpp"
#include "dancer/body_rig.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

// Pairs each graph with a label for the failure messages. The chapter graph takes the bpm and
// tempo that an empty argument list yields.
std::vector<std::pair<std::string, std::shared_ptr<MoveGraph>>> graphs() {
  using A = ChapterEngineAdapter;
  const Json options = A::options_from_args({});
  std::vector<std::pair<std::string, std::shared_ptr<MoveGraph>>> out;
  out.emplace_back("chapter", MoveGraph::from_dict(A::graph_data(test::shipped_chapter(), json::get_num(options, "bpm"),
                                                                 json::get_str(options, "tempo"))));
  for (const char* v : {"moves_v4", "moves_v5", "moves_v6"})
    out.emplace_back(v, MoveGraph::load_from_file(std::string("shared/move_definitions/") + v + ".json"));
  return out;
}

TEST(PackagedAnticipation, EveryMoveAndBridgeFindsAProfileFromEveryEntryStance) {
  const AnticipationLayer& layer = test::packaged_layer();
  ASSERT_FALSE(layer.version.empty());
  int checked = 0;
  for (const auto& [name, graph] : graphs()) {
    ASSERT_TRUE(graph) << name;
    for (const std::string& id : graph->move_order) {
      const MoveDefinition* move = graph->get_move(id);
      ASSERT_TRUE(move);
      // A move without entry stances would skip the loop below and pass unchecked.
      ASSERT_FALSE(move->entry_stances.empty()) << name << ": " << id;
      for (const std::string& stance : move->entry_stances) {
        EXPECT_NE(layer.profile_key(id, stance, false), "") << name << ": " << id << " from " << stance;
        EXPECT_NE(layer.profile_key(id, stance, true), "") << name << ": " << id << " repeated in " << stance;
        ++checked;
      }
    }
  }
  // Counts pairs of move and stance over all graphs, one per pair although each is looked up
  // twice. At least 41 are needed, so graphs that load nearly empty cannot pass.
  EXPECT_GT(checked, 40);
}

TEST(PackagedAnticipation, ProfilesNameRealMovesStancesAndBones) {
  const AnticipationLayer& layer = test::packaged_layer();
  // "accent" is put in by hand so that keys such as "accent@power_floor" pass the move check
  // without a graph having a move of that name.
  std::set<std::string> ids = {"accent"}, stances;
  // Moves and stances are pooled over all graphs, so a key passes when both its parts exist
  // somewhere, not necessarily in the same graph.
  for (const auto& [name, graph] : graphs()) {
    ASSERT_TRUE(graph) << name;
    for (const std::string& id : graph->move_order) ids.insert(id);
    for (const std::string& s : graph->stance_ids()) stances.insert(s);
  }
  auto rig = BodyRig::load_standard();
  ASSERT_TRUE(rig);
  for (const auto& [key, profile] : layer.profiles) {
    const auto at = key.find('@');
    // The key splits at its first '@': "accent@ch:zel.windmill" gives the move "accent" and the
    // stance "ch:zel.windmill". Without an '@', at is npos and substr returns the whole key, which
    // is then checked as a move only.
    EXPECT_TRUE(ids.count(key.substr(0, at))) << key << ": no such move";
    if (at != std::string::npos) {
      EXPECT_TRUE(stances.count(key.substr(at + 1))) << key << ": no such stance";
    }
    for (const auto& t : profile->torso) EXPECT_GE(rig->find(t.bone), 0) << key << ": no bone " << t.bone;
  }
}

TEST(PackagedAnticipation, SpinningPowerMovesTwistWithTheSpin) {
  const AnticipationLayer& layer = test::packaged_layer();
  for (const char* key : {"zel.windmill", "zel.backspin", "windmill", "backspin", "flair", "power_1990",
                          "accent@power_floor", "accent@ch:zel.windmill"}) {
    // Must come before the at() call below, which throws for a key that is not there.
    ASSERT_TRUE(layer.profiles.count(key)) << key;
    bool spins = false;
    // One torso entry with a non-zero twist_spin is enough; its sign and size are not checked.
    for (const auto& t : layer.profiles.at(key)->torso) spins = spins || t.twist_spin != 0.0;
    EXPECT_TRUE(spins) << key;
  }
}

}  // namespace
}  // namespace zel
