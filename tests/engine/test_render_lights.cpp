// Lights on the software rasteriser: a changing light set draws with the programs already linked,
// an object reached by more lights than it can be shaded by keeps its nearest ones (and the
// console says so once), each object shows the shadows of the lights reaching it, directional
// lights add up and a shadow map darkens only its own light, a point
// light's shadow follows its caster from cube face to cube face, a shadow mesh casts in place of
// its mesh, and the sun's shadow stays put under a camera moving by fractions of a shadow-map
// texel.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "core/console.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/renderer.hpp"
#include "pixel_checks.hpp"

namespace zel {
namespace {

constexpr int W = 320, H = 180;

glm::mat4 at(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }

using test::solid;

Light point_light(const glm::vec3& p, const glm::vec3& color, float energy, float range) {
  Light l;
  l.kind = LightKind::Point;
  l.transform = at(p);
  l.color = color;
  l.energy = energy;
  l.range = range;
  return l;
}

MaterialPtr grey_matte() { return Material::standard({0.7f, 0.7f, 0.7f, 1}, 0.9f); }

// Mean of the three channels over a 5 x 5 block.
glm::vec3 block(const Image& img, glm::vec2 p) {
  glm::vec3 sum(0.0f);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      int x = std::clamp(int(p.x) + dx, 0, img.width - 1), y = std::clamp(int(p.y) + dy, 0, img.height - 1);
      const uint8_t* px = img.at(x, y);
      sum += glm::vec3(px[0], px[1], px[2]);
    }
  return sum / 25.0f;
}

double mean_abs_diff(const Image& a, const Image& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
  long d = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) d += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return double(d) / double(a.pixels.size());
}

class RenderLights : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    win = test::pixel_window(W, H, &why);
    ASSERT_TRUE(win) << why;
  }
  Image draw(const FrameDescription& f) {
    auto img = test::draw_and_read(*win, f);
    EXPECT_TRUE(img.has_value());
    return img ? *img : Image{};
  }
  std::unique_ptr<Window> win;
};

// Floor, a box and a glowing emissive cube under a shadowed sun, a shadowed point key and two
// more point lights, in fog, with glow.
FrameDescription stage_scene() {
  FrameDescription f;
  f.camera.fov = 60.0f;
  f.camera.look_at({0.0f, 4.0f, 6.0f}, {0.0f, 0.3f, 0.0f});
  f.environment.background_color = {0.05f, 0.05f, 0.08f};
  f.environment.ambient_energy = 0.1f;
  f.environment.fog = true;
  f.environment.fog_color = {0.5f, 0.4f, 0.3f};
  f.environment.fog_density = 0.05f;
  f.environment.glow = true;
  f.environment.glow_intensity = 0.8f;
  f.items.push_back(solid(primitives::plane({20, 20}), glm::mat4(1.0f), Material::standard({0.6f, 0.6f, 0.6f, 1}, 0.8f), false));
  f.items.push_back(solid(primitives::box({1, 1, 1}), at({0, 0.5f, 0}), Material::standard({0.8f, 0.8f, 0.8f, 1}, 0.5f)));
  auto hot = Material::standard({1, 1, 1, 1});
  hot->emission = {1.0f, 0.6f, 0.2f};
  hot->emission_energy = 6.0f;
  f.items.push_back(solid(primitives::box({0.4f, 0.4f, 0.4f}), at({-2.0f, 0.2f, 1.0f}), hot));
  Light sun;
  sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-60.0f), glm::vec3(1, 0, 0));
  sun.energy = 0.4f;
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  Light key = point_light({2.0f, 2.5f, 1.0f}, {1, 1, 1}, 2.0f, 8.0f);
  key.shadow = true;
  f.lights.push_back(key);
  f.lights.push_back(point_light({-2.5f, 1.5f, -1.0f}, {0.3f, 0.3f, 1.0f}, 2.0f, 6.0f));
  f.lights.push_back(point_light({2.5f, 1.5f, -2.0f}, {0.3f, 1.0f, 0.3f}, 2.0f, 6.0f));
  return f;
}

