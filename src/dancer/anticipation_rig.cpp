/*
 * Adds a weighted preparation to an animated pose while limiting how far it sinks bones into the
 * floor or slides ends in contact. `create` checks the bone tree and precomputes boxes, clouds and
 * tips; what changes between frames lives in the caller's state and workspace. `apply_into`
 * derives locks and floor limits from the animated pose, turns the mix into channels and poses at
 * a trial scale, where limb solves pull locked ends back. If a guard fails, it bisects the scale.
 * Trials compute only some bones, so `_complete` must run before the result is measured.
 */
#include "dancer/anticipation_rig.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float LOCKED = 0.999f;  // a lock from which an end counts as fully locked

// R(axis, angle) for a unit axis (Rodrigues).
glm::mat3 rotation_about(const glm::vec3& axis, float degrees) {
  const float a = float(deg_to_rad(degrees));
  const float c = std::cos(a), s = std::sin(a), k = 1.0f - c;
  const glm::vec3 v = axis;
  // glm takes columns. Axis X with 90 degrees gives column Y = (0, 0, 1), so a positive angle
  // turns +Y onto +Z.
  return glm::mat3(c + k * v.x * v.x, k * v.x * v.y + s * v.z, k * v.x * v.z - s * v.y,   // column X
                   k * v.x * v.y - s * v.z, c + k * v.y * v.y, k * v.y * v.z + s * v.x,   // column Y
                   k * v.x * v.z + s * v.y, k * v.y * v.z - s * v.x, c + k * v.z * v.z);  // column Z
}

// R_Y(twist) x R_X(flex) x R_Z(side), angles in degrees.
glm::mat3 torso_rotation(const glm::vec3& degrees) {
  const float x = float(deg_to_rad(degrees.x)), y = float(deg_to_rad(degrees.y)), z = float(deg_to_rad(degrees.z));
  const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
  // With flex alone, column Y is (0, cos, sin), so positive flex tips the bone's +Y toward its +Z.
  return glm::mat3(cy * cz + sy * sx * sz, cx * sz, -sy * cz + cy * sx * sz,   // column X
                   -cy * sz + sy * sx * cz, cx * cz, sy * sz + cy * sx * cz,   // column Y
                   sy * cx, -sx, cy * cx);                                      // column Z
}

// Gram-Schmidt in X, Y, Z order (Xform::orthonormalized without its fallbacks for degenerate
// axes, which the rig's rotations never produce).
inline glm::vec3 unit(const glm::vec3& v) { return v * (1.0f / std::sqrt(glm::dot(v, v))); }

// X keeps its direction and Y and Z absorb the correction. A zero or parallel column would divide
// by zero here.
inline glm::mat3 orthonormal(const glm::mat3& m) {
  const glm::vec3 x = unit(m[0]);
  const glm::vec3 y = unit(m[1] - x * glm::dot(x, m[1]));
  const glm::vec3 z = unit(m[2] - x * glm::dot(x, m[2]) - y * glm::dot(y, m[2]));
  return glm::mat3(x, y, z);
}

// The y components of a basis's axes: the height of a point p is dot(up_row, p) + origin.y.
glm::vec3 up_row(const glm::mat3& b) { return {b[0].y, b[1].y, b[2].y}; }

// Gives 1 at or below CONTACT_FULL, 0 at or above CONTACT_NONE and 0.5 halfway between them.
float lock_of_height(float low) { return 1.0f - float(smoothstep(AnticipationRig::CONTACT_FULL, AnticipationRig::CONTACT_NONE, low)); }

}  // namespace

// An unlisted bone gets 0, which puts its tip on its own origin.
float AnticipationRig::leaf_length(std::string_view bone) {
  for (const auto& [name, length] : LEAF_LENGTH)
    if (name == bone) return length;
  return 0.0f;
}

// ------------------------------------------------------------------------------ building

