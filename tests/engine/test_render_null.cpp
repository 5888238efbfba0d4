// Cameras, culling and the null backend, which runs with no GL context at all.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>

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
