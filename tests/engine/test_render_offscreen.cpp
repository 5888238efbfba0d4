// Offscreen frames on the software rasteriser, checked at known pixels. The checks compare
// colours against each other or against wide bands so they hold across Mesa versions.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/platform/window.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/render/text.hpp"
#include "engine/scene/tree.hpp"
#include "capsule_figure.hpp"
#include "pixel_checks.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

glm::mat4 at(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

struct Rgb {
  int r, g, b;
  int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

Rgb pixel(const Image& img, glm::vec2 p) {
  int x = std::clamp(int(p.x), 0, img.width - 1), y = std::clamp(int(p.y), 0, img.height - 1);
  const uint8_t* px = img.at(x, y);
  return {px[0], px[1], px[2]};
}

// Mean colour of a 5x5 block, so single-pixel rasterisation differences do not matter.
Rgb block(const Image& img, glm::vec2 p) {
  int r = 0, g = 0, b = 0, n = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      Rgb c = pixel(img, p + glm::vec2(dx, dy));
      r += c.r, g += c.g, b += c.b, ++n;
    }
  return {r / n, g / n, b / n};
}

class OffscreenRender : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowConfig cfg;
    cfg.width = 640;
    cfg.height = 360;
    std::string why;
    win = Window::open(cfg, &why);
    ASSERT_TRUE(win) << why;
    ASSERT_TRUE(win->renderer().draws_pixels());
  }
  Image draw(const FrameDescription& f) {
    win->renderer().render(f);
    auto img = win->renderer().read_frame();
    EXPECT_TRUE(img.has_value());
    return img ? *img : Image{};
  }
  glm::vec2 screen(const FrameDescription& f, const glm::vec3& p) const {
    return f.camera.unproject_position(p, {640.0f, 360.0f});
  }
  std::unique_ptr<Window> win;
  test::TempDir tmp;
};

using test::solid;

// The small scene the frame check draws: floor with a shadow catcher, a lit box, a skinned
// figure with its left arm raised, a green spot, a shadowed point light, orange fog, a label.
struct CheckScene {
  SceneTree tree;
  FrameDescription f;
  glm::vec3 hand_world{0.0f};
  glm::vec3 rest_hand_world{0.0f};
  static constexpr glm::vec3 FIGURE_AT{-0.3f, 0.0f, 1.8f};
  static constexpr glm::vec3 SPOT_TARGET{-2.2f, 0.0f, 1.2f};
  static constexpr glm::vec3 LABEL_AT{0.5f, 2.4f, -2.0f};

