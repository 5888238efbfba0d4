// The lit arena as a scene: what it builds, the crowd on the standard rig, and the pulse that
// the spots and the ring follow on the beat.
#include <gtest/gtest.h>

#include "dancer/lit_arena.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/platform/window.hpp"
#include "engine/render/renderer.hpp"
#include "engine/render/scene_pass.hpp"
#include "engine/pixel_checks.hpp"

namespace zel {
namespace {

TEST(LitArena, BuildsTheRoomTheLightsAndACrowdOfTechnicalBodies) {
  auto body = TechnicalBody::shared();
  ASSERT_TRUE(body);
  LitArena arena({.crowd = 12});
  for (const char* name : {"Environment", "Floor", "Mat", "Ring", "BackWall", "WallL", "WallR", "Pole", "Sign", "Sun",
                           "Key", "SpotL", "SpotR"})
    EXPECT_TRUE(arena.find_child(name)) << name;
  ASSERT_EQ(arena.spectators().size(), 12u);
  for (Node3D* s : arena.spectators()) {
    auto* skeleton = s->find_first<Skeleton>();
    auto* mesh = s->find_first<MeshInstance3D>();
    ASSERT_TRUE(skeleton && mesh);
    EXPECT_EQ(skeleton->bone_count(), body->rig.size());
    EXPECT_EQ(mesh->mesh(), body->crowd_mesh.mesh) << "every spectator shares the body's crowd mesh";
    EXPECT_FALSE(mesh->cast_shadow);
    // Nobody stands in front of the mat, and everyone stands off it.
    glm::vec3 p = s->position();
    EXPECT_LT(p.z, 1.0f);
    EXPECT_GT(glm::length(glm::vec2(p.x, p.z)), LitArena::MAT_RADIUS + 1.0f);
  }
  FrameDescription f = collect_frame(arena);
  int shadowed = 0;
  for (const Light& l : f.lights) shadowed += l.shadow ? 1 : 0;
  EXPECT_EQ(f.lights.size(), 4u);
  EXPECT_EQ(shadowed, 2);
  // A second build replaces everything.
  size_t children = arena.child_count();
  arena.build();
  EXPECT_EQ(arena.child_count(), children);
}

TEST(LitArena, SpotsAndRingFollowThePulseOfTheBeat) {
  LitArena arena({.crowd = 0, .text = false});
  arena.own_beat = false;
  struct Case {
    bool accent;
    double after;  // seconds after the beat
    float spot, ring;
  };
  const Case cases[] = {
      {true, 0.0, 12.0f, 3.6f},   // full pulse on an accent
      {false, 0.0, 8.4f, 2.4f},   // 0.6 on another beat
      {true, 0.1, 9.3f, 2.7f},    // decaying by 3 a second
      {true, 0.5, 3.0f, 0.6f},    // at rest after a third of a second
  };
  for (const Case& c : cases) {
    arena.on_beat(0, c.accent);
    arena.process(c.after);
    EXPECT_NEAR(arena.spot(0)->light.energy, c.spot, 1e-4) << c.accent << " " << c.after;
    EXPECT_NEAR(arena.spot(1)->light.energy, c.spot, 1e-4);
    EXPECT_NEAR(arena.ring_material()->emission_energy, c.ring, 1e-4);
  }
}

TEST(LitArena, BeatsOnItsOwnClockUnlessDriven) {
  LitArena arena({.crowd = 0, .text = false});
  arena.process(0.0);  // beat 0
  arena.process(0.5);
  EXPECT_NEAR(arena.pulse(), 0.0f, 1e-6);
  arena.process(0.2);  // 0.7 s: beat 1 fell at 2/3 s, 1/30 s ago
  EXPECT_NEAR(arena.pulse(), 0.9f, 1e-3);
  arena.own_beat = false;
  arena.process(0.7);  // beat 2 passes unheard
  EXPECT_NEAR(arena.pulse(), 0.0f, 1e-6);
}

TEST(ArenaShow, TheDancerDancesOnTheMatAndTheCrowdMoves) {
  ArenaShow show({.crowd = 2});
  ASSERT_TRUE(show.preview().dancer());
  const FrameDescription& a = show.frame_at(0.3f);
  auto palette_of = [](const FrameDescription& f, size_t i) { return *f.items[i].palette; };
  std::vector<std::vector<glm::mat4>> before;
  for (size_t i = 0; i < a.items.size(); ++i)
    if (a.items[i].palette) before.push_back(palette_of(a, i));
  ASSERT_EQ(before.size(), 3u) << "the dancer and two spectators";
  const FrameDescription& b = show.frame_at(0.6f);
  size_t k = 0, moved = 0;
  for (size_t i = 0; i < b.items.size(); ++i)
    if (b.items[i].palette) moved += palette_of(b, i) != before[k++] ? 1 : 0;
  EXPECT_EQ(moved, before.size()) << "every body is posed by its clip player";
}

// The arena as the game shows it, drawn offscreen.
class ArenaFrame : public ::testing::Test {
 protected:
  static constexpr int W = 640, H = 360;
  void SetUp() override {
    std::string why;
    win = test::pixel_window(W, H, &why);
    ASSERT_TRUE(win) << why;
  }
  std::unique_ptr<Window> win;
};

TEST_F(ArenaFrame, NullBackendCountsWhatTheGlBackendDraws) {
  ArenaShow show({.crowd = 32});
  const FrameDescription& f = show.frame_at(0.4f);
  win->renderer().render(f);
  RenderStats gl = win->renderer().stats();
  auto null = make_null_backend(win->renderer().settings());
  null->render(f);
  RenderStats counted = null->stats();
  EXPECT_EQ(counted.draw_calls, gl.draw_calls);
  EXPECT_EQ(counted.primitives, gl.primitives);
  EXPECT_EQ(counted.instances, gl.instances);
  EXPECT_EQ(counted.programs_linked, gl.programs_linked);
  // The crowd shares one mesh: its figures come in far fewer draws than there are figures.
  EXPECT_GT(gl.instances, gl.draw_calls);
}

// A point of the mat lit by both spots, at the pulse's peak and at rest.
TEST_F(ArenaFrame, TheSpotsPulseShowsOnTheMat) {
  ArenaShow show({.crowd = 0});
  LitArena& arena = show.preview().arena();
  arena.own_beat = false;
  show.frame_at(0.0f);
  auto luma_at = [&](const glm::vec3& p) {
    FrameDescription f = collect_frame(*show.tree().root());
    auto img = test::draw_and_read(*win, f);
    EXPECT_TRUE(img.has_value());
    if (!img) return 0.0;
    glm::vec2 s = f.camera.unproject_position(p, {float(W), float(H)});
    double sum = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* px = img->at(int(s.x) + dx, int(s.y) + dy);
        sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      }
    return sum / 25.0;
  };
  const glm::vec3 probe(-1.2f, 0.03f, -0.6f);
  arena.on_beat(0, true);
  arena.process(0.0);
  double peak = luma_at(probe);
  arena.process(1.0);
  double rest = luma_at(probe);
  ASSERT_GT(rest, 10.0);
  EXPECT_GE(peak / rest, 1.25) << "peak " << peak << ", rest " << rest;
}

}  // namespace
}  // namespace zel
