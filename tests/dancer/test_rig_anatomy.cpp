// Joint limits of the mentor's rig (RigAnatomy): frames per joint and side from a rest pose, the
// hinge axis read from a bent rest, measures that read back the angles poses were composed from,
// violations of the hard and warning ranges, segment lengths and bone scale, and a clear error
// without the limits file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "dancer/rig_anatomy.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"
#include "mentor_models.hpp"
#include "rig_fixture.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// The standard rig's rest pose, after an edit of its local rests.
Pose standard_rest(const std::function<void(Skeleton&)>& edit = {}) {
  Skeleton sk;
  test::build_bones(sk, test::standard_bones());
  if (edit) edit(sk);
  return PoseSampler::from_model(sk)->rest_pose();
}

const PoseSampler& generated() {
  static auto model = test::load_variant("anatomico_v2");
  static auto sampler = PoseSampler::from_model(*model);
  return *sampler;
}

TEST(RigAnatomy, JointsAreUnsidedWhenTheirBonesExistAsWrittenElsePerSide) {
  const RigAnatomy anatomy(standard_rest());
  ASSERT_TRUE(anatomy.status().ok) << anatomy.status().error;
  struct Row {
    const char* key;
    const char* prox;  // "" when the key must not exist
    const char* dist;
  } rows[] = {{"coluna", "hips", "chest"},         {"coluna.L", "", ""},
              {"cotovelo.L", "upper_arm.L", "forearm.L"}, {"cotovelo.R", "upper_arm.R", "forearm.R"},
              {"cotovelo", "", ""},                {"quadril.R", "hips", "thigh.R"},
              {"tornozelo.L", "shin.L", "foot.L"}};
  for (const Row& r : rows) {
    const JointFrame* f = anatomy.frame(r.key);
    if (!*r.prox) {
      EXPECT_FALSE(f) << r.key;
      continue;
    }
    ASSERT_TRUE(f) << r.key;
    EXPECT_EQ(f->prox, r.prox);
    EXPECT_EQ(f->dist, r.dist);
  }
  EXPECT_EQ(anatomy.segments().at("braco.L").a, "upper_arm.L");
  EXPECT_NEAR(anatomy.segments().at("coxa.R").rest, 0.46, 1e-5);
}

