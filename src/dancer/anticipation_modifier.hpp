#pragma once
// The skeleton modifier "Anticipation": each pass poses the body's preparation for the commands
// the anticipation layer holds, on top of the pose the animation and the earlier modifiers left,
// and reports what it did through `applied`.
//
// The dancer adds it under its skeleton with `layer` = its anticipation layer and the rig of its
// body (`set_body`), and sets `spin_sign` from its "windmill" clip (AnticipationRig::spin_sign_of
// with the root-motion track). Switching anticipation off sets `active` false. The training
// session's latency probe connects to `applied`: it fires at the end of every pass whose mix was
// not empty, and is the moment the body responded to a command.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dancer/anticipation_layer.hpp"
#include "dancer/anticipation_rig.hpp"
#include "engine/anim/skeleton_modifier.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

struct AnticipationInfo {
  double offset_m = 0.0;        // largest probe-point displacement between animated and result
  double lock_shift_m = 0.0;    // largest slide of a contact point of a fully locked end
  double floor_excess_m = 0.0;  // how far the lowest bone corner lies below what is allowed
  double scale = 0.0;           // fraction of the mix applied
  std::vector<std::int64_t> seqs;  // the layer's active seqs
  double weight = 0.0;          // the layer's total weight
};

class AnticipationModifier : public SkeletonModifier {
 public:
  static constexpr std::string_view NODE_NAME = "Anticipation";

  explicit AnticipationModifier(std::string name = std::string(NODE_NAME)) : SkeletonModifier(std::move(name)) {}
  std::string_view type_name() const override { return "AnticipationModifier"; }

  std::shared_ptr<AnticipationLayer> layer;
  std::shared_ptr<const AnticipationRig> rig;
  float spin_sign = 1.0f;
  // What the last pass did; empty after a pass without a mix (or without a layer or rig).
  std::optional<AnticipationInfo> last;
  // The rig's history between passes; forgotten by the first pass with an empty mix.
  AnticipationRigState rig_state;

  Signal<const AnticipationInfo&> applied;

  // Builds the rig of a body from its skeleton and mesh points. A body the rig refuses (one
  // warning line) leaves the modifier without a rig and inactive; returns whether it took.
  bool set_body(const Skeleton& skeleton, const MeshPoints& mesh_points);

  // The last pass's full result (poses, locks and measures).
  const AnticipationRigResult& result() const { return _result; }

  void process_modification(Skeleton& skeleton, double delta) override;

 private:
  AnticipationMix _mix;
  RigPose _local;
  AnticipationRig::Workspace _work;
  AnticipationRigResult _result;
};

}  // namespace zel
