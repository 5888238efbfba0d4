/*
 * Loads a rigged model that matches the standard rig, copies clips onto it from another model, and
 * edits those clips so that the body clears the floor. The clip editors share one pattern: find
 * the skeleton and player, sample global poses at the union of a clip's key times, change those
 * poses, and write local rotations or hips positions back into the same clip. Arm widening has to
 * precede the floor fit, because the fit measures the mesh where the earlier edits left it. An
 * empty id list means all clips throughout, and a model without a skeleton or player is left
 * untouched.
 */
#include "dancer/meshy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/numbers.hpp"
#include "dancer/anatomical_helpers.hpp"
#include "dancer/corrective_shapes.hpp"
#include "dancer/hand_poses.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/rig_hands.hpp"
#include "dancer/rig_helpers.hpp"
#include "dancer/rig_variants.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

namespace {

constexpr double KEY_SNAP = 0.0001;
const glm::vec3 UP(0.0f, 1.0f, 0.0f);

// Gives an empty view for a root bone or an index out of range, so two roots compare as having the
// same parent. The view points into `names` and must not outlive it.
std::string_view parent_name(const std::vector<std::string>& names, const std::vector<int>& parents, std::size_t b) {
  const int p = b < parents.size() ? parents[b] : -1;
  return p >= 0 && std::size_t(p) < names.size() ? std::string_view(names[std::size_t(p)]) : std::string_view();
}

bool wanted(const std::vector<std::string>& ids, std::string_view id) {
  return ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The model's skeleton and clip player, and the prefix its clips address bones with.
struct ModelParts {
  // Both pointers are borrowed from the model's tree, so a ModelParts must not outlive the model.
  Skeleton* skeleton = nullptr;
  ClipPlayer* player = nullptr;
  std::string prefix;  // "<player root to skeleton>:"

  explicit ModelParts(const Node& model) {
    // The model may itself be the skeleton node, so that is tried before searching the tree. The
    // const_cast lets the same helper serve a source that is merely read and a target that is
    // changed.
    skeleton = dynamic_cast<Skeleton*>(const_cast<Node*>(&model));
    if (!skeleton) skeleton = model.find_first<Skeleton>();
    player = model.find_first<ClipPlayer>();
    if (!skeleton || !player) return;
    const Node* root = player->root();
    std::string path = root ? root->path_to(skeleton) : std::string();
    // An empty path, as when the player has no root, falls back to the skeleton's default name, so
    // the prefix always has a node part before the colon.
    prefix = (path.empty() ? std::string(Skeleton::DEFAULT_NAME) : path) + ":";
  }
  bool ok() const { return skeleton && player; }

  // Creates and attaches an empty library when the player has none. add_clips calls this for the
  // target alone and reads the source player's library directly, which leaves the source
  // unchanged.
  std::shared_ptr<ClipLibrary> default_library() const {
    auto lib = player->default_library();
    if (!lib) {
      lib = std::make_shared<ClipLibrary>();
      player->set_default_library(lib);
    }
    return lib;
  }
  // The model's clips among `ids` (every clip when empty), in the player's order.
  std::vector<std::pair<std::string, std::shared_ptr<Clip>>> clips(const std::vector<std::string>& ids) const {
    std::vector<std::pair<std::string, std::shared_ptr<Clip>>> out;
    for (const std::string& id : player->animation_list())
      if (wanted(ids, id))
        if (auto clip = player->get_animation(id)) out.emplace_back(id, std::move(clip));
    return out;
  }
};

// Pose indices of the limb chains and their parents; -1 for a bone the pose lacks.
struct LimbIndex {
  std::array<std::array<int, 3>, 4> chain{};
  std::array<int, 4> parent{};
  std::array<std::vector<std::string>, 4> end;  // each chain's end bone, for mesh_lowest_of

  explicit LimbIndex(const PoseSampler& s) {
    for (std::size_t c = 0; c < Meshy::LIMBS.size(); ++c) {
      for (std::size_t k = 0; k < 3; ++k) chain[c][k] = s.find_bone(Meshy::LIMBS[c][k]);
      parent[c] = s.find_bone(Meshy::LIMB_PARENT[c]);
      end[c] = {std::string(Meshy::LIMBS[c][2])};
    }
  }
  // A chain needs its parent as well as its three bones, since the first bone's local rotation is
  // taken relative to that parent. An incomplete chain is skipped in each step of the fit.
  bool complete(std::size_t c) const { return chain[c][0] >= 0 && chain[c][1] >= 0 && chain[c][2] >= 0 && parent[c] >= 0; }
};

// Poses hold global transforms while rotation tracks hold rotations relative to the parent, so the
// parent's turn is removed here. Normalizing keeps rounding from building up in the keys.
glm::quat local_rotation(const Xform& parent, const Xform& bone) { return glm::normalize(glm::inverse(parent.rotation()) * bone.rotation()); }

// Lifts the chain's tip by (CLEARANCE - lowest) along +Y with a two-bone reach: the root turns,
// the middle moves to the new joint and turns, the tip moves and keeps its orientation.
void reach(Pose& pose, int r, int m, int t, double lowest, bool leg) {
  // The three joints' positions are copied before anything is written, because the middle and tip
  // origins are overwritten below while the old limb directions are still needed.
  Xform& R = pose[std::size_t(r)];
  Xform& M = pose[std::size_t(m)];
  Xform& T = pose[std::size_t(t)];
  const glm::vec3 root = R.origin, mid = M.origin, tip = T.origin;
  const float upper = glm::length(mid - root), lower = glm::length(tip - mid);
  const glm::vec3 goal = tip + UP * float(Meshy::CLEARANCE - lowest);
  const glm::vec3 to_goal = goal - root;
  // The reach stays a hair inside what the two bones can span, neither fully straight nor fully
  // folded, so the triangle below always has a solution. A goal out of range is approached along
  // its direction as far as the limb allows.
  const float lo = std::fabs(upper - lower) + 0.001f;
  const float hi = std::max(lo, upper + lower - 0.001f);
  const float span = std::clamp(glm::length(to_goal), lo, hi);
  const glm::vec3 dir = unit_or(to_goal, unit_or(tip - root, UP));
  // The pole is the part of the old middle joint's offset at right angles to the new reach
  // direction. Keeping it makes the elbow or knee bend to the same side as before.
  glm::vec3 pole = (mid - root) - dir * glm::dot(mid - root, dir);
  if (glm::length(pole) < 0.0001f) {
    // A straight limb bends toward its middle bone's Z axis. The standard rig's shins face their
    // Z axis backward while a knee comes forward as it bends, so a leg takes the opposite.
    const glm::vec3 z = unit_or(M.basis[2], {0, 0, 1}) * (leg ? -1.0f : 1.0f);
    pole = z - dir * glm::dot(z, dir);
  }
  const glm::vec3 pole_unit = unit_or(pole, {0, 0, 1});
  // Law of cosines: how far along the reach line the middle joint's foot point lies. With both
  // bones 0.4 long and a span of 0.64, `along` is 0.32 and the joint stands sqrt(0.16 - 0.1024) =
  // 0.24 off the line. The max with zero guards the root against rounding.
  const float along = (upper * upper - lower * lower + span * span) / (2.0f * span);
  const glm::vec3 joint = root + dir * along + pole_unit * std::sqrt(std::max(upper * upper - along * along, 0.0f));
  const glm::vec3 end = root + dir * span;
  const glm::quat arc1 = shortest_arc(mid - root, joint - root);
  R.basis = glm::mat3_cast(arc1) * R.basis;
  // The lower bone is first carried along by the upper bone's turn, then turned the rest of the
  // way to the new end. The tip's basis is not touched, so a hand or foot keeps its global
  // orientation, and its local rotation must therefore be rewritten too.
  const glm::quat arc2 = shortest_arc(arc1 * (tip - mid), end - joint);
  M.origin = joint;
  M.basis = glm::mat3_cast(arc2 * arc1) * M.basis;
  T.origin = end;
}

}  // namespace

// --- files and import ------------------------------------------------------------------------

std::filesystem::path Meshy::default_path() {
  // Just the file name of DEFAULT_PATH is used; RigVariants::locate decides which folder it comes
  // from.
  return RigVariants::locate(std::filesystem::path(DEFAULT_PATH).filename().string());
}

// With equal bone counts the names, order and parents must match exactly. With a different count
// each standard bone is looked up by name and its parent compared by name, since extra bones shift
// the indices. An extra bone inserted between two standard ones therefore fails, while one hung
// beside them passes.
bool Meshy::same_rig(const std::vector<std::string>& names, const std::vector<int>& parents,
                     const PoseSampler& standard) {
  const auto& std_names = standard.bone_names();
  const auto& std_parents = standard.parents();
  if (names.size() == std_names.size()) return names == std_names && parents == std_parents;
  for (std::size_t b = 0; b < std_names.size(); ++b) {
    std::size_t found = names.size();
    for (std::size_t c = 0; c < names.size(); ++c)
      if (names[c] == std_names[b]) {
        found = c;
        break;
      }
    if (found == names.size()) return false;
    if (parent_name(std_names, std_parents, b) != parent_name(names, parents, found)) return false;
  }
  return true;
}

// Returns null for a path that is no regular file, a failed import, a skeleton count other than
// one, a document that already brings a clip player, or a rig that does not match. The caller owns
// the returned tree; the modifiers and the new player belong to nodes inside it.
std::unique_ptr<Node3D> Meshy::load_model(const std::filesystem::path& path, const PoseSampler& standard) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
  GltfImportResult imported = import_gltf(path);
  if (!imported.ok()) return nullptr;
  std::unique_ptr<Node3D> model = std::move(imported.root);
  // The importer records the document's meshes as "importer_meshes".
  const auto skeletons = model->find_all<Skeleton>();
  if (skeletons.size() != 1 || model->find_first<ClipPlayer>()) return nullptr;
  Skeleton& skeleton = *skeletons[0];

