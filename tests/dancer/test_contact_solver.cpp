// Floor-contact maths and the anatomical profiles: window weights, the geometry gate, the hips
// lift solve, two-bone IK and its application to a skeleton's limb, the lift filter, and the
// profile catalog (the shipped one included).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "dancer/anatomical_profile.hpp"
#include "dancer/contact_solver.hpp"
#include "engine/math/rotation.hpp"
#include "rules/anatomical_parts.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

TEST(ContactSolver, WindowWeightAtClipFractions) {
  struct Case {
    double start, end, ramp, t, weight;
  };
  const Case cases[] = {
      {0.2, 0.4, 0.05, 0.15, 0.0},   // the widened edge
      {0.2, 0.4, 0.05, 0.175, 0.5},  // halfway up the ramp
      {0.2, 0.4, 0.05, 0.2, 1.0},   {0.2, 0.4, 0.05, 0.3, 1.0},  {0.2, 0.4, 0.05, 0.4, 1.0},
      {0.2, 0.4, 0.05, 0.425, 0.5}, {0.2, 0.4, 0.05, 0.45, 0.0}, {0.2, 0.4, 0.05, 0.1, 0.0},
      {0.2, 0.4, 0.0, 0.2, 1.0},    {0.2, 0.4, 0.0, 0.4, 1.0},   {0.2, 0.4, 0.0, 0.199, 0.0},
      {0.9, 1.0, 0.05, 0.01, 0.0},  // just after the loop point: no wrap
      {0.0, 0.1, 0.05, 0.99, 0.0},  // the ramp below 0 is never reached from the clip's end
      {0.9, 1.0, 0.05, 0.999, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ContactSolver::window_weight(c.t, c.start, c.end, c.ramp), c.weight, 1e-9)
        << c.start << "-" << c.end << " ramp " << c.ramp << " t " << c.t;
  }
  // From a window record: "end" defaults to "start", "start" to 0.
  EXPECT_DOUBLE_EQ(ContactSolver::window_weight(0.3, Json{{"start", 0.3}}, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(ContactSolver::window_weight(0.31, Json{{"start", 0.3}}, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(ContactSolver::window_weight(0.0, Json{{"end", 0.2}}, 0.0), 1.0);
}

TEST(ContactSolver, GeometryGateOpensNearTheFloorWhenSlow) {
  struct Case {
    double y, speed, high, speed_limit, gate;
  };
  const Case cases[] = {
      {0.025, 0.0, 0.1, 0.9, 1.0},   // 2.5 cm up: below half of gate_high
      {-0.02, 0.0, 0.1, 0.9, 1.0},   // below the clearance counts as at it
      {0.075, 0.0, 0.1, 0.9, 0.5},   // halfway through the height ramp
      {0.1, 0.0, 0.1, 0.9, 0.0},     // shut at gate_high
      {0.0, 0.54, 0.1, 0.9, 1.0},    // speed ramp starts at 0.6 x gate_speed
      {0.0, -0.72, 0.1, 0.9, 0.5},   // either direction
      {0.0, 1.0, 0.1, 0.9, 0.0},     // 1 m/s: shut
      {0.075, 0.72, 0.1, 0.9, 0.25}, // both halves multiply
      // Edges that meet act as a step there: the gate stays a weight.
      {0.0, 0.0, 0.0, 0.9, 0.0},
      {-0.01, 0.0, 0.0, 0.9, 0.0},
      {0.02, 0.0, 0.1, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const double g = ContactSolver::geometry_gate(c.y, c.speed, c.high, c.speed_limit);
    EXPECT_NEAR(g, c.gate, 1e-9) << "y " << c.y << " speed " << c.speed << " high " << c.high << " limit "
                                 << c.speed_limit;
  }
  // ramp: smoothstep, a step when its edges meet or cross.
  EXPECT_DOUBLE_EQ(ContactSolver::ramp(0.5, 0.0, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(ContactSolver::ramp(0.3, 0.3, 0.3), 1.0);
  EXPECT_DOUBLE_EQ(ContactSolver::ramp(0.29, 0.3, 0.1), 0.0);
}

// A two-bone limb of 0.3 + 0.3 m rooted at `a` whose end can rise by exactly `raise` (reaching
// straight up) or sink by exactly `lower` (hanging straight down).
std::array<glm::vec3, 3> limb_that_rises(double raise, glm::vec3 a = {0, 0.5f, 0}) {
  const float h = float(0.6 - raise);
  const float x = std::sqrt(0.09f - (h / 2) * (h / 2));
  return {a, a + glm::vec3(x, h / 2, 0), a + glm::vec3(0, h, 0)};
}
std::array<glm::vec3, 3> limb_that_sinks(double lower, glm::vec3 a = {0, 0.5f, 0}) {
  const float h = float(0.6 - lower);
  const float x = std::sqrt(0.09f - (h / 2) * (h / 2));
  return {a, a + glm::vec3(x, -h / 2, 0), a + glm::vec3(0, -h, 0)};
}

ContactPartEntry entry(std::string name, double need, std::string mode, const std::array<glm::vec3, 3>* chain) {
  ContactPartEntry e;
  e.name = std::move(name);
  e.need_m = need;
  e.mode = std::move(mode);
  if (chain) {
    e.has_chain = true;
    e.chain = *chain;
  }
  return e;
}

double amount(const RegionAmounts& list, const std::string& name) {
  for (const auto& [n, v] : list)
    if (n == name) return v;
  return NAN;
}

TEST(ContactSolver, ReachSlackKeepsTheHorizontalOffset) {
  auto up = limb_that_rises(0.02);
  EXPECT_NEAR(ContactSolver::reach_slack(up[0], up[1], up[2]).raise, 0.02, 1e-6);
  auto down = limb_that_sinks(0.01);
  EXPECT_NEAR(ContactSolver::reach_slack(down[0], down[1], down[2]).lower, 0.01, 1e-6);
  // End 0.36 m to the side of the root at its height: it can reach 0.48 m up and down.
  const ReachSlack side = ContactSolver::reach_slack({0, 0, 0}, {0.18f, 0.24f, 0}, {0.36f, 0, 0});
  EXPECT_NEAR(side.raise, 0.48, 1e-6);
  EXPECT_NEAR(side.lower, 0.48, 1e-6);
}

TEST(ContactSolver, SolveFrameSharesTheCorrectionBetweenLiftAndLimbs) {
  const auto rises_2cm = limb_that_rises(0.02);
  const auto rises_1cm = limb_that_rises(0.01);
  const auto sinks_1cm = limb_that_sinks(0.01);

  // A guarded region wanting 5 cm whose limb can raise its end 2 cm: 3 cm of lift, 2 in the limb.
  LiftSolve one = ContactSolver::solve_frame({entry("foot.L", 0.05, "guard", &rises_2cm)});
  EXPECT_NEAR(one.lift, 0.03, 1e-6);
  EXPECT_NEAR(amount(one.limb_raise, "foot.L"), 0.02, 1e-6);
  EXPECT_TRUE(one.residual.empty());

  // A pinned region that wants 0 and can sink only 1 cm caps the lift at 1 cm + the float
  // budget, although another region asks for 5 cm more than its limb covers.
  LiftSolve capped = ContactSolver::solve_frame(
      {entry("hand.L", 0.0, "pin", &sinks_1cm), entry("foot.R", 0.06, "guard", &rises_1cm)}, 0.03);
  EXPECT_NEAR(capped.lift, 0.04, 1e-6);
  EXPECT_NEAR(amount(capped.limb_raise, "hand.L"), -0.01, 1e-6);
  EXPECT_NEAR(amount(capped.residual, "hand.L"), -0.03, 1e-6);  // lifted off its target
  EXPECT_NEAR(amount(capped.limb_raise, "foot.R"), 0.01, 1e-6);
  EXPECT_NEAR(amount(capped.residual, "foot.R"), 0.01, 1e-6);   // still short of the floor

  // A region without a chain is lifted by the hips alone and moves no limb.
  LiftSolve chainless = ContactSolver::solve_frame({entry("back", 0.02, "guard", nullptr)});
  EXPECT_NEAR(chainless.lift, 0.02, 1e-9);
  EXPECT_TRUE(chainless.limb_raise.empty());

  // Weights are clamped to [0, 1] and scale the want; weight 0 drops the region.
  auto weighted = [&](double w) {
    ContactPartEntry e = entry("back", 0.02, "guard", nullptr);
    e.weight = w;
    return ContactSolver::solve_frame({e}).lift;
  };
  EXPECT_NEAR(weighted(0.5), 0.01, 1e-9);
  EXPECT_NEAR(weighted(3.0), 0.02, 1e-9);
  EXPECT_EQ(weighted(0.0), 0.0);
  EXPECT_EQ(weighted(-1.0), 0.0);

  // Pulled down only: no lift (never negative), and the limb sinks its end.
  LiftSolve down = ContactSolver::solve_frame({entry("hand.R", -0.025, "pin", &rises_2cm)});
  EXPECT_EQ(down.lift, 0.0);
  EXPECT_NEAR(amount(down.limb_raise, "hand.R"), -0.025, 1e-6);
}

TEST(ContactSolver, TwoBoneIkReachesAndFallsBack) {
  const glm::vec3 a(0, 1, 0);
  // Bent limb reaching a nearer target: lengths kept, end on the target, bend on the old side.
  {
    const glm::vec3 b(0.2f, 0.7f, 0), e(0, 0.4f, 0), target(0.1f, 0.5f, 0.1f);
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, b, e, target);
    ASSERT_TRUE(s.ok);
    EXPECT_NEAR(glm::length(s.b - a), glm::length(b - a), 1e-5);
    EXPECT_NEAR(glm::length(s.c - s.b), glm::length(e - b), 1e-5);
    EXPECT_NEAR(glm::length(s.c - target), 0.0, 1e-5);
    EXPECT_GT(s.b.x, 0.1f);
    EXPECT_NEAR(glm::length(s.residual), 0.0, 1e-6);
  }
  // The middle joint on the line to the target, no bias: it bends toward up x dir ...
  {
    const glm::vec3 b(0.3f, 1, 0), e(0.6f, 1, 0), target(0.5f, 1, 0);
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, b, e, target);
    ASSERT_TRUE(s.ok);
    const glm::vec3 up_x_dir = glm::cross(glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));  // -Z
    EXPECT_GT(glm::dot(s.b - a, up_x_dir), 0.05f);
    EXPECT_NEAR(s.b.y, 1.0f, 1e-5);
  }
  // ... and toward +X when that line is vertical.
  {
    const glm::vec3 b(0, 0.7f, 0), e(0, 0.4f, 0), target(0, 0.5f, 0);
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, b, e, target);
    ASSERT_TRUE(s.ok);
    EXPECT_GT(s.b.x, 0.05f);
    EXPECT_NEAR(s.b.z, 0.0f, 1e-5);
  }
  // A bias tips a straight limb's bend toward it.
  {
    const glm::vec3 b(0, 0.7f, 0), e(0, 0.4f, 0), target(0, 0.5f, 0);
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, b, e, target, {0, 0, -1});
    EXPECT_LT(s.b.z, -0.05f);
  }
  // Beyond reach: stretched to the length less 0.0001 m, the rest is the residual.
  {
    const glm::vec3 b(0, 0.7f, 0), e(0, 0.4f, 0), target(0, 0.0f, 0);
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, b, e, target);
    ASSERT_TRUE(s.ok);
    EXPECT_NEAR(glm::length(s.c - a), 0.6 - 0.0001, 1e-5);
    EXPECT_NEAR(s.residual.y, -(0.4 + 0.0001), 1e-5);
  }
  // Degenerate limbs are refused and nothing moves.
  struct Bad {
    glm::vec3 b, e, target;
  };
  const Bad bad[] = {{{0, 0.7f, 0}, {0, 0.4f, 0}, a}, {a, {0, 0.4f, 0}, {0, 0.5f, 0}}, {{0, 0.7f, 0}, {0, 0.7f, 0}, {0, 0.5f, 0}}};
  for (const Bad& c : bad) {
    TwoBoneSolution s = ContactSolver::two_bone_ik(a, c.b, c.e, c.target);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.b, c.b);
    EXPECT_EQ(s.c, c.e);
    EXPECT_EQ(s.residual, c.target - a);
  }
}

