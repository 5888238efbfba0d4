// The anticipation layer: sequences of presenter calls fed to a layer, with the weights, reasons,
// active seqs, deferred builds and trail they must leave; the catalog reader and profile keys;
// and weight bounds over seeded random sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/rng.hpp"
#include "dancer/anticipation_layer.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// The tests never set a tempo on the layer, so beats worked out with this constant match only
// while the layer itself converts seconds at 95 bpm.
constexpr double SPB = 60.0 / 95.0;  // seconds per beat at 95 bpm
// The base catalog gives no "supersede_s" or "cancel_s", so these two lengths rest on the layer's
// own defaults of 0.12 s and 0.18 s. If a default changes, change the matching constant too.
constexpr double SUPERSEDE_FADE = 0.12 / SPB;  // 0.19 beats
constexpr double CANCEL_FADE = 0.18 / SPB;     // 0.285 beats

// Sets no numbers, so a case runs on the layer's defaults except where it merges its own.
// "windmill" and "nope" are left out on purpose of the lookups: tests use them as unknown keys.
// The count of five profiles is checked again in the unreadable catalog test.
Json base_catalog() {
  return Json::parse(R"({
    "version": "test",
    "profiles": {
      "toprock": {"torso": {"chest": {"flex": 10}}},
      "toprock@standing": {"hips_drop": 0.05},
      "six_step": {"legs": {"gather": 10}},
      "accent": {"arms": {"bend": 5}},
      "accent@power_floor": {"torso": {"chest": {"twist_spin": 8}}}
    }
  })");
}

// One call into the layer, or a check of one prep's weight at that point.
struct Ev {
  // The helpers below fill this struct by position, so a field added or moved here silently shifts
  // their arguments.
  enum Kind { Begin, Played, Release, ReleaseAll, Update, Clear, Weight } kind;
  std::int64_t seq = 0;
  std::string text;   // Begin: key; Release, ReleaseAll: reason
  double beat = 0.0;  // the beat of the call
  double arg = 0.0;   // Begin: exit beat; Update: lead in seconds; Weight: the expected weight
  // An int rather than a bool, to leave room for the third state: 1 accepted, 0 skipped, -1 not
  // compared.
  int returns = -1;   // Begin: expected result (-1: not checked)
};
// Expects the command to be accepted unless told otherwise; a command that must be skipped passes
// 0 as its last argument.
Ev B(std::int64_t seq, std::string key, double now, double exit, int returns = 1) {
  return {Ev::Begin, seq, std::move(key), now, exit, returns};
}
// The lead is in seconds while the beat is in beats. A lead of 0.175 * SPB therefore moves the
// visual beat 0.175 beats ahead.
Ev U(double now, double lead_s = 0.0) { return {Ev::Update, 0, "", now, lead_s}; }
Ev P(std::int64_t seq, double now) { return {Ev::Played, seq, "", now}; }
Ev R(std::int64_t seq, std::string reason, double now) { return {Ev::Release, seq, std::move(reason), now}; }
// The beat may lie ahead of the last update, as in the crash case: released for beat 1.5, it is
// updated at 1.0 first and must keep its envelope until 1.5.
Ev RA(std::string reason, double at) { return {Ev::ReleaseAll, 0, std::move(reason), at}; }
Ev C() { return {Ev::Clear}; }
// Reads the weight left by the last update and does not advance the layer, so it belongs after the
// update it checks. A seq without a prep must read 0, as between an acknowledgement and its
// deferred build.
Ev W(std::int64_t seq, double weight) { return {Ev::Weight, seq, "", 0.0, weight}; }

// An empty reason stands for a prep that is still building or held at its exit; "ack", "pulse" and
// the release reasons mark the others.
struct PrepWant {
  std::int64_t seq;
  std::string reason;
  double weight;
};
// The beat is the exit less "max_build_beats": an exit at 4.5 with a limit of 2 must wait until
// 2.5.
struct DeferredWant {
  std::int64_t seq;
  double at;
};