  const RigBones bones = RigBones::of(skeleton);
  const std::vector<std::string>& names = bones.names;
  if (!same_rig(names, bones.parents, standard)) return nullptr;
  const std::vector<HelperBone> helpers = RigHelpers::describe(names, bones.parents, bones.rests);
  if (names.size() > standard.bone_names().size()) {
    const std::size_t extra = names.size() - standard.bone_names().size();
    const auto fingers = std::size_t(std::count_if(names.begin(), names.end(), [](const std::string& n) { return RigHands::is_finger(n); }));
    // Each extra bone has to be accounted for as a helper or a finger. With 5 extra bones, 3
    // recognised helpers and 1 finger, the sum is 4 and the model is refused, because nothing
    // would drive the fifth.
    if (helpers.size() + fingers != extra) return nullptr;
    if (fingers > 0) skeleton.add_modifier(std::make_unique<HandPoseModifier>());
    if (!helpers.empty()) skeleton.add_modifier(std::make_unique<AnatomicalHelpersModifier>());
  }
  auto correctives = std::make_unique<CorrectiveShapesModifier>();
  // Setup runs before ownership moves to the skeleton; when it returns false the modifier is
  // simply destroyed and the model loads without it.
  if (correctives->setup(skeleton, *model)) skeleton.add_modifier(std::move(correctives));