// hips -> thigh -> shin -> foot hanging straight down, the thigh turned a little about Y so its
// Z axis is not a world axis.
struct Leg {
  std::vector<Xform> local;
  std::vector<int> parents{-1, 0, 1, 2};
  Leg() {
    local.push_back(Xform::from(glm::angleAxis(0.3f, glm::vec3(0, 1, 0)), {0, 1.0f, 0}));
    local.push_back(Xform::from(glm::angleAxis(float(PI), glm::vec3(0, 0, 1)), {0.1f, 0, 0}));  // points down
    local.push_back(Xform::translation({0, 0.45f, 0}));
    local.push_back(Xform::translation({0, 0.45f, 0}));
  }
};

TEST(ContactSolver, LimbIkMovesTheEndOntoTheTargetWithItsRotation) {
  for (double pole : {1.0, -1.0}) {
    SCOPED_TRACE(pole);
    Leg leg;
    std::vector<Xform> global = ContactSolver::forward_kinematics(leg.local, leg.parents);
    EXPECT_TRUE(global[3].is_equal_approx(global[0] * leg.local[1] * leg.local[2] * leg.local[3]));
    Xform target = global[3];
    target.origin.y += 0.2f;  // the foot drawn up: the knee must bend
    target.basis = glm::mat3_cast(glm::angleAxis(0.4f, glm::vec3(1, 0, 0)));
    const glm::vec3 bias = global[1].basis[2] * float(pole);
    ContactSolver::apply_limb_ik(leg.local, global, leg.parents, 1, 2, 3, target, pole);
    std::vector<Xform> after = ContactSolver::forward_kinematics(leg.local, leg.parents);
    EXPECT_NEAR(glm::length(after[3].origin - target.origin), 0.0f, 1e-4);
    EXPECT_NEAR(angle_between(after[3].rotation(), target.rotation()), 0.0f, 1e-4);
    // The hips did not move, the bones kept their lengths, and the knee went toward the bias.
    EXPECT_TRUE(after[0].is_equal_approx(global[0]));
    EXPECT_NEAR(glm::length(after[2].origin - after[1].origin), 0.45f, 1e-5);
    const glm::vec3 knee_out = after[2].origin - (after[1].origin + after[3].origin) * 0.5f;
    EXPECT_GT(glm::dot(knee_out, bias), 0.05f);
    for (const Xform& l : leg.local) EXPECT_NEAR(glm::determinant(l.basis), 1.0f, 1e-5);
  }
  // A target on the limb's root is refused: nothing changes.
  Leg leg;
  const std::vector<Xform> before = leg.local;
  std::vector<Xform> global = ContactSolver::forward_kinematics(leg.local, leg.parents);
  ContactSolver::apply_limb_ik(leg.local, global, leg.parents, 1, 2, 3, global[1]);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(leg.local[i].is_equal_approx(before[i]));
}

