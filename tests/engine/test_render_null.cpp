// Cameras, culling and the null backend, which runs with no GL context at all.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <set>

#include "engine/platform/window.hpp"
#include "engine/render/frame_plan.hpp"
#include "engine/render/render_common.hpp"
#include "engine/render/renderer.hpp"

namespace zel {
namespace {

Camera looking_down_minus_z() {
  Camera c;
  c.fov = 60.0f;
  c.transform = glm::translate(glm::mat4(1.0f), {0, 0, 10});
  return c;
}

TEST(Camera, ProjectsWorldPointsToScreenPixels) {
  Camera c = looking_down_minus_z();
  glm::vec2 vp(640, 360);
  glm::vec2 centre = c.unproject_position({0, 0, 0}, vp);
  EXPECT_NEAR(centre.x, 320.0f, 1e-3);
  EXPECT_NEAR(centre.y, 180.0f, 1e-3);
  // A point on the top edge of the view at distance 10: tan(30°) * 10 up.
  glm::vec2 top = c.unproject_position({0, 10.0f * std::tan(glm::radians(30.0f)), 0}, vp);
  EXPECT_NEAR(top.y, 0.0f, 1e-2);
  glm::vec2 right = c.unproject_position({1, 0, 0}, vp);
  EXPECT_GT(right.x, 320.0f);
}

TEST(Camera, FrustumOffsetAndShiftMoveTheImage) {
  // Off-axis frustum: near plane 0.05 m, 0.1 m high, centre offset 0.02 m to the right.
  Camera c = looking_down_minus_z();
  c.mode = ProjectionMode::Frustum;
  c.near = 0.05f;
  c.size = 0.1f;
  c.frustum_offset = {0.02f, 0.0f};
  glm::vec2 vp(640, 360);
  float aspect = 640.0f / 360.0f;
  float half_w = 0.05f * aspect;
  glm::vec2 p = c.unproject_position({0, 0, 0}, vp);
  EXPECT_NEAR(p.x, 320.0f - 0.02f / half_w * 320.0f, 1e-2);
  EXPECT_NEAR(p.y, 180.0f, 1e-2);
  // Perspective shifted sideways by d * s: the point straight ahead moves by s / (2 tan(fov/2)) of the height.
  Camera s = looking_down_minus_z();
  s.offset = {10.0f * 0.1f, 0.0f};
  glm::vec2 q = s.unproject_position({0, 0, 0}, vp);
  EXPECT_NEAR(q.x, 320.0f - 0.1f / (2.0f * std::tan(glm::radians(30.0f))) * 360.0f, 1e-2);
}

TEST(Camera, FrustumTestOfPoints) {
  Camera c = looking_down_minus_z();
  struct Case {
    glm::vec3 p;
    bool inside, behind;
  };
  const Case cases[] = {
      {{0, 0, 0}, true, false},      {{0, 0, 20}, false, true},  // behind the camera
      {{50, 0, 0}, false, false},                                // far to the side
      {{0, 0, -5000}, false, false},                             // beyond the far plane
      {{0, 0, 9.99f}, false, true},                              // closer than the near plane
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c.is_position_in_frustum(k.p, 16.0f / 9.0f), k.inside) << k.p.x << "," << k.p.z;
    EXPECT_EQ(c.is_position_behind(k.p), k.behind) << k.p.z;
  }
}

DrawItem box_at(const glm::vec3& p) {
  DrawItem d;
  d.mesh = primitives::box({1, 1, 1});
  d.transform = glm::translate(glm::mat4(1.0f), p);
  return d;
}

TEST(NullBackend, CullsByBoundsAndCountsWhatItWouldDraw) {
  auto r = make_null_backend({});
  EXPECT_FALSE(r->draws_pixels());
  EXPECT_EQ(r->name(), "null");
  FrameDescription f;
  f.camera = looking_down_minus_z();
  f.items.push_back(box_at({0, 0, 0}));
  f.items.push_back(box_at({0, 0, 30}));  // behind
  f.items.push_back(box_at({40, 0, 0}));  // outside the view
  DrawItem hidden = box_at({0, 0, 0});
  hidden.visible = false;
  f.items.push_back(hidden);
  DrawItem other_layer = box_at({0, 0, 0});
  other_layer.layers = 2;
  f.cull_mask = 1;
  f.items.push_back(other_layer);
  // A skinned item whose palette carries it into view is drawn although its rest pose is off to the side.
  DrawItem skinned = box_at({40, 0, 0});
  skinned.palette = std::make_shared<std::vector<glm::mat4>>(1, glm::translate(glm::mat4(1.0f), {-40, 0, 0}));
  f.items.push_back(skinned);
  // Custom culling bounds win over the mesh.
  DrawItem custom = box_at({0, 0, 0});
  custom.custom_aabb = Aabb::from_min_max({100, 100, 100}, {101, 101, 101});
  f.items.push_back(custom);
  int drawn = 0;
  r->on_frame_drawn([&](uint64_t n) { drawn = int(n); });
  r->render(f);
  RenderStats st = r->stats();
  EXPECT_EQ(st.objects_drawn, 2u);
  EXPECT_EQ(st.objects_culled, 3u);
  // The two boxes drawn (each its own mesh, so one draw each) and the full-screen composite.
  EXPECT_EQ(st.draw_calls, 3u);
  EXPECT_EQ(st.instances, 2u);
  EXPECT_EQ(st.primitives, 24u + 1u);
  EXPECT_EQ(drawn, 1);
}

// A two-bone arm along +x: a tube of rings from the shoulder (x = 0) to the hand (x = 2), the
// first half on bone 0, the second on bone 1, blended across the elbow at x = 1. Surface 1 is
// a hand block on bone 1 alone.
MeshPtr two_bone_arm() {
  auto m = std::make_shared<Mesh>();
  Surface arm;
  for (int r = 0; r <= 8; ++r)
    for (int k = 0; k < 6; ++k) {
      float x = 0.25f * float(r), a = float(k) * 1.0472f;
      arm.positions.push_back({x, 0.1f * std::cos(a), 0.1f * std::sin(a)});
      float w1 = std::clamp((x - 0.75f) / 0.5f, 0.0f, 1.0f);
      arm.bone_indices.push_back({0, 1, 0, 0});
      arm.bone_weights.push_back({1.0f - w1, w1, 0.0f, 0.0f});
    }
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t k = 0; k < 6; ++k) {
      uint32_t a = r * 6 + k, b = r * 6 + (k + 1) % 6;
      arm.indices.insert(arm.indices.end(), {a, b, a + 6, b, b + 6, a + 6});
    }
  m->surfaces.push_back(std::move(arm));
  Surface hand = primitives::box({0.2f, 0.2f, 0.2f})->surfaces[0];
  for (auto& p : hand.positions) p.x += 2.1f;
  hand.bone_indices.assign(hand.positions.size(), {1, 0, 0, 0});
  hand.bone_weights.assign(hand.positions.size(), {1, 0, 0, 0});
  m->surfaces.push_back(std::move(hand));
  return m;
}

