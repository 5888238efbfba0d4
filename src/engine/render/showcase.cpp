/*
 * Builds the arena scene and hands out one frame description at a time. A table of bones becomes a
 * rig (skinned capsule mesh, rest transforms, binds); a figure placed in the scene gets its own
 * skeleton and clip player but shares the rig's mesh and the dance clip. The constructor fills the
 * tree and ends by collecting the frame at time 0. After that, frame_at steps the tree, sets the
 * spots' energy and collects again, so it expects times that do not decrease. run_showcase_window
 * drives this in a loop, with time taken from the frame count.
 */
#include "engine/render/showcase.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/platform/window.hpp"
#include "engine/render/scene_pass.hpp"

namespace zel {

namespace {

glm::mat4 at(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

// Yaw times pitch: a vector is pitched about X first, then turned about the world's Y axis.
glm::mat4 rot_deg(float pitch, float yaw) {
  glm::mat4 m = glm::rotate(glm::mat4(1.0f), glm::radians(yaw), glm::vec3(0, 1, 0));
  return glm::rotate(m, glm::radians(pitch), glm::vec3(1, 0, 0));
}

MaterialPtr mat(const glm::vec3& c, float rough, float metallic = 0.0f) {
  return Material::standard(glm::vec4(c, 1.0f), rough, metallic);
}

Light spot(const glm::vec3& pos, const glm::vec3& color) {
  Light l;
  l.kind = LightKind::Spot;
  // lookAt maps world to view, so its inverse places the light at pos with -Z towards the origin.
  // A pos straight above the origin would be parallel to the up vector and give no valid basis.
  glm::mat4 look = glm::inverse(glm::lookAt(pos, glm::vec3(0.0f), glm::vec3(0, 1, 0)));
  l.transform = look;
  l.color = color;
  l.energy = 6.0f;
  l.range = 9.0f;
  l.spot_angle = 28.0f;
  return l;
}

struct BoneSpec {
  const char* name;
  int parent;
  glm::vec3 offset;  // from the parent at rest
  float length;      // capsule along -y (limbs) or +y (trunk)
  float radius;
  bool up;
};

// A parent must stand before its children, because globals() fills its result in one forward pass.
// The parent numbers are row indices, so inserting or moving a row means renumbering them, and
// build_rig singles out row 3 (the head) by index.
const BoneSpec BONES[] = {
    {"hips", -1, {0, 0.95f, 0}, 0.2f, 0.14f, true},
    {"spine", 0, {0, 0.1f, 0}, 0.25f, 0.13f, true},
    {"chest", 1, {0, 0.25f, 0}, 0.25f, 0.15f, true},
    {"head", 2, {0, 0.3f, 0}, 0.22f, 0.11f, true},
    {"upper_arm.L", 2, {0.2f, 0.2f, 0}, 0.28f, 0.05f, false},
    {"lower_arm.L", 4, {0, -0.28f, 0}, 0.26f, 0.045f, false},
    {"upper_arm.R", 2, {-0.2f, 0.2f, 0}, 0.28f, 0.05f, false},
    {"lower_arm.R", 6, {0, -0.28f, 0}, 0.26f, 0.045f, false},
    {"upper_leg.L", 0, {0.1f, -0.05f, 0}, 0.42f, 0.07f, false},
    {"lower_leg.L", 8, {0, -0.42f, 0}, 0.42f, 0.06f, false},
    {"upper_leg.R", 0, {-0.1f, -0.05f, 0}, 0.42f, 0.07f, false},
    {"lower_leg.R", 10, {0, -0.42f, 0}, 0.42f, 0.06f, false},
    {"foot.L", 9, {0, -0.42f, 0.04f}, 0.14f, 0.045f, false},
    {"foot.R", 11, {0, -0.42f, 0.04f}, 0.14f, 0.045f, false},
};

}  // namespace

std::vector<glm::mat4> ShowcaseRig::globals(const std::vector<glm::mat4>& local_pose) const {
  std::vector<glm::mat4> g(bone_names.size());
  for (size_t i = 0; i < bone_names.size(); ++i) {
    // The pose is applied inside the bone's rest frame. Bones past the end of local_pose stay at
    // rest, so an empty pose yields the rest globals that build_rig needs.
    glm::mat4 local = rest_local[i] * (i < local_pose.size() ? local_pose[i] : glm::mat4(1.0f));
    g[i] = parents[i] < 0 ? local : g[size_t(parents[i])] * local;
  }
  return g;
}

namespace {
std::shared_ptr<const ShowcaseRig> build_rig(int segments, int rings) {
  {
    auto r = std::make_shared<ShowcaseRig>();
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "figure";
    Surface body;
    for (const auto& b : BONES) {
      r->bone_names.push_back(b.name);
      r->parents.push_back(b.parent);
      r->rest_local.push_back(at(b.offset));
    }
    std::vector<glm::mat4> rest = r->globals({});
    for (size_t i = 0; i < rest.size(); ++i) {
      const auto& b = BONES[i];
      // The inverse of the rest global cancels it at rest, so an unposed figure shows the vertices
      // exactly as built here in model space. Bind i belongs to bone i, which the bone indices
      // below rely on.
      r->skin.add_named_bind(b.name, glm::inverse(rest[i]));
      auto cap = primitives::capsule(b.radius, b.length + 2 * b.radius, segments, rings);
      // The joint is at one end of the capsule, not its middle: an upper arm of length 0.28 is
      // centred 0.14 below the shoulder joint, a trunk bone half its length above.
      glm::mat4 place = rest[i] * at({0, (b.up ? 0.5f : -0.5f) * b.length, 0});
      if (i == 3) place = rest[i] * at({0, 0.12f, 0});
      const Surface& s = cap->surfaces[0];
      uint32_t base = uint32_t(body.positions.size());
      for (size_t v = 0; v < s.positions.size(); ++v) {
        body.positions.push_back(glm::vec3(place * glm::vec4(s.positions[v], 1.0f)));
        // The rest transforms only translate, so the plain 3x3 part is enough for normals; a
        // non-uniform scale would need the inverse transpose.
        body.normals.push_back(glm::normalize(glm::mat3(place) * s.normals[v]));
        body.uvs.push_back(s.uvs[v]);
        body.bone_indices.push_back({uint16_t(i), 0, 0, 0});
        body.bone_weights.push_back({1, 0, 0, 0});
      }
      // Each capsule's indices start at 0, so they are shifted by the number of vertices already
      // in the merged surface.
      for (uint32_t idx : s.indices) body.indices.push_back(base + idx);
    }
    body.generate_tangents();
    mesh->surfaces.push_back(std::move(body));
    r->mesh = mesh;
    // Done once here, so the copies that figures take of this skin already hold bone indices.
    r->skin.resolve(r->bone_names);
    return std::shared_ptr<const ShowcaseRig>(r);
  }
}
}  // namespace

// The first call builds both rigs, whichever is asked for; later calls share them.
std::shared_ptr<const ShowcaseRig> showcase_rig(bool low_poly) {
  static std::shared_ptr<const ShowcaseRig> full = build_rig(12, 3);
  static std::shared_ptr<const ShowcaseRig> low = build_rig(7, 2);
  return low_poly ? low : full;
}

ShowcaseFigure add_showcase_figure(Node& parent, const std::string& name, const ShowcaseRig& rig) {
  ShowcaseFigure fig;
  fig.root = parent.make_child<Node3D>(name);
  fig.skeleton = fig.root->make_child<Skeleton>(std::string(Skeleton::DEFAULT_NAME));
  // Bones are added in rig order so that parent numbers and the skin's bone indices mean the same
  // bones in the skeleton. The rests must be set before the poses are reset to them.
  for (size_t i = 0; i < rig.bone_names.size(); ++i) {
    int b = fig.skeleton->add_bone(rig.bone_names[i]);
    fig.skeleton->set_bone_parent(b, rig.parents[i]);
    fig.skeleton->set_bone_rest(b, from_mat4(rig.rest_local[i]));
  }
  fig.skeleton->reset_poses_to_rest();
  fig.body = fig.skeleton->make_child<MeshInstance3D>("Body");
  fig.body->set_mesh(rig.mesh);
  // The mesh is shared between figures, while the skin is copied so that each body has its own.
  fig.body->skin = std::make_shared<Skin>(rig.skin);
  fig.player = fig.root->make_child<ClipPlayer>();
  return fig;
}

// One clip is built on first use and shared by all callers, so a change to it shows everywhere.
// Spine, head and feet have no track.
std::shared_ptr<Clip> showcase_dance_clip() {
  static std::shared_ptr<Clip> clip = [] {
    // A beat lasts 0.667 s and the clip 1.333 s, so the four keys fall at 0, 0.333, 0.667 and 1.0
    // s. The end gets no key, since in a loop it is the same moment as 0.
    const double beat = 60.0 / 90.0;
    auto c = std::make_shared<Clip>("Dance", 2.0 * beat);
    c->loop_mode = LoopMode::linear;
    auto q = [](float angle, glm::vec3 axis) { return glm::angleAxis(angle, axis); };
    const glm::vec3 X(1, 0, 0), Z(0, 0, 1);
    struct Key {
      const char* bone;
      glm::vec3 axis;
      float a[4];  // at 0, 1/4, 1/2 and 3/4 of the clip
    };
    const Key keys[] = {
        {"chest", Z, {0.12f, 0.0f, -0.12f, 0.0f}},        {"upper_arm.L", Z, {2.2f, 2.6f, 2.2f, 1.8f}},
        {"lower_arm.L", X, {-0.6f, -0.3f, -0.6f, -0.9f}}, {"upper_arm.R", Z, {-0.5f, -0.8f, -0.5f, -0.2f}},
        {"lower_arm.R", X, {-0.8f, -0.8f, -0.8f, -0.8f}}, {"upper_leg.L", X, {-0.3f, 0.0f, 0.3f, 0.0f}},
        {"lower_leg.L", X, {0.4f, 0.0f, 0.0f, 0.4f}},     {"upper_leg.R", X, {0.3f, 0.0f, -0.3f, 0.0f}},
        {"lower_leg.R", X, {0.0f, 0.4f, 0.4f, 0.0f}},
    };
    for (const auto& k : keys) {
      size_t t = c->add_track(TrackType::rotation, std::string("Skeleton:") + k.bone);
      for (int i = 0; i < 4; ++i) c->track(t).insert_key(c->length * i / 4.0, q(k.a[i], k.axis));
    }
    // These are full positions, not offsets: 0.95 repeats the hips' rest height in BONES and must
    // change with it. The height alternates 0.95, 0.90, 0.95, 0.90, one dip per beat.
    size_t hips = c->add_track(TrackType::position, "Skeleton:hips");
    for (int i = 0; i < 4; ++i)
      c->track(hips).insert_key(c->length * i / 4.0, glm::vec3(0, 0.95f - (i % 2) * 0.05f, 0));
    return c;
  }();
  return clip;
}

namespace {

MeshInstance3D* add_mesh(Node& parent, const std::string& name, MeshPtr mesh, const glm::mat4& t, MaterialPtr m,
                         bool shadow = true) {
  auto* mi = parent.make_child<MeshInstance3D>(name);
  mi->set_mesh(std::move(mesh));
  mi->set_transform(from_mat4(t));
  mi->material_override = std::move(m);
  mi->cast_shadow = shadow;
  return mi;
}

Light3D* add_light(Node& parent, const std::string& name, const Light& l) {
  auto* n = parent.make_child<Light3D>(l.kind, name);
  n->light = l;
  n->set_transform(from_mat4(l.transform));
  return n;
}

}  // namespace

Showcase::Showcase(const ShowcaseOptions& opt) : _opt(opt), _tree(std::make_unique<SceneTree>()) {
  Node& root = *_tree->root();
  auto* cam = root.make_child<Camera3D>("Camera");
  cam->camera.fov = 60.0f;
  cam->current = true;
  cam->look_at_from({0.0f, 2.6f, 7.5f}, {0.0f, 0.9f, -0.8f});
  _env = root.make_child<WorldEnvironment>();
  Environment& e = _env->environment;
  e.background_color = {0.05f, 0.05f, 0.08f};
  e.ambient_color = {0.35f, 0.35f, 0.45f};
  e.ambient_energy = 0.6f;
  e.tonemap = ToneMap::Filmic;
  e.glow = true;
  e.glow_intensity = 0.6f;
  e.fog = true;
  e.fog_color = {0.08f, 0.08f, 0.12f};
  e.fog_density = 0.02f;

  Node3D& arena = *root.make_child<Node3D>("Arena");
  // The box is 0.1 thick and centred at -0.05, which puts its top at y = 0, the level everything
  // else stands on.
  add_mesh(arena, "Floor", primitives::box({40, 0.1f, 40}), at({0, -0.05f, 0}), mat({0.16f, 0.16f, 0.17f}, 0.95f),
           false);
  add_mesh(arena, "Mat", primitives::disc(2.6f, 0.02f, 64), at({0, 0.01f, 0}), mat({0.62f, 0.6f, 0.56f}, 0.35f), false);
  auto ring_mat = mat({0.2f, 0.15f, 0.0f}, 0.4f);
  ring_mat->emission = {1.0f, 0.7f, 0.0f};
  ring_mat->emission_energy = 0.6f;
  // The radii 2.54 and 2.62 straddle the mat's edge at 2.6. The scale comes before the
  // translation, so it flattens the tube without lowering the ring.
  add_mesh(arena, "Ring", primitives::torus(2.6f - 0.06f, 2.6f + 0.02f, 64, 12),
           glm::scale(at({0, 0.025f, 0}), {1, 0.15f, 1}), ring_mat, false);

  auto brick = mat({0.36f, 0.17f, 0.13f}, 0.9f);
  add_mesh(arena, "BackWall", primitives::box({18, 5, 0.4f}), at({0, 2.5f, -7}), brick);
  add_mesh(arena, "WallL", primitives::box({0.4f, 5, 14}), at({-8, 2.5f, -1}), brick);
  add_mesh(arena, "WallR", primitives::box({0.4f, 5, 14}), at({8, 2.5f, -1}), brick);
  const glm::vec3 panel_colors[4] = {{1, 0.25f, 0.45f}, {0.1f, 0.8f, 1}, {1, 0.8f, 0.1f}, {0.5f, 1, 0.3f}};
  for (int i = 0; i < 4; ++i) {
    auto m = mat(panel_colors[i], 0.6f);
    m->emission = panel_colors[i];
    m->emission_energy = 0.35f;
    // The panels stand at x = -5.4, -1.8, 1.8 and 5.4. The wall's front face is at z = -6.8 and a
    // panel's at -6.755, so they stick out instead of sharing a plane.
    add_mesh(arena, "Panel", primitives::box({2.6f, 1.2f + 0.3f * float(i % 2), 0.05f}),
             at({-5.4f + 3.6f * float(i), 2.2f + 0.4f * float(i % 3), -6.78f}), m);
  }
  auto cab = mat({0.04f, 0.04f, 0.045f}, 0.7f);
  for (float x : {-3.6f, 3.6f}) {
    add_mesh(arena, "Speaker", primitives::box({0.7f, 1.3f, 0.6f}), at({x, 0.65f, -3.2f}), cab);
    add_mesh(arena, "Grille", primitives::box({0.45f, 0.45f, 0.02f}), at({x, 0.85f, -2.89f}),
             mat({0.1f, 0.1f, 0.1f}, 0.5f));
  }
  auto crate = mat({0.45f, 0.32f, 0.18f}, 0.9f);
  for (glm::vec3 p : {glm::vec3(-5.5f, 0.3f, -4.5f), glm::vec3(-5.0f, 0.3f, -5.3f), glm::vec3(-5.25f, 0.9f, -4.9f),
                      glm::vec3(5.6f, 0.3f, -5.2f)})
    add_mesh(arena, "Crate", primitives::box({0.6f, 0.6f, 0.6f}), at(p), crate);
  add_mesh(arena, "Pole", primitives::box({0.12f, 4.2f, 0.12f}), at({6.2f, 2.1f, -4.0f}),
           mat({0.5f, 0.5f, 0.5f}, 0.5f));
  add_mesh(arena, "Box", primitives::box({0.8f, 0.8f, 0.8f}), at({1.2f, 0.4f, 0.6f}), mat({0.85f, 0.85f, 0.85f}, 0.6f));
  if (_opt.text) {
    if (auto font = Font::default_font()) {
      LabelStyle ls;
      ls.pixel_size = 0.014f;
      ls.modulate = {1.0f, 0.85f, 0.3f, 1.0f};
      // No override material, because the label's own materials carry the glyph atlas pages. At z
      // = -6.7 the text lies just in front of the panels. Without a default font the sign is left
      // out.
      add_mesh(arena, "Sign", make_label_mesh(*font, "ARENA ZELVORA", ls), at({0.0f, 3.2f, -6.7f}), nullptr, false);
    }
  }

  // Dancer and crowd, each figure with its own clip player, at its own phase of the dance.
  auto clip = showcase_dance_clip();
  auto library = std::make_shared<ClipLibrary>();
  library->add("Dance", clip);
  auto dancer_mat = mat({0.9f, 0.35f, 0.1f}, 0.5f);
  auto crowd_mat = mat({0.3f, 0.35f, 0.55f}, 0.9f);
  auto place = [&](const std::string& name, const ShowcaseRig& rig, const glm::mat4& t, const MaterialPtr& m,
                   double phase, bool crowd) {
    ShowcaseFigure fig = add_showcase_figure(arena, name, rig);
    fig.root->set_transform(from_mat4(t));
    fig.body->material_override = m;
    if (crowd) {
      // Like the stage's ambient crowd: no shadow, fixed culling bounds around the person.
      fig.body->cast_shadow = false;
      fig.body->custom_aabb = Aabb::from_min_max({-0.8f, 0.0f, -0.8f}, {0.8f, 2.5f, 0.8f});
    }
    fig.player->set_default_library(library);
    fig.player->play("Dance");
    // The phase is a fraction of the clip: 0.37 starts a figure about 0.49 s into the dance.
    fig.player->seek(phase * clip->length, true);
    _figures.push_back(fig);
  };
  place("Dancer", *showcase_rig(), at(dancer_position()), dancer_mat, 0.0, false);
  // The crowd stands in rows on the arc behind and beside the mat (nobody in front of it).
  for (int i = 0; i < _opt.crowd; ++i) {
    // Rounded up so that three rows hold everyone: a crowd of 32 gives 11 per row, filled as 11,
    // 11 and 10.
    int per_row = std::max(1, (_opt.crowd + 2) / 3);
    int row = i / per_row, k = i % per_row;
    // The angle stays between pi and 2 pi, where z is negative, behind the centre. Odd rows are
    // shifted by half a place so they look through the gaps of the row in front.
    float a = 3.14159f * (1.0f + (float(k) + 0.5f + 0.5f * float(row % 2)) / float(per_row + 1));
    float r = 4.2f + 0.8f * float(row);
    glm::vec3 p(r * std::cos(a), 0, r * std::sin(a));
    // Turns the figure's +Z towards the centre of the mat, then moves it to its place.
    glm::mat4 t = at(p) * glm::rotate(glm::mat4(1.0f), std::atan2(-p.x, -p.z), glm::vec3(0, 1, 0));
    place("Spectator", *showcase_rig(true), t, crowd_mat, std::fmod(0.37 * i, 1.0), true);
  }

  // Lights: sun, shadowed key, two unshadowed spots.
  Light sun;
  sun.kind = LightKind::Directional;
  sun.transform = rot_deg(-55.0f, 25.0f);
  sun.energy = 0.7f;
  sun.shadow = true;
  sun.shadow_max_distance = 24.0f;
  _lights.push_back(add_light(arena, "Sun", sun));
  Light key;
  key.kind = LightKind::Point;
  key.transform = at({1.5f, 3.0f, 2.5f});
  key.range = 9.0f;
  key.color = {1.0f, 0.92f, 0.82f};
  key.energy = 1.6f;
  key.shadow = true;
  _lights.push_back(add_light(arena, "Key", key));
  _spot_left = add_light(arena, "SpotL", spot({-3, 4.5f, -1.5f}, {1, 0.45f, 0.7f}));
  _spot_right = add_light(arena, "SpotR", spot({3, 4.5f, -1.5f}, {0.35f, 0.7f, 1}));
  _lights.push_back(_spot_left);
  _lights.push_back(_spot_right);
  // Must stay last: it uses both spot pointers and the finished tree, and fills the frame that
  // frame() returns before any other call.
  frame_at(0.0f);
}

// Returns a reference to the one stored frame, which the next call overwrites.
const FrameDescription& Showcase::frame_at(float t) {
  // An earlier t gives a step of 0 rather than a negative one: the clips do not run backwards,
  // while the pulse below still follows t.
  double dt = std::max(0.0, double(t) - double(_time));
  _time = t;
  _tree->process_frame(dt);
  const float bpm = 90.0f;
  float beat = t * bpm / 60.0f;
  // With 90 bpm this is 1 - 2 * (fraction of the beat): energy 12 on the beat, 9 a quarter in, and
  // 6 from the middle on.
  float pulse = _opt.pulse_spots ? std::max(0.0f, 1.0f - 3.0f * (beat - std::floor(beat)) * 60.0f / bpm) : 0.0f;
  // Set before the frame is collected so the pulse shows in this frame. It replaces any energy a
  // caller gave these two spots through lights().
  _spot_left->light.energy = 6.0f + 6.0f * pulse;
  _spot_right->light.energy = 6.0f + 6.0f * pulse;
  _frame = collect_frame(*_tree->root());
  _frame.time = t;
  return _frame;
}

ShowcaseRun run_showcase_window(const WindowConfig& config, int frames, const ShowcaseOptions& opt) {
  ShowcaseRun run;
  auto win = Window::open(config, &run.error);
  // On failure ok stays false and error holds what Window::open reported.
  if (!win) return run;
  run.has_display = win->has_display();
  run.draws_pixels = win->renderer().draws_pixels();
  run.renderer = win->renderer().name();
  Showcase show(opt);
  while (win->pump_events() && (frames <= 0 || run.frames < frames)) {
    // Time comes from the frame count, not a clock, so frame 90 is always t = 1.5 however fast the
    // loop runs.
    win->renderer().render(show.frame_at(float(run.frames) / 60.0f));
    win->present();
    ++run.frames;
  }
  // Also set when the window is closed early; run.frames tells how many frames were shown.
  run.ok = true;
  return run;
}

}  // namespace zel
