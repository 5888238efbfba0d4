// The offline gameplay harness: the built-in scripts play their expected moves through the
// engine, the presenter and the technical dancer; commands are judged at their scripted beat;
// switch_report's windows, loop cycles and door fields; a known 0.2 m seam between two fixture
// clips; a joint the skeleton lacks; two runs giving the same reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "engine/anim/clip.hpp"
#include "engine/anim/clip_library.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "harness_fixture.hpp"
#include "rules/combo_engine.hpp"
#include "session/gameplay_harness.hpp"

namespace zel::test {
namespace {

Json rows_json(const std::vector<SwitchRow>& rows) {
  Json out = Json::array();
  for (const SwitchRow& r : rows) out.push_back(r.to_json());
  return out;
}

GameplayHarness::Options on_catalog(std::string_view catalog) {
  GameplayHarness::Options o;
  o.catalog_path = std::string(catalog);
  return o;
}

struct ScriptCase {
  const char* name;
  const HarnessScript* script;
  std::string_view catalog;
  const std::vector<std::string>* expected;
  double end_beat;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }
};

class HarnessScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(HarnessScripts, PlayTheirExpectedMovesOnTheTechnicalDancer) {
  const ScriptCase& c = GetParam();
  HarnessTree t;
  GameplayHarness h(on_catalog(c.catalog), t.tree());
  ASSERT_TRUE(h.status.ok) << h.status.error;
  ASSERT_TRUE(h.dancer && h.dancer->is_set_up() && h.dancer->library_active());
  EXPECT_EQ(h.dancer->avatar, "technical");
  h.run(*c.script, c.end_beat);

