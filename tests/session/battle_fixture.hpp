#pragma once
// What the online battle tests share: the shipped catalogs and track, a battle configuration
// that this game accepts for them, packets as the relay stamps them, and the moves played.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "rules/beat_map.hpp"
#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"
#include "rules/score_rules.hpp"

namespace zel::test {

struct BattleWorld {
  std::shared_ptr<MoveGraph> graph;
  BeatMap map;

  // "v6" (intent rules) or "v5" (legacy rules) on the 90 bpm heat track.
  static BattleWorld shipped(const std::string& catalog = "v6") {
    BattleWorld w;
    w.graph = MoveGraph::load_from_file("shared/move_definitions/moves_" + catalog + ".json");
    auto map = BeatMap::load_from_file("game/resources/beatmaps/heat_sao_bento.json");
    EXPECT_TRUE(w.graph && map) << "shipped catalog or track missing";
    if (!w.graph) w.graph = MoveGraph::from_dict(Json::object());
    if (map) w.map = *map;
    return w;
  }
};

// A configuration for the player `uid` against `other`, `host` dancing first.
inline Json battle_config(const BattleWorld& w, const std::string& uid, const std::string& other,
                          const std::string& host, double round_ms = 30000.0, double buffer_ms = 650.0) {
  return {{"protocol", 1},
          {"catalog", w.graph->catalog_version},
          {"engine", w.graph->engine_rules},
          {"rulesVersion", ScoreRules::RULES_VERSION},
          {"audio", w.map.id},
          {"bpm", w.map.bpm},
          {"beatsPerBar", w.map.beats_per_bar},
          {"offsetMs", w.map.offset_s * 1000.0},
          {"roundMs", round_ms},
          {"bufferMs", buffer_ms},
          {"id", "m1"},
          {"uid", uid},
          {"otherUid", other},
          {"hostUid", host}};
}

// The packet as the relay hands it on.
inline Json stamped(Json packet, const std::string& uid, std::int64_t sequence, const std::string& match = "m1") {
  packet["matchId"] = match;
  packet["uid"] = uid;
  packet["sequence"] = sequence;
  return packet;
}

// The move and beat of each move start, to compare what was played.
inline std::vector<std::pair<std::string, double>> moves_of(const std::vector<Ref<MoveStartEvent>>& starts) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& s : starts) out.emplace_back(s->move_id, s->beat);
  return out;
}

}  // namespace zel::test