  // The model starts with an empty default library, which gives add_clips and add_t_pose a place
  // to put their clips.
  auto* player = model->make_child<ClipPlayer>();
  player->set_default_library(std::make_shared<ClipLibrary>());
  return model;
}

// --- clips -----------------------------------------------------------------------------------

std::vector<std::string> Meshy::add_clips(Node& model, const Node& source, const std::vector<std::string>& ids,
                                          bool scale_hips) {
  std::vector<std::string> added;
  ModelParts target(model), from(source);
  if (!target.ok() || !from.ok()) return added;
  const Skeleton& src = *from.skeleton;
  const Skeleton& dst = *target.skeleton;

  // Ratio of the two rest heights of the hips. With the source at 1.0 and the target at 0.9, a
  // hips key at y = 0.95 becomes 0.855; x and z are kept. It stays 1 when either hips bone is
  // missing or the source height is not positive.
  double ratio = 1.0;
  if (scale_hips) {
    const int sh = src.find_bone("hips"), th = dst.find_bone("hips");
    const double source_height = sh >= 0 ? double(src.bone_global_rest(sh).origin.y) : 0.0;
    if (source_height > 0.0 && th >= 0) ratio = double(dst.bone_global_rest(th).origin.y) / source_height;
  }
  auto library = target.default_library();
  auto source_library = from.player->default_library();
  if (!source_library) return added;
  for (const auto& [id, clip] : source_library->entries()) {
    if (!wanted(ids, id) || !clip) continue;
    auto copy = std::make_shared<Clip>(id, clip->length);
    copy->loop_mode = clip->loop_mode;
    copy->step = clip->step;
    copy->set_metadata(clip->metadata());
    // The loop runs over the source's bones rather than its tracks, so each bone gets a rotation
    // track even where the clip has none. Position tracks are limited to the bones in TRANSLATED,
    // which leaves the target's own bone lengths in force elsewhere.
    for (int b = 0; b < src.bone_count(); ++b) {
      const std::string& bone = src.bone_name(b);
      const bool translated = std::find(TRANSLATED.begin(), TRANSLATED.end(), bone) != TRANSLATED.end();
      for (TrackType type : {TrackType::rotation, TrackType::position}) {
        if (type == TrackType::position && !translated) continue;
        const std::size_t t = copy->add_track(type, target.prefix + bone);
        Track& out = copy->track(t);
        const bool hips = type == TrackType::position && bone == "hips" && ratio != 1.0;
        const int found = clip->find_bone_track(bone, type);
        if (found >= 0) {
          const Track& in = clip->track(std::size_t(found));
          out.interpolation = in.interpolation;
          out.loop_wrap = in.loop_wrap;
          for (std::size_t k = 0; k < in.key_count(); ++k) {
            glm::vec4 raw = in.key_raw(k);
            if (hips) raw.y = float(double(raw.y) * ratio);
            out.append_key(in.key_time(k), raw);
          }
        } else if (type == TrackType::rotation) {
          // A bone the clip does not animate is pinned to the source's rest pose by a single key.
          // Otherwise it would fall back to the target's rest, which may differ.
          out.insert_key(0.0, src.bone_rest_pose(b).rotation);
        } else {
          glm::vec3 p = src.bone_rest_pose(b).position;
          if (hips) p.y = float(double(p.y) * ratio);
          out.insert_key(0.0, p);
        }
      }
    }
    // An older clip of the same id is replaced, so adding the same clips twice does not pile up
    // copies.
    library->remove(id);
    library->add(id, copy);
    added.push_back(id);
  }
  return added;
}

