#pragma once
// The score of a run, computed from its event log alone. Nothing is cached:
// the engine recomputes it for every command and the HUD every frame, so the
// pass reads the compact facts the log keeps beside its records (one small
// entry per event, in order) and allocates nothing in the common case.

#include <string>

#include "core/json.hpp"
#include "rules/engine_events.hpp"

namespace zel {

struct ScoreMetrics {
  double musicality = 0.0;
  double execution = 0.0;
  double flow = 0.0;
  double variety = 0.0;
  double composition = 0.0;

  bool operator==(const ScoreMetrics&) const = default;
};

struct ScoreResult {
  std::string rules_version;
  double total = 0.0;
  ScoreMetrics metrics;
  int accepted_commands = 0;
  int executed_moves = 0;
  int crashes = 0;

  // {rules_version, total, metrics {musicality, execution, flow, variety,
  // composition}, accepted_commands, executed_moves, crashes}
  Json to_json() const;
  bool operator==(const ScoreResult&) const = default;
};

class ScoreRules {
 public:
  static constexpr const char* RULES_VERSION = "0.1.0";
  static constexpr double WEIGHT_MUSICALITY = 0.3;
  static constexpr double WEIGHT_EXECUTION = 0.25;
  static constexpr double WEIGHT_FLOW = 0.2;
  static constexpr double WEIGHT_VARIETY = 0.15;
  static constexpr double WEIGHT_COMPOSITION = 0.1;
  static constexpr double REPEAT_MULTIPLIERS[4] = {1.0, 0.7, 0.45, 0.25};
  static constexpr int REPEAT_LOOKBACK = 4;
  static constexpr double CRASH_PENALTY = 15.0;
  static constexpr double FAMILY_COUNT = 4.0;

  static ScoreResult compute(const EventLog& events);
};

}  // namespace zel