TEST_F(RenderLights, ChangingLightsShadowsFogAndGlowLinksNoProgramAfterWarmUp) {
  FrameDescription f = stage_scene();
  Image before = draw(f);
  draw(f);
  const uint64_t linked = win->renderer().stats().programs_linked;
  ASSERT_GT(linked, 0u);

  // Each change shows in the frame and draws with the programs already linked.
  struct Change {
    const char* what;
    void (*apply)(FrameDescription&);
  };
  const Change changes[] = {
      {"a fifth light", [](FrameDescription& s) { s.lights.push_back(point_light({0.0f, 1.2f, 1.5f}, {1, 0.1f, 0.1f}, 3.0f, 4.0f)); }},
      {"a point light turned into a spot",
       [](FrameDescription& s) {
         Light& l = s.lights[2];
         l.kind = LightKind::Spot;
         l.transform = glm::inverse(glm::lookAt(glm::vec3(-2.5f, 3.0f, 0.0f), glm::vec3(-2.5f, 0, 0), glm::vec3(0, 0, -1)));
         l.spot_angle = 25.0f;
         l.energy = 8.0f;
       }},
      {"fog off", [](FrameDescription& s) { s.environment.fog = false; }},
      {"fog back on", [](FrameDescription& s) { s.environment.fog = true; }},
      {"glow off", [](FrameDescription& s) { s.environment.glow = false; }},
      {"glow back on", [](FrameDescription& s) { s.environment.glow = true; }},
      {"shadows off", [](FrameDescription& s) {
         for (auto& l : s.lights) l.shadow = false;
       }},
      {"the key's shadow back", [](FrameDescription& s) { s.lights[1].shadow = true; }},
  };
  Image last = before;
  for (const Change& c : changes) {
    c.apply(f);
    Image now = draw(f);
    EXPECT_GT(mean_abs_diff(now, last), 0.05) << c.what << " does not show";
    EXPECT_EQ(win->renderer().stats().programs_linked, linked) << c.what << " linked a program";
    last = now;
  }
}

// Twelve point lights in a row over a floor and a small box under the last one: the floor, reached
// by all of them, goes without four; the box keeps the eight nearest, the red one right above it
// among them.
TEST_F(RenderLights, TooManyLightsKeepTheNearestAndSaySoOnce) {
  FrameDescription f;
  f.camera.fov = 50.0f;
  f.camera.look_at({0.0f, 6.0f, 7.0f}, {0.0f, 0.0f, 0.0f});
  f.environment.ambient_energy = 0.0f;
  f.items.push_back(solid(primitives::plane({30, 30}), glm::mat4(1.0f), Material::standard({0.5f, 0.5f, 0.5f, 1}, 0.9f), false));
  const glm::vec3 box_at(5.5f, 0.25f, 0.0f);
  f.items.push_back(solid(primitives::box({0.5f, 0.5f, 0.5f}), at(box_at), Material::standard({1, 1, 1, 1}, 0.9f), false));
  for (int i = 0; i < 12; ++i) {
    glm::vec3 color = i == 11 ? glm::vec3(1.0f, 0.1f, 0.1f) : glm::vec3(0.1f, 0.1f, 1.0f);
    f.lights.push_back(point_light({-5.5f + float(i), 1.0f, 0.0f}, color, 1.0f, 30.0f));
  }
  console::Capture cap;
  Image img;
  for (int frame = 0; frame < 3; ++frame) img = draw(f);
  int said = 0;
  for (const auto& w : cap.warnings())
    if (w.find("12 luzes alcançam um objeto e só 8 o iluminam: 4 deixadas de fora") != std::string::npos) ++said;
  EXPECT_EQ(said, 1);
  glm::vec3 top = block(img, f.camera.unproject_position(box_at + glm::vec3(0, 0.25f, 0), {W, H}));
  EXPECT_GT(top.r, top.b + 30.0f) << "the box misses the red light above it: " << top.r << " vs " << top.b;

  // The same rule for shadows: only the first shadowed point light casts one.
  for (int i = 0; i < 3; ++i) f.lights[size_t(i)].shadow = true;
  cap.clear();
  for (int frame = 0; frame < 2; ++frame) draw(f);
  EXPECT_TRUE(cap.contains("2 luzes com sombra além do primeiro sol e da primeira luz pontual"));
  EXPECT_EQ(cap.warnings().size(), 1u);
}

