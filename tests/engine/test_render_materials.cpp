// Material kinds and per-frame changes as the GL renderer draws them, offscreen.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "core/console.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/render/text.hpp"
#include "engine/scene/tree.hpp"
#include "capsule_figure.hpp"

namespace zel {
namespace {

class MaterialFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowConfig cfg;
    cfg.width = 160;
    cfg.height = 120;
    std::string why;
    win = Window::open(cfg, &why);
    ASSERT_TRUE(win) << why;
    f.camera.look_at({0, 0, 4}, {0, 0, 0});
    f.environment.background_color = {0, 0, 0};
  }
  // Draws one quad (2 x 2 m, facing the camera) with the given material and reads the centre.
  std::array<int, 3> centre(const MaterialPtr& m, MeshPtr mesh = nullptr, std::vector<float> weights = {},
                            std::shared_ptr<const std::vector<glm::mat4>> palette = nullptr) {
    DrawItem d;
    d.mesh = mesh ? mesh : primitives::quad({2, 2});
    d.material_override = m;  // null keeps the mesh's own materials
    d.blend_weights = std::move(weights);
    d.palette = std::move(palette);
    f.items = {d};
    win->renderer().render(f);
    auto img = win->renderer().read_frame();
    EXPECT_TRUE(img);
    if (!img) return {0, 0, 0};
    last = *img;
    const uint8_t* p = img->at(80, 60);
    return {p[0], p[1], p[2]};
  }
  std::unique_ptr<Window> win;
  FrameDescription f;
  Image last;
};

TEST_F(MaterialFrames, UnshadedColourAndEmissionChangedEveryFrame) {
  auto unshaded = std::make_shared<Material>();
  unshaded->kind = MaterialKind::Unshaded;
  unshaded->albedo = {0.0f, 1.0f, 0.0f, 1.0f};
  auto c = centre(unshaded);
  EXPECT_GT(c[1], 240);
  EXPECT_LT(c[0], 10);
  // A lit material with no light shows only its emission, and a new emission shows next frame.
  auto glow = Material::standard({0, 0, 0, 1});
  glow->emission = {1, 0, 0};
  glow->emission_energy = 1.0f;
  c = centre(glow);
  EXPECT_GT(c[0], 240);
  glow->emission = {0, 0, 1};
  c = centre(glow);
  EXPECT_LT(c[0], 10);
  EXPECT_GT(c[2], 240);
}

TEST_F(MaterialFrames, CustomShaderSeesItsNamedUniforms) {
  auto shader = std::make_shared<ShaderSource>();
  shader->name = "tint_test";
  shader->fragment = R"(
uniform vec4 tint;
uniform float strength;
void shade(inout ShadeInput s, inout vec4 color) { color = vec4(tint.rgb * strength, 1.0); }
)";
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Shader;
  m->shader = shader;
  m->uniforms["tint"] = glm::vec4(1.0f, 0.5f, 0.0f, 1.0f);
  m->uniforms["strength"] = 1.0f;
  auto c = centre(m);
  EXPECT_GT(c[0], 240);
  EXPECT_NEAR(c[1], 186, 12);  // 0.5 linear shown through the display curve
  EXPECT_LT(c[2], 10);

  // A shader that does not compile draws as an unshaded material, with one warning.
  auto broken = std::make_shared<ShaderSource>();
  broken->name = "broken";
  broken->fragment = "void shade(inout ShadeInput s, inout vec4 color) { color = nope; }";
  auto b = std::make_shared<Material>();
  b->kind = MaterialKind::Shader;
  b->shader = broken;
  b->albedo = {0, 0, 1, 1};
  console::Capture cap;
  c = centre(b);
  EXPECT_GT(c[2], 240);
  EXPECT_TRUE(cap.contains("Renderer: shader inválido broken"));
  centre(b);
  EXPECT_EQ(cap.warnings().size(), 1u);
}

TEST_F(MaterialFrames, NewShaderCodeAtAnOldSourcesAddressIsCompiledAfresh) {
  // One source object holding other code stands for a freed source whose address came back.
  auto shader = std::make_shared<ShaderSource>();
  shader->name = "reused";
  shader->fragment = "void shade(inout ShadeInput s, inout vec4 color) { color = vec4(1.0, 0.0, 0.0, 1.0); }";
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Shader;
  m->shader = shader;
  auto c = centre(m);
  EXPECT_GT(c[0], 240);
  EXPECT_LT(c[1], 10);
  shader->fragment = "void shade(inout ShadeInput s, inout vec4 color) { color = vec4(0.0, 1.0, 0.0, 1.0); }";
  auto again = std::make_shared<Material>(*m);
  c = centre(again);
  EXPECT_LT(c[0], 10);
  EXPECT_GT(c[1], 240);
}

