/*
 * Drives corrective blend shapes from how closely bones point at stored directions.
 * CorrectiveShapes::describe reads the JSON data against the rest pose and yields a flat list with
 * bone indices, a target in the parent's frame and a threshold. compute_weights turns that list
 * and current bone transforms into weights, both for the static functions and for the modifier.
 * The modifier's setup must run first: it matches described shapes to mesh blend shapes by name
 * and builds the index tables that process_modification uses on each call. Weights, groups and
 * _last pointers all share the order of desc.
 */
#include "dancer/corrective_shapes.hpp"

#include <algorithm>
#include <cmath>

#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/anim/blend_shape_target.hpp"
#include "engine/math/rotation.hpp"
#include "engine/render/nodes.hpp"

namespace zel {

namespace {

// A bone "exactly" on its target, up to float rounding of unit vectors.
constexpr float POINTS_AT = 1.0f - 1e-6f;

// A quarter turn about X, so handedness is kept: Z-up's (0, 0, 1) becomes (0, 1, 0).
glm::vec3 z_up_to_y_up(const glm::vec3& v) { return {v.x, v.z, -v.y}; }

// Shapes sharing a group, each group listed once, in description order.
std::vector<std::vector<int>> group_lists(const std::vector<CorrectiveShape>& description) {
  std::vector<std::vector<int>> groups;
  // Points at the strings inside description, which stays unchanged for the length of the call.
  std::vector<const std::string*> names;
  for (size_t i = 0; i < description.size(); ++i) {
    size_t g = 0;
    while (g < names.size() && *names[g] != description[i].group) ++g;
    if (g == names.size()) {
      names.push_back(&description[i].group);
      groups.emplace_back();
    }
    groups[g].push_back(int(i));
  }
  return groups;
}

// Globals can be any type whose operator[] takes a bone index and returns a transform with a
// basis.
template <class Globals>
void compute_weights(const std::vector<CorrectiveShape>& description, const Globals& globals,
                     const std::vector<std::vector<int>>& groups, std::vector<float>& out) {
  out.resize(description.size());
  for (size_t i = 0; i < description.size(); ++i) {
    const CorrectiveShape& s = description[i];
    // The target is stored in the parent's frame, so the parent's current basis carries it along
    // and only bending relative to the parent counts.
    const glm::vec3 target = unit_or(globals[s.parent].basis * s.target, {0, 1, 0});
    const float d = glm::dot(unit_or(globals[s.bone].basis[1], {0, 1, 0}), target);
    float w;
    if (s.lo >= 1.0f) {
      // No falloff is left between the threshold and the target: on it or not.
      w = d >= POINTS_AT ? 1.0f : 0.0f;
    } else {
      // Squaring makes the shape start gently at the threshold. With lo 0.5, d = 0.75 gives x =
      // 0.5 and a weight of 0.25.
      const float x = std::max(0.0f, (d - s.lo) / (1.0f - s.lo));
      w = x * x;
    }
    out[i] = w;
  }
  // Per group, weights summing above 1 are scaled to sum 1.
  for (const std::vector<int>& group : groups) {
    if (group.size() < 2) continue;
    float sum = 0.0f;
    for (int i : group) sum += out[size_t(i)];
    // Sums up to 1 are left alone, which also avoids dividing by zero. Weights 0.9 and 0.6 sum to
    // 1.5 and become 0.6 and 0.4.
    if (sum <= 1.0f) continue;
    for (int i : group) out[size_t(i)] /= sum;
  }
}

// Lets a plain vector stand in for BoneGlobals, with the identity for indices out of range. That
// identity is static so the returned reference stays valid.
struct VectorGlobals {
  const std::vector<Xform>& v;
  const Xform& operator[](int bone) const {
    static const Xform IDENTITY;
    return bone >= 0 && size_t(bone) < v.size() ? v[size_t(bone)] : IDENTITY;
  }
};
}  // namespace

Json CorrectiveShapes::load_data(std::string_view path) {
  auto resolved = paths::packaged(path);
  // The packaged file takes precedence; otherwise the path is used as given.
  if (!resolved) resolved = std::filesystem::path(path);
  auto data = json::load_object(*resolved);
  return data ? *data : Json::object();
}

std::vector<CorrectiveShape> CorrectiveShapes::describe(const std::vector<std::string>& names, const std::vector<int>& parents,
                                                        const std::vector<Xform>& rests, const Json& data) {
  std::vector<CorrectiveShape> out;
  // The three arrays are parallel, indexed by bone, so differing lengths yield no shapes rather
  // than reads past an end.
  if (!data.is_object() || data.empty() || names.size() != rests.size() || names.size() != parents.size()) return out;
  const std::vector<Xform> globals = global_rests(parents, rests);
  const double c0 = std::cos(deg_to_rad(json::get_num(data, "cone_deg", DEFAULT_CONE_DEG)));
  const double margin = json::get_num(data, "rest_margin", DEFAULT_REST_MARGIN);
  const Json shapes = json::get_object(data, "shapes");
  for (const auto& [id, spec] : shapes.items()) {
    const std::string bone_name = json::get_str(spec, "bone");
    const std::string parent_name = json::get_str(spec, "parent");
    const Json target = json::get_array(spec, "target");
    if (target.size() != 3 || !std::all_of(target.begin(), target.end(), [](const Json& v) { return json::is_number(v); }))
      continue;
    const glm::vec3 left(float(json::as_num(target[0])), float(json::as_num(target[1])), float(json::as_num(target[2])));
    for (std::string_view side : {"L", "R"}) {
      const std::string sided = bone_name + "." + std::string(side);
      const int bone = find_bone(names, sided);
      const int parent = find_bone(names, parent_name == "hips" ? parent_name : parent_name + "." + std::string(side));
      // Only this side is skipped; the other can still be described.
      if (bone < 0 || parent < 0) continue;
      const glm::vec3 zup = side == "R" ? glm::vec3(-left.x, left.y, left.z) : left;
      const glm::vec3 world = unit_or(z_up_to_y_up(zup), {0, 1, 0});
      const glm::vec3 rest_dir = unit_or(globals[size_t(bone)].basis[1], {0, 1, 0});
      CorrectiveShape s;
      s.shape = strf("corr_%s.%.*s", id.c_str(), int(side.size()), side.data());
      s.bone = bone;
      s.parent = parent;
      // The stricter limit wins. A 60 degree cone gives 0.5: a bone at rest with cosine 0.6 and
      // margin 0.05 starts at 0.65, one at cosine 0 starts at 0.5. A rest cosine of 0.97 gives
      // 1.02, which compute_weights handles as on or off.
      s.lo = float(std::max(c0, double(glm::dot(rest_dir, world)) + margin));
      // Undoes the parent's rest basis, the inverse of the step compute_weights takes with the
      // current one.
      s.target = unit_or(glm::inverse(globals[size_t(parent)].basis) * world, {0, 1, 0});
      // The group includes the side, so left and right never scale each other down.
      s.group = sided;
      out.push_back(std::move(s));
    }
  }
  return out;
}

void CorrectiveShapes::weights_into(const std::vector<CorrectiveShape>& description, const BoneGlobals& globals,
                                    std::vector<float>& out) {
  // Groups are rebuilt on each call here, whereas the modifier keeps its own in _groups.
  compute_weights(description, globals, group_lists(description), out);
}

std::map<std::string, float> CorrectiveShapes::weights(const std::vector<CorrectiveShape>& description,
                                                       const std::vector<Xform>& globals) {
  std::vector<float> w;
  compute_weights(description, VectorGlobals{globals}, group_lists(description), w);
  std::map<std::string, float> out;
  for (size_t i = 0; i < description.size(); ++i) out[description[i].shape] = w[i];
  return out;
}

// --- modifier --------------------------------------------------------------------------------

bool CorrectiveShapesModifier::setup(Skeleton& skeleton, Node& model_root) {
  const RigBones bones = RigBones::of(skeleton);
  desc = CorrectiveShapes::describe(bones.names, bones.parents, bones.rests, CorrectiveShapes::load_data(data_path));
  meshes.clear();
  // Destroys the entries _last points to, so _index_description has to run again before any
  // weights are written.
  last.clear();
  std::vector<MeshInstance3D*> found = model_root.find_all<MeshInstance3D>();
  if (auto* self = dynamic_cast<MeshInstance3D*>(&model_root)) found.insert(found.begin(), self);
  for (MeshInstance3D* mi : found) {
    if (!mi->mesh()) continue;
    MeshShapes m;
    m.node = mi->handle();
    m.target = mi;
    const std::vector<std::string> names = mi->mesh()->blend_shape_names();
    for (size_t i = 0; i < names.size(); ++i) {
      // i counts all blend shapes of the mesh, so it is stored with the name; position in m.shapes
      // would be a different number.
      if (names[i].rfind(CorrectiveShapes::SHAPE_PREFIX, 0) != 0) continue;
      m.shapes.emplace_back(names[i], int(i));
      int described = -1;
      for (size_t d = 0; d < desc.size() && described < 0; ++d)
        if (desc[d].shape == names[i]) described = int(d);
      m.described.push_back(described);
    }
    if (!m.shapes.empty()) meshes.push_back(std::move(m));
  }
  std::vector<int> tracked;
  for (const CorrectiveShape& s : desc) {
    tracked.push_back(s.bone);
    tracked.push_back(s.parent);
  }
  _globals.track(skeleton, tracked);
  _index_description();
  return !meshes.empty() && !desc.empty();
}

void CorrectiveShapesModifier::_index_description() {
  _groups = group_lists(desc);
  _last.clear();
  // operator[] creates a missing entry at 0, and std::map keeps element addresses stable as others
  // are inserted, so these pointers hold until entries are erased. They spare a string lookup per
  // shape and frame.
  for (const CorrectiveShape& d : desc) _last.push_back(&last[d.shape]);
}

void CorrectiveShapesModifier::process_modification(Skeleton& skeleton, double) {
  if (meshes.empty()) return;
  if (_last.size() != desc.size()) _index_description();
  // Has to come before compute_weights, which reads the bone poses from _globals.
  _globals.update(skeleton);
  compute_weights(desc, _globals, _groups, _weights);
  for (size_t i = 0; i < desc.size(); ++i) *_last[i] = _weights[i];
  for (const MeshShapes& m : meshes) {
    // m.target is a raw pointer, so the handle is checked before it is used.
    if (!m.node) continue;
    // Shapes without a description are written as 0 each time, so no earlier value lingers on the
    // mesh.
    for (size_t k = 0; k < m.shapes.size(); ++k)
      m.target->set_blend_shape_value(m.shapes[k].second, m.described[k] >= 0 ? _weights[size_t(m.described[k])] : 0.0f);
  }
}

}  // namespace zel
