// The dancer's segment playback on the technical body in manual stepping: beat sync, entry
// phase and snap, loop and phase continuation, the entry door's candidates and ties, the root
// alignment, the root-motion step and the read-outs. Doors are measured against test clips added
// to the body before its set-up: "t.rest" holds the rest pose, and each "t.door*" clip differs
// from it only in how far the left foot is moved at each whole beat, so a candidate's gap is
// exactly that distance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dancer/dancer_animator.hpp"
#include "dancer/inertial_blend.hpp"
#include "dancer/windmill_leg_hold.hpp"
#include "dancer_fixture.hpp"
#include "engine/anim/clip.hpp"
#include "engine/anim/clip_library.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "engine/math/rotation.hpp"
#include "rules/move_definition.hpp"

namespace zel::test {
namespace {

// Clip time counts one second per beat, so the player's base speed is BPM / 60 = 95 / 60, about
// 1.583 clip seconds per real second. The expected speeds and distances below follow from this
// number.
constexpr double BPM = 95.0;
constexpr double FRAME = 1.0 / 60.0;
constexpr double SNAP = DancerAnimator::SNAP_WINDOW_S;

// The skeleton path of the body's clips ("<path>:<bone>").
std::string skeleton_path(const ClipPlayer& player) {
  // The test tracks must address the same skeleton node as the body's own clips, so the path is
  // read from the first track of "six_step" instead of being spelled out. It is empty when that
  // clip is missing or has no tracks.
  auto clip = player.get_animation("six_step");
  return clip && clip->track_count() > 0 ? std::string(clip->track(0).node_path()) : std::string();
}

// A 4-beat clip holding the rest pose, with "foot.L" moved along x by moves[k] at beat k (the
// first value again at beat 4; fewer values repeat) and the hips shifted by hips_shift.
std::shared_ptr<Clip> door_clip(const std::string& name, const Skeleton& skeleton, const std::string& path,
                                const std::vector<double>& moves, glm::vec3 hips_shift = glm::vec3(0.0f)) {
  // The length of 4.0 gives one clip second per beat, which lets the integer k below serve
  // directly as the key time.
  auto clip = std::make_shared<Clip>(name, 4.0);
  const int foot = skeleton.find_bone("foot.L");
  const int hips = skeleton.find_bone("hips");
  const std::size_t ft = clip->add_track(TrackType::position, path + ":foot.L");
  const std::size_t ht = clip->add_track(TrackType::position, path + ":hips");
  for (int k = 0; k <= 4; ++k) {
    // The index wraps, so with four values key 4 takes moves[4 % 4] = moves[0] and the clip closes
    // on its own start. An empty list gives 0.0 throughout, which is the plain rest pose.
    const double m = moves.empty() ? 0.0 : moves[static_cast<std::size_t>(k) % moves.size()];
    // Position keys replace the bone's local position, so the rest origin has to be added. A key
    // holding just the shift would pull the foot to the parent's origin and every measured gap
    // would be wrong.
    clip->track(ft).insert_key(k, skeleton.bone_rest(foot).origin + glm::vec3(static_cast<float>(m), 0.0f, 0.0f));
    clip->track(ht).insert_key(k, skeleton.bone_rest(hips).origin + hips_shift);
  }
  return clip;
}

// Builds a graph entry with the fields these tests vary. The beats value is the move's musical
// length, separate from the clip's length, and the door uses it to cap its blend: a 1-beat move
// can play a 4-beat clip.
MoveDefinition move(const std::string& id, const std::string& clip, const std::string& family, bool loopable,
                    double beats = 4.0) {
  MoveDefinition m;
  m.id = id;
  m.animation = clip;
  m.family = family;
  m.loopable = loopable;
  m.duration_beats = beats;
  return m;
}

struct Door {
  const char* name;
  std::vector<double> moves;
  double base = 0.0;
};

// The technical dancer bound to a graph of test moves, stepped by hand.
class Playback : public ::testing::Test {
 protected:
  void SetUp() override { enter({}); }