struct LayerCase {
  // Doubles as the GoogleTest name of the case, so it must be unique and hold only characters
  // allowed in a test name.
  const char* name;
  const char* catalog;  // keys merged over the base catalog
  std::vector<Ev> events;
  std::vector<PrepWant> preps;
  // Building and acknowledging preps count, while pulses, fading preps and waiting builds do not.
  // When seq 2 takes over the deferred build of seq 1, the expected list is still {1}, because the
  // acknowledgement belongs to seq 1.
  std::vector<std::int64_t> active;
  // A call that finds no prep to release leaves no entry: playing seq 0 or releasing seq 7 is
  // absent from the expected trails. Dropping a deferred build is silent as well.
  std::vector<std::string> trail;  // "event:seq", a release "release:seq:reason"
  // The default lets most cases leave it out, yet the test still compares sizes, so an omitted
  // list means that no build may be waiting at the end.
  std::vector<DeferredWant> deferred = {};
};

// GoogleTest prints this for a failing parameter; without it the struct would show up as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const LayerCase& c) { return os << c.name; }

// Keys in the extra text win over those of the base catalog. The base is built anew for each call,
// so no case sees the numbers of another.
AnticipationLayer layer_for(const char* extra) {
  Json catalog = base_catalog();
  catalog.update(Json::parse(extra));
  AnticipationLayer layer;
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and cannot
  // be used in a function that returns a layer.
  EXPECT_TRUE(layer.configure_from(catalog, "teste"));
  return layer;
}

// Adds the reason for releases alone, which keeps the reason of a skip or a begin out of the
// comparison. A hand-off of seq 1 becomes "release:1:handoff".
std::vector<std::string> trail_of(const AnticipationLayer& layer) {
  std::vector<std::string> out;
  for (const auto& e : layer.history) {
    std::string s = e.event + ":" + std::to_string(e.seq);
    if (e.event == "release") s += ":" + e.reason;
    out.push_back(s);
  }
  return out;
}

class LayerSequence : public ::testing::TestWithParam<LayerCase> {};

// Replays the events in order on one layer, checking begin results and weights on the way, then
// compares the whole final state: preps in order, active seqs, trail and waiting builds.
TEST_P(LayerSequence, LeavesTheExpectedPreps) {
  const LayerCase& c = GetParam();
  AnticipationLayer layer = layer_for(c.catalog);
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const Ev& e = c.events[i];
    // The same call can occur several times in a case, so the index is what tells a reader which
    // one failed.
    SCOPED_TRACE("event " + std::to_string(i));
    switch (e.kind) {
      case Ev::Begin: {
        const bool got = layer.begin(e.seq, e.text, e.beat, e.arg);
        if (e.returns >= 0) {
          EXPECT_EQ(got, e.returns == 1);
        }
        break;
      }
      case Ev::Played: layer.on_segment_played(e.seq, e.beat); break;
      case Ev::Release: layer.release(e.seq, e.text, e.beat); break;
      case Ev::ReleaseAll: layer.release_all(e.text, e.beat); break;
      case Ev::Update: layer.update(e.beat, e.arg); break;
      case Ev::Clear: layer.clear(); break;
      case Ev::Weight: EXPECT_NEAR(layer.weight_of(e.seq), e.arg, 1e-6); break;
    }
  }
  // Fatal, because the loop below indexes both lists by the expected size.
  ASSERT_EQ(layer.preps.size(), c.preps.size());
  for (std::size_t i = 0; i < c.preps.size(); ++i) {
    SCOPED_TRACE("prep " + std::to_string(i));
    EXPECT_EQ(layer.preps[i].seq, c.preps[i].seq);
    EXPECT_EQ(layer.preps[i].reason, c.preps[i].reason);
    EXPECT_NEAR(layer.preps[i].weight, c.preps[i].weight, 1e-6);
    // Holds for preps that are not fading too. A fade of zero length would mean dividing by zero
    // when its progress is worked out, so the length has to be raised to EPSILON even for
    // "handoff_beats": 0.
    EXPECT_GE(layer.preps[i].fade_len, AnticipationLayer::EPSILON);
  }
  EXPECT_EQ(layer.active_seqs(), c.active);
  EXPECT_EQ(trail_of(layer), c.trail);
  // Checked after the trail, so that a case with a wrong number of waiting builds still reports
  // its trail before the fatal check stops it.
  ASSERT_EQ(layer.deferred.size(), c.deferred.size());
  for (std::size_t i = 0; i < c.deferred.size(); ++i) {
    EXPECT_EQ(layer.deferred[i].seq, c.deferred[i].seq);
    EXPECT_NEAR(layer.deferred[i].at, c.deferred[i].at, 1e-9);
  }
}