TEST_F(MaterialFrames, BoneIndicesOutsideThePaletteKeepTheSurfaceWhole) {
  // A 2 x 2 m quad, skinned with a one-bone (identity) palette. A point 0.75 m right of the
  // centre is covered while the quad keeps its size.
  struct Case {
    const char* name;
    std::array<uint16_t, BONES_PER_VERTEX> bones;
    glm::vec4 weights;
  };
  const Case cases[] = {
      {"index past the palette", {7, 0, 0, 0}, {1, 0, 0, 0}},
      {"index past what a draw holds, half the weight", {300, 0, 0, 0}, {0.5f, 0.5f, 0, 0}},
  };
  auto green = std::make_shared<Material>();
  green->kind = MaterialKind::Unshaded;
  green->albedo = {0, 1, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto mesh = primitives::quad({2, 2});
    Surface& s = mesh->surfaces[0];
    s.bone_indices.assign(s.vertex_count(), c.bones);
    s.bone_weights.assign(s.vertex_count(), c.weights);
    centre(green, mesh, {}, std::make_shared<std::vector<glm::mat4>>(1, glm::mat4(1.0f)));
    glm::vec2 p = f.camera.unproject_position({0.75f, 0, 0}, {160, 120});
    EXPECT_GT(last.at(int(p.x), int(p.y))[1], 240);
  }
}

TEST_F(MaterialFrames, EveryBoneInfluenceAVertexUsesIsRead) {
  // A 2 x 2 m quad whose whole weight sits in one influence slot, on bone 0 (identity); the
  // other slots name bone 1, which throws the quad 5 m aside. The centre is covered only when
  // the program reads the slot holding the weight. Programs read no more influences than the
  // mesh's vertices use, so the mesh is then edited to use a later slot.
  auto green = std::make_shared<Material>();
  green->kind = MaterialKind::Unshaded;
  green->albedo = {0, 1, 0, 1};
  auto palette = std::make_shared<std::vector<glm::mat4>>(
      std::vector<glm::mat4>{glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {5, 0, 0})});
  auto mesh = primitives::quad({2, 2});
  auto weigh_slot = [&](int slot) {
    Surface& s = mesh->surfaces[0];
    std::array<uint16_t, BONES_PER_VERTEX> bones{1, 1, 1, 1};
    bones[size_t(slot)] = 0;
    glm::vec4 w(0.0f);
    w[slot] = 1.0f;
    s.bone_indices.assign(s.vertex_count(), bones);
    s.bone_weights.assign(s.vertex_count(), w);
    mesh->touch();
  };
  for (int slot : {0, 1, 3, 2, 0}) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    weigh_slot(slot);
    EXPECT_GT(centre(green, mesh, {}, palette)[1], 240);
  }
}

TEST_F(MaterialFrames, BlendShapeWeightMovesTheSurface) {
  MeshPtr mesh = primitives::quad({0.5f, 0.5f});
  Surface& s = mesh->surfaces[0];
  s.blend_shapes.push_back({"slide", std::vector<glm::vec3>(s.positions.size(), glm::vec3(-1.0f, 0, 0)), {}});
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Unshaded;
  m->albedo = {1, 1, 1, 1};
  auto at_rest = centre(m, mesh, {0.0f});
  EXPECT_GT(at_rest[0], 240);
  auto slid = centre(m, mesh, {1.0f});
  EXPECT_LT(slid[0], 10);  // the quad left the centre
  glm::vec2 p = f.camera.unproject_position({-1.0f, 0, 0}, {160, 120});
  EXPECT_GT(last.at(int(p.x), int(p.y))[0], 240);
}

TEST_F(MaterialFrames, TriplanarMapsTheTextureInWorldSpace) {
  // A quad whose UVs are all zero shows one texel with plain mapping and the whole picture
  // with world-space triplanar mapping.
  Image checker = Image::make(2, 2, 3, 0);
  checker.at(0, 0)[0] = 255;
  checker.at(1, 1)[0] = 255;
  auto tex = Texture::from_image(checker, false);
  tex->filter = false;
  MeshPtr mesh = primitives::quad({12, 12});  // fills the view
  for (auto& uv : mesh->surfaces[0].uvs) uv = {0.1f, 0.1f};
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Unshaded;
  m->albedo_texture = tex;
  auto count_red = [&] {
    int red = 0;
    for (int y = 30; y < 90; ++y)
      for (int x = 40; x < 120; ++x) red += last.at(x, y)[0] > 128;
    return red;
  };
  centre(m, mesh);
  int plain = count_red();
  m->triplanar = true;
  m->uv_scale = glm::vec3(2.0f);
  centre(m, mesh);
  int tri = count_red();
  EXPECT_TRUE(plain == 0 || plain == 60 * 80) << plain;
  EXPECT_GT(tri, 60 * 80 / 4);
  EXPECT_LT(tri, 60 * 80 * 3 / 4);
}