  // Rebuilds the whole run: new tree, new body, new graph. Tests call it again inside their loops
  // to get a dancer without segments, statistics or a last door. References taken from player() or
  // the old dancer pointer are dead afterwards, because the run that owns them is destroyed first.
  void enter(const std::vector<Door>& doors, glm::vec3 hips_shift = glm::vec3(0.0f), const DataRoot* data = nullptr,
             const std::function<void(DancerAnimator&)>& configure = {}) {
    run.reset();
    run.emplace(HostInfo{}, data);
    dancer = &run->enter([&](DancerAnimator& d) {
      // The caller's changes come first, on the body as shipped, so a test can set the dancer's
      // fields or add its own clips before the test clips go in and before setup reads the graph.
      if (configure) configure(d);
      auto* player = d.find_first<ClipPlayer>();
      auto* skeleton = d.find_first<Skeleton>();
      ASSERT_TRUE(player && skeleton);
      const std::string path = skeleton_path(*player);
      auto library = player->default_library();
      library->add("t.rest", door_clip("t.rest", *skeleton, path, {}));
      library->add("t.shifted", door_clip("t.shifted", *skeleton, path, {0.0}, hips_shift));
      for (const Door& door : doors) library->add(door.name, door_clip(door.name, *skeleton, path, door.moves));
    });
    auto graph = std::make_shared<MoveGraph>();
    auto add = [&](MoveDefinition m) {
      // The id is copied into the order before the definition is moved into the map, since m must
      // not be read after that move.
      graph->move_order.push_back(m.id);
      graph->moves[m.id] = std::move(m);
    };
    add(move("rest", "t.rest", "toprock", true));
    add(move("idle", "t.rest", "idle", true));
    MoveDefinition six_step = move("six_step", "six_step", "footwork", true);
    six_step.input_action = "footwork";
    add(six_step);
    add(move("flair", "flair", "power", false));
    add(move("shifted", "t.shifted", "footwork", false));
    add(move("zel.get_up", "t.rest", "toprock", false));
    for (const Door& door : doors) {
      // Five moves share each door clip and differ in one rule: plain loopable, bridge, with an
      // exit port, not looping, and not looping with 1 beat. A change in the chosen phase or blend
      // between them therefore comes from the move's rules and not from the pose.
      add(move(std::string(door.name), door.name, "footwork", true));
      MoveDefinition bridge = move(std::string(door.name) + ".bridge", door.name, "footwork", true);
      bridge.is_bridge = true;
      add(bridge);
      MoveDefinition ported = move(std::string(door.name) + ".ported", door.name, "footwork", true);
      ported.exit_ports.set("next", {});
      add(ported);
      add(move(std::string(door.name) + ".once", door.name, "footwork", false));
      add(move(std::string(door.name) + ".short", door.name, "footwork", false, 1.0));
    }
    graph_ = graph;
    dancer->setup(graph, BPM);
    dancer->set_manual_stepping(true);
    // A test move whose clip was not added would otherwise show up later as a segment that
    // silently did not start.
    ASSERT_TRUE(dancer->missing_animations.empty());
  }

  // Starts a segment by hand. Both beat and now are in beats: beat is where the segment begins,
  // now is when the dancer is told. The event's animation stays empty, so the clip comes from the
  // move. The caller's record is returned so tests can check that the dancer left it unchanged.
  Ref<MoveStartEvent> play(const std::string& move_id, double beat, double now, double offset = 0.0,
                           double blend = 0.0, bool loop = false) {
    auto s = std::make_shared<MoveStartEvent>();
    s->move_id = move_id;
    s->beat = beat;
    s->anim_offset_beats = offset;
    s->blend_beats = blend;
    s->loop = loop;
    dancer->play_segment(s, now);
    return s;
  }
  ClipPlayer& player() { return *dancer->player(); }
  // Speed relative to the beat: 1.0 plays exactly on tempo, 1.3 is catching up and 0.75 is
  // waiting.
  double factor() { return player().speed_scale / (BPM / 60.0); }