// The arm's palette with the elbow bent by `bend` radians about z and the whole arm turned by
// `turn` about y.
std::shared_ptr<std::vector<glm::mat4>> arm_pose(float bend, float turn) {
  glm::mat4 root = glm::rotate(glm::mat4(1.0f), turn, glm::vec3(0, 1, 0));
  glm::mat4 elbow = glm::translate(glm::mat4(1.0f), {1, 0, 0}) * glm::rotate(glm::mat4(1.0f), bend, glm::vec3(0, 0, 1)) *
                    glm::translate(glm::mat4(1.0f), {-1, 0, 0});
  return std::make_shared<std::vector<glm::mat4>>(std::vector<glm::mat4>{root, root * elbow});
}

// Skinned on the CPU as the vertex shader does.
std::vector<glm::vec3> skinned_points(const Surface& s, const std::vector<glm::mat4>& palette, const glm::mat4& at) {
  std::vector<glm::vec3> out;
  for (size_t i = 0; i < s.positions.size(); ++i) {
    glm::vec4 p(0.0f);
    for (int k = 0; k < BONES_PER_VERTEX; ++k)
      if (s.bone_weights[i][k] != 0.0f)
        p += s.bone_weights[i][k] * (palette[s.bone_indices[i][size_t(k)]] * glm::vec4(s.positions[i], 1.0f));
    out.push_back(glm::vec3(at * glm::vec4(glm::vec3(p), 1.0f)));
  }
  return out;
}

