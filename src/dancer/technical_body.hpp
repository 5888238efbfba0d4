#pragma once
// The technical body: the standard rig with its generated skinned mesh and its procedural
// clips, as the dancer scene's "Model":
//   Model (Node3D)
//     Skeleton          the standard rig, first bone "root"
//       Body            the skinned mesh (MeshInstance3D bound to its parent skeleton)
//     AnimationPlayer   the clip player (root node ".." = Model), its default library holding
//                       one procedural clip per id, tracks on "Skeleton:<bone>"
// The player sits beside the skeleton, under the skeleton's parent, so that searches for the
// player next to a skeleton find it. Clip time is beats.
//
// Everything is built once per process from the standard rig file and the procedural clip data;
// every model made afterwards shares the mesh and gets its own copy of the clips.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/status.hpp"
#include "dancer/body_rig.hpp"
#include "dancer/procedural_clips.hpp"
#include "dancer/technical_mesh.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

struct TechnicalBodyData {
  Json rig_json;
  BodyRig rig;
  TechnicalMesh mesh;
  TechnicalMesh crowd_mesh;  // the same body, coarser, for figures seen from a distance
  std::vector<PoseClip> poses;          // data-file order
  std::shared_ptr<ClipLibrary> clips;  // same order, shared: copy before changing
};

class TechnicalBody {
 public:
  static constexpr std::string_view MODEL_NAME = "Model";
  static constexpr std::string_view MESH_NAME = "Body";
  // The technical body written as the standard rig model (the reference rig of glTF clip
  // sources). Its clips run at 60 bpm there: one beat is one second.
  static constexpr std::string_view STANDARD_MODEL_PATH = "game/assets/characters/tavico/tavico.glb";

  // Null, with one warning line, when the rig or the clip data cannot be used.
  static std::shared_ptr<const TechnicalBodyData> shared();
  // Builds the data from a rig description and clip data (what shared() does with the
  // packaged files); null with *error set on failure.
  static std::shared_ptr<TechnicalBodyData> build(const Json& rig, const Json& clip_data, std::string* error = nullptr);

  // A new "Model" tree; null when the shared data could not be built. A crowd model carries the
  // coarser mesh (every crowd model shares it).
  static std::unique_ptr<Node3D> create_model();
  static std::unique_ptr<Node3D> create_model(const TechnicalBodyData& data, bool crowd = false);

  // The standard rig model as .glb bytes, the same on every run.
  static Status export_standard_model(const TechnicalBodyData& data, std::vector<uint8_t>* out);

  // The clip of a sampled pose clip: one rotation track per bone, and position tracks for
  // "root" and "hips", on "<skeleton_path>:<bone>".
  static std::shared_ptr<Clip> to_clip(const PoseClip& pose, const BodyRig& rig, std::string_view skeleton_path = "Skeleton");
};

}  // namespace zel