// Merges the key times of all tracks into one ascending list without repeats. Snapping first lets
// times that differ by rounding coincide: 0.03333 and 0.03334 both become 0.0333. The sort is
// required because std::unique drops neighbouring repeats and nothing else.
std::vector<double> Meshy::_key_times(const Clip& clip) {
  std::vector<double> times;
  for (const Track& track : clip.tracks())
    for (std::size_t k = 0; k < track.key_count(); ++k) times.push_back(snapped(track.key_time(k), KEY_SNAP));
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

// Replaces the whole track; `values[i]` belongs to `times[i]`, so callers must collect one value
// per key time. If the lists differ in length, the surplus is ignored.
void Meshy::_rewrite(Clip& clip, std::size_t track, const std::vector<double>& times, const std::vector<glm::quat>& values) {
  Track& t = clip.track(track);
  t.clear_keys();
  for (std::size_t i = 0; i < times.size() && i < values.size(); ++i) t.insert_key(times[i], values[i]);
}

void Meshy::_rewrite(Clip& clip, std::size_t track, const std::vector<double>& times, const std::vector<glm::vec3>& values) {
  Track& t = clip.track(track);
  t.clear_keys();
  for (std::size_t i = 0; i < times.size() && i < values.size(); ++i) t.insert_key(times[i], values[i]);
}

// --- arm widening ----------------------------------------------------------------------------

void Meshy::widen_arms(Node& model, const std::vector<std::string>& ids) {
  ModelParts parts(model);
  if (!parts.ok()) return;
  auto sampler = PoseSampler::from_model(model);
  if (!sampler) return;
  struct Side {
    int shoulder, upper, forearm, hand;
    float sign;  // +1 left, -1 right
    std::string_view bone;
  };
  const Side sides[2] = {{sampler->find_bone("shoulder.L"), sampler->find_bone("upper_arm.L"), sampler->find_bone("forearm.L"),
                          sampler->find_bone("hand.L"), 1.0f, "upper_arm.L"},
                         {sampler->find_bone("shoulder.R"), sampler->find_bone("upper_arm.R"), sampler->find_bone("forearm.R"),
                          sampler->find_bone("hand.R"), -1.0f, "upper_arm.R"}};
  const int chest = sampler->find_bone("chest");
  if (chest < 0) return;
  for (const Side& s : sides)
    if (s.shoulder < 0 || s.upper < 0 || s.forearm < 0 || s.hand < 0) return;
  const double low = ARM_CLEARANCE_LOW, high = ARM_CLEARANCE_HIGH;
  const double clearance = deg_to_rad(ARM_CLEARANCE_DEG);

  Pose pose;
  for (const auto& [id, clip] : parts.clips(ids)) {
    const std::vector<double> times = _key_times(*clip);
    std::vector<glm::quat> keys[2];
    bool changed = false;
    for (double t : times) {
      sampler->pose_into(pose, id, t, true);
      const Xform chest_x = pose[std::size_t(chest)].orthonormalized();
      const glm::vec3 chest_up = chest_x.basis[1], chest_side = chest_x.basis[0], chest_fwd = chest_x.basis[2];
      // Chest uprightness, from 0 at a dot product of 0.75 to 1 at 0.9. At 0.825, u is 0.5 and the
      // smoothing in the loop below, u * u * (3 - 2u), also gives 0.5.
      const double u = std::clamp((double(glm::dot(chest_up, UP)) - 0.75) / 0.15, 0.0, 1.0);
      for (int k = 0; k < 2; ++k) {
        const Side& s = sides[k];
        double w = std::clamp((double(pose[std::size_t(s.hand)].origin.y) - low) / (high - low), 0.0, 1.0);
        w *= u * u * (3.0 - 2.0 * u);
        const glm::vec3 down = pose[std::size_t(s.forearm)].origin - pose[std::size_t(s.upper)].origin;
        const glm::vec3 outward = chest_side * s.sign;
        // The arm's angle from the chest's downward direction toward its own side: 0 when hanging
        // straight along the torso, 90 degrees when held straight out, negative when crossing the
        // body. Measuring in the chest's frame keeps it valid when the torso leans.
        const double opened = std::atan2(double(glm::dot(down, outward)), -double(glm::dot(down, chest_up)));
        // The max with zero means an arm already open enough is never pulled in. The weight is
        // smoothed once more, so the correction starts and ends without a jerk.
        const double angle = std::max(0.0, clearance - opened) * w * w * (3.0 - 2.0 * w);
        glm::quat global = pose[std::size_t(s.upper)].rotation();
        if (angle > 0.0) {
          changed = true;
          // A positive turn about the chest's forward axis swings a hanging arm toward the chest's
          // +X side, hence the sign flip for the right arm. The turn is global, so it is
          // multiplied from the left.
          global = axis_angle(chest_fwd, float(angle) * s.sign) * global;
        }
        // Pushed for both arms at each time, changed or not, so that the lists stay aligned with
        // `times` for _rewrite.
        keys[k].push_back(glm::normalize(glm::inverse(pose[std::size_t(s.shoulder)].rotation()) * global));
      }
    }
    if (!changed) continue;
    for (int k = 0; k < 2; ++k) {
      const int track = clip->find_bone_track(sides[k].bone, TrackType::rotation);
      if (track >= 0) _rewrite(*clip, std::size_t(track), times, keys[k]);
    }
  }
}

// --- floor fit -------------------------------------------------------------------------------

FitReport Meshy::fit_contacts(Node& model, const std::vector<std::string>& ids) {
  FitReport report;
  ModelParts parts(model);
  if (!parts.ok()) return report;
  auto sampler = PoseSampler::from_model(model);
  if (!sampler) return report;
  const LimbIndex limbs(*sampler);
  const int root = sampler->find_bone("root");

  Pose pose;
  for (const auto& [id, clip] : parts.clips(ids)) {
    const std::vector<double> times = _key_times(*clip);
    const std::size_t n = times.size();
    const int hips_track = clip->find_bone_track("hips", TrackType::position);
    std::vector<glm::vec3> hips(n), up(n, UP);
    // Per limb bone (chain-major), the local rotation at every key time.
    std::array<std::array<std::vector<glm::quat>, 3>, 4> rotations;
    int lifted = 0;

    // 1. Limb reach at every key time.
    for (std::size_t i = 0; i < n; ++i) {
      sampler->pose_into(pose, id, times[i], true);
      for (std::size_t c = 0; c < LIMBS.size(); ++c) {
        if (!limbs.complete(c)) continue;
        const double lowest = sampler->mesh_lowest_of(pose, limbs.end[c]);
        if (lowest < CLEARANCE) {
          // The last two chains are treated as legs, which matters just for choosing the bend side
          // of a straight limb.
          reach(pose, limbs.chain[c][0], limbs.chain[c][1], limbs.chain[c][2], lowest, c >= 2);
          ++lifted;
        }
      }
      if (hips_track >= 0) hips[i] = clip->vec3_at(std::size_t(hips_track), times[i]);
      // World up expressed in the root bone's frame, since the hips keys are relative to it; with
      // a tilted root, adding to plain Y would push the body sideways.
      if (root >= 0) up[i] = unit_or(glm::inverse(pose[std::size_t(root)].rotation()) * UP, UP);
      // Local rotations are read once the reaches for this key are done, and recorded for unlifted
      // limbs as well, because one lifted key causes whole tracks to be rewritten.
      for (std::size_t c = 0; c < LIMBS.size(); ++c) {
        if (!limbs.complete(c)) continue;
        for (std::size_t k = 0; k < 3; ++k) {
          const int parent = k == 0 ? limbs.parent[c] : limbs.chain[c][k - 1];
          rotations[c][k].push_back(local_rotation(pose[std::size_t(parent)], pose[std::size_t(limbs.chain[c][k])]));
        }
      }
    }
    // 2. The limb tracks, only when a limb was lifted.
    if (lifted > 0) {
      for (std::size_t c = 0; c < LIMBS.size(); ++c) {
        if (!limbs.complete(c)) continue;
        for (std::size_t k = 0; k < 3; ++k) {
          const int track = clip->find_bone_track(LIMBS[c][k], TrackType::rotation);
          if (track >= 0) _rewrite(*clip, std::size_t(track), times, rotations[c][k]);
        }
      }
    }
    // 3. The lift each key needs, from four samples per key interval.
    std::vector<double> required(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      // Poses between keys can dip lower than the keys themselves. For keys at 0.0 and 0.2 the
      // samples fall at 0.0, 0.05, 0.10 and 0.15. A need found between two keys is charged to
      // both, so a straight blend of their lifts covers it. The last key has no interval and is
      // sampled once.
      const int samples = i + 1 < n ? 4 : 1;
      for (int s = 0; s < samples; ++s) {
        const double t = i + 1 < n ? times[i] + (times[i + 1] - times[i]) * 0.25 * s : times[i];
        sampler->pose_into(pose, id, t, true);
        const double need = CLEARANCE - sampler->mesh_lowest(pose).y;
        required[i] = std::max(required[i], need);
        if (s > 0) required[i + 1] = std::max(required[i + 1], need);
      }
    }
    // 4. The envelope: no lift changes faster than the slope limit.
    std::vector<double> lift(n, 0.0);
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double best = 0.0;
      for (std::size_t j = 0; j < n; ++j)
        if (required[j] > 0.0) best = std::max(best, required[j] - LIFT_SLOPE_PER_SECOND * std::fabs(times[i] - times[j]));
      lift[i] = best;
      largest = std::max(largest, best);
    }
    report[id] = {lifted, largest};
    if (largest > 0.0 && hips_track >= 0) {
      std::vector<glm::vec3> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = hips[i] + up[i] * float(lift[i]);
      _rewrite(*clip, std::size_t(hips_track), times, values);
    }
  }
  return report;
}