TEST(LiftFilter, SmoothsWithinItsLimitsAndNeverGoesNegative) {
  LiftFilter f;
  double top_speed = 0.0, prev = 0.0;
  for (int i = 0; i < 240; ++i) {
    const double v = f.step(0.1, 1.0 / 240.0);
    top_speed = std::max(top_speed, (v - prev) * 240.0);
    prev = v;
  }
  EXPECT_LE(top_speed, 1.2 + 1e-9);
  EXPECT_NEAR(f.value, 0.1, 1e-3);  // critically damped: settled within a second, no overshoot
  // Toward a target below the floor it stops at 0 with no downward speed left.
  for (int i = 0; i < 240; ++i) EXPECT_GE(f.step(-0.5, 1.0 / 60.0), 0.0);
  EXPECT_EQ(f.value, 0.0);
  EXPECT_GE(f.velocity, 0.0);
  // No time, no change; a tight acceleration limit bounds each step's change of speed.
  EXPECT_EQ(f.step(1.0, 0.0), 0.0);
  LiftFilter slow;
  slow.max_accel = 2.0;
  slow.step(1.0, 0.01);
  EXPECT_NEAR(slow.velocity, 0.02, 1e-12);
}

TEST(AnatomicalProfile, ReadsProfilesWithTheirDefaults) {
  test::TempDir dir;
  const auto path = dir.write("profiles.json", R"({
    "default": "b",
    "profiles": {
      "a": {"id": "ignored", "label": "A", "tuning": {"clearance_m": 0.01, "ramp_s": "x"},
            "regions": {"foot.L": {"bones": ["foot.L", 7], "chain": ["thigh.L", "shin.L", "foot.L"], "mode": "pin",
                                    "surface_offset_m": 0.02, "volume_scale": 1.5},
                        "back": {}}},
      "b": {"notes": "n", "limb_lengths_m": {"arm": 0.5}, "regions": {"z": {}, "a": {}, "m": {}}}
    }})");
  AnatomicalProfile a = AnatomicalProfile::load_from_file(path.string(), "a");
  EXPECT_EQ(a.id, "a");
  EXPECT_EQ(a.label, "A");
  EXPECT_DOUBLE_EQ(a.tune("clearance_m", 0.005), 0.01);
  EXPECT_DOUBLE_EQ(a.tune("ramp_s", 0.12), 0.12);  // not a number
  EXPECT_DOUBLE_EQ(a.tune("gate_high_m", 0.1), 0.1);
  EXPECT_EQ(a.chain_for("foot.L"), (std::vector<std::string>{"thigh.L", "shin.L", "foot.L"}));
  EXPECT_EQ(a.region("foot.L")->bones, (std::vector<std::string>{"foot.L", "7"}));
  EXPECT_EQ(a.mode_for("foot.L"), "pin");
  EXPECT_DOUBLE_EQ(a.surface_offset_for("foot.L"), 0.03);
  EXPECT_EQ(a.mode_for("back"), "guard");
  EXPECT_DOUBLE_EQ(a.region("back")->volume_scale, 1.0);
  EXPECT_TRUE(a.chain_for("hand.L").empty());
  EXPECT_EQ(a.mode_for("hand.L"), "guard");
  EXPECT_EQ(a.surface_offset_for("hand.L"), 0.0);

  // The catalog's default; the label defaults to the id; regions in file order.
  AnatomicalProfile b = AnatomicalProfile::load_from_file(path.string());
  EXPECT_EQ(b.id, "b");
  EXPECT_EQ(b.label, "b");
  EXPECT_EQ(b.notes, "n");
  EXPECT_EQ(b.limb_lengths_m["arm"], 0.5);
  ASSERT_EQ(b.regions.size(), 3u);
  EXPECT_EQ(b.regions[0].first, "z");
  EXPECT_EQ(b.regions[2].first, "m");

  // An id the catalog lacks: that id and nothing else, no warning.
  console::Capture cap;
  AnatomicalProfile missing = AnatomicalProfile::load_from_file(path.string(), "nope");
  EXPECT_EQ(missing.id, "nope");
  EXPECT_TRUE(missing.regions.empty());
  EXPECT_TRUE(missing.tuning.empty());
  EXPECT_TRUE(cap.warnings().empty());

  // Read without an id, a profile object names itself.
  EXPECT_EQ(AnatomicalProfile::from_dict(Json{{"id", "own"}}).id, "own");
  EXPECT_EQ(AnatomicalProfile::from_dict(Json{{"id", "own"}}, "given").id, "given");
}