  CheckScene() {
    f.camera.fov = 60.0f;
    f.camera.look_at({0.0f, 3.0f, 6.0f}, {0.0f, 0.6f, 0.0f});
    f.environment.background_color = {0.1f, 0.1f, 0.15f};
    f.environment.ambient_color = {1.0f, 1.0f, 1.0f};
    f.environment.ambient_energy = 0.15f;
    f.environment.fog = true;
    f.environment.fog_color = {0.6f, 0.3f, 0.1f};
    f.environment.fog_density = 0.08f;
    f.items.push_back(
        solid(primitives::plane({120, 120}), glm::mat4(1.0f), Material::standard({0.5f, 0.5f, 0.5f, 1}, 0.9f), false));
    f.items.push_back(
        solid(primitives::plane({120, 120}), at({0, 0.004f, 0}), Material::shadow_catcher({0, 0, 0}, 0.6f), false));
    f.items.push_back(
        solid(primitives::box({1, 1, 1}), at({1.5f, 0.5f, 0}), Material::standard({0.8f, 0.8f, 0.8f, 1}, 0.7f)));

    // The figure takes its pose from a clip: its left upper arm raised sideways and up.
    test::CapsuleFigure fig = test::add_capsule_figure(*tree.root(), "Figure", *test::capsule_rig());
    fig.root->set_position(FIGURE_AT);
    fig.body->material_override = Material::standard({0.9f, 0.08f, 0.08f, 1}, 0.6f);
    auto clip = std::make_shared<Clip>("Raise", 1.0);
    size_t track = clip->add_track(TrackType::rotation, "Skeleton:upper_arm.L");
    clip->track(track).insert_key(0.0, glm::angleAxis(2.6f, glm::vec3(0, 0, 1)));
    auto lib = std::make_shared<ClipLibrary>();
    lib->add("Raise", clip);
    fig.player->set_default_library(lib);
    fig.player->play("Raise");
    fig.player->seek(0.5, true);
    FrameDescription collected = collect_frame(*tree.root());
    EXPECT_EQ(collected.items.size(), 1u);
    for (auto& item : collected.items) f.items.push_back(item);
    int arm = fig.skeleton->find_bone("upper_arm.L");
    glm::vec3 elbow_local(0, -0.28f * 0.9f, 0);
    hand_world = glm::vec3(to_mat4(fig.skeleton->global_transform() * fig.skeleton->bone_global_pose(arm)) *
                           glm::vec4(elbow_local, 1));
    rest_hand_world = glm::vec3(to_mat4(fig.skeleton->global_transform() * fig.skeleton->bone_global_rest(arm)) *
                                glm::vec4(elbow_local, 1));

    LabelStyle ls;
    ls.pixel_size = 0.02f;
    ls.modulate = {1.0f, 0.0f, 1.0f, 1.0f};
    f.items.push_back(solid(make_label_mesh(*Font::default_font(), "ZEL", ls), at(LABEL_AT), nullptr, false));

    Light key;
    key.kind = LightKind::Point;
    key.transform = at({3.5f, 2.2f, 0.0f});
    key.range = 8.0f;
    key.energy = 2.0f;
    key.shadow = true;
    f.lights.push_back(key);
    Light spot;
    spot.kind = LightKind::Spot;
    spot.transform = glm::inverse(glm::lookAt(glm::vec3(-2.6f, 4.0f, 1.0f), SPOT_TARGET, glm::vec3(0, 1, 0)));
    spot.color = {0.2f, 1.0f, 0.2f};
    spot.energy = 10.0f;
    spot.range = 10.0f;
    spot.spot_angle = 20.0f;
    f.lights.push_back(spot);
  }
};

TEST_F(OffscreenRender, SceneShowsLightShadowFigureFogAndLabel) {
  CheckScene s;
  Image img = draw(s.f);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 360);
  ASSERT_TRUE(images::save_png(img, (tmp / "frame.png").string()).ok);

  // The spot's colour on the floor.
  Rgb spot = block(img, screen(s.f, CheckScene::SPOT_TARGET));
  EXPECT_GT(spot.g, spot.r + 40) << spot.r << "," << spot.g << "," << spot.b;
  EXPECT_GT(spot.g, spot.b + 40);

  // The box's shadow from the point light falls to its left; the same floor further forward is lit.
  Rgb shadowed = block(img, screen(s.f, {0.3f, 0.0f, 0.0f}));
  Rgb lit = block(img, screen(s.f, {0.3f, 0.0f, 1.5f}));
  EXPECT_LT(shadowed.luma() * 10, lit.luma() * 6) << shadowed.luma() << " vs " << lit.luma();

  // The skinned figure's raised arm shows where the pose puts it, not where the rest pose had it.
  Rgb hand = block(img, screen(s.f, s.hand_world));
  EXPECT_GT(hand.r, hand.g * 2 + 20) << hand.r << "," << hand.g;
  Rgb rest = pixel(img, screen(s.f, s.rest_hand_world + glm::vec3(0.25f, -0.1f, 0)));
  EXPECT_FALSE(rest.r > rest.g * 2 + 20) << "arm still at rest";

  // Far away the floor takes the fog's colour.
  Rgb far = block(img, screen(s.f, {0.0f, 0.0f, -25.0f}));
  EXPECT_NEAR(far.r, 145, 25);
  EXPECT_NEAR(far.g, 74, 25);
  EXPECT_NEAR(far.b, 28, 25);

  // The label's colour inside its rectangle.
  glm::vec2 c = screen(s.f, CheckScene::LABEL_AT);
  int magenta = 0;
  for (int y = int(c.y) - 30; y <= int(c.y) + 30; ++y)
    for (int x = int(c.x) - 60; x <= int(c.x) + 60; ++x) {
      Rgb p = pixel(img, {x, y});
      if (p.r > 140 && p.b > 140 && p.g < 100) ++magenta;
    }
  EXPECT_GT(magenta, 150);
}

