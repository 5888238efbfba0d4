// Canvas layers in frames: behind and in front of the 3D view in layer order, inside render
// targets, and their colours where they enter the linear buffer behind the view.
#include <gtest/gtest.h>

#include "engine/canvas/batch_canvas.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/mesh.hpp"

namespace zel {
namespace {

class CanvasLayers : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowConfig cfg;
    cfg.width = 160;
    cfg.height = 120;
    std::string why;
    win = Window::open(cfg, &why);
    ASSERT_TRUE(win) << why;
  }
  std::shared_ptr<const DrawList> rect(const Rect2& r, const Color& c) {
    BatchCanvas canvas;
    canvas.fill_rect(r, c);
    return canvas.finish();
  }
  const uint8_t* at(const Image& img, int x, int y) { return img.at(x, y); }
  std::unique_ptr<Window> win;
};

TEST_F(CanvasLayers, BehindAndInFrontOfTheViewInLayerOrder) {
  FrameDescription f;
  f.environment.background = BackgroundMode::Layers;
  f.camera.look_at({0, 0, 3}, {0, 0, 0});
  auto white = std::make_shared<Material>();
  white->kind = MaterialKind::Unshaded;
  white->albedo = {1, 1, 1, 1};
  DrawItem quad;
  quad.mesh = primitives::quad({0.4f, 0.4f});
  quad.material_override = white;
  f.items.push_back(quad);
  // Behind: mid grey over the whole view. In front: red then blue over the top-left corner,
  // given in reverse order so that only the layer numbers put blue on top.
  f.canvas_layers.push_back({-1, rect({0, 0, 160, 120}, {0.5f, 0.5f, 0.5f, 1})});
  f.canvas_layers.push_back({3, rect({0, 0, 40, 30}, {0, 0, 1, 1})});
  f.canvas_layers.push_back({1, rect({0, 0, 60, 45}, {1, 0, 0, 1})});
  win->renderer().render(f);
  auto img = win->renderer().read_frame();
  ASSERT_TRUE(img);
  const uint8_t* centre = at(*img, 80, 60);
  EXPECT_GT(centre[1], 240);  // the 3D quad covers the back layer
  const uint8_t* side = at(*img, 150, 110);
  EXPECT_NEAR(side[0], 128, 6);  // the grey behind keeps its display value through the linear buffer
  EXPECT_NEAR(side[2], 128, 6);
  EXPECT_GT(at(*img, 10, 10)[2], 240);  // layer 3 over layer 1
  EXPECT_LT(at(*img, 10, 10)[0], 10);
  EXPECT_GT(at(*img, 50, 40)[0], 240);  // layer 1 where layer 3 does not reach
  EXPECT_EQ(at(*img, 50, 40)[3], 255);  // the frame stays opaque under blended layers
}

TEST_F(CanvasLayers, RenderTargetsDrawTheirOwnCanvasLayers) {
  auto& r = win->renderer();
  RenderTargetInfo target = r.create_target(80, 60);
  FrameDescription inner;
  inner.environment.background_color = {0, 0, 1};
  inner.canvas_layers.push_back({0, rect({0, 0, 80, 60}, {0, 1, 0, 1})});
  r.render_to_target(target.id, inner);
  FrameDescription outer;
  LayerRect shown;
  shown.texture = target.texture;
  shown.size = {80, 60};
  outer.layers.push_back(shown);
  r.render(outer);
  auto img = r.read_frame();
  ASSERT_TRUE(img);
  EXPECT_GT(at(*img, 40, 30)[1], 240);
  EXPECT_LT(at(*img, 40, 30)[2], 20);
  r.free_target(target.id);
}

}  // namespace
}  // namespace zel
