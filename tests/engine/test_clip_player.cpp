// Clip player: libraries, play, cross-fades, holds, seeks, root motion, path resolution and the
// frame order it shares with the skeleton's modifier pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/rig.hpp"
#include "engine/anim/skeleton_modifier.hpp"
#include "engine/math/rotation.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

const glm::vec3 Y(0, 1, 0);
constexpr double BPM = 95.0;
constexpr double FRAME = 1.0 / 60.0;

float yaw_of(const glm::quat& q) { return euler_yxz(q).y; }

// The dancer's layout: Model with Armature/Skeleton (the standard rig) and the player beside
// Armature, its root node being Model.
struct Stage {
  SceneTree tree;
  Node3D* model = nullptr;
  Skeleton* skel = nullptr;
  ClipPlayer* player = nullptr;
  std::shared_ptr<ClipLibrary> lib = std::make_shared<ClipLibrary>();
  int applied = 0;

  Stage() {
    model = tree.root()->make_child<Node3D>("Model");
    skel = model->make_child<Node3D>("Armature")->make_child<Skeleton>();
    auto rig = paths::packaged(std::string(STANDARD_RIG_PATH));
    EXPECT_TRUE(rig && load_rig_file(*skel, *rig).ok);
    player = model->make_child<ClipPlayer>();
    player->set_root_motion_track("Armature/Skeleton:root");
    player->set_default_library(lib);
    player->applied.connect([this] { ++applied; });
  }
  int bone(const char* name) const { return skel->find_bone(name); }
  float yaw(const char* name) const { return yaw_of(skel->bone_pose_rotation(bone(name))); }
  // A clip turning `bone` about +Y linearly through the given (time, yaw) keys.
  std::shared_ptr<Clip> add_yaw_clip(const std::string& id, double length, LoopMode loop, const char* bone,
                                     std::vector<std::pair<double, float>> keys) {
    auto c = std::make_shared<Clip>(id, length);
    c->loop_mode = loop;
    auto t = c->add_track(TrackType::rotation, std::string("Armature/Skeleton:") + bone);
    for (auto [time, y] : keys) c->track(t).insert_key(time, glm::angleAxis(y, Y));
    lib->add(id, c);
    return c;
  }
};

TEST(ClipPlayerTest, LibrariesAndIds) {
  Stage s;
  s.add_yaw_clip("idle", 1, LoopMode::linear, "hips", {{0, 0}});
  auto extra = std::make_shared<ClipLibrary>();
  extra->add("wave", std::make_shared<Clip>("wave", 2));
  s.player->add_library("tavico", extra);
  EXPECT_TRUE(s.player->has_animation("idle"));
  EXPECT_TRUE(s.player->has_animation("tavico/wave"));
  EXPECT_FALSE(s.player->has_animation("wave"));
  EXPECT_EQ(s.player->animation_list(), (std::vector<std::string>{"idle", "tavico/wave"}));
  EXPECT_EQ(s.player->library_names(), (std::vector<std::string>{"", "tavico"}));
  EXPECT_EQ(s.player->default_library(), s.lib);
  EXPECT_TRUE(s.player->remove_library(""));
  EXPECT_FALSE(s.player->has_animation("idle"));
  EXPECT_EQ(s.player->default_library(), nullptr);
  console::Capture cap;
  EXPECT_FALSE(s.player->play("idle"));
  EXPECT_TRUE(cap.contains("ClipPlayer: clipe ausente: idle"));
  EXPECT_FALSE(s.player->is_playing());
}

TEST(ClipPlayerTest, CrossFadeFollowsItsLinearWeight) {
  Stage s;
  s.add_yaw_clip("a", 1, LoopMode::linear, "hips", {{0, 0.0f}});
  auto a = s.lib->get("a");
  a->track(a->add_track(TrackType::rotation, "Armature/Skeleton:head")).insert_key(0, glm::angleAxis(0.5f, Y));
  s.add_yaw_clip("b", 1, LoopMode::linear, "hips", {{0, 1.0f}});
  s.player->play("a");
  s.player->advance(FRAME);
  EXPECT_NEAR(s.yaw("head"), 0.5f, 1e-5f);
  s.player->play("b", 0.5);
  EXPECT_TRUE(s.player->is_fading());
  for (int i = 1; i <= 6; ++i) {
    s.player->advance(0.1);
    float w = std::min(1.0f, 0.2f * i);
    SCOPED_TRACE(i);
    EXPECT_NEAR(s.yaw("hips"), 1.0f * w, 1e-4f);
    // b has no head track: the head fades from a's pose back to its rest.
    EXPECT_NEAR(s.yaw("head"), 0.5f * (1 - w), 1e-4f);
  }
  EXPECT_FALSE(s.player->is_fading());
  // The weight runs on unscaled seconds: a fast clip fades just as long.
  s.player->speed_scale = 4.0;
  s.player->play("a", 0.5);
  s.player->advance(0.25);
  EXPECT_NEAR(s.yaw("hips"), 0.5f, 1e-4f);
}

