/*
 * Re-rolls the bones of each limb chain about their long axes so that the limb bends about the
 * joint's own hinge axis, then turns out-of-range twist of chosen extremities back toward its
 * limits. A clip is sampled at ascending times; each sample is corrected in model space,
 * continuing from the roll remembered from the one before, and converted to parent-relative
 * rotations. Once the whole clip is sampled, these replace its rotation tracks. The file entry
 * point runs the same pass on a model it loads and discards, so its caller gets only the figures.
 */
#include "dancer/hinge_alignment.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "dancer/meshy.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

const glm::vec3 Y(0.0f, 1.0f, 0.0f);

double wrap_deg(double deg) { return deg - 360.0 * std::floor((deg + 180.0) / 360.0); }

// The signed angle about +Y from a to b (both taken in the XZ plane), radians.
double angle_about_y(const glm::vec3& a, const glm::vec3& b) {
  return std::atan2(double(glm::dot(glm::cross(a, b), Y)), double(glm::dot(a, b)));
}

// The angle plus the whole number of turns that brings it closest to `near`.
double nearest_turn(double angle, double near) { return angle + TAU * std::round((near - angle) / TAU); }

glm::vec3 flat(const glm::vec3& v) { return v - Y * glm::dot(v, Y); }

std::string sided(std::string_view base, std::string_view side) { return std::string(base) + "." + std::string(side); }

}  // namespace

Json AlignmentResult::to_json() const {
  Json out = Json::object();
  for (const auto& [id, c] : clips)
    out[id] = {{"keys", c.keys},
               {"max_roll_deg", c.max_roll_deg},
               {"max_extremity_roll_deg", c.max_extremity_roll_deg},
               {"max_position_error_m", c.max_position_error_m}};
  return out;
}

