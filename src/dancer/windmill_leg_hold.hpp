#pragma once
// The windmill leg hold: while the sustained "windmill" clip loops, both legs keep one spread,
// captured once from the clip that enters the windmill, and that spread sags and the knees bend
// as the dancer tires and loses balance, so the move visibly degrades as the combo engine's
// balance falls.
//
//   - WindmillLegHold captures the reference leg pose and poses both legs toward it, bent by a
//     strain 0-1: about the spread axis (normal to the plane of both thighs) the left thigh turns
//     +14 x strain degrees and the right -10 x strain, which with that axis turns both thighs
//     toward each other, narrowing the V unevenly; the knees bend +12 (left) and +17 (right) x
//     strain degrees about their hinges. A floor guard swings a leg rigidly about the hip,
//     toward where the animation had its foot, when the held leg would sink below the animated
//     one near the floor.
//   - WindmillLegHoldModifier, the skeleton modifier "WindmillLegHold", first in the dancer's
//     stack: it ramps the hold in while `sustaining`, feeds the engine's balance into a
//     WindmillBodyState before advancing it, turns balance and fatigue into strain and writes
//     the six leg bones.
//
// For the dancer's set-up: make the modifier, add it to the skeleton, call configure() with the
// pose sampler, the manifest's "leg_hold" record, "windmill_first" and "first_lead_beats"; drop
// it when that answers false. Set `bpm`; on each segment set `sustaining` (the clip is
// "windmill") and call begin_power() on a power entry; set `engine_balance` every frame. While
// `weight` > 0 a segment leaving the windmill blends over at least config().ramp_beats.
//
// Poses are PoseSampler poses: bone -> transform in skeleton space.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "dancer/lowest_mesh_query.hpp"
#include "dancer/pose_sampler.hpp"
#include "dancer/windmill_body_state.hpp"
#include "engine/anim/skeleton_modifier.hpp"

namespace zel {

// The "leg_hold" record of the active windmill version of the clip manifest.
struct LegHoldConfig {
  double acquire_phase = 0.28;  // share of the first clip's beats at which the reference is taken
  double first_beats = 2.0;     // length of the first windmill clip, beats
  double ramp_beats = 0.3;      // beats for the hold to ramp in

  // Empty for a record that is not an object or has no keys; numbers missing (or not numbers)
  // take the defaults.
  static std::optional<LegHoldConfig> from_json(const Json& record);
  Json to_json() const;
};

class WindmillLegHold {
 public:
  static constexpr std::array<std::string_view, 2> SIDES = {"L", "R"};
  static constexpr double FLOOR_BLEND = 0.008;  // m, soft band of the floor guard
  static constexpr double SWING_LIMIT = 36.0;   // degrees, largest guard swing

  // Per side: the thigh relative to the hips, the shin relative to the thigh, the foot relative
  // to the shin.
  std::array<std::array<Xform, 3>, 2> reference{};
  std::array<glm::vec3, 2> knee_axes{};  // knee hinge in the thigh's frame
  glm::vec3 spread_axis{0.0f};           // in the hips' frame

  // Stores the reference, the knee axes and the spread axis; false (nothing stored) when the
  // pose lacks the hips or a leg bone.
  bool capture(const Pose& pose);
  bool captured() const { return _captured; }

  // The held pose: the input pose when weight <= 0 or nothing was captured.
  // The floor guard measures legs with the sampler's mesh points.
  Pose apply(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler, double weight, double strain,
             bool floor_enabled);
  // The same into `out` (reusing its storage).
  void apply_into(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler, double weight, double strain,
                  bool floor_enabled, Pose& out);

 private:
  struct Leg {
    int hips = -1;
    std::array<int, 3> bones{-1, -1, -1};
    LowestMeshQuery lowest;    // the held leg
    LowestMeshQuery baseline;  // the animated leg (its own memory of where it was lowest)
  };
  void _bind(const Pose& pose, const std::shared_ptr<const PoseSampler>& sampler);
  void _guard(const Leg& leg, Pose& held, const Pose& baseline, double weight) const;

  bool _captured = false;
  // Bone indices and lowest-point queries for the bone list and sampler last seen (both kept
  // alive, so a new one is never mistaken for them).
  std::shared_ptr<const BoneNames> _bound_names;
  std::unique_ptr<LowestMeshTrees> _trees;
  std::array<Leg, 2> _legs;
};

class WindmillLegHoldModifier : public SkeletonModifier {
 public:
  static constexpr std::string_view NODE_NAME = "WindmillLegHold";
  static constexpr std::array<std::string_view, 6> LEG_BONES = {"thigh.L", "shin.L", "foot.L",
                                                                 "thigh.R", "shin.R", "foot.R"};

  explicit WindmillLegHoldModifier(std::string name = std::string(NODE_NAME));
  std::string_view type_name() const override { return "WindmillLegHoldModifier"; }

  // Captures the reference from `first_animation` at acquire_phase x first_beats - first_offset
  // beats of clip time, root motion included. Refused (false, not ready) for an empty config, a
  // missing sampler, a sampler without that clip or a capture time before the clip's start.
  bool configure(std::shared_ptr<const PoseSampler> sampler, const Json& config, std::string_view first_animation,
                 double first_offset);
  bool is_configured() const { return _ready; }
  // A fresh body state and no strain: a new windmill starts.
  void begin_power();

  // Set from outside.
  bool sustaining = false;
  double engine_balance = 100.0;  // 0-100
  double bpm = 95.0;
  bool floor_guard = true;

  // Read from outside.
  double weight = 0.0;  // 0-1
  const LegHoldConfig& config() const { return _config; }
  double strain() const { return _strain; }
  const WindmillBodyState& state() const { return _state; }
  WindmillLegHold& hold() { return _hold; }
  const std::shared_ptr<const PoseSampler>& sampler() const { return _sampler; }

  void process_modification(Skeleton& skeleton, double delta) override;

 private:
  WindmillLegHold _hold;
  std::shared_ptr<const PoseSampler> _sampler;
  LegHoldConfig _config;
  WindmillBodyState _state;
  double _strain = 0.0;
  double _progress = 0.0;
  bool _ready = false;

  // The skeleton's bones as a pose's bone list, and the pass's poses.
  const Skeleton* _skeleton = nullptr;
  std::shared_ptr<const BoneNames> _names;
  std::array<int, 6> _leg_bones{};
  std::vector<int> _needed;  // bones the pass poses, parents first
  Pose _pose, _held;
};

}  // namespace zel
