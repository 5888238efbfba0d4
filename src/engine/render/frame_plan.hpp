#pragma once
// What one frame draws, planned alike for every render backend: the items in view, the lights
// that shade each of them, the lights holding the shadow maps (the sun's projection snapped to
// whole texels), and the draw calls of every pass, instanced. The GL backend carries the plan
// out; the null backend counts it.
//
// Lights: every object is shaded by the lights that reach it (a directional light always does;
// a point or spot light when its range, and a spot's cone, touch the object's bounds). When more
// than MAX_OBJECT_LIGHTS reach one object, it keeps the ones that matter most there (directional
// lights first, then the brightest at the object's nearest point) and goes without the rest.
//
// Draws: the surfaces of items sharing a mesh, a material and a set of lights are one instanced
// draw; each instance brings its own transform and skinning palette. Opaque draws go nearest
// first by the far side of their items' bounding spheres (so the depth test spares the shading
// of what lies behind, a floor slab's included), blended ones farthest first by render priority.
// A surface with blend shapes is drawn on its own, with its own weights. A skinned surface is
// drawn with a program reading only as many bone influences as its vertices use.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/renderer.hpp"

namespace zel::render {

constexpr int MAX_OBJECT_LIGHTS = 8;
// Blend shapes one draw weighs at once (the heaviest ones when more are non-zero).
constexpr int MAX_ACTIVE_BLEND_SHAPES = 16;
// Near plane of the point light's depth cube.
constexpr float OMNI_NEAR = 0.05f;
// Materials at least this rough (and not metallic) are lit without a specular highlight: at that
// roughness it spreads into less than a few per cent of the diffuse light.
constexpr float ROUGH_NO_SPECULAR = 0.85f;

// How much of a point or spot light's energy reaches `distance` metres (frame.hpp, Light).
float light_falloff(float distance, float range, float attenuation);
// The weights of the 1 / d and 1 / d^2 curves that make up 1 / d^attenuation.
glm::vec2 light_decay_weights(float attenuation);

// Lights shading one object: indices into the frame's lights, ascending.
struct LightSet {
  int count = 0;
  std::array<int, MAX_OBJECT_LIGHTS> lights{};
  bool operator==(const LightSet& o) const;
};

struct PlannedItem {
  const DrawItem* item = nullptr;
  Aabb box;  // world bounds
  // What a caster draws into the shadow maps (caster_mesh): its world bounds, and for a skinned
  // caster of several surfaces each surface's, so that the shadow views cull them one by one.
  Aabb caster_box;
  std::vector<Aabb> caster_boxes;
  bool in_view = false;
  int light_set = -1;  // into FramePlan::light_sets (items in view)
  int palette = -1;    // into FramePlan::palettes (skinned items)
  float depth = 0.0f;  // camera to the box's centre
  float reach = 0.0f;  // camera to the far side of the box's bounding sphere
};

// One draw call: a surface of a mesh for one or more items.
struct PlannedDraw {
  const Mesh* mesh = nullptr;
  size_t surface = 0;
  const Material* material = nullptr;  // the surface's material (main pass)
  int light_set = -1;
  bool skinned = false;
  bool morphed = false;    // the surface has blend shapes (one item, its own weights)
  std::vector<int> items;  // into FramePlan::items, nearest first in opaque draws
  std::string program;     // the key of the program it is drawn with
  float depth = 0.0f;      // of its nearest item
  uint64_t triangles() const;  // one instance's
};

struct ShadowView {
  glm::mat4 view_proj{1.0f};
  std::vector<PlannedDraw> draws;
};

struct FramePlan {
  std::vector<PlannedItem> items;
  std::vector<LightSet> light_sets;
  // The skinning palettes of the frame, each shared by the items drawn with it.
  std::vector<const std::vector<glm::mat4>*> palettes;
  int sun = -1, omni = -1;  // the frame's lights holding the shadow map and the depth cube
  glm::mat4 sun_matrix{1.0f};
  float sun_bias = 0.0f;  // in the map's depth units
  std::optional<ShadowView> sun_view;
  std::vector<ShadowView> omni_views;  // +x, -x, +y, -y, +z, -z
  std::vector<PlannedDraw> prepass, opaque, blended;
  bool glow = false;
  int fullscreen_passes = 0;  // glow passes and the composite
  // What the lights of the frame could not do: the most lights one object went without, and the
  // shadowed lights drawn without their shadow.
  int lights_dropped = 0;
  int lights_reaching = 0;  // lights reaching that object
  int shadows_dropped = 0;
  uint64_t objects_drawn = 0, objects_culled = 0;

  // Mesh draws of every pass: calls, instances, and triangles counting every instance.
  uint64_t mesh_draw_calls() const;
  uint64_t mesh_instances() const;
  uint64_t mesh_triangles() const;
};

FramePlan plan_frame(const FrameDescription& frame, float aspect, const RenderSettings& settings);

// What a surface of an item is drawn with: the item's override, the surface override, the
// surface's own material, else a default one.
const Material& material_for(const DrawItem& item, size_t surface);
// What an item draws into the shadow maps: its shadow mesh when it has one, else its mesh; and
// what a surface of that is drawn with there (a shadow mesh's surface: the item's override, else
// its own material, else a default one).
const Mesh& caster_mesh(const DrawItem& item);
const Material& caster_material(const DrawItem& item, size_t surface);
// The program keys: the material's features compiled into its program (GLSL defines, a custom
// shader's code last), and the depth-only program of the shadow passes and the depth prepass.
// `sun_shadow` and `omni_shadow`: whether the draw is shaded by the light holding the shadow map
// or the depth cube; a lit material's program leaves out the lookup of a map that no light of
// the draw uses (a custom shader keeps both: its code may read the sun's shadow).
// `influences`: the most bones weighing on one vertex of the surface (Mesh::skin_influences); a
// skinned program reads only that many.
std::string program_key(const Material& m, bool skinned, bool morphed, bool sun_shadow = true,
                        bool omni_shadow = true, int influences = BONES_PER_VERTEX);
std::string depth_program_key(bool skinned, bool morphed, int influences = BONES_PER_VERTEX);
// The keys linked together with `key` (itself first): the four shadow variants of a lit
// material's program are linked at once, so switching shadows or moving a light in or out of an
// object's reach links nothing.
std::vector<std::string> program_family(const std::string& key);

// Says on the console, once for each new worst case, what the frame's lights had to go without.
class DropReport {
 public:
  void note(const FramePlan& plan);

 private:
  int _lights = 0, _shadows = 0;
};

}  // namespace zel::render