std::shared_ptr<const AnticipationRig> AnticipationRig::create(const std::vector<std::string>& names,
                                                               const std::vector<int>& parent_indices,
                                                               const std::vector<Xform>& rests,
                                                               const MeshPoints& mesh_points) {
  auto refuse = [](const std::string& why) -> std::shared_ptr<const AnticipationRig> {
    console::warn(strf("AnticipationRig: corpo recusado (%s); sem antecipação", why.c_str()));
    return nullptr;
  };
  const std::size_t n = names.size();
  if (parent_indices.size() != n || rests.size() != n) return refuse("ossos, pais e repousos de tamanhos diferentes");
  auto rig = std::make_shared<AnticipationRig>();
  rig->_names = names;
  rig->_parents = parent_indices;
  for (std::size_t i = 0; i < n; ++i) {
    // A parent must come before its children and -1 marks a root. Every single-sweep loop over the
    // bones relies on this order to find the parent's global already computed.
    if (parent_indices[i] >= int(i) || parent_indices[i] < -1) return refuse(strf("pai de %s fora de ordem", names[i].c_str()));
    rig->_index.emplace(names[i], int(i));
  }
  rig->_hips = rig->index_of("hips");
  rig->_chest = rig->index_of("chest");
  if (rig->_hips < 0) return refuse("sem o osso hips");
  if (rig->_chest < 0) return refuse("sem o osso chest");
  rig->_hips_parent = parent_indices[std::size_t(rig->_hips)];
  // Only the presence of the three bones is checked. The solver further takes lower as the child
  // of upper and end as the child of lower.
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    LimbBones& lb = rig->_limbs[k];
    lb.upper = rig->index_of(LIMBS[k].upper);
    lb.lower = rig->index_of(LIMBS[k].lower);
    lb.end = rig->index_of(LIMBS[k].end);
    for (std::string_view bone : {LIMBS[k].upper, LIMBS[k].lower, LIMBS[k].end})
      if (rig->index_of(bone) < 0) return refuse(strf("sem o osso %s", std::string(bone).c_str()));
    lb.upper_parent = parent_indices[std::size_t(lb.upper)];
    lb.leg = LIMBS[k].leg;
    lb.thigh = LIMBS[k].upper.starts_with("thigh");
  }
  // Probe tips: the first child's rest position, or a leaf length along the bone.
  rig->_tips.assign(n, glm::vec3(0.0f));
  std::vector<bool> has_child(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    const int p = parent_indices[i];
    // With several children the one with the lowest index sets the tip; later ones are ignored.
    if (p >= 0 && !has_child[std::size_t(p)]) {
      has_child[std::size_t(p)] = true;
      rig->_tips[std::size_t(p)] = rests[i].origin;
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!has_child[i]) rig->_tips[i] = glm::vec3(0.0f, leaf_length(names[i]), 0.0f);

  // Floor boxes per bone with points, and the full clouds of the limb ends.
  rig->_boxes.assign(n, Box());
  for (const auto& [bone, points] : mesh_points) {
    const int b = rig->index_of(bone);
    // A bone skipped here keeps an invalid box and so takes no part in the floor guard.
    if (b < 0 || points.empty()) continue;
    glm::vec3 lo(INF), hi(-INF);
    for (const glm::vec3& p : points) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    Box& box = rig->_boxes[std::size_t(b)];
    box.valid = true;
    box.center = (lo + hi) * 0.5f;
    box.half = (hi - lo) * 0.5f;
    for (std::size_t k = 0; k < LIMB_COUNT; ++k)
      if (rig->_limbs[k].end == b) rig->_clouds[k] = Cloud::build(points);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (rig->_boxes[i].valid) rig->_corner_bones.push_back(int(i));
  return rig;
}

std::shared_ptr<const AnticipationRig> AnticipationRig::from_skeleton(const Skeleton& skeleton,
                                                                      const MeshPoints& mesh_points) {
  std::vector<std::string> names;
  std::vector<int> parents;
  std::vector<Xform> rests;
  for (int b = 0; b < skeleton.bone_count(); ++b) {
    names.push_back(skeleton.bone_name(b));
    parents.push_back(skeleton.bone_parent(b));
    rests.push_back(skeleton.bone_rest(b));
  }
  return create(names, parents, rests, mesh_points);
}

// Reads the yaw of the turn between times 0 and 0.1, relative to the first rotation, so the clip's
// starting heading does not matter. A missing track or a yaw of exactly 0 gives +1.
float AnticipationRig::spin_sign_of(const Clip& clip, std::string_view root_track) {
  const int track = clip.find_track(root_track, TrackType::rotation);
  if (track < 0) return 1.0f;
  const glm::quat q0 = clip.rotation_at(std::size_t(track), 0.0);
  const glm::quat q1 = clip.rotation_at(std::size_t(track), 0.1);
  return euler_yxz(glm::inverse(q0) * q1).y >= 0.0f ? 1.0f : -1.0f;
}

int AnticipationRig::index_of(std::string_view bone) const {
  auto it = _index.find(bone);
  return it == _index.end() ? -1 : it->second;
}

// Part 0 is the upper bone and 1 the lower; any other value gives the end.
int AnticipationRig::limb_bone(std::size_t limb, int part) const {
  const LimbBones& lb = _limbs[limb];
  return part == 0 ? lb.upper : part == 1 ? lb.lower : lb.end;
}

std::vector<glm::vec3> AnticipationRig::floor_corners(int bone) const {
  std::vector<glm::vec3> out;
  const Box& box = _boxes[std::size_t(bone)];
  if (!box.valid) return out;
  // The three bits of c pick the sign per axis: c = 5 (binary 101) is +x, -y, +z.
  for (int c = 0; c < 8; ++c)
    out.push_back(box.center + glm::vec3(c & 1 ? box.half.x : -box.half.x, c & 2 ? box.half.y : -box.half.y,
                                         c & 4 ? box.half.z : -box.half.z));
  return out;
}

std::vector<glm::vec3> AnticipationRig::contact_points(std::size_t limb) const {
  const Cloud& c = _clouds[limb];  // in group order
  std::vector<glm::vec3> out;
  for (std::size_t i = 0; i < c.size(); ++i) out.emplace_back(c.x[i], c.y[i], c.z[i]);
  return out;
}


// ------------------------------------------------------------------------------ contact clouds

namespace {
constexpr std::size_t GROUP_SIZE = 24;
}

// Takes its own copy because the points are reordered. The list must not be empty, which `create`
// ensures; 100 points split into 50, then 25, then 12 and 13, giving eight groups.
AnticipationRig::Cloud AnticipationRig::Cloud::build(std::vector<glm::vec3> points) {
  Cloud c;
  // Split at the median of the longest side until groups are small; each group's points end up
  // side by side.
  std::vector<std::pair<std::size_t, std::size_t>> todo = {{0, points.size()}};
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  while (!todo.empty()) {
    // The pair is copied out, so popping the entry it came from is harmless.
    auto [lo, hi] = todo.back();
    todo.pop_back();
    if (hi - lo <= GROUP_SIZE) {
      ranges.emplace_back(lo, hi);
      continue;
    }
    glm::vec3 bmin(INF), bmax(-INF);
    for (std::size_t i = lo; i < hi; ++i) bmin = glm::min(bmin, points[i]), bmax = glm::max(bmax, points[i]);
    const glm::vec3 size = bmax - bmin;
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
    // A range split here has more than 24 points, so mid lies strictly inside it and both halves
    // shrink, even when all points coincide.
    const std::size_t mid = (lo + hi) / 2;
    // A partial sort is enough: nothing before mid exceeds the median and nothing after it is
    // smaller.
    std::nth_element(points.begin() + std::ptrdiff_t(lo), points.begin() + std::ptrdiff_t(mid),
                     points.begin() + std::ptrdiff_t(hi),
                     [axis](const glm::vec3& a, const glm::vec3& b) { return a[axis] < b[axis]; });
    // The upper half goes on the stack first so the lower is taken next. The ranges therefore come
    // out in ascending order.
    todo.emplace_back(mid, hi);
    todo.emplace_back(lo, mid);
  }
  // The box around all points serves the early exits of `farthest` and `within`.
  glm::vec3 amin(INF), amax(-INF);
  for (const glm::vec3& p : points) amin = glm::min(amin, p), amax = glm::max(amax, p);
  c.all.begin = 0;
  c.all.end = std::uint32_t(points.size());
  c.all.center = (amin + amax) * 0.5f;
  c.all.half = (amax - amin) * 0.5f;
  for (const auto& [lo, hi] : ranges) {
    Group g;
    g.begin = std::uint32_t(c.x.size());
    glm::vec3 bmin(INF), bmax(-INF);
    for (std::size_t i = lo; i < hi; ++i) {
      bmin = glm::min(bmin, points[i]);
      bmax = glm::max(bmax, points[i]);
      c.x.push_back(points[i].x);
      c.y.push_back(points[i].y);
      c.z.push_back(points[i].z);
    }
    g.end = std::uint32_t(c.x.size());
    g.center = (bmin + bmax) * 0.5f;
    g.half = (bmax - bmin) * 0.5f;
    c.groups.push_back(g);
  }
  return c;
}

// Finds the lowest dot(d, p) over the points, where d is a basis's up row. A group's box cannot
// hold a point below its bound: with d = (0, 1, 0), centre y 0.05 and half height 0.03 the bound
// is 0.02.
float AnticipationRig::Cloud::lowest(const glm::vec3& d) const {
  const glm::vec3 ad = glm::abs(d);
  auto bound = [&](const Group& g) { return glm::dot(d, g.center) - glm::dot(ad, g.half); };
  auto scan = [&](const Group& g, float best) {
    for (std::uint32_t i = g.begin; i < g.end; ++i) best = std::min(best, d.x * x[i] + d.y * y[i] + d.z * z[i]);
    return best;
  };
  // The most promising group first, then only groups that may hold a lower point.
  std::size_t first = 0;
  float first_bound = INF;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const float b = bound(groups[i]);
    if (b < first_bound) first_bound = b, first = i;
  }
  // Needs at least one group; `end_height` tests for an empty cloud before calling.
  float best = scan(groups[first], INF);
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (i != first && bound(groups[i]) < best) best = scan(groups[i], best);
  return best;
}

