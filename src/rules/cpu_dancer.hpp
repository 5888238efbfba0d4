#pragma once
// An artificial dancer that presses commands on a combo engine by itself: a scripted path of
// moves first, then weighted chance among the moves its profile allows, each press near the next
// whole beat with a human-like timing error. Its owner calls tick with the current beat.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/rng.hpp"
#include "rules/combo_engine.hpp"

namespace zel {

struct CpuCommand {
  std::string action;
  std::string modifier;
  std::string direction;
};

struct CpuProfile {
  std::vector<std::pair<std::string, std::string>> path;  // [command key, move id]
  double start_delay_beats = 1.0;
  double timing_sigma_ms = 40.0;
  std::array<double, 2> hold_beats{3.0, 6.0};
  std::vector<std::string> moves;
  std::string demo_move;
  double demo_bias = 0.0;
  std::int64_t max_repeat = 2;
  double variety = 0.5;
  double power_reserve = 3.0;

  // Every key optional; values of the wrong type keep their defaults.
  static CpuProfile from_dict(const Json& data);
  Json to_dict() const;
};

class CpuDancer {
 public:
  // Command key -> command, in this order.
  static const std::vector<std::pair<std::string_view, CpuCommand>> COMMANDS;
  static const CpuCommand* command_for(std::string_view key);

  CpuDancer(ComboEngine& engine, CpuProfile profile, std::uint64_t seed = 1);

  ComboEngine& engine;
  CpuProfile profile;
  Rng rng;
  std::vector<Ref<CommandEvent>> commands;  // every press's event, never cleared

  void reset(double beat);
  // The event of a press submitted in this call, else null.
  Ref<CommandEvent> tick(double beat);

  // Read-outs for tests and diagnostics.
  bool has_pending_press() const { return _pending.has_value(); }
  double pending_press_beat() const { return _press_beat; }
  double next_decision_beat() const { return _next_decision; }
  const std::vector<std::string>& history() const { return _history; }

 private:
  std::optional<CpuCommand> _choose();
  std::optional<CpuCommand> _weighted_choice(const std::string& anchor);

  std::optional<CpuCommand> _pending;
  double _press_beat = std::numeric_limits<double>::infinity();
  double _next_decision = 0.0;
  std::vector<std::string> _history;
  std::vector<std::pair<std::string, std::string>> _path;
};

}  // namespace zel
