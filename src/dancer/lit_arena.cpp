/*
 * Builds the arena's scene tree from primitives, crowd models and lights, then animates it through
 * one number, the pulse. A beat raises the pulse, process lowers it with time, and apply_pulse
 * copies it into the spot lights and the ring's material, so build has to create those before it
 * ends with that call. The preview puts a camera and a dancer beside the arena, and the show
 * advances the whole tree by time differences and collects a frame after each step.
 */
#include "dancer/lit_arena.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/render/text.hpp"

namespace zel {

namespace {

constexpr float PI_F = 3.14159265358979f;

glm::mat4 at(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

MaterialPtr mat(const glm::vec3& c, float rough, float metallic = 0.0f) {
  return Material::standard(glm::vec4(c, 1.0f), rough, metallic);
}

// The parent owns the new node; the returned pointer is for access and must not outlive it.
MeshInstance3D* add_mesh(Node& parent, const std::string& name, MeshPtr mesh, const glm::mat4& t, MaterialPtr m,
                         bool shadow = true) {
  auto* mi = parent.make_child<MeshInstance3D>(name);
  mi->set_mesh(std::move(mesh));
  mi->set_transform(from_mat4(t));
  mi->material_override = std::move(m);
  mi->cast_shadow = shadow;
  return mi;
}

// The node gets its own copy of the light, so later changes must go through the node, as
// apply_pulse does.
Light3D* add_light(Node& parent, const std::string& name, const Light& l) {
  auto* n = parent.make_child<Light3D>(l.kind, name);
  n->light = l;
  n->set_transform(from_mat4(l.transform));
  return n;
}

Light spot_light(const glm::vec3& pos, const glm::vec3& color) {
  Light l;
  l.kind = LightKind::Spot;
  // lookAt gives a world-to-light matrix, and its inverse places the light at pos, aimed at the
  // origin. A position straight above the origin would be parallel to the up vector and give no
  // valid matrix.
  l.transform = glm::inverse(glm::lookAt(pos, glm::vec3(0.0f), glm::vec3(0, 1, 0)));
  l.color = color;
  l.energy = 3.0f;
  l.range = 9.0f;
  l.spot_angle = 28.0f;
  return l;
}

// Shirt and trousers of the crowd's outfits; a spectator wears outfit i mod 4.
struct Outfit {
  glm::vec3 shirt, pants;
};
constexpr Outfit OUTFITS[] = {{{0.25f, 0.3f, 0.55f}, {0.12f, 0.12f, 0.14f}},
                              {{0.55f, 0.22f, 0.28f}, {0.2f, 0.22f, 0.3f}},
                              {{0.3f, 0.5f, 0.32f}, {0.35f, 0.3f, 0.22f}},
                              {{0.62f, 0.55f, 0.3f}, {0.15f, 0.16f, 0.24f}}};

}  // namespace

LitArena::LitArena(const LitArenaOptions& options, std::string name) : Node3D(std::move(name)), _options(options) {
  build();
}

// The pulse, the clock and the last beat number are left alone, so a rebuild does not restart the
// beat.
void LitArena::build() {
  while (child_count() > 0) remove_child(child(0));
  // These lists hold plain pointers to the children just removed, so they are emptied before
  // anything can read them.
  _lights.clear();
  _spectators.clear();
  _spots[0] = _spots[1] = nullptr;

  _env = make_child<WorldEnvironment>("Environment");
  Environment& e = _env->environment;
  e.background_color = {0.05f, 0.05f, 0.08f};
  e.ambient_color = {0.35f, 0.35f, 0.45f};
  e.ambient_energy = 0.4f;
  e.tonemap = ToneMap::Filmic;
  e.glow = true;
  e.glow_intensity = 0.6f;
  e.fog = true;
  e.fog_color = {0.08f, 0.08f, 0.12f};
  e.fog_density = 0.02f;

  // Floor slab with its top at 0, the mat and the ring around it.
  add_mesh(*this, "Floor", primitives::box({40, 0.1f, 40}), at({0, -0.05f, 0}), mat({0.16f, 0.16f, 0.17f}, 0.95f),
           false);
  add_mesh(*this, "Mat", primitives::disc(MAT_RADIUS, 0.02f, 64), at({0, 0.01f, 0}), mat({0.62f, 0.6f, 0.56f}, 0.35f),
           false);
  // Kept as a member because apply_pulse changes its emission energy while the arena runs.
  _ring = mat({0.2f, 0.15f, 0.0f}, 0.4f);
  _ring->emission = {1.0f, 0.7f, 0.0f};
  // The scale stands to the right of the translation, so it flattens the torus about its own
  // centre and leaves the height at 0.025.
  add_mesh(*this, "Ring", primitives::torus(MAT_RADIUS - 0.06f, MAT_RADIUS + 0.02f, 64, 8),
           glm::scale(at({0, 0.025f, 0}), {1, 0.15f, 1}), _ring, false);

  // Brick walls with four glowing panels on the back one.
  auto brick = mat({0.36f, 0.17f, 0.13f}, 0.9f);
  // The wall's front face is at z = -7 + 0.2 = -6.8. The panels, centred at -6.78 and 0.05 deep,
  // reach from -6.805 to -6.755, so their backs sink into the brick and no gap shows.
  add_mesh(*this, "BackWall", primitives::box({18, 5, 0.4f}), at({0, 2.5f, -7}), brick);
  auto side_wall = primitives::box({0.4f, 5, 14});
  add_mesh(*this, "WallL", side_wall, at({-8, 2.5f, -1}), brick);
  add_mesh(*this, "WallR", side_wall, at({8, 2.5f, -1}), brick);
  const glm::vec3 panel_colors[4] = {{1, 0.25f, 0.45f}, {0.1f, 0.8f, 1}, {1, 0.8f, 0.1f}, {0.5f, 1, 0.3f}};
  // Centres run from x = -5.4 to 5.4 in steps of 3.6; the two remainders vary the heights (1.2,
  // 1.5, 1.2, 1.5) and the centre heights (2.2, 2.6, 3.0, 2.2).
  for (int i = 0; i < 4; ++i) {
    auto m = mat(panel_colors[i], 0.6f);
    m->emission = panel_colors[i];
    m->emission_energy = 0.35f;
    add_mesh(*this, "Panel", primitives::box({2.6f, 1.2f + 0.3f * float(i % 2), 0.05f}),
             at({-5.4f + 3.6f * float(i), 2.2f + 0.4f * float(i % 3), -6.78f}), m);
  }

  // Props: speakers with their grilles, crates, a pole.
  auto cab = mat({0.04f, 0.04f, 0.045f}, 0.7f);
  auto cabinet = primitives::box({0.7f, 1.3f, 0.6f});
  auto grille = primitives::box({0.45f, 0.45f, 0.02f});
  auto grille_mat = mat({0.1f, 0.1f, 0.1f}, 0.5f);
  // A cabinet's front lies at z = -3.2 + 0.3 = -2.9, exactly where the back of its 0.02 deep
  // grille begins.
  for (float x : {-3.6f, 3.6f}) {
    add_mesh(*this, "Speaker", cabinet, at({x, 0.65f, -3.2f}), cab);
    add_mesh(*this, "Grille", grille, at({x, 0.85f, -2.89f}), grille_mat);
  }
  // With 0.6 m boxes a centre at 0.3 rests on the floor, and the one at 0.9 sits on top of the
  // first two.
  auto crate = mat({0.45f, 0.32f, 0.18f}, 0.9f);
  auto crate_box = primitives::box({0.6f, 0.6f, 0.6f});
  for (glm::vec3 p : {glm::vec3(-5.5f, 0.3f, -4.5f), glm::vec3(-5.0f, 0.3f, -5.3f), glm::vec3(-5.25f, 0.9f, -4.9f),
                      glm::vec3(5.6f, 0.3f, -5.2f)})
    add_mesh(*this, "Crate", crate_box, at(p), crate);
  add_mesh(*this, "Pole", primitives::box({0.12f, 4.2f, 0.12f}), at({6.2f, 2.1f, -4.0f}), mat({0.5f, 0.5f, 0.5f}, 0.5f));
  if (_options.text) {
    // Without a default font the sign is left out and the rest of the arena is still built.
    if (auto font = Font::default_font()) {
      LabelStyle ls;
      ls.pixel_size = 0.014f;
      ls.modulate = {1.0f, 0.85f, 0.3f, 1.0f};
      add_mesh(*this, "Sign", make_label_mesh(*font, "ARENA ZELVORA", ls), at({0.0f, 3.2f, -6.7f}), nullptr, false);
    }
  }

  // The crowd stands in rows on the arc behind and beside the mat (nobody in front of it), each
  // spectator facing the mat's centre at its own phase of the idle clip.
  if (auto body = TechnicalBody::shared(); body && _options.crowd > 0) {
    // One material per outfit is made here and shared by the spectators who wear it.
    std::vector<MaterialPtr> shirts, pants;
    for (const Outfit& o : OUTFITS) {
      shirts.push_back(mat(o.shirt, 0.9f));
      pants.push_back(mat(o.pants, 0.9f));
    }
    // A third of the crowd rounded up, which keeps it to three rows at most: 32 spectators give
    // 11, 11 and 10.
    const int per_row = std::max(1, (_options.crowd + 2) / 3);
    for (int i = 0; i < _options.crowd; ++i) {
      auto model = TechnicalBody::create_model(*body, true);
      if (!model) break;
      model->set_name("Spectator");
      int row = i / per_row, k = i % per_row;
      // The angle stays between pi and 2 pi, where z is negative, hence behind the mat. With 11
      // per row, even rows span 187.5 to 337.5 degrees, and the odd row is shifted by half a step
      // (7.5 degrees) to stand in the gaps.
      float a = PI_F * (1.0f + (float(k) + 0.5f + 0.5f * float(row % 2)) / float(per_row + 1));
      float r = 4.2f + 0.8f * float(row);
      glm::vec3 p(r * std::cos(a), 0.0f, r * std::sin(a));
      // This yaw turns the model's +Z axis toward the origin: at (0, 0, -4.2) it is atan2(0, 4.2)
      // = 0.
      model->set_transform(from_mat4(at(p) * glm::rotate(glm::mat4(1.0f), std::atan2(-p.x, -p.z), glm::vec3(0, 1, 0))));
      if (auto* mi = model->find_first<MeshInstance3D>()) {
        // Like the stage's ambient crowd: no shadow, fixed culling bounds around the person.
        mi->cast_shadow = false;
        mi->custom_aabb = Aabb::from_min_max({-0.8f, 0.0f, -0.8f}, {0.8f, 2.2f, 0.8f});
        // Clothing is recognised by material name; surfaces with other names keep their own
        // material.
        for (size_t s = 0; s < mi->mesh()->surfaces.size(); ++s) {
          const MaterialPtr& own = mi->mesh()->surfaces[s].material;
          if (!own) continue;
          if (own->name == "tavico_shirt") mi->set_surface_override_material(s, shirts[size_t(i) % shirts.size()]);
          if (own->name == "tavico_pants") mi->set_surface_override_material(s, pants[size_t(i) % pants.size()]);
        }
      }
      // The seek comes after a successful play because it needs the length of the clip now
      // playing. The phase is the fraction of 0.37 * i, so spectator 3 starts at 0.11 of the clip.
      if (auto* player = model->find_first<ClipPlayer>(); player && player->play(CROWD_CLIP, -1.0, BPM / 60.0))
        player->seek(std::fmod(0.37 * i, 1.0) * player->current_length(), true);
      _spectators.push_back(add_child(std::move(model)));
    }
  }

  // Lights: sun and key with shadows, two spots without.
  Light sun;
  sun.kind = LightKind::Directional;
  glm::mat4 sun_turn = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(0, 1, 0));
  // The pitch acts first and the 25 degree turn second, so the sun's -Z axis points 55 degrees
  // below the horizon whatever the turn.
  sun.transform = glm::rotate(sun_turn, glm::radians(-55.0f), glm::vec3(1, 0, 0));
  sun.energy = 0.35f;
  sun.shadow = true;
  sun.shadow_max_distance = 24.0f;
  _lights.push_back(add_light(*this, "Sun", sun));
  Light key;
  key.kind = LightKind::Point;
  key.transform = at({1.5f, 3.0f, 2.5f});
  key.range = 9.0f;
  key.color = {1.0f, 0.92f, 0.82f};
  key.energy = 1.2f;
  key.shadow = true;
  _lights.push_back(add_light(*this, "Key", key));
  _spots[0] = add_light(*this, "SpotL", spot_light({-3, 4.5f, -1.5f}, {1, 0.45f, 0.7f}));
  _spots[1] = add_light(*this, "SpotR", spot_light({3, 4.5f, -1.5f}, {0.35f, 0.7f, 1}));
  _lights.push_back(_spots[0]);
  _lights.push_back(_spots[1]);
  // Replaces the spots' starting energy with the one for the current pulse, so a rebuild in
  // mid-beat shows no jump.
  apply_pulse();
}

void LitArena::on_beat(int index, bool accent) {
  (void)index;
  _pulse = accent ? 1.0f : 0.6f;
  apply_pulse();
}

void LitArena::process(double delta) {
  // A full pulse is gone after a third of a second, well before the next beat at 90 BPM (0.667 s).
  _pulse = std::max(0.0f, _pulse - 3.0f * float(delta));
  _clock += delta;
  if (own_beat) {
    // The small addend keeps rounding from delaying a beat that falls exactly on a frame.
    // _last_beat starts at -1, so beat 0 fires on the first step; a step across several beats
    // fires just the latest.
    long beat = long(std::floor(_clock * BPM / 60.0 + 1e-9));
    if (beat > _last_beat) {
      _last_beat = beat;
      // The pulse of a beat that fell inside this frame has decayed for the part of the frame
      // since it.
      on_beat(int(beat), true);
      // At clock 0.7 s beat 1 began at 0.667 s, so the pulse is 1 - 3 * 0.033 = 0.9.
      _pulse = std::max(0.0f, 1.0f - 3.0f * float(_clock - double(beat) * 60.0 / BPM));
    }
  }
  apply_pulse();
}

void LitArena::apply_pulse() {
  for (Light3D* s : _spots)
    if (s) s->light.energy = 3.0f + 9.0f * _pulse;
  if (_ring) _ring->emission_energy = 0.6f + 3.0f * _pulse;
}

ArenaPreview::ArenaPreview(const LitArenaOptions& options) : Node("ArenaPreview") {
  _camera = make_child<Camera3D>("Camera");
  _camera->camera.fov = 60.0f;
  _camera->current = true;
  _camera->look_at_from({0.0f, 2.6f, 7.5f}, {0.0f, 0.9f, -0.8f});
  _arena = make_child<LitArena>(options);
  if (auto model = TechnicalBody::create_model()) {
    model->set_name("Dancer");
    if (auto* player = model->find_first<ClipPlayer>()) player->play(DANCER_CLIP, -1.0, LitArena::BPM / 60.0);
    _dancer = add_child(std::move(model));
  }
}

ArenaShow::ArenaShow(const LitArenaOptions& options) {
  _preview = _tree.root()->add_child(std::make_unique<ArenaPreview>(options));
  // A first step of zero length, so that frame() holds a collected scene straight after
  // construction.
  frame_at(0.0f);
}

const FrameDescription& ArenaShow::frame_at(float t) {
  // Going back in time gives a step of 0: the scene stays as it is and does not rewind. A jump
  // forward is taken as one large step.
  double dt = std::max(0.0, double(t) - _time);
  _time = double(t);
  _tree.process_frame(dt);
  _frame = collect_frame(*_tree.root());
  _frame.time = t;
  return _frame;
}

}  // namespace zel
