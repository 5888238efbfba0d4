#include "engine/render/frame_plan.hpp"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <tuple>
#include <unordered_map>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/render/render_common.hpp"

namespace zel::render {

namespace {

// Below this distance (squared) a light shines as if it were this far: 10 cm.
constexpr float MIN_LIGHT_DISTANCE2 = 0.01f;

float luminance(const glm::vec3& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

// Whether a spot's cone (apex p, unit axis, half angle) meets a box within the light's range. The
// cone is tested against the box's bounding sphere; while the sphere straddles the cone's edge the
// box is halved along its longest side and the halves are tested in turn, so that a long wall or
// a floor beside a narrow cone does not take the light for its bounding sphere's sake.
bool cone_meets(const glm::vec3& p, const glm::vec3& axis, float half_angle, float range, const Aabb& box, int depth) {
  if (box.distance_to(p) >= range) return false;
  glm::vec3 c = box.center();
  float radius = glm::length(box.size) * 0.5f;
  glm::vec3 v = c - p;
  float dist = glm::length(v);
  bool straddles = dist <= radius;
  if (!straddles) {
    float cos_theta = std::clamp(glm::dot(v / dist, axis), -1.0f, 1.0f);
    float theta = std::acos(cos_theta), spread = std::asin(std::min(1.0f, radius / dist));
    if (theta >= half_angle + spread) return false;
    straddles = theta + spread > half_angle;
  }
  if (!straddles || depth == 0) return true;
  int longest = box.size.x >= box.size.y ? (box.size.x >= box.size.z ? 0 : 2) : (box.size.y >= box.size.z ? 1 : 2);
  Aabb half = box;
  half.size[longest] *= 0.5f;
  if (cone_meets(p, axis, half_angle, range, half, depth - 1)) return true;
  half.position[longest] += half.size[longest];
  return cone_meets(p, axis, half_angle, range, half, depth - 1);
}

// Whether a point or spot light touches a box, and its nearest distance to it.
bool light_reaches(const Light& l, const Aabb& box, float* nearest) {
  glm::vec3 p = l.position();
  float d = box.distance_to(p);
  *nearest = d;
  if (d >= l.range) return false;
  if (l.kind != LightKind::Spot) return true;
  return cone_meets(p, l.direction(), glm::radians(std::clamp(l.spot_angle, 0.0f, 90.0f)), l.range, box, 6);
}

// The lights of the frame that shade an item, and how many reached it in all.
LightSet choose_lights(const FrameDescription& frame, const Aabb& box, int* reaching) {
  struct Candidate {
    int index;
    float weight;
  };
  std::vector<Candidate> found;
  for (size_t i = 0; i < frame.lights.size(); ++i) {
    const Light& l = frame.lights[i];
    if (l.energy <= 0.0f && l.kind != LightKind::Directional) continue;
    if (l.kind == LightKind::Directional) {
      // Directional lights reach everything and come first.
      found.push_back({int(i), 1e20f + l.energy * luminance(l.color)});
      continue;
    }
    float nearest = 0.0f;
    if (!light_reaches(l, box, &nearest)) continue;
    found.push_back({int(i), l.energy * luminance(l.color) * light_falloff(nearest, l.range, l.attenuation)});
  }
  *reaching = int(found.size());
  if (found.size() > size_t(MAX_OBJECT_LIGHTS)) {
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
    found.resize(size_t(MAX_OBJECT_LIGHTS));
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
  }
  LightSet set;
  set.count = int(found.size());
  for (size_t k = 0; k < found.size(); ++k) set.lights[k] = found[k].index;
  return set;
}

int find_or_add(std::vector<LightSet>& sets, const LightSet& s) {
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i] == s) return int(i);
  sets.push_back(s);
  return int(sets.size() - 1);
}

bool has_blend_shapes(const Surface& s) { return !s.blend_shapes.empty(); }

// The sun's orthographic view around the part of the world in front of the camera. The
// projection moves in whole texels of the map, so a still shadow stays put while the camera
// moves.
glm::mat4 sun_projection(const Light& sun, const Camera& camera, int map_size, float* depth_range) {
  float radius = std::max(1.0f, sun.shadow_max_distance * 0.5f);
  glm::vec3 dir = sun.direction();
  glm::vec3 up = std::fabs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  glm::mat4 turn = glm::lookAt(glm::vec3(0.0f), dir, up);  // rotation only
  glm::vec3 centre = glm::vec3(turn * glm::vec4(camera.position() + camera.forward() * radius, 1.0f));
  float texel = 2.0f * radius / float(std::max(1, map_size));
  centre = glm::floor(centre / texel + 0.5f) * texel;
  // Light space looks along -z: the near plane lies 2 radii toward the light, the far one 2 beyond.
  glm::mat4 proj = glm::ortho(centre.x - radius, centre.x + radius, centre.y - radius, centre.y + radius,
                              -(centre.z + 2.0f * radius), -(centre.z - 2.0f * radius));
  *depth_range = 4.0f * radius;
  return proj * turn;
}

struct DrawKey {
  uint64_t mesh;
  size_t surface;
  const Material* material;
  int light_set;
  bool skinned;
  auto tie() const { return std::tie(mesh, surface, material, light_set, skinned); }
  bool operator<(const DrawKey& o) const { return tie() < o.tie(); }
};

// Groups (item, surface) pairs into instanced draws; surfaces with blend shapes stay alone.
class Batcher {
 public:
  Batcher(const FramePlan& plan, std::vector<PlannedDraw>& out) : _plan(plan), _out(out) {}
  void add(int item, const Mesh& mesh, size_t surface, bool morphed, const Material* material, int light_set,
           const std::string& program) {
    const PlannedItem& pi = _plan.items[size_t(item)];
    bool skinned = pi.palette >= 0;
    PlannedDraw* d = nullptr;
    if (!morphed) {
      auto [it, fresh] = _index.emplace(DrawKey{mesh.id(), surface, material, light_set, skinned}, _out.size());
      if (!fresh) d = &_out[it->second];
    }
    if (!d) {
      _out.emplace_back();
      d = &_out.back();
      d->mesh = &mesh;
      d->surface = surface;
      d->material = material;
      d->light_set = light_set;
      d->skinned = skinned;
      d->morphed = morphed;
      d->program = program;
      d->depth = pi.depth;
    }
    d->items.push_back(item);
    d->depth = std::min(d->depth, pi.depth);
  }

