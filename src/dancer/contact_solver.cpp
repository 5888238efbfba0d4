/*
 * Turns wanted floor corrections into one hips lift plus a share per limb, and bends limbs toward
 * targets. reach_slack measures how far a limb's end can move vertically; solve_frame bounds the
 * lift with that and splits what remains, and LiftFilter follows a target lift over time.
 * apply_limb_ik needs globals that match its locals, gets joint positions from two_bone_ik and
 * writes them back as local rotations. ContactSolver's functions keep nothing between calls;
 * LiftFilter carries its value and velocity from step to step.
 */
#include "dancer/contact_solver.hpp"

#include <algorithm>
#include <cmath>

#include "dancer/rigid.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

Json vec_json(const glm::vec3& v) { return Json::array({v.x, v.y, v.z}); }

}  // namespace

Json ContactPartEntry::to_json() const {
  Json chain_json = Json::array();
  Json ik_json = Json::object();
  if (has_chain) {
    Json pos = Json::array(), idx = Json::array();
    for (int k = 0; k < 3; ++k) {
      chain_json.push_back(vec_json(chain[size_t(k)]));
      pos.push_back(vec_json(ik.pos[size_t(k)]));
      idx.push_back(ik.idx[size_t(k)]);
    }
    ik_json = Json{{"pos", pos}, {"idx", idx}, {"end", ik.end}};
  }
  return Json{{"name", name},     {"chain", chain_json}, {"ik", ik_json}, {"need_m", need_m}, {"weight", weight},
              {"surface_y", surface_y}, {"pin", pin},    {"guard", guard}, {"mode", mode}};
}

double ContactSolver::window_weight(double t, const Json& window, double ramp) {
  // A window with no end collapses to the instant start, yet a positive ramp still makes it a bump
  // reaching that far to either side.
  const double start = json::get_num(window, "start", 0.0);
  return window_weight(t, start, json::get_num(window, "end", start), ramp);
}

double ContactSolver::window_weight(double t, double start, double end, double ramp) {
  // Widening first keeps full weight across the whole given window. For 0.4 to 0.6 with ramp 0.1,
  // t = 0.35 lies 0.05 past the widened start 0.3, so the weight is smoothstep of 0.5, which is
  // 0.5.
  if (ramp > 0.0) {
    start -= ramp;
    end += ramp;
  }
  if (t < start || t > end) return 0.0;
  if (ramp <= 0.0) return 1.0;
  return std::min(smoothstep(0.0, 1.0, (t - start) / ramp), smoothstep(0.0, 1.0, (end - t) / ramp));
}

double ContactSolver::geometry_gate(double surface_y, double speed, double gate_high, double gate_speed) {
  // A point below the floor counts as touching it. With gate_high 0.1 this factor is 1 up to 0.05,
  // 0.5 at 0.075 and 0 from 0.1.
  const double near = 1.0 - smoothstep(gate_high / 2.0, gate_high, std::max(surface_y, 0.0));
  const double still = 1.0 - smoothstep(0.6 * gate_speed, gate_speed, std::fabs(speed));
  return std::clamp(near * still, 0.0, 1.0);
}

ReachSlack ContactSolver::reach_slack(const glm::vec3& a, const glm::vec3& b, const glm::vec3& e) {
  const glm::dvec3 da(a), db(b), de(e);
  const double reach = glm::length(db - da) + glm::length(de - db);
  const glm::dvec3 v = de - da;
  // Half the chord that the vertical line through the end cuts from the sphere of full reach
  // around the root. Bones of 0.45 each with the end 0.8 straight below the root give high 0.9, so
  // 0.1 is left to lower.
  const double high = std::sqrt(std::max(reach * reach - (v.x * v.x + v.z * v.z), 0.0));
  return {std::max(high - v.y, 0.0), std::max(v.y + high, 0.0)};
}

LiftSolve ContactSolver::solve_frame(const std::vector<ContactPartEntry>& parts, double float_budget) {
  LiftSolve out;
  solve_frame(parts, float_budget, out);
  return out;
}