TEST_F(MaterialFrames, VertexColourAndAlphaBlending) {
  auto m = Material::unshaded_vertex_color();
  MeshPtr mesh =
      primitives::triangles({{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}}, {{0, 0, 1, 0.5f}, {0, 0, 1, 0.5f}, {0, 0, 1, 0.5f}});
  f.environment.background_color = {1, 0, 0};
  auto c = centre(m, mesh);
  EXPECT_GT(c[2], 150);  // half blue over red
  EXPECT_GT(c[0], 150);
  EXPECT_LT(c[1], 10);
}

TEST_F(MaterialFrames, RenderScaleAndMsaaKeepTheOutputSize) {
  RenderSettings s = win->renderer().settings();
  s.render_scale = 0.5f;
  s.msaa = 4;
  win->renderer().set_settings(s);
  auto m = std::make_shared<Material>();
  m->kind = MaterialKind::Unshaded;
  m->albedo = {1, 1, 1, 1};
  auto c = centre(m);
  EXPECT_EQ(last.width, 160);
  EXPECT_EQ(last.height, 120);
  EXPECT_GT(c[0], 240);
}

TEST_F(MaterialFrames, LayersBehindAndInFrontOfTheView) {
  auto red = Texture::from_image(Image::make(1, 1, 3, 0));
  red->image.pixels = {255, 0, 0};
  auto blue = Texture::from_image(Image::make(1, 1, 3, 0));
  blue->image.pixels = {0, 0, 255};
  f.environment.background = BackgroundMode::Layers;
  LayerRect back;
  back.layer = -1;
  back.texture = red;
  back.size = {160, 120};  // the whole view
  LayerRect front;
  front.layer = 0;
  front.texture = blue;
  front.position = {0, 0};
  front.size = {40, 30};  // the top-left corner
  f.layers = {back, front};
  auto white = std::make_shared<Material>();
  white->kind = MaterialKind::Unshaded;
  white->albedo = {1, 1, 1, 1};
  auto c = centre(white, primitives::quad({0.5f, 0.5f}));
  EXPECT_GT(c[1], 240);  // the 3D quad covers the back layer
  const uint8_t* side = last.at(150, 110);
  EXPECT_GT(side[0], 240);  // the back layer shows around it
  EXPECT_LT(side[2], 10);
  const uint8_t* corner = last.at(5, 5);
  EXPECT_GT(corner[2], 240);  // the front layer lies over everything
  EXPECT_LT(corner[0], 10);
}

TEST_F(MaterialFrames, PictureIsSizedByItsPixelsAndTinted) {
  auto tex = Texture::from_image(Image::make(20, 10, 4, 255));
  PictureStyle style;
  style.pixel_size = 0.1f;  // 2 m x 1 m
  style.modulate = {1.0f, 1.0f, 0.0f, 1.0f};
  MeshPtr pic = make_picture_mesh(tex, style);
  EXPECT_NEAR(pic->bounds().size.x, 2.0f, 1e-5);
  EXPECT_NEAR(pic->bounds().size.y, 1.0f, 1e-5);
  auto c = centre(nullptr, pic);
  EXPECT_GT(c[0], 240);
  EXPECT_GT(c[1], 240);
  EXPECT_LT(c[2], 10);
}

TEST_F(MaterialFrames, NormalTextureBendsTheLighting) {
  Light sun;  // shines along -z, straight onto the quad
  f.lights = {sun};
  auto flat = Material::standard({1, 1, 1, 1}, 1.0f);
  int lit_flat = centre(flat)[0];
  // A normal texture tilting every normal 60 degrees sideways: n.z = cos 60.
  Image tilt = Image::make(2, 2, 3, 0);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = tilt.pixels.data() + i * 3;
    p[0] = uint8_t(std::lround((0.866f * 0.5f + 0.5f) * 255));
    p[1] = 128;
    p[2] = uint8_t(std::lround((0.5f * 0.5f + 0.5f) * 255));
  }
  auto bent = flat->duplicate();
  bent->normal_texture = Texture::from_image(tilt, false);
  int lit_bent = centre(bent)[0];
  EXPECT_GT(lit_flat, 200);
  EXPECT_LT(lit_bent + 25, lit_flat);
}