TEST(AnatomicalProfile, UnreadableCatalogGivesAnEmptyProfileAndOneWarning) {
  test::TempDir dir;
  const std::string cases[] = {dir.write("bad.json", "{ not json").string(), dir.write("list.json", "[1, 2]").string(),
                               (dir / "absent.json").string()};
  for (const std::string& path : cases) {
    console::Capture cap;
    AnatomicalProfile p = AnatomicalProfile::load_from_file(path, "technical");
    EXPECT_TRUE(p.id.empty() && p.regions.empty() && p.tuning.empty()) << path;
    ASSERT_EQ(cap.warnings().size(), 1u) << path;
    EXPECT_EQ(cap.warnings()[0], "AnatomicalProfile: perfil ilegível em " + path);
  }
}

TEST(AnatomicalProfile, ShippedCatalogFitsTheStandardRig) {
  const auto rig_path = paths::packaged("game/data/avatar/standard_rig_v1.json");
  ASSERT_TRUE(rig_path);
  const auto rig = json::load_object(*rig_path);
  ASSERT_TRUE(rig);
  std::set<std::string> bones;
  for (const auto& b : json::get_array(*rig, "bones")) bones.insert(json::get_str(b, "name"));

  const auto catalog_path = paths::packaged(AnatomicalProfile::DEFAULT_PATH);
  ASSERT_TRUE(catalog_path);
  const auto catalog = json::load_object(*catalog_path);
  ASSERT_TRUE(catalog);
  const Json profiles = json::get_object(*catalog, "profiles");
  ASSERT_TRUE(profiles.contains(json::get_str(*catalog, "default")));

  // Every region a contact label can reach, in the default profile and in every other.
  std::set<std::string> reachable;
  for (const auto& [alias, regions] : AnatomicalParts::PART_ALIASES) reachable.insert(regions.begin(), regions.end());
  EXPECT_EQ(reachable.size(), 12u);
  for (auto it = profiles.begin(); it != profiles.end(); ++it) {
    SCOPED_TRACE(it.key());
    AnatomicalProfile p = AnatomicalProfile::load_from_file(AnatomicalProfile::DEFAULT_PATH, it.key());
    for (const std::string& r : reachable) EXPECT_TRUE(p.region(r)) << r;
    for (const auto& [name, region] : p.regions) {
      EXPECT_FALSE(region.bones.empty()) << name;
      for (const auto& b : region.bones) EXPECT_TRUE(bones.count(b)) << name << ": " << b;
      EXPECT_TRUE(region.chain.empty() || region.chain.size() == 3u) << name;
      for (const auto& b : region.chain) EXPECT_TRUE(bones.count(b)) << name << ": " << b;
    }
    for (const char* key : {"clearance_m", "ramp_s", "gate_high_m", "gate_speed_mps", "float_budget",
                            "lift_pen_budget", "lift_float_budget", "lift_max_speed", "lift_max_accel", "lift_stiffness"})
      EXPECT_TRUE(json::is_number(p.tuning.value(key, Json()))) << key;
  }

  // Every avatar base that names a contact profile names one of these.
  const auto parts_path = paths::packaged("game/data/avatar/avatar_parts_v1.json");
  ASSERT_TRUE(parts_path);
  const auto parts = json::load_object(*parts_path);
  ASSERT_TRUE(parts);
  int named = 0;
  const Json bases = json::get_object(*parts, "bases");
  for (auto it = bases.begin(); it != bases.end(); ++it) {
    const std::string profile = json::get_str(it.value(), "contact_profile");
    if (profile.empty()) continue;
    ++named;
    EXPECT_TRUE(profiles.contains(profile)) << it.key() << " names " << profile;
  }
  EXPECT_GT(named, 0);
}

}  // namespace
}  // namespace zel
