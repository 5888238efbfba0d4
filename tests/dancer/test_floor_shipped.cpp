// The floor modifiers on the shipped data: the technical body with the chapter's clips built in
// at the chapter's tempo, holding the baby freeze under the chapter's contact plan; the windmill
// leg hold on the windmill clips the clip manifest builds, for each of its versions.
#include <gtest/gtest.h>

#include <cmath>

#include "body_fixture.hpp"
#include "clip_sweep.hpp"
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
  const Pose rest = body.sampler->rest_pose();
  auto reach = [](const Pose& p, int side) {
    return double(glm::length(p.at(side == 0 ? "hand.L" : "hand.R").origin - p.at(side == 0 ? "upper_arm.L" : "upper_arm.R").origin));
  };
  const double arm = reach(rest, 0);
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
    // more, or swings it fast, the gate leaves it.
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
      // Only an arm the clip already holds within a centimetre of full stretch (pushing up from
      // the crouch the freeze starts and ends in) stops short: the layer straightens it, and the
      // report says by how much.
      ++stretched;
      EXPECT_GE(reach(clip_pose, k), arm - 0.012) << hand << " at " << r.t_norm;
      EXPECT_GE(reach(body.shown(), k), arm - 0.001) << hand << " at " << r.t_norm;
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
  EXPECT_LT(stretched, checked_hands / 4);
  EXPECT_GT(checked_free, 0);
}

// Every window of the chapter's contact plan that names a hand finds that hand resting on the
// floor in the clip the chapter plays (its procedural fallback), sampled 120 times a beat from the
// window's start to its end: the hand's lowest point at most the clearance plus the guard band
// above the floor (where the layer's guard lets go of a region as at the floor), and never under
// it. A clip that lifts a hand the chapter has on the floor makes the layer fight the clip.
TEST(ShippedFloorContact, EveryChapterHandWindowRestsTheHandInTheFallbackClip) {
  test::ChapterBody body;
  const Json plan = ContactPlan::from_catalog(test::shipped_chapter());
  const double clearance = AnatomicalProfile::load_from_file().tune("clearance_m", 0.005);
  const double highest_allowed = clearance + ContactAdaptationLayer::GUARD_BAND;
  std::vector<std::string> checked;
  for (const auto& [clip, windows] : plan.items()) {
    for (const Json& w : windows) {
      for (const Json& part : json::get_array(w, "parts")) {
        const std::string hand = json::as_str(part);
        if (hand != "hand.L" && hand != "hand.R") continue;
        SCOPED_TRACE(clip + " " + hand + " " + json::get_str(w, "label"));
        ASSERT_EQ(body.report.status_of(clip), "fallback");
        const double length = body.sampler->length(clip);
        const double from = json::get_num(w, "start") * length, to = json::get_num(w, "end") * length;
        const int samples = std::max(1, int(std::ceil((to - from) * 120.0)));
        double highest = -1.0, highest_at = 0.0, lowest = 1.0;
        for (int i = 0; i <= samples; ++i) {
          // The last sample stays inside a window that ends with the clip.
          const double t = std::min(from + (to - from) * i / samples, length - 1e-6);
          const double y = body.sampler->mesh_lowest_of(body.sampler->pose(clip, t), {hand});
          if (y > highest) highest = y, highest_at = t;
          lowest = std::min(lowest, y);
        }
        EXPECT_LE(highest, highest_allowed) << "at beat " << highest_at;
        EXPECT_GE(lowest, -0.005);
        checked.push_back(clip);
      }
    }
  }
  // The freeze's both-hands window spans the whole clip; the power moves' windows are short.
  for (const char* clip : {"ch1.clip.baby_freeze", "ch1.clip.backspin", "ch1.clip.windmill", "ch1.clip.six_step"})
    EXPECT_NE(std::find(checked.begin(), checked.end(), clip), checked.end()) << clip;
}

