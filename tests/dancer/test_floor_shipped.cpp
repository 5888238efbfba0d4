// The floor modifiers on the shipped data: the technical body with the chapter's clips built in
// at the chapter's tempo, holding the baby freeze under the chapter's contact plan; the windmill
// leg hold on the windmill clips the clip manifest builds, for each of its versions.
#include <gtest/gtest.h>

#include <cmath>

#include "body_fixture.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "shipped_floor.hpp"
#include "rules/contact_plan.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

TEST(ShippedFloorContact, RaisedBabyFreezeHandsMeetTheFloorAndNothingElseIsPulledDown) {
  test::ChapterBody body;
  const std::string clip = "ch1.clip.baby_freeze";
  ASSERT_EQ(body.report.status_of(clip), "fallback");
  ASSERT_TRUE(body.player->play(clip));
  const Json plan = ContactPlan::from_catalog(test::shipped_chapter());
  const Json& windows = plan[clip];
  ASSERT_FALSE(windows.empty());
  auto* layer = body.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
  layer->configure(AnatomicalProfile::load_from_file(), body.sampler);
  layer->set_contact_plan(plan);  // the clip and its time from the model's own player

  // Regions a window names at a clip fraction (ramps included), by the plan's own labels.
  const double length = body.player->current_length();
  const double ramp = 0.12 / length;
  auto window_on = [&](const std::string& region, double t) {
    for (const Json& w : windows) {
      const auto parts = AnatomicalProfile::parts_for(json::get_str(w, "label"));
      bool named = std::find(parts.begin(), parts.end(), region) != parts.end();
      for (const Json& p : json::get_array(w, "parts")) named = named || p == region;
      if (named && ContactSolver::window_weight(t, json::get_num(w, "start"), json::get_num(w, "end"), ramp) > 0.0)
        return true;
    }
    return false;
  };
  const double beats_per_frame = 90.0 / 60.0 / 60.0;
  const double clearance = layer->profile().tune("clearance_m", 0.005);
  int checked_hands = 0, checked_free = 0, stretched = 0;
  int resting[2] = {0, 0};  // frames each hand has rested on the floor in the clip, still
  double last_y[2] = {0.0, 0.0};
  // Played at 90 bpm, 60 frames a second, the hips 3 cm higher than the clip has them.
  for (int frame = 0; body.player->current_position() + beats_per_frame < length; ++frame) {
    body.player->advance(1.0 / 60.0);
    body.raise(0.03);
    body.step();
    const ContactReport& r = layer->last_report();
    ASSERT_EQ(r.anim, clip);
    if (frame < 12) continue;  // the pins' smoothing settles within a fifth of a second
    // Where the clip rests a hand on the floor inside a window that names it, the hand comes
    // back down to it although the hips stand 3 cm higher, once the pin has settled (a tenth of
    // a second after the clip sets the hand down). Where the clip lifts the hand a hand span or
    // more, as in the freeze's drop and exit, or swings it fast, the gate leaves it.
    const Pose clip_pose = body.sampler->pose(clip, body.player->current_position());
    for (int k = 0; k < 2; ++k) {
      const char* hand = k == 0 ? "hand.L" : "hand.R";
      const double y = clip_pose.at(hand).origin.y;
      const bool still = std::fabs(y - last_y[k]) * 60.0 < 0.5;  // m/s, under where the gate closes
      last_y[k] = y;
      resting[k] = body.sampler->mesh_lowest_of(clip_pose, {hand}) <= 0.02 && still ? resting[k] + 1 : 0;
      if (!window_on(hand, r.t_norm) || resting[k] < 6) continue;
      ++checked_hands;
      if (std::fabs(body.lowest({hand}) - clearance) <= 0.01) continue;
      // Only an arm at full stretch (pushing off, as the freeze ends) stops short, and the report
      // says by how much.
      ++stretched;
      const auto short_by = std::find_if(r.residual.begin(), r.residual.end(), [&](auto& e) { return e.first == hand; });
      EXPECT_TRUE(short_by != r.residual.end() && short_by->second < 0.0) << hand << " at " << r.t_norm;
    }
    // A region no window names, for long enough that its pin has faded (a fifth of a second),
    // is never drawn down.
    const double fade = 0.3 / length;
    for (const ContactPartEntry& e : r.parts) {
      if (window_on(e.name, r.t_norm) || window_on(e.name, std::max(r.t_norm - fade, 0.0))) continue;
      EXPECT_GE(e.need_m, -0.0005) << e.name << " at " << r.t_norm;
      ++checked_free;
    }
  }
  EXPECT_GT(checked_hands, 100);
  EXPECT_LT(stretched, checked_hands / 20);
  EXPECT_GT(checked_free, 0);
}

