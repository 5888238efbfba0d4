#pragma once
// Scene nodes that draw: mesh instances (optionally skinned to a skeleton, with blend-shape
// values and a cast-shadow flag), lights, cameras, the world environment and sub-viewports.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/blend_shape_target.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/skin.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

class Skeleton;

glm::mat4 to_mat4(const Xform& t);
Xform from_mat4(const glm::mat4& m);

class MeshInstance3D : public Node3D, public BlendShapeTarget {
 public:
  static constexpr std::string_view DEFAULT_NAME = "MeshInstance3D";
  explicit MeshInstance3D(std::string name = std::string(DEFAULT_NAME)) : Node3D(std::move(name)) {}
  std::string_view type_name() const override { return "MeshInstance3D"; }

  const MeshPtr& mesh() const { return _mesh; }
  void set_mesh(MeshPtr mesh);

  // Skinning: the skin's binds name bones of the skeleton at `skeleton_path` (relative to this
  // node; ".." by default, the usual place of a mesh under its skeleton). Skinned vertices are
  // placed by the bones alone, in the skeleton's space: the mesh node's own offset from the
  // skeleton does not move them (the glTF rule).
  std::shared_ptr<const Skin> skin;
  std::string skeleton_path = "..";
  Skeleton* skeleton() const;

  bool cast_shadow = true;
  // What the shadow maps draw in place of the mesh (DrawItem::shadow_mesh); null: the mesh.
  MeshPtr shadow_mesh;
  uint32_t layers = 1;
  MaterialPtr material_override;
  Aabb custom_aabb;  // local culling bounds, used when not empty

  // Per-surface material overrides (a null entry keeps the surface's own material).
  void set_surface_override_material(size_t surface, MaterialPtr m);
  MaterialPtr surface_override_material(size_t surface) const;
  // What a surface is drawn with: the instance override, the surface override, then the mesh's.
  MaterialPtr active_material(size_t surface) const;
  const std::vector<MaterialPtr>& surface_overrides() const { return _overrides; }

  // Blend-shape weights, one per blend shape of the mesh.
  int find_blend_shape(std::string_view name) const override;
  float blend_shape_value(int index) const override;
  void set_blend_shape_value(int index, float value) override;
  const std::vector<float>& blend_shape_values() const { return _weights; }

  // Bounds in this node's space, and carried into world space.
  Aabb aabb() const;
  Aabb global_aabb() const { return aabb().transformed(to_mat4(global_transform())); }

  // The skinning matrices in this node's space for the skeleton's current pose (empty without
  // a skin or skeleton).
  std::shared_ptr<const std::vector<glm::mat4>> skinning_palette() const;

 private:
  MeshPtr _mesh;
  std::vector<MaterialPtr> _overrides;
  std::vector<float> _weights;
  mutable std::vector<int> _bind_bones;  // bind -> bone, resolved against the skeleton
  mutable const Skeleton* _bound_skeleton = nullptr;
  mutable std::weak_ptr<const Skin> _bound_skin;  // weak: a freed skin's address may come back
  mutable uint64_t _bound_epoch = 0;
};

class Light3D : public Node3D {
 public:
  explicit Light3D(LightKind kind, std::string name = "Light3D") : Node3D(std::move(name)) { light.kind = kind; }
  std::string_view type_name() const override { return "Light3D"; }
  Light light;  // its transform is taken from the node
};

class Camera3D : public Node3D {
 public:
  explicit Camera3D(std::string name = "Camera3D") : Node3D(std::move(name)) {}
  std::string_view type_name() const override { return "Camera3D"; }
  Camera camera;  // its transform is taken from the node
  bool current = false;
  // The camera as seen from where the node stands.
  Camera placed() const;
  void look_at_from(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up = {0, 1, 0});
};

class WorldEnvironment : public Node {
 public:
  explicit WorldEnvironment(std::string name = "WorldEnvironment") : Node(std::move(name)) {}
  std::string_view type_name() const override { return "WorldEnvironment"; }
  Environment environment;
};

// Its children form their own world, drawn into its own target at a fraction of its size;
// the main world does not see them. The texture shows the last drawn frame.
class SubViewport : public Node {
 public:
  explicit SubViewport(std::string name = "SubViewport") : Node(std::move(name)) {}
  std::string_view type_name() const override { return "SubViewport"; }
  int width = 512;
  int height = 512;
  float scale = 1.0f;  // 0.5 draws at half the resolution
  bool active = true;
  const TexturePtr& texture() const { return _target.texture; }
  int target_id() const { return _target.id; }

 private:
  friend class SceneRenderer;
  RenderTargetInfo _target;
  RenderBackend* _backend = nullptr;
  // Lets the renderer that made the target see that this viewport is gone and free it.
  std::shared_ptr<char> _alive = std::make_shared<char>(0);
};

}  // namespace zel
