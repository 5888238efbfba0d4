/*
 * Turns a scene node's state into the DrawItem the renderer consumes. draw_item gathers the mesh,
 * materials, blend weights, visibility and skinning palette, and recomputes the palette on every
 * call from the skeleton's current pose. The skeleton is looked up through a stored path each
 * time, so no pointer to it is kept. Blend-shape getters and setters share one value array that
 * set_mesh sizes.
 */
#include "engine/render/mesh_instance.hpp"

#include "engine/anim/skeleton.hpp"

namespace zel {

namespace {
glm::mat4 to_mat4(const Xform& x) {
  glm::mat4 m(x.basis);
  // Columns 0 to 2 hold the basis, so column 3 is the translation; w = 1 keeps the matrix affine.
  m[3] = glm::vec4(x.origin, 1.0f);
  return m;
}
}  // namespace

void MeshInstance::set_mesh(MeshPtr mesh) {
  _mesh = std::move(mesh);
  // Reads _mesh, not the parameter, which has just been moved from. The length set here is the
  // range that the index checks below use.
  _blend_values.assign(size_t(_mesh ? _mesh->blend_shape_count() : 0), 0.0f);
}

void MeshInstance::set_skeleton(const Skeleton* skeleton) {
  _skeleton_path = skeleton ? path_to(skeleton) : std::string();
}

Skeleton* MeshInstance::skeleton() const {
  if (_skeleton_path.empty()) return nullptr;
  // Null when the path leads to a node that is not a Skeleton.
  return dynamic_cast<Skeleton*>(get_node(_skeleton_path));
}

int MeshInstance::blend_shape_count() const { return int(_blend_values.size()); }

std::string MeshInstance::blend_shape_name(int index) const {
  if (!_mesh || index < 0 || index >= blend_shape_count()) return {};
  return _mesh->blend_shape_names()[size_t(index)];
}

int MeshInstance::find_blend_shape(std::string_view name) const {
  return _mesh ? _mesh->find_blend_shape(std::string(name)) : -1;
}

float MeshInstance::blend_shape_value(int index) const {
  return index >= 0 && index < blend_shape_count() ? _blend_values[size_t(index)] : 0.0f;
}

void MeshInstance::set_blend_shape_value(int index, float value) {
  if (index >= 0 && index < blend_shape_count()) _blend_values[size_t(index)] = value;
}

void MeshInstance::set_surface_override_material(int surface, MaterialPtr material) {
  if (surface < 0) return;
  // Grows only: setting surface 2 on an empty list makes three entries, and the null entries 0 and
  // 1 fall through to the mesh's materials in active_material.
  if (surface_overrides.size() <= size_t(surface)) surface_overrides.resize(size_t(surface) + 1);
  surface_overrides[size_t(surface)] = std::move(material);
}

MaterialPtr MeshInstance::surface_override_material(int surface) const {
  return surface >= 0 && size_t(surface) < surface_overrides.size() ? surface_overrides[size_t(surface)] : nullptr;
}

MaterialPtr MeshInstance::active_material(int surface) const {
  if (material_override) return material_override;
  if (auto m = surface_override_material(surface)) return m;
  if (_mesh && surface >= 0 && size_t(surface) < _mesh->surfaces.size()) return _mesh->surfaces[size_t(surface)].material;
  return nullptr;
}

std::vector<glm::mat4> MeshInstance::skinning_palette() const {
  const Skeleton* sk = skeleton();
  if (!skin || !sk) return {};
  std::vector<glm::mat4> globals(size_t(sk->bone_count()));
  for (int b = 0; b < sk->bone_count(); ++b) globals[size_t(b)] = to_mat4(sk->bone_global_pose(b));
  // The renderer applies this node's global transform to the mesh, so its inverse is put in here
  // to cancel it: the node's own offset does not move skinned vertices.
  glm::mat4 to_mesh = to_mat4(global_transform().affine_inverse() * sk->global_transform());
  std::vector<glm::mat4> out = skin->palette(globals);
  for (auto& m : out) m = to_mesh * m;
  return out;
}

DrawItem MeshInstance::draw_item() const {
  DrawItem item;
  item.mesh = _mesh;
  item.transform = to_mat4(global_transform());
  if (_mesh) {
    item.surface_overrides.resize(_mesh->surfaces.size());
    // Sized by the mesh, so overrides set beyond its surface count are left out and surfaces
    // without one get null.
    for (size_t s = 0; s < _mesh->surfaces.size(); ++s) item.surface_overrides[s] = surface_override_material(int(s));
  }
  item.material_override = material_override;
  auto palette = skinning_palette();
  // The palette pointer stays unset when there is no skin or skeleton.
  if (!palette.empty()) item.palette = std::make_shared<const std::vector<glm::mat4>>(std::move(palette));
  item.blend_weights = _blend_values;
  item.cast_shadow = cast_shadow;
  item.visible = is_visible_in_tree();
  // The item carries world-space bounds: a box from 0 to 1 on x, under a node moved by 5, becomes
  // 5 to 6.
  if (!custom_aabb.empty()) item.custom_aabb = custom_aabb.transformed(item.transform);
  return item;
}

}  // namespace zel