  std::optional<DancerRun> run;
  DancerAnimator* dancer = nullptr;
  std::shared_ptr<MoveGraph> graph_;
};

// --- sync ---------------------------------------------------------------------------------------

struct SyncCase {
  // One row sets the player beside its expected position and names the correction that sync must
  // choose: a changed speed for a small drift, or a seek for a large one.
  const char* name;
  const char* move;
  double now;       // the segment started at beat 0 with offset 0
  double position;  // the player's position
  double factor;    // the speed over the base speed
  int seeks;
};

class PlaybackSync : public Playback, public ::testing::WithParamInterface<SyncCase> {};

// The segment starts at beat 0 with offset 0, so the expected position is now, wrapped by the
// 4-beat clip. Seeking the player elsewhere creates the drift. In the row "behind", 2.1 - 2.0 =
// 0.1 beats late asks for 1.3 times the base speed.
TEST_P(PlaybackSync, SpeedsUpSlowsDownOrJumps) {
  const SyncCase& c = GetParam();
  play(c.move, 0.0, 0.0);
  player().seek(c.position);
  dancer->sync(c.now);
  EXPECT_NEAR(factor(), c.factor, 1e-9);
  EXPECT_EQ(dancer->stats.seeks, c.seeks);
  // After a jump the player must stand exactly on the expected position, and the size of the jump
  // is recorded: 2.51 - 2.0 = 0.51 in the row "hard_resync".
  if (c.seeks) {
    EXPECT_NEAR(player().current_position(), dancer->expected_position(c.now), 1e-9);
    EXPECT_NEAR(dancer->stats.max_seek_s, std::abs(dancer->expected_position(c.now) - c.position), 1e-9);
  }
  EXPECT_EQ(dancer->stats.max_drift_at.value_or(""),
            std::abs(dancer->stats.max_drift_s) > 0.0 ? strf("%s@%.2f", player().assigned_animation().c_str(), c.now) : "");
}

// The rows fix the limits of the correction. A drift of 0.1 changes the speed by 0.3, the result
// stays within 0.75 and 1.6, and the switch to a seek lies between 0.49 and 0.51 beats. The last
// two rows cross the loop seam, where drift must be taken the short way round.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaybackSync,
    ::testing::Values(SyncCase{"on_the_beat", "six_step", 2.0, 2.0, 1.0, 0},
                      SyncCase{"behind", "six_step", 2.1, 2.0, 1.3, 0},
                      SyncCase{"ahead_clamped", "six_step", 2.0, 2.1, 0.75, 0},
                      SyncCase{"far_behind_clamped", "six_step", 2.25, 2.0, 1.6, 0},
                      SyncCase{"just_under_resync", "six_step", 2.49, 2.0, 1.6, 0},
                      SyncCase{"hard_resync", "six_step", 2.51, 2.0, 1.0, 1},
                      // Across the loop seam: expected 0.1, at 3.9 is 0.2 behind, not 3.8 ahead.
                      SyncCase{"wrapped_drift", "six_step", 4.1, 3.9, 1.6, 0},
                      SyncCase{"wrapped_ahead_clamped", "six_step", 3.9, 0.0, 0.75, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Playback, SyncHoldsTheBaseSpeedWithoutAPlayingSegment) {
  dancer->sync(3.0);
  EXPECT_DOUBLE_EQ(player().speed_scale, BPM / 60.0);
  // A non-looping clip that ran out keeps the base speed and counts no drift.
  play("flair", 0.0, 0.0);
  // The count bounds the loop at 20 seconds of playing, so a clip that does not end fails the
  // assertion below instead of hanging the test.
  for (int i = 0; i < 200 && player().is_playing(); ++i) dancer->step(0.1);
  ASSERT_FALSE(player().is_playing());
  // A wrong speed is planted first, so the check shows that sync writes the base speed back and
  // does not merely leave it alone.
  player().speed_scale = 3.0;
  dancer->sync(30.0);
  EXPECT_DOUBLE_EQ(player().speed_scale, BPM / 60.0);
  EXPECT_EQ(dancer->stats.max_drift_s, 0.0);
  EXPECT_EQ(dancer->stats.seeks, 0);
}

// --- entry position, continuation --------------------------------------------------------------

TEST_F(Playback, AStartPositionInsideTheSnapWindowPlaysFromTheStart) {
  struct Row {
    double offset;
    double position;
  };
  // The rows stand on both sides of the snap window: 0.015 still starts at 0, while 0.016 is kept
  // as it is. A new dancer per row keeps the previous clip from adding a door.
  for (const Row& r : {Row{0.015, 0.0}, Row{0.016, 0.016}, Row{2.5, 2.5}}) {
    enter({});
    play("flair", 10.0, 10.0, r.offset);
    EXPECT_NEAR(player().current_position(), r.position, 1e-9) << r.offset;
    EXPECT_EQ(player().assigned_animation(), "flair");
  }
  // The expected position counts the beats since the segment's start; a non-looping clip stops
  // at its end.
  enter({});
  // The segment began half a beat before now, so the clip enters at 0.25 + (10.5 - 10.0) = 0.75.
  play("flair", 10.0, 10.5, 0.25);
  EXPECT_NEAR(player().current_position(), 0.75, 1e-9);
  EXPECT_NEAR(dancer->expected_position(100.0), player().current_length(), 1e-9);
}

TEST_F(Playback, ALoopSegmentContinuesTheClipWithItsCarriedPhase) {
  // The phase that the old segment reaches at beat 12 is 1.5 + (12 - 8) = 5.5, which the 4-beat
  // clip wraps to 1.5. That value must replace the event's offset of 0.0, or the loop would jump
  // back to its start.
  play("six_step", 8.0, 8.0, 1.5);
  dancer->step(0.5);
  const double position = player().current_position();
  const Ref<MoveStartEvent> next = play("six_step", 12.0, 12.0, 0.0, 0.0, true);
  EXPECT_NEAR(player().current_position(), position, 1e-12);  // not restarted
  EXPECT_NEAR(dancer->segment()->anim_offset_beats, 1.5, 1e-9);
  EXPECT_EQ(next->anim_offset_beats, 0.0);  // the caller's record is not changed
  // The carried phase is stored in a copy of the event, so the dancer's segment and the caller's
  // record are different objects.
  EXPECT_NE(dancer->segment(), next);
}

TEST_F(Playback, ALoopableMoveEnteredAgainKeepsTheRunningPhase) {
  play("six_step", 0.0, 0.0);
  player().seek(2.75);
  // The clip stands at 2.75 and the new segment is already 0.25 beats old, so its offset becomes
  // 2.75 - 0.25 = 2.5. The event's own offset of 0.0 gives way to the running phase, and the
  // player is not moved.
  play("six_step", 20.0, 20.25);
  EXPECT_NEAR(dancer->segment()->anim_offset_beats, 2.5, 1e-9);
  EXPECT_NEAR(player().current_position(), 2.75, 1e-12);
  EXPECT_EQ(dancer->stats.phase_continued.value_or(0), 1);
  EXPECT_EQ(dancer->stats.segments, 2);
}

TEST_F(Playback, AMissingClipLeavesTheOldOneAtBaseSpeed) {
  play("six_step", 0.0, 0.0);
  // Planted so that the later sync has something to undo. The clip stands at 0 and beat 1.0 would
  // be a drift large enough for a seek if the old segment still counted.
  player().speed_scale = 2.0;
  auto missing = std::make_shared<MoveStartEvent>();
  missing->move_id = "six_step";
  missing->animation = "no.such.clip";
  dancer->play_segment(missing, 1.0);
  EXPECT_EQ(player().assigned_animation(), "six_step");
  EXPECT_EQ(dancer->stats.segments, 1);
  dancer->sync(1.0);
  EXPECT_DOUBLE_EQ(player().speed_scale, BPM / 60.0);
  // The read-out names the clip that was asked for, although the old one is still on the body,
  // which makes the missing clip visible.
  EXPECT_EQ(dancer->now_playing().requested, "no.such.clip");
}

TEST_F(Playback, AClipThatRanOutIsLeftFromItsLastPose) {
  play("flair", 0.0, 0.0);
  for (int i = 0; i < 200 && player().is_playing(); ++i) dancer->step(0.1);
  ASSERT_FALSE(player().is_playing());
  const glm::vec3 at = dancer->position();
  play("six_step", 10.0, 10.0);
  // The ended clip was shown at its last pose again (its seek moving nothing), so a door ran.
  EXPECT_EQ(dancer->last_door.animation, "six_step");
  EXPECT_EQ(dancer->stats.doors.value_or(0), 1);
  EXPECT_EQ(player().assigned_animation(), "six_step");
  EXPECT_EQ(dancer->position(), at);
}

TEST_F(Playback, AClipAlreadyPlayingIsStartedAgainAtTheNewSegmentsPosition) {
  // A move that does not loop has no phase to carry over, unlike the loopable case above. Asking
  // for it again restarts it at the segment's offset of 1.0, and the count of continued phases
  // stays unset.
  play("flair", 0.0, 0.0);
  dancer->step(0.5);
  play("flair", 3.0, 3.0, 1.0);
  EXPECT_NEAR(player().current_position(), dancer->last_door.offset, 1e-9);
  EXPECT_EQ(dancer->last_door.offset, 1.0);  // one candidate: not loopable
  EXPECT_EQ(dancer->stats.segments, 2);
  EXPECT_FALSE(dancer->stats.phase_continued);
}

// The roster dancer's signature clip stands in for a selectable move's own clip only when both
// have the same length and loop mode.
TEST_F(Playback, ASignatureClipOfTheSameLengthAndLoopModeIsPlayedInstead) {
  // The root is declared outside the loop because each dancer built below reads the roster from
  // it.
  DataRoot data;
  data.write("game/data/roster/bboys_v1.json", R"({"schema": "bboy_roster_v1", "bboys": [{"id": "tavico",
      "moveset": {"signature": {"six_step": {"status": "approved", "clip": "t.sig"}}}}]})");
  struct Row {
    const char* name;
    double length;
    bool loops;
    const char* played;
  };
  // The length test allows for rounding: 4.00005 still counts as 4 beats, while 3.0 does not. The
  // graph keeps its timing only if a replacement lasts as long and loops the same way, so
  // otherwise the move's own clip plays.
  for (const Row& r : {Row{"same", 4.0, true, "t.sig"}, Row{"rounding", 4.00005, true, "t.sig"},
                       Row{"other_length", 3.0, true, "six_step"}, Row{"other_loop_mode", 4.0, false, "six_step"}}) {
    enter({}, glm::vec3(0.0f), &data, [&](DancerAnimator& d) {
      d.roster_id = "tavico";
      auto* player = d.find_first<ClipPlayer>();
      // A deep copy is needed because length and loop mode are changed next. Changing the shared
      // clip would alter "six_step" too, and the comparison would then match in each row.
      auto sig = player->get_animation("six_step")->deep_copy();
      sig->length = r.length;
      sig->loop_mode = r.loops ? LoopMode::linear : LoopMode::none;
      player->default_library()->add("t.sig", sig);
    });
    ASSERT_TRUE(dancer->roster()) << r.name;
    const Ref<MoveStartEvent> event = play("six_step", 0.0, 0.0);
    EXPECT_EQ(player().assigned_animation(), r.played) << r.name;
    EXPECT_EQ(dancer->now_playing().requested, r.played) << r.name;
    EXPECT_EQ(event->animation, "") << r.name;  // the caller's record keeps its own
  }
}