 private:
  const FramePlan& _plan;
  std::vector<PlannedDraw>& _out;
  std::map<DrawKey, size_t> _index;
};

// By the far side of each item's bounding sphere: a compact object goes about where its centre
// is, while a large slab (a floor under everything) comes after what stands on it, so the depth
// test spares the shading of the slab's hidden part.
void sort_nearest_first(const FramePlan& plan, std::vector<PlannedDraw>& draws) {
  auto reach = [&](int i) { return plan.items[size_t(i)].reach; };
  for (auto& d : draws) std::stable_sort(d.items.begin(), d.items.end(), [&](int a, int b) { return reach(a) < reach(b); });
  std::stable_sort(draws.begin(), draws.end(), [&](const PlannedDraw& a, const PlannedDraw& b) {
    return reach(a.items.front()) < reach(b.items.front());
  });
}

bool casts_into_depth(const Material& m) { return !m.blended() && m.kind != MaterialKind::Unshaded; }

// The sphere a point light reaches: whatever lies wholly outside it shadows nothing the light
// reaches, since the points it hides from the light lie farther away.
struct Reach {
  glm::vec3 centre{0.0f};
  float radius = -1.0f;  // < 0: everywhere
  bool touches(const Aabb& box) const {
    return radius < 0.0f || box.distance_to(centre) < radius;
  }
};

// The casters of one shadow view, batched regardless of their materials: each surface whose
// bounds meet the view and the light's reach.
ShadowView shadow_view(const FramePlan& plan, const glm::mat4& view_proj, const Reach& reach = {}) {
  ShadowView v;
  v.view_proj = view_proj;
  Frustum fr = Frustum::from_matrix(view_proj);
  Batcher b(plan, v.draws);
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const PlannedItem& pi = plan.items[i];
    if (!pi.item->cast_shadow || !fr.intersects(pi.caster_box) || !reach.touches(pi.caster_box)) continue;
    const Mesh& mesh = caster_mesh(*pi.item);
    // A shadow mesh's blend shapes are not the item's: its weights name the mesh's.
    const bool own = &mesh == pi.item->mesh.get();
    for (size_t s = 0; s < mesh.surfaces.size(); ++s) {
      if (mesh.surfaces[s].positions.empty()) continue;
      if (!pi.caster_boxes.empty() && (!fr.intersects(pi.caster_boxes[s]) || !reach.touches(pi.caster_boxes[s])))
        continue;
      if (!casts_into_depth(caster_material(*pi.item, s))) continue;
      bool morphed = own && has_blend_shapes(mesh.surfaces[s]);
      b.add(int(i), mesh, s, morphed, nullptr, -1,
            depth_program_key(pi.palette >= 0, morphed, mesh.skin_influences(s)));
    }
  }
  return v;
}