TEST(ClipPlayerTest, NonLoopingClipHoldsItsLastPose) {
  Stage s;
  s.add_yaw_clip("rise", 1, LoopMode::none, "hips", {{0, 0.0f}, {1, 1.0f}});
  s.player->play("rise");
  s.tree.process_frame(0.6);
  EXPECT_TRUE(s.player->is_playing());
  EXPECT_EQ(s.player->current_animation(), "rise");
  EXPECT_NEAR(s.yaw("hips"), 0.6f, 1e-5f);
  s.tree.process_frame(0.6);
  EXPECT_FALSE(s.player->is_playing());
  EXPECT_EQ(s.player->current_animation(), "");
  EXPECT_EQ(s.player->assigned_animation(), "rise");
  EXPECT_DOUBLE_EQ(s.player->current_position(), 1.0);
  EXPECT_NEAR(s.yaw("hips"), 1.0f, 1e-5f);
  EXPECT_EQ(s.applied, 2);
  // Later frames apply nothing; the modifier passes keep showing the last pose.
  for (int i = 0; i < 10; ++i) s.tree.process_frame(FRAME);
  EXPECT_EQ(s.applied, 2);
  EXPECT_NEAR(s.yaw("hips"), 1.0f, 1e-5f);
  // Running backwards stops at the start.
  s.player->play("rise", -1, -1.0);
  EXPECT_DOUBLE_EQ(s.player->current_position(), 1.0);
  s.player->advance(2.0);
  EXPECT_FALSE(s.player->is_playing());
  EXPECT_NEAR(s.yaw("hips"), 0.0f, 1e-5f);
  // A clip that ends before its cross-fade would have finished holds its own last pose, not a
  // mix with the pose it faded from.
  s.add_yaw_clip("turned", 1, LoopMode::linear, "hips", {{0, -1.0f}});
  s.player->play("turned");
  s.player->advance(FRAME);
  s.player->play("rise", 2.0);
  s.player->advance(0.5);
  EXPECT_NEAR(s.yaw("hips"), -1.0f + (0.5f + 1.0f) * 0.25f, 1e-4f);  // weight 0.5 s / 2 s
  s.player->advance(0.6);
  EXPECT_FALSE(s.player->is_playing());
  EXPECT_FALSE(s.player->is_fading());
  for (int i = 0; i < 3; ++i) s.tree.process_frame(FRAME);
  EXPECT_NEAR(s.yaw("hips"), 1.0f, 1e-5f);
}

TEST(ClipPlayerTest, LoopingClipWrapsAndKeepsPlaying) {
  Stage s;
  s.add_yaw_clip("spin", 2, LoopMode::linear, "hips", {{0, 0.0f}, {1, 1.0f}});
  s.player->play("spin");
  s.player->advance(2.5);
  EXPECT_TRUE(s.player->is_playing());
  EXPECT_NEAR(s.player->current_position(), 0.5, 1e-12);
  EXPECT_NEAR(s.yaw("hips"), 0.5f, 1e-5f);
  s.player->advance(1.0);  // 1.5: halfway back from the last key to the first across the seam
  EXPECT_NEAR(s.yaw("hips"), 0.5f, 1e-5f);
  // Playing the clip that is already playing continues it.
  s.player->play("spin");
  EXPECT_NEAR(s.player->current_position(), 1.5, 1e-12);
}

TEST(ClipPlayerTest, SeekAppliesAtOnceAndFiresApplied) {
  Stage s;
  s.add_yaw_clip("turn", 1, LoopMode::none, "hips", {{0, 0.0f}, {1, 1.0f}});
  s.player->play("turn");
  s.player->seek(0.5, true);
  EXPECT_EQ(s.applied, 1);
  EXPECT_NEAR(s.yaw("hips"), 0.5f, 1e-5f);
  s.player->seek(0.25);  // no application
  EXPECT_EQ(s.applied, 1);
  EXPECT_NEAR(s.yaw("hips"), 0.5f, 1e-5f);
  EXPECT_DOUBLE_EQ(s.player->current_position(), 0.25);
  s.player->seek(7.0, true);  // clamped to the end
  EXPECT_EQ(s.applied, 2);
  EXPECT_DOUBLE_EQ(s.player->current_position(), 1.0);
  // A seek shows at once in the pose readers get, before any modifier pass.
  EXPECT_NEAR(s.yaw("hips"), 1.0f, 1e-5f);
}

