/*
 * Assembles the technical body from two JSON descriptions and turns it into scene models. build
 * makes the rig first, then both meshes from it, then the clips from rig and mesh together; shared
 * runs build on the packaged files and keeps the answer for the rest of the process. create_model
 * hangs a skeleton, a skinned mesh and a clip player on that data, and to_clip converts each
 * generated pose sequence into the tracks the player reads.
 */
#include "dancer/technical_body.hpp"

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

std::shared_ptr<TechnicalBodyData> TechnicalBody::build(const Json& rig_json, const Json& clip_data, std::string* error) {
  auto data = std::make_shared<TechnicalBodyData>();
  std::string why;
  auto rig = BodyRig::from_json(rig_json, &why);
  if (!rig) {
    if (error) *error = "rig: " + why;
    return nullptr;
  }
  data->rig_json = rig_json;
  data->rig = *rig;
  data->mesh = build_technical_mesh(data->rig);
  data->crowd_mesh = build_technical_mesh(data->rig, TechnicalMeshDetail::crowd());
  // build_technical_mesh reports a missing bone by returning a mesh without surfaces. The crowd
  // mesh comes from the same rig, so this one test covers both.
  if (!data->mesh.mesh || data->mesh.mesh->surfaces.empty()) {
    if (error) *error = "rig sem os ossos do corpo";
    return nullptr;
  }
  auto set = ProceduralClipSet::from_json(clip_data, data->rig, &why);
  if (!set) {
    if (error) *error = "clipes: " + why;
    return nullptr;
  }
  data->clips = std::make_shared<ClipLibrary>();
  for (const ClipRecipe& r : set->recipes) {
    // The clip generator reads the finished mesh as well as the rig, so the meshes must be built
    // before this loop. One pass fills poses and clips, which keeps them in the same order.
    data->poses.push_back(generate_clip(r, data->rig, data->mesh, set->keys_per_beat));
    data->clips->add(r.id, to_clip(data->poses.back(), data->rig));
  }
  return data;
}

std::shared_ptr<const TechnicalBodyData> TechnicalBody::shared() {
  static std::shared_ptr<const TechnicalBodyData> cache;
  static bool tried = false;
  // A failed attempt is remembered too: later calls return null at once, without reading the files
  // or warning again.
  if (cache || tried) return cache;
  tried = true;
  auto rig_path = paths::packaged(BodyRig::STANDARD_PATH);
  auto clips_path = paths::packaged(ProceduralClipSet::DATA_PATH);
  auto rig = rig_path ? json::load_object(*rig_path) : std::nullopt;
  auto clips = clips_path ? json::load_object(*clips_path) : std::nullopt;
  // Chosen before build runs: it names the rig file if that failed to load, else the clip file.
  // When both loaded, a failing build overwrites it with its own reason.
  std::string why = !rig ? strf("%s ilegível", std::string(BodyRig::STANDARD_PATH).c_str())
                         : strf("%s ilegível", std::string(ProceduralClipSet::DATA_PATH).c_str());
  if (rig && clips) cache = build(*rig, *clips, &why);
  if (!cache) console::warn(strf("TechnicalBody: corpo técnico indisponível (%s)", why.c_str()));
  return cache;
}

std::unique_ptr<Node3D> TechnicalBody::create_model() {
  auto data = shared();
  return data ? create_model(*data) : nullptr;
}

std::unique_ptr<Node3D> TechnicalBody::create_model(const TechnicalBodyData& data, bool crowd) {
  auto model = std::make_unique<Node3D>(std::string(MODEL_NAME));
  auto* skeleton = model->make_child<Skeleton>();
  if (!build_rig(*skeleton, data.rig_json)) return nullptr;
  // A crowd request falls back to the full mesh if the data has no crowd mesh.
  const TechnicalMesh& mesh = crowd && data.crowd_mesh.mesh ? data.crowd_mesh : data.mesh;
  auto* body = skeleton->make_child<MeshInstance3D>(std::string(MESH_NAME));
  body->set_mesh(mesh.mesh);
  body->skin = std::make_shared<const Skin>(mesh.skin);
  // Relative to the body node, whose parent is the skeleton.
  body->skeleton_path = "..";
  // The shadows take the crowd's coarser body, weighted to the same binds: at the maps' texel
  // size it casts the same shadow for a sixth of the triangles.
  if (!crowd && data.crowd_mesh.mesh && data.crowd_mesh.skin.binds.size() == mesh.skin.binds.size())
    body->shadow_mesh = data.crowd_mesh.mesh;
  auto* player = model->make_child<ClipPlayer>();
  // The library in the data is shared by the models made from it; the deep copy lets one model
  // change its clips without altering the others.
  player->set_default_library(data.clips->deep_copy());
  return model;
}

Status TechnicalBody::export_standard_model(const TechnicalBodyData& data, std::vector<uint8_t>* out) {
  auto model = create_model(data);
  if (!model) return Status::failure("TechnicalBody: modelo técnico indisponível");
  return export_glb(*model, out);
}

std::shared_ptr<Clip> TechnicalBody::to_clip(const PoseClip& pose, const BodyRig& rig, std::string_view skeleton_path) {
  // The empty test keeps size() - 1 from wrapping round on a clip with no frames.
  auto clip = std::make_shared<Clip>(pose.id, pose.frames.empty() ? pose.length : pose.frame_time(pose.frames.size() - 1));
  clip->length = pose.length;
  // Clip time is in beats, so 4 keys per beat give a step of 0.25.
  clip->step = 1.0 / double(pose.keys_per_beat);
  clip->loop_mode = pose.loop ? LoopMode::linear : LoopMode::none;
  const std::string base = std::string(skeleton_path) + ":";
  // b indexes the rig's names and the arrays of every frame alike, so the pose clip must have been
  // generated for this same rig.
  for (int b = 0; b < rig.size(); ++b) {
    const std::string& name = rig.names[size_t(b)];
    size_t rt = clip->add_track(TrackType::rotation, base + name);
    glm::quat prev(1.0f, 0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < pose.frames.size(); ++i) {
      // A frame timed past the clip's end is pulled back onto it, so no key lies outside the
      // length.
      double t = std::min(pose.length, pose.frame_time(i));
      glm::quat q = pose.frames[i].rotation[size_t(b)];
      // q and -q are the same rotation, but blending between opposite signs would swing the long
      // way round. prev holds the key as written, after any flip, so the choice carries along the
      // track.
      if (i > 0 && glm::dot(prev, q) < 0.0f) q = -q;  // neighbouring keys on the same hemisphere
      prev = q;
      // Keys are stored in x, y, z, w order, whereas the glm::quat constructor above takes w
      // first.
      clip->track(rt).append_key(t, glm::vec4(q.x, q.y, q.z, q.w));
    }
    if (name == "root" || name == "hips") {
      size_t pt = clip->add_track(TrackType::position, base + name);
      for (size_t i = 0; i < pose.frames.size(); ++i) {
        double t = std::min(pose.length, pose.frame_time(i));
        const glm::vec3& p = pose.frames[i].position[size_t(b)];
        clip->track(pt).append_key(t, glm::vec4(p, 0.0f));
      }
    }
  }
  return clip;
}

}  // namespace zel