void ContactSolver::solve_frame(const std::vector<ContactPartEntry>& parts, double float_budget, LiftSolve& out) {
  out.limb_raise.clear();
  out.residual.clear();
  double lower_bound = 0.0, upper_bound = INF;
  struct Kept {
    const ContactPartEntry* part;
    double want, raise, lower;
  };
  // Regions are few (a body has about a dozen); a fixed buffer keeps the solve off the heap.
  constexpr size_t BUFFER = 32;
  std::array<Kept, BUFFER> buffer;
  std::vector<Kept> overflow;
  size_t kept = 0;
  for (const ContactPartEntry& p : parts) {
    const double w = std::clamp(p.weight, 0.0, 1.0);
    // Written as a negated test so that a NaN weight is skipped too.
    if (!(w > 0.0)) continue;
    const double want = p.need_m * w;
    if (!p.has_chain) {
      lower_bound = std::max(lower_bound, want);
      continue;
    }
    const ReachSlack slack = reach_slack(p.chain[0], p.chain[1], p.chain[2]);
    // The limb covers up to slack.raise itself and the hips must supply the rest: want 0.05 with
    // raise 0.02 demands a lift of 0.03.
    lower_bound = std::max(lower_bound, want - slack.raise);
    if (p.mode == MODE_PIN) upper_bound = std::min(upper_bound, want + slack.lower);
    const Kept k{&p, want, slack.raise, slack.lower};
    if (kept < BUFFER) {
      buffer[kept] = k;
    } else {
      overflow.push_back(k);
    }
    ++kept;
  }
  // Pins win over the other demands once the budget is spent. A pin with want 0 and lower 0.01
  // caps the lift at 0.04 for a budget of 0.03, even if another region asks for 0.06.
  out.lift = std::max(std::min(lower_bound, upper_bound + float_budget), 0.0);
  for (size_t i = 0; i < kept; ++i) {
    const Kept& k = i < BUFFER ? buffer[i] : overflow[i - BUFFER];
    const double rest = k.want - out.lift;
    // A negative rest means the hips rose past this region's want, so its limb must reach down by
    // the difference. Both slacks are at least 0, which keeps the clamp's bounds in order.
    const double room = rest >= 0.0 ? k.raise : k.lower;
    const double absorbed = std::clamp(rest, -room, room);
    out.limb_raise.emplace_back(k.part->name, absorbed);
    if (std::fabs(rest - absorbed) > 0.00001) out.residual.emplace_back(k.part->name, rest - absorbed);
  }
}

TwoBoneSolution ContactSolver::two_bone_ik(const glm::vec3& a_, const glm::vec3& b_, const glm::vec3& e_,
                                           const glm::vec3& target_, const glm::vec3& bias_) {
  const glm::dvec3 a(a_), b(b_), e(e_), target(target_), bias(bias_);
  const double l1 = glm::length(b - a), l2 = glm::length(e - b), dist = glm::length(target - a);
  if (dist < 0.000001 || l1 < 0.000001 || l2 < 0.000001) return {b_, e_, false, target_ - a_};
  // A limb shorter than the margins has a single reachable distance: the upper clamp.
  const double d = std::min(std::max(dist, std::fabs(l1 - l2) + 0.0001), l1 + l2 - 0.0001);
  const glm::dvec3 dir = (target - a) / dist;
  // The part of the upper bone at right angles to the reach direction shows which way the limb
  // bends now. It shrinks to nothing as the limb straightens, and then the bias decides.
  glm::dvec3 pole = (b - a) - dir * glm::dot(b - a, dir);
  if (glm::length(bias) > 0.0) {
    pole += 0.02 * glm::normalize(bias);
    pole -= dir * glm::dot(pole, dir);
  }
  // Without a usable bend, any direction perpendicular to dir will do. The cross product vanishes
  // when dir is vertical, where the X axis serves instead.
  if (glm::length(pole) < 0.000001) pole = glm::cross(glm::dvec3(0, 1, 0), dir);
  if (glm::length(pole) < 0.000001) pole = glm::dvec3(1, 0, 0);
  pole = glm::normalize(pole);
  // Law of cosines: x is how far along dir the middle joint sits and h how far off that line.
  // Bones of 0.5 and 0.5 with d = 0.6 give x = 0.3 and h = 0.4.
  const double x = (l1 * l1 - l2 * l2 + d * d) / (2.0 * d);
  const double h = std::sqrt(std::max(l1 * l1 - x * x, 0.0));
  return {glm::vec3(a + dir * x + pole * h), glm::vec3(a + dir * d), true, glm::vec3(dir * (dist - d))};
}

