/*
 * Turns a rest pose and a limits object into a frame per joint, then converts between bone
 * rotations and joint angles in both directions. The constructor fills the frame and segment maps
 * once and the later queries only read them. Measuring takes a pose to angles, which the limit
 * check then compares with the ranges. relative_for runs the same maths backwards, and compose
 * uses it while walking the skeleton from parents to children. Both directions must keep the same
 * conventions for direction, axis, sign, offset and rest, so change them together.
 */
#include "dancer/rig_anatomy.hpp"

#include <algorithm>
#include <cmath>

#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/rig_bones.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

// The next bone down a limb, for a hinge's rest bend.
constexpr std::pair<std::string_view, std::string_view> LIMB_CHILD[] = {
    {"thigh", "shin"}, {"shin", "foot"}, {"upper_arm", "forearm"}, {"forearm", "hand"}};

// Maps an angle into [-180, 180): 270 becomes -90, and 180 becomes -180.
double wrap_deg(double deg) { return deg - 360.0 * std::floor((deg + 180.0) / 360.0); }

// The callers invert this matrix by transposing it, which holds only for a pure rotation, so scale
// has to go first.
glm::mat3 rotation_basis(const Xform& x) { return x.orthonormalized().basis; }

// A half turn about `axis` when `from` and `to` are opposite, else the shortest arc.
glm::quat swing_between(const glm::vec3& from, const glm::vec3& to, const glm::vec3& axis) {
  // Opposite vectors have a zero cross product and so no unique arc. The given axis settles the
  // plane of the half turn.
  if (glm::dot(from, to) <= -0.9999f) return axis_angle(unit_or(axis, {1, 0, 0}), float(PI));
  return shortest_arc(from, to);
}

// Writes lo and hi only on success. A missing or malformed range makes violations skip that level,
// so it counts as no limit.
bool range_of(const Json& spec, std::string_view level, double& lo, double& hi) {
  const Json* r = json::find(spec, level);
  if (!r || !r->is_array() || r->size() != 2 || !json::is_number((*r)[0]) || !json::is_number((*r)[1])) return false;
  lo = json::as_num((*r)[0]);
  hi = json::as_num((*r)[1]);
  return true;
}

}  // namespace

double JointMeasure::metric(std::string_view name) const {
  if (name == "flexion") return flexion;
  if (name == "lateral") return lateral;
  if (name == "twist") return twist;
  if (name == "swing") return swing;
  return 0.0;
}

std::optional<Json> RigAnatomy::load_limits(std::string_view path, std::string* error) {
  auto resolved = paths::packaged(path);
  const std::filesystem::path file = resolved ? *resolved : std::filesystem::path(path);
  auto data = json::load_object(file);
  const Json* joints = data ? json::find(*data, "joints") : nullptr;
  if (!joints || !joints->is_object()) {
    if (error) *error = strf("RigAnatomy: limites ilegíveis em %.*s", int(path.size()), path.data());
    return std::nullopt;
  }
  // The whole object goes back, not just the joints, because _build also reads the signs and the
  // segments from it.
  return data;
}

RigAnatomy::RigAnatomy(const Pose& rest, Json limits) : _limits(std::move(limits)) {
  if (!_limits.is_object() || _limits.empty()) {
    std::string why;
    auto loaded = load_limits(LIMITS_PATH, &why);
    if (!loaded) {
      _status = Status::failure(why);
      // With no usable limits, _build is skipped and both maps stay empty, so measuring gives
      // empty results.
      _limits = Json::object();
      return;
    }
    _limits = std::move(*loaded);
  }
  _build(rest);
}