// The box bounds every point's displacement: |m c + t| plus each half side times its column.
float AnticipationRig::Cloud::farthest(const glm::mat3& m, const glm::vec3& t) const {
  // Column lengths say how far a unit step along each axis can change the displacement.
  const glm::vec3 mn(glm::length(m[0]), glm::length(m[1]), glm::length(m[2]));
  auto bound = [&](const Group& g) { return glm::length(m * g.center + t) + glm::dot(mn, g.half); };
  auto scan = [&](const Group& g, float best2) {
    for (std::uint32_t i = g.begin; i < g.end; ++i) {
      const glm::vec3 d = m[0] * x[i] + m[1] * y[i] + m[2] * z[i] + t;
      best2 = std::max(best2, glm::dot(d, d));
    }
    return best2;
  };
  // A displacement that is nearly a translation (a held end) is the same for every point to
  // within the tolerance.
  const float spread = glm::dot(mn, all.half);
  // The centre stands for all points here: none differs from it by more than `spread`.
  if (spread <= SLIDE_TOLERANCE) return glm::length(m * all.center + t);
  std::size_t first = 0;
  float first_bound = -1.0f;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const float b = bound(groups[i]);
    if (b > first_bound) first_bound = b, first = i;
  }
  // Scans compare squared lengths and take one root per group instead of one per point.
  float best = std::sqrt(scan(groups[first], 0.0f));
  // A group that could add no more than SLIDE_TOLERANCE is skipped, so the result may fall short
  // of the true maximum by up to that much.
  for (std::size_t i = 0; i < groups.size(); ++i)
    if (i != first && bound(groups[i]) > best + SLIDE_TOLERANCE) best = std::sqrt(scan(groups[i], best * best));
  return best;
}