// A skinned item's bounds follow what each bone moves: every skinned vertex stays inside, each
// surface's box holds that surface, and a bent elbow does not swing the whole arm's rest box
// around it (the box stays within 30 cm of the skinned vertices' own).
TEST(SkinnedBounds, HoldEveryVertexAndFollowTheBones) {
  struct Case {
    float bend, turn;
    bool unnormalised;  // an elbow vertex whose weights add up to 0.98: the bones' boxes cannot be trusted
  };
  const Case cases[] = {{0.0f, 0.0f, false}, {1.2f, 0.0f, false}, {-2.0f, 0.7f, false}, {2.6f, -1.9f, false},
                        {1.2f, 0.0f, true}};
  const glm::mat4 at = glm::translate(glm::mat4(1.0f), {3, 1, -2});
  auto holds = [](const Aabb& b, const glm::vec3& p) {
    return glm::all(glm::greaterThanEqual(p, b.position - 1e-4f)) && glm::all(glm::lessThanEqual(p, b.end() + 1e-4f));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bend " << c.bend << " turn " << c.turn << (c.unnormalised ? " unnormalised" : ""));
    DrawItem item;
    item.mesh = two_bone_arm();
    if (c.unnormalised) item.mesh->surfaces[0].bone_weights[24] *= 0.98f;
    item.transform = at;
    item.palette = arm_pose(c.bend, c.turn);
    EXPECT_EQ(item.mesh->bone_bounds(0).empty(), c.unnormalised);
    const Aabb box = render::world_bounds(item);
    Aabb exact;
    for (size_t s = 0; s < item.mesh->surfaces.size(); ++s) {
      const Aabb surface_box = render::skinned_surface_bounds(item, s);
      for (const glm::vec3& p : skinned_points(item.mesh->surfaces[s], *item.palette, at)) {
        EXPECT_TRUE(holds(box, p)) << p.x << "," << p.y << "," << p.z;
        EXPECT_TRUE(holds(surface_box, p)) << "surface " << s;
        exact.expand(p);
      }
    }
    if (c.unnormalised) continue;
    EXPECT_LT(glm::distance(box.position, exact.position), 0.3f);
    EXPECT_LT(glm::distance(box.end(), exact.end()), 0.3f);
  }
}

// Opaque draws go front to back, so the depth test spares the shading of what lies behind; a
// floor slab under everything goes after what stands on it, though its centre is nearer.
TEST(FramePlan, OpaqueDrawsGoFrontToBackAndTheFloorAfterWhatStandsOnIt) {
  FrameDescription f;
  f.camera.look_at({0, 2, 8}, {0, 0, 0});
  DrawItem floor;
  floor.mesh = primitives::box({40, 0.1f, 40});
  floor.transform = glm::translate(glm::mat4(1.0f), {0, -0.05f, 0});
  f.items = {box_at({0, 0.5f, -6}), floor, box_at({0, 0.5f, 0})};
  render::FramePlan plan = render::plan_frame(f, 16.0f / 9.0f, {});
  ASSERT_EQ(plan.opaque.size(), 3u);
  std::vector<const Mesh*> order;
  for (const auto& d : plan.opaque) order.push_back(d.mesh);
  EXPECT_EQ(order, (std::vector<const Mesh*>{f.items[2].mesh.get(), f.items[0].mesh.get(), floor.mesh.get()}));
}

// A spot shades the items its cone meets: a slab the cone crosses between its corners, a box on
// the axis or just inside the edge; not a long wall whose bounding sphere holds the spot though
// the cone turns away from it, nor a box just outside the edge or beyond the range.
TEST(FramePlan, SpotShadesOnlyWhatItsConeMeets) {
  FrameDescription f;
  f.camera.look_at({0, 3, 9}, {0, 1, -2});
  Light spot;
  spot.kind = LightKind::Spot;
  const glm::vec3 apex(-3.0f, 4.5f, -1.5f);
  spot.transform = glm::inverse(glm::lookAt(apex, glm::vec3(0.0f), glm::vec3(0, 1, 0)));
  spot.range = 9.0f;
  spot.spot_angle = 28.0f;
  f.lights.push_back(spot);
  const glm::vec3 axis = glm::normalize(-apex);
  const glm::vec3 side = glm::normalize(glm::cross(axis, glm::vec3(0, 1, 0)));
  auto off_axis = [&](float degrees, float distance) {
    glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(degrees), side);
    return apex + glm::vec3(turn * glm::vec4(axis, 0.0f)) * distance;
  };
  auto sized_box = [](const glm::vec3& size, const glm::vec3& at) {
    DrawItem d;
    d.mesh = primitives::box(size);
    d.transform = glm::translate(glm::mat4(1.0f), at);
    return d;
  };
  struct Case {
    const char* what;
    DrawItem item;
    bool lit;
  };
  const Case cases[] = {
      {"floor slab", sized_box({40, 0.1f, 40}, {0, -0.05f, 0}), true},
      {"box on the axis", sized_box({0.4f, 0.4f, 0.4f}, off_axis(0.0f, 5.0f)), true},
      {"box inside the edge", sized_box({0.4f, 0.4f, 0.4f}, off_axis(20.0f, 5.0f)), true},
      {"back wall", sized_box({18, 5, 0.4f}, {0, 2.5f, -7}), false},
      {"box outside the edge", sized_box({0.4f, 0.4f, 0.4f}, off_axis(36.0f, 5.0f)), false},
      {"box beyond the range", sized_box({0.4f, 0.4f, 0.4f}, off_axis(0.0f, 9.6f)), false},
  };
  for (const Case& c : cases) f.items.push_back(c.item);
  render::FramePlan plan = render::plan_frame(f, 16.0f / 9.0f, {});
  ASSERT_EQ(plan.items.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const render::PlannedItem& pi = plan.items[i];
    ASSERT_TRUE(pi.in_view) << cases[i].what;
    EXPECT_EQ(plan.light_sets[size_t(pi.light_set)].count, cases[i].lit ? 1 : 0) << cases[i].what;
  }
}

