#include "dancer/windmill_leg_hold.hpp"

#include <algorithm>
#include <cmath>

#include "dancer/rigid.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr int SCAN_STEPS = 12;
constexpr int BISECTIONS = 13;
// A leg whose animated lowest point lies above this guards at this height instead.
constexpr double FLOOR_CEILING = 0.065;
// Strain bends, degrees at full strain: the thighs about the spread axis, the knees about
// their hinges; left then right.
constexpr std::array<double, 2> SPREAD_DEG = {14.0, -10.0};
constexpr std::array<double, 2> KNEE_DEG = {12.0, 17.0};

std::string side_bone(std::string_view bone, std::string_view side) {
  return std::string(bone) + "." + std::string(side);
}

glm::vec3 unit(const glm::vec3& v) {
  const float l = glm::length(v);
  return l > 0.0f ? v / l : v;
}

// R(axis, degrees) applied before the transform's basis.
Xform turned(Xform t, const glm::vec3& axis, double degrees) {
  t.basis = glm::mat3_cast(glm::angleAxis(float(deg_to_rad(degrees)), axis)) * t.basis;
  return t;
}

}  // namespace

// --- config ----------------------------------------------------------------------------------

std::optional<LegHoldConfig> LegHoldConfig::from_json(const Json& r) {
  if (!r.is_object() || r.empty()) return std::nullopt;
  LegHoldConfig c;
  c.acquire_phase = json::get_num(r, "acquire_phase", c.acquire_phase);
  c.first_beats = json::get_num(r, "first_beats", c.first_beats);
  c.ramp_beats = json::get_num(r, "ramp_beats", c.ramp_beats);
  return c;
}

Json LegHoldConfig::to_json() const {
  return Json{{"acquire_phase", acquire_phase}, {"first_beats", first_beats}, {"ramp_beats", ramp_beats}};
}

// --- hold ------------------------------------------------------------------------------------

bool WindmillLegHold::capture(const Pose& pose) {
  const Xform* hips = pose.find("hips");
  if (!hips) return false;
  std::array<std::array<const Xform*, 3>, 2> legs{};
  for (size_t k = 0; k < 2; ++k) {
    legs[k] = {pose.find(side_bone("thigh", SIDES[k])), pose.find(side_bone("shin", SIDES[k])),
               pose.find(side_bone("foot", SIDES[k]))};
    for (const Xform* x : legs[k])
      if (!x) return false;
  }
  const glm::mat3 hips_inv = glm::inverse(hips->basis);
  std::array<glm::vec3, 2> thigh_dir{};
  for (size_t k = 0; k < 2; ++k) {
    const Xform &thigh = *legs[k][0], &shin = *legs[k][1], &foot = *legs[k][2];
    reference[k] = {hips->affine_inverse() * thigh, thigh.affine_inverse() * shin, shin.affine_inverse() * foot};
    const glm::vec3 upper = unit(shin.origin - thigh.origin);
    const glm::vec3 lower = unit(foot.origin - shin.origin);
    thigh_dir[k] = hips_inv * upper;
    const glm::vec3 hinge = glm::cross(upper, lower);
    const glm::vec3 axis = glm::length(hinge) > 0.012f ? glm::normalize(hinge) : unit(shin.basis[0]);
    knee_axes[k] = glm::inverse(thigh.basis) * axis;
  }
  const glm::vec3 n = glm::cross(thigh_dir[0], thigh_dir[1]);
  // Thighs captured side by side have no plane; the hips' own X axis stands in.
  spread_axis = glm::length(n) > 1e-6f ? glm::normalize(n) : glm::vec3(1, 0, 0);
  _captured = true;
  return true;
}

void WindmillLegHold::_bind(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler) {
  if (_bound_names == pose.bones() && _trees && _trees->sampler() == sampler.get()) return;
  _bound_names = pose.bones();
  _trees = std::make_unique<LowestMeshTrees>(sampler);
  for (size_t k = 0; k < 2; ++k) {
    Leg& leg = _legs[k];
    leg.hips = pose.index_of("hips");
    const std::vector<std::string> names = {side_bone("thigh", SIDES[k]), side_bone("shin", SIDES[k]),
                                            side_bone("foot", SIDES[k])};
    for (size_t b = 0; b < 3; ++b) leg.bones[b] = pose.index_of(names[b]);
    leg.lowest = LowestMeshQuery(*_trees, names, [&](const std::string& bone) { return pose.index_of(bone); });
    leg.baseline = leg.lowest;
  }
}

Pose WindmillLegHold::apply(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler, double weight,
                            double strain, bool floor_enabled) {
  Pose out;
  apply_into(pose, sampler, weight, strain, floor_enabled, out);
  return out;
}