void RigAnatomy::_build(const Pose& rest) {
  const Json joints = json::get_object(_limits, "joints");
  const Json signs = json::get_object(_limits, "flexion_sign");
  // Both bones must exist in the rest pose, since they are fetched with at(); the callers check
  // that first.
  auto make = [&](const std::string& key, const std::string& id, const std::string& prox, const std::string& dist,
                  const Json& spec) {
    JointFrame f;
    f.id = key;
    f.joint = id;
    f.prox = prox;
    f.dist = dist;
    f.kind = json::get_str(spec, "kind");
    const glm::mat3 p = rotation_basis(rest.at(prox)), d = rotation_basis(rest.at(dist));
    const glm::mat3 pinv = glm::transpose(p);
    f.dir = unit_or(pinv * d[1], {0, 1, 0});
    f.axis = unit_or(pinv * glm::vec3(1, 0, 0), {1, 0, 0});
    // Looked up by the file's id, not the sided key, so left and right share one sign.
    f.sign = json::get_num(signs, id, 1.0);
    f.offset = 0.0;
    if (f.kind == "hinge") {
      const auto dot = dist.rfind('.');
      // Splits off the side so the next bone can be found on the same side: "shin.L" gives "shin"
      // and ".L", which leads to "foot.L".
      const std::string base = dot == std::string::npos ? dist : dist.substr(0, dot);
      const std::string suffix = dot == std::string::npos ? std::string() : dist.substr(dot);
      for (const auto& [bone, child] : LIMB_CHILD) {
        if (bone != base) continue;
        const Xform* c = rest.find(std::string(child) + suffix);
        if (!c) break;
        const glm::vec3 a = unit_or(rest.at(dist).origin - rest.at(prox).origin, {0, 1, 0});
        // If the child sits on the distal origin, b falls back to a. The cross product is then
        // zero and the hinge keeps the default axis.
        const glm::vec3 b = unit_or(c->origin - rest.at(dist).origin, a);
        const glm::vec3 n = glm::cross(a, b);
        // Both vectors are unit length, so the cross product's length is the sine of the bend. A
        // nearly straight limb gives no dependable axis: 10 degrees gives 0.174, above the
        // threshold of about 0.052.
        if (glm::length(n) > std::sin(deg_to_rad(3.0))) {
          f.axis = unit_or(pinv * glm::normalize(n), {1, 0, 0});
          // Turning about a x b bends the limb further, so flexion already grows the right way and
          // the file's sign must not apply.
          f.sign = 1.0;
          f.offset = rad_to_deg(std::acos(std::clamp(double(glm::dot(a, b)), -1.0, 1.0)));
        }
        break;
      }
    }
    f.rest = glm::normalize(glm::quat_cast(pinv * d));
    _frames[key] = f;
  };
  for (const auto& [id, spec] : joints.items()) {
    const std::string prox = json::get_str(spec, "prox"), dist = json::get_str(spec, "dist");
    if (prox.empty() || dist.empty()) continue;
    if (rest.has(prox) && rest.has(dist)) {
      make(id, id, prox, dist, spec);
      continue;
    }
    for (const char* side : {"L", "R"}) {
      // Each name resolves on its own, so a central bone can pair with a sided one.
      const std::string p = rest.has(prox) ? prox : prox + "." + side;
      const std::string d = rest.has(dist) ? dist : dist + "." + side;
      if (rest.has(p) && rest.has(d)) make(id + "." + side, id, p, d, spec);
    }
  }
  const Json segments = json::get_object(_limits, "segments");
  for (const auto& [id, pair] : segments.items()) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
    for (const char* side : {"L", "R"}) {
      const std::string a0 = pair[0].get<std::string>(), b0 = pair[1].get<std::string>();
      const std::string a = rest.has(a0) ? a0 : a0 + "." + side;
      const std::string b = rest.has(b0) ? b0 : b0 + "." + side;
      if (!rest.has(a) || !rest.has(b)) continue;
      _segments[id + "." + side] = {a, b, double(glm::length(rest.at(b).origin - rest.at(a).origin))};
    }
  }
}

// The pointer refers into the frame map and must not outlive this object.
const JointFrame* RigAnatomy::frame(std::string_view key) const {
  auto it = _frames.find(std::string(key));
  return it == _frames.end() ? nullptr : &it->second;
}

JointMeasure RigAnatomy::measure_joint(const Pose& pose, std::string_view key) const {
  JointMeasure m;
  const JointFrame* f = frame(key);
  const Xform* px = f ? pose.find(f->prox) : nullptr;
  const Xform* dx = f ? pose.find(f->dist) : nullptr;
  if (!px || !dx) return m;
  const glm::mat3 p = rotation_basis(*px), d = rotation_basis(*dx);
  // The turn away from rest, in the proximal frame. It is the identity at rest, where flexion
  // reads the offset and the other angles read zero.
  const glm::quat delta = glm::normalize(glm::quat_cast(glm::transpose(p) * d) * glm::inverse(f->rest));
  const glm::vec3 now = unit_or(delta * f->dir, f->dir);
  const glm::vec3 across = unit_or(glm::cross(f->axis, f->dir), {0, 0, 1});
  // Angle within the plane of dir and across, ignoring any sideways part. With sign 1 and offset
  // 10, a turn of 30 degrees towards across reads 40.
  m.flexion = rad_to_deg(std::atan2(double(glm::dot(now, across)), double(glm::dot(now, f->dir)))) * f->sign + f->offset;
  // The clamp keeps rounding just past 1 from turning into NaN.
  m.lateral = rad_to_deg(std::asin(std::clamp(double(glm::dot(now, f->axis)), -1.0, 1.0)));
  m.swing = rad_to_deg(std::acos(std::clamp(double(glm::dot(f->dir, now)), -1.0, 1.0)));
  const glm::quat swing = swing_between(f->dir, now, across);
  // delta is swing times twist, so removing the swing from the left leaves the turn about dir.
  const glm::quat twist = glm::inverse(swing) * delta;
  const glm::vec3 v(twist.x, twist.y, twist.z);
  // A quaternion and its negative are the same rotation, yet can give 350 or -10 here; wrapping
  // makes both -10.
  m.twist = wrap_deg(rad_to_deg(2.0 * std::atan2(double(glm::dot(v, f->dir)), double(twist.w))));
  return m;
}

std::map<std::string, JointMeasure> RigAnatomy::measure(const Pose& pose) const {
  std::map<std::string, JointMeasure> out;
  for (const auto& [key, f] : _frames)
    if (pose.has(f.prox) && pose.has(f.dist)) out[key] = measure_joint(pose, key);
  return out;
}

