/*
 * Builds the windmill clips from two packaged JSON files, the rig and the key poses, and exports
 * them as the bytes of a glb model. write_glb starts with build, so whatever makes build fail also
 * stops the export, and the reason travels on in its status.
 */
#include "dancer/windmill_source.hpp"

#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"

namespace zel {

std::shared_ptr<TechnicalBodyData> WindmillSource::build(std::string* error) {
  auto fail = [&](std::string why) -> std::shared_ptr<TechnicalBodyData> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  auto rig_path = paths::packaged(BodyRig::STANDARD_PATH);
  auto keys_path = paths::packaged(KEYS_PATH);
  auto rig = rig_path ? json::load_object(*rig_path) : std::nullopt;
  if (!rig) return fail(strf("%s ilegível", std::string(BodyRig::STANDARD_PATH).c_str()));
  auto keys = keys_path ? json::load_object(*keys_path) : std::nullopt;
  if (!keys) return fail(strf("%s ilegível", std::string(KEYS_PATH).c_str()));
  std::string why;
  auto data = TechnicalBody::build(*rig, *keys, &why);
  if (!data) return fail(why);
  // A key file can build without error and still lack one of these ids, so non-null data means
  // both clips are present.
  for (std::string_view id : {ENTRY_CLIP, TURNS_CLIP})
    if (!data->clips->has(id)) return fail(strf("%s sem o clipe %s", std::string(KEYS_PATH).c_str(), std::string(id).c_str()));
  return data;
}

Status WindmillSource::write_glb(std::vector<uint8_t>* out) {
  std::string why;
  auto data = build(&why);
  if (!data) return Status::failure("WindmillSource: " + why);
  Node3D model("Windmill");
  auto* skeleton = model.make_child<Skeleton>();
  // Returning here leaves `out` untouched, since only the final export receives it.
  if (Status s = build_rig(*skeleton, data->rig_json); !s) return s;
  auto* player = model.make_child<ClipPlayer>();
  player->set_default_library(data->clips);
  return export_glb(model, out);
}

}  // namespace zel