void WindmillLegHold::apply_into(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler, double weight,
                                 double strain, bool floor_enabled, Pose& out) {
  out = pose;
  if (weight <= 0.0 || !_captured) return;
  _bind(pose, sampler);
  const float w = float(std::min(weight, 1.0));
  for (size_t k = 0; k < 2; ++k) {
    const Leg& leg = _legs[k];
    if (leg.hips < 0 || std::any_of(leg.bones.begin(), leg.bones.end(), [](int b) { return b < 0; })) continue;
    const Xform& hips = pose[size_t(leg.hips)];
    const Xform& thigh = pose[size_t(leg.bones[0])];
    const Xform& shin = pose[size_t(leg.bones[1])];
    const Xform& foot = pose[size_t(leg.bones[2])];
    const Xform held_thigh = turned(reference[k][0], spread_axis, SPREAD_DEG[k] * strain);
    const Xform held_shin = turned(reference[k][1], knee_axes[k], KNEE_DEG[k] * strain);
    const Xform& held_foot = reference[k][2];
    // At full weight the held transforms stand as they are.
    auto toward = [w](const Xform& parent, const Xform& child, const Xform& held) {
      return w >= 1.0f ? held : (parent.affine_inverse() * child).interpolate_with(held, w);
    };
    const Xform new_thigh = hips * toward(hips, thigh, held_thigh);
    const Xform new_shin = new_thigh * toward(thigh, shin, held_shin);
    const Xform new_foot = new_shin * toward(shin, foot, held_foot);
    out[size_t(leg.bones[0])] = new_thigh;
    out[size_t(leg.bones[1])] = new_shin;
    out[size_t(leg.bones[2])] = new_foot;
    if (floor_enabled && !leg.lowest.empty()) _guard(leg, out, pose, weight);
  }
}

void WindmillLegHold::_guard(const Leg& leg, Pose& held, const Pose& baseline, double weight) const {
  const std::array<Xform, 3> legx = {held[size_t(leg.bones[0])], held[size_t(leg.bones[1])],
                                     held[size_t(leg.bones[2])]};
  // The floor height is at most FLOOR_CEILING: a held leg clear of that band needs no guard,
  // whatever the animated leg does.
  const double clear = FLOOR_CEILING + FLOOR_BLEND;
  const double low = leg.lowest.lowest_of(legx, clear);
  if (low >= clear) return;
  const double floor_y = std::min(FLOOR_CEILING, leg.baseline.lowest(baseline.transforms(), FLOOR_CEILING));
  if (low >= floor_y + FLOOR_BLEND) return;

  const glm::vec3 hip = legx[0].origin;
  const glm::vec3 held_ray = unit(legx[2].origin - hip);
  const glm::vec3 safe_ray = unit(baseline[size_t(leg.bones[2])].origin - hip);
  glm::vec3 axis = glm::cross(held_ray, safe_ray);
  if (glm::dot(axis, axis) < 0.000001f) return;
  axis = glm::normalize(axis);

  const double deficit = floor_y - low;
  double rise = deficit;
  if (deficit < FLOOR_BLEND) {
    const double e = std::min(deficit + FLOOR_BLEND, 2.0 * FLOOR_BLEND);
    rise = e * e / (4.0 * FLOOR_BLEND);
  }
  rise *= weight;
  const double between = std::acos(std::clamp(double(glm::dot(held_ray, safe_ray)), -1.0, 1.0));
  const double limit = std::min(deg_to_rad(SWING_LIMIT), between);
  const double goal = low + rise;

  // The leg swung by an angle, and (to measure it) the probes of the swung bones: after a turn R
  // about the hip, a point's height is dot(R^T y, its position - hip) + hip.y, so each probe
  // takes u = R^T y in the bone's frame.
  std::array<Xform, 3> swung;
  auto swing = [&](double angle) {
    const glm::mat3 r = glm::mat3_cast(glm::angleAxis(float(angle), axis));
    const Xform turn(r, hip - r * hip);
    for (size_t k = 0; k < 3; ++k) swung[k] = turn * legx[k];
  };
  // u = R^T y = u0 + u1 cos + u2 sin (Rodrigues' formula for the turn by -angle), so each probe is
  // three fixed parts weighed by cos and sin of the angle, computed once per guard.
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  const glm::vec3 u0 = axis * axis.y, u1 = up - u0, u2 = -glm::cross(axis, up);
  std::array<std::array<LowestMeshQuery::Probe, 3>, 3> parts;  // [bone][u0, u1, u2]
  for (size_t k = 0; k < 3; ++k) {
    const glm::mat3& basis = legx[k].basis;
    const glm::vec3 arm = legx[k].origin - hip;
    const glm::vec3 us[3] = {u0, u1, u2};
    for (size_t j = 0; j < 3; ++j)
      parts[k][j] = {{glm::dot(basis[0], us[j]), glm::dot(basis[1], us[j]), glm::dot(basis[2], us[j])},
                     glm::dot(arm, us[j]) + (j == 0 ? hip.y : 0.0f)};
  }
  std::array<LowestMeshQuery::Probe, 3> probes;
  auto probe_at = [&](double angle) {
    const float c = std::cos(float(angle)), s = std::sin(float(angle));
    for (size_t k = 0; k < 3; ++k)
      probes[k] = {parts[k][0].d + parts[k][1].d * c + parts[k][2].d * s,
                   parts[k][0].h + parts[k][1].h * c + parts[k][2].h * s};
    return std::span<const LowestMeshQuery::Probe>(probes);
  };

  // Scan for the first step whose lowest point reaches the goal. Only whether it does matters
  // there: a step still under the goal is told by one point, usually the one found last time.
  double a = 0.0, b = 0.0;
  bool found = false;
  for (int i = 1; i <= SCAN_STEPS && !found; ++i) {
    b = limit * i / SCAN_STEPS;
    found = !leg.lowest.reaches_below(probe_at(b), goal);
    if (!found) a = b;
  }
  if (!found) {
    // No step reaches: the step that rose the most (none, 0, leaves the leg as held).
    double best_angle = 0.0, best_low = low;
    for (int i = 1; i <= SCAN_STEPS; ++i) {
      const double angle = limit * i / SCAN_STEPS;
      const double l = leg.lowest.lowest_of(probe_at(angle), goal);
      if (l > best_low) {
        best_low = l;
        best_angle = angle;
      }
    }
    swing(best_angle);
  } else {
    // The smallest angle found that lifts the lowest point by the rise.
    for (int i = 0; i < BISECTIONS; ++i) {
      const double mid = (a + b) / 2.0;
      if (!leg.lowest.reaches_below(probe_at(mid), goal)) {
        b = mid;
      } else {
        a = mid;
      }
    }
    swing(b);
  }
  for (size_t k = 0; k < 3; ++k) held[size_t(leg.bones[k])] = swung[k];
}

