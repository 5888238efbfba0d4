#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "rules/engine_events.hpp"

namespace zel {

// One objective as a checklist shows it.
struct ObjectiveRow {
  std::string id;
  std::string label;
  double target = 1.0;
  double value = 0.0;
  bool done = false;
  // The objective can no longer be met (a crash too many, the balance fell too low).
  bool failed = false;

  Json to_json() const;
  bool operator==(const ObjectiveRow&) const = default;
};

// Counts a list of story objectives from the player's engine events and rhythm taps. There is
// no reset: a new stretch of dancing gets a new tracker.
class ObjectiveTracker {
 public:
  explicit ObjectiveTracker(const Json& objectives = Json::array());

  // A copy of the objective list, in the given order.
  Json objectives;

  void on_engine_event(const EngineEvent& event);
  void on_engine_event(const EngineEventPtr& event) {
    if (event) on_engine_event(*event);
  }
  // Reads only the tap verdict's `counted`.
  void on_rhythm(const Json& feedback);
  void finish_battle() { _battle_finished = true; }

  // "max_crashes", "min_flow" and "min_balance" judge the whole run: they are done only in a
  // final summary.
  std::vector<ObjectiveRow> summary(bool final = false) const;
  bool all_done(bool final = false) const;
  // Objective id -> done.
  Json results(bool final = true) const;

 private:
  enum class Kind {
    rhythm_hits,
    move,
    on_beat,
    battle_complete,
    max_crashes,
    min_flow,
    min_balance,
    moves_used,
    other
  };

  struct Entry {
    Kind kind = Kind::other;
    std::size_t counter = 0;  // objectives with one id share one counter
    std::string move;
    double target = 1.0;
  };

  void _count(Kind kind);

  std::vector<Entry> _entries;
  std::vector<std::int64_t> _counters;
  std::vector<std::string> _scored_moves;
  double _flow_sum = 0.0;
  std::int64_t _flow_count = 0;
  double _lowest_balance;
  std::int64_t _crashes = 0;
  bool _battle_finished = false;
};

}  // namespace zel
