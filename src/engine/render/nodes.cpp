/*
 * Implements the mesh and camera nodes, converting between the scene's Xform and glm matrices. A
 * mesh node resolves its skin's binds to bone indices once, keeps them in mutable members, and
 * then builds a fresh palette from the current pose on each call. A camera node's placement comes
 * from the node's global transform, not from the transform stored in its camera.
 */
#include "engine/render/nodes.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/anim/skeleton.hpp"

namespace zel {

glm::mat4 to_mat4(const Xform& t) {
  glm::mat4 m(t.basis);
  m[3] = glm::vec4(t.origin, 1.0f);
  return m;
}

// Drops the bottom row, so only an affine matrix survives the round trip through to_mat4.
Xform from_mat4(const glm::mat4& m) { return Xform(glm::mat3(m), glm::vec3(m[3])); }

void MeshInstance3D::set_mesh(MeshPtr mesh) {
  _mesh = std::move(mesh);
  _weights.assign(_mesh ? size_t(_mesh->blend_shape_count()) : 0, 0.0f);
}

Skeleton* MeshInstance3D::skeleton() const {
  if (skeleton_path.empty()) return nullptr;
  return dynamic_cast<Skeleton*>(get_node(skeleton_path));
}

void MeshInstance3D::set_surface_override_material(size_t surface, MaterialPtr m) {
  // Entries skipped over are null, which active_material treats as no override.
  if (_overrides.size() <= surface) _overrides.resize(surface + 1);
  _overrides[surface] = std::move(m);
}

MaterialPtr MeshInstance3D::surface_override_material(size_t surface) const {
  return surface < _overrides.size() ? _overrides[surface] : nullptr;
}

MaterialPtr MeshInstance3D::active_material(size_t surface) const {
  if (material_override) return material_override;
  if (auto m = surface_override_material(surface)) return m;
  if (_mesh && surface < _mesh->surfaces.size()) return _mesh->surfaces[surface].material;
  return nullptr;
}

int MeshInstance3D::find_blend_shape(std::string_view name) const {
  return _mesh ? _mesh->find_blend_shape(std::string(name)) : -1;
}

float MeshInstance3D::blend_shape_value(int index) const {
  return index >= 0 && size_t(index) < _weights.size() ? _weights[size_t(index)] : 0.0f;
}

void MeshInstance3D::set_blend_shape_value(int index, float value) {
  if (index >= 0 && size_t(index) < _weights.size()) _weights[size_t(index)] = value;
}

Aabb MeshInstance3D::aabb() const {
  if (!custom_aabb.empty()) return custom_aabb;
  return _mesh ? _mesh->bounds() : Aabb{};
}

std::shared_ptr<const std::vector<glm::mat4>> MeshInstance3D::skinning_palette() const {
  if (!skin || skin->binds.empty()) return nullptr;
  const Skeleton* skel = skeleton();
  if (!skel) return nullptr;
  // Resolved again when the skeleton, the skin or the tree changed, or binds were added.
  if (skel != _bound_skeleton || _bound_skin.lock() != skin || _bind_bones.size() != skin->binds.size() ||
      _bound_epoch != scene_epoch()) {
    _bind_bones.clear();
    // A name takes precedence over an index. With 20 bones, an unnamed bind to bone 25 becomes -1;
    // one bind always yields one entry, so the list stays parallel to the binds.
    for (const auto& b : skin->binds)
      _bind_bones.push_back(b.name.empty() ? (b.bone < skel->bone_count() ? b.bone : -1) : skel->find_bone(b.name));
    _bound_skeleton = skel;
    _bound_skin = skin;
    // Storing the epoch lets later frames skip the name lookups until it changes.
    _bound_epoch = scene_epoch();
  }
  // Bone poses live in the skeleton's space; the mesh is drawn in its own.
  glm::mat4 to_mesh = to_mat4(global_transform().affine_inverse() * skel->global_transform());
  // Slots start as identity, and a bind without a bone keeps it, so slot i still belongs to bind i
  // and later binds do not shift.
  auto out = std::make_shared<std::vector<glm::mat4>>(skin->binds.size(), glm::mat4(1.0f));
  for (size_t i = 0; i < skin->binds.size(); ++i) {
    int bone = _bind_bones[i];
    if (bone < 0) continue;
    (*out)[i] = to_mesh * to_mat4(skel->bone_global_pose(bone)) * skin->binds[i].pose;
  }
  return out;
}

Camera Camera3D::placed() const {
  Camera c = camera;
  // Scale inherited from parent nodes is removed, so it cannot distort the view.
  c.transform = to_mat4(global_transform().orthonormalized());
  return c;
}

void Camera3D::look_at_from(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
  // A temporary does the aiming: only its transform is taken, and the settings in the camera
  // member stay untouched.
  Camera c;
  c.look_at(eye, target, up);
  set_global_transform(from_mat4(c.transform));
}

}  // namespace zel
