#pragma once
// A small catalog for engine tests, usable under either rule set: a 4-beat idle "ready", a
// toprock, a footwork, a looping power move with a balance cost and a crash recovery, a freeze
// with an impact and a balance restore, and the bridges between their four stances.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "rules/combo_engine.hpp"
#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"

namespace zel::test {

inline Json combo_catalog(const std::string& rules = "") {
  auto j = json::parse(R"({
    "catalog_version": "fixture_v1",
    "input_buffer_beats": 2.0,
    "intent": {"horizon_cycles": 2.0, "grid_beats": 1.0},
    "stances": [{"id": "standing"}, {"id": "ground_support"}, {"id": "power_floor"}, {"id": "freeze_hold"}],
    "moves": [
      {"id": "ready", "display_name": "Pronto", "family": "idle", "entry_stances": ["standing"],
       "exit_stance": "standing", "duration_beats": 4.0, "loopable": true, "cancel_windows_beats": [[0.0, 4.0]],
       "transition_tags": ["to_toprock", "to_footwork", "to_power", "to_freeze"]},
      {"id": "top", "display_name": "Toprock", "family": "toprock", "input": {"action": "toprock"},
       "entry_stances": ["standing"], "exit_stance": "standing", "duration_beats": 4.0, "loopable": true,
       "cancel_windows_beats": [[2.0, 3.0], [3.5, 4.0]], "base_quality": 40.0, "tags": ["toprock"],
       "transition_tags": ["to_toprock", "to_footwork", "to_power", "to_freeze"]},
      {"id": "six", "display_name": "Six Step", "family": "footwork", "input": {"action": "footwork"},
       "entry_stances": ["ground_support"], "exit_stance": "ground_support", "duration_beats": 4.0,
       "loopable": true, "cancel_windows_beats": [[0.0, 4.0]], "base_quality": 55.0, "tags": ["footwork"],
       "transition_tags": ["to_toprock", "to_footwork", "to_power", "to_freeze"]},
      {"id": "mill", "display_name": "Windmill", "family": "power", "input": {"action": "power"},
       "entry_stances": ["power_floor"], "exit_stance": "power_floor", "duration_beats": 2.0, "loopable": true,
       "balance_cost": 30.0, "cancel_windows_beats": [[0.0, 2.0]], "base_quality": 85.0, "tags": ["power"],
       "transition_tags": ["to_footwork", "to_freeze", "to_power"]},
      {"id": "baby", "display_name": "Baby Freeze", "family": "freeze", "input": {"action": "freeze"},
       "entry_stances": ["ground_support"], "exit_stance": "ground_support", "duration_beats": 2.0,
       "impact_beats": 1.0, "balance_restore": 10.0, "cancel_windows_beats": [[1.0, 2.0]],
       "base_quality": 70.0, "tags": ["freeze"], "transition_tags": ["to_toprock", "to_footwork", "to_power"]}
    ],
    "bridges": [
      {"id": "drop", "from": "standing", "to": "ground_support", "duration_beats": 1.0},
      {"id": "stand", "from": "ground_support", "to": "standing", "duration_beats": 1.0},
      {"id": "entry", "from": "ground_support", "to": "power_floor", "duration_beats": 1.0},
      {"id": "exit", "from": "power_floor", "to": "ground_support", "duration_beats": 1.0},
      {"id": "fall", "from": "power_floor", "to": "ground_support", "duration_beats": 1.0, "crash_only": true}
    ],
    "crash_recoveries": {
      "mill": [{"id": "mill_fall", "label": "Queda", "door_phase": 1.5, "bridges": ["fall"], "target": "six"}]
    }
  })");
  Json cat = *j;
  cat["engine_rules"] = rules;
  return cat;
}

// The record of one move of a catalog, for tests that change it.
inline Json& catalog_move(Json& catalog, const std::string& id) {
  for (auto& m : catalog["moves"]) {
    if (m["id"] == id) return m;
  }
  for (auto& m : catalog["bridges"]) {
    if (m["id"] == id) return m;
  }
  ADD_FAILURE() << "no move " << id;
  static Json none;
  return none;
}

inline std::unique_ptr<ComboEngine> make_engine(const Json& catalog, double bpm = 95.0) {
  return std::make_unique<ComboEngine>(MoveGraph::from_dict(catalog), BeatMap::create(bpm));
}

// The events of a log of one type, in order.
template <class T>
std::vector<const T*> events_of(const EventLog& log) {
  std::vector<const T*> out;
  for (const auto& e : log) {
    if (const T* t = event_as<T>(e)) out.push_back(t);
  }
  return out;
}

// "type" names of a log from index `from` on, e.g. {"command", "move_start"}.
inline std::vector<std::string> types_from(const EventLog& log, std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < log.size(); ++i) out.push_back(event_type_name(log[i]->type()));
  return out;
}

// Move ids of the move starts that are not repeated cycles.
inline std::vector<std::string> moves_started(const EventLog& log) {
  std::vector<std::string> out;
  for (const auto* m : events_of<MoveStartEvent>(log)) {
    if (!m->loop) out.push_back(m->move_id);
  }
  return out;
}

}  // namespace zel::test