class ShippedLegHold : public ::testing::TestWithParam<std::string> {};

TEST_P(ShippedLegHold, ConfiguresRampsAndStrainsAsGiven) {
  test::WindmillBody body(GetParam());
  for (const char* id : {"windmill", "windmill_first"}) ASSERT_EQ(body.report.status_of(id), "built") << id;
  auto* hold = body.add_leg_hold();
  ASSERT_TRUE(hold) << GetParam();
  EXPECT_TRUE(hold->is_configured());

  // 95 bpm, 60 frames a second: full weight in the 12th frame.
  hold->bpm = 95.0;
  hold->sustaining = true;
  hold->engine_balance = 0.0;
  hold->floor_guard = false;
  ASSERT_TRUE(body.player->play("windmill"));
  const double ramp = hold->config().ramp_beats;
  int full_at = 0;
  for (int frame = 1; frame <= 200; ++frame) {
    body.player->advance(1.0 / 60.0);
    body.step();
    if (!full_at && hold->weight == 1.0) full_at = frame;
  }
  EXPECT_EQ(full_at, int(std::ceil(ramp / (95.0 / 3600.0) - 1e-9)));
  if (ramp == 0.3) {
    EXPECT_EQ(full_at, 12);
  }
  // Five beats at no balance: the strain near 0.65, fatigue still under 0.1.
  EXPECT_NEAR(hold->strain(), 0.64, 0.015);
  EXPECT_LT(hold->state().fatigue, 0.1);

  // The legs: the captured spread with the thighs turned +14 and -10 x strain about the spread
  // axis, so the V narrows by 24 x strain degrees, and the knees bent 12 and 17 x strain.
  const Pose held = body.shown();
  const WindmillLegHold& h = hold->hold();
  const double s = hold->strain();
  using test::relative;
  using test::turned_by;
  EXPECT_TRUE(relative(held, "hips", "thigh.L").is_equal_approx(turned_by(h.reference[0][0], h.spread_axis, 14 * s), 1e-4f));
  EXPECT_TRUE(relative(held, "hips", "thigh.R").is_equal_approx(turned_by(h.reference[1][0], h.spread_axis, -10 * s), 1e-4f));
  EXPECT_TRUE(relative(held, "thigh.L", "shin.L").is_equal_approx(turned_by(h.reference[0][1], h.knee_axes[0], 12 * s), 1e-4f));
  EXPECT_TRUE(relative(held, "thigh.R", "shin.R").is_equal_approx(turned_by(h.reference[1][1], h.knee_axes[1], 17 * s), 1e-4f));
  const Pose reference = body.sampler->pose("windmill_first", body.capture_beat(), true);
  EXPECT_NEAR(test::spread_deg(reference) - test::spread_deg(held), 24.0 * s, 0.1);
  EXPECT_NEAR(test::knee_deg(held, "L") - test::knee_deg(reference, "L"), 12.0 * s, 0.1);
  EXPECT_NEAR(test::knee_deg(held, "R") - test::knee_deg(reference, "R"), 17.0 * s, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Versions, ShippedLegHold, ::testing::Values("v1", "v1_antebracos"));

}  // namespace
}  // namespace zel