// Leaving the windmill's leg hold stretches the blend to the hold's ramp; "windmill" sustains it.
TEST(DancerLegHold, LeavingTheHoldBlendsOverItsRamp) {
  DancerRun run;
  // The leg hold exists here because the library manifest is set before the dancer enters, so this
  // test uses its own run and the shipped move graph instead of the fixture.
  DancerAnimator& dancer = run.enter([](DancerAnimator& d) { d.library_manifest = "game/data/animation_manifest_v1.json"; });
  ASSERT_TRUE(dancer.leg_hold() && dancer.inertial());
  dancer.setup(MoveGraph::load_from_file("shared/move_definitions/moves_v4.json"), BPM);
  dancer.set_manual_stepping(true);
  struct Row {
    double weight;
    const char* move;
    double blend;  // the blend armed, beats
    bool sustaining;
  };
  const double ramp = dancer.leg_hold()->config().ramp_beats;
  for (const Row& r : {Row{0.5, "six_step", ramp, false}, Row{0.0, "six_step", 0.1, false},
                       Row{0.5, "windmill", 0.1, true}}) {
    dancer.reset_pose(true);
    // The weight is set directly, as if the hold were half on, which avoids playing a windmill up
    // to that point.
    dancer.leg_hold()->weight = r.weight;
    auto s = std::make_shared<MoveStartEvent>();
    s->move_id = r.move;
    s->blend_beats = 0.1;
    dancer.play_segment(s, 0.0);
    // The pending blend is in seconds, so beats are converted: 0.3 beats at 95 BPM is about 0.189
    // s, and 0.1 beats about 0.063 s. The ramp is applied only when a hold with weight is being
    // left; with weight 0.0, or into the windmill, the segment's own 0.1 stays.
    EXPECT_NEAR(dancer.inertial()->pending(), r.blend * 60.0 / BPM, 1e-9) << r.move << " " << r.weight;
    EXPECT_EQ(dancer.leg_hold()->sustaining, r.sustaining) << r.move;
  }
  // The ramp must be longer than the segments' 0.1 beats, or the rows could not tell the two
  // blends apart.
  EXPECT_NEAR(ramp, 0.3, 1e-9);
}

