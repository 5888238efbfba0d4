/*
 * Steps a small model in which fatigue drains balance, and both set targets that the pose and spin
 * ease toward. The order inside a step matters: fatigue feeds balance, the two feed the targets,
 * and the eased speed then moves the phase. Completed rotations come from the caller; a phase wrap
 * does not count one.
 */
#include "dancer/windmill_body_state.hpp"

#include <algorithm>

#include "core/numbers.hpp"

namespace zel {

namespace {

// The clamp makes a long step land on the target instead of overshooting: rate 0.6 over 2 beats
// gives 1.2, used as 1.
double approach(double v, double target, double rate) { return v + (target - v) * std::clamp(rate, 0.0, 1.0); }

}  // namespace

void WindmillBodyState::set_balance(double value) { balance = std::clamp(value, 0.0, BALANCE_MAX); }

void WindmillBodyState::set_fatigue(double value) { fatigue = std::clamp(value, 0.0, 1.0); }

void WindmillBodyState::advance(double beats) {
  // Written as a negation so that NaN is turned away too.
  if (!(beats > 0.0)) return;
  fatigue = std::clamp(fatigue + 0.012 * beats * (0.5 + angular_velocity / 180.0), 0.0, 1.0);
  // The gain reaches zero at fatigue 1/3 and turns into a loss above it: at fatigue 1 it is 4 - 12
  // = -8 per beat.
  balance = std::clamp(balance + (BALANCE_REGEN_PER_BEAT - 12.0 * fatigue) * beats, 0.0, BALANCE_MAX);
  const double b = balance / BALANCE_MAX, f = fatigue;
  const double comfort = std::min(double(completed_rotations), SPREAD_MAX_ROTATIONS) * SPREAD_PER_ROTATION;
  // From 94 degrees when fresh after six or more rotations (85 + 9) down to 10 with none, full
  // fatigue and no balance (85 - 40 - 35).
  const double spread_target = SPREAD_BASE + comfort - SPREAD_FATIGUE * f - SPREAD_BALANCE * (1.0 - b);
  const double knee_target = KNEE_BASE + KNEE_FATIGUE * f + KNEE_BALANCE * (1.0 - b);
  const double hip_target = HIP_FATIGUE * f;
  const double speed_target = 180.0 * (1.0 - SPEED_FATIGUE * f) * (1.0 - SPEED_BALANCE * (1.0 - b));
  leg_spread = approach(leg_spread, spread_target, RATE_SPREAD * beats);
  knee_flexion = approach(knee_flexion, knee_target, RATE_KNEE * beats);
  hip_height = approach(hip_height, hip_target, RATE_HIP * beats);
  angular_velocity = approach(angular_velocity, speed_target, RATE_SPEED * beats);
  // At speed 180 and 2 beats per rotation, one beat adds 0.5. The modulo also wraps a negative
  // direction back into range.
  rotation_phase = fposmod(rotation_phase + rotation_direction * angular_velocity / 180.0 * beats / rotation_beats, 1.0);
  if (rotation_phase >= 1.0) rotation_phase = 0.0;  // a tiny negative step rounds up to the modulus
}

void WindmillBodyState::settle(double beats) {
  const double f = fatigue, b = balance, phase = rotation_phase;
  // The pose and speed keep their eased values, whose targets came from the stepped fatigue and
  // balance, not the saved ones.
  advance(beats);
  fatigue = f;
  balance = b;
  rotation_phase = phase;
}

Json WindmillBodyState::modulation() const {
  return Json{{"spread_deg", leg_spread - SPREAD_BASE}, {"knee_deg", knee_flexion - KNEE_BASE}, {"hip_m", hip_height}};
}

Json WindmillBodyState::snapshot() const {
  Json supports = Json::array();
  for (const auto& s : active_supports) supports.push_back(s);
  return Json{{"rotation_phase", snap(rotation_phase, 0.001)},
              {"rotation_direction", rotation_direction},
              {"angular_velocity", snap(angular_velocity, 0.1)},
              {"leg_spread", snap(leg_spread, 0.1)},
              {"knee_flexion", snap(knee_flexion, 0.1)},
              {"hip_height", snap(hip_height, 0.001)},
              {"active_supports", supports},
              {"balance", snap(balance, 0.1)},
              {"fatigue", snap(fatigue, 0.001)},
              {"completed_rotations", completed_rotations}};
}

}  // namespace zel