// Numbers: at 95 bpm a supersede fade lasts 0.19 beats and a crash or timeout fade 0.285 beats.
// "attack_s": 0 makes the attack instant, so weights are the build alone:
// 0.6 + 0.4 * smoothstep(progress).
const char* INSTANT = R"({"attack_s": 0})";
// With this limit an exit at beat 4 commanded at beat 0 waits until 4 - 2 = 2 to build, while an
// exit at 2.3 is just near enough to build at once.
const char* DEFERRING = R"({"attack_s": 0, "max_build_beats": 2})";

// Smoothstep is t * t * (3 - 2t), so progress 0.25 gives 0.15625 and 0.75 gives 0.84375. In the
// retarget case the build is half way at beat 1 and must end at 4; at 2.5 it has covered half of
// what was left, so progress is 0.5 + 0.5 * 0.5 = 0.75. A prep begun after the last update still
// has weight 0, which is why some expected weights are 0.0. The accent at 0.1 of 0.15 beats has
// progress 2/3, and its smoothstep is 20/27.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerSequence,
    ::testing::Values(
        LayerCase{"BuildsFromTheInitialLevelToOneAtTheExit",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(0), W(1, 0.6), U(0.5), W(1, 0.6 + 0.4 * 0.15625), U(1), W(1, 0.8), U(2)},
                  {{1, "", 1.0}},
                  {1},
                  {"begin:1"}},
        LayerCase{"AttackRisesOverAttackSecondsWithTheLookAhead",
                  "{}",
                  // age 0.06 s of 0.12: half way up the attack (0.5), build at its initial 0.6.
                  {B(1, "toprock", 0, 2), U(0, 0.06)},
                  {{1, "", 0.3}},
                  {1},
                  {"begin:1"}},
        LayerCase{"NoAttackTimeMeansAnInstantAttack",
                  R"({"attack_s": -0.5})",
                  {B(1, "toprock", 0, 2), U(0)},
                  {{1, "", 0.6}},
                  {1},
                  {"begin:1"}},
        LayerCase{"ExitAtOrBeforeNowIsSkipped",
                  INSTANT,
                  {B(1, "toprock", 2, 2, 0), B(2, "toprock", 2, 1.5, 0), B(3, "toprock", 2, 2.00005, 0), U(2)},
                  {},
                  {},
                  {"skip:1", "skip:2", "skip:3"}},
        LayerCase{"UnknownOrEmptyKeyIsSkipped",
                  INSTANT,
                  {B(1, "windmill", 0, 2, 0), B(2, "", 0, 2, 0)},
                  {},
                  {},
                  {"skip:1", "skip:2"}},
        LayerCase{"AnAccentAtItsExitPulsesForPulseBeats",
                  INSTANT,
                  // Rises for 0.15 beats, fades over the next 0.15, then is gone.
                  {B(1, "accent@power_floor", 2, 2), U(2.1), W(1, 1.0), U(2.225), W(1, 0.5), U(2.31)},
                  {},
                  {},
                  {"pulse:1"}},
        LayerCase{"AShortAccentPulsesWhileALongerOneBuilds",
                  INSTANT,
                  // 0.149 beats ahead is under half a pulse: a pulse; 0.15 ahead builds (a new
                  // prep: a pulse is never retargeted).
                  {B(1, "accent", 0, 0.149), B(2, "accent", 0, 0.15), U(0.1)},
                  {{1, "pulse", 1.0}, {2, "", 0.6 + 0.4 * (20.0 / 27.0)}},
                  {2},
                  {"pulse:1", "begin:2"}},
        LayerCase{"ASecondCommandWithTheSameKeyRetargetsWithoutAJump",
                  INSTANT,
                  // Half way at beat 1; the new exit at 4 keeps the progress at one half.
                  {B(1, "toprock", 0, 2), U(1), W(1, 0.8), B(2, "toprock", 1, 4), U(1), W(2, 0.8), U(2.5)},
                  {{2, "", 0.6 + 0.4 * 0.84375}},
                  {2},
                  {"begin:1", "retarget:2"}},
        LayerCase{"AnotherKeyStartsItsOwnPrep",
                  INSTANT,
                  {B(1, "toprock", 0, 2), B(2, "six_step", 1, 3), U(1)},
                  {{1, "", 0.8}, {2, "", 0.6}},
                  {1, 2},
                  {"begin:1", "begin:2"}},
        LayerCase{"SupersededInThisFrameIsRevivedByTheCommandThatSupersededIt",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(1), R(1, "superseded", 1), B(2, "toprock", 1, 3), U(1)},
                  {{2, "", 0.8}},
                  {2},
                  {"begin:1", "release:1:superseded", "retarget:2"}},
        LayerCase{"SupersededInAnEarlierFrameFadesBesideANewPrep",
                  INSTANT,
                  // 0.05 of the 0.19-beat fade: 0.8 * (1 - smoothstep(0.2632)).
                  {B(1, "toprock", 0, 2), U(1), R(1, "superseded", 1), U(1.05), B(2, "toprock", 1.05, 3)},
                  {{1, "superseded", 0.8 * 0.8286922292}, {2, "", 0.0}},
                  {2},
                  {"begin:1", "release:1:superseded", "begin:2"}},
        LayerCase{"RetargetPastTheExitRestartsTheBuild",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(2.5), W(1, 1.0), B(2, "toprock", 2.5, 4), U(2.5)},
                  {{2, "", 0.6}},
                  {2},
                  {"begin:1", "retarget:2"}},
        LayerCase{"HandOffFadesOverHandoffBeats",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(2), P(0, 2), P(1, 2), U(2.175), W(1, 0.5)},
                  {{1, "handoff", 0.5}},
                  {},
                  {"begin:1", "release:1:handoff"}},
        LayerCase{"HandOffFadeEndsAndThePrepIsGone",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(2), P(1, 2), U(2.35)},
                  {},
                  {},
                  {"begin:1", "release:1:handoff"}},
        LayerCase{"TheLookAheadRunsTheFadeAhead",
                  INSTANT,
                  // 0.175 beats of look-ahead: half way through the hand-off fade at once.
                  {B(1, "toprock", 0, 2), U(2), P(1, 2), U(2, 0.175 * SPB)},
                  {{1, "handoff", 0.5}},
                  {},
                  {"begin:1", "release:1:handoff"}},
        LayerCase{"ALivePrepTimesOutOneBeatAfterItsExit",
                  INSTANT,
                  {B(1, "toprock", 0, 2), U(3.0), W(1, 1.0), U(3.01), W(1, 1.0), U(3.01 + CANCEL_FADE / 2)},
                  {{1, "timeout", 0.5}},
                  {},
                  {"begin:1", "release:1:timeout"}},
        LayerCase{"ACrashAheadOfTheVisualBeatKeepsTheEnvelopeUntilReached",
                  INSTANT,
                  // The fade starts from the weight last computed (0.8 at beat 1).
                  {B(1, "toprock", 0, 2), RA("crash", 1.5), U(1.0), W(1, 0.8), U(1.5), W(1, 0.8),
                   U(1.5 + CANCEL_FADE / 2)},
                  {{1, "crash", 0.4}},
                  {},
                  {"begin:1", "release:1:crash"}},
        LayerCase{"ReleaseFadesOnlyThatSeqOverSupersedeSeconds",
                  INSTANT,
                  {B(1, "toprock", 0, 2), B(2, "six_step", 0, 2), U(1), R(2, "superseded", 1), R(7, "superseded", 1),
                   U(1 + SUPERSEDE_FADE / 2)},
                  // Seq 1 builds on (progress 0.5475); seq 2 fades from 0.8, half way.
                  {{1, "", 0.8284142625}, {2, "superseded", 0.4}},
                  {1},
                  {"begin:1", "begin:2", "release:2:superseded"}},
        LayerCase{"ClearDropsEverythingAtOnce",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), B(2, "six_step", 0, 1), U(0.1), C()},
                  {},
                  {},
                  {"ack:1", "begin:2"}},
        // Deferral: with max_build_beats 2 and pulse_beats 0.3, more than 2.3 beats ahead.
        LayerCase{"AFarCommandAcknowledgesAtOnceAndDefersItsBuild",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), U(0.1)},
                  {{1, "ack", 1.0}},
                  {1},
                  {"ack:1"},
                  {{1, 2.0}}},
        LayerCase{"TheDeferredBuildStartsMaxBuildBeatsBeforeItsExit",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), U(0.1), U(1.99), W(1, 0.0), U(2.0), U(3.0)},
                  {{1, "", 0.8}},
                  {1},
                  {"ack:1", "begin:1"}},
        LayerCase{"TheSameKeyMovesTheDeferredBuildWithoutASecondAcknowledgement",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), B(2, "toprock", 0.5, 4.5)},
                  {{1, "ack", 0.0}},
                  {1},
                  {"ack:1", "retarget:2"},
                  {{2, 2.5}}},
        LayerCase{"AnotherKeyReplacesTheDeferredBuild",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), U(0.1), B(3, "six_step", 0.6, 3.0), U(1.0)},
                  {{3, "", 0.6}},
                  {3},
                  {"ack:1", "ack:3", "begin:3"}},
        LayerCase{"NearOrAccentCommandsAreNotDeferred",
                  DEFERRING,
                  {B(1, "toprock", 0, 2.3), B(2, "accent", 0, 4), U(0)},
                  {{1, "", 0.6}, {2, "", 0.6}},
                  {1, 2},
                  {"begin:1", "begin:2"}},
        LayerCase{"AHandOffOrAReleaseDropsTheDeferredBuild",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), P(1, 0.5), B(2, "six_step", 1, 5), R(-1, "superseded", 1.2), U(4)},
                  {},
                  {},
                  {"ack:1", "ack:2"}},
        LayerCase{"ACrashDropsTheDeferredBuild",
                  DEFERRING,
                  {B(1, "toprock", 0, 4), RA("crash", 0.2), U(3)},
                  {},
                  {},
                  {"ack:1"}},
        LayerCase{"ZeroFadeLengthsStillFadeOverEpsilon",
                  R"({"attack_s": 0, "handoff_beats": 0})",
                  {B(1, "toprock", 0, 2), U(2), P(1, 2), U(2), W(1, 1.0), U(2.001)},
                  {},
                  {},
                  {"begin:1", "release:1:handoff"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnticipationLayer, MixScalesByIntensityAndTheAcknowledgementLevelAndDropsTinyWeights) {
  AnticipationLayer layer = layer_for(R"({"attack_s": 0, "max_build_beats": 2, "ack_level": 0.5, "intensity": 1.5})");
  // One beat ahead is within 2 + 0.3, so this one builds at once and reaches weight 1 at beat 1.
  ASSERT_TRUE(layer.begin(1, "toprock", 0, 1));
  ASSERT_TRUE(layer.begin(2, "six_step", 0, 4));  // deferred: an acknowledgement at 0.5
  layer.update(1.0);                              // seq 1 at its exit; the acknowledgement gone
  // Seq 2 has no prep here: its acknowledgement ended 0.3 beats after beat 0 and its build waits
  // for beat 2.
  ASSERT_EQ(layer.preps.size(), 1u);
  auto mix = layer.mix();
  ASSERT_EQ(mix.size(), 1u);
  EXPECT_DOUBLE_EQ(mix[0].weight, 1.5);
  // Profiles are held by shared pointer, so this compares addresses: the mix must hand out the
  // catalog's own object, not an equal copy.
  EXPECT_EQ(mix[0].profile, layer.profiles.at("toprock"));

  // Also drops the build of seq 2 that is still waiting, so seq 3 starts from an empty layer.
  layer.clear();
  ASSERT_TRUE(layer.begin(3, "six_step", 0, 4));
  // Beat 0.1 is inside the acknowledgement's first 0.15 beats, and with an instant attack its own
  // weight is already 1. The mix then scales it to 1 * 0.5 * 1.5 = 0.75.
  layer.update(0.1);
  mix = layer.mix();
  ASSERT_EQ(mix.size(), 1u);
  EXPECT_DOUBLE_EQ(mix[0].weight, 1.5 * 0.5);
  EXPECT_DOUBLE_EQ(layer.total_weight(), 1.0);  // before intensity and scale

  // Weights of 0.0005 or less stay out of the mix but count in the total.
  AnticipationLayer slow = layer_for("{}");
  ASSERT_TRUE(slow.begin(1, "toprock", 0, 2));
  // The attack has to ease in for this to pass. A linear one would give 0.6 / 120 = 0.005, ten
  // times the threshold, while smoothstep(1/120) is about 0.0002 and gives about 0.00012.
  slow.update(0.0, 0.001);  // 1 ms into a 120 ms attack
  EXPECT_GT(slow.total_weight(), 0.0);
  EXPECT_LE(slow.total_weight(), AnticipationLayer::MIX_THRESHOLD);
  EXPECT_TRUE(slow.mix().empty());
}

// Tries both paths into the layer, a build and an accent at its exit that would otherwise pulse.
// Each refusal must still leave its entry in the trail.
TEST(AnticipationLayer, ADisabledLayerSkipsEveryCommand) {
  AnticipationLayer layer = layer_for(INSTANT);
  layer.enabled = false;
  EXPECT_FALSE(layer.begin(1, "toprock", 0, 2));
  EXPECT_FALSE(layer.begin(2, "accent", 0, 0));
  EXPECT_TRUE(layer.preps.empty());
  EXPECT_EQ(trail_of(layer), (std::vector<std::string>{"skip:1", "skip:2"}));
}

// The profile is looked up again when the waiting build starts, so a catalog that changes in
// between must not leave a prep without a profile. One seq can therefore have both an "ack" and a
// "skip" in the trail, although its begin returned true.
TEST(AnticipationLayer, ADeferredBuildWhoseProfileWentAwayIsSkipped) {
  AnticipationLayer layer = layer_for(DEFERRING);
  ASSERT_TRUE(layer.begin(1, "toprock", 0, 4));
  layer.profiles.erase("toprock");
  // The build was due at 4 - 2 = 2, and by then the acknowledgement has ended as well, so nothing
  // may remain.
  layer.update(2.0);
  EXPECT_TRUE(layer.preps.empty());
  EXPECT_TRUE(layer.deferred.empty());
  EXPECT_EQ(trail_of(layer), (std::vector<std::string>{"ack:1", "skip:1"}));
}

// An unknown key leaves exactly one "skip" per call, which makes the seq of an entry also its
// position in the full trail.
TEST(AnticipationLayer, TheTrailKeepsItsLatestEntries) {
  AnticipationLayer layer = layer_for(INSTANT);
  for (int i = 1; i <= 300; ++i) layer.begin(i, "nope", 0, 1);
  ASSERT_EQ(layer.history.size(), AnticipationLayer::HISTORY_LIMIT);
  // The oldest entries go first, leaving the last HISTORY_LIMIT seqs up to 300. The loop must run
  // at least as often as the limit, or the size check above fails.
  EXPECT_EQ(layer.history.front().seq, 300 - std::int64_t(AnticipationLayer::HISTORY_LIMIT) + 1);
  EXPECT_EQ(layer.history.back().seq, 300);
}

struct KeyCase {
  const char* first;
  const char* stance;
  // When true the key is built from "accent" and the first name is ignored: "windmill" at
  // "standing" yields "accent", since there is no accent variant for that stance.
  bool repeat;
  const char* key;
};
class ProfileKey : public ::testing::TestWithParam<KeyCase> {};
// Looks for the name with its stance, then for the bare name, and gives an empty key when neither
// is in the catalog. The layer skips an empty key, so the result can go straight to begin.
TEST_P(ProfileKey, PrefersTheStanceVariantThenTheBase) {
  const AnticipationLayer layer = layer_for("{}");
  const KeyCase& c = GetParam();
  EXPECT_EQ(layer.profile_key(c.first, c.stance, c.repeat), c.key);
}
INSTANTIATE_TEST_SUITE_P(Keys, ProfileKey,
                         ::testing::Values(KeyCase{"toprock", "standing", false, "toprock@standing"},
                                           KeyCase{"toprock", "ground_support", false, "toprock"},
                                           KeyCase{"toprock", "", false, "toprock"},
                                           KeyCase{"windmill", "power_floor", false, ""},
                                           KeyCase{"toprock", "power_floor", true, "accent@power_floor"},
                                           KeyCase{"windmill", "standing", true, "accent"},
                                           KeyCase{"", "", false, ""}));

// ---------------------------------------------------------------- catalog files

TEST(AnticipationCatalogFile, MissingNumbersKeepTheirValueExceptDeferralAndAcknowledgement) {
  // Loads three files in turn into the same layer. Profiles and version are replaced as a whole,
  // most numbers survive a file that omits them, and the two deferral numbers go back to fixed
  // values.
  test::TempDir dir;
  // The numbers differ from defaults seen elsewhere in these tests, such as an attack of 0.12 s
  // and a pulse of 0.3 beats, so a value that was kept cannot be mistaken for one that was reset.
  const auto first = dir.write("a.json", R"({"version": "a", "attack_s": 0.3, "initial_level": 0.5,
      "handoff_beats": 0.5, "supersede_s": 0.2, "cancel_s": 0.25, "timeout_beats": 2, "pulse_beats": 0.4,
      "max_build_beats": 2, "ack_level": 0.5, "intensity": 1.2, "profiles": {"x": {}, "y": {}}})");
  const auto second = dir.write("b.json", R"({"version": "b", "profiles": {"z": {"hips_drop": "deep"}}})");
  AnticipationLayer layer = AnticipationLayer::load_from_file(first.string());
  EXPECT_EQ(layer.version, "a");
  EXPECT_EQ(layer.profiles.size(), 2u);
  EXPECT_DOUBLE_EQ(layer.max_build_beats, 2.0);

  ASSERT_TRUE(layer.configure(second.string()));
  EXPECT_EQ(layer.version, "b");
  // Profiles do not accumulate: "x" and "y" from the first file must be gone. The check is fatal
  // because the next line looks "z" up.
  ASSERT_EQ(layer.profiles.size(), 1u);
  EXPECT_EQ(layer.profiles.at("z")->hips_drop, 0.0);  // not a number: 0
  EXPECT_DOUBLE_EQ(layer.attack_s, 0.3);
  EXPECT_DOUBLE_EQ(layer.initial_level, 0.5);
  EXPECT_DOUBLE_EQ(layer.handoff_beats, 0.5);
  EXPECT_DOUBLE_EQ(layer.supersede_s, 0.2);
  EXPECT_DOUBLE_EQ(layer.cancel_s, 0.25);
  EXPECT_DOUBLE_EQ(layer.timeout_beats, 2.0);
  EXPECT_DOUBLE_EQ(layer.pulse_beats, 0.4);
  EXPECT_DOUBLE_EQ(layer.intensity, 1.2);
  // Unlike the numbers above, these two do not carry over from the earlier catalog. One that says
  // nothing about deferral must run without it, even after one that had turned it on.
  EXPECT_DOUBLE_EQ(layer.max_build_beats, 0.0);  // deferral off
  EXPECT_DOUBLE_EQ(layer.ack_level, 0.6);

  // Without "version" or "profiles": "" and none.
  ASSERT_TRUE(layer.configure(dir.write("c.json", R"({"intensity": 1.5})").string()));
  EXPECT_EQ(layer.version, "");
  EXPECT_TRUE(layer.profiles.empty());
  EXPECT_DOUBLE_EQ(layer.intensity, 1.5);
}