// Unlike `farthest`, this is a yes or no test without that tolerance. It accepts the whole box,
// then single groups, by their bounds and checks points only where a bound exceeds the limit,
// stopping at the first point beyond it.
bool AnticipationRig::Cloud::within(const glm::mat3& m, const glm::vec3& t, float limit) const {
  const glm::vec3 mn(glm::length(m[0]), glm::length(m[1]), glm::length(m[2]));
  const float limit2 = limit * limit;
  if (glm::length(m * all.center + t) + glm::dot(mn, all.half) <= limit) return true;
  for (const Group& g : groups) {
    if (glm::length(m * g.center + t) + glm::dot(mn, g.half) <= limit) continue;
    for (std::uint32_t i = g.begin; i < g.end; ++i) {
      const glm::vec3 d = m[0] * x[i] + m[1] * y[i] + m[2] * z[i] + t;
      if (glm::dot(d, d) > limit2) return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------------------ measures

RigPose AnticipationRig::forward(const RigPose& local) const {
  RigPose global;
  forward_into(local, global);
  return global;
}

// One sweep suffices because parents come first; a root's local transform is its global one.
// `local` must not have more entries than the rig has bones.
void AnticipationRig::forward_into(const RigPose& local, RigPose& global) const {
  global.resize(local.size());
  for (std::size_t i = 0; i < local.size(); ++i) {
    const int p = _parents[i];
    global[i] = p < 0 ? local[i] : global[std::size_t(p)] * local[i];
  }
}

// A bone that is not a limb end is measured at its origin. An unknown name gives +infinity, which
// reads as far from the floor.
float AnticipationRig::end_height(const RigPose& global, std::string_view end) const {
  for (std::size_t k = 0; k < LIMB_COUNT; ++k)
    if (LIMBS[k].end == end) return end_height(global, k);
  const int b = index_of(end);
  return b < 0 ? INF : global[std::size_t(b)].origin.y;
}

float AnticipationRig::end_height(const RigPose& global, std::size_t limb) const {
  const Xform& t = global[std::size_t(_limbs[limb].end)];
  const Cloud& c = _clouds[limb];
  // Without a cloud the end bone's origin stands in for its lowest point.
  return c.size() == 0 ? t.origin.y : c.lowest(up_row(t.basis)) + t.origin.y;
}

LimbValues AnticipationRig::contact_locks(const RigPose& global, const LimbValues* previous_heights, double dt) const {
  LimbValues heights{};
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) heights[k] = end_height(global, k);
  return _locks_of(heights, previous_heights, dt);
}

LimbValues AnticipationRig::_locks_of(const LimbValues& heights, const LimbValues* previous_heights, double dt) {
  LimbValues locks{};
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    float low = heights[k];
    if (previous_heights && dt > 0.0) {
      const float v = float((low - (*previous_heights)[k]) / dt);
      // The min lets the prediction only lower the height: a rising end is judged by where it is
      // now, so its lock is not released early.
      low = std::min(low, low + v * CONTACT_LOOKAHEAD_S);
    }
    locks[k] = lock_of_height(low);
  }
  return locks;
}

// The height of the box's centre minus its extent along the up direction, which equals the lowest
// of the eight corners without visiting them.
float AnticipationRig::_box_lowest(const Box& box, const Xform& t) {
  const glm::vec3 d = up_row(t.basis);
  return glm::dot(d, box.center) + t.origin.y -
         (std::fabs(d.x) * box.half.x + std::fabs(d.y) * box.half.y + std::fabs(d.z) * box.half.z);
}

float AnticipationRig::lowest_of(const RigPose& global, std::string_view bone) const {
  const int b = index_of(bone);
  if (b < 0) return INF;
  const Box& box = _boxes[std::size_t(b)];
  return box.valid ? _box_lowest(box, global[std::size_t(b)]) : global[std::size_t(b)].origin.y;
}

// Positive means the worst bone lies that far below its limit: allowed -0.01 and lowest -0.03 give
// 0.02. Negative means every box is clear, and with no boxes the result is -infinity.
double AnticipationRig::floor_excess(const RigPose& global, const std::vector<float>& allowed) const {
  float worst = -INF;
  for (int b : _corner_bones)
    worst = std::max(worst, allowed[std::size_t(b)] - _box_lowest(_boxes[std::size_t(b)], global[std::size_t(b)]));
  return worst;
}

void AnticipationRig::_allowed_floor(const RigPose& base_global, std::vector<float>& out) const {
  // Each bone may go as low as the animation already takes it, or to height 0 if it stays above,
  // plus the slack. A bone animated at -0.03 gets -0.03 - FLOOR_SLACK and one at 0.2 gets
  // -FLOOR_SLACK, so a dip in the clip is not charged to the preparation.
  out.assign(_names.size(), -INF);
  for (int b : _corner_bones)
    out[std::size_t(b)] =
        std::min(_box_lowest(_boxes[std::size_t(b)], base_global[std::size_t(b)]), 0.0f) - FLOOR_SLACK;
}

// Compares each bone at its origin and its tip. Displacement varies linearly between the two, so
// no point on that line moves farther than the larger of them.
double AnticipationRig::max_offset(const RigPose& a, const RigPose& b) const {
  float worst2 = 0.0f;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const glm::vec3 o = a[i].origin - b[i].origin;
    const glm::vec3 tip = o + (a[i].basis - b[i].basis) * _tips[i];
    worst2 = std::max(worst2, std::max(glm::dot(o, o), glm::dot(tip, tip)));
  }
  return std::sqrt(worst2);
}

// Calls f(cloud, m, t) for each end locked at 0.999 or more, with its displacement between the
// two poses as p -> m p + t; stops at the first false.
template <class F>
bool AnticipationRig::_each_locked_end(const RigPose& base_global, const RigPose& global, const LimbValues& locks,
                                       F&& f) const {
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    if (locks[k] < LOCKED) continue;
    const std::size_t e = std::size_t(_limbs[k].end);
    if (!f(_clouds[k], base_global[e].basis - global[e].basis, base_global[e].origin - global[e].origin)) return false;
  }
  return true;
}

double AnticipationRig::lock_shift(const RigPose& base_global, const RigPose& global, const LimbValues& locks) const {
  float worst = 0.0f;
  _each_locked_end(base_global, global, locks, [&](const Cloud& c, const glm::mat3& m, const glm::vec3& t) {
    // An end without a cloud is judged by its origin's displacement alone. Returning true keeps
    // the walk going, since the maximum needs every locked end.
    worst = std::max(worst, c.size() == 0 ? glm::length(t) : c.farthest(m, t));
    return true;
  });
  return worst;
}