TEST(ClipPlayerTest, EveryApplicationWritesEveryBone) {
  Stage s;
  // The clip animates hips and the root bone, nothing else.
  auto c = s.add_yaw_clip("walk", 1, LoopMode::linear, "hips", {{0, 0.3f}});
  c->track(c->add_track(TrackType::rotation, "Armature/Skeleton:root")).insert_key(0, glm::angleAxis(2.0f, Y));
  c->track(c->add_track(TrackType::position, "Armature/Skeleton:root")).insert_key(0, glm::vec3(4, 0, 4));
  c->track(c->add_track(TrackType::position, "Armature/Skeleton:hips")).insert_key(0, glm::vec3(0, 0.8f, 0.1f));
  int hand = s.bone("hand.L");
  s.skel->set_bone_pose_rotation(hand, glm::angleAxis(1.0f, Y));
  s.skel->set_bone_pose_position(hand, glm::vec3(9, 9, 9));
  s.player->play("walk");
  s.tree.process_frame(FRAME);
  // Untracked bones are back at rest, the root-motion bone too, tracked bones follow the clip
  // (a missing scale track gives the rest scale).
  EXPECT_TRUE(s.skel->bone_pose(hand).is_equal_approx(s.skel->bone_rest(hand), 1e-6f));
  EXPECT_TRUE(s.skel->bone_pose(s.bone("root")).is_equal_approx(s.skel->bone_rest(s.bone("root")), 1e-6f));
  EXPECT_NEAR(s.yaw("hips"), 0.3f, 1e-5f);
  EXPECT_NEAR(s.skel->bone_pose_position(s.bone("hips")).y, 0.8f, 1e-6f);
  EXPECT_NEAR(s.skel->bone_pose_scale(s.bone("hips")).x, 1.0f, 1e-6f);
}

// Root motion of a four-beat looping clip played in beats (speed bpm / 60): the root walks 0.25 m
// along +Z and turns 0.1 rad per beat, so it ends each loop turned 0.4 rad from where it started.
// A body that follows the reports the way the dancer does (rotation *= delta; position +=
// (accumulator^-1 * rotation) * delta) walks each loop along the heading it has when the loop
// begins, without a jump at the seam, and the accumulator stays the clip's own root rotation.
TEST(ClipPlayerTest, RootMotionAcrossTheLoopSeamInBeats) {
  Stage s;
  auto c = std::make_shared<Clip>("toprock", 4.0);
  c->loop_mode = LoopMode::linear;
  auto rot = c->add_track(TrackType::rotation, "Armature/Skeleton:root");
  auto pos = c->add_track(TrackType::position, "Armature/Skeleton:root");
  for (int k = 0; k <= 4; ++k) {
    c->track(rot).insert_key(k, glm::angleAxis(0.1f * k, Y));
    c->track(pos).insert_key(k, glm::vec3(0, 0, 0.25f * k));
  }
  s.lib->add("toprock", c);
  s.player->speed_scale = BPM / 60.0;
  s.player->play("toprock");
  glm::quat body_rot(1, 0, 0, 0);
  glm::vec3 body_pos(0.0f);
  float turned = 0.0f;
  float biggest_step = 0.0f;
  const int frames = 500;  // 500/60 s = 13.19 beats: three seams crossed
  for (int i = 0; i < frames; ++i) {
    s.tree.process_frame(FRAME);
    body_rot = glm::normalize(body_rot * s.player->root_motion_rotation());
    body_pos += (glm::inverse(s.player->root_motion_rotation_accumulator()) * body_rot) *
                s.player->root_motion_position();
    turned += yaw_of(s.player->root_motion_rotation());
    biggest_step = std::max(biggest_step, glm::length(s.player->root_motion_position()));
    // The root bone itself stays at rest.
    ASSERT_TRUE(s.skel->bone_pose(s.bone("root")).is_equal_approx(s.skel->bone_rest(s.bone("root")), 1e-6f));
  }
  const double beats = frames * FRAME * BPM / 60.0;
  const double phase = std::fmod(beats, 4.0);
  EXPECT_NEAR(s.player->current_position(), phase, 1e-9);
  EXPECT_NEAR(turned, 0.1 * beats, 1e-4);
  EXPECT_NEAR(yaw_of(body_rot), wrap_angle(0.1 * beats), 1e-4);
  EXPECT_NEAR(yaw_of(s.player->root_motion_rotation_accumulator()), 0.1 * phase, 1e-4);
  // Loop k (from 0) runs along the heading 0.4 k rad.
  glm::vec3 want(0.0f);
  for (int loop = 0; loop * 4.0 < beats; ++loop) {
    const double walked = 0.25 * std::min(4.0, beats - loop * 4.0);
    want += glm::angleAxis(0.4f * loop, Y) * glm::vec3(0, 0, static_cast<float>(walked));
  }
  EXPECT_NEAR(body_pos.x, want.x, 1e-4f);
  EXPECT_NEAR(body_pos.z, want.z, 1e-4f);
  EXPECT_NEAR(body_pos.y, 0.0f, 1e-6f);
  EXPECT_LE(biggest_step, 0.25f * BPM / 60.0 / 60.0 + 1e-5f);
}