// A shadowed sun and a shadowed point key of short range over two floor tiles: the tile the key
// reaches shows the post's shadow from the key, the tile beyond its range still shows the box's
// shadow from the sun (each draw looks up the maps of the lights shading it, and only those).
TEST_F(RenderLights, EachObjectShowsTheShadowsOfTheLightsThatReachIt) {
  FrameDescription f;
  f.camera.fov = 60.0f;
  f.camera.look_at({0.0f, 6.0f, 6.0f}, {0.0f, 0.0f, 0.0f});
  f.environment.ambient_energy = 0.1f;
  auto grey = Material::standard({0.7f, 0.7f, 0.7f, 1}, 0.9f);
  f.items.push_back(solid(primitives::plane({4, 4}), at({-4, 0, 0}), grey, false));
  f.items.push_back(solid(primitives::plane({4, 4}), at({4, 0, 0}), grey, false));
  Light sun;
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(0), glm::vec3(0.0f, -1.0f, 0.4f), glm::vec3(0, 0, -1)));
  sun.energy = 1.0f;
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  Light key = point_light({-4.0f, 2.0f, 0.0f}, {1, 1, 1}, 3.0f, 3.0f);
  key.shadow = true;
  f.lights.push_back(key);
  const Image open = draw(f);
  f.items.push_back(solid(primitives::box({0.3f, 1.0f, 0.3f}), at({-3.2f, 0.5f, 0}), grey));  // near the key
  f.items.push_back(solid(primitives::box({0.3f, 1.0f, 0.3f}), at({4.0f, 0.5f, 0}), grey));   // beyond its range
  draw(f);
  const Image cast = draw(f);
  struct Probe {
    const char* what;
    glm::vec3 at;
  };
  const Probe probes[] = {{"the key's shadow of the post", {-2.7f, 0.0f, 0.0f}},
                          {"the sun's shadow of the box beyond the key's range", {4.0f, 0.0f, 0.4f}}};
  for (const Probe& p : probes) {
    glm::vec2 px = f.camera.unproject_position(p.at, {W, H});
    glm::vec3 lit = block(open, px), shaded = block(cast, px);
    EXPECT_LT(shaded.g + 15.0f, lit.g) << p.what << ": " << shaded.g << " against " << lit.g;
  }
}

