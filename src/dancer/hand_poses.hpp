#pragma once
// The skeleton modifier "HandPoses": poses the fingers of a detailed hand each frame from the
// named hand poses, whatever the clips gave them.
//
// Each described hand is in one of four states: free ("relaxada"), support ("apoio_afastado"),
// light support ("apoio_palma") or release ("liberacao", held for a moment after a support ends).
// Whether a hand is a support comes from the clip's declared windows (`schedule`, queried with
// the clip now playing through `clip_query`) where they cover the clip, and otherwise from the
// hand itself: a still palm low over the floor, facing down, with the hips above it. The modifier
// blends toward the chosen pose, mixes the poses' overlap-solved parameters by weight, and while
// a hand bears weight palm-down bends each knuckle so that the fingertip rests just above the
// floor. It writes only the finger bones' local rotations.
//
// Start (once, when the modifier enters the tree on its skeleton, or at its first pass on a
// skeleton driven outside a tree): loads the poses file, describes both hands and solves every
// pose for each hand. Without a poses file every finger is held at rest.
//
// Interfaces for the code that builds the mentor model and the dancer: the model loader adds
// this modifier to the skeleton when it has finger bones; the dancer sets `schedule` (from
// HandSupportSchedule::build over its clip library) and `clip_query` (the player's current
// clip and its position in beats, or nothing while no clip plays) once the model is placed.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/rig_bones.hpp"
#include "dancer/rig_hands.hpp"
#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

// The poses file's "auto" object, each key with its default when missing.
struct HandAutoSettings {
  std::string free_pose = "relaxada";
  std::string support_pose = "apoio_afastado";
  std::string light_support_pose = "apoio_palma";
  std::string release_pose = "liberacao";
  double blend_s = 0.1;             // time constant of pose blending, seconds
  double min_facing = 0.3;          // least palm-down factor for a loaded hand and the floor fit
  double min_hips_above_m = 0.12;   // least height of the hips above the palm for a loaded hand
  double enter_height_m = 0.07;     // palm height below which a hand may become a support
  double exit_height_m = 0.11;      // palm height above which a support ends
  double max_speed_mps = 0.9;       // palm speed under which a hand may become a support
  double release_s = 0.2;           // how long the release pose is held
  double tip_clearance_m = 0.004;   // fingertip height kept above the floor by the floor fit
  double contact_extend_deg = -25;  // most knuckle extension the floor fit may add
  double contact_flex_deg = 35;     // most knuckle flexion the floor fit may add

  static HandAutoSettings from_json(const Json& settings);
};

// Pose id -> blend weight, in the order the poses were first targeted.
using PoseWeights = std::vector<std::pair<std::string, double>>;

struct HandPoseState {
  PoseWeights weights;        // sum to 1
  std::string target;         // pose blended toward
  bool support = false;
  double release_left = 0.0;  // seconds of release pose still to hold
  glm::vec3 last_palm{0.0f};  // world palm position of the previous step
  bool has_last = false;
  std::string source;         // "declarado" (the schedule decided) or "reserva" (the fallback test)
  std::string kind;           // the declared support kind
  std::vector<float> tips;    // per finger (FINGERS order): tip height above the floor; empty before a frame
};

// How a hand is loaded, for the fallback support test.
struct HandLoad {
  double facing = 1.0;      // world palm normal . down
  double hips_above = 1.0;  // hips height above the palm, metres
};

// The clip the dancer plays now and the position in it, in beats.
struct PlayingClip {
  std::string clip;
  double position = 0.0;
};

class HandPoseModifier : public SkeletonModifier {
 public:
  static constexpr std::string_view NAME = "HandPoses";
  static constexpr std::string_view SOURCE_DECLARED = "declarado";
  static constexpr std::string_view SOURCE_FALLBACK = "reserva";
  static constexpr std::string_view SUPPORT_PREFIX = "apoio";
  static constexpr std::string_view FULL_SUPPORT_PREFIX = "sustenta";

  explicit HandPoseModifier(std::string name = std::string(NAME)) : SkeletonModifier(std::move(name)) {}
  std::string_view type_name() const override { return "HandPoseModifier"; }

  std::string poses_path{RigHands::POSES_PATH};  // the file start() reads
  std::string mode = "auto";  // "auto": the state machine chooses; "manual": set_pose's targets
  double floor_y = 0.0;       // world height of the floor
  Json poses = Json::object();  // the poses file's "poses"
  HandAutoSettings auto_;       // the poses file's "auto" ("auto" itself is a keyword)
  std::shared_ptr<const HandSupportSchedule> schedule;
  std::function<std::optional<PlayingClip>()> clip_query;
  bool floor_contact = true;  // allows the fingertip floor fit
  // "side/pose" -> finger overlap (m) left after solving that pose for that hand.
  std::map<std::string, double> solved_overlap;

  // Loads the poses, describes the hands and solves the poses; runs once (later calls do
  // nothing). Called on entering the tree or at the first pass; callers may run it earlier.
  void start();
  bool started() const { return _started; }

  // Sets that side's target and switches the whole modifier to "manual" for good, when the side
  // is described and the pose exists.
  void set_pose(std::string_view side, std::string_view pose_id);

  // One step of a hand's support state machine; returns the pose id to blend toward.
  static std::string step_auto(HandPoseState& state, const glm::vec3& palm, double floor_height, double dt,
                               const HandAutoSettings& settings, const DeclaredSupport& declared = {},
                               const HandLoad& load = {});
  // Moves the weights toward the target by 1 - e^(-dt / blend_s).
  static void blend(HandPoseState& state, const std::string& target, double dt, double blend_s);
  static HandPoseState new_state(std::string_view pose_id);

  // Sum of the weights of the support poses (ids beginning "apoio").
  double support_weight(std::string_view side) const;
  PoseWeights weights(std::string_view side) const;
  bool supported(std::string_view side) const;
  std::string source(std::string_view side) const;
  std::map<std::string, double> tips(std::string_view side) const;
  const std::map<std::string, HandRig>& describe_fingers() const { return _rigs; }
  // The state of a described side, or null.
  const HandPoseState* state(std::string_view side) const;

  void process_modification(Skeleton& skeleton, double delta) override;

 protected:
  void on_enter_tree() override;

 private:
  struct Side {
    std::string name;
    const HandRig* rig = nullptr;
    int middle = -1;  // the middle finger's first bone
    std::map<std::string, HandPoseParams, std::less<>> solved;
    HandPoseState state;
  };
  Side* _side(std::string_view side);
  const Side* _side(std::string_view side) const;
  void _pose_side(Skeleton& skeleton, Side& side, const Xform& hand_world, const glm::vec3& palm, double hips_above,
                  const std::optional<PlayingClip>& playing, double dt);

  bool _started = false;
  std::map<std::string, HandPoseParams, std::less<>> _params;
  std::map<std::string, HandRig> _rigs;
  std::vector<Side> _sides;
  int _hips = -1;
  BoneGlobals _globals;           // hands, middle knuckles, hips
  std::vector<PoseMixItem> _mix;  // reused each frame
};

}  // namespace zel
