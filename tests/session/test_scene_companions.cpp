// The camera's floor follow and the touch pad's fields as the session sets them.
#include <gtest/gtest.h>

#include "engine/scene/tree.hpp"
#include "session/input_mapper.hpp"
#include "engine/render/mesh.hpp"
#include "engine/render/nodes.hpp"
#include "session/scene_companions.hpp"
#include "session/session_services.hpp"

namespace zel {
namespace {

// Checks three things the session relies on besides the simulation: how the camera's focus trails
// its target, how the touch pad limits its settings and drops held fingers, and what the recording
// arena and the theme's colour lookup return. The follow cases are a table run through one
// parameterised test, each on a fresh follower. The pad test is one long sequence in which each
// step starts from the state the previous one left.
struct FollowCase {
  const char* name;
  glm::dvec2 target;
  double dt;
  double half_life;
  glm::dvec2 focus;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of raw bytes.
void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class Follow : public ::testing::TestWithParam<FollowCase> {};

TEST_P(Follow, StepsFromTheOrigin) {
  const FollowCase& c = GetParam();
  CameraFollow follow;
  follow.half_life_s = c.half_life;
  const glm::dvec2 got = follow.step(c.target, c.dt);
  EXPECT_NEAR(got.x, c.focus.x, 1e-9);
  EXPECT_NEAR(got.y, c.focus.y, 1e-9);
  EXPECT_EQ(got, follow.focus);
}

INSTANTIATE_TEST_SUITE_P(Cases, Follow,
                         ::testing::Values(FollowCase{"InsideTheDeadZone", {0.3, 0.0}, 0.45, 0.45, {0.0, 0.0}},
                                           FollowCase{"OnTheDeadZonesEdge", {0.35, 0.0}, 0.45, 0.45, {0.0, 0.0}},
                                           FollowCase{"OneHalfLife", {1.35, 0.0}, 0.45, 0.45, {0.5, 0.0}},
                                           FollowCase{"Diagonal", {0.0, -2.35}, 0.9, 0.45, {0.0, -1.5}},
                                           FollowCase{"NoTime", {1.35, 0.0}, 0.0, 0.45, {0.0, 0.0}},
                                           FollowCase{"BackwardTime", {1.35, 0.0}, -1.0, 0.45, {0.0, 0.0}},
                                           FollowCase{"NoSmoothing", {1.35, 0.0}, 0.01, 0.0, {1.0, 0.0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Follow, ResetAndFloorPoint) {
  CameraFollow follow;
  follow.reset({2.0, 1.0});
  // The target is 0.2 from the reset focus, inside the dead zone, so even a full second moves
  // nothing.
  EXPECT_EQ(follow.step({2.2, 1.0}, 1.0), glm::dvec2(2.0, 1.0));
  EXPECT_EQ(CameraFollow::floor_point({1.0, 2.0, 3.0}), glm::dvec2(1.0, 3.0));
}

TEST(TouchPad, FieldsClampAndChangesLiftTheFingers) {
  SceneTree tree;
  InputMapper* mapper = tree.root()->make_child<InputMapper>();
  TouchControls pad;
  pad.input = mapper;
  // Puts finger 1 down again; each change below needs a held finger, or its zero count would prove
  // nothing.
  auto held = [&] {
    mapper->touch_hold(1, std::string(InputMapper::TOUCH_KIND_MODIFIER), "mod_a");
    return mapper->touch_held_count();
  };

  pad.set_size_scale(0.2);
  EXPECT_DOUBLE_EQ(pad.size_scale(), 0.7);
  pad.set_size_scale(3.0);
  EXPECT_DOUBLE_EQ(pad.size_scale(), 1.5);
  pad.set_opacity(0.0);
  EXPECT_DOUBLE_EQ(pad.opacity(), 0.2);
  pad.set_opacity(1.4);
  EXPECT_DOUBLE_EQ(pad.opacity(), 1.0);

  pad.set_visible(true);
  ASSERT_EQ(held(), 1);
  pad.set_rhythm_only(true);
  EXPECT_EQ(mapper->touch_held_count(), 0);
  held();
  pad.set_mode("simplificado");
  EXPECT_EQ(pad.mode(), "simplificado");
  EXPECT_EQ(mapper->touch_held_count(), 0);
  pad.set_mode("simplificado", true);  // the tutorial needs the chord
  EXPECT_EQ(pad.mode(), "completo");
  held();
  pad.set_visible(false);
  EXPECT_EQ(mapper->touch_held_count(), 0);
  EXPECT_TRUE(pad.rhythm_targets().empty());
  EXPECT_TRUE(pad.button_rects().empty());
}

TEST(ArenaStandIn, EachBuildShowsOneFloorDiscUnderALight) {
  RecordingArena arena;
  for (const bool plaza : {true, false}) {
    arena.build(plaza);
    // Still two on the second pass: a rebuild replaces the earlier floor and light instead of
    // adding to them.
    ASSERT_EQ(arena.child_count(), 2u);
    const auto* floor = dynamic_cast<const MeshInstance3D*>(arena.find_child("Floor"));
    ASSERT_NE(floor, nullptr);
    const float radius = static_cast<float>(plaza ? ArenaBuilder::PLAZA_RADIUS : RecordingArena::MAT_RADIUS);
    EXPECT_NEAR(floor->mesh()->bounds().size.x, 2.0f * radius, 1e-3f);
    EXPECT_NE(dynamic_cast<const Light3D*>(arena.find_child("Light")), nullptr);
    EXPECT_EQ(arena.plaza, plaza);
    EXPECT_TRUE(arena.assembled);
  }
  EXPECT_EQ(arena.builds, 2);
}

TEST(Theme, FamilyColours) {
  EXPECT_EQ(GraffitiTheme::family_color("power", {}), GraffitiTheme::ORANGE);
  // A known family ignores the fallback colour; an unknown one returns it unchanged.
  EXPECT_NEAR(GraffitiTheme::family_color("toprock", {}).z, 0xd4 / 255.0f, 1e-6);
  const glm::vec3 white{1.0f, 1.0f, 1.0f};
  EXPECT_EQ(GraffitiTheme::family_color("unknown", white), white);
}

}  // namespace
}  // namespace zel