uint64_t sum_draws(const std::vector<PlannedDraw>& draws, int what) {
  uint64_t n = 0;
  for (const auto& d : draws)
    n += what == 0 ? 1 : what == 1 ? d.items.size() : d.triangles() * d.items.size();
  return n;
}

}  // namespace

glm::vec2 light_decay_weights(float attenuation) {
  float a = std::clamp(attenuation, 0.0f, 2.0f);
  return a <= 1.0f ? glm::vec2(a, 0.0f) : glm::vec2(2.0f - a, a - 1.0f);
}

float light_falloff(float distance, float range, float attenuation) {
  if (range <= 0.0f) return 0.0f;
  float x = distance / range;
  float window = std::clamp(1.0f - x * x * x * x, 0.0f, 1.0f);
  float inv = 1.0f / std::sqrt(std::max(distance * distance, MIN_LIGHT_DISTANCE2));
  glm::vec2 w = light_decay_weights(attenuation);
  return window * window * (1.0f + w.x * (inv - 1.0f) + w.y * (inv * inv - 1.0f));
}

bool LightSet::operator==(const LightSet& o) const {
  return count == o.count && std::equal(lights.begin(), lights.begin() + count, o.lights.begin());
}

uint64_t PlannedDraw::triangles() const { return mesh ? mesh->surfaces[surface].triangle_count() : 0; }

uint64_t FramePlan::mesh_draw_calls() const {
  uint64_t n = sum_draws(prepass, 0) + sum_draws(opaque, 0) + sum_draws(blended, 0);
  if (sun_view) n += sum_draws(sun_view->draws, 0);
  for (const auto& v : omni_views) n += sum_draws(v.draws, 0);
  return n;
}

uint64_t FramePlan::mesh_instances() const {
  uint64_t n = sum_draws(prepass, 1) + sum_draws(opaque, 1) + sum_draws(blended, 1);
  if (sun_view) n += sum_draws(sun_view->draws, 1);
  for (const auto& v : omni_views) n += sum_draws(v.draws, 1);
  return n;
}

uint64_t FramePlan::mesh_triangles() const {
  uint64_t n = sum_draws(prepass, 2) + sum_draws(opaque, 2) + sum_draws(blended, 2);
  if (sun_view) n += sum_draws(sun_view->draws, 2);
  for (const auto& v : omni_views) n += sum_draws(v.draws, 2);
  return n;
}

const Material& material_for(const DrawItem& item, size_t s) {
  static const Material fallback;
  if (item.material_override) return *item.material_override;
  if (s < item.surface_overrides.size() && item.surface_overrides[s]) return *item.surface_overrides[s];
  const auto& m = item.mesh->surfaces[s].material;
  return m ? *m : fallback;
}

const Mesh& caster_mesh(const DrawItem& item) { return item.shadow_mesh ? *item.shadow_mesh : *item.mesh; }

const Material& caster_material(const DrawItem& item, size_t s) {
  if (!item.shadow_mesh) return material_for(item, s);
  static const Material fallback;
  if (item.material_override) return *item.material_override;
  const auto& m = item.shadow_mesh->surfaces[s].material;
  return m ? *m : fallback;
}