bool AnticipationRig::_lock_slide_within(const RigPose& base_global, const RigPose& global, const LimbValues& locks,
                                         float limit) const {
  // With no fully locked end nothing is tested and the answer is true.
  return _each_locked_end(base_global, global, locks, [&](const Cloud& c, const glm::mat3& m, const glm::vec3& t) {
    return c.size() == 0 ? glm::length(t) <= limit : c.within(m, t, limit);
  });
}

// ------------------------------------------------------------------------------ the pose

void AnticipationRig::channel_mix(const AnticipationMix& mix, float spin_sign, AnticipationChannels& out) const {
  // Entries add up without normalising: flex 10 and 20 at weight 0.5 each give 15 degrees. Angles
  // for the same bone are merged first, so each torso bone receives one rotation.
  out.clear();
  for (const AnticipationMixEntry& entry : mix) {
    if (!entry.profile) continue;
    const AnticipationProfile& p = *entry.profile;
    const float w = float(entry.weight);
    for (const AnticipationProfile::Torso& t : p.torso) {
      const int bone = index_of(t.bone);
      if (bone < 0) continue;
      // The spin sign flips only `twist_spin`: twist 5 and twist_spin 10 give 15 with sign +1 and
      // -5 with sign -1.
      const glm::vec3 add = w * glm::vec3(float(t.flex), float(t.twist + t.twist_spin * spin_sign), float(t.side));
      auto it = std::find_if(out.torso.begin(), out.torso.end(),
                             [bone](const AnticipationChannels::Torso& c) { return c.bone == bone; });
      if (it == out.torso.end())
        out.torso.push_back({bone, add});
      else
        it->degrees += add;
    }
    out.leg += w * glm::vec2(float(p.legs_gather), float(p.legs_bend));
    out.arm += w * glm::vec2(float(p.arms_reach), float(p.arms_bend));
    out.hips_drop += w * float(p.hips_drop);
  }
}

// Works out what depends on the animated pose but not on the scale, so that all trials of a pass
// share it.
void AnticipationRig::_frame(const RigPose& base_global, Frame& f) const {
  // One scaled column anywhere clears the flag for the whole pose, and real inverses then replace
  // transposes.
  f.unit_scale = true;
  for (const Xform& g : base_global)
    for (int c = 0; c < 3; ++c) f.unit_scale = f.unit_scale && std::fabs(glm::dot(g.basis[c], g.basis[c]) - 1.0f) < 1e-4f;
  auto inv = [&](const glm::mat3& m) { return f.unit_scale ? glm::transpose(m) : glm::inverse(m); };
  // The hips origin is stored in its parent's space, so world down has to be expressed there
  // before the drop is added.
  f.hips_down = glm::vec3(0, -1, 0);
  if (_hips_parent >= 0) f.hips_down = inv(base_global[std::size_t(_hips_parent)].basis) * glm::vec3(0, -1, 0);
  const glm::vec3 chest_x = base_global[std::size_t(_chest)].basis[0];
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    const LimbBones& lb = _limbs[k];
    if (lb.leg) {
      // Gather axes are in the space of the upper bone's parent, because `_pose_at` multiplies the
      // turn on the left of the local basis. Legs use that space's X; arms use the chest's X
      // carried into it.
      f.gather_axis[k] = glm::vec3(1, 0, 0);
      continue;
    }
    glm::vec3 axis = lb.upper_parent >= 0 ? inv(base_global[std::size_t(lb.upper_parent)].basis) * chest_x : chest_x;
    const float len = glm::length(axis);
    // An axis too short to normalise falls back to X rather than dividing by nearly zero.
    f.gather_axis[k] = len > 1e-12f ? axis / len : glm::vec3(1, 0, 0);
  }
}

void AnticipationRig::pose_at(float scale, const RigPose& local, const RigPose& base_global,
                              const AnticipationChannels& channels, const LimbValues& locks, RigPose& out_local,
                              RigPose& out_global) const {
  // Poses at one given scale with no guard and no state. `_frame` and `_followers` must fill the
  // frame before `_pose_at` reads it.
  Frame frame;
  _frame(base_global, frame);
  _followers(local, channels, frame);
  _pose_at(scale, frame, local, base_global, channels, locks, out_local, out_global);
  _complete(frame, base_global, out_global);
}

// Sorts the bones by how they react to the scale. Posed bones are recomputed per trial, followers
// ride rigidly on their nearest posed ancestor, and CONSTANT bones keep the animated global. Since
// the hips' root is posed, everything else under that root follows; CONSTANT is left only to
// separate trees holding no posed bone.
void AnticipationRig::_followers(const RigPose& local, const AnticipationChannels& channels, Frame& f) const {
  const std::size_t n = _names.size();
  f.driver.assign(n, Frame::CONSTANT);
  f.posed.clear();
  f.followers.clear();
  f.relative.resize(n);
  // The bones a pose at a scale turns or moves, and their ancestors.
  auto pose = [&](int bone) {
    // The climb can stop at a bone already posed, because the walk that marked it also marked its
    // ancestors.
    for (int b = bone; b >= 0 && f.driver[std::size_t(b)] != Frame::POSED; b = _parents[std::size_t(b)])
      f.driver[std::size_t(b)] = Frame::POSED;
  };
  pose(_hips);
  for (const AnticipationChannels::Torso& t : channels.torso) pose(t.bone);
  for (const LimbBones& lb : _limbs) pose(lb.end);  // the upper and lower bones are its ancestors
  for (std::size_t i = 0; i < n; ++i) {
    const int p = _parents[i];
    if (f.driver[i] == Frame::POSED) {
      f.posed.push_back(int(i));
    } else if (p >= 0 && f.driver[std::size_t(p)] != Frame::CONSTANT) {
      const bool under_posed = f.driver[std::size_t(p)] == Frame::POSED;
      // If H is posed with child A and grandchild B, both get H as driver, and B's relative
      // transform is A's local times B's. The parent's entry is ready because parents come first.
      f.driver[i] = under_posed ? p : f.driver[std::size_t(p)];
      f.relative[i] = under_posed ? local[i] : f.relative[std::size_t(p)] * local[i];
      f.followers.push_back(int(i));
    }
  }
}

