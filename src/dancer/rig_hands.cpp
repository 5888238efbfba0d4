/*
 * Measures each hand of a skeleton at rest, turns pose data into joint rotations, and bends poses
 * to reduce finger overlap. describe builds the HandRig that the later steps read. pose_params
 * fills a HandPoseParams, flex_delta turns weighted params into angles from rest, and rotation_for
 * makes rotations of them. chain_points multiplies these down a finger, and pair_depths and extras
 * turn the resulting points into overlap. solve_pose repeats that same path while changing one
 * angle at a time.
 */
#include "dancer/rig_hands.hpp"

#include <algorithm>
#include <cmath>

#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/rig_bones.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr float RAD = float(PI / 180.0);
constexpr float DEG = float(180.0 / PI);

// joint counts from 0 but the bone names from 1: finger 1, joint 1, side L gives index_02.L.
std::string finger_bone(int finger, int joint, std::string_view side) {
  return strf("%s_0%d.%.*s", std::string(FINGERS[size_t(finger)]).c_str(), joint + 1, int(side.size()), side.data());
}

// Takes a skeleton-space direction into a bone's frame. The full inverse, rather than the
// transpose, keeps this right when the basis carries scale.
glm::vec3 inverse_dir(const glm::mat3& basis, const glm::vec3& v, const glm::vec3& fallback) {
  return unit_or(glm::inverse(basis) * v, fallback);
}

