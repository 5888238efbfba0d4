#pragma once
// Floor-contact maths with no frame state: the weight of a contact window at a clip time, the
// gate that admits a pin only near the floor and when slow, how far the hips must rise so every
// region's limb can reach its target height, a two-bone inverse-kinematics solve and its
// application to a limb's bones, and LiftFilter, the critically damped spring that smooths the
// hips lift from frame to frame.
//
// Heights are in skeleton space: +Y up, the floor is y = 0. Window times are fractions of the
// clip's length and never wrap round the loop point.
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "engine/math/xform.hpp"

namespace zel {

// The indices, positions and end bone of a region's limb, as the floor-contact layer solves it.
struct ContactIk {
  std::array<glm::vec3, 3> pos{};  // global positions of the first three chain bones
  std::array<int, 3> idx{-1, -1, -1};
  std::string end;   // name of the chain's last bone (the pin's target)
  int end_idx = -1;  // its index
};

// One region handled in a floor-contact pass (also the input of solve_frame).
struct ContactPartEntry {
  std::string name;
  bool has_chain = false;           // false: "chain" and "ik" are empty
  std::array<glm::vec3, 3> chain{};  // root, middle and end joint positions before the lift
  ContactIk ik;
  double need_m = 0.0;     // signed correction wanted, metres (positive = up)
  double weight = 1.0;
  double surface_y = 0.0;  // the region's lowest mesh point above the floor
  double pin = 0.0;        // smoothed pin weight
  double guard = 0.0;
  std::string mode = "guard";  // "pin" when pin > 0.001

  Json to_json() const;
};

struct TwoBoneSolution {
  glm::vec3 b{0.0f};  // new middle joint
  glm::vec3 c{0.0f};  // new end
  bool ok = false;
  glm::vec3 residual{0.0f};  // what the limb cannot cover, along the reach direction
};

// How far a limb's end can move straight up or down with its root fixed.
struct ReachSlack {
  double raise = 0.0;
  double lower = 0.0;
};

// Region -> metres, in the order regions were solved.
using RegionAmounts = std::vector<std::pair<std::string, double>>;

struct LiftSolve {
  double lift = 0.0;
  RegionAmounts limb_raise;  // what each limb absorbs
  RegionAmounts residual;    // what remains unabsorbed, only above 0.00001 m
};

class ContactSolver {
 public:
  static constexpr std::string_view MODE_PIN = "pin";
  static constexpr std::string_view MODE_GUARD = "guard";

  // Weight 0-1 of a window {"start", "end"} (start 0 and end = start when absent) at clip
  // fraction t, with smoothstep ramps of `ramp` outside each edge. No wrap at the loop point.
  static double window_weight(double t, const Json& window, double ramp);
  static double window_weight(double t, double start, double end, double ramp);
  // Open (1) near the floor and slow, shut (0) from gate_high above the clearance or from
  // gate_speed. A zero gate_high or gate_speed shuts the gate at that edge at once.
  static double geometry_gate(double surface_y, double speed, double gate_high, double gate_speed);
  static double need(double surface_y, double clearance) { return clearance - surface_y; }
  // a, b, e: a limb's root, middle joint and end.
  static ReachSlack reach_slack(const glm::vec3& a, const glm::vec3& b, const glm::vec3& e);
  // The least hips lift that lets every weighted region's limb reach its height, capped where a
  // pinned region would be lifted off its target by more than `float_budget`; never negative.
  // Reads each entry's name, weight, need_m, chain and mode.
  static LiftSolve solve_frame(const std::vector<ContactPartEntry>& parts, double float_budget = 0.03);
  // The same into `out`, reusing its storage.
  static void solve_frame(const std::vector<ContactPartEntry>& parts, double float_budget, LiftSolve& out);
  // Middle joint and end of a two-bone limb reaching for target; the bend follows the current
  // middle joint, nudged toward `bias`. Refused (ok false, nothing moved) when the target
  // coincides with the root or a bone has no length.
  static TwoBoneSolution two_bone_ik(const glm::vec3& a, const glm::vec3& b, const glm::vec3& e,
                                     const glm::vec3& target, const glm::vec3& bias = glm::vec3(0.0f));
  // Globals from locals (parents before children).
  static std::vector<Xform> forward_kinematics(const std::vector<Xform>& local, const std::vector<int>& parents);
  static void forward_kinematics(const std::vector<Xform>& local, const std::vector<int>& parents,
                                 std::vector<Xform>& global);
  // Turns the limb upper -> lower -> end toward target (its end taking target's rotation): rewrites
  // the three bones' local bases; positions stay, globals are the caller's to recompute. The
  // bend is biased toward the upper bone's global Z axis times pole_sign.
  static void apply_limb_ik(std::vector<Xform>& local, const std::vector<Xform>& global, const std::vector<int>& parents,
                            int upper, int lower, int end, const Xform& target, double pole_sign = 1.0);
  // Smoothstep from a to b; when b <= a a step: 1 from a on, 0 below.
  static double ramp(double t, double a, double b);
};

// The hips lift's critically damped spring, with speed and acceleration limits; never negative.
class LiftFilter {
 public:
  double value = 0.0;     // m
  double velocity = 0.0;  // m/s
  double max_speed = 1.2;
  double max_accel = 40.0;
  double stiffness = 110.0;

  double step(double target, double dt);
  void reset() { value = velocity = 0.0; }
};

}  // namespace zel
