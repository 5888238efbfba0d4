#pragma once
// A small body model of the windmill: balance and fatigue, and from them the leg spread, knee
// flexion, hip height, spin speed and rotation phase the dancer drifts toward, beat by beat.
// The windmill leg hold feeds it the combo engine's balance and reads balance and fatigue back.
#include <string>
#include <vector>

#include "core/json.hpp"

namespace zel {

class WindmillBodyState {
 public:
  static constexpr double BALANCE_MAX = 100.0;
  static constexpr double BALANCE_REGEN_PER_BEAT = 4.0;
  static constexpr double SPREAD_BASE = 85.0;  // degrees
  static constexpr double KNEE_BASE = 2.0;     // degrees
  static constexpr double SPREAD_PER_ROTATION = 1.5;
  static constexpr double SPREAD_MAX_ROTATIONS = 6.0;
  static constexpr double SPREAD_FATIGUE = 40.0;
  static constexpr double SPREAD_BALANCE = 35.0;
  static constexpr double KNEE_FATIGUE = 18.0;
  static constexpr double KNEE_BALANCE = 12.0;
  static constexpr double HIP_FATIGUE = -0.06;  // m
  static constexpr double SPEED_FATIGUE = 0.3;
  static constexpr double SPEED_BALANCE = 0.2;
  static constexpr double RATE_SPREAD = 0.45;  // per beat
  static constexpr double RATE_KNEE = 0.35;
  static constexpr double RATE_HIP = 0.25;
  static constexpr double RATE_SPEED = 0.6;

  double rotation_phase = 0.0;  // fraction of a turn, [0, 1)
  double rotation_direction = 1.0;
  double angular_velocity = 180.0;  // 180: one turn per rotation_beats
  double leg_spread = SPREAD_BASE;
  double knee_flexion = KNEE_BASE;
  double hip_height = 0.0;
  std::vector<std::string> active_supports;
  double balance = BALANCE_MAX;
  double fatigue = 0.0;  // 0-1
  int completed_rotations = 0;
  double rotation_beats = 2.0;

  void feed_engine_balance(double value) { set_balance(value); }
  void set_balance(double value);
  void set_fatigue(double value);
  // One step of `beats` (nothing for beats <= 0): fatigue builds with the spin speed, balance
  // regains less as fatigue grows, and the body approaches its targets.
  void advance(double beats);
  // advance() that leaves fatigue, balance and rotation phase as they were.
  void settle(double beats);
  void complete_rotation() { ++completed_rotations; }
  bool needs_recovery() const { return balance < 25.0 || fatigue > 0.85; }
  // {"spread_deg", "knee_deg", "hip_m"}: departures from the fresh body.
  Json modulation() const;
  // The fields, rounded for display and logs.
  Json snapshot() const;
};

}  // namespace zel
