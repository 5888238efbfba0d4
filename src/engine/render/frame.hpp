#pragma once
// The flat description of one frame that a render backend draws: camera, environment,
// lights, draw items and 2D layers. The scene pass fills it from the scene tree.
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/camera.hpp"
#include "engine/render/image.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace zel {

enum class LightKind { Directional, Point, Spot };

struct Light {
  LightKind kind = LightKind::Directional;
  glm::mat4 transform{1.0f};  // world; lights shine along local -z
  glm::vec3 color{1.0f};
  float energy = 1.0f;
  // Point and spot lights fade as 1 / distance^attenuation, windowed so that they reach zero
  // smoothly at the range: energy is the intensity at 1 m, and a change of energy changes the
  // light wherever it reaches. Attenuation 2 is the inverse square of physical lights, 0 the
  // bare window (constant until it fades at the range); values between blend the curves of the
  // whole exponents around them. A spot fades smoothly from its axis to the edge of its cone.
  float range = 5.0f;        // point and spot, metres
  float attenuation = 1.0f;  // 0 to 2
  float spot_angle = 45.0f;  // degrees, axis to edge
  // The renderer gives shadow maps to the first shadowed directional light and the first
  // shadowed point light of the frame; other lights asking for shadows are drawn without.
  bool shadow = false;
  float shadow_max_distance = 100.0f;  // directional: how far from the camera the map reaches
  float shadow_bias = 0.03f;
  float shadow_opacity = 1.0f;

  glm::vec3 position() const { return glm::vec3(transform[3]); }
  glm::vec3 direction() const { return -glm::normalize(glm::vec3(transform[2])); }
};

enum class ToneMap { Linear, Filmic };
enum class BackgroundMode { Color, Layers };

struct Environment {
  BackgroundMode background = BackgroundMode::Color;
  glm::vec3 background_color{0.0f};
  glm::vec3 ambient_color{0.0f};
  float ambient_energy = 1.0f;
  ToneMap tonemap = ToneMap::Linear;
  float exposure = 1.0f;
  float white = 1.0f;  // filmic white point
  bool glow = false;
  float glow_intensity = 0.8f;
  float glow_strength = 1.0f;
  float glow_bloom = 0.0f;
  float glow_threshold = 1.0f;  // HDR threshold of the bright pass
  bool fog = false;
  glm::vec3 fog_color{0.5f, 0.6f, 0.7f};
  float fog_density = 0.01f;
};

// One mesh drawn with a world transform. Per-surface material overrides win over the
// surface's own material; a null entry keeps the surface's.
struct DrawItem {
  MeshPtr mesh;
  glm::mat4 transform{1.0f};
  std::vector<MaterialPtr> surface_overrides;
  MaterialPtr material_override;  // all surfaces, after the per-surface overrides
  // Skinning matrices (bind i, model space), already multiplied by the inverse bind poses;
  // shared so many draws of one pose need one copy.
  std::shared_ptr<const std::vector<glm::mat4>> palette;
  std::vector<float> blend_weights;  // one per blend shape of the mesh
  bool cast_shadow = true;
  // Drawn into the shadow maps in place of the mesh when set: a coarser copy of it, skinned by
  // the same palette (its bone indices name the same binds). Its blend shapes are not weighed,
  // and the item's surface overrides do not reach it (its material override does).
  MeshPtr shadow_mesh;
  bool visible = true;
  uint32_t layers = 1;
  Aabb custom_aabb;  // world-space culling bounds when not empty
};

// A picture on a 2D layer drawn behind (layer < 0) or in front of (layer >= 0) the 3D view.
struct LayerRect {
  int layer = 0;
  TexturePtr texture;
  glm::vec2 position{0.0f};  // pixels, top-left origin
  glm::vec2 size{0.0f};
  glm::vec4 region{0, 0, 1, 1};  // uv rectangle (x, y, w, h)
  glm::vec4 modulate{1.0f};
};

struct DrawList;  // engine/canvas/draw_list.hpp

// A 2D draw list (built by a BatchCanvas in the output's pixels) on a layer numbered like the
// pictures. Layers behind the view show when the background mode is Layers, as pictures do.
// At one layer number, pictures are drawn first, then draw lists in the order given.
struct CanvasLayer {
  int layer = 0;
  std::shared_ptr<const DrawList> list;
};

struct FrameDescription {
  Camera camera;
  Environment environment;
  std::vector<Light> lights;
  std::vector<DrawItem> items;
  std::vector<LayerRect> layers;
  std::vector<CanvasLayer> canvas_layers;
  float time = 0.0f;  // seconds, for shaders
  uint32_t cull_mask = 0xffffffffu;
};

}  // namespace zel
