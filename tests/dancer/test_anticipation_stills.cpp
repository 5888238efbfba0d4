// Stills of the body's preparation: the technical dancer in three clips, drawn as the animation
// leaves it and with a full-weight preparation on top (the anticipation modifier in its
// skeleton), side by side in the stills folder. A preparation has to show in the torso while a
// foot the floor holds stays where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "anticipation_fixture.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "stills.hpp"

namespace zel {
namespace {

constexpr int W = 360, H = 360;
constexpr float YAW = 0.6f;

struct StillCase {
  const char* clip;
  double beat;
  const char* prep;  // profile key of the packaged catalog
};

// A screen rectangle around world points, padded.
struct Rect {
  int x0, y0, w, h;
};
Rect around(const Camera& cam, const std::vector<glm::vec3>& points, int pad) {
  glm::vec2 lo(1e9f), hi(-1e9f);
  for (const auto& p : points) {
    const glm::vec2 s = cam.unproject_position(p, glm::vec2(W, H));
    lo = glm::min(lo, s);
    hi = glm::max(hi, s);
  }
  return {int(lo.x) - pad, int(lo.y) - pad, int(hi.x - lo.x) + 2 * pad, int(hi.y - lo.y) + 2 * pad};
}

constexpr StillCase CASES[] = {{"ready", 0.0, "ch1.bridge.zel.idle.zel.six_step"},
                               {"six_step", 1.0, "zel.windmill@ch:zel.six_step"},
                               {"windmill", 0.5, "zel.backspin@ch:zel.windmill"}};

void still_pair(Window& win, const StillCase& c) {
  auto model = test::technical_model(true);
  ASSERT_TRUE(model);
  auto* skeleton = model->find_first<Skeleton>();
  auto* player = model->find_first<ClipPlayer>();
  ASSERT_TRUE(skeleton && player);
  skeleton->set_modifier_update_mode(UpdateMode::manual);
  auto layer = std::make_shared<AnticipationLayer>(AnticipationLayer::load_from_file());
  auto* mod = skeleton->add_modifier(std::make_unique<AnticipationModifier>());
  mod->layer = layer;
  ASSERT_TRUE(mod->set_body(*skeleton, PoseSampler::collect_mesh_points(*model)));

  ASSERT_TRUE(player->play(c.clip, 0.0));
  player->seek(c.beat, true);
  const int hips = skeleton->find_bone("hips"), chest = skeleton->find_bone("chest"),
            head = skeleton->find_bone("head");

  // Without a preparation: the animated pose.
  layer->clear();
  skeleton->advance_modifiers(1.0 / 60.0);
  const glm::vec3 hips_at = skeleton->bone_global_pose(hips).origin;
  const glm::vec3 focus{hips_at.x, std::max(0.45f, hips_at.y * 0.75f), hips_at.z};
  auto plain = stills::draw(win, *model, focus, YAW);
  ASSERT_TRUE(plain);
  const std::vector<glm::vec3> torso = {skeleton->bone_global_pose(hips).origin,
                                        skeleton->bone_global_pose(chest).origin,
                                        skeleton->bone_global_pose(head).origin};

  // With the preparation at full weight, after a few frames of settling.
  ASSERT_TRUE(test::hold_full_prep(*layer, c.prep)) << c.prep;
  for (int f = 0; f < 30; ++f) skeleton->advance_modifiers(1.0 / 60.0);
  ASSERT_TRUE(mod->last);
  auto prepared = stills::draw(win, *model, focus, YAW);
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(stills::save(stills::strip({&*plain, &*prepared}), std::string("anticipation_") + c.clip));

  const Camera cam = stills::stage(focus, YAW).camera;
  const Rect t = around(cam, torso, 12);
  const int torso_changed = stills::differing_pixels(*plain, *prepared, 30, t.x0, t.y0, t.w, t.h);
  EXPECT_GT(torso_changed, t.w * t.h / 20) << "the torso barely moved; scale " << mod->last->scale;

  int locked_ends = 0;
  const auto& result = mod->result();
  for (std::size_t k = 0; k < LIMB_COUNT; ++k) {
    if (result.locks[k] < 0.999f || !LIMBS[k].leg) continue;
    ++locked_ends;
    const int foot = skeleton->find_bone(LIMBS[k].end);
    // The front of the foot, clear of the shin that bends above the ankle.
    const Xform& g = skeleton->bone_global_pose(foot);
    const float length = AnticipationRig::leaf_length(LIMBS[k].end);
    const Rect r = around(cam, {g.xform({0.0f, 0.45f * length, 0.0f}), g.xform({0.0f, length, 0.0f})}, 3);
    const int foot_changed = stills::differing_pixels(*plain, *prepared, 30, r.x0, r.y0, r.w, r.h);
    EXPECT_LE(foot_changed, r.w * r.h / 25) << LIMBS[k].end << " moved on screen";
  }
  std::printf("[stills] %s: %d torso pixels changed, %d locked feet, scale %.3f, offset %.3f m, slide %.4f m\n",
              c.clip, torso_changed, locked_ends, mod->last->scale, mod->last->offset_m, mod->last->lock_shift_m);
}

TEST(AnticipationStills, PreparationShowsInTheTorsoAndLeavesALockedFootInPlace) {
  std::string why;
  auto win = stills::open_window(W, H, &why);
  ASSERT_TRUE(win) << why;
  for (const StillCase& c : CASES) {
    SCOPED_TRACE(c.clip);
    still_pair(*win, c);
  }
  std::printf("[stills] %s\n", stills::dir().string().c_str());
}

}  // namespace
}  // namespace zel