// Directional lights add up whichever of them is shaded apart from the others, and the shadow
// map darkens only the light that holds it, also when that is not the first directional light
// of the set: in the post's shadow only the other sun's light is left.
TEST_F(RenderLights, DirectionalLightsAddUpAndTheShadowTakesOnlyItsOwn) {
  FrameDescription f;
  f.camera.fov = 60.0f;
  f.camera.look_at({6.0f, 6.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
  f.environment.ambient_energy = 0.0f;
  f.items.push_back(solid(primitives::plane({8, 8}), glm::mat4(1.0f), grey_matte(), false));
  f.items.push_back(solid(primitives::box({0.6f, 1.5f, 0.6f}), at({0.0f, 0.75f, 0.0f}), grey_matte()));
  auto sun = [](float tilt, float energy, bool shadow) {
    Light l;
    l.transform = glm::rotate(glm::mat4(1.0f), glm::radians(tilt), glm::vec3(1, 0, 0));
    l.energy = energy;
    l.shadow = shadow;
    l.shadow_max_distance = 20.0f;
    return l;
  };
  const Light plain = sun(-80.0f, 0.3f, false), shadowed = sun(-50.0f, 0.6f, true);
  auto linear = [](const glm::vec3& c) { return std::pow(c.g / 255.0f, 2.2f); };
  const glm::vec3 open_floor(2.0f, 0.0f, 1.5f), in_shadow(0.0f, 0.0f, -0.9f);
  auto probe = [&](const std::vector<Light>& lights, const glm::vec3& p) {
    f.lights = lights;
    draw(f);
    return linear(block(draw(f), f.camera.unproject_position(p, {W, H})));
  };
  const float a = probe({plain}, open_floor), b = probe({shadowed}, open_floor);
  ASSERT_GT(a, 0.02f);
  ASSERT_GT(b, 0.02f);
  for (const auto& order : {std::vector<Light>{plain, shadowed}, std::vector<Light>{shadowed, plain}}) {
    EXPECT_NEAR(probe(order, open_floor), a + b, 0.06f * (a + b));
    EXPECT_NEAR(probe(order, in_shadow), probe({plain}, in_shadow), 0.1f * a);
  }
}

// The point light's shadow moves with its caster: a cube face that held the caster's shadow is
// drawn again when the caster leaves it, however many frames its faces stayed empty before.
// A grey floor seen from above under a shadowed point light 2 m over its centre.
FrameDescription floor_under_a_key() {
  FrameDescription f;
  f.camera.fov = 60.0f;
  f.camera.look_at({0.0f, 6.0f, 6.0f}, {0.0f, 0.0f, 0.0f});
  f.environment.ambient_energy = 0.1f;
  f.items.push_back(solid(primitives::plane({10, 10}), glm::mat4(1.0f), grey_matte(), false));
  Light key = point_light({0.0f, 2.0f, 0.0f}, {1, 1, 1}, 3.0f, 6.0f);
  key.shadow = true;
  f.lights.push_back(key);
  return f;
}

TEST_F(RenderLights, PointShadowFollowsItsCasterFromFaceToFace) {
  FrameDescription f = floor_under_a_key();
  auto grey = grey_matte();
  draw(f);
  const Image open = draw(f);
  const glm::vec3 post_at[2] = {{1.2f, 0.75f, 0.0f}, {-1.2f, 0.75f, 0.0f}};
  const glm::vec3 shade_at[2] = {{2.2f, 0.0f, 0.0f}, {-2.2f, 0.0f, 0.0f}};
  auto dark = [&](const Image& img, int side) {
    glm::vec2 px = f.camera.unproject_position(shade_at[side], {W, H});
    return block(img, px).g + 15.0f < block(open, px).g;
  };
  f.items.push_back(solid(primitives::box({0.3f, 1.5f, 0.3f}), at(post_at[0]), grey));
  const Image right = draw(f);
  EXPECT_TRUE(dark(right, 0));
  EXPECT_FALSE(dark(right, 1));
  f.items.back().transform = at(post_at[1]);
  const Image left = draw(f);
  EXPECT_FALSE(dark(left, 0)) << "the shadow stayed where the post was";
  EXPECT_TRUE(dark(left, 1));
  f.items.pop_back();
  draw(f);
  EXPECT_LT(mean_abs_diff(draw(f), open), 0.05) << "a shadow stayed after the post went";
}

// The shadow is the shadow mesh's: a thin post standing for a wide wall casts the wall's shadow.
TEST_F(RenderLights, ShadowMeshCastsInPlaceOfTheMesh) {
  FrameDescription f = floor_under_a_key();
  auto grey = grey_matte();
  Light sun;
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(0), glm::vec3(0.0f, -1.0f, -0.4f), glm::vec3(0, 0, -1)));
  sun.energy = 1.0f;
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  const Image open = draw(f);
  DrawItem post = solid(primitives::box({0.1f, 1.0f, 0.1f}), at({1.2f, 0.5f, -1.0f}), grey);
  post.shadow_mesh = primitives::box({0.1f, 1.0f, 2.4f});
  f.items.push_back(post);
  draw(f);
  const Image cast = draw(f);
  // Beside the post, where only the wide wall it stands for hides the floor from both lights.
  for (glm::vec3 p : {glm::vec3(2.2f, 0.0f, -0.2f), glm::vec3(1.2f, 0.0f, -1.9f)}) {
    glm::vec2 px = f.camera.unproject_position(p, {W, H});
    EXPECT_LT(block(cast, px).g + 15.0f, block(open, px).g) << p.x << "," << p.z;
  }
}