TEST_F(MaterialFrames, CustomShaderReadsTheSunShadow) {
  auto shader = std::make_shared<ShaderSource>();
  shader->name = "sun_probe";
  shader->fragment = R"(
void shade(inout ShadeInput s, inout vec4 color) { color = vec4(vec3(sun_shadow(s.world_pos)), 1.0); }
)";
  auto probe = std::make_shared<Material>();
  probe->kind = MaterialKind::Shader;
  probe->shader = shader;
  f.camera.look_at({-3, 4, 3}, {1.5f, 0, 0});
  DrawItem floor;
  floor.mesh = primitives::plane({10, 10});
  floor.material_override = probe;
  floor.cast_shadow = false;
  DrawItem blocker;
  blocker.mesh = primitives::box({1, 0.2f, 1});
  blocker.transform = glm::translate(glm::mat4(1.0f), {1.5f, 2.0f, 0});
  blocker.material_override = Material::standard({1, 1, 1, 1});
  Light sun;
  sun.transform = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), glm::vec3(1, 0, 0));  // straight down
  sun.shadow = true;
  sun.shadow_max_distance = 16.0f;
  f.lights = {sun};
  f.items = {floor, blocker};
  win->renderer().render(f);
  auto img = win->renderer().read_frame();
  ASSERT_TRUE(img);
  // Under the blocker the shader sees shadow (0), beside it light (1).
  glm::vec2 under = f.camera.unproject_position({1.5f, 0, 0}, {160, 120});
  glm::vec2 beside = f.camera.unproject_position({-1.0f, 0, 0}, {160, 120});
  EXPECT_LT(img->at(int(under.x), int(under.y))[0], 20);
  EXPECT_GT(img->at(int(beside.x), int(beside.y))[0], 240);
}

// A lit, shadowed frame with a skinned figure through an OpenGL ES 3.0 context, the dialect of
// the web build.
TEST(GlesContext, DrawsLightsShadowsAndSkinningLikeDesktopGl) {
  WindowConfig cfg;
  cfg.width = 160;
  cfg.height = 120;
  cfg.gles = true;
  std::string why;
  auto win = Window::open(cfg, &why);
  ASSERT_TRUE(win) << why;
  SceneTree tree;
  test::CapsuleFigure fig = test::add_capsule_figure(*tree.root(), "Figure", *test::capsule_rig());
  fig.body->material_override = Material::standard({0.9f, 0.1f, 0.1f, 1}, 0.6f);
  FrameDescription f = collect_frame(*tree.root());
  f.camera.look_at({0, 1.8f, 3.2f}, {0, 0.8f, 0});
  f.environment.ambient_color = {0.3f, 0.3f, 0.3f};
  DrawItem floor;
  floor.mesh = primitives::plane({20, 20});
  floor.material_override = Material::standard({0.8f, 0.8f, 0.8f, 1}, 0.9f);
  floor.cast_shadow = false;
  f.items.push_back(floor);
  Light sun;
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(0), glm::vec3(1, -1.5f, -0.5f), glm::vec3(0, 1, 0)));
  sun.shadow = true;
  sun.shadow_max_distance = 20.0f;
  f.lights.push_back(sun);
  Light spot;
  spot.kind = LightKind::Spot;
  spot.transform = glm::inverse(glm::lookAt(glm::vec3(-2, 4, 1), glm::vec3(-1.5f, 0, 1), glm::vec3(0, 1, 0)));
  spot.color = {0.2f, 0.3f, 1.0f};
  spot.energy = 30.0f;
  spot.range = 8.0f;
  spot.spot_angle = 25.0f;
  f.lights.push_back(spot);
  win->renderer().render(f);
  auto img = win->renderer().read_frame();
  ASSERT_TRUE(img);
  auto at = [&](glm::vec3 p) {
    glm::vec2 s = f.camera.unproject_position(p, {160, 120});
    glm::ivec3 sum(0);  // a 3 x 3 block
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint8_t* px = img->at(int(s.x) + dx, int(s.y) + dy);
        sum += glm::ivec3(px[0], px[1], px[2]);
      }
    return sum / 9;
  };
  glm::ivec3 pool = at({-1.2f, 0, 1}), open = at({1.6f, 0, 1.2f}), chest = at({0, 1.2f, 0.1f});
  EXPECT_GT(pool.b, open.b + 40) << "the blue spot's pool";
  EXPECT_GT(chest.r, chest.g + 60) << "the red figure where its skeleton stands";
  // The figure's shadow falls to its right and back (the sun shines toward +x and -z).
  glm::ivec3 shade = at({0.75f, 0, -0.38f});
  EXPECT_LT(shade.r + shade.g + shade.b + 60, open.r + open.g + open.b);
}

}  // namespace
}  // namespace zel