  EXPECT_EQ(h.moves_played(), *c.expected);
  ASSERT_EQ(h.commands.size(), c.script->size());
  for (std::size_t i = 0; i < h.commands.size(); ++i) {
    EXPECT_TRUE(h.commands[i]->accepted) << i << ": " << h.commands[i]->reason;
    EXPECT_EQ(h.commands[i]->beat, (*c.script)[i].beat) << "judged at its scripted beat";
  }
  // one frame per step, 60 steps per second at 95 bpm, up to the end beat
  ASSERT_FALSE(h.frames.empty());
  EXPECT_EQ(h.frames.front().beat, 0.0);
  EXPECT_LE(h.frames.back().beat, c.end_beat);
  EXPECT_GT(h.frames.back().beat + 95.0 / 3600.0, c.end_beat);
  EXPECT_EQ(h.frames.size(), std::size_t(std::floor(c.end_beat * 3600.0 / 95.0 + 1e-6)) + 1);
  // each switch was played on the dancer in its step
  ASSERT_FALSE(h.switches.empty());
  EXPECT_EQ(h.switches.front().frame, 0u);
  for (const HarnessSwitch& s : h.switches) {
    ASSERT_LT(s.frame, h.frames.size());
    EXPECT_EQ(h.frames[s.frame].beat, s.beat);
    EXPECT_EQ(s.playing.move_id, s.move_id) << s.beat;
  }
  // the body moved and nothing jumped like a missing clip would
  const std::vector<JointStep> steps = h.max_steps();
  ASSERT_EQ(steps.size(), GameplayHarness::JOINTS.size());
  for (const JointStep& s : steps) {
    EXPECT_GT(s.m, 0.0) << s.joint;
    EXPECT_LT(s.m, 0.5) << s.joint << " at " << s.beat << " in " << s.move;
  }
  EXPECT_EQ(h.dancer->stats.seeks, 0) << h.dancer->stats.to_json().dump();
  // both scripts reach the windmill: its leg hold is recorded at full weight, off in "ready"
  double hold = 0.0, spread = 0.0;
  for (const HarnessFrame& f : h.frames) {
    hold = std::max(hold, f.hold_w);
    spread = std::max(spread, f.spread);
    if (f.move == "ready") {
      EXPECT_EQ(f.hold_w, 0.0) << f.beat;
    }
    EXPECT_TRUE(std::isfinite(f.yaw));
  }
  EXPECT_EQ(hold, 1.0);
  EXPECT_GT(spread, 30.0);
  EXPECT_LE(spread, 180.0);
}

INSTANTIATE_TEST_SUITE_P(
    Harness, HarnessScripts,
    ::testing::Values(ScriptCase{"full_v4", &GameplayHarness::FULL, GameplayHarness::CATALOG,
                                 &GameplayHarness::FULL_EXPECTED, 64.0},
                      ScriptCase{"chain_v5", &GameplayHarness::CHAIN_V5, GameplayHarness::CATALOG_V5,
                                 &GameplayHarness::CHAIN_V5_EXPECTED, 33.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameplayHarness, TwoRunsGiveIdenticalReports) {
  auto reports = [] {
    HarnessTree t;
    GameplayHarness h(on_catalog(GameplayHarness::CATALOG_V5), t.tree());
    h.run(GameplayHarness::CHAIN_V5, 33.0);
    Json out{{"switches", rows_json(h.switch_report())}, {"max_steps", h.max_steps_json()}, {"moves", h.moves_played()}};
    h.free_dancer();
    EXPECT_EQ(h.dancer, nullptr);
    return json::dump(out);
  };
  EXPECT_EQ(reports(), reports());
}

TEST(GameplayHarness, SubmitsAnEntryInTheFirstStepThatReachesItsBeat) {
  const HarnessScript script = {{1.9, "toprock", "", "right"}};
  HarnessTree t;
  {
    // the last step before 1.9 comes and goes: nothing is submitted
    GameplayHarness early(on_catalog(GameplayHarness::CATALOG), t.tree());
    early.run(script, 1.9 - 0.02);
    EXPECT_TRUE(early.commands.empty());
  }
  GameplayHarness h(on_catalog(GameplayHarness::CATALOG), t.tree());
  h.run(script, 1.9 + 0.03);  // one step past 1.9 at most
  ASSERT_EQ(h.commands.size(), 1u);
  EXPECT_EQ(h.commands[0]->beat, 1.9);
  EXPECT_TRUE(h.commands[0]->accepted);
  // 0.1 beat early at 95 bpm, not the 0.074 beat of the step that submitted it
  EXPECT_NEAR(h.commands[0]->timing.delta_ms, -63.16, 0.01);
}

TEST(GameplayHarness, CancelsGoThroughCancelIntentAtTheirBeat) {
  // moves_v6 runs the intent rules, under which a cancel is recorded
  HarnessTree t;
  GameplayHarness h(on_catalog("shared/move_definitions/moves_v6.json"), t.tree());
  ASSERT_TRUE(h.status.ok) << h.status.error;
  h.run({{1.0, "toprock", "", "neutral"}, {1.2, "cancel", "", ""}}, 4.0);
  EXPECT_EQ(h.commands.size(), 1u) << "a cancel is no command";
  int cancels = 0;
  for (const EngineEventPtr& e : h.engine->event_log) {
    if (const auto* c = event_as<CancelEvent>(e)) {
      ++cancels;
      EXPECT_EQ(c->beat, 1.2);
    }
  }
  EXPECT_EQ(cancels, 1);
}

TEST(GameplayHarness, ACatalogThatDoesNotLoadIsAnErrorAndRunsNothing) {
  HarnessTree t;
  GameplayHarness h(on_catalog("shared/move_definitions/nao_existe.json"), t.tree());
  EXPECT_FALSE(h.status.ok);
  EXPECT_NE(h.status.error.find("nao_existe.json"), std::string::npos) << h.status.error;
  h.run(GameplayHarness::FULL, 8.0);
  EXPECT_TRUE(h.frames.empty());
  EXPECT_TRUE(h.commands.empty());
  EXPECT_TRUE(h.moves_played().empty());
}

// Frames whose hips step by known distances, on a harness that did not run.
HarnessFrame frame_at(double beat, double hips_x) {
  HarnessFrame f;
  f.beat = beat;
  f.move = "m";
  for (std::size_t j = 0; j < f.points.size(); ++j) f.points[j] = glm::vec3(0.0f, float(j), 0.0f);
  f.points[0] = glm::vec3(float(hips_x), 0.0f, 0.0f);
  return f;
}

TEST(GameplayHarness, SwitchReportWindowsLoopsAndDoors) {
  HarnessTree t;
  GameplayHarness h(on_catalog(GameplayHarness::CATALOG), t.tree());
  // steps into frames 1..8: 0.04, 0.01, 0.02, 0.3, 0, 0, 0, 0.5
  const double x[] = {0.0, 0.04, 0.05, 0.07, 0.37, 0.37, 0.37, 0.37, 0.87};
  for (int i = 0; i < 9; ++i) h.frames.push_back(frame_at(i * 0.025, x[i]));
  EntryDoor door;
  door.animation = "b";
  door.gap = 0.134;
  door.blend_beats = 0.01544;
  door.yaw_deg = 12.5;
  door.shift_m = 0.031;
  h.switches = {
      {0.0, "ready", "ready", 0, false, {}, {}},
      {0.05, "ready", "ready", 2, true, {}, {}},  // a loop cycle
      {0.075, "b", "b", 3, false, door, {}},
  };

  const std::vector<SwitchRow> rows = h.switch_report(1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].move_id, "ready");
  EXPECT_EQ(rows[0].before_m, 0.0);
  EXPECT_EQ(rows[0].step_m, 0.04);  // frames 0..1
  EXPECT_EQ(rows[0].door_gap_m, 0.0);
  EXPECT_EQ(rows[1].move_id, "b");
  EXPECT_EQ(rows[1].beat, 0.08);
  EXPECT_EQ(rows[1].before_m, 0.02);  // frames 2..3
  EXPECT_EQ(rows[1].step_m, 0.3);     // frames 3..4
  EXPECT_EQ(rows[1].door_gap_m, 0.134);
  EXPECT_EQ(rows[1].blend_beats, 0.02);
  EXPECT_EQ(rows[1].yaw_deg, 12.5);
  EXPECT_EQ(rows[1].shift_m, 0.031);

  const std::vector<SwitchRow> wide = h.switch_report();
  EXPECT_EQ(wide[1].before_m, 0.04);  // frames 1..3, never frame 0
  EXPECT_EQ(wide[1].step_m, 0.5);     // frames 3..8, the last frame
  EXPECT_EQ(h.moves_played(), (std::vector<std::string>{"ready", "b"}));

  // max_steps: per joint, the earliest of equal steps; a still joint gives zeros
  h.frames.push_back(frame_at(0.25, 1.37));  // another 0.5 step, later
  const std::vector<JointStep> steps = h.max_steps();
  ASSERT_EQ(steps.size(), GameplayHarness::JOINTS.size());
  EXPECT_EQ(steps[0].joint, "hips");
  EXPECT_NEAR(steps[0].m, 0.5, 1e-6);
  EXPECT_EQ(steps[0].beat, 0.2);
  EXPECT_EQ(steps[1].m, 0.0);
  EXPECT_EQ(steps[1].beat, 0.0);
  EXPECT_EQ(steps[1].move, "");
}

// Two still clips whose hips stand 0.2 m apart, as the idle move and a toprock move.
Json jump_catalog() {
  Json catalog = *json::load_object(*paths::packaged(GameplayHarness::CATALOG));
  Json moves = Json::array();
  for (Json& m : catalog["moves"]) {
    if (m["id"] == "ready") m["animation"] = "fixture_low";
    if (m["id"] == "toprock_cmu_01") m["animation"] = "fixture_high";
    if (m["id"] == "ready" || m["id"] == "toprock_cmu_01") {
      m["blend_in_beats"] = 0.0;
      moves.push_back(m);
    }
  }
  catalog["moves"] = moves;
  catalog["bridges"] = Json::array();
  catalog["crash_recoveries"] = Json::object();
  return catalog;
}

void add_still_clips(Node3D& body) {
  ClipPlayer* player = body.find_first<ClipPlayer>();
  ASSERT_TRUE(player);
  player->set_default_library(player->default_library()->deep_copy());  // the shared body's stays as it is
  std::shared_ptr<Clip> ready = player->get_animation("ready");
  ASSERT_TRUE(ready);
  for (const char* id : {"fixture_low", "fixture_high"}) {
    auto clip = std::make_shared<Clip>(id, 4.0);
    clip->loop_mode = LoopMode::linear;
    for (std::size_t i = 0; i < ready->track_count(); ++i) {
      const Track& from = ready->track(i);
      const std::size_t k = clip->add_track(from.type(), from.path());
      glm::vec4 value;
      if (from.type() == TrackType::rotation) {
        const glm::quat q = ready->rotation_at(i, 0.0);
        value = glm::vec4(q.x, q.y, q.z, q.w);
      } else {
        glm::vec3 v = ready->vec3_at(i, 0.0);
        if (std::string(id) == "fixture_high" && from.type() == TrackType::position &&
            from.path().ends_with(":hips"))
          v.y += 0.2f;
        value = glm::vec4(v, 0.0f);
      }
      clip->track(k).append_key(0.0, value);
      clip->track(k).append_key(4.0, value);
    }
    player->default_library()->add(id, clip);
  }
}

TEST(GameplayHarness, AKnownSeamShowsInTheSwitchReport) {
  HarnessTree t;
  t.change_body = [](Node3D& body) { add_still_clips(body); };
  GameplayHarness::Options o;
  o.manifest_path.clear();  // the body's own clips, no inertial blend
  o.graph_data = jump_catalog();
  GameplayHarness h(o, t.tree());
  ASSERT_TRUE(h.status.ok) << h.status.error;
  h.dancer->set_anticipation_enabled(false);
  h.run({{1.9, "toprock", "", "right"}}, 8.0);

  ASSERT_EQ(h.moves_played(), (std::vector<std::string>{"ready", "toprock_cmu_01"}));
  const std::vector<SwitchRow> rows = h.switch_report();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].step_m, 0.0);
  EXPECT_EQ(rows[0].before_m, 0.0);
  // the door measures the 0.2 m gap and blends over 1.1 beats per metre of it ...
  EXPECT_EQ(rows[1].animation, "fixture_high");
  EXPECT_EQ(rows[1].door_gap_m, 0.2);
  EXPECT_EQ(rows[1].blend_beats, 0.22);
  // ... so the joints cover it in steps of about 0.2 m / (0.22 beat / 0.0264 beat per step)
  EXPECT_NEAR(rows[1].step_m, 0.024, 0.003);
  EXPECT_LE(rows[1].before_m, rows[1].step_m);
  const std::size_t f = h.switches[1].frame;
  ASSERT_GT(f, 0u);
  ASSERT_LT(f + 12, h.frames.size());
  EXPECT_NEAR(h.frames[f + 12].points[0]->y - h.frames[f - 1].points[0]->y, 0.2, 0.001);
  const JointStep hips = h.max_steps()[0];
  EXPECT_EQ(hips.move, "toprock_cmu_01");
  EXPECT_NEAR(hips.m, rows[1].step_m, 0.0006);
  EXPECT_GE(hips.beat, rows[1].beat - 0.01);
  EXPECT_LE(hips.beat, rows[1].beat + 0.25);
}

TEST(GameplayHarness, LeavesOutAJointTheSkeletonLacks) {
  HarnessTree t;
  t.change_body = [](Node3D& body) {
    Skeleton* s = body.find_first<Skeleton>();
    ASSERT_TRUE(s);
    s->set_bone_name(s->find_bone("head"), "cranio");
  };
  GameplayHarness h(on_catalog(GameplayHarness::CATALOG), t.tree());
  h.run({{1.9, "toprock", "", "right"}}, 6.0);
  ASSERT_FALSE(h.frames.empty());
  for (const HarnessFrame& f : h.frames) {
    EXPECT_FALSE(f.points[2].has_value());
    EXPECT_TRUE(f.points[0].has_value());
  }
  const Json steps = h.max_steps_json();
  EXPECT_FALSE(steps.contains("head"));
  EXPECT_TRUE(steps.contains("hips"));
  EXPECT_GT(json::get_num(steps["hand.L"], "m"), 0.0);
  EXPECT_EQ(h.switch_report().size(), 2u);
}

}  // namespace
}  // namespace zel::test
