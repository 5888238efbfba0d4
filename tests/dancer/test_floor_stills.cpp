// Stills of the floor modifiers on the technical dancer with the shipped clips built in, for
// people to look at: the chapter's baby freeze played 3 cm too high without and with floor contact
// adaptation (its hands come down to the floor), and the built windmill's held legs fresh and
// strained (the V narrows, the knees bend), at one moment and through a whole turn. Each pair must
// differ where the modifier acts: around the hands, around the feet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shipped_floor.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "engine/render/camera.hpp"
#include "rules/contact_plan.hpp"
#include "stills.hpp"

namespace zel {
namespace {

// The freeze is drawn large and cut down around the hands: the stage's camera stands 3.2 m away,
// and a contact wants a closer look. The windmill, legs spread, is shown whole.
constexpr int W = 900, H = 900, CUT = 300;

glm::vec2 on_screen(const glm::vec3& focus, float yaw, const glm::vec3& at, int w, int h) {
  return stills::stage(focus, yaw).camera.unproject_position(at, glm::vec2(w, h));
}

Image cut_around(const Image& full, glm::vec2 centre) {
  Image out = Image::make(CUT, CUT, 4);
  const int x0 = std::clamp(int(centre.x) - CUT / 2, 0, full.width - CUT);
  const int y0 = std::clamp(int(centre.y) - CUT / 2, 0, full.height - CUT);
  for (int y = 0; y < CUT; ++y) std::memcpy(out.at(0, y), full.at(x0, y0 + y), size_t(CUT) * 4);
  return out;
}

// Pixels that differ between two pictures in a box around where a point of the body shows.
int differing_around(const Image& a, const Image& b, const glm::vec3& focus, float yaw, const glm::vec3& at,
                     int half = 40) {
  const glm::vec2 px = on_screen(focus, yaw, at, a.width, a.height);
  return stills::differing_pixels(a, b, 30, int(px.x) - half, int(px.y) - half, 2 * half, 2 * half);
}

glm::vec3 bone_at(const test::HeldBody& body, const char* bone) {
  return body.skeleton->bone_global_pose(body.bone(bone)).origin;
}

TEST(FloorStills, RaisedFreezeWithAndWithoutContactAdaptation) {
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;

  test::ChapterBody body;
  auto* layer = body.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(AnatomicalProfile::load_from_file(), body.sampler);
  layer->set_contact_plan(ContactPlan::from_catalog(test::shipped_chapter()));
  ASSERT_TRUE(body.player->play("ch1.clip.baby_freeze"));
  // Halfway through the hold, the body 3 cm too high.
  auto hold = [&] {
    body.player->seek(1.5, true);
    body.raise(0.03);
  };
  const float yaw = 1.9f;
  hold();
  layer->strength = 0.0;
  body.step();
  const glm::vec3 hips = bone_at(body, "hips");
  const glm::vec3 focus{hips.x, 0.25f, hips.z};
  const glm::vec3 hand_l = bone_at(body, "hand.L"), hand_r = bone_at(body, "hand.R");
  auto raised = stills::draw(*win, *body.model, focus, yaw);
  ASSERT_TRUE(raised);

  layer->strength = 1.0;
  for (int i = 0; i < 30; ++i) {
    hold();
    body.step();
  }
  auto held = stills::draw(*win, *body.model, focus, yaw);
  ASSERT_TRUE(held);
  const glm::vec2 hands = on_screen(focus, yaw, (hand_l + hand_r) * 0.5f, W, H);
  const Image a = cut_around(*raised, hands), b = cut_around(*held, hands);
  EXPECT_TRUE(stills::save(stills::strip({&a, &b}), "floor_contact_baby_freeze"));

  EXPECT_GT(differing_around(*raised, *held, focus, yaw, hand_l), 40);
  EXPECT_GT(differing_around(*raised, *held, focus, yaw, hand_r), 40);
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

TEST(FloorStills, WindmillLegsFreshAndStrained) {
  std::string why;
  auto win = stills::open_window(480, 480, &why);
  ASSERT_TRUE(win) << why;

  struct Shot {
    double balance;
    double strain = 0.0;
    std::optional<Image> image;
    glm::vec3 foot_l, foot_r;
    std::vector<Image> turn;  // six moments of a whole turn, held
  };
  Shot shots[] = {{100.0}, {0.0}};
  glm::vec3 focus{0.0f};
  const float yaw = 0.4f;
  for (Shot& shot : shots) {
    test::WindmillBody body("v1");
    auto* hold = body.add_leg_hold();
    ASSERT_TRUE(hold);
    hold->sustaining = true;
    hold->engine_balance = shot.balance;
    ASSERT_TRUE(body.player->play("windmill"));
    // Five beats of windmill at 95 bpm: the strain settles near its level before fatigue adds.
    for (int frame = 0; frame < 190; ++frame) {
      body.player->seek(0.4, true);  // one moment of the turn, legs up
      body.step(1.0 / 60.0);
    }
    shot.strain = hold->strain();
    if (shot.balance == 100.0) {
      const glm::vec3 hips = bone_at(body, "hips");
      focus = {hips.x, 0.4f, hips.z};
    }
    shot.foot_l = bone_at(body, "foot.L");
    shot.foot_r = bone_at(body, "foot.R");
    shot.image = stills::draw(*win, *body.model, focus, yaw);
    ASSERT_TRUE(shot.image);
    // The held V carried round a whole turn by the hips, the camera following the hips.
    for (int k = 0; k < 6; ++k) {
      body.player->seek(2.0 * k / 6.0, true);
      body.step(1.0 / 240.0);
      const glm::vec3 hips = bone_at(body, "hips");
      const glm::vec3 at{hips.x, 0.4f, hips.z};
      auto image = stills::draw(*win, *body.model, at, yaw);
      auto bare = stills::draw_stage(*win, at, yaw);
      ASSERT_TRUE(image && bare);
      EXPECT_GT(stills::differing_pixels(*image, *bare), 480 * 480 / 60) << "beat " << 2.0 * k / 6.0;
      shot.turn.push_back(std::move(*image));
    }
  }
  EXPECT_EQ(shots[0].strain, 0.0);
  EXPECT_NEAR(shots[1].strain, 0.64, 0.02);
  EXPECT_TRUE(stills::save(stills::strip({&*shots[0].image, &*shots[1].image}), "windmill_leg_hold_strain"));
  for (const Shot& shot : shots) {
    std::vector<const Image*> strip;
    for (const Image& image : shot.turn) strip.push_back(&image);
    EXPECT_TRUE(stills::save(stills::strip(strip), shot.balance == 100.0 ? "windmill_leg_hold_turn_fresh"
                                                                           : "windmill_leg_hold_turn_strained"));
  }
  for (const glm::vec3& foot : {shots[0].foot_l, shots[0].foot_r})
    EXPECT_GT(differing_around(*shots[0].image, *shots[1].image, focus, yaw, foot), 40);
}

}  // namespace
}  // namespace zel
