#pragma once
// Materials as data. The renderer draws each kind with its own shader.
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "engine/render/image.hpp"

namespace zel {

enum class MaterialKind {
  Standard,       // lit, textures, emission
  Unshaded,       // colour only (vertex colour / texture / tint), no lighting
  ShadowCatcher,  // shows only the shadows falling on it, in its colour at its opacity
  Shader,         // custom fragment code with named uniforms
};

enum class AlphaMode { Opaque, Mask, Blend };

// Value of a named custom-shader uniform.
using UniformValue = std::variant<float, int, bool, glm::vec2, glm::vec3, glm::vec4, glm::mat4, TexturePtr>;

// A custom shader. `fragment` is GLSL ES 3.00 body code defining
//   void shade(inout ShadeInput s, inout vec4 color);
// and may declare its own uniforms (they are set from Material::uniforms by name).
// Available inside: s.world_pos, s.normal, s.uv, s.color, s.screen_uv, and
// the function sun_shadow(world_pos) (1 lit, 0 in shadow) and u_time.
struct ShaderSource {
  std::string name;
  std::string fragment;
  bool lit = false;  // when true, `color` arrives lit by the scene's lights
};
using ShaderPtr = std::shared_ptr<const ShaderSource>;

struct Material {
  std::string name;
  MaterialKind kind = MaterialKind::Standard;

  glm::vec4 albedo{1.0f};
  TexturePtr albedo_texture;
  float metallic = 0.0f;
  float roughness = 1.0f;
  TexturePtr metallic_roughness_texture;  // glTF layout: g roughness, b metallic
  TexturePtr normal_texture;
  float normal_scale = 1.0f;
  glm::vec3 emission{0.0f};
  float emission_energy = 1.0f;
  TexturePtr emission_texture;

  bool double_sided = false;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float alpha_cutoff = 0.5f;
  bool vertex_color_use = false;  // multiply albedo by the vertex colour
  bool no_depth_test = false;
  int render_priority = 0;  // blended items: higher draws later

  // World-space triplanar mapping of the albedo texture.
  bool triplanar = false;
  glm::vec3 uv_scale{1.0f};
  float triplanar_sharpness = 4.0f;

  // Custom shader.
  ShaderPtr shader;
  std::map<std::string, UniformValue> uniforms;

  // A copy with every setting (textures and shader are shared, as they are immutable data).
  std::shared_ptr<Material> duplicate() const { return std::make_shared<Material>(*this); }
  bool blended() const { return alpha_mode == AlphaMode::Blend || kind == MaterialKind::ShadowCatcher; }

  static std::shared_ptr<Material> standard(const glm::vec4& albedo, float roughness = 1.0f, float metallic = 0.0f);
  static std::shared_ptr<Material> unshaded_vertex_color();  // alpha-blended, two-sided
  static std::shared_ptr<Material> shadow_catcher(const glm::vec3& color, float opacity);
};
using MaterialPtr = std::shared_ptr<Material>;

}  // namespace zel
