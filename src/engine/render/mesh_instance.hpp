#pragma once
// A mesh placed in the scene tree: shared mesh data, an optional skin bound to a skeleton,
// blend-shape values, material overrides and a cast-shadow flag.
//
// The skeleton is found through a node path from this node (".." by default: skinned meshes
// live under their skeleton), so a mesh keeps its skeleton when both move together. The
// skinning palette carries each bind into this node's space:
//   inverse(global of this node) * global of the skeleton * bone global pose * bind pose.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/blend_shape_target.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/skin.hpp"
#include "engine/scene/node3d.hpp"

namespace zel {

class Skeleton;

class MeshInstance : public Node3D, public BlendShapeTarget {
 public:
  static constexpr std::string_view DEFAULT_NAME = "MeshInstance";

  explicit MeshInstance(std::string name = std::string(DEFAULT_NAME)) : Node3D(std::move(name)) {}
  std::string_view type_name() const override { return "MeshInstance"; }

  const MeshPtr& mesh() const { return _mesh; }
  // Sets the mesh; blend-shape values are reset to 0, one per shape.
  void set_mesh(MeshPtr mesh);

  std::shared_ptr<Skin> skin;
  const std::string& skeleton_path() const { return _skeleton_path; }
  void set_skeleton_path(std::string path) { _skeleton_path = std::move(path); }
  // Binds to a skeleton by storing the path to it (null clears the binding).
  void set_skeleton(const Skeleton* skeleton);
  Skeleton* skeleton() const;

  // Blend shapes (the mesh's, by name).
  int blend_shape_count() const;
  std::string blend_shape_name(int index) const;
  int find_blend_shape(std::string_view name) const override;
  float blend_shape_value(int index) const override;
  void set_blend_shape_value(int index, float value) override;
  const std::vector<float>& blend_shape_values() const { return _blend_values; }

  // Per-surface overrides (null entries keep the surface's material), then one for every surface.
  std::vector<MaterialPtr> surface_overrides;
  MaterialPtr material_override;
  void set_surface_override_material(int surface, MaterialPtr material);
  MaterialPtr surface_override_material(int surface) const;
  // The material a surface is drawn with: the override for all surfaces, else the surface
  // override, else the surface's own material.
  MaterialPtr active_material(int surface) const;

  bool cast_shadow = true;
  Aabb custom_aabb;  // culling bounds in this node's space, when not empty

  // Skinning matrices of the current pose (empty without a skin or a skeleton).
  std::vector<glm::mat4> skinning_palette() const;
  // What the renderer draws for this node this frame.
  DrawItem draw_item() const;

 private:
  MeshPtr _mesh;
  std::vector<float> _blend_values;
  std::string _skeleton_path = "..";
};

}  // namespace zel