// The point light's depth cube draws a caster only into the faces its bounds meet and within
// the light's reach; a skinned caster's surfaces are culled face by face.
TEST(FramePlan, CubeFacesDrawOnlyTheCastersTheySee) {
  FrameDescription f;
  f.camera.look_at({0, 3, 8}, {0, 0, 0});
  Light key;
  key.kind = LightKind::Point;
  key.transform = glm::translate(glm::mat4(1.0f), {0, 2, 0});
  key.range = 6.0f;
  key.shadow = true;
  f.lights.push_back(key);
  f.items.push_back(box_at({3, 2, 0}));  // ahead of the +x face
  f.items.push_back(box_at({5, 2, 5}));  // inside the +x and +z faces' pyramids, beyond the reach
  DrawItem arm;  // the arm across the -z and +x faces, its hand in the +x face alone
  arm.mesh = two_bone_arm();
  arm.transform = glm::translate(glm::mat4(1.0f), {0.5f, 2.0f, -2.0f});
  arm.palette = arm_pose(0.0f, 0.0f);
  f.items.push_back(arm);
  render::FramePlan plan = render::plan_frame(f, 16.0f / 9.0f, {});
  ASSERT_EQ(plan.omni_views.size(), 6u);
  std::vector<std::set<std::pair<const Mesh*, size_t>>> seen(6);
  for (size_t face = 0; face < 6; ++face)
    for (const auto& d : plan.omni_views[face].draws) seen[face].insert({d.mesh, d.surface});
  using Seen = std::set<std::pair<const Mesh*, size_t>>;
  const Mesh* box = f.items[0].mesh.get();
  const Mesh* limb = f.items[2].mesh.get();
  EXPECT_EQ(seen[0], (Seen{{box, 0}, {limb, 0}, {limb, 1}}));  // +x
  EXPECT_EQ(seen[5], (Seen{{limb, 0}}));                       // -z
  for (size_t face : {1, 2, 3, 4}) EXPECT_TRUE(seen[face].empty()) << "face " << face;
}