TEST_F(OffscreenRender, DepthPrepassGivesTheSameFrame) {
  CheckScene s;
  Image plain = draw(s.f);
  RenderSettings rs = win->renderer().settings();
  rs.depth_prepass = !rs.depth_prepass;
  win->renderer().set_settings(rs);
  Image other = draw(s.f);
  ASSERT_EQ(plain.pixels.size(), other.pixels.size());
  long diff = 0;
  for (size_t i = 0; i < plain.pixels.size(); ++i) diff += std::abs(int(plain.pixels[i]) - int(other.pixels[i]));
  EXPECT_LT(double(diff) / double(plain.pixels.size()), 0.5);
}

TEST_F(OffscreenRender, ShadowCatcherShowsOnlyShadows) {
  FrameDescription f;
  f.camera.look_at({0, 4, 5}, {0, 0, 0});
  f.environment.background_color = {0.8f, 0.8f, 0.8f};
  f.items.push_back(
      solid(primitives::plane({20, 20}), glm::mat4(1.0f), Material::shadow_catcher({0, 0, 0}, 0.7f), false));
  f.items.push_back(solid(primitives::box({1, 1, 1}), at({0, 1.5f, 0}), Material::standard({1, 1, 1, 1})));
  Light sun;
  sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(1, 0, 0));  // straight down
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  Image img = draw(f);
  Rgb under = block(img, f.camera.unproject_position({0, 0, 0.3f}, {640, 360}));
  Rgb open = block(img, f.camera.unproject_position({2.5f, 0, 1.0f}, {640, 360}));
  Rgb bg = pixel(img, {5, 5});
  EXPECT_NEAR(open.r, bg.r, 3);
  EXPECT_NEAR(open.g, bg.g, 3);
  EXPECT_LT(under.luma() + 60, open.luma());
}

// The sun keeps still casters in a map it redraws only when they change, and skinned casters in
// one it redraws every frame: moving either must move its shadow.
TEST_F(OffscreenRender, SunShadowsFollowMovedAndSkinnedCasters) {
  FrameDescription f;
  f.camera.look_at({0, 8, 4}, {0, 0, 0});
  f.environment.background_color = {0, 0, 0};
  f.items.push_back(solid(primitives::plane({20, 20}), glm::mat4(1.0f), Material::standard({1, 1, 1, 1}), false));
  f.items.push_back(solid(primitives::box({1, 0.2f, 1}), at({-2, 1.5f, 0}), Material::standard({1, 1, 1, 1})));
  Light sun;
  sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(1, 0, 0));
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  auto luma_at = [&](const Image& img, glm::vec3 p) {
    return block(img, f.camera.unproject_position(p, {640, 360})).luma();
  };
  // Probe beside the box, where the floor is seen and the shadow falls straight below the box's edge.
  const glm::vec3 left(-2.0f, 0, 0.9f), right(2.0f, 0, 0.9f);
  f.items[1].mesh = primitives::box({1, 0.2f, 2.6f});  // long in z so its shadow reaches the probe
  Image first = draw(f);
  EXPECT_LT(luma_at(first, left) + 80, luma_at(first, right));
  f.items[1].transform = at({2, 1.5f, 0});
  Image moved = draw(f);
  EXPECT_LT(luma_at(moved, right) + 80, luma_at(moved, left));
  // A skinned caster, moved by its palette alone.
  DrawItem skinned = f.items[1];
  skinned.transform = glm::mat4(1.0f);
  skinned.palette = std::make_shared<std::vector<glm::mat4>>(1, at({-2, 1.5f, 0}));
  MeshPtr mesh = primitives::box({1, 0.2f, 2.6f});
  for (auto& s : mesh->surfaces) {
    s.bone_indices.assign(s.positions.size(), {0, 0, 0, 0});
    s.bone_weights.assign(s.positions.size(), {1, 0, 0, 0});
  }
  skinned.mesh = mesh;
  f.items[1] = skinned;
  Image posed = draw(f);
  EXPECT_LT(luma_at(posed, left) + 80, luma_at(posed, right));
  f.items[1].palette = std::make_shared<std::vector<glm::mat4>>(1, at({2, 1.5f, 0}));
  Image reposed = draw(f);
  EXPECT_LT(luma_at(reposed, right) + 80, luma_at(reposed, left));
}