// Squared distance between segments p1-q1 and p2-q2 (closest points by clamped parameters).
float segment_distance_sq(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2, const glm::vec3& q2) {
  // Compared with squared lengths, so a segment up to about 1e-6 long is treated as a point and
  // never divided by.
  constexpr float EPS = 1e-12f;
  glm::vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
  float s = 0.0f, t = 0.0f;
  if (a <= EPS && e <= EPS) return glm::dot(r, r);
  if (a <= EPS) {
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    float c = glm::dot(d1, r);
    if (e <= EPS) {
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      float b = glm::dot(d1, d2);
      float denom = a * e - b * b;
      // Closest point on the first line, clamped to its segment. Parallel segments have a denom
      // near 0 and start from s = 0; the clamping of t below then corrects s.
      s = denom > EPS ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      // Once t is clamped, s must be solved again for that end point. For (0,0,0)-(1,0,0) and
      // (2,1,0)-(3,1,0), s = 0 gives t = -2; t becomes 0, s becomes 1 and the squared distance is
      // 2.
      if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  glm::vec3 diff = (p1 + d1 * s) - (p2 + d2 * t);
  return glm::dot(diff, diff);
}

// Penetration depth of every segment pair of PAIRS, in a fixed order (pair, i, j).
constexpr int PAIR_DEPTHS = int(RigHands::PAIRS.size()) * FINGER_JOINTS * FINGER_JOINTS;
using PairDepths = std::array<float, PAIR_DEPTHS>;

// Depth is the sum of the radii less the axis distance, so a gap is negative: index and middle
// reach 0.0185, and segments 0.015 apart give 0.0035. The slot k is pair * 9 + i * 3 + j.
PairDepths pair_depths(const HandPoints& pts) {
  PairDepths out{};
  int k = 0;
  for (const auto& pair : RigHands::PAIRS) {
    const ChainPoints& a = pts[size_t(pair[0])];
    const ChainPoints& b = pts[size_t(pair[1])];
    float reach = RigHands::RADIUS[size_t(pair[0])] + RigHands::RADIUS[size_t(pair[1])];
    for (int i = 0; i < FINGER_JOINTS; ++i)
      for (int j = 0; j < FINGER_JOINTS; ++j)
        out[size_t(k++)] = reach - std::sqrt(segment_distance_sq(a[size_t(i)], a[size_t(i) + 1], b[size_t(j)], b[size_t(j) + 1]));
  }
  return out;
}

// The part of each penetration that rest does not already have.
PairDepths extras(const PairDepths& pose, const PairDepths& rest) {
  PairDepths out{};
  // A gap at rest counts as 0, not as extra room: a pose depth of 0.004 gives 0.003 over a rest
  // depth of 0.001, but stays 0.004 over a rest gap of 0.005.
  for (int k = 0; k < PAIR_DEPTHS; ++k) out[size_t(k)] = pose[size_t(k)] - std::max(rest[size_t(k)], 0.0f);
  return out;
}

FingerOverlap worst_of(const PairDepths& extra) {
  FingerOverlap out;
  int best = -1;
  for (int k = 0; k < PAIR_DEPTHS; ++k) {
    if (extra[size_t(k)] > 0.0f && extra[size_t(k)] > out.m) {
      out.m = extra[size_t(k)];
      best = k;
    }
  }
  if (best >= 0) {
    // Undoes the packing of pair_depths, where 9 is FINGER_JOINTS squared: best = 14 gives pair 1,
    // i = 1, j = 2, so middle_2 × ring_3.
    const auto& pair = RigHands::PAIRS[size_t(best / 9)];
    int i = (best % 9) / 3, j = best % 3;
    out.pair = strf("%s_%d × %s_%d", std::string(FINGERS[size_t(pair[0])]).c_str(), i + 1,
                    std::string(FINGERS[size_t(pair[1])]).c_str(), j + 1);
  }
  return out;
}

// Squares let deep overlaps dominate while each overlapping pair still counts, so easing a pair
// that is not the worst also lowers the cost.
double cost_of(const PairDepths& extra) {
  double sum = 0.0;
  for (float e : extra)
    if (e > 0.0f) sum += double(e) * double(e);
  return sum;
}

ChainPoints finger_points(const HandRig& rig, int finger, const HandPoseParams& params) {
  // The mix only points at this local item, so it must not leave the function. Empty params give
  // zero deltas and hence the rest points.
  PoseMixItem item{&params, 1.0f};
  PoseMix mix(&item, 1);
  const FingerChain& chain = rig.chain(finger);
  std::array<float, FINGER_JOINTS> deltas{};
  float spread = 0.0f;
  for (int j = 0; j < FINGER_JOINTS; ++j) {
    JointDelta d = RigHands::flex_delta(chain[size_t(j)], finger, j, mix);
    deltas[size_t(j)] = d.flex;
    if (j == 0) spread = d.spread;
  }
  return RigHands::chain_points(rig._hand_rest, chain, deltas, 0.0f, spread);
}

// A missing key or a non-array leaves out untouched, which lets pose_params keep the shared
// values. A short array is filled up with 0 and extra entries are ignored.
bool read_triple(const Json& obj, std::string_view key, std::array<float, FINGER_JOINTS>& out) {
  const Json* a = json::find(obj, key);
  if (!a || !a->is_array()) return false;
  for (size_t j = 0; j < size_t(FINGER_JOINTS); ++j) out[j] = j < a->size() ? float(json::as_num((*a)[j])) : 0.0f;
  return true;
}

bool is_triple(const Json& obj, std::string_view key) {
  const Json* a = json::find(obj, key);
  if (!a || !a->is_array() || a->size() != size_t(FINGER_JOINTS)) return false;
  return std::all_of(a->begin(), a->end(), [](const Json& v) { return json::is_number(v); });
}

}  // namespace

bool RigHands::is_finger(std::string_view bone_name) {
  std::string_view base = bone_name;
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  // In index_01 the underscore is third from the end; the two characters after it are not checked
  // to be digits.
  if (base.size() < 4 || base[base.size() - 3] != '_') return false;
  return finger_index(base.substr(0, base.size() - 3)) >= 0;
}

int RigHands::finger_index(std::string_view finger) {
  for (int f = 0; f < FINGER_COUNT; ++f)
    if (FINGERS[size_t(f)] == finger) return f;
  return -1;
}

Json RigHands::load_poses(std::string_view path) {
  auto resolved = paths::packaged(path);
  if (!resolved) resolved = std::filesystem::path(path);
  auto data = json::load_object(*resolved);
  return data ? *data : Json::object();
}

std::map<std::string, HandRig> RigHands::describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                                  const std::vector<Xform>& rests) {
  std::map<std::string, HandRig> out;
  if (names.size() != rests.size() || names.size() != parents.size()) return out;
  const std::vector<Xform> globals = global_rests(parents, rests);
  for (std::string_view side : {"L", "R"}) {
    int hand = find_bone(names, strf("hand.%.*s", int(side.size()), side.data()));
    if (hand < 0) continue;
    std::array<std::array<int, FINGER_JOINTS>, FINGER_COUNT> bones{};
    bool complete = true;
    // The first missing bone ends both loops, and the side is then left out of the map.
    for (int f = 0; f < FINGER_COUNT && complete; ++f)
      for (int j = 0; j < FINGER_JOINTS && complete; ++j) {
        bones[size_t(f)][size_t(j)] = find_bone(names, finger_bone(f, j, side));
        complete = bones[size_t(f)][size_t(j)] >= 0;
      }
    if (!complete) continue;

    HandRig rig;
    rig._hand = hand;
    rig._hand_rest = globals[size_t(hand)];
    auto origin = [&](int f, int j) { return globals[size_t(bones[size_t(f)][size_t(j)])].origin; };
    auto base = [&](int f) { return origin(f, 0); };

    const glm::vec3 hand_dir = unit_or(base(MIDDLE) - rig._hand_rest.origin, {0, 1, 0});
    const glm::vec3 row = base(INDEX) - base(PINKY);
    // The sign of this cross product depends on the hand's handedness, so it is settled by the
    // rest curl: the last joints of the four fingers should lie on the positive side of their
    // knuckles.
    glm::vec3 n = unit_or(glm::cross(row, hand_dir), {0, 0, 1});
    float curl = 0.0f;
    for (int f = INDEX; f <= PINKY; ++f) curl += glm::dot(origin(f, 2) - base(f), n);
    if (curl < 0.0f) n = -n;
    glm::vec3 s = n;
    // A small turn about n moves a direction d along cross(n, d). If that leads away from the
    // index side, the axis is flipped so that positive spread goes toward the index.
    if (glm::dot(glm::cross(n, unit_or(origin(INDEX, 1) - base(INDEX), hand_dir)), row) < 0.0f) s = -s;

    for (int f = 0; f < FINGER_COUNT; ++f) {
      glm::vec3 previous = hand_dir;
      FingerChain& chain = rig.fingers[size_t(f)];
      for (int j = 0; j < FINGER_JOINTS; ++j) {
        const int bone = bones[size_t(f)][size_t(j)];
        const Xform& g = globals[size_t(bone)];
        FingerJoint& joint = chain[size_t(j)];
        joint.bone = bone;
        joint.rest = rests[size_t(bone)].rotation();
        joint.rest_origin = rests[size_t(bone)].origin;
        // The last joint has no child to aim at, so its direction is the bone's own Y axis, as in
        // chain_points.
        glm::vec3 dir = j + 1 < FINGER_JOINTS ? unit_or(origin(f, j + 1) - g.origin, previous)
                                              : unit_or(g.basis[1], previous);
        // Turning dir about cross(dir, n) moves it toward n, which makes positive flexion curl
        // toward the palm.
        glm::vec3 axis = unit_or(glm::cross(dir, n), g.basis[0]);
        // Signed angle from the previous segment, or from hand_dir at the knuckle. With previous
        // (0,1,0), n (0,0,1) and dir (0,0.866,0.5), axis is (1,0,0) and the result is +30.
        joint.rest_flex = DEG * std::atan2(glm::dot(glm::cross(previous, dir), axis), glm::dot(previous, dir));
        if (j == 0) {
          // Dropping the part along n keeps curl out of the sideways angle.
          glm::vec3 flat = unit_or(dir - n * glm::dot(dir, n), hand_dir);
          joint.rest_lateral = DEG * std::atan2(glm::dot(glm::cross(hand_dir, flat), s), glm::dot(hand_dir, flat));
        }
        // rotation_for applies its turns inside the rest rotation, so both axes are stored in the
        // bone's frame.
        joint.axis = inverse_dir(g.basis, axis, {1, 0, 0});
        joint.spread_axis = inverse_dir(g.basis, s, {0, 0, 1});
        // The tip reads chain[1].length, which the previous turn of this loop has already set.
        joint.length = j + 1 < FINGER_JOINTS ? glm::length(origin(f, j + 1) - g.origin) : TIP_FACTOR * chain[1].length;
        previous = dir;
      }
    }
    rig._palm_normal = inverse_dir(rig._hand_rest.basis, n, {0, 0, 1});

    // Thumb opposition: the first-joint axis that brings a curled thumb nearest the far side of
    // the palm, between the ring and pinky knuckles and a little off the palm.
    const glm::vec3 target = (base(RING) + base(PINKY)) * 0.5f + rig._hand_rest.basis * rig._palm_normal * 0.02f;
    // A copy whose outer joints keep the axes found above; only the first axis varies in the
    // search.
    FingerChain trial = rig.fingers[THUMB];
    const glm::mat3& thumb_basis = globals[size_t(trial[0].bone)].basis;
    const glm::mat3 thumb_inverse = glm::inverse(thumb_basis);
    float best = INFINITY;
    glm::vec3 best_axis = trial[0].axis;
    // Grid over the sphere in 6 degree steps: 60 headings from 0 to 354 and 29 elevations from -84
    // to 84. Opposite directions are both tried because they turn the thumb opposite ways.
    for (int ai = 0; ai < 60; ++ai) {
      const float a = float(ai * 6) * RAD;
      for (int bi = 0; bi < 29; ++bi) {
        const float b = float(-84 + bi * 6) * RAD;
        glm::vec3 dir(std::cos(b) * std::cos(a), std::sin(b), std::cos(b) * std::sin(a));
        trial[0].axis = unit_or(thumb_inverse * dir, {1, 0, 0});
        ChainPoints pts = chain_points(rig._hand_rest, trial, OPPOSITION_PROBE);
        float d = glm::length(pts[FINGER_JOINTS] - target);
        if (d < best) {
          best = d;
          best_axis = trial[0].axis;
        }
      }
    }
    FingerJoint& first = rig.fingers[THUMB][0];
    first.axis = best_axis;
    // flex_delta now takes the pose value as the whole turn from rest, matching how the probe
    // angles were applied during the fit.
    first.relative = true;
    first.rest_flex = 0.0f;
    first.opposition_miss_m = best;
    out.emplace(std::string(side), rig);
  }
  return out;
}