TEST(AnticipationCatalogFile, AnUnreadableCatalogChangesNothingAndSaysWhere) {
  test::TempDir dir;
  // Three ways to fail: valid JSON that is not an object, text cut off in the middle, and a file
  // that does not exist.
  const std::string bad[] = {dir.write("list.json", "[1, 2]").string(), dir.write("broken.json", "{\"version\": ").string(),
                             (dir / "absent.json").string()};
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    // Built anew for each path with numbers away from the defaults, so that "unchanged" can be
    // told from "reset": the attack is 0.3 here against 0.12 in a new layer.
    AnticipationLayer layer = layer_for(R"({"attack_s": 0.3, "max_build_beats": 2})");
    // Starts after the layer is built, so the single line counted below can only come from the
    // failing call.
    console::Capture capture;
    EXPECT_FALSE(layer.configure(path));
    ASSERT_EQ(capture.lines().size(), 1u);
    // The message is compared word for word, so rewording it in the layer means changing it here.
    EXPECT_EQ(capture.lines()[0], "AnticipationLayer: catálogo inválido em " + path);
    EXPECT_EQ(layer.version, "test");
    EXPECT_EQ(layer.profiles.size(), 5u);
    EXPECT_DOUBLE_EQ(layer.attack_s, 0.3);
    EXPECT_DOUBLE_EQ(layer.max_build_beats, 2.0);
  }
  // A new layer keeps its defaults and has no profiles, so every command is skipped.
  console::Capture capture;
  // A failed load still returns a usable layer. The caller gets no error value, and the empty
  // profile list is what shows that nothing was read.
  AnticipationLayer fresh = AnticipationLayer::load_from_file((dir / "absent.json").string());
  EXPECT_TRUE(fresh.profiles.empty());
  EXPECT_DOUBLE_EQ(fresh.attack_s, 0.12);
  EXPECT_FALSE(fresh.begin(1, "toprock", 0, 2));
}

