/*
 * Places helper bones from the current rotations of the bones that drive them. describe matches a
 * skeleton's bone names against SPECS and works out the constants the per-frame code needs. At run
 * time driver_delta turns the driver's local rotation into its turn from rest, and rotation_from
 * and position_from derive the helper's local pose from that one delta. filter_for packs this into
 * a closure over whole poses, which holds the described helpers and a table of pose indices that
 * is rebuilt when a pose brings a different bone-name set.
 */
#include "dancer/rig_helpers.hpp"

#include <array>
#include <cmath>
#include <memory>

#include "dancer/pose_sampler.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/rig_hands.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

// Shortest bend vector whose direction is still used; below it, dividing by the length would
// amplify rounding noise.
constexpr float MIN_BEND = 0.00001f;

// Base and side of a sided name ("elbow.L" -> "elbow", "L"); false without a "." suffix.
bool split_side(std::string_view name, std::string_view& base, std::string_view& side) {
  // The last dot splits the name, so "a.b.L" gives "a.b" and "L".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  base = name.substr(0, dot);
  side = name.substr(dot + 1);
  return true;
}

glm::quat driver_delta(const HelperBone& h, const glm::quat& driver_local) {
  // The inverse rest multiplies on the right, so delta * rest = driver_local and the delta is
  // expressed in the frame of the driver's parent, the same frame as HelperBone::axis.
  return glm::normalize(driver_local * h.driver_rest_inverse);
}

// slerp(identity, q, t) along the shorter way; at t = 0.5 that is the normalised halfway sum.
glm::quat part_of(const glm::quat& q, float t) {
  const glm::quat near = q.w < 0.0f ? -q : q;
  // near.w is not negative here, so the sum's w is at least 1 and the normalisation cannot divide
  // by zero. A 90 degree turn (0.707, 0.707) becomes (1.707, 0.707) / 1.848 = (0.924, 0.383), a 45
  // degree turn.
  if (t == 0.5f) return glm::normalize(glm::quat(1.0f + near.w, near.x, near.y, near.z));
  return glm::slerp(glm::quat(1, 0, 0, 0), near, t);
}

glm::quat rotation_from(const HelperBone& helper, const glm::quat& delta) {
  if (helper.half()) return part_of(delta, helper.factor) * helper.rest_rotation;
  // The twist about the driver's axis, t = 2 atan2(s, w) wrapped into [-pi, pi): with w made
  // non-negative (the same rotation), (w, s) / |(w, s)| is (cos t/2, sin t/2).
  float w = delta.w, s = glm::dot(glm::vec3(delta.x, delta.y, delta.z), helper.axis);
  if (w < 0.0f) {
    w = -w;
    s = -s;
  }
  const float len = std::sqrt(w * w + s * s);
  // Both parts vanish when the driver has made a half turn about a line across its axis; the twist
  // is then undefined and the helper stays at rest.
  if (len < 1e-12f) return helper.rest_rotation;
  const float c = w / len;
  constexpr float FADE_FROM = float(RigHelpers::TWIST_FADE_FROM * PI / 180.0);
  // c is the cosine of half the twist, so the limit is the cosine of half of TWIST_FADE_FROM: 110
  // degrees gives cos 55 = 0.574.
  if (std::fabs(helper.factor) == 0.5f && c >= std::cos(0.5f * FADE_FROM)) {
    // Below the fade a half twist needs no angle: the quarter angle's cosine and sine follow
    // from the half angle's.
    const float half_cos = std::sqrt(0.5f * (1.0f + c));
    // max absorbs a c rounded just above 1. The sign joins the twist's direction with the
    // factor's: an 80 degree twist at factor -0.5 has c = 0.766, giving half_cos 0.940 and
    // half_sin -0.342, a turn of -40 degrees about +Y.
    const float half_sin = std::copysign(std::sqrt(std::max(0.0f, 0.5f * (1.0f - c))), s * helper.factor);
    return glm::quat(half_cos, 0.0f, half_sin, 0.0f) * helper.rest_rotation;
  }
  const float twist = float(wrap_angle(2.0 * double(std::atan2(s, w))));
  // The wrapped twist jumps from pi to -pi at a half turn. Bringing the share down to zero there
  // keeps the helper from snapping across as the driver passes it.
  const float fade = 1.0f - float(smoothstep(FADE_FROM, PI, std::fabs(twist)));
  return glm::angleAxis(twist * helper.factor * fade, glm::vec3(0, 1, 0)) * helper.rest_rotation;
}

glm::vec3 position_from(const HelperBone& helper, const glm::quat& delta) {
  if (helper.fold == 0.0f || !helper.half()) return helper.rest.origin;
  // The chord from the rest axis to the turned axis: it points the way the joint bends and has
  // length 2 sin(angle / 2).
  const glm::vec3 bend = delta * helper.axis - helper.axis;
  const float len = glm::length(bend);
  if (len < MIN_BEND) return helper.rest.origin;
  // len * len / 4 is sin^2(angle / 2), so the slide grows smoothly from zero to the whole fold at
  // a half turn. With fold 0.04, a 90 degree bend slides the helper 0.02 m.
  return helper.rest.origin + bend / len * (helper.fold * len * len * 0.25f);
}

}  // namespace

bool RigHelpers::is_helper(std::string_view bone_name) {
  std::string_view base, side;
  return split_side(bone_name, base, side) && spec(base) != nullptr;
}

bool RigHelpers::is_extra(std::string_view bone_name) { return is_helper(bone_name) || RigHands::is_finger(bone_name); }