namespace {

// A lit key starts with its shadow lookups: "#define SUN_SHADOW s\n#define OMNI_SHADOW o\n".
constexpr const char* SHADOW_KEY = "#define SUN_SHADOW %d\n#define OMNI_SHADOW %d\n";
constexpr size_t SUN_DIGIT = 19, OMNI_DIGIT = 41, KIND_DIGIT = 58;

bool has_shadow_variants(int kind) {
  return kind == int(MaterialKind::Standard) || kind == int(MaterialKind::ShadowCatcher);
}

}  // namespace

namespace {

// The skinning define of a program key: fewer influences than a vertex can hold when no vertex
// of the surface uses more.
std::string skin_defines(bool skinned, int influences) {
  if (!skinned) return "";
  if (influences <= 0 || influences >= BONES_PER_VERTEX) return "#define SKINNED 1\n";
  return strf("#define SKINNED 1\n#define SKIN_INFLUENCES %d\n", influences);
}

int influence_flag(bool skinned, int influences) {
  return skinned && influences > 0 && influences < BONES_PER_VERTEX ? influences : 0;
}

}  // namespace

std::string program_key(const Material& m, bool skinned, bool morphed, bool sun_shadow, bool omni_shadow,
                        int influences) {
  int kind = int(m.kind);
  if (m.kind == MaterialKind::Shader && !m.shader) kind = int(MaterialKind::Unshaded);
  bool variants = has_shadow_variants(kind);
  // Every feature but a custom shader's code, one bit (two for the kind and the alpha mode) each.
  const int flags[] = {!variants || sun_shadow, !variants || omni_shadow, kind, m.albedo_texture != nullptr,
                       m.metallic_roughness_texture != nullptr, m.normal_texture != nullptr,
                       m.emission_texture != nullptr, m.vertex_color_use, int(m.alpha_mode), m.triplanar,
                       m.double_sided,
                       m.roughness < ROUGH_NO_SPECULAR || m.metallic > 0.0f || m.metallic_roughness_texture,
                       skinned, morphed, influence_flag(skinned, influences)};
  uint32_t bits = 0;
  for (int f : flags) bits = bits << 2 | uint32_t(f);
  bool custom = kind == int(MaterialKind::Shader);
  // The keys of built-in materials, made once: a frame asks for one per drawn surface.
  thread_local std::unordered_map<uint32_t, std::string> made;
  if (!custom)
    if (auto it = made.find(bits); it != made.end()) return it->second;
  std::string key = strf(SHADOW_KEY, flags[0], flags[1]);
  key += strf(
      "#define u_kind %d\n#define u_has_albedo_tex %d\n#define u_has_mr_tex %d\n#define u_has_normal_tex %d\n"
      "#define u_has_emission_tex %d\n#define u_vertex_color %d\n#define u_alpha_mode %d\n#define u_triplanar %d\n"
      "#define u_double_sided %d\n#define u_specular %d\n",
      flags[2], flags[3], flags[4], flags[5], flags[6], flags[7], flags[8], flags[9], flags[10], flags[11]);
  key += skin_defines(skinned, influences);
  if (morphed) key += "#define MORPH 1\n";
  // Keyed by the code, not the source's address: a freed source's address can come back
  // holding other code.
  if (custom)
    key += strf("#define CUSTOM 1\n%s//\n%s", m.shader->lit ? "#define CUSTOM_LIT 1\n" : "", m.shader->fragment.c_str());
  else
    made.emplace(bits, key);
  return key;
}

std::vector<std::string> program_family(const std::string& key) {
  std::vector<std::string> family{key};
  // The kind's define follows the shadow lookups.
  bool lit = key.size() > KIND_DIGIT && key.compare(0, SUN_DIGIT, "#define SUN_SHADOW ") == 0 &&
             key.compare(OMNI_DIGIT + 2, 15, "#define u_kind ") == 0 && has_shadow_variants(key[KIND_DIGIT] - '0');
  if (!lit) return family;
  for (int v = 0; v < 4; ++v) {
    std::string k = key;
    k[SUN_DIGIT] = char('0' + (v & 1));
    k[OMNI_DIGIT] = char('0' + (v >> 1));
    if (k != key) family.push_back(std::move(k));
  }
  return family;
}