// A loopable move's phase goes through the warp the dancer is given; other moves do not.
TEST_F(Playback, TheExpectedPhaseOfALoopGoesThroughThePhaseWarp) {
  std::string seen;
  dancer->training_rhythm_speed = 1.25;
  dancer->phase_warp = [&](const MoveDefinition& m, double phase, double length, double entry, double speed) {
    seen = strf("%s %.2f %.2f %.2f %.2f", m.id.c_str(), phase, length, entry, speed);
    return phase / 2.0;
  };
  play("six_step", 10.0, 10.0, 5.5);
  // The running phase is 5.5 + 3.0 = 8.5, wrapped to 0.5 by the 4-beat clip, and the warp halves
  // it to 0.25. The entry phase reaches the warp wrapped as well, 5.5 becoming 1.5, and the
  // training speed is passed on unchanged.
  EXPECT_NEAR(dancer->expected_position(13.0), fposmod(5.5 + 3.0, 4.0) / 2.0, 1e-12);
  EXPECT_EQ(seen, "six_step 0.50 4.00 1.50 1.25");
  // The record is emptied so that it shows whether the warp runs for "flair". Its position is
  // plain counting: 0.5 + 1.0 = 1.5.
  seen.clear();
  play("flair", 20.0, 20.0, 0.5);
  EXPECT_NEAR(dancer->expected_position(21.0), 1.5, 1e-12);
  EXPECT_EQ(seen, "");
}