// An item with a shadow mesh draws it into the shadow maps, surface by surface with its own
// materials (the item's override winning), skinned by the item's palette, and its mesh in the
// view.
TEST(FramePlan, ShadowMapsDrawTheShadowMesh) {
  FrameDescription f;
  f.camera.look_at({0, 3, 8}, {0, 0, 0});
  Light sun;
  sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(1, 0, 0));
  sun.shadow = true;
  f.lights.push_back(sun);
  DrawItem figure;
  figure.mesh = two_bone_arm();
  figure.mesh->surfaces.pop_back();  // one surface in view
  figure.palette = arm_pose(0.8f, 0.0f);
  figure.shadow_mesh = two_bone_arm();  // two in the shadow
  figure.shadow_mesh->surfaces[1].blend_shapes.push_back(
      {"swell", std::vector<glm::vec3>(figure.shadow_mesh->surfaces[1].positions.size(), glm::vec3(0.1f)), {}});
  auto ghost = Material::standard({1, 1, 1, 0.5f});
  ghost->alpha_mode = AlphaMode::Blend;
  figure.surface_overrides = {ghost};  // the mesh's surface 0: does not reach the shadow mesh
  f.items.push_back(figure);
  render::FramePlan plan = render::plan_frame(f, 16.0f / 9.0f, {});
  ASSERT_TRUE(plan.sun_view);
  std::set<std::pair<const Mesh*, size_t>> cast;
  for (const auto& d : plan.sun_view->draws) {
    cast.insert({d.mesh, d.surface});
    EXPECT_TRUE(d.skinned);
    EXPECT_FALSE(d.morphed) << "the item's weights name the mesh's blend shapes";
  }
  const Mesh* proxy = figure.shadow_mesh.get();
  EXPECT_EQ(cast, (std::set<std::pair<const Mesh*, size_t>>{{proxy, 0}, {proxy, 1}}));
  ASSERT_EQ(plan.blended.size(), 1u);
  EXPECT_EQ(plan.blended[0].mesh, figure.mesh.get());
  // The whole item made a ghost casts nothing.
  f.items[0].material_override = ghost;
  plan = render::plan_frame(f, 16.0f / 9.0f, {});
  EXPECT_TRUE(plan.sun_view->draws.empty());
}

TEST(NullBackend, ReadsBackAFrameOfTheBackground) {
  RenderSettings s;
  s.width = 64;
  s.height = 32;
  auto r = make_null_backend(s);
  EXPECT_FALSE(r->read_frame());  // nothing drawn yet
  FrameDescription f;
  f.environment.background_color = {1.0f, 0.5f, 0.0f};
  r->render(f);
  auto img = r->read_frame();
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 64);
  EXPECT_EQ(img->at(10, 10)[0], 255);
  EXPECT_EQ(img->at(10, 10)[1], 128);
}

TEST(Renderer, DesktopBuildReportsTheFullRenderer) {
  EXPECT_EQ(build_renderer_kind(), RendererKind::Full);
  EXPECT_EQ(make_null_backend({})->kind(), RendererKind::Full);
}

// Opens a window and draws a few frames of a lit box through it.
struct WindowRun {
  bool ok = false;
  std::string error, renderer;
  int frames = 0;
  bool has_display = false, draws_pixels = false;
};
WindowRun run_window(const WindowConfig& config, int frames) {
  WindowRun run;
  auto win = Window::open(config, &run.error);
  if (!win) return run;
  run.has_display = win->has_display();
  run.draws_pixels = win->renderer().draws_pixels();
  run.renderer = win->renderer().name();
  FrameDescription f;
  f.camera = looking_down_minus_z();
  f.items.push_back(box_at({0, 0, 0}));
  f.lights.emplace_back();
  while (win->pump_events() && run.frames < frames) {
    win->renderer().render(f);
    win->present();
    ++run.frames;
  }
  run.ok = true;
  return run;
}

TEST(Window, RunsFramesWithAndWithoutGl) {
  WindowConfig cfg;
  cfg.width = 320;
  cfg.height = 180;
  cfg.backend = BackendChoice::Null;
  WindowRun none = run_window(cfg, 3);
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.frames, 3);
  EXPECT_FALSE(none.has_display);
  EXPECT_FALSE(none.draws_pixels);
  EXPECT_EQ(none.renderer, "null");

  // No display in CI: the same call runs offscreen on a real GL context.
  cfg.backend = BackendChoice::Auto;
  cfg.fps_cap = 120;
  WindowRun gl = run_window(cfg, 3);
  ASSERT_TRUE(gl.ok) << gl.error;
  EXPECT_EQ(gl.frames, 3);
  EXPECT_TRUE(gl.draws_pixels);
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && std::string(driver) == "offscreen") {
    EXPECT_FALSE(gl.has_display);
  }
}

// The frame-rate cap waits out each frame's slot asleep: the frames take their time while the
// process spends next to none.
TEST(Window, FrameRateCapSleepsThroughTheWait) {
  WindowConfig cfg;
  cfg.backend = BackendChoice::Null;
  cfg.fps_cap = 50;
  auto win = Window::open(cfg);
  ASSERT_TRUE(win);
  auto cpu_seconds = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
  };
  win->present();  // the first frame opens the first slot
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  for (int i = 0; i < 10; ++i) win->present();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  EXPECT_GE(wall, 0.19) << "ten frames at 50 a second";
  EXPECT_LT(cpu, wall * 0.3) << "the wait spins: " << cpu << " s of CPU in " << wall << " s";
}

}  // namespace
}  // namespace zel
