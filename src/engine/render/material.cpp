/*
 * Builds ready-made materials by starting from the struct's defaults and changing just the fields
 * that each preset needs.
 */
#include "engine/render/material.hpp"

namespace zel {

std::shared_ptr<Material> Material::standard(const glm::vec4& albedo, float roughness, float metallic) {
  auto m = std::make_shared<Material>();
  m->albedo = albedo;
  m->roughness = roughness;
  m->metallic = metallic;
  return m;
}

std::shared_ptr<Material> Material::unshaded_vertex_color() {
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Unshaded;
  // Albedo keeps its default white, so the vertex colours come through the multiplication
  // unchanged.
  m->vertex_color_use = true;
  m->alpha_mode = AlphaMode::Blend;
  m->double_sided = true;
  return m;
}

std::shared_ptr<Material> Material::shadow_catcher(const glm::vec3& color, float opacity) {
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::ShadowCatcher;
  // The opacity travels as the alpha of albedo.
  m->albedo = glm::vec4(color, opacity);
  m->alpha_mode = AlphaMode::Blend;
  return m;
}

}  // namespace zel