// Every clip of the chapter's contact plan played under the layer at the chapter's tempo, 60
// frames a second, skinned as the renderer skins it: no skin point goes under the floor. Pinning
// a hand at the clearance moves the forearm with it, so a clip whose wrist hangs lower than its
// palm (a forearm near flat on the floor) has the pin push the wrist into the floor.
TEST(ShippedFloorContact, ChapterClipsUnderTheLayerKeepTheSkinAboveTheFloor) {
  const Json plan = ContactPlan::from_catalog(test::shipped_chapter());
  ASSERT_FALSE(plan.empty());
  for (const auto& [clip, windows] : plan.items()) {
    SCOPED_TRACE(clip);
    test::ChapterBody body;
    auto* layer = body.skeleton->add_modifier(std::make_unique<ContactAdaptationLayer>());
    layer->configure(AnatomicalProfile::load_from_file(), body.sampler);
    layer->set_contact_plan(plan);
    auto* mesh = body.model->find_first<MeshInstance3D>();
    ASSERT_TRUE(mesh);
    const test::Skinner skinner(*mesh);
    ASSERT_TRUE(body.player->play(clip));
    const double length = body.player->current_length();
    const double beats_per_frame = ChapterEngineAdapter::DEFAULT_BPM / 60.0 / 60.0;
    std::vector<glm::vec3> skin;
    float lowest = 1.0f;
    double lowest_at = 0.0;
    std::string lowest_bone;
    while (body.player->current_position() + beats_per_frame < length) {
      body.player->advance(1.0 / 60.0);
      body.step();
      skinner.skin(skin);
      for (std::size_t v = 0; v < skin.size(); ++v)
        if (skin[v].y < lowest)
          lowest = skin[v].y, lowest_at = body.player->current_position(),
          lowest_bone = body.skeleton->bone_name(skinner.main_bone(v));
    }
    EXPECT_GE(lowest, -0.001f) << lowest_bone << " at beat " << lowest_at;
  }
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

// The held legs over whole turns of the sustained windmill, played at 95 bpm and sampled 120 times
// a beat, the session feeding the engine's balance every frame: fresh (full balance, no strain)
// and strained (no balance, strain near 0.65). The legs' V is held in the hips' frame, so the
// turning hips must carry it round clear of the floor by themselves: the floor guard is off here,
// since it swings a leg back by at most 36 degrees and would hide a V that digs in.
TEST_P(ShippedLegHold, HeldLegsStayAboveTheFloorThroughWholeTurns) {
  constexpr double BPM = 95.0;
  constexpr int PER_BEAT = 120;
  constexpr int TURNS = 2;
  struct Case {
    double balance, settle_beats, strain_low, strain_high;
  };
  // Fresh: fatigue stays under 0.1 for the four beats, so no strain at all. Strained: five beats
  // bring the strain near 0.65 before the measured turns.
  const Case cases[] = {{100.0, 0.0, 0.0, 0.0}, {0.0, 5.0, 0.62, 0.7}};
  const std::vector<std::string> legs(WindmillLegHoldModifier::LEG_BONES.begin(),
                                      WindmillLegHoldModifier::LEG_BONES.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "balance " << c.balance);
    test::WindmillBody body(GetParam());
    auto* hold = body.add_leg_hold();
    ASSERT_TRUE(hold);
    hold->bpm = BPM;
    hold->sustaining = true;
    hold->floor_guard = false;
    ASSERT_TRUE(body.player->play("windmill"));
    const double turn_beats = body.player->current_length();
    const int settle = int(c.settle_beats * PER_BEAT);
    const int frames = settle + int(TURNS * turn_beats * PER_BEAT);
    double lowest = 1e9, lowest_at = 0.0, strain_low = 1.0;
    for (int frame = 1; frame <= frames; ++frame) {
      // The sustained windmill plays again turn after turn.
      body.player->seek(std::fmod(double(frame) / PER_BEAT, turn_beats), true);
      hold->engine_balance = c.balance;
      body.step(60.0 / BPM / PER_BEAT);
      if (frame <= settle || hold->weight < 1.0) continue;
      strain_low = std::min(strain_low, hold->strain());
      const double y = body.lowest(legs);
      if (y < lowest) lowest = y, lowest_at = body.player->current_position();
    }
    EXPECT_GE(strain_low, c.strain_low);
    EXPECT_LE(hold->strain(), c.strain_high);
    EXPECT_GE(lowest, -0.004) << "a held leg under the floor at beat " << lowest_at << " of the turn";
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ShippedLegHold, ::testing::Values("v1", "v1_antebracos"));

}  // namespace
}  // namespace zel