// --- modifier --------------------------------------------------------------------------------

WindmillLegHoldModifier::WindmillLegHoldModifier(std::string name) : SkeletonModifier(std::move(name)) {}

bool WindmillLegHoldModifier::configure(std::shared_ptr<const PoseSampler> sampler, const Json& config,
                                        std::string_view first_animation, double first_offset) {
  _sampler = std::move(sampler);
  const auto parsed = LegHoldConfig::from_json(config);
  _config = parsed.value_or(LegHoldConfig{});
  _ready = false;
  if (!parsed || !_sampler || !_sampler->has_animation(first_animation)) return false;
  const double at = _config.acquire_phase * _config.first_beats - first_offset;
  if (at < 0.0) return false;
  _hold = WindmillLegHold{};
  if (!_hold.capture(_sampler->pose(first_animation, at, true))) return false;
  _ready = true;
  return true;
}

void WindmillLegHoldModifier::begin_power() {
  _state = WindmillBodyState{};
  _strain = 0.0;
}

void WindmillLegHoldModifier::process_modification(Skeleton& s, double delta) {
  if (!_ready) return;
  const double beats = delta * bpm / 60.0;
  const double ramp = std::max(_config.ramp_beats, 0.01);
  _progress = sustaining ? std::min(_progress + beats / ramp, 1.0) : 0.0;
  weight = smoothstep(_progress);
  if (sustaining) {
    _state.feed_engine_balance(engine_balance);
    _state.advance(beats);
    const double penalty = (1.0 - _state.balance / WindmillBodyState::BALANCE_MAX) * 0.65 +
                           std::max(_state.fatigue - 0.1, 0.0) * 0.75;
    _strain += (std::clamp(penalty, 0.0, 1.0) - _strain) * (1.0 - std::exp(-0.85 * beats));
  }
  if (weight <= 0.0) return;

  const int n = s.bone_count();
  if (_skeleton != &s || !_names || int(_names->size()) != n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(s.bone_name(i));
    _names = std::make_shared<const BoneNames>(std::move(names));
    _pose = Pose(_names);
    _skeleton = &s;
    for (size_t k = 0; k < LEG_BONES.size(); ++k) _leg_bones[k] = s.find_bone(LEG_BONES[k]);
    // The hold reads the hips and the legs: those bones and their ancestors, parents first.
    std::vector<char> needed(size_t(n), 0);
    std::vector<int> reads(_leg_bones.begin(), _leg_bones.end());
    reads.push_back(s.find_bone("hips"));
    for (int b : reads)
      for (; b >= 0 && !needed[size_t(b)]; b = s.bone_parent(b)) needed[size_t(b)] = 1;
    _needed.clear();
    for (int b : s.dependency_order())
      if (needed[size_t(b)]) _needed.push_back(b);
  }
  // Only what the hold reads is posed (the rest of the pose is not looked at).
  for (int b : _needed) {
    const int p = s.bone_parent(b);
    _pose[size_t(b)] = p < 0 ? s.bone_pose(b) : _pose[size_t(p)] * s.bone_pose(b);
  }
  _hold.apply_into(_pose, _sampler, weight, _strain, floor_guard, _held);
  for (int b : _leg_bones) {
    if (b < 0) continue;
    const int p = s.bone_parent(b);
    const Xform local = p < 0 ? _held[size_t(b)] : _held[size_t(p)].affine_inverse() * _held[size_t(b)];
    s.set_bone_pose_position(b, local.origin);
    s.set_bone_pose_rotation(b, rotation_of(local.basis));
  }
}

}  // namespace zel
