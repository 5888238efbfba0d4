// Stills of the technical dancer: every procedural clip drawn at four moments on the software
// rasteriser, through the model's own clip player, skeleton and skinned mesh instance. The
// pictures go to $ZEL_STILLS_DIR (default: dancer_stills in the system's temporary folder),
// one strip per clip, for people to look at; the check here is that the body is drawn inside
// the view at every moment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/nodes.hpp"
#include "engine/render/scene_pass.hpp"

namespace zel {
namespace {

constexpr int W = 360, H = 360;

std::filesystem::path stills_dir() {
  const char* env = std::getenv("ZEL_STILLS_DIR");
  return env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "dancer_stills";
}

FrameDescription stage(const glm::vec3& focus, float yaw) {
  FrameDescription f;
  f.camera.fov = 50.0f;
  glm::vec3 eye = focus + glm::vec3(3.2f * std::sin(yaw), 1.1f, 3.2f * std::cos(yaw));
  f.camera.look_at(eye, focus);
  f.environment.background_color = {0.16f, 0.17f, 0.2f};
  f.environment.ambient_color = {1.0f, 1.0f, 1.0f};
  f.environment.ambient_energy = 0.35f;
  DrawItem floor;
  floor.mesh = primitives::plane({12, 12}, 12, 12);
  floor.material_override = Material::standard({0.55f, 0.52f, 0.48f, 1.0f}, 0.9f);
  floor.cast_shadow = false;
  f.items.push_back(floor);
  Light sun;
  sun.kind = LightKind::Directional;
  sun.transform = glm::inverse(glm::lookAt(glm::vec3(2.0f, 5.0f, 3.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0)));
  sun.energy = 1.1f;
  sun.shadow = true;
  f.lights.push_back(sun);
  return f;
}

TEST(TechnicalDancerStills, EveryClipIsDrawnInsideTheViewAtFourMoments) {
  auto data = TechnicalBody::shared();
  ASSERT_TRUE(data);
  WindowConfig cfg;
  cfg.width = W;
  cfg.height = H;
  std::string why;
  auto win = Window::open(cfg, &why);
  ASSERT_TRUE(win) << why;
  ASSERT_TRUE(win->renderer().draws_pixels());
  const auto dir = stills_dir();
  std::filesystem::create_directories(dir);

  auto model = TechnicalBody::create_model(*data);
  ASSERT_TRUE(model);
  auto* player = model->find_first<ClipPlayer>();
  auto* skeleton = model->find_first<Skeleton>();
  ASSERT_TRUE(player && skeleton && model->find_first<MeshInstance3D>());
  const int hips = skeleton->find_bone("hips");

  for (const std::string& id : player->default_library()->ids()) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(player->play(id));
    const double length = player->current_length();
    Image strip = Image::make(W * 4, H, 4);
    for (int k = 0; k < 4; ++k) {
      player->seek(length * (k + 0.5) / 4.0, true);
      glm::vec3 hips_at = skeleton->bone_global_pose(hips).origin;
      FrameDescription f = stage({hips_at.x, 0.7f, hips_at.z}, 0.6f);
      FrameDescription dancer = collect_frame(*model);
      ASSERT_EQ(dancer.items.size(), 1u);
      f.items.push_back(dancer.items[0]);
      win->renderer().render(f);
      auto img = win->renderer().read_frame();
      ASSERT_TRUE(img);
      // The dancer is there: enough pixels differ from the empty stage drawn the same way.
      FrameDescription empty = f;
      empty.items.pop_back();
      win->renderer().render(empty);
      auto bare = win->renderer().read_frame();
      ASSERT_TRUE(bare);
      int differing = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint8_t* a = img->at(x, y);
          const uint8_t* b = bare->at(x, y);
          if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++differing;
        }
      EXPECT_GT(differing, W * H / 50) << "beat " << length * (k + 0.5) / 4.0;
      for (int y = 0; y < H; ++y)
        std::memcpy(strip.at(W * k, y), img->at(0, y), size_t(W) * 4);
    }
    std::string file = id;
    for (char& c : file)
      if (c == '.') c = '_';
    EXPECT_TRUE(images::save_png(strip, (dir / (file + ".png")).string()).ok);
  }
  std::printf("[stills] %s\n", dir.string().c_str());
}

}  // namespace
}  // namespace zel