// Fills the globals that `_pose_at` leaves stale or unset. Each follower needs only its posed
// driver, so the order among followers does not matter.
void AnticipationRig::_complete(const Frame& f, const RigPose& base_global, RigPose& global) const {
  for (std::size_t i = 0; i < global.size(); ++i)
    if (f.driver[i] == Frame::CONSTANT) global[i] = base_global[i];
  for (int b : f.followers)
    global[std::size_t(b)] = global[std::size_t(f.driver[std::size_t(b)])] * f.relative[std::size_t(b)];
}

// Gives a bone's floor height straight from a trial pose, so the guards can run before
// `_complete`.
float AnticipationRig::_corner_lowest(int b, const Frame& f, const RigPose& base_global, const RigPose& global) const {
  const Box& box = _boxes[std::size_t(b)];
  const int d = f.driver[std::size_t(b)];
  if (d == Frame::POSED) return _box_lowest(box, global[std::size_t(b)]);
  if (d == Frame::CONSTANT) return _box_lowest(box, base_global[std::size_t(b)]);
  // The follower's global is driver * relative: its basis's up row is the driver's up row times
  // the relative basis, and its height the driver's height of the relative origin.
  const Xform& g = global[std::size_t(d)];
  const Xform& r = f.relative[std::size_t(b)];
  const glm::vec3 up = up_row(g.basis);
  const glm::vec3 dir(glm::dot(up, r.basis[0]), glm::dot(up, r.basis[1]), glm::dot(up, r.basis[2]));
  return glm::dot(dir, box.center) + (glm::dot(up, r.origin) + g.origin.y) -
         (std::fabs(dir.x) * box.half.x + std::fabs(dir.y) * box.half.y + std::fabs(dir.z) * box.half.z);
}

double AnticipationRig::_floor_excess(const Frame& f, const RigPose& base_global, const RigPose& global,
                                      const std::vector<float>& allowed) const {
  float worst = -INF;
  for (int b : _corner_bones) worst = std::max(worst, allowed[std::size_t(b)] - _corner_lowest(b, f, base_global, global));
  return worst;
}

void AnticipationRig::_pose_at(float s, const Frame& frame, const RigPose& local, const RigPose& base_global,
                               const AnticipationChannels& ch, const LimbValues& locks, RigPose& L,
                               RigPose& G) const {
  // Each trial starts again from the animated locals, so nothing from an earlier scale
  // accumulates.
  L = local;
  if (ch.hips_drop != 0.0f) L[std::size_t(_hips)].origin += frame.hips_down * (ch.hips_drop * s);
  for (const AnticipationChannels::Torso& t : ch.torso) {
    Xform& bone = L[std::size_t(t.bone)];
    // Multiplying on the right turns the bone about its own axes, unlike the limb turns below,
    // which multiply on the left and use the parent's axes.
    bone.basis = bone.basis * torso_rotation(t.degrees * s);
  }
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    // Only the unlocked share of a limb takes the channel: gather 20 at scale 0.5 with lock 0.25
    // gives 20 * 0.5 * 0.75 = 7.5 degrees.
    const float free = 1.0f - locks[k];
    if (free <= 0.0f) continue;
    const LimbBones& lb = _limbs[k];
    const glm::vec2 c = (lb.leg ? ch.leg : ch.arm) * (s * free);
    if (c.x != 0.0f) {
      Xform& upper = L[std::size_t(lb.upper)];
      upper.basis = rotation_about(frame.gather_axis[k], -c.x) * upper.basis;
    }
    if (c.y != 0.0f) {
      Xform& lower = L[std::size_t(lb.lower)];
      // Legs and arms bend in opposite directions for a positive channel value.
      lower.basis = rotation_about(glm::vec3(1, 0, 0), lb.leg ? c.y : -c.y) * lower.basis;
    }
  }
  // The posed bones only (see Frame); the others are completed for the pose that is kept.
  G.resize(L.size());
  // The posed list is in index order and contains every ancestor of its bones, so the parent's
  // entry is fresh when it is read.
  auto pose_bones = [&] {
    for (int b : frame.posed) {
      const int p = _parents[std::size_t(b)];
      G[std::size_t(b)] = p < 0 ? L[std::size_t(b)] : G[std::size_t(p)] * L[std::size_t(b)];
    }
  };
  pose_bones();
  // Every limb solves against the globals of the pose before any solve; then the solved chains
  // are carried on.
  bool solved = false;
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    const float w = locks[k];
    if (w <= 0.0f) continue;
    const LimbBones& lb = _limbs[k];
    const Xform& now = G[std::size_t(lb.end)];
    const Xform& animated = base_global[std::size_t(lb.end)];
    // The lock blends between where the preparation carried the end and where the animation had
    // it.
    const glm::vec3 target_at = glm::mix(now.origin, animated.origin, w);
    // A move below 0.01 mm is not worth a solve for a partial lock. A fully locked end is still
    // solved, since its rotation must also return to the animated one.
    if (glm::distance(target_at, now.origin) < 0.00001f && w < LOCKED) continue;
    // Fully locked, the target turn is the animated one.
    const glm::mat3 turn =
        w >= 1.0f ? (frame.unit_scale ? animated.basis : orthonormal(animated.basis))
                  : glm::mat3_cast(glm::normalize(glm::slerp(now.rotation(), animated.rotation(), w)));
    // The solve stands left of the `||` so that it runs for every limb, even after one has
    // succeeded.
    solved = _solve_limb(k, Xform(turn, target_at), frame, G, L) || solved;
  }
  if (solved) pose_bones();
}