std::vector<LimitViolation> RigAnatomy::violations(const std::map<std::string, JointMeasure>& measures) const {
  std::vector<LimitViolation> out;
  const Json joints = json::get_object(_limits, "joints");
  for (const auto& [key, m] : measures) {
    const JointFrame* f = frame(key);
    const Json* spec = f ? json::find(joints, f->joint) : nullptr;
    if (!spec) continue;
    for (std::string_view metric : METRICS) {
      const Json* limit_p = json::find(*spec, metric);
      if (!limit_p) continue;
      const Json& limit = *limit_p;
      const double value = m.metric(metric);
      // Hard comes first and the break stops there. With hard [0, 150] and warn [0, 130], 160
      // reports hard with excess 10, while 140 reports warn with excess 10. The bounds themselves
      // are allowed.
      for (std::string_view level : {std::string_view("hard"), std::string_view("warn")}) {
        double lo = 0.0, hi = 0.0;
        if (!range_of(limit, level, lo, hi) || (value >= lo && value <= hi)) continue;
        out.push_back({key, std::string(metric), value, std::string(level), std::max(lo - value, value - hi)});
        break;
      }
    }
  }
  return out;
}

std::map<std::string, double> RigAnatomy::segment_errors(const Pose& pose) const {
  std::map<std::string, double> out;
  for (const auto& [key, s] : _segments) {
    const Xform* a = pose.find(s.a);
    const Xform* b = pose.find(s.b);
    // Positive means stretched, negative means shortened.
    if (a && b) out[key] = double(glm::length(b->origin - a->origin)) - s.rest;
  }
  return out;
}

double RigAnatomy::max_scale_error(const Pose& pose) {
  double worst = 0.0;
  for (const Xform& x : pose.transforms()) {
    const glm::vec3 s = x.scale();
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(double(s[c]) - 1.0));
  }
  return worst;
}

glm::quat RigAnatomy::relative_for(std::string_view key, double flexion, double lateral, double twist) const {
  const JointFrame* f = frame(key);
  if (!f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  // Undoes measure_joint: the offset comes off before the sign is applied. Flexion 40 with offset
  // 10 and sign 1 gives a turn of 30. The round trip needs a sign of 1 or -1.
  const double phi = deg_to_rad((flexion - f->offset) * f->sign), lambda = deg_to_rad(lateral);
  const glm::vec3 across = unit_or(glm::cross(f->axis, f->dir), {0, 0, 1});
  const glm::vec3 in_plane = f->dir * float(std::cos(phi)) + across * float(std::sin(phi));
  const glm::vec3 target = unit_or(in_plane * float(std::cos(lambda)) + f->axis * float(std::sin(lambda)), f->dir);
  const glm::quat swing = swing_between(f->dir, target, across);
  // Rest first, then twist, then swing: the order measure_joint takes apart.
  return glm::normalize(swing * axis_angle(f->dir, float(deg_to_rad(twist))) * f->rest);
}

Pose RigAnatomy::compose(const std::vector<std::string>& names, const std::vector<int>& parents, const std::vector<Xform>& base,
                         const std::map<std::string, std::vector<double>>& edits) const {
  Pose out(std::make_shared<const BoneNames>(names));
  // The distal bone of each edited joint -> (joint key, angles, proximal bone).
  struct Edit {
    std::string key;
    std::vector<double> angles;
    int prox = -1;
  };
  std::vector<const Edit*> by_bone(names.size(), nullptr);
  std::vector<Edit> list;
  // by_bone keeps pointers into this list, so it must not reallocate while it is being filled.
  list.reserve(edits.size());
  for (const auto& [key, angles] : edits) {
    const JointFrame* f = frame(key);
    if (!f || angles.empty()) continue;
    const int d = find_bone(names, f->dist), p = find_bone(names, f->prox);
    if (d < 0 || p < 0) continue;
    list.push_back({key, angles, p});
    // If two edits share a distal bone, the later key in map order wins.
    by_bone[std::size_t(d)] = &list.back();
  }
  for (std::size_t b = 0; b < names.size() && b < base.size(); ++b) {
    const int p = b < parents.size() ? parents[b] : -1;
    // A parent that does not come earlier in the list is ignored and the bone is treated as a
    // root, because its pose would not be computed yet.
    out[b] = p >= 0 && std::size_t(p) < b ? out[std::size_t(p)] * base[b] : base[b];
    if (const Edit* e = by_bone[b]) {
      const double flex = e->angles[0], lat = e->angles.size() > 1 ? e->angles[1] : 0.0,
                   tw = e->angles.size() > 2 ? e->angles[2] : 0.0;
      // Replaces the rotation only, so the origin still comes from the base transform. The
      // proximal bone must come earlier in the order, as its finished rotation is read here;
      // children visited later inherit the edit.
      out[b].basis = rotation_basis(out[std::size_t(e->prox)]) * glm::mat3_cast(relative_for(e->key, flex, lat, tw));
    }
  }
  return out;
}

}  // namespace zel
