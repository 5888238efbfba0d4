// The contact variant comparison: over the shipped chapter without a binding file the report is
// ok with the three summaries; a missing chapter is the one failure reported; summarize and
// compare_runs on synthetic runs (thresholds, switch exclusions, the lift, the tempo of dt).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/numbers.hpp"
#include "dancer/dancer_fixture.hpp"
#include "harness_fixture.hpp"
#include "session/contact_variants.hpp"
#include "support/shipped_chapter.hpp"

namespace zel::test {
namespace {

// A frame whose regions are all at `floor` except the hands, 0.5 m higher.
SampledFrame sample(double beat, double floor, double hips_y = 0.9, double lift = 0.0) {
  SampledFrame f;
  f.beat = beat;
  for (const auto& [region, bones] : ContactVariants::REGION_BONES) {
    (void)bones;
    f.regions.emplace_back(region, region.starts_with("mão") ? floor + 0.5 : floor);
  }
  f.floor = floor;
  f.hips_y = hips_y;
  f.lengths = {{"thigh.L>shin.L", 0.42}};
  f.lift = lift;
  return f;
}

VariantRun run_of(std::vector<SampledFrame> frames, double bpm = 95.0) {
  VariantRun r;
  r.bpm = bpm;
  r.frames = std::move(frames);
  return r;
}

TEST(ContactVariants, CompareOverTheShippedChapterWithoutABinding) {
  HarnessTree t;
  const HarnessScript script(ContactVariants::SEQUENCE.begin(), ContactVariants::SEQUENCE.begin() + 2);
  const Json report = ContactVariants::compare((t.env.dev.path() / "sem_binding.json").string(), "technical",
                                               ContactVariants::contact_plan(shipped_chapter()), "", Json::object(),
                                               script, 8.0, Json{{"bpm", 95.0}}, t.tree());
  ASSERT_TRUE(json::get_bool(report, "ok")) << json::dump(report);
  EXPECT_EQ(json::get_str(report, "hand_alignment"), "off");
  EXPECT_EQ(json::get_num(report, "bpm"), 95.0);
  const Json& variants = report["variants"];
  for (const char* v : {"A", "B", "C"}) {
    ASSERT_TRUE(variants.contains(v)) << v;
    const Json& s = variants[v];
    EXPECT_GT(json::get_int(s, "frames"), 300) << v;
    EXPECT_EQ(s["avatar"], "technical");
    EXPECT_EQ(s["moves"].front(), "ready") << v;
    EXPECT_TRUE(s["switches"].is_array() && !s["switches"].empty());
    EXPECT_TRUE(s["max_steps"].contains("hips"));
  }
  // no adaptation in A and B: no lift and no cost
  for (const char* v : {"A", "B"}) {
    EXPECT_EQ(variants[v]["lift"], (Json{{"max", 0.0}, {"mean", 0.0}, {"speed_max", 0.0}, {"accel_max", 0.0}})) << v;
    EXPECT_EQ(json::get_num(variants[v], "contact_us_mean"), 0.0) << v;
    EXPECT_EQ(json::get_num(variants[v], "contact_us_max"), 0.0) << v;
  }
  EXPECT_EQ(variants["A"]["moves"], variants["C"]["moves"]);
  // only C ran the floor-contact adaptation
  EXPECT_GT(json::get_num(variants["C"], "contact_us_max"), 0.0);
  const Json& cmp = report["comparison"];
  for (const char* key : {"floor_by_region", "float_max_in_contact", "frames_floating_over_2cm", "float_worst",
                          "pen_worst", "seams"}) {
    ASSERT_TRUE(cmp.contains(key)) << key;
    for (const char* v : {"A", "B", "C"}) EXPECT_TRUE(cmp[key].contains(v)) << key << " " << v;
  }
  // the region keys in their order
  std::vector<std::string> regions;
  for (const auto& [k, v] : cmp["floor_by_region"]["A"].items()) regions.push_back(k);
  ASSERT_EQ(regions.size(), ContactVariants::REGION_BONES.size());
  for (std::size_t i = 0; i < regions.size(); ++i) EXPECT_EQ(regions[i], ContactVariants::REGION_BONES[i].first);
  EXPECT_EQ(regions.front(), "mão_e");
}

TEST(ContactVariants, AMissingChapterIsTheFailureReported) {
  DancerRun env;
  TempDir empty;
  RootGuard root(empty.path());
  const Json report = ContactVariants::compare("", "technical");
  EXPECT_FALSE(json::get_bool(report, "ok", true));
  EXPECT_FALSE(json::get_str(report, "error").empty());
  EXPECT_FALSE(report.contains("variants"));
}

TEST(ContactVariants, FloorCorrectedTakesAppendTheSuffixToEveryBoundClip) {
  const Json unbound = ContactVariants::manifest_for(shipped_chapter(), Json::object(), 95.0, "A");
  ASSERT_FALSE(unbound["clips"].empty());
  const std::string logical = unbound["clips"].begin().value()["parts"][0]["logical"];
  const Json binding{{"clips", {{logical, {{"source", "fonte"}, {"clip", "take_07"}}}}}};
  const Json a = ContactVariants::manifest_for(shipped_chapter(), binding, 95.0, "A");
  const Json b = ContactVariants::manifest_for(shipped_chapter(), binding, 95.0, "B");
  EXPECT_EQ(a, ContactVariants::manifest_for(shipped_chapter(), binding, 95.0, "C"));
  int bound = 0;
  ASSERT_EQ(a["clips"].size(), b["clips"].size());
  for (const auto& [id, clip_entry] : a["clips"].items()) {
    const Json& other = b["clips"][id];
    ASSERT_EQ(clip_entry["parts"].size(), other["parts"].size()) << id;
    for (std::size_t i = 0; i < clip_entry["parts"].size(); ++i) {
      const std::string clip = clip_entry["parts"][i]["clip"];
      EXPECT_EQ(other["parts"][i]["clip"], clip.empty() ? "" : clip + "_piso") << id;
      Json same = other["parts"][i];
      same["clip"] = clip;
      EXPECT_EQ(same, clip_entry["parts"][i]) << id;
      bound += clip == "take_07";
    }
  }
  EXPECT_GT(bound, 0);
}

TEST(ContactVariants, SummaryThresholdsAndSnapping) {
  // beats 0.05 apart; floors around the 5 mm and 1 cm lines
  const double floors[] = {0.0, -0.007, -0.004, -0.005, -0.01235, -0.0101, -0.01};
  std::vector<SampledFrame> frames;
  for (int i = 0; i < 7; ++i) frames.push_back(sample(i * 0.05, floors[i]));
  frames[3].lengths = {{"thigh.L>shin.L", 0.4212346}};
  const Json s = ContactVariants::summarize(run_of(frames));
  EXPECT_EQ(json::get_int(s, "frames"), 7);
  EXPECT_EQ(json::get_int(s, "frames_below_1cm"), 4);  // -0.007, -0.01235, -0.0101, -0.01
  EXPECT_EQ(json::get_num(s, "floor_min"), -0.0123);   // -0.01235, halves upward
  EXPECT_EQ(json::get_num(s, "limb_length_drift_max"), 0.001235);
  EXPECT_EQ(json::get_num(s, "floor_mean"), -0.0069);
  EXPECT_EQ(ContactVariants::summarize(VariantRun{}), (Json{{"frames", 0}}));

  // only frames below -0.01 are penetrations, deepest first
  std::map<std::string, VariantRun> runs{{"A", run_of(frames)}};
  const Json pen = ContactVariants::compare_runs(runs)["pen_worst"]["A"];
  ASSERT_EQ(pen.size(), 2u);
  EXPECT_EQ(json::get_num(pen[0], "floor"), -0.012);
  EXPECT_EQ(json::get_num(pen[1], "floor"), -0.01);  // -0.0101 snapped
  EXPECT_EQ(pen[0]["beat"], 0.2);
  EXPECT_EQ(pen[0]["lowest"], "pé_e");  // the first of the regions at the lowest height
}

TEST(ContactVariants, ContactFramesAreThoseWhereTheReferenceTouches) {
  struct Case {
    double a_floor, c_floor;
    bool contact, floating;
  };
  const Case cases[] = {
      {0.02, 0.021, true, true},   // A exactly at 2 cm touches; C above floats
      {0.02, 0.02, true, false},   // not above 2 cm
      {0.0201, 0.3, false, false}, // A above 2 cm: no contact frame at all
      {-0.01, 0.05, true, true},
  };
  for (const Case& c : cases) {
    std::map<std::string, VariantRun> runs{{"A", run_of({sample(0.0, c.a_floor)})},
                                           {"C", run_of({sample(0.0, c.c_floor, 0.9, 0.013)})}};
    const Json cmp = ContactVariants::compare_runs(runs);
    const double expected_max = c.contact ? snap(c.c_floor, 0.0001) : 0.0;
    EXPECT_EQ(json::get_num(cmp["float_max_in_contact"], "C"), expected_max) << c.a_floor << " " << c.c_floor;
    EXPECT_EQ(json::get_int(cmp["frames_floating_over_2cm"], "C"), c.floating ? 1 : 0) << c.a_floor;
    ASSERT_EQ(cmp["float_worst"]["C"].size(), c.floating ? 1u : 0u);
    if (c.floating) {
      const Json& w = cmp["float_worst"]["C"][0];
      EXPECT_EQ(json::get_num(w, "floor_a"), snap(c.a_floor, 0.001));
      EXPECT_EQ(json::get_num(w, "lift"), 0.013);
    }
    EXPECT_FALSE(cmp["float_worst"].contains("B"));
  }
  // the five highest floats, highest first
  std::vector<SampledFrame> a, c;
  for (int i = 0; i < 8; ++i) {
    a.push_back(sample(i, 0.0));
    c.push_back(sample(i, 0.03 + 0.01 * ((i * 3) % 8)));
  }
  const Json worst = ContactVariants::compare_runs({{"A", run_of(a)}, {"C", run_of(c)}})["float_worst"]["C"];
  ASSERT_EQ(worst.size(), 5u);
  for (std::size_t k = 1; k < worst.size(); ++k)
    EXPECT_GT(json::get_num(worst[k - 1], "floor"), json::get_num(worst[k], "floor"));
  EXPECT_EQ(json::get_num(worst[0], "floor"), 0.1);
}

// Hips still at 0.9 except a 0.5 m jump in the frame 0.1 beat after a switch at beat 1.0, and a
// steady climb of 1 cm per frame from beat 2.0 on; frames 0.05 beat apart.
VariantRun hips_run(double bpm) {
  std::vector<SampledFrame> frames;
  double y = 0.9;
  for (int i = 0; i <= 60; ++i) {
    const double beat = i * 0.05;
    if (i == 22) y += 0.5;      // beat 1.1
    if (i >= 41) y += 0.01;     // beat 2.05 on
    frames.push_back(sample(beat, 0.0, y));
  }
  VariantRun r = run_of(frames, bpm);
  SwitchRow s;
  s.beat = 1.0;
  s.move_id = "m";
  r.switches = {s};
  return r;
}

TEST(ContactVariants, HipsLeaveOutFramesNearASwitchAndFollowTheRunsTempo) {
  const Json at95 = ContactVariants::summarize(hips_run(95.0));
  const Json at90 = ContactVariants::summarize(hips_run(90.0));
  // the jump at 1.1 is near the switch (speed) and so is the frame before the one after it
  // (acceleration): only the climb counts, 0.01 m per 0.05 beat
  EXPECT_EQ(json::get_num(at95, "hips_vertical_speed_max"), snap(0.01 / (0.05 * 60.0 / 95.0), 0.001));
  EXPECT_EQ(json::get_num(at90, "hips_vertical_speed_max"), 0.3);
  EXPECT_NEAR(json::get_num(at90, "hips_vertical_speed_max") / json::get_num(at95, "hips_vertical_speed_max"),
              90.0 / 95.0, 0.002);
  EXPECT_EQ(json::get_num(at95, "hips_vertical_accel_max"), snap(0.01 / std::pow(0.05 * 60.0 / 95.0, 2), 0.01));
  EXPECT_EQ(json::get_num(at90, "hips_vertical_accel_max"), 9.0);
  EXPECT_EQ(at95["switches"].size(), 1u);
}

TEST(ContactVariants, LiftFiguresStartAtTheSecondFrame) {
  const double lifts[] = {0.5, 0.0, 0.01, 0.03};
  std::vector<SampledFrame> frames;
  for (int i = 0; i < 4; ++i) {
    frames.push_back(sample(i * 0.5, 0.0, 0.9, lifts[i]));
    frames.back().us = 10.0 * (i + 1);
  }
  const Json s = ContactVariants::summarize(run_of(frames, 60.0));  // dt = 0.5 s
  EXPECT_EQ(json::get_num(s["lift"], "max"), 0.03);
  EXPECT_EQ(json::get_num(s["lift"], "mean"), 0.01);  // 0.04 over all four frames
  EXPECT_EQ(json::get_num(s["lift"], "speed_max"), 1.0);   // 0.5 -> 0 over 0.5 s
  EXPECT_EQ(json::get_num(s["lift"], "accel_max"), 2.04);  // -1 -> 0.02 over 0.5 s
  EXPECT_EQ(json::get_num(s, "contact_us_mean"), 25.0);
  EXPECT_EQ(json::get_num(s, "contact_us_max"), 40.0);
}

}  // namespace
}  // namespace zel::test