// An orthographic camera moved along its view axis sees the same picture, while the centre of
// the sun's shadow map slides through the world: the map must move in whole texels.
// A point light 2 m above the floor lights the spot under it by 1 / 2^attenuation, whole
// exponents exactly and the ones between as the blend of the curves around them, against the
// same light without falloff (the range is far enough for the window to stay at 1 there).
TEST_F(RenderLights, FalloffFollowsTheAttenuationExponent) {
  auto lit_under = [&](float attenuation) {
    FrameDescription f;
    f.camera.look_at({0.0f, 6.0f, 4.0f}, {0.0f, 0.0f, 0.0f});
    f.environment.ambient_energy = 0.0f;
    f.items.push_back(
        solid(primitives::plane({20, 20}), glm::mat4(1.0f), Material::standard({0.5f, 0.5f, 0.5f, 1}, 0.9f), false));
    Light l = point_light({0.0f, 2.0f, 0.0f}, glm::vec3(1.0f), 2.0f, 200.0f);
    l.attenuation = attenuation;
    f.lights.push_back(l);
    glm::vec3 c = block(draw(f), f.camera.unproject_position({0.0f, 0.0f, 0.0f}, {W, H}));
    return std::pow(c.g / 255.0f, 2.2f);  // linear light
  };
  const float none = lit_under(0.0f);
  ASSERT_GT(none, 0.2f);
  ASSERT_LT(none, 0.8f);
  const struct {
    float attenuation, share;
  } cases[] = {{1.0f, 0.5f}, {2.0f, 0.25f}, {1.5f, 1.0f - 0.5f * 0.5f - 0.5f * 0.75f}, {0.5f, 1.0f - 0.5f * 0.5f}};
  for (const auto& c : cases) EXPECT_NEAR(lit_under(c.attenuation) / none, c.share, 0.03f) << c.attenuation;
}

TEST_F(RenderLights, SunShadowStaysPutUnderSubTexelCameraSteps) {
  FrameDescription f;
  f.camera.mode = ProjectionMode::Orthogonal;
  f.camera.size = 8.0f;
  f.camera.near = 0.1f;
  f.camera.far = 100.0f;
  f.environment.ambient_energy = 0.2f;
  f.items.push_back(solid(primitives::plane({40, 40}), glm::mat4(1.0f), Material::standard({0.8f, 0.8f, 0.8f, 1}, 0.9f), false));
  // A slanted bar: its shadow's edges cross the map's texels at every angle.
  f.items.push_back(solid(primitives::box({3.0f, 0.2f, 0.3f}),
                          at({0, 1.5f, 0}) * glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0, 1, 0)),
                          Material::standard({1, 1, 1, 1})));
  Light sun;
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(0), glm::vec3(0.3f, -1.0f, -0.2f), glm::vec3(0, 1, 0)));
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;  // a 20 m map of 1024 texels: 2 cm a texel
  f.lights.push_back(sun);
  const glm::vec3 eye(0.0f, 8.0f, 8.0f), dir = glm::normalize(glm::vec3(0) - eye);
  f.camera.look_at(eye, glm::vec3(0));
  Image first = draw(f);
  // The shadow is there to be kept still.
  glm::vec3 under = block(first, f.camera.unproject_position({0.45f, 0.0f, -0.3f}, {W, H}));
  glm::vec3 open = block(first, f.camera.unproject_position({3.0f, 0.0f, 3.0f}, {W, H}));
  ASSERT_LT(under.g + 40.0f, open.g);
  for (float step : {0.003f, 0.007f, 0.0111f, 0.0137f, 0.019f}) {
    f.camera.look_at(eye + dir * step, glm::vec3(0) + dir * step);
    Image moved = draw(f);
    ASSERT_EQ(moved.pixels.size(), first.pixels.size());
    int changed = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i) changed += std::abs(int(moved.pixels[i]) - int(first.pixels[i])) > 2;
    EXPECT_EQ(changed, 0) << "camera moved by " << step << " m";
  }
}

}  // namespace
}  // namespace zel