// A rest pose is complete without further fields; otherwise both triples need exactly three
// numbers.
bool RigHands::pose_complete(const Json& pose) {
  if (!pose.is_object()) return false;
  if (json::get_bool(pose, "rest")) return true;
  return is_triple(pose, "fingers") && is_triple(pose, "thumb") && json::is_number(pose.value("spread", Json())) &&
         json::is_number(pose.value("thumb_spread", Json()));
}

HandPoseParams RigHands::pose_params(const Json& pose) {
  HandPoseParams out;
  if (!pose.is_object() || json::get_bool(pose, "rest")) return out;
  out.empty = false;
  std::array<float, FINGER_JOINTS> fingers{}, thumb{};
  read_triple(pose, "fingers", fingers);
  read_triple(pose, "thumb", thumb);
  const float spread = float(json::get_num(pose, "spread"));
  out.fingers[THUMB].flex = thumb;
  out.fingers[THUMB].spread = float(json::get_num(pose, "thumb_spread")) * SPREAD_SIGN[THUMB];
  // The signs fan the fingers around the middle one: a spread of 10 gives index +10, middle 0,
  // ring -10 and pinky -15.
  for (int f = INDEX; f < FINGER_COUNT; ++f) {
    out.fingers[size_t(f)].flex = fingers;
    out.fingers[size_t(f)].spread = spread * SPREAD_SIGN[size_t(f)];
  }
  // Applied last so that it overrides the shared values. A flex array replaces all three angles,
  // and a spread still takes the finger's sign, so the middle finger stays at 0.
  const Json per = json::get_object(pose, "per_finger");
  for (int f = 0; f < FINGER_COUNT; ++f) {
    const Json* entry = json::find(per, FINGERS[size_t(f)]);
    if (!entry || !entry->is_object()) continue;
    read_triple(*entry, "flex", out.fingers[size_t(f)].flex);
    if (const Json* sp = json::find(*entry, "spread"); sp && json::is_number(*sp))
      out.fingers[size_t(f)].spread = float(json::as_num(*sp)) * SPREAD_SIGN[size_t(f)];
  }
  return out;
}