TEST_F(OffscreenRender, SubViewportDrawsItsOwnWorldAtItsOwnSize) {
  auto& r = win->renderer();
  RenderTargetInfo target = r.create_target(160, 90);
  ASSERT_GE(target.id, 0);
  FrameDescription inner;
  inner.environment.background_color = {0.0f, 1.0f, 0.0f};
  r.render_to_target(target.id, inner);
  FrameDescription outer;
  outer.environment.background_color = {0.0f, 0.0f, 1.0f};
  LayerRect rect;
  rect.layer = 0;
  rect.texture = target.texture;
  rect.position = {0, 0};
  rect.size = {320, 180};
  outer.layers.push_back(rect);
  Image img = draw(outer);
  Rgb inside = pixel(img, {100, 100});
  Rgb outside = pixel(img, {500, 300});
  EXPECT_GT(inside.g, 200);
  EXPECT_LT(inside.b, 40);
  EXPECT_GT(outside.b, 200);
  r.free_target(target.id);
}

// A background colour goes to linear light for the HDR view and back to display colour in the
// composite: with linear tone mapping every level comes back within one 8-bit step, the darkest
// (where a coarse gamma curve goes wrong first) included.
TEST_F(OffscreenRender, BackgroundColourComesBackThroughTheComposite) {
  const float levels[] = {0.0f, 2.0f / 255.0f, 0.02f, 0.05f, 0.1f, 0.25f, 0.5f, 0.73f, 0.9f, 1.0f};
  for (float v : levels) {
    FrameDescription f;
    f.environment.background_color = {v, v * 0.5f, 1.0f - v};
    Image img = draw(f);
    Rgb c = pixel(img, {320, 180});
    EXPECT_NEAR(c.r, v * 255.0f, 1.01f) << "level " << v;
    EXPECT_NEAR(c.g, v * 0.5f * 255.0f, 1.01f) << "level " << v;
    EXPECT_NEAR(c.b, (1.0f - v) * 255.0f, 1.01f) << "level " << v;
  }
}

TEST_F(OffscreenRender, SavesTheFrameResizedAndCountsIt) {
  CheckScene s;
  auto& r = win->renderer();
  int drawn = 0;
  r.on_frame_drawn([&](uint64_t) { ++drawn; });
  r.render(s.f);
  auto path = (tmp / "small.png").string();
  ASSERT_TRUE(save_frame_png(r, path, 320, 180).ok);
  auto back = images::load(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 320);
  EXPECT_EQ(back->height, 180);
  RenderStats st = r.stats();
  EXPECT_EQ(drawn, 1);
  EXPECT_GT(st.draw_calls, 5u);
  EXPECT_GT(st.primitives, 1000u);
  EXPECT_GT(st.video_memory, st.texture_memory);
  EXPECT_NE(st.renderer_name.find("llvmpipe"), std::string::npos);
}

}  // namespace
}  // namespace zel
