// The windmill's body model: fatigue and balance beat by beat, the targets the body drifts
// toward, the rotation phase, and the values it reports.
#include <gtest/gtest.h>

#include "dancer/windmill_body_state.hpp"

namespace zel {
namespace {

TEST(WindmillBodyState, OneBeatFromFresh) {
  WindmillBodyState s;
  // The step starts from rest values: spread 85, knee 2, hip 0, speed 180, balance 100 and fatigue
  // 0.
  s.advance(1.0);
  // At the nominal speed of 180, fatigue grows by 0.012 x 1.5 per beat.
  EXPECT_NEAR(s.fatigue, 0.018, 1e-12);
  // The unclamped sum would be 100 + 4 - 12 x 0.018 = 103.784.
  EXPECT_DOUBLE_EQ(s.balance, 100.0);  // regain clamped at full
  const double f = 0.018;
  // Each value closes its rate's share of the gap to its target in one beat.
  EXPECT_NEAR(s.leg_spread, 85.0 + (85.0 - 40.0 * f - 85.0) * 0.45, 1e-9);
  EXPECT_NEAR(s.knee_flexion, 2.0 + (2.0 + 18.0 * f - 2.0) * 0.35, 1e-9);
  EXPECT_NEAR(s.hip_height, -0.06 * f * 0.25, 1e-12);
  const double speed = 180.0 + (180.0 * (1.0 - 0.3 * f) - 180.0) * 0.6;
  EXPECT_NEAR(s.angular_velocity, speed, 1e-9);
  // A turn takes two beats at 180, so this beat ends just short of half a turn, near 0.498.
  EXPECT_NEAR(s.rotation_phase, speed / 180.0 / 2.0, 1e-12);  // with the new speed
}

TEST(WindmillBodyState, BalanceFatigueAndRotationsShapeTheTargets) {
  struct Case {
    double balance, fatigue;
    int rotations;
    double beats;
  };
  // The second case drives balance below 0 and the third has more rotations than count. In the
  // last, four beats are long enough for every value to land on its target.
  const Case cases[] = {{50.0, 0.0, 0, 1.0}, {0.0, 0.5, 3, 0.5}, {20.0, 0.9, 10, 2.0}, {100.0, 1.0, 6, 4.0}};
  for (const Case& c : cases) {
    WindmillBodyState s;
    s.set_balance(c.balance);
    s.set_fatigue(c.fatigue);
    s.completed_rotations = c.rotations;
    s.advance(c.beats);
    // Order matters: fatigue grows first, balance then changes by the new fatigue, and the targets
    // use both new values. Balance gains only while fatigue is under 1/3; from 20 with fatigue
    // 0.936, two beats leave 5.536.
    const double f = std::min(c.fatigue + 0.012 * c.beats * 1.5, 1.0);
    const double bal = std::clamp(c.balance + (4.0 - 12.0 * f) * c.beats, 0.0, 100.0);
    const double b = bal / 100.0;
    // Rotations widen the spread by 1.5 degrees each up to six, so ten still give 9.
    const double comfort = std::min(c.rotations, 6) * 1.5;
    // The share is capped at 1 so that a long step stops at the target: 0.6 x 2 beats would
    // otherwise overshoot by a fifth of the gap.
    auto approach = [&](double v, double t, double r) { return v + (t - v) * std::min(r * c.beats, 1.0); };
    SCOPED_TRACE(c.balance);
    EXPECT_NEAR(s.fatigue, f, 1e-12);
    EXPECT_NEAR(s.balance, bal, 1e-9);
    EXPECT_NEAR(s.leg_spread, approach(85.0, 85.0 + comfort - 40.0 * f - 35.0 * (1.0 - b), 0.45), 1e-9);
    EXPECT_NEAR(s.knee_flexion, approach(2.0, 2.0 + 18.0 * f + 12.0 * (1.0 - b), 0.35), 1e-9);
    EXPECT_NEAR(s.hip_height, approach(0.0, -0.06 * f, 0.25), 1e-12);
    EXPECT_NEAR(s.angular_velocity, approach(180.0, 180.0 * (1.0 - 0.3 * f) * (1.0 - 0.2 * (1.0 - b)), 0.6), 1e-9);
    EXPECT_GE(s.rotation_phase, 0.0);
    EXPECT_LT(s.rotation_phase, 1.0);
  }
}

TEST(WindmillBodyState, PhaseWrapsBothWaysAndSettleKeepsTheMeters) {
  WindmillBodyState s;
  s.rotation_direction = -1.0;
  s.advance(0.5);
  // Half a beat backwards is about -0.25 of a turn, which wraps to about 0.75.
  EXPECT_GT(s.rotation_phase, 0.5);  // ran backwards past 0
  EXPECT_LT(s.rotation_phase, 1.0);

  WindmillBodyState t;
  t.set_balance(40.0);
  t.set_fatigue(0.3);
  t.rotation_phase = 0.25;
  // Balance, fatigue and phase must come back exactly equal, although two beats pass for the pose.
  t.settle(2.0);
  EXPECT_EQ(t.balance, 40.0);
  EXPECT_EQ(t.fatigue, 0.3);
  EXPECT_EQ(t.rotation_phase, 0.25);
  EXPECT_LT(t.leg_spread, 85.0);  // the body itself still moved

  WindmillBodyState idle;
  // Zero or negative beats must change neither fatigue nor phase.
  idle.advance(0.0);
  idle.advance(-1.0);
  EXPECT_EQ(idle.fatigue, 0.0);
  EXPECT_EQ(idle.rotation_phase, 0.0);
}

TEST(WindmillBodyState, ClampsRecoveryAndReports) {
  WindmillBodyState s;
  // The argument is a level, not a change: -5 gives 0 where a change from 100 would give 95.
  s.feed_engine_balance(-5.0);
  EXPECT_EQ(s.balance, 0.0);
  s.set_balance(150.0);
  EXPECT_EQ(s.balance, 100.0);
  s.set_fatigue(2.0);
  EXPECT_EQ(s.fatigue, 1.0);
  s.set_fatigue(-1.0);
  EXPECT_EQ(s.fatigue, 0.0);

  struct Case {
    double balance, fatigue;
    bool recover;
  };
  // Either limit alone triggers recovery, and both are strict: exactly 25 balance with 0.85
  // fatigue does not.
  for (const Case& c : {Case{25.0, 0.85, false}, Case{24.9, 0.0, true}, Case{100.0, 0.86, true}}) {
    s.set_balance(c.balance);
    s.set_fatigue(c.fatigue);
    EXPECT_EQ(s.needs_recovery(), c.recover) << c.balance << " " << c.fatigue;
  }

  WindmillBodyState r;
  r.leg_spread = 80.04;
  r.knee_flexion = 3.5;
  r.hip_height = -0.0123;
  r.angular_velocity = 171.26;
  r.rotation_phase = 0.12345;
  r.balance = 63.26;
  r.fatigue = 0.4567;
  // Counting a rotation leaves the phase alone, as the snapshot below still shows 0.123.
  r.complete_rotation();
  r.complete_rotation();
  // Modulation is the unrounded offset from spread 85 and knee 2. The texts are compared, so the
  // spread is written as the same subtraction to get the same double.
  EXPECT_EQ(json::dump(r.modulation()), json::dump(Json{{"spread_deg", 80.04 - 85.0}, {"knee_deg", 1.5}, {"hip_m", -0.0123}}));
  const Json snap = r.snapshot();
  // The snapshot rounds phase, hip height and fatigue to three decimals, and speed, spread and
  // balance to one.
  EXPECT_DOUBLE_EQ(snap["rotation_phase"].get<double>(), 0.123);
  EXPECT_DOUBLE_EQ(snap["angular_velocity"].get<double>(), 171.3);
  EXPECT_DOUBLE_EQ(snap["leg_spread"].get<double>(), 80.0);
  EXPECT_DOUBLE_EQ(snap["hip_height"].get<double>(), -0.012);
  EXPECT_DOUBLE_EQ(snap["balance"].get<double>(), 63.3);
  EXPECT_DOUBLE_EQ(snap["fatigue"].get<double>(), 0.457);
  EXPECT_EQ(snap["completed_rotations"], 2);
  EXPECT_EQ(snap["active_supports"], Json::array());
  EXPECT_EQ(snap["rotation_direction"], 1.0);
}

}  // namespace
}  // namespace zel