JointDelta RigHands::flex_delta(const FingerJoint& joint, int finger, int joint_index, PoseMix mix) {
  JointDelta out;
  const float r = joint.relative ? 0.0f : joint.rest_flex;
  for (const PoseMixItem& item : mix) {
    if (!item.params || item.params->empty) continue;
    const FingerParams& p = item.params->fingers[size_t(finger)];
    // Weights need not add up to 1; what is absent or empty leaves the joint nearer rest. With r =
    // 20, a pose value of 60 at weight 0.5 adds 20 degrees.
    out.flex += item.weight * (p.flex[size_t(joint_index)] - r);
    if (joint_index == 0) out.spread += item.weight * p.spread;
  }
  return out;
}

glm::quat RigHands::rotation_for(const FingerJoint& joint, int joint_index, float flex_deg, float spread_deg) {
  glm::quat q = glm::angleAxis(flex_deg * RAD, joint.axis);
  // Spread multiplies from the left, so it acts after flexion and its axis is not tilted by the
  // curl.
  if (joint_index == 0 && spread_deg != 0.0f) q = glm::angleAxis(spread_deg * RAD, joint.spread_axis) * q;
  return joint.rest * q;
}

glm::quat RigHands::local_rotation(const FingerJoint& joint, int finger, int joint_index, PoseMix mix) {
  JointDelta d = flex_delta(joint, finger, joint_index, mix);
  return rotation_for(joint, joint_index, d.flex, d.spread);
}