// Jumps across the seam of a clip whose root turns 0.4 rad per loop: the motion is given in the
// space of the loop the jump lands in (the accumulator's), so the part on the other side of the
// seam is turned by the loop's turn; landing exactly on 0 stays in the same loop.
TEST(ClipPlayerTest, RootMotionOfATurningLoopAcrossTheSeam) {
  Stage s;
  auto c = std::make_shared<Clip>("turn_walk", 4.0);
  c->loop_mode = LoopMode::linear;
  auto rot = c->add_track(TrackType::rotation, "Armature/Skeleton:root");
  auto pos = c->add_track(TrackType::position, "Armature/Skeleton:root");
  for (int k = 0; k <= 4; ++k) {
    c->track(rot).insert_key(k, glm::angleAxis(0.1f * k, Y));
    c->track(pos).insert_key(k, glm::vec3(0, 0, 0.25f * k));
  }
  s.lib->add("turn_walk", c);
  const float sn = 0.025f * std::sin(0.4f), cs = 0.025f * std::cos(0.4f);
  struct Case {
    double from, to;
    glm::vec3 want;
    float want_acc_yaw;
  } cases[] = {
      {3.9, 0.1, {-sn, 0, cs + 0.025f}, 0.01f},       // forward over the seam
      {0.1, 3.9, {-sn, 0, -cs - 0.025f}, 0.39f},      // backward over the seam
      {0.5, 0.0, {0, 0, -0.125f}, 0.0f},              // back onto the seam: no turn
      {1.0, 2.5, {0, 0, 0.375f}, 0.25f},              // inside one loop
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.from << " -> " << k.to);
    s.player->play("turn_walk");
    s.player->seek(k.from, true);
    s.player->seek(k.to, true);
    const glm::vec3 got = s.player->root_motion_position();
    EXPECT_NEAR(got.x, k.want.x, 1e-5f);
    EXPECT_NEAR(got.y, 0.0f, 1e-6f);
    EXPECT_NEAR(got.z, k.want.z, 1e-5f);
    EXPECT_NEAR(yaw_of(s.player->root_motion_rotation_accumulator()), k.want_acc_yaw, 1e-5f);
    s.player->stop(true);
  }
}

TEST(ClipPlayerTest, WhatASeekReportsAsRootMotion) {
  Stage s;
  auto make = [&](const std::string& id, LoopMode loop) {
    auto c = std::make_shared<Clip>(id, 4.0);
    c->loop_mode = loop;
    auto pos = c->add_track(TrackType::position, "Armature/Skeleton:root");
    for (int k = 0; k <= 4; ++k) c->track(pos).insert_key(k, glm::vec3(0, 0, 0.25f * k));
    s.lib->add(id, c);
  };
  make("loop", LoopMode::linear);
  make("once", LoopMode::none);
  struct Case {
    const char* clip;
    double from, to;
    float want_z;
  } cases[] = {
      {"loop", 3.9, 0.1, 0.05f},                               // forward across the seam, the short way
      {"loop", 0.1, 3.9, -0.05f},                              // backward across the seam
      {"loop", 1.0, 2.5, 0.375f}, {"once", 3.9, 0.1, -0.95f},  // no seam: straight back
      {"once", 1.0, 9.0, 0.75f},                               // clamped at the end
  };
  for (const auto& c : cases) {
    s.player->play(c.clip);
    s.player->seek(c.from, true);
    s.player->seek(c.to, true);
    EXPECT_NEAR(s.player->root_motion_position().z, c.want_z, 1e-5f) << c.clip << " " << c.from << " -> " << c.to;
    s.player->stop(true);
  }
  // A seek without application reports nothing; the next step reports from the new position.
  s.player->play("loop");
  s.player->seek(2.0);
  s.player->advance(0.5);
  EXPECT_NEAR(s.player->root_motion_position().z, 0.125f, 1e-5f);
  // stop() without keep_state applies the start pose and reports no motion.
  s.player->stop();
  EXPECT_NEAR(s.player->root_motion_position().z, 0.0f, 1e-6f);
}