// Two-bone solve: places the middle joint so the end reaches the target, then gives the end the
// target's basis. It writes only bases into L, leaving the joint offsets alone, and on false L is
// untouched.
bool AnticipationRig::_solve_limb(std::size_t limb, const Xform& target, const Frame& frame, const RigPose& G,
                                  RigPose& L) const {
  const LimbBones& lb = _limbs[limb];
  const Xform& upper = G[std::size_t(lb.upper)];
  const Xform& lower = G[std::size_t(lb.lower)];
  const glm::vec3 a = upper.origin;
  const glm::vec3 b = lower.origin;
  const glm::vec3 e = G[std::size_t(lb.end)].origin;
  const float l1 = glm::distance(b, a);
  const float l2 = glm::distance(e, b);
  const float dist = glm::distance(target.origin, a);
  // Zero-length bones or a target on the upper joint leave no direction to solve along.
  if (dist < 0.000001f || l1 < 0.000001f || l2 < 0.000001f) return false;
  // Staying 0.1 mm inside both limits keeps the triangle from collapsing. Lengths 0.4 and 0.3
  // allow 0.1001 to 0.6999, so a target at 0.9 leaves the end short of it, on the line toward it.
  const float reach_min = std::fabs(l1 - l2) + 0.0001f;
  const float reach_max = l1 + l2 - 0.0001f;
  if (reach_min > reach_max) return false;  // bones too short to bend
  const float d = std::clamp(dist, reach_min, reach_max);
  const glm::vec3 dir = (target.origin - a) / dist;

  // The part of the middle joint's offset square to the target direction keeps the limb bending in
  // its present plane.
  glm::vec3 pole = (b - a) - dir * glm::dot(b - a, dir);
  glm::vec3 bias = lb.thigh ? -upper.basis[2] : upper.basis[2];
  const float bias_len = glm::length(bias);
  // The small bias picks the bending side when the limb is nearly straight and the offset says
  // little. It is not square to `dir`, hence the second projection.
  if (bias_len > 0.0f) pole += 0.02f * (bias / bias_len);
  pole -= dir * glm::dot(pole, dir);
  const float pole_len = glm::length(pole);
  if (pole_len < 0.000001f) return false;
  pole /= pole_len;

  // Law of cosines: x is the middle joint's distance along `dir` and h its distance off it.
  // Lengths 0.4 and 0.3 with d = 0.5 give x = 0.32 and h = 0.24.
  const float x = (l1 * l1 - l2 * l2 + d * d) / (2.0f * d);
  // The max catches a slightly negative value from rounding, which would make the root NaN.
  const float h = std::sqrt(std::max(l1 * l1 - x * x, 0.0f));
  const glm::vec3 b2 = a + dir * x + pole * h;
  const glm::vec3 e2 = a + dir * d;
  const glm::quat r1 = shortest_arc(b - a, b2 - a);
  // The second arc starts from where r1 has already carried the lower bone, so the lower basis
  // needs r1 first and r2 after it.
  const glm::quat r2 = shortest_arc(r1 * (e - b), e2 - b2);
  const glm::mat3 m1 = glm::mat3_cast(r1);
  const glm::mat3 new_upper = m1 * upper.basis;
  const glm::mat3 new_lower = glm::mat3_cast(r2) * m1 * lower.basis;
  // Orthonormal bases invert by transposing.
  auto inv = [&](const glm::mat3& m) { return frame.unit_scale ? glm::transpose(m) : glm::inverse(m); };
  const glm::mat3 parent = lb.upper_parent >= 0 ? G[std::size_t(lb.upper_parent)].basis : glm::mat3(1.0f);
  // Back to local space from the top down: the lower bone is expressed against the new upper basis
  // and the end against the new lower one. Using the old globals in G would undo the solve.
  L[std::size_t(lb.upper)].basis = orthonormal(inv(parent) * new_upper);
  L[std::size_t(lb.lower)].basis = orthonormal(inv(new_upper) * new_lower);
  L[std::size_t(lb.end)].basis = orthonormal(inv(new_lower) * target.basis);
  return true;
}

// Stops at the first bone deeper than `limit`, where `_floor_excess` has to visit them all for the
// maximum.
bool AnticipationRig::_within_floor(const Frame& f, const RigPose& base_global, const RigPose& global,
                                    const std::vector<float>& allowed, float limit) const {
  for (int b : _corner_bones)
    if (allowed[std::size_t(b)] - _corner_lowest(b, f, base_global, global) > limit) return false;
  return true;
}

bool AnticipationRig::_strict(const Frame& f, const RigPose& base_global, const RigPose& global,
                              const std::vector<float>& allowed, const LimbValues& locks) const {
  // The floor allows no excess, since the slack is already part of `allowed`; contact points may
  // slide by LOCK_TOLERANCE.
  return _within_floor(f, base_global, global, allowed, 0.0f) &&
         _lock_slide_within(base_global, global, locks, LOCK_TOLERANCE);
}