TEST(AnticipationCatalogFile, ProfilesReadEveryChannelAndDefaultToZero) {
  // Nearly every channel gets a different number, so two channels read into each other's fields
  // would show. The head and arms leave some out to check the zero default.
  const AnticipationProfile p = AnticipationProfile::from_json(Json::parse(R"({
      "torso": {"chest": {"flex": 4, "twist": 5, "twist_spin": 6, "side": 7}, "head": {"side": -2}},
      "legs": {"gather": 8, "bend": 9}, "arms": {"reach": 10}, "hips_drop": 0.03})"));
  ASSERT_EQ(p.torso.size(), 2u);
  EXPECT_EQ(p.torso[0].bone, "chest");
  EXPECT_EQ(p.torso[0].flex, 4);
  EXPECT_EQ(p.torso[0].twist, 5);
  EXPECT_EQ(p.torso[0].twist_spin, 6);
  EXPECT_EQ(p.torso[0].side, 7);
  EXPECT_EQ(p.torso[1].bone, "head");
  EXPECT_EQ(p.torso[1].flex, 0);
  EXPECT_EQ(p.torso[1].side, -2);
  EXPECT_EQ(p.legs_gather, 8);
  EXPECT_EQ(p.legs_bend, 9);
  EXPECT_EQ(p.arms_reach, 10);
  EXPECT_EQ(p.arms_bend, 0);
  EXPECT_EQ(p.hips_drop, 0.03);
}

