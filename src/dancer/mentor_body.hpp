#pragma once
// The generated mentor body: Bboy Tavico as a skinned model of the standard rig for each rig
// variant (rig_variants.hpp), built in code, the same every run. tools/make_mentor_rigs writes
// them to RigVariants::GENERATED_DIR, the copies the game carries when no developer file exists.
//
// Skeleton: the standard rig's bones in the standard order, as the rig file lays them out, but
// with the elbows resting bent forward by ELBOW_REST_BEND_DEG so that the limb's hinge axis can
// be read from the rest pose; then the variant's extra bones: the first-generation helper bones
// ("anatomico_v1"), the second-generation ones (the other variants but "atual"), and fifteen
// finger bones a hand ("_maos"). The joints hang from the document's root, so the clip player the
// import adds stands beside the skeleton.
//
// Body: a young b-boy in a cap, a short-sleeved shirt, track pants and sneakers: lofted rounded
// sections (head with face, neck, torso, arms, legs, shoes), weighted smoothly across the
// joints and, where the rig has them, onto the helper bones; hands of one piece weighted to the
// hand bone, or with palms and fingers skinned to the finger bones in the "_maos" variants. The
// variants with corrective shapes carry "corr_<id>.<side>" blend shapes for every shape of
// game/data/rig/tavico_correctives_v1.json. Soles rest on the floor (y = 0). No animations.
#include <memory>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

class MentorBody {
 public:
  static constexpr float ELBOW_REST_BEND_DEG = 8.0f;
  static constexpr std::string_view MESH_NAME = "Body";

  // The variant's model: Model -> Skeleton -> Body (a skinned mesh instance). Null for an id
  // that is not a rig variant or when the standard rig cannot be read.
  static std::unique_ptr<Node3D> create(std::string_view variant, const Json& correctives);
  static std::unique_ptr<Node3D> create(std::string_view variant);
  // The variant as .glb bytes.
  static Status export_variant(std::string_view variant, std::vector<uint8_t>* out);
};

}  // namespace zel