FitReport Meshy::prepare_clips(Node& model, const std::vector<std::string>& ids) {
  ModelParts parts(model);
  if (parts.ok()) {
    std::vector<std::string> standing;
    for (std::string_view id : STANDING_CLIPS)
      if (wanted(ids, id) && parts.player->has_animation(id)) standing.emplace_back(id);
    // The check is essential: an empty list passed to widen_arms would mean all clips, not none.
    if (!standing.empty()) widen_arms(model, standing);
  }
  return fit_contacts(model, ids);
}

// --- T pose ----------------------------------------------------------------------------------

void Meshy::add_t_pose(Node& model) {
  ModelParts parts(model);
  if (!parts.ok()) return;
  const Skeleton& sk = *parts.skeleton;
  const int n = sk.bone_count();
  std::vector<Xform> posed(static_cast<std::size_t>(n));
  // Parents come before children here, so a turn given to one bone is inherited by those below it,
  // and each aim is computed from the already posed parent.
  for (int b : sk.dependency_order()) {
    const int p = sk.bone_parent(b);
    Xform& x = posed[std::size_t(b)];
    x = p >= 0 ? posed[std::size_t(p)] * sk.bone_rest(b) : sk.bone_rest(b);
    for (const Aim& aim : T_POSE_AIM) {
      if (sk.bone_name(b) != aim.bone) continue;
      const int child = sk.find_bone(aim.child);
      if (child < 0) break;
      // The bone's present direction is where its rest places the aimed child; the shortest arc
      // turns that onto the wanted direction without adding twist.
      const glm::vec3 offset = x.basis * sk.bone_rest(child).origin;
      x.basis = glm::mat3_cast(shortest_arc(offset, {aim.direction[0], aim.direction[1], aim.direction[2]})) * x.basis;
      break;
    }
  }
  auto clip = std::make_shared<Clip>("t_pose", 1.0);
  for (int b = 0; b < n; ++b) {
    const int p = sk.bone_parent(b);
    const Xform local = p >= 0 ? posed[std::size_t(p)].affine_inverse() * posed[std::size_t(b)] : posed[std::size_t(b)];
    clip->track(clip->add_track(TrackType::rotation, parts.prefix + sk.bone_name(b))).insert_key(0.0, local.rotation());
  }
  double drop = 0.0;
  for (const char* side : {"L", "R"}) {
    const int shin = sk.find_bone(std::string("shin.") + side), foot = sk.find_bone(std::string("foot.") + side);
    if (shin < 0 || foot < 0) continue;
    const double posed_foot = double((posed[std::size_t(shin)] * sk.bone_rest(foot)).origin.y);
    // How far the feet ended below their rest height, taking the larger side. A foot at rest
    // height 0.10 posed at 0.08 gives 0.02, and the hips rise by that much. Starting from zero
    // means the hips are never lowered.
    drop = std::max(drop, double(sk.bone_global_rest(foot).origin.y) - posed_foot);
  }
  const int hips = sk.find_bone("hips");
  if (hips >= 0) {
    const int parent = sk.bone_parent(hips);
    const glm::mat3 parent_basis = parent >= 0 ? sk.bone_global_rest(parent).basis : glm::mat3(1.0f);
    // The rise is vertical in the skeleton's space, so it is converted into the frame of the hips'
    // parent, where the position key lives.
    const glm::vec3 p = sk.bone_rest_pose(hips).position + glm::inverse(parent_basis) * glm::vec3(0.0f, float(drop), 0.0f);
    clip->track(clip->add_track(TrackType::position, parts.prefix + "hips")).insert_key(0.0, p);
  }
  auto library = parts.default_library();
  library->remove("t_pose");
  library->add("t_pose", clip);
}

// --- angles ----------------------------------------------------------------------------------

double Meshy::rotation_error_deg(const glm::quat& a, const glm::quat& b) {
  const glm::quat delta = glm::inverse(a) * b;
  const double v = std::sqrt(double(delta.x) * delta.x + double(delta.y) * delta.y + double(delta.z) * delta.z);
  return rad_to_deg(2.0 * std::asin(std::min(v, 1.0)));
}

}  // namespace zel