// ---------------------------------------------------------------- invariants

// Random presenter traffic on random catalog numbers: every prep weight stays within [0, 1] and
// the mix within [0, intensity].
class LayerInvariants : public ::testing::TestWithParam<std::uint64_t> {};
// Runs 400 random frames on one layer and checks the bounds after every update, so a jump that
// lasts a single frame is caught too.
TEST_P(LayerInvariants, WeightsStayWithinZeroAndOne) {
  Rng rng(GetParam());
  // The ranges include the awkward ends: a negative attack time, which means an instant attack,
  // and fade lengths close to zero, which lean on EPSILON.
  Json extra = {{"attack_s", rng.randf_range(-0.1, 0.4)},       {"initial_level", rng.randf_range(0.0, 1.0)},
                {"handoff_beats", rng.randf_range(0.0, 0.6)},   {"supersede_s", rng.randf_range(0.0, 0.3)},
                {"cancel_s", rng.randf_range(0.0, 0.4)},        {"timeout_beats", rng.randf_range(0.0, 2.0)},
                {"pulse_beats", rng.randf_range(0.0, 0.6)},     {"max_build_beats", rng.randf_range(0.0, 3.0)},
                {"ack_level", rng.randf_range(0.0, 1.0)},       {"intensity", rng.randf_range(0.0, 1.5)}};
  // The dumped text is a temporary that lives until the end of this statement. That is long
  // enough, because the text is parsed inside the call.
  AnticipationLayer layer = layer_for(extra.dump().c_str());
  // The last key is in no catalog, so part of the traffic takes the skip path.
  const char* keys[] = {"toprock", "toprock@standing", "six_step", "accent", "accent@power_floor", "nope"};
  double beat = 0.0;
  std::int64_t seq = 0;
  for (int step = 0; step < 400; ++step) {
    switch (rng.randi_range(0, 5)) {
      case 0:
      // The exit runs from half a beat in the past to five beats ahead, which reaches skips,
      // pulses, immediate builds and deferred ones.
      case 1: layer.begin(++seq, keys[rng.randi_range(0, 5)], beat, beat + rng.randf_range(-0.5, 5.0)); break;
      // The seq may be finished, never accepted or -1, so the layer has to cope with calls for
      // preps it does not hold.
      case 2: layer.on_segment_played(rng.randi_range(-1, seq), beat); break;
      case 3: layer.release(rng.randi_range(-1, seq), "superseded", beat); break;
      case 4:
        // Crashes are thinned to a fifth of these draws so that preps also live long enough to be
        // handed off, retargeted or timed out.
        if (rng.randf() < 0.2) layer.release_all("crash", beat + rng.randf_range(0.0, 1.0));
        break;
      default: break;
    }
    beat += rng.randf_range(0.0, 0.12);
    // The beat never goes back, but the lead changes from frame to frame, so the visual beat can
    // step back by up to 0.03 / SPB = 0.0475 beats. The weights must stay in range then too.
    layer.update(beat, rng.randf_range(0.0, 0.03));
    for (const AnticipationPrep& p : layer.preps) {
      ASSERT_GE(p.weight, 0.0) << "step " << step;
      ASSERT_LE(p.weight, 1.0 + 1e-12) << "step " << step;
      ASSERT_GE(p.fade_len, AnticipationLayer::EPSILON);
    }
    // The bound is for one entry. Several preps at once may add up to more than the intensity.
    for (const auto& m : layer.mix()) ASSERT_LE(m.weight, layer.intensity + 1e-12);
  }
}
INSTANTIATE_TEST_SUITE_P(Seeds, LayerInvariants, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace zel
