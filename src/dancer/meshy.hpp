#pragma once
// The mentor's detailed body (held by the dancer and the clip library as `Meshy`): run-time import
// of a model of the standard rig, the rig check, clip copying from another model of that rig and
// the fitting every adopted body goes through (standing arms widened, clips fitted to the floor).
// Static operations with no state.
//
// Model files. A mentor model is one skeleton of the standard rig, optionally extended by the
// helper bones RigHelpers describes and by finger bones (RigHands::is_finger), skinned meshes, no
// animations, and optionally blend shapes "corr_<id>.<side>" (corrective_shapes.hpp). The files
// are named by the rig variants (rig_variants.hpp); the developer's own files beside the project
// win over the generated copies the game carries.
//
// Models. load_model gives a tree
//   <file stem> (Node3D)
//     Skeleton            the model's skeleton, its modifiers as children: "HandPoses" when it
//                         has finger bones, "AnatomicalHelpers" when it has helper bones,
//                         "CorrectiveShapes" when its corrective shapes are described
//     ... mesh instances
//     AnimationPlayer     a clip player beside the skeleton (root node ".." = the model root)
//                         with one empty library named ""
// Clips address a bone as "<path from the player's root node to the skeleton>:<bone>".
//
// Who calls what:
//   - the dancer set-up: load_model (the chosen variant's path, the standard sampled from the
//     technical model), add_clips (mentor, technical), prepare_clips (every clip, or the clips
//     the clip library did not mark ready for avatars); for a player avatar with a contact
//     profile add_clips (avatar, technical, {}, true);
//   - the windmill capture preview: default_path, load_model, add_clips, fit_contacts;
//   - hinge alignment (hinge_alignment.hpp): _key_times and _rewrite.
// Everything runs once while a body is set up, never per frame.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/xform.hpp"

namespace zel {

class Clip;
class Node;
class Node3D;
class PoseSampler;

// What the floor fit did to one clip.
struct ClipFit {
  int limbs = 0;        // (key time, limb) pairs lifted
  double lift_m = 0.0;  // largest hips lift, metres (0 when none)
  bool operator==(const ClipFit&) const = default;
};
// Clip id -> its fit.
using FitReport = std::map<std::string, ClipFit>;

class Meshy {
 public:
  // The default mentor model file, inside the folder beside the project.
  static constexpr std::string_view DEFAULT_PATH = "meshy_privado/output/tavico_meshy.glb";
  // Bones whose position tracks are copied.
  static constexpr std::array<std::string_view, 2> TRANSLATED = {"root", "hips"};
  // Clips whose arms are widened.
  static constexpr std::array<std::string_view, 3> STANDING_CLIPS = {"ready", "indian_step", "mixamo_uprock_start"};
  static constexpr double ARM_CLEARANCE_DEG = 32.0;  // least opening of a widened upper arm
  static constexpr double ARM_CLEARANCE_LOW = 0.25;  // hand height (m) where widening begins
  static constexpr double ARM_CLEARANCE_HIGH = 0.55;  // hand height (m) where it is full
  static constexpr double CLEARANCE = 0.003;          // floor clearance of fitted clips (m)
  // Steepest slope of the hips lift, metres per unit of clip time.
  static constexpr double LIFT_SLOPE_PER_SECOND = 0.72;
  // Limb chains (root, middle, tip), in this order, and the parent of each chain's first bone.
  static constexpr std::array<std::array<std::string_view, 3>, 4> LIMBS = {{{"upper_arm.L", "forearm.L", "hand.L"},
                                                                            {"upper_arm.R", "forearm.R", "hand.R"},
                                                                            {"thigh.L", "shin.L", "foot.L"},
                                                                            {"thigh.R", "shin.R", "foot.R"}}};
  static constexpr std::array<std::string_view, 4> LIMB_PARENT = {"shoulder.L", "shoulder.R", "hips", "hips"};