TEST(RigAnatomy, AHingeBentAtRestFlexesAboutItsBendStraightOnesAboutX) {
  // The file's sign for the knee is -1 here; a bent rest overrides it.
  Json limits = RigAnatomy::load_limits().value();
  limits["flexion_sign"]["joelho"] = -1;
  struct Case {
    const char* name;
    float rest_bend;  // knee bend at rest, degrees
    double offset, sign;
  } cases[] = {{"straight", 0.0f, 0.0, -1.0}, {"within_3_degrees", 2.5f, 0.0, -1.0}, {"bent_20", 20.0f, 20.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pose rest = standard_rest([&](Skeleton& sk) {
      for (const char* shin : {"shin.L", "shin.R"}) {
        const int b = sk.find_bone(shin);
        Xform r = sk.bone_rest(b);
        r.basis = glm::mat3_cast(test::turn_deg(c.rest_bend, {1, 0, 0})) * r.basis;
        sk.set_bone_rest(b, r);
      }
    });
    const RigAnatomy anatomy(rest, limits);
    const JointFrame* knee = anatomy.frame("joelho.L");
    ASSERT_TRUE(knee);
    EXPECT_NEAR(knee->offset, c.offset, 1e-3);
    EXPECT_EQ(knee->sign, c.sign);
    // Straight or nearly so: the skeleton's +X seen from the thigh; bent: the bend's axis, which
    // for this bend is that same line.
    EXPECT_GT(std::fabs(glm::dot(knee->axis, glm::vec3(1, 0, 0))), 0.9999f);
    EXPECT_NEAR(anatomy.measure_joint(rest, "joelho.L").flexion, c.offset, 1e-3);
  }
}

struct AngleCase {
  const char* joint;
  double flexion, lateral, twist;
};

class RigAnatomyMeasure : public ::testing::TestWithParam<AngleCase> {};

TEST_P(RigAnatomyMeasure, ReadsBackTheAnglesAPoseWasComposedFrom) {
  const AngleCase& c = GetParam();
  const PoseSampler& s = generated();
  const RigAnatomy anatomy(s.rest_pose());
  ASSERT_TRUE(anatomy.frame(c.joint));
  const Pose pose = anatomy.compose(s.bone_names(), s.parents(), s.rests(), {{c.joint, {c.flexion, c.lateral, c.twist}}});
  const JointMeasure m = anatomy.measure_joint(pose, c.joint);
  EXPECT_NEAR(m.flexion, c.flexion, 0.05);
  EXPECT_NEAR(m.lateral, c.lateral, 0.05);
  EXPECT_NEAR(m.twist, c.twist, 0.05);
  const JointFrame& f = *anatomy.frame(c.joint);
  const double phi = deg_to_rad((c.flexion - f.offset) * f.sign), lambda = deg_to_rad(c.lateral);
  EXPECT_NEAR(m.swing, rad_to_deg(std::acos(std::cos(phi) * std::cos(lambda))), 0.05);
  // Bones below follow the edited one; the origin of the edited bone stays where it was.
  const Pose rest = s.rest_pose();
  EXPECT_LT(glm::length(pose.at(f.dist).origin - rest.at(f.dist).origin), 1e-5f);
  // The rest itself measures the rest flexion and nothing else.
  const JointMeasure at_rest = anatomy.measure_joint(rest, c.joint);
  EXPECT_NEAR(at_rest.flexion, f.offset, 1e-3);
  EXPECT_NEAR(at_rest.lateral, 0.0, 1e-3);
  EXPECT_NEAR(at_rest.twist, 0.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Joints, RigAnatomyMeasure,
                         ::testing::Values(AngleCase{"cotovelo.L", 60, 0, 0}, AngleCase{"cotovelo.R", 45, 10, -20},
                                           AngleCase{"joelho.L", 90, -5, 15}, AngleCase{"joelho.R", 130, 3, -8},
                                           AngleCase{"coluna", 30, 10, 20}, AngleCase{"tornozelo.L", -20, 5, 0},
                                           AngleCase{"quadril.R", 70, 20, -10}, AngleCase{"pescoco", -15, -25, 60}),
                         [](const auto& info) {
                           std::string n = info.param.joint;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n + "_" + std::to_string(info.index);
                         });

TEST(RigAnatomy, AValueOutsideBothRangesIsOneHardViolation) {
  const RigAnatomy anatomy(standard_rest());
  // joelho flexion: hard [-5, 160], warn [0, 150]; its swing is not limited.
  struct Row {
    double flexion;
    const char* level;  // "" for none
    double excess;
  } rows[] = {{100, "", 0}, {155, "warn", 5}, {170, "hard", 10}, {-3, "warn", 3}, {-10, "hard", 5}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.flexion);
    JointMeasure m;
    m.flexion = r.flexion;
    m.swing = 175.0;
    const auto v = anatomy.violations({{"joelho.L", m}});
    if (!*r.level) {
      EXPECT_TRUE(v.empty());
      continue;
    }
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].joint, "joelho.L");
    EXPECT_EQ(v[0].metric, "flexion");
    EXPECT_EQ(v[0].level, r.level);
    EXPECT_EQ(v[0].value, r.flexion);
    EXPECT_NEAR(v[0].excess, r.excess, 1e-9);
  }
  // Every limited measure of every joint is checked: a wild pose breaks several at once.
  const PoseSampler& s = generated();
  const RigAnatomy full(s.rest_pose());
  const Pose wild = full.compose(s.bone_names(), s.parents(), s.rests(),
                                 {{"joelho.L", {175, 30, 0}}, {"cotovelo.R", {90, 0, 120}}});
  const auto v = full.violations(full.measure(wild));
  auto has = [&](const char* joint, const char* metric) {
    return std::any_of(v.begin(), v.end(), [&](const LimitViolation& x) { return x.joint == joint && x.metric == metric && x.level == "hard"; });
  };
  EXPECT_TRUE(has("joelho.L", "flexion"));
  EXPECT_TRUE(has("joelho.L", "lateral"));
  EXPECT_TRUE(has("cotovelo.R", "twist"));
  EXPECT_FALSE(has("cotovelo.L", "twist"));
}

TEST(RigAnatomy, SegmentLengthsAndBoneScaleAreMeasuredAgainstTheRest) {
  const Pose rest = standard_rest();
  const RigAnatomy anatomy(rest);
  Pose pose = rest;
  // The forearm and everything below it moved 2 cm out along the arm.
  for (const char* bone : {"forearm.L", "hand.L"}) pose.find(bone)->origin += glm::vec3(0.02f, 0.0f, 0.0f);
  pose.find("shin.R")->basis *= 1.1f;
  const auto errors = anatomy.segment_errors(pose);
  EXPECT_NEAR(errors.at("braco.L"), 0.02, 1e-5);
  EXPECT_NEAR(errors.at("antebraco.L"), 0.0, 1e-5);
  EXPECT_NEAR(errors.at("braco.R"), 0.0, 1e-5);
  EXPECT_NEAR(RigAnatomy::max_scale_error(pose), 0.1, 1e-5);
  EXPECT_NEAR(RigAnatomy::max_scale_error(rest), 0.0, 1e-5);
}

TEST(RigAnatomy, WithoutTheLimitsFileTheStatusSaysSo) {
  const Pose rest = standard_rest();
  test::TempDir root;
  root.write("game/data/rig/tavico_anatomical_limits_v1.json", R"({"segments": {}})");  // no joints
  test::RootGuard guard(root.path());
  const RigAnatomy anatomy(rest);
  EXPECT_FALSE(anatomy.status().ok);
  EXPECT_NE(anatomy.status().error.find("tavico_anatomical_limits_v1.json"), std::string::npos) << anatomy.status().error;
  EXPECT_TRUE(anatomy.frames().empty());
  std::string why;
  EXPECT_FALSE(RigAnatomy::load_limits("game/data/rig/absent.json", &why));
  EXPECT_NE(why.find("absent.json"), std::string::npos);
}

}  // namespace
}  // namespace zel
