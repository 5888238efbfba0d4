/*
 * Turns a JSON rig description into parallel arrays indexed by bone, and computes skeleton-space
 * transforms from local poses. The parents-first order checked on loading is what lets globals
 * fill its result in one forward sweep. The rest pose goes through that sweep once, and the result
 * is kept for global_rest.
 */
#include "dancer/body_rig.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

glm::mat4 BodyGlobals::matrix(int bone) const {
  glm::mat4 m = glm::mat4_cast(rotation[size_t(bone)]);
  m[3] = glm::vec4(position[size_t(bone)], 1.0f);
  return m;
}

std::optional<BodyRig> BodyRig::from_json(const Json& rig, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<BodyRig> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  const Json* bones = rig.is_object() ? json::find(rig, "bones") : nullptr;
  if (!bones || !bones->is_array() || bones->empty()) return fail("sem lista de ossos");
  BodyRig out;
  for (const Json& b : *bones) {
    std::string name = json::get_str(b, "name");
    if (name.empty() || out.find(name) >= 0) return fail("osso sem nome único");
    std::string parent = json::get_str(b, "parent");
    // Only bones already read are searched, so a parent listed later, or the bone itself, is
    // refused. Each stored parent index is therefore lower than its child's.
    int p = parent.empty() ? -1 : out.find(parent);
    if (!parent.empty() && p < 0) return fail(strf("pai de %s fora de ordem", name.c_str()));
    const Json* rest = json::find(b, "rest");
    if (!rest || !rest->is_array() || rest->size() != 7) return fail(strf("rest inválido em %s", name.c_str()));
    float v[7];
    for (size_t i = 0; i < 7; ++i) {
      if (!json::is_number((*rest)[i])) return fail(strf("rest inválido em %s", name.c_str()));
      v[i] = float(json::as_num((*rest)[i]));
    }
    out.names.push_back(name);
    out.parents.push_back(p);
    out.rest_position.emplace_back(v[0], v[1], v[2]);
    // The file stores x, y, z, w, but glm::quat takes w first.
    out.rest_rotation.push_back(glm::normalize(glm::quat(v[6], v[3], v[4], v[5])));
  }
  out._global_rest = out.globals(out.rest_pose());
  return out;
}

std::optional<BodyRig> BodyRig::load_standard() {
  auto path = paths::packaged(STANDARD_PATH);
  std::optional<Json> j = path ? json::load_object(*path) : std::nullopt;
  // Stays as the reason when no JSON was loaded; from_json overwrites it when it refuses the
  // content.
  std::string why = "arquivo ilegível";
  std::optional<BodyRig> rig = j ? from_json(*j, &why) : std::nullopt;
  if (!rig) console::warn(strf("BodyRig: rig inválido em %s (%s)", std::string(STANDARD_PATH).c_str(), why.c_str()));
  return rig;
}

int BodyRig::find(std::string_view name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

BodyPose BodyRig::rest_pose() const { return {rest_rotation, rest_position}; }

// The pose needs an entry for each bone in rig order; its sizes are not checked.
BodyGlobals BodyRig::globals(const BodyPose& pose) const {
  BodyGlobals g;
  g.rotation.resize(names.size());
  g.position.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    int p = parents[i];
    if (p < 0) {
      g.rotation[i] = pose.rotation[i];
      g.position[i] = pose.position[i];
    } else {
      g.rotation[i] = g.rotation[size_t(p)] * pose.rotation[i];
      // With the parent at (0, 1, 0) turned 90 degrees about z, a child offset of (0, 0.5, 0)
      // lands at (-0.5, 1, 0).
      g.position[i] = g.position[size_t(p)] + g.rotation[size_t(p)] * pose.position[i];
    }
  }
  return g;
}

}  // namespace zel