  // A bone the T pose aims: the direction (skeleton space) its child's offset is turned to.
  struct Aim {
    std::string_view bone;
    std::string_view child;
    std::array<float, 3> direction;
  };
  static constexpr std::array<Aim, 8> T_POSE_AIM = {{{"upper_arm.L", "forearm.L", {1, 0, 0}},
                                                     {"forearm.L", "hand.L", {1, 0, 0}},
                                                     {"upper_arm.R", "forearm.R", {-1, 0, 0}},
                                                     {"forearm.R", "hand.R", {-1, 0, 0}},
                                                     {"thigh.L", "shin.L", {0, -1, 0}},
                                                     {"shin.L", "foot.L", {0, -1, 0}},
                                                     {"thigh.R", "shin.R", {0, -1, 0}},
                                                     {"shin.R", "foot.R", {0, -1, 0}}}};

  // DEFAULT_PATH as an absolute path with "." and ".." resolved: the developer's file when it
  // exists, else the generated copy the game carries (rig_variants.hpp).
  static std::filesystem::path default_path();

  // Imports and checks the model at `path`, adds the skeleton modifiers its bones and shapes call
  // for and the clip player (see above). `standard` samples a model of the standard rig (its bone
  // names and parents). Null, with nothing reported, when the file is missing or cannot be
  // imported, when the tree has not exactly one skeleton or has a clip player, when the rig is
  // not the standard one, or when some extra bone is neither a described helper nor a finger
  // bone; a tree already built is freed first.
  static std::unique_ptr<Node3D> load_model(const std::filesystem::path& path, const PoseSampler& standard);

  // Whether a skeleton (bone names and parent indices, -1 for a root) is the standard rig of
  // `standard`, optionally extended. With as many bones as the standard it must list the same
  // names with the same parent indices, in the same order. With another count, every standard
  // bone must be there under the same parent name ("" for a root), in any order.
  static bool same_rig(const std::vector<std::string>& names, const std::vector<int>& parents,
                       const PoseSampler& standard);

  // Copies clips of `source` (a model of the standard rig with a skeleton and a clip player: the
  // clips of its default library, every one when `ids` is empty) into the default library of
  // `model`'s clip player, replacing
  // clips of the same id: one rotation track per source bone (position tracks for "root" and
  // "hips"), keys, interpolation, loop wrap, length, loop mode, step and metadata copied; a bone
  // the source clip does not animate gets its rest. With `scale_hips` the hips heights are scaled
  // by the ratio of the two skeletons' hips rest heights. Returns the ids added, in source order.
  static std::vector<std::string> add_clips(Node& model, const Node& source, const std::vector<std::string>& ids = {},
                                            bool scale_hips = false);

  // Widens the arms of the standing clips among `ids` (all of STANDING_CLIPS when empty; none
  // when `ids` names none of them), then fits `ids` to the floor.
  static FitReport prepare_clips(Node& model, const std::vector<std::string>& ids = {});
  // Opens upper arms that hang closer than ARM_CLEARANCE_DEG to the chest's side while the hand
  // is high and the chest upright. An empty `ids` means every clip of the model.
  static void widen_arms(Node& model, const std::vector<std::string>& ids = {});
  // Lifts limbs whose hand or foot dips under CLEARANCE (two-bone reach), then the hips where
  // the body still dips between keys, within the LIFT_SLOPE_PER_SECOND envelope. Clips without a
  // lift keep their tracks. An empty `ids` means every clip of the model.
  static FitReport fit_contacts(Node& model, const std::vector<std::string>& ids = {});
  // Adds the clip "t_pose" (1.0 long): arms out along X, legs straight down, feet on their rest
  // height.
  static void add_t_pose(Node& model);

  // Angle in degrees between two rotations (the shortest arc).
  static double rotation_error_deg(const glm::quat& a, const glm::quat& b);

  // Clip editing shared with the developer tools (hinge alignment):
  // every key time of every track, snapped to 0.0001, distinct and ascending;
  static std::vector<double> _key_times(const Clip& clip);
  // and one track's keys replaced by one key per time with the value at the same position.
  static void _rewrite(Clip& clip, std::size_t track, const std::vector<double>& times, const std::vector<glm::quat>& values);
  static void _rewrite(Clip& clip, std::size_t track, const std::vector<double>& times, const std::vector<glm::vec3>& values);
};

}  // namespace zel