// --- entry door ---------------------------------------------------------------------------------

struct DoorCase {
  const char* name;
  const char* suffix;  // "" loopable, ".bridge", ".ported", ".once", ".short"
  std::vector<double> moves;
  double base;
  double offset;  // the entry phase chosen
  double gap;
  double blend;
};

class PlaybackDoor : public Playback, public ::testing::WithParamInterface<DoorCase> {};

// The dancer stands in the rest pose, where the foot's shift is zero, so the gap to a candidate at
// beat k is moves[k]. The chosen phase must agree in three places: the door's record, the
// segment's offset and the player's position.
TEST_P(PlaybackDoor, ChoosesTheCandidateWithTheSmallestGap) {
  const DoorCase& c = GetParam();
  enter({Door{"t.door", c.moves, 0.0}});
  play("rest", 0.0, 0.0);
  dancer->step(FRAME);
  play(std::string("t.door") + c.suffix, 1.0, 1.0, c.base);
  const EntryDoor& door = dancer->last_door;
  EXPECT_EQ(door.animation, "t.door");
  EXPECT_NEAR(door.offset, c.offset, 1e-9);
  EXPECT_NEAR(door.gap, c.gap, 1e-9);
  EXPECT_NEAR(door.blend_beats, c.blend, 1e-6);
  EXPECT_NEAR(dancer->segment()->anim_offset_beats, c.offset, 1e-9);
  EXPECT_EQ(dancer->stats.doors.value_or(0), 1);
  EXPECT_NEAR(dancer->stats.max_door_gap.value_or(0.0), c.gap, 1e-9);
  EXPECT_NEAR(player().current_position(), c.offset > SNAP ? c.offset : 0.0, 1e-9);
}
// For loopable moves the candidates are whole beats counted from the base and wrapped by the clip:
// from base 1.0, beat 0 is reached last and still wins with 0.1. The 5 mm margin is measured
// against the best so far, so 0.297 does not displace 0.3. The blend is the gap times 1.1, as in
// 0.3 giving 0.33, unless a small gap or a cap applies.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaybackDoor,
    ::testing::Values(
        DoorCase{"best_of_four", "", {0.3, 0.2, 0.1, 0.25}, 0.0, 2.0, 0.1, 0.0},
        DoorCase{"from_another_base", "", {0.1, 0.3, 0.3, 0.3}, 1.0, 0.0, 0.1, 0.0},
        // A later candidate must be better by more than 5 mm.
        DoorCase{"tie_4mm_keeps_base", "", {0.3, 0.296, 0.31, 0.32}, 0.0, 0.0, 0.3, 0.33},
        DoorCase{"better_6mm_wins", "", {0.3, 0.294, 0.31, 0.32}, 0.0, 1.0, 0.294, 0.294 * 1.1},
        DoorCase{"tie_keeps_earlier", "", {0.4, 0.3, 0.297, 0.32}, 0.0, 1.0, 0.3, 0.33},
        // One candidate only; the door still sets the blend.
        DoorCase{"bridge", ".bridge", {0.3, 0.2, 0.1, 0.25}, 0.0, 0.0, 0.3, 0.33},
        DoorCase{"exit_ports", ".ported", {0.3, 0.2, 0.1, 0.25}, 0.0, 0.0, 0.3, 0.33},
        DoorCase{"not_loopable", ".once", {0.3, 0.2, 0.1, 0.25}, 0.0, 0.0, 0.3, 0.33},
        DoorCase{"short_move_cap", ".short", {1.0, 0.2, 0.1, 0.25}, 0.0, 0.0, 1.0, 0.6}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the two rules as pure functions, without a body. A gap of 0.12 m or less needs no extra
// blend, and 0.5 gives 0.5 * 1.1 = 0.55. Larger results stop at 0.75 beats or at 0.6 of the move's
// length, whichever is smaller: a half-beat move gets 0.3. Alignment starts from 2 degrees in
// either direction or from 0.02 m, both limits included.
TEST(DancerDoorRules, BlendAndAlignmentThresholds) {
  struct Blend {
    double gap, beats, blend;
  };
  for (const Blend& b : {Blend{0.12, 4.0, 0.0}, Blend{0.5, 4.0, 0.55}, Blend{1.0, 4.0, 0.75}, Blend{1.0, 1.0, 0.6},
                         Blend{0.5, 0.5, 0.3}, Blend{0.05, 4.0, 0.0}})
    EXPECT_NEAR(DancerAnimator::door_blend(b.gap, b.beats), b.blend, 1e-12) << b.gap << " " << b.beats;
  struct Align {
    double yaw, shift;
    bool starts;
  };
  for (const Align& a : {Align{1.9, 0.019, false}, Align{2.0, 0.0, true}, Align{-2.0, 0.0, true},
                         Align{0.0, 0.02, true}, Align{-1.9, 0.0, false}})
    EXPECT_EQ(DancerAnimator::starts_alignment(a.yaw, a.shift), a.starts) << a.yaw << " " << a.shift;
}

TEST_F(Playback, TheRootAlignmentEasesTheShiftInOverTheBlend) {
  // The clip "t.shifted" puts the hips 0.25 m along x, so the root has to travel -0.25 m to keep
  // the hips where they were.
  enter({}, glm::vec3(0.25f, 0.0f, 0.0f));
  play("rest", 0.0, 0.0);
  dancer->step(FRAME);
  play("shifted", 1.0, 1.0, 0.0, 0.5);
  EXPECT_NEAR(dancer->last_door.shift_m, 0.25, 1e-3);
  EXPECT_NEAR(dancer->last_door.yaw_deg, 0.0, 1e-9);
  // The door blend (0.25 m -> 0.275 beats) stays below the segment's own 0.5 beats.
  const double seconds = 0.5 * 60.0 / BPM;
  const glm::vec3 start = dancer->position();
  dancer->step(seconds / 2.0);
  const float half = (dancer->position() - start).x;
  EXPECT_NEAR(half, -0.25f * 0.5f, 1e-3);  // smoothstep(0.5) = 0.5
  // Half the blend is left, so this full-length step runs past its end. The alignment must stop at
  // -0.25 and not overshoot.
  dancer->step(seconds);
  EXPECT_NEAR((dancer->position() - start).x, -0.25f, 1e-4);
  dancer->step(seconds);
  EXPECT_NEAR((dancer->position() - start).x, -0.25f, 1e-4);  // ended: nothing more
}

// --- root motion, manual stepping, read-outs ------------------------------------------------------

TEST_F(Playback, TheRootMotionStepRecentresTurnsToTheFrontOrLocks) {
  struct Row {
    const char* name;
    const char* move;
    bool travels;
    bool lock;
    double x;    // after one step of 0.1 s from x = 1, yaw 90 degrees
    double yaw;  // degrees
  };
  // The step lasts 0.1 s. Idling takes off 0.08 of both offset and turn, leaving x = 0.92 and yaw
  // = 82.8 degrees. The rise takes 0.16 off the turn alone, leaving 75.6. The lock returns x to 0
  // and leaves the turn.
  for (const Row& r : {Row{"idle_recentres", "idle", false, false, 1.0 - 0.08, 90.0 * (1.0 - 0.08)},
                       Row{"rise_turns_to_front", "zel.get_up", true, false, 1.0, 90.0 * (1.0 - 0.16)},
                       Row{"other_keeps", "rest", false, false, 1.0, 90.0},
                       Row{"locked", "rest", false, true, 0.0, 90.0}}) {
    enter({});
    if (r.travels) {
      ClipBuildReport report;
      report.status = "built";
      report.avatar_ready = true;
      // Reporting the clip as built and ready for the avatar makes the dancer treat it as
      // travelling. This has to happen after enter, which replaces the dancer, and before the
      // segment starts.
      dancer->library_report.set("t.rest", report);
    }
    dancer->lock_floor_position = r.lock;
    play(r.move, 0.0, 0.0);
    dancer->step(FRAME);  // the first application after a travelling clip's start is discarded
    // The body is placed after the first step, so the expected values measure exactly one step of
    // 0.1 s.
    dancer->set_position({1.0f, 0.0f, 0.5f});
    dancer->set_quaternion(glm::angleAxis(static_cast<float>(deg_to_rad(90.0)), glm::vec3(0, 1, 0)));
    dancer->step(0.1);
    EXPECT_NEAR(dancer->position().x, r.x, 1e-5) << r.name;
    EXPECT_NEAR(rad_to_deg(heading(dancer->transform())), r.yaw, 1e-3) << r.name;
  }
}

TEST_F(Playback, ManualSteppingMovesNothingUntilStep) {
  play("six_step", 0.0, 0.0);
  const double at = player().current_position();
  // With manual stepping on, a frame of the tree must leave the clip where it is. One step then
  // adds 95 / 60 / 60, about 0.0264 beats, and the same amount comes from a tree frame once manual
  // stepping is off.
  run->tree.process_frame(FRAME);
  EXPECT_EQ(player().current_position(), at);
  dancer->step(FRAME);
  EXPECT_NEAR(player().current_position(), at + BPM / 60.0 / 60.0, 1e-9);
  dancer->set_manual_stepping(false);
  run->tree.process_frame(FRAME);
  EXPECT_NEAR(player().current_position(), at + 2.0 * BPM / 60.0 / 60.0, 1e-9);
}

TEST_F(Playback, ReadOuts) {
  const NowPlaying before = dancer->now_playing();
  EXPECT_EQ(before.to_json(), (Json{{"move_id", ""}, {"requested", ""}, {"animation", ""}, {"kind", "none"},
                                    {"label", "\u2014"}, {"expected_capture", false}}));
  EXPECT_EQ(dancer->current_family(), "");
  // Optional counters such as doors, continued phases and fallbacks are left out of the record
  // until they are first set, so a new dancer reports these four alone.
  EXPECT_EQ(dancer->stats.to_json(), (Json{{"seeks", 0}, {"max_seek_s", 0.0}, {"segments", 0}, {"max_drift_s", 0.0}}));

  // The origin is read from the clip's own metadata, so writing it on the player's clip is enough
  // to change the label. Several origins are joined with " + ", and a clip without metadata, like
  // "t.rest", counts as procedural.
  auto clip = player().get_animation("six_step");
  clip->set_meta(MoveLibrary::ORIGIN_META, Json{{"status", "built"}, {"origins", {"cap a", "cap b"}}});
  player().get_animation("flair")->set_meta(MoveLibrary::ORIGIN_META, Json{{"status", "fallback"}, {"fallback", "flair_proc"}});
  ClipBuildReport built;
  built.status = "built";
  dancer->library_report.set("six_step", built);
  EXPECT_TRUE(dancer->has_captured_clips());
  play("six_step", 0.0, 0.0);
  const NowPlaying now = dancer->now_playing();
  EXPECT_EQ(now.move_id, "six_step");
  EXPECT_EQ(now.kind, "captured");
  EXPECT_EQ(now.label, "cap a + cap b");
  EXPECT_TRUE(now.expected_capture);
  EXPECT_EQ(dancer->current_family(), "footwork");
  EXPECT_EQ(dancer->origin_of("flair").label, "procedural (reserva: flair_proc)");
  EXPECT_EQ(dancer->origin_of("t.rest").kind, "procedural");
  EXPECT_FALSE(dancer->origin_of("t.rest").expected_capture);
  EXPECT_EQ(dancer->origin_of("").kind, "none");

  // A clip reported as not built, played while captured clips exist, is counted and said once.
  ClipBuildReport fallback;
  fallback.status = "fallback";
  dancer->library_report.set("flair", fallback);
  play("flair", 4.0, 4.0);
  EXPECT_EQ(dancer->stats.procedural_fallbacks.value_or(std::vector<std::string>{}),
            std::vector<std::string>{"flair@4.00"});
  EXPECT_EQ(run->lines_with("flair tocou o procedural de reserva com os assets presentes").size(), 1u);
}

}  // namespace
}  // namespace zel::test