const HelperSpec* RigHelpers::spec(std::string_view helper) {
  for (const HelperSpec& s : SPECS)
    if (s.helper == helper) return &s;
  return nullptr;
}

std::string RigHelpers::sided_parent(std::string_view parent, std::string_view side) {
  for (std::string_view u : UNSIDED_PARENTS)
    if (u == parent) return std::string(parent);
  return std::string(parent) + "." + std::string(side);
}

std::vector<HelperBone> RigHelpers::describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                             const std::vector<Xform>& rests) {
  std::vector<HelperBone> out;
  if (names.size() != parents.size() || names.size() != rests.size()) return out;
  const bool second_generation = find_bone(names, SECOND_GENERATION_BONE) >= 0;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view base, side;
    if (!split_side(names[i], base, side)) continue;
    const HelperSpec* row = spec(base);
    if (!row) continue;
    const int driver = find_bone(names, std::string(row->driver) + "." + std::string(side));
    const int parent = find_bone(names, sided_parent(row->parent, side));
    // The rest and the computed pose are relative to the row's parent, so a helper hung under
    // another bone is left out rather than placed in the wrong frame.
    if (driver < 0 || parent < 0 || parents[i] != parent) continue;
    HelperBone h;
    h.bone = int(i);
    h.parent = parent;
    h.driver = driver;
    // A view into the static SPECS table, so it outlives the HelperBone that holds it.
    h.type = row->type;
    h.factor = row->factor;
    h.fold = second_generation ? row->fold : 0.0f;
    h.rest = rests[i];
    h.driver_rest = rests[size_t(driver)].rotation();
    // The driver's +Y at rest, carried into its parent's frame so that driver_delta's result can
    // be applied to it directly.
    h.axis = unit_or(rests[size_t(driver)].basis * glm::vec3(0, 1, 0), {0, 1, 0});
    h.rest_rotation = h.rest.rotation();
    h.driver_rest_inverse = glm::inverse(h.driver_rest);
    h.is_half = h.type == "half";
    out.push_back(h);
  }
  return out;
}

glm::quat RigHelpers::local_rotation(const HelperBone& helper, const glm::quat& driver_local) {
  return rotation_from(helper, driver_delta(helper, driver_local));
}

glm::vec3 RigHelpers::local_position(const HelperBone& helper, const glm::quat& driver_local) {
  return position_from(helper, driver_delta(helper, driver_local));
}

HelperPose RigHelpers::local_pose(const HelperBone& helper, const glm::quat& driver_local) {
  const glm::quat delta = driver_delta(helper, driver_local);
  return {rotation_from(helper, delta), position_from(helper, delta)};
}

PoseFilter RigHelpers::filter_for(const std::vector<std::string>& names, const std::vector<int>& parents,
                                  const std::vector<Xform>& rests) {
  std::vector<HelperBone> helpers = describe(names, parents, rests);
  if (helpers.empty()) return {};
  // Each helper with the names of the bones it reads, looked up in a pose's bones once per set of
  // bone names the filter meets.
  struct Entry {
    HelperBone helper;
    std::array<std::string, 4> names;  // helper, parent, driver, driver's parent ("" for none)
  };
  struct Lookup {
    const BoneNames* bones = nullptr;
    std::vector<std::array<int, 4>> index;
  };
  auto entries = std::make_shared<std::vector<Entry>>();
  for (const HelperBone& h : helpers) {
    const int dp = parents[size_t(h.driver)];
    entries->push_back({h, {names[size_t(h.bone)], names[size_t(h.parent)], names[size_t(h.driver)],
                            dp >= 0 && size_t(dp) < names.size() ? names[size_t(dp)] : std::string()}});
  }
  auto lookup = std::make_shared<Lookup>();
  // Copies of the returned function share one lookup through the pointer, and a call may rewrite
  // it, so copies must not run at the same time on different threads.
  return [entries, lookup](Pose& pose) {
    if (lookup->bones != pose.bones().get()) {
      lookup->bones = pose.bones().get();
      lookup->index.clear();
      for (const Entry& e : *entries) {
        std::array<int, 4> idx{};
        // -2 means the driver has no parent and -1 that its parent is not in this pose; the loop
        // below handles the first and skips the helper on the second.
        for (size_t k = 0; k < 4; ++k) idx[k] = e.names[k].empty() ? -2 : pose.index_of(e.names[k]);
        lookup->index.push_back(idx);
      }
    }
    for (size_t i = 0; i < entries->size(); ++i) {
      // No SPECS row uses a helper as parent or driver, so the parent and driver read here are not
      // themselves rewritten by this loop.
      const HelperBone& h = (*entries)[i].helper;
      const auto& [bone, parent, driver, driver_parent] = lookup->index[i];
      if (bone < 0 || parent < 0 || driver < 0 || driver_parent == -1) continue;
      const glm::mat3 above = driver_parent >= 0 ? pose[size_t(driver_parent)].orthonormalized().basis : glm::mat3(1.0f);
      // Pose transforms are in skeleton space, so the parent's rotation has to be taken out to get
      // the driver's local one. The transpose serves as the inverse only because the basis was
      // orthonormalised first.
      const glm::mat3 local = glm::transpose(above) * pose[size_t(driver)].orthonormalized().basis;
      const glm::quat driver_local = Xform(local, glm::vec3(0.0f)).rotation();
      const HelperPose local_helper = local_pose(h, driver_local);
      pose[size_t(bone)] = pose[size_t(parent)] * Xform::from(local_helper.rotation, local_helper.position);
    }
  };
}

}  // namespace zel