TEST(ClipPlayerTest, StopHoldsOrResetsThePose) {
  Stage s;
  s.add_yaw_clip("turn", 1, LoopMode::none, "hips", {{0, 0.2f}, {1, 1.0f}});
  s.player->play("turn");
  s.player->advance(0.5);
  int applied = s.applied;
  s.player->stop(true);
  EXPECT_EQ(s.applied, applied);
  EXPECT_NEAR(s.yaw("hips"), 0.6f, 1e-5f);
  EXPECT_FALSE(s.player->is_playing());
  EXPECT_EQ(s.player->assigned_animation(), "turn");
  EXPECT_DOUBLE_EQ(s.player->current_position(), 0.0);
  // After a stop the same clip starts again from its start.
  s.player->play("turn");
  s.player->advance(0.25);
  EXPECT_NEAR(s.yaw("hips"), 0.4f, 1e-5f);
  s.player->stop();
  EXPECT_EQ(s.applied, applied + 2);
  EXPECT_NEAR(s.yaw("hips"), 0.2f, 1e-5f);
}

TEST(ClipPlayerTest, ManualSteppingAdvancesNothingUntilTold) {
  Stage s;
  s.add_yaw_clip("spin", 4, LoopMode::linear, "hips", {{0, 0.0f}, {4, 2.0f}});
  s.player->set_update_mode(UpdateMode::manual);
  s.skel->set_modifier_update_mode(UpdateMode::manual);
  s.player->speed_scale = BPM / 60.0;
  s.player->play("spin");
  for (int i = 0; i < 30; ++i) s.tree.process_frame(FRAME);
  EXPECT_EQ(s.applied, 0);
  EXPECT_DOUBLE_EQ(s.player->current_position(), 0.0);
  EXPECT_EQ(s.skel->pass_count(), 0u);
  EXPECT_NEAR(s.yaw("hips"), 0.0f, 1e-6f);
  s.player->advance(FRAME);
  s.skel->advance_modifiers(FRAME);
  EXPECT_EQ(s.applied, 1);
  EXPECT_EQ(s.skel->pass_count(), 1u);
  EXPECT_NEAR(s.player->current_position(), BPM / 60.0 / 60.0, 1e-12);
  EXPECT_NEAR(s.yaw("hips"), 0.5 * BPM / 60.0 / 60.0, 1e-6);
}

TEST(ClipPlayerTest, TrackPathsResolveAgainAfterChanges) {
  Stage s;
  s.add_yaw_clip("turn", 1, LoopMode::linear, "hips", {{0, 0.7f}});
  s.player->play("turn");
  s.player->advance(FRAME);
  EXPECT_NEAR(s.yaw("hips"), 0.7f, 1e-5f);
  s.skel->reset_poses_to_rest();
  // The armature is renamed: the path no longer leads anywhere, nothing is written.
  s.model->find_child("Armature")->set_name("Rig");
  s.player->advance(FRAME);
  EXPECT_NEAR(s.yaw("hips"), 0.0f, 1e-6f);
  // Paths rewritten to the new name (as a retarget does), aimed at another bone.
  s.lib->get("turn")->track(0).set_path("Rig/Skeleton:chest");
  s.player->advance(FRAME);
  EXPECT_NEAR(s.yaw("chest"), 0.7f, 1e-5f);
  EXPECT_NEAR(s.yaw("hips"), 0.0f, 1e-6f);
  // Another root node: paths now start at the tree's root.
  s.player->set_root_node("/root");
  s.lib->get("turn")->track(0).set_path("Model/Rig/Skeleton:head");
  s.player->advance(FRAME);
  EXPECT_NEAR(s.yaw("head"), 0.7f, 1e-5f);
  // A bone renamed in the skeleton is found under its new name only.
  s.skel->set_bone_name(s.bone("head"), "head_old");
  s.skel->reset_poses_to_rest();
  s.player->advance(FRAME);
  EXPECT_NEAR(yaw_of(s.skel->bone_pose_rotation(s.skel->find_bone("head_old"))), 0.0f, 1e-6f);
}