// The first joint's rest is local, so parent must be the frame that bone hangs from. Each t
// carries the bends of the joints before it.
ChainPoints RigHands::chain_points(const Xform& parent, const FingerChain& chain, const std::array<float, FINGER_JOINTS>& deltas,
                                   float extra_knuckle, float spread) {
  ChainPoints out{};
  Xform t = parent;
  for (int j = 0; j < FINGER_JOINTS; ++j) {
    const FingerJoint& joint = chain[size_t(j)];
    float flex = deltas[size_t(j)] + (j == 0 ? extra_knuckle : 0.0f);
    t = t * Xform::from(rotation_for(joint, j, flex, j == 0 ? spread : 0.0f), joint.rest_origin);
    out[size_t(j)] = t.origin;
  }
  out[FINGER_JOINTS] = out[FINGER_JOINTS - 1] + unit_or(t.basis[1], {0, 1, 0}) * chain[FINGER_JOINTS - 1].length;
  return out;
}

HandPoints RigHands::pose_points(const HandRig& rig, const HandPoseParams& params) {
  HandPoints out{};
  for (int f = 0; f < FINGER_COUNT; ++f) out[size_t(f)] = finger_points(rig, f, params);
  return out;
}

// Both point sets should come from the same rig, since depths are subtracted slot by slot.
FingerOverlap RigHands::overlap(const HandPoints& points, const HandPoints& rest_points) {
  return worst_of(extras(pair_depths(points), pair_depths(rest_points)));
}

double RigHands::overlap_cost(const HandPoints& points, const HandPoints& rest_points) {
  return cost_of(extras(pair_depths(points), pair_depths(rest_points)));
}