std::string depth_program_key(bool skinned, bool morphed, int influences) {
  return std::string("#define DEPTH_ONLY 1\n") + skin_defines(skinned, influences) + (morphed ? "#define MORPH 1\n" : "");
}

FramePlan plan_frame(const FrameDescription& frame, float aspect, const RenderSettings& settings) {
  FramePlan plan;
  glm::mat4 view_proj = frame.camera.projection(aspect) * frame.camera.view();
  Frustum fr = Frustum::from_matrix(view_proj);
  glm::vec3 cam = frame.camera.position();

  // Shadow maps: the first shadowed directional light and the first shadowed point light.
  for (size_t i = 0; i < frame.lights.size(); ++i) {
    const Light& l = frame.lights[i];
    if (!l.shadow) continue;
    if (l.kind == LightKind::Directional && plan.sun < 0)
      plan.sun = int(i);
    else if (l.kind == LightKind::Point && plan.omni < 0)
      plan.omni = int(i);
    else
      ++plan.shadows_dropped;
  }

  std::map<const void*, int> palette_index;
  for (const auto& item : frame.items) {
    if (!item.visible || !item.mesh || !(item.layers & frame.cull_mask)) continue;
    PlannedItem p;
    p.item = &item;
    const Mesh& caster = caster_mesh(item);
    const bool own_caster = &caster == item.mesh.get();
    const bool skinned = item.palette && !item.palette->empty();
    if (item.cast_shadow && skinned && item.custom_aabb.empty() && caster.custom_aabb.empty() &&
        (caster.surfaces.size() > 1 || !own_caster)) {
      for (size_t s = 0; s < caster.surfaces.size(); ++s) {
        p.caster_boxes.push_back(skinned_surface_bounds(item, caster, s));
        p.caster_box = p.caster_box.merged(p.caster_boxes.back());
      }
      // A caster of the item's own mesh: its surfaces' bounds are the item's (world_bounds).
      p.box = own_caster ? p.caster_box : world_bounds(item);
    } else {
      p.box = world_bounds(item);
      p.caster_box = p.box;
      // Without a palette, or with bounds of its own: the shadow mesh's bounds where the mesh's are.
      if (item.cast_shadow && !own_caster && item.custom_aabb.empty() && !skinned)
        p.caster_box = caster.bounds().transformed(item.transform);
    }
    p.in_view = fr.intersects(p.box);
    if (!p.in_view && !item.cast_shadow) {
      ++plan.objects_culled;
      continue;
    }
    p.depth = glm::length(p.box.center() - cam);
    p.reach = p.depth + 0.5f * glm::length(p.box.size);
    if (item.palette && !item.palette->empty()) {
      auto [it, fresh] = palette_index.emplace(item.palette.get(), int(plan.palettes.size()));
      if (fresh) plan.palettes.push_back(item.palette.get());
      p.palette = it->second;
    }
    if (p.in_view) {
      int reaching = 0;
      p.light_set = find_or_add(plan.light_sets, choose_lights(frame, p.box, &reaching));
      int dropped = reaching - plan.light_sets[size_t(p.light_set)].count;
      if (dropped > plan.lights_dropped) {
        plan.lights_dropped = dropped;
        plan.lights_reaching = reaching;
      }
      ++plan.objects_drawn;
    } else {
      ++plan.objects_culled;
    }
    plan.items.push_back(p);
  }

  // The main pass; each draw's program looks up only the shadow maps of the lights shading it.
  auto shades = [&](int set_index, int light) {
    if (light < 0 || set_index < 0) return false;
    const LightSet& set = plan.light_sets[size_t(set_index)];
    return std::find(set.lights.begin(), set.lights.begin() + set.count, light) != set.lights.begin() + set.count;
  };
  auto lit_key = [&](const Material& m, const PlannedItem& pi, size_t s) {
    const Surface& surf = pi.item->mesh->surfaces[s];
    return program_key(m, pi.palette >= 0, has_blend_shapes(surf), shades(pi.light_set, plan.sun),
                       shades(pi.light_set, plan.omni), pi.item->mesh->skin_influences(s));
  };
  Batcher opaque(plan, plan.opaque);
  std::vector<std::pair<int, size_t>> blended;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    const PlannedItem& pi = plan.items[i];
    if (!pi.in_view) continue;
    for (size_t s = 0; s < pi.item->mesh->surfaces.size(); ++s) {
      const Surface& surf = pi.item->mesh->surfaces[s];
      if (surf.positions.empty()) continue;
      const Material& m = material_for(*pi.item, s);
      if (m.blended())
        blended.emplace_back(int(i), s);
      else
        opaque.add(int(i), *pi.item->mesh, s, has_blend_shapes(surf), &m, pi.light_set, lit_key(m, pi, s));
    }
  }
  sort_nearest_first(plan, plan.opaque);
  // Blended surfaces one by one, by render priority, farthest first.
  std::stable_sort(blended.begin(), blended.end(), [&](const auto& a, const auto& b) {
    const Material& ma = material_for(*plan.items[size_t(a.first)].item, a.second);
    const Material& mb = material_for(*plan.items[size_t(b.first)].item, b.second);
    if (ma.render_priority != mb.render_priority) return ma.render_priority < mb.render_priority;
    return plan.items[size_t(a.first)].depth > plan.items[size_t(b.first)].depth;
  });
  for (const auto& [i, s] : blended) {
    const PlannedItem& pi = plan.items[size_t(i)];
    const Material& m = material_for(*pi.item, s);
    PlannedDraw d;
    d.mesh = pi.item->mesh.get();
    d.surface = s;
    d.material = &m;
    d.light_set = pi.light_set;
    d.skinned = pi.palette >= 0;
    d.morphed = has_blend_shapes(d.mesh->surfaces[s]);
    d.items = {i};
    d.program = lit_key(m, pi, s);
    d.depth = pi.depth;
    plan.blended.push_back(std::move(d));
  }
  if (settings.depth_prepass) {
    for (const auto& d : plan.opaque) {
      if (d.material->alpha_mode == AlphaMode::Mask) continue;
      PlannedDraw p = d;
      p.program = depth_program_key(d.skinned, d.morphed, d.mesh->skin_influences(d.surface));
      plan.prepass.push_back(std::move(p));
    }
  }

  // The shadow passes.
  if (plan.sun >= 0) {
    const Light& sun = frame.lights[size_t(plan.sun)];
    float depth_range = 1.0f;
    plan.sun_matrix = sun_projection(sun, frame.camera, std::max(64, settings.shadow_map_size), &depth_range);
    plan.sun_bias = 2.0f * sun.shadow_bias / depth_range;
    plan.sun_view = shadow_view(plan, plan.sun_matrix);
  }
  if (plan.omni >= 0) {
    const Light& l = frame.lights[size_t(plan.omni)];
    glm::vec3 pos = l.position();
    static const glm::vec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const glm::vec3 ups[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    glm::mat4 proj = glm::perspective(glm::radians(90.0f), 1.0f, OMNI_NEAR, std::max(0.01f, l.range));
    Reach reach{pos, std::max(0.01f, l.range)};
    for (int f = 0; f < 6; ++f)
      plan.omni_views.push_back(shadow_view(plan, proj * glm::lookAt(pos, pos + dirs[f], ups[f]), reach));
  }

  plan.glow = frame.environment.glow && frame.environment.glow_intensity > 0.0f;
  plan.fullscreen_passes = (plan.glow ? 3 : 0) + 1;
  return plan;
}

void DropReport::note(const FramePlan& plan) {
  if (plan.lights_dropped > _lights) {
    _lights = plan.lights_dropped;
    console::warn(strf("Renderer: %d luzes alcançam um objeto e só %d o iluminam: %d deixadas de fora "
                       "(ficam as mais próximas e fortes)",
                       plan.lights_reaching, plan.lights_reaching - plan.lights_dropped, plan.lights_dropped));
  }
  if (plan.shadows_dropped > _shadows) {
    _shadows = plan.shadows_dropped;
    console::warn(strf("Renderer: %d luzes com sombra além do primeiro sol e da primeira luz pontual: "
                       "desenhadas sem sombra",
                       plan.shadows_dropped));
  }
}

}  // namespace zel::render