class FakeMesh : public Node3D, public BlendShapeTarget {
 public:
  FakeMesh() : Node3D("body") {}
  int find_blend_shape(std::string_view name) const override { return name == "smile" ? 0 : -1; }
  float blend_shape_value(int) const override { return value; }
  void set_blend_shape_value(int, float v) override { value = v; }
  float value = 0.0f;
};

TEST(ClipPlayerTest, BlendShapeTracksAndTheirCrossFade) {
  Stage s;
  auto* mesh = s.skel->make_child<FakeMesh>();
  mesh->value = 0.2f;
  auto c = std::make_shared<Clip>("smile", 1.0);
  auto t = c->add_track(TrackType::blend_shape, "Armature/Skeleton/body:smile");
  c->track(t).insert_key(0.0, 0.0f);
  c->track(t).insert_key(1.0, 1.0f);
  c->add_track(TrackType::blend_shape, "Armature/Skeleton/body:frown");  // no such shape: ignored
  s.lib->add("smile", c);
  s.player->play("smile", 1.0);
  s.player->advance(0.5);
  // Halfway through the fade from 0.2 toward the clip's 0.5.
  EXPECT_NEAR(mesh->value, 0.35f, 1e-5f);
  s.player->advance(0.5);
  EXPECT_NEAR(mesh->value, 1.0f, 1e-5f);
}

// A modifier that records the hips yaw it reads in its pass.
class Probe : public SkeletonModifier {
 public:
  Probe(std::vector<std::string>* log) : SkeletonModifier("probe"), _log(log) {}
  void process_modification(Skeleton& s, double) override {
    seen = yaw_of(s.bone_pose_rotation(s.find_bone("hips")));
    _log->push_back("modifier");
  }
  float seen = -1;

 private:
  std::vector<std::string>* _log;
};

class Driver : public Node {
 public:
  Driver(std::vector<std::string>* log) : Node("driver"), _log(log) {}
  void process(double) override { _log->push_back("process"); }

 private:
  std::vector<std::string>* _log;
};

TEST(ClipPlayerTest, FrameOrderProcessThenClipsThenModifiers) {
  Stage s;
  std::vector<std::string> log;
  // The driver comes after the model in tree order; its process still runs before the clips.
  s.tree.root()->make_child<Driver>(&log);
  s.add_yaw_clip("turn", 10, LoopMode::none, "hips", {{0, 0.0f}, {10, 1.0f}});
  auto* probe = s.skel->add_modifier(std::make_unique<Probe>(&log));
  s.player->applied.connect([&] { log.push_back("applied"); });
  s.skel->updated.connect([&] { log.push_back("updated"); });
  s.player->play("turn");
  s.tree.call_deferred([&] { log.push_back("deferred"); });
  s.tree.process_frame(0.5);
  EXPECT_EQ(log, (std::vector<std::string>{"process", "applied", "modifier", "updated", "deferred"}));
  // The modifier saw the clip pose of the same frame.
  EXPECT_NEAR(probe->seen, 0.05f, 1e-5f);
  s.tree.process_frame(0.25);
  EXPECT_NEAR(probe->seen, 0.075f, 1e-5f);
}

TEST(ClipPlayerTest, AppliedHandlerMayFreeThePlayer) {
  Stage s;
  s.add_yaw_clip("turn", 1, LoopMode::linear, "hips", {{0, 0.3f}});
  int later = 0;
  s.player->applied.connect([&] { s.model->remove_child(s.player); });
  s.player->applied.connect([&] { ++later; });
  s.player->play("turn");
  s.tree.process_frame(FRAME);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(s.model->find_child("AnimationPlayer"), nullptr);
  EXPECT_NEAR(s.yaw("hips"), 0.3f, 1e-5f);
  s.tree.process_frame(FRAME);  // nothing left to run
}

TEST(ClipPlayerTest, FreedSkeletonIsNotWritten) {
  Stage s;
  s.add_yaw_clip("turn", 1, LoopMode::linear, "hips", {{0, 0.3f}});
  s.player->play("turn");
  s.player->advance(FRAME);
  s.model->remove_child(s.model->find_child("Armature"));
  s.player->advance(FRAME);  // resolves again, finds nothing
  EXPECT_EQ(s.applied, 2);
}

}  // namespace
}  // namespace zel