std::vector<Xform> ContactSolver::forward_kinematics(const std::vector<Xform>& local, const std::vector<int>& parents) {
  std::vector<Xform> global;
  forward_kinematics(local, parents, global);
  return global;
}

void ContactSolver::forward_kinematics(const std::vector<Xform>& local, const std::vector<int>& parents,
                                       std::vector<Xform>& global) {
  global.resize(local.size());
  for (size_t i = 0; i < local.size(); ++i) {
    // A bone with no entry in parents is treated as a root.
    const int p = i < parents.size() ? parents[i] : -1;
    global[i] = p < 0 ? local[i] : global[size_t(p)] * local[i];
  }
}

void ContactSolver::apply_limb_ik(std::vector<Xform>& local, const std::vector<Xform>& global,
                                  const std::vector<int>& parents, int upper, int lower, int end,
                                  const Xform& target, double pole_sign) {
  const glm::vec3 a = global[size_t(upper)].origin, b = global[size_t(lower)].origin, e = global[size_t(end)].origin;
  const glm::vec3 bias = global[size_t(upper)].basis[2] * float(pole_sign);
  const TwoBoneSolution s = two_bone_ik(a, b, e, target.origin, bias);
  if (!s.ok) return;
  const glm::quat r1 = shortest_arc(b - a, s.b - a);
  // The lower bone has already been carried along by r1, so r2 is only the extra turn at the
  // middle joint.
  const glm::quat r2 = shortest_arc(r1 * (e - b), s.c - s.b);
  const glm::mat3 new_upper = glm::mat3_cast(r1) * global[size_t(upper)].basis;
  const glm::mat3 new_lower = glm::mat3_cast(r2 * r1) * global[size_t(lower)].basis;
  const int parent = parents[size_t(upper)];
  const glm::mat3 parent_basis = parent >= 0 ? global[size_t(parent)].basis : glm::mat3(1.0f);
  // New global bases are converted back to locals by removing the parent's basis. The next two
  // lines use new_upper and new_lower for that, so lower must be a direct child of upper, and end
  // of lower.
  local[size_t(upper)].basis = orthonormal_basis(glm::inverse(parent_basis) * new_upper);
  local[size_t(lower)].basis = orthonormal_basis(glm::inverse(new_upper) * new_lower);
  local[size_t(end)].basis = orthonormal_basis(glm::inverse(new_lower) * target.basis);
}

double ContactSolver::ramp(double t, double a, double b) {
  if (b <= a) return t >= a ? 1.0 : 0.0;
  return smoothstep(a, b, t);
}

double LiftFilter::step(double target, double dt) {
  if (dt <= 0.0) return value;
  // min/max rather than clamp: a limit read from data may be negative.
  auto limit = [](double x, double m) { return std::min(std::max(x, -m), m); };
  // For a spring of unit mass, 2 * sqrt(stiffness) is the damping that settles fastest without
  // oscillating. At the default 110, a target 0.1 above a resting value asks for 11 m/s².
  const double accel =
      limit(stiffness * (target - value) - 2.0 * std::sqrt(std::max(stiffness, 0.0)) * velocity, max_accel);
  velocity = limit(velocity + accel * dt, max_speed);
  value = std::max(0.0, value + velocity * dt);
  // Drops downward speed at the zero stop, so the next rise does not first have to cancel it.
  if (value == 0.0) velocity = std::max(velocity, 0.0);
  return value;
}

}  // namespace zel
