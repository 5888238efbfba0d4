// The anticipation modifier in the technical body's skeleton (standing at rest): what a pass
// writes and reports, when it stays silent, how it takes the frame's time step and the spin sign,
// and the bodies it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "anticipation_fixture.hpp"
#include "core/console.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/math/rotation.hpp"

namespace zel {
namespace {

constexpr double FRAME = 1.0 / 60.0;
// The tests need this packaged profile to move some part of the body by more than 5 cm and to
// leave "shoulder.L" alone.
const char* DROP = "ch1.bridge.zel.idle.zel.six_step";

// Do not copy or move it once built: the listener holds a pointer to this object.
struct Dancer {
  std::unique_ptr<Node3D> model;
  // This pointer and the modifier's point into objects owned by the model, so they are valid only
  // while the model lives.
  Skeleton* skeleton = nullptr;
  AnticipationModifier* mod = nullptr;
  std::shared_ptr<AnticipationLayer> layer = std::make_shared<AnticipationLayer>(test::packaged_layer());
  std::vector<AnticipationInfo> heard;
  // Declared last so that it is destroyed first, which ends the connection before the list it
  // writes to and the model are gone.
  ScopedConnection listening;

  Dancer() {
    model = test::technical_model();
    skeleton = model->find_first<Skeleton>();
    // Passes then run only when a test asks for one, which is what makes counting the reports
    // meaningful.
    skeleton->set_modifier_update_mode(UpdateMode::manual);
    mod = skeleton->add_modifier(std::make_unique<AnticipationModifier>());
    // Shared with the test, so changes made through the layer here reach the next pass.
    mod->layer = layer;
    EXPECT_TRUE(mod->set_body(*skeleton, PoseSampler::collect_mesh_points(*model)));
    listening = mod->applied.connect([this](const AnticipationInfo& info) { heard.push_back(info); });
  }
  // The animated pose before any modifier, indexed by bone as the rig expects.
  RigPose base_local() const {
    RigPose out;
    for (int b = 0; b < skeleton->bone_count(); ++b) out.push_back(skeleton->bone_base_pose(b).to_xform());
    return out;
  }
};

TEST(AnticipationModifier, APassPosesTheBodyAndReportsWhatItDid) {
  Dancer d;
  EXPECT_EQ(d.mod->name(), "Anticipation");
  ASSERT_TRUE(test::hold_full_prep(*d.layer, DROP));
  const RigPose animated = d.base_local();
  const int shoulder = d.skeleton->find_bone("shoulder.L");
  const glm::quat shoulder_before = d.skeleton->bone_base_pose(shoulder).rotation;

  d.skeleton->advance_modifiers(FRAME);

  // The skeleton shows what the rig makes of the animated pose on a first, stateful frame.
  AnticipationRigState fresh;
  // Repeats the pass outside the modifier. The results agree because both start from an empty
  // state and use the same mix, time step and spin sign.
  const auto want = d.mod->rig->apply(animated, d.layer->mix(), 1.0f, &fresh, FRAME);
  // A scale of 0 would show the animated pose and let the comparison pass without proving
  // anything.
  ASSERT_GT(want.scale, 0.0f);
  for (int b = 0; b < d.skeleton->bone_count(); ++b) {
    SCOPED_TRACE(d.skeleton->bone_name(b));
    const Xform shown = d.skeleton->bone_pose(b);
    // The tolerance covers the trip from the rig's matrices to the skeleton's quaternions and
    // back.
    EXPECT_TRUE(shown.is_equal_approx(want.local[std::size_t(b)], 2e-5f));
    EXPECT_EQ(d.skeleton->bone_pose_scale(b), d.skeleton->bone_base_pose(b).scale);
  }
  // A bone the preparation leaves alone is not rewritten.
  EXPECT_EQ(d.skeleton->bone_pose_rotation(shoulder), shoulder_before);

  ASSERT_EQ(d.heard.size(), 1u);
  ASSERT_TRUE(d.mod->last);
  const AnticipationInfo& info = d.heard[0];
  EXPECT_EQ(info.seqs, std::vector<std::int64_t>{1});
  EXPECT_DOUBLE_EQ(info.weight, 1.0);
  EXPECT_DOUBLE_EQ(info.scale, want.scale);
  EXPECT_NEAR(info.offset_m, want.offset_m, 1e-6);
  EXPECT_GT(info.offset_m, 0.05);
  EXPECT_EQ(info.lock_shift_m, want.lock_shift_m);
  EXPECT_EQ(info.floor_excess_m, 0.0);
  EXPECT_EQ(d.mod->last->seqs, info.seqs);
  EXPECT_FALSE(d.mod->rig_state.empty());
}

// Clearing the state matters for the next preparation, which must not inherit the scale, locks or
// foot heights of the last one.
TEST(AnticipationModifier, AnEmptyMixForgetsTheStateAndSaysNothing) {
  Dancer d;
  ASSERT_TRUE(test::hold_full_prep(*d.layer, DROP));
  d.skeleton->advance_modifiers(FRAME);
  ASSERT_EQ(d.heard.size(), 1u);
  d.layer->clear();
  d.skeleton->advance_modifiers(FRAME);
  EXPECT_EQ(d.heard.size(), 1u);
  EXPECT_FALSE(d.mod->last);
  EXPECT_TRUE(d.mod->rig_state.empty());
  // Zero tolerance: with nothing to prepare, the pass must leave no trace of the earlier pose.
  for (int b = 0; b < d.skeleton->bone_count(); ++b)
    EXPECT_TRUE(d.skeleton->bone_pose(b).is_equal_approx(d.skeleton->bone_base_pose(b).to_xform(), 0.0f));
}

TEST(AnticipationModifier, WithoutALayerOrARigThePassDoesNothing) {
  Dancer d;
  ASSERT_TRUE(test::hold_full_prep(*d.layer, DROP));
  d.skeleton->advance_modifiers(FRAME);
  ASSERT_TRUE(d.mod->last);
  // Kept to be put back below, so that the second half lacks only the layer.
  auto rig = d.mod->rig;
  d.mod->rig = nullptr;
  d.skeleton->advance_modifiers(FRAME);
  EXPECT_FALSE(d.mod->last);
  d.mod->rig = rig;
  d.mod->layer = nullptr;
  d.skeleton->advance_modifiers(FRAME);
  EXPECT_FALSE(d.mod->last);
  EXPECT_EQ(d.heard.size(), 1u);
}

TEST(AnticipationModifier, AZeroTimeStepStillRunsAStatefulFrame) {
  Dancer d;
  ASSERT_TRUE(test::hold_full_prep(*d.layer, DROP));
  // No time passes here, yet heights and scale must be stored, because the next frame works from
  // them.
  d.skeleton->force_update();
  ASSERT_TRUE(d.mod->last);
  EXPECT_TRUE(d.mod->rig_state.has_heights);
  EXPECT_TRUE(d.mod->rig_state.has_scale);
}

TEST(AnticipationModifier, TheSpinSignTurnsATwistThatFollowsTheSpin) {
  float yaw[2];
  for (int i = 0; i < 2; ++i) {
    // A new body for each sign, so no ramp from the first run limits the second.
    Dancer d;
    d.mod->spin_sign = i == 0 ? 1.0f : -1.0f;
    AnticipationProfile spin;
    // The 12 is the twist that follows the spin; the plain twist before it stays 0, so the sign
    // alone decides the direction.
    spin.torso.push_back({"chest", 0, 0, 12, 0});
    d.layer->profiles["spin"] = std::make_shared<const AnticipationProfile>(spin);
    ASSERT_TRUE(test::hold_full_prep(*d.layer, "spin"));
    const int chest = d.skeleton->find_bone("chest");
    const glm::quat before = d.skeleton->bone_base_pose(chest).rotation;
    d.skeleton->advance_modifiers(FRAME);
    ASSERT_TRUE(d.mod->last);
    // At a lower scale the chest would turn less than 12 degrees and the yaw checks would fail for
    // another reason.
    ASSERT_FLOAT_EQ(float(d.mod->last->scale), 1.0f);
    // The turn relative to the animated rotation, so the chest's own pose does not enter the
    // angle.
    yaw[i] = glm::degrees(euler_yxz(glm::inverse(before) * d.skeleton->bone_pose_rotation(chest)).y);
  }
  EXPECT_NEAR(yaw[0], 12.0f, 1e-3f);
  EXPECT_NEAR(yaw[1], -12.0f, 1e-3f);
}

TEST(AnticipationModifier, ABodyTheRigRefusesLeavesTheModifierInactive) {
  Skeleton skeleton;
  // Lacks "hips" and the limb bones, without which the rig cannot be created.
  for (const char* bone : {"root", "pelvis", "chest"}) skeleton.add_bone(bone);
  AnticipationModifier mod;
  console::Capture capture;
  EXPECT_FALSE(mod.set_body(skeleton, MeshPoints()));
  EXPECT_FALSE(mod.active);
  EXPECT_FALSE(mod.rig);
  EXPECT_EQ(capture.warnings().size(), 1u);
}

}  // namespace
}  // namespace zel
