/*
 * Builds a skeleton from a JSON rig in two stages: all entries are first checked and collected,
 * then bones are added and linked by name. load_rig_file() wraps this with file reading and a
 * warning.
 */
#include "engine/anim/rig.hpp"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "core/console.hpp"
#include "core/strf.hpp"

namespace zel {

Status build_rig(Skeleton& skeleton, const Json& rig) {
  // Cleared up front, so each early return below leaves the skeleton without bones.
  skeleton.clear_bones();
  const Json* bones = rig.is_object() ? json::find(rig, "bones") : nullptr;
  if (!bones || !bones->is_array()) return Status::failure("no \"bones\" array");

  struct Entry {
    std::string name;
    std::string parent;
    Xform rest;
  };
  std::vector<Entry> entries;
  std::unordered_set<std::string> names;
  for (const Json& b : *bones) {
    if (!b.is_object()) return Status::failure("a bone entry is not an object");
    Entry e;
    e.name = json::get_str(b, "name");
    e.parent = json::get_str(b, "parent");
    // Names must be unique because parents are looked up by name later.
    if (e.name.empty() || !names.insert(e.name).second) {
      return Status::failure(strf("empty or repeated bone name \"%s\"", e.name.c_str()));
    }
    const Json* rest = json::find(b, "rest");
    if (!rest || !rest->is_array() || rest->size() != 7) {
      return Status::failure(strf("bone \"%s\" has no 7-number rest", e.name.c_str()));
    }
    float v[7];
    for (int i = 0; i < 7; ++i) {
      double d = json::as_num((*rest)[static_cast<std::size_t>(i)], NAN);
      // The type is checked as well as the value, so that only real, finite numbers pass.
      if (!json::is_number((*rest)[static_cast<std::size_t>(i)]) || !std::isfinite(d)) {
        return Status::failure(strf("bone \"%s\" has a rest that is not numbers", e.name.c_str()));
      }
      v[i] = static_cast<float>(d);
    }
    glm::quat q = quat_from_xyzw(v[3], v[4], v[5], v[6]);
    // Normalizing a near-zero quaternion would divide by almost nothing. Other lengths are
    // accepted: (0, 0, 0, 2) becomes (0, 0, 0, 1).
    if (glm::length(q) < 1e-6f) return Status::failure(strf("bone \"%s\" has a zero rotation", e.name.c_str()));
    e.rest = Xform::from(glm::normalize(q), glm::vec3(v[0], v[1], v[2]));
    entries.push_back(std::move(e));
  }
  for (const Entry& e : entries) {
    int i = skeleton.add_bone(e.name);
    skeleton.set_bone_rest(i, e.rest);
  }
  // A second pass, because a parent may stand after its child and must exist before it can be
  // linked.
  for (const Entry& e : entries) {
    // An empty parent name marks a root bone.
    if (e.parent.empty()) continue;
    int parent = skeleton.find_bone(e.parent);
    if (parent < 0 || !skeleton.set_bone_parent(skeleton.find_bone(e.name), parent)) {
      std::string name = e.name;
      // All bones are already in the skeleton here, so they have to be removed again.
      skeleton.clear_bones();
      return Status::failure(strf("bone \"%s\" has a missing or cyclic parent", name.c_str()));
    }
  }
  skeleton.reset_poses_to_rest();
  return Status::success();
}

Status load_rig_file(Skeleton& skeleton, const std::filesystem::path& path) {
  std::optional<Json> rig = json::load_file(path);
  Status st = rig ? build_rig(skeleton, *rig) : Status::failure("unreadable or not JSON");
  // build_rig() did not run in this case, so the old bones are still there.
  if (!rig) skeleton.clear_bones();
  if (!st.ok) console::warn(strf("Skeleton: rig inválido em %s: %s", path.string().c_str(), st.error.c_str()));
  return st;
}

}  // namespace zel