// ------------------------------------------------------------------------------ apply

AnticipationRigResult AnticipationRig::apply(const RigPose& local, const AnticipationMix& mix, float spin_sign,
                                             AnticipationRigState* state, double dt) const {
  // A fresh workspace allocates on each call; frame-by-frame callers keep theirs and use
  // `apply_into`.
  Workspace work;
  AnticipationRigResult out;
  apply_into(local, mix, spin_sign, state, dt, work, out);
  return out;
}

void AnticipationRig::apply_into(const RigPose& local, const AnticipationMix& mix, float spin_sign,
                                 AnticipationRigState* state, double dt, Workspace& work,
                                 AnticipationRigResult& out) const {
  // Without state or with dt at 0 or below, nothing ramps: locks follow the heights directly and
  // the full scale is tried. `local` must not be `out.local`, which is overwritten while `local`
  // is still being read.
  const bool stateful = state && dt > 0.0;
  const float fdt = float(dt);
  forward_into(local, out.base_global);
  const RigPose& base = out.base_global;

  // Locks: a real contact locks at once, a predicted one builds up, a lock decays slowly.
  LimbValues heights{};
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) heights[k] = end_height(base, k);
  LimbValues locks = _locks_of(heights, stateful && state->has_heights ? &state->heights : nullptr, dt);
  if (stateful) {
    for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
      const float actual = lock_of_height(heights[k]);
      // On the first pass the lock is its own predecessor, so it takes its value without a ramp.
      const float prev = state->has_locks ? state->locks[k] : locks[k];
      const float ramped = std::clamp(locks[k], prev - FREE_RISE_PER_S * fdt, prev + LOCK_RISE_PER_S * fdt);
      locks[k] = std::max(actual, ramped);
    }
    // These are the animated heights, not those of the result, so the next pass measures the
    // animation's own vertical speed.
    state->heights = heights;
    state->has_heights = true;
    state->locks = locks;
    state->has_locks = true;
  }
  out.locks = locks;

  _allowed_floor(base, work.allowed);
  channel_mix(mix, spin_sign, work.channels);
  // Without history the previous scale counts as 1, so a first pass may start at full strength.
  // Afterwards the scale can climb by at most SCALE_RISE_PER_S * dt per pass.
  const float last_scale = stateful && state->has_scale ? state->scale : 1.0f;
  const float cap = stateful ? std::min(1.0f, last_scale + SCALE_RISE_PER_S * fdt) : 1.0f;
  Frame& frame = work.frame;
  _frame(base, frame);
  _followers(local, work.channels, frame);

  _pose_at(cap, frame, local, base, work.channels, locks, out.local, out.global);
  float scale = cap;
  double excess = _floor_excess(frame, base, out.global, work.allowed);
  if (excess > 0.0 || !_lock_slide_within(base, out.global, locks, LOCK_TOLERANCE)) {
    // Halve toward the largest scale that passes; the animated pose when none does.
    out.local = local;
    out.global = base;
    excess = 0.0;  // the animated pose is always clear of its own allowed floor
    float lo = 0.0f, hi = cap;
    // lo is the largest scale that passed and hi the smallest that failed. From cap 1, a failure
    // at 0.5 and a pass at 0.25 lead to 0.375 next; each step halves the gap.
    for (int step = 0; step < GUARD_STEPS; ++step) {
      const float mid = (lo + hi) * 0.5f;
      _pose_at(mid, frame, local, base, work.channels, locks, work.local_a, work.global_a);
      if (_strict(frame, base, work.global_a, work.allowed, locks)) {
        lo = mid;
        // Swapping keeps the passing pose without a copy and hands the old buffers to the next
        // trial, so `out` holds the pose of `lo` throughout.
        std::swap(out.local, work.local_a);
        std::swap(out.global, work.global_a);
      } else {
        hi = mid;
      }
    }
    scale = lo;
    // A small violation may linger while the scale sinks at a bounded speed.
    if (stateful && lo < cap) {
      // With a last scale of 0.8, a permitted fall of 0.1 and lo at 0.3, the ramp tries 0.7
      // instead of jumping to 0.3.
      const float ramp = std::max(lo, last_scale - SCALE_FALL_PER_S * fdt);
      if (ramp > lo + 0.0001f) {
        _pose_at(ramp, frame, local, base, work.channels, locks, work.local_a, work.global_a);
        // The ramped pose has to stay within the hard limits. If it does not, the scale drops to
        // `lo` in this pass.
        if (_within_floor(frame, base, work.global_a, work.allowed, FLOOR_HARD) &&
            _lock_slide_within(base, work.global_a, locks, LOCK_HARD)) {
          std::swap(out.local, work.local_a);
          std::swap(out.global, work.global_a);
          scale = ramp;
        }
      }
    }
    // The kept pose may now be the ramped one, so its excess is measured afresh; at scale 0 the
    // value set earlier stands.
    if (scale > 0.0f) excess = _floor_excess(frame, base, out.global, work.allowed);
  }
  // `max_offset` reads every bone, so the globals the trials left out must be filled before it
  // runs.
  _complete(frame, base, out.global);
  if (stateful) {
    state->scale = scale;
    state->has_scale = true;
  }
  out.scale = scale;
  out.offset_m = max_offset(base, out.global);
  out.lock_shift_m = lock_shift(base, out.global, locks);
  // A clear pose has a negative excess, or -infinity for a body without boxes; both are reported
  // as 0.
  out.floor_excess_m = std::max(0.0, excess);
}

}  // namespace zel