// Merges the clip's own keys with an even grid and the clip's end. Rounding comes before sorting
// and removing duplicates, so times that differ only by float noise become one key.
std::vector<double> HingeAlignment::key_times(const Clip& clip) {
  std::vector<double> times = Meshy::_key_times(clip);
  const double step = 1.0 / RESAMPLE_HZ;
  for (double t = 0.0; t < clip.length; t += step) times.push_back(t);
  times.push_back(clip.length);
  for (double& t : times) t = snapped(t, 0.0001);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Mixes two candidate rolls, one from the bend direction and one for a nearly straight limb, by
// how bent the limb is; bone origins are not touched. `memory` holds the last roll per joint in
// radians, not wrapped to one turn, so calls must follow the clip's time order. Returns the roll
// in degrees, or 0 with nothing changed when a joint or bone is missing.
double HingeAlignment::align_chain(Pose& pose, const RigAnatomy& anatomy, std::string_view side, const Chain& chain,
                                   std::map<std::string, double>& memory) {
  const std::string key = sided(chain.joint, side);
  const JointFrame* frame = anatomy.frame(key);
  Xform* P = pose.find(sided(chain.prox, side));
  Xform* D = pose.find(sided(chain.dist, side));
  const Xform* E = pose.find(sided(chain.end, side));
  if (!frame || !P || !D || !E) return 0.0;
  const bool knee = chain.joint == CHAINS[1].joint;

  const glm::mat3 pb = P->orthonormalized().basis;
  const glm::mat3 pinv = glm::transpose(pb);
  const glm::vec3 d_up = unit_or(D->orthonormalized().basis[1], Y);
  const glm::vec3 f = pinv * d_up;
  const glm::vec3 flex_dir = unit_or(glm::cross(frame->axis, Y), {0, 0, 1});
  const glm::vec3 planar = flat(f);
  // The flat part's length is the sine of the bend, which cannot tell 60 from 120 degrees; the
  // sign of f.y settles it. For f = (0, -0.5, 0.866) asin gives 60 and the bend becomes 120.
  double bend = rad_to_deg(std::asin(std::clamp(double(glm::length(planar)), 0.0, 1.0)));
  if (f.y < 0.0f) bend = 180.0 - bend;
  const double weight = smoothstep(STRAIGHT_LOW, STRAIGHT_HIGH, bend);

  const auto remembered = memory.find(key);
  const bool has = remembered != memory.end();
  const double held = has ? remembered->second : 0.0;

  double bent = held;
  // On an almost straight limb the flat part has no usable direction, so the held roll stands.
  // Otherwise the angle is taken at the turn nearest to it: with 175 degrees held, -170 is read as
  // 190, a step of 15 instead of 345.
  if (glm::length(planar) > 0.0001f) bent = nearest_turn(angle_about_y(flat(flex_dir), planar), held);

  double straight = held;
  // A straight knee shows no bend direction, so the end bone's X axis stands in: the roll is the
  // angle from its rest heading r0 to its present heading r1. If either lies mostly along the
  // bone, its flat part is too short to trust and the held roll stays.
  if (knee) {
    if (const JointFrame* ankle = anatomy.frame(sided(ANKLE, side))) {
      const glm::vec3 r0 = flat(glm::mat3_cast(frame->rest * ankle->rest)[0]);
      const glm::vec3 r1 = flat(pinv * unit_or(E->orthonormalized().basis[0], {1, 0, 0}));
      if (glm::length(r0) > 0.3f && glm::length(r1) > 0.3f) {
        const double limit = deg_to_rad(MAX_STRAIGHT_STEP);
        straight = std::clamp(nearest_turn(angle_about_y(r0, r1), held), held - limit, held + limit);
      }
    }
  }
  double roll = straight + (bent - straight) * weight;
  // The first sample of a clip has no earlier roll to continue from and skips this limit.
  if (has) {
    const double limit = deg_to_rad(knee ? MAX_STRAIGHT_STEP : MAX_ARM_STEP);
    roll = std::clamp(roll, held - limit, held + limit);
  }
  memory[key] = roll;

  const glm::mat3 rolled = pb * glm::mat3_cast(axis_angle(Y, float(roll)));
  P->basis = rolled;
  const glm::vec3 f2 = glm::transpose(rolled) * d_up;
  const double flexion = rad_to_deg(std::atan2(double(glm::dot(f2, flex_dir)), double(f2.y))) + frame->offset;
  const glm::mat3 hinge = rolled * glm::mat3_cast(anatomy.relative_for(key, flexion, 0.0, 0.0));
  // The pure hinge pose can point slightly off when the roll was limited; the shortest arc returns
  // its long axis to d_up, so the distal bone keeps its direction and changes only its roll.
  D->basis = glm::mat3_cast(shortest_arc(hinge[1], d_up)) * hinge;
  return wrap_deg(rad_to_deg(roll));
}

// Acts only on joints with a two-number hard twist range. Its memory entries are in degrees, and
// the "twist|" prefix keeps them apart from the radian rolls stored under plain joint keys.
double HingeAlignment::twist_clamp(Pose& pose, const RigAnatomy& anatomy, std::string_view key, double clearance,
                                   std::map<std::string, double>& memory) {
  const JointFrame* frame = anatomy.frame(key);
  Xform* D = frame ? pose.find(frame->dist) : nullptr;
  if (!D) return 0.0;
  const Json* joints = json::find(anatomy.limits(), "joints");
  const Json* spec = joints ? json::find(*joints, frame->joint) : nullptr;
  const Json* twist_limits = spec ? json::find(*spec, "twist") : nullptr;
  const Json* hard = twist_limits ? json::find(*twist_limits, "hard") : nullptr;
  if (!hard || !hard->is_array() || hard->size() != 2 || !json::is_number((*hard)[0]) || !json::is_number((*hard)[1])) return 0.0;
  const double lo = json::as_num((*hard)[0]), hi = json::as_num((*hard)[1]);
  // Runs from 0 below the clearance height to 1 above it across the ramp, so an extremity near the
  // floor is left as it is and the correction fades in as it rises.
  const double gate = smoothstep(clearance - ROLL_RAMP, clearance + ROLL_RAMP, double(D->origin.y));
  const double twist = anatomy.measure_joint(pose, key).twist;
  const std::string memory_key = "twist|" + std::string(key);
  double excess = 0.0, output = twist;
  if (twist < lo || twist > hi) {
    // The nearer bound is judged around the circle. With limits -60 and 90, a twist of -170 is 100
    // from 90 and 110 from -60, so 90 is taken and the excess is 100. Once a previous output
    // exists, the bound nearest to it is taken instead, which keeps the extremity from jumping
    // between bounds.
    bool high = std::fabs(wrap_deg(twist - hi)) <= std::fabs(wrap_deg(twist - lo));
    if (auto it = memory.find(memory_key); it != memory.end()) high = std::fabs(it->second - hi) <= std::fabs(it->second - lo);
    const double bound = high ? hi : lo;
    excess = wrap_deg(twist - bound);
    output = bound;
  }
  memory[memory_key] = output;
  const double turned = excess * gate;
  if (turned != 0.0) D->basis = D->basis * glm::mat3_cast(axis_angle(Y, float(deg_to_rad(-turned))));
  return turned;
}

AlignmentResult HingeAlignment::align(Node& model, const RigAnatomy& anatomy, const std::vector<std::string>& clip_ids,
                                      const std::map<std::string, double>& clearance) {
  AlignmentResult result;
  if (!anatomy.status().ok) {
    result.status = anatomy.status();
    return result;
  }
  auto* player = model.find_first<ClipPlayer>();
  auto sampler = player ? PoseSampler::from_model(model) : nullptr;
  if (!player || !sampler) {
    result.status = Status::failure("HingeAlignment: modelo sem esqueleto ou sem AnimationPlayer");
    return result;
  }
  // Every chain joint and bone must be there, on both sides.
  struct Recorded {
    int bone = -1;
    int parent = -1;
    std::string name;
  };
  std::vector<Recorded> recorded;
  for (std::string_view side : {"L", "R"}) {
    for (std::string_view joint : {CHAINS[0].joint, CHAINS[1].joint, ANKLE})
      if (!anatomy.frame(sided(joint, side))) {
        result.status = Status::failure(strf("HingeAlignment: junta '%s' ausente nos limites", sided(joint, side).c_str()));
        return result;
      }
    for (const Chain& chain : CHAINS)
      for (std::string_view base : {chain.prox, chain.dist, chain.end}) {
        const std::string name = sided(base, side);
        const int b = sampler->find_bone(name);
        if (b < 0) {
          result.status = Status::failure(strf("HingeAlignment: osso '%s' ausente no modelo", name.c_str()));
          return result;
        }
        recorded.push_back({b, sampler->parents()[std::size_t(b)], name});
      }
  }

  Pose sample, copy;
  for (const std::string& id : clip_ids) {
    auto clip = player->get_animation(id);
    if (!clip || !sampler->has_animation(id)) continue;
    const std::vector<double> times = key_times(*clip);
    std::map<std::string, double> memory;
    std::vector<std::vector<glm::quat>> values(recorded.size());
    ClipAlignment report;
    report.keys = int(times.size());
    for (double t : times) {
      sampler->pose_into(sample, id, t, true);
      copy = sample;
      for (std::string_view side : {"L", "R"})
        for (const Chain& chain : CHAINS)
          report.max_roll_deg = std::max(report.max_roll_deg, std::fabs(align_chain(copy, anatomy, side, chain, memory)));
      // Runs after the chains, because their roll changes the bones the twist is measured against.
      // A clearance key may name one sided joint or the joint name that both sides share.
      for (const auto& [joint, height] : clearance)
        for (const auto& [key, frame] : anatomy.frames())
          if (key == joint || frame.joint == joint)
            report.max_extremity_roll_deg =
                std::max(report.max_extremity_roll_deg, std::fabs(twist_clamp(copy, anatomy, key, height, memory)));
      for (std::size_t r = 0; r < recorded.size(); ++r) {
        const Recorded& rec = recorded[r];
        // The parent comes from the corrected copy, so its new roll is taken out of the child's
        // local rotation. This is why a chain's end bone is recorded too: its local rotation must
        // change for it to stay put.
        const glm::quat parent = rec.parent >= 0 ? copy[std::size_t(rec.parent)].rotation() : glm::quat(1, 0, 0, 0);
        glm::quat q = glm::normalize(glm::inverse(parent) * copy[std::size_t(rec.bone)].rotation());
        // q and -q are the same rotation; keeping neighbouring keys in one hemisphere makes
        // interpolation take the short way.
        if (!values[r].empty() && glm::dot(values[r].back(), q) < 0.0f) q = -q;
        values[r].push_back(q);
        report.max_position_error_m = std::max(
            report.max_position_error_m, double(glm::length(copy[std::size_t(rec.bone)].origin - sample[std::size_t(rec.bone)].origin)));
      }
    }
    for (std::size_t r = 0; r < recorded.size(); ++r) {
      const int track = clip->find_bone_track(recorded[r].name, TrackType::rotation);
      if (track >= 0) Meshy::_rewrite(*clip, std::size_t(track), times, values[r]);
    }
    result.clips[id] = report;
  }
  return result;
}

AlignmentResult HingeAlignment::align_file(const std::filesystem::path& path, const std::vector<std::string>& clip_ids) {
  AlignmentResult result;
  GltfImportResult imported = import_gltf(path);
  if (!imported.ok()) {
    result.status = Status::failure(strf("HingeAlignment: modelo ilegível: %s (%s)", path.string().c_str(), imported.status.error.c_str()));
    return result;
  }
  std::unique_ptr<Node3D> model = std::move(imported.root);
  auto* player = model->find_first<ClipPlayer>();
  if (!player || player->animation_list().empty()) {
    // A file without clips is loaded against the standard rig and borrows the technical body's
    // clips. If that body cannot be created, model becomes null and the return below comes before
    // its use.
    auto technical = TechnicalBody::create_model();
    auto standard = technical ? PoseSampler::from_model(*technical) : nullptr;
    model = standard ? Meshy::load_model(path, *standard) : nullptr;
    if (!model) {
      result.status = Status::failure(strf("HingeAlignment: modelo não é do rig padrão: %s", path.string().c_str()));
      return result;
    }
    Meshy::add_clips(*model, *technical);
    Meshy::prepare_clips(*model);
    // The assignment to model destroyed the imported tree that the earlier pointer belonged to, so
    // the player is looked up again.
    player = model->find_first<ClipPlayer>();
  }
  const RigAnatomy anatomy(PoseSampler::from_model(*model)->rest_pose());
  return align(*model, anatomy, clip_ids.empty() ? player->animation_list() : clip_ids);
}

}  // namespace zel