SolvedPose RigHands::solve_pose(const HandRig& rig, const HandPoseParams& params) {
  SolvedPose out;
  out.params = params;
  if (params.empty) return out;
  // The variables below point into this copy, so writing through them changes what finger_points
  // reads.
  HandPoseParams& p = out.params;
  const HandPoints rest_points = pose_points(rig, HandPoseParams{});
  const PairDepths rest_depths = pair_depths(rest_points);
  HandPoints pts = pose_points(rig, p);
  out.overlap_before = worst_of(extras(pair_depths(pts), rest_depths)).m;

  struct Variable {
    int finger;
    float* value;
    float limit;
    float start;
  };
  auto flex = [&](int f, int j) { return &p.fingers[size_t(f)].flex[size_t(j)]; };
  auto spread = [&](int f) { return &p.fingers[size_t(f)].spread; };
  // The middle finger has no entry and stays put as the reference for its neighbours. The start
  // values are filled in just after.
  std::array<Variable, 11> vars = {{
      {INDEX, spread(INDEX), SOLVE_LIMIT_SPREAD, 0},
      {RING, spread(RING), SOLVE_LIMIT_SPREAD, 0},
      {PINKY, spread(PINKY), SOLVE_LIMIT_SPREAD, 0},
      {THUMB, spread(THUMB), SOLVE_LIMIT_THUMB, 0},
      {THUMB, flex(THUMB, 0), SOLVE_LIMIT_THUMB, 0},
      {THUMB, flex(THUMB, 1), SOLVE_LIMIT_THUMB, 0},
      {INDEX, flex(INDEX, 1), SOLVE_LIMIT_FLEX, 0},
      {RING, flex(RING, 1), SOLVE_LIMIT_FLEX, 0},
      {PINKY, flex(PINKY, 1), SOLVE_LIMIT_FLEX, 0},
      {INDEX, flex(INDEX, 2), SOLVE_LIMIT_FLEX, 0},
      {RING, flex(RING, 2), SOLVE_LIMIT_FLEX, 0},
  }};
  for (Variable& v : vars) v.start = *v.value;

  auto cost = [&]() {
    // Weighs overlap against drift from the given pose: one pair 0.001 deep costs 0.1, about as
    // much as moving one angle by 16 degrees, while 5 degrees costs 0.01.
    double c = cost_of(extras(pair_depths(pts), rest_depths)) * 100000.0;
    for (const Variable& v : vars) {
      double d = double(*v.value) - double(v.start);
      c += 0.0004 * d * d;
    }
    return c;
  };

  double current = cost();
  float step = 4.0f;
  for (int pass = 0; pass < 40; ++pass) {
    // Half a millimetre is good enough, but only once the step has been halved; at 4 degrees the
    // passes go on while they still gain.
    if (worst_of(extras(pair_depths(pts), rest_depths)).m <= 0.0005f && step < 4.0f) break;
    bool kept = false;
    for (Variable& v : vars) {
      for (float sign : {1.0f, -1.0f}) {
        const float old = *v.value;
        const float next = old + sign * step;
        // The small slack absorbs float rounding, so a spread can reach its limit of 12 in three
        // steps of 4.
        if (std::fabs(next - v.start) > v.limit + 1e-4f) continue;
        *v.value = next;
        // A variable bends one finger, so only that chain is placed again; it is kept for undoing
        // the move.
        const ChainPoints before = pts[size_t(v.finger)];
        pts[size_t(v.finger)] = finger_points(rig, v.finger, p);
        const double c = cost();
        // The margin stops rounding noise from counting as a gain. A rejected move restores value
        // and points together, or pts would no longer match p.
        if (c < current - 1e-9) {
          current = c;
          kept = true;
        } else {
          *v.value = old;
          pts[size_t(v.finger)] = before;
        }
      }
    }
    // Refine only when a whole pass gains nothing: steps run 4, 2, 1, 0.5, 0.25, and then the
    // search ends.
    if (!kept) {
      step *= 0.5f;
      if (step < 0.25f) break;
    }
  }
  // Overlap can remain here when the limits, the drift cost or the pass count end the search
  // first.
  out.overlap_after = worst_of(extras(pair_depths(pts), rest_depths)).m;
  return out;
}

}  // namespace zel
