// The rhythm lanes: releasing notes over the loops and the introduction, hits, misses and the
// speed charge, the toprock warp, plain taps against the nearest beat, chart loading from the
// beat map files, and the session's handling of taps and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <utility>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/audio/sound_player.hpp"
#include "rules/combo_engine.hpp"
#include "rules/combo_fixture.hpp"
#include "rules/engine_events.hpp"
#include "rules/move_definition.hpp"
#include "session/input_calibration.hpp"
#include "session/rhythm_highway.hpp"
#include "session/rhythm_training.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

// The judge gets the GOOD window for its outer limit too, so there is no grade between GOOD and
// MISS. The start time comes last because most charts here begin at 0.
RhythmHighwayState chart_of(double bpm, std::vector<double> times, double loop_s, double start_s = 0.0,
                            RhythmTrainingConfig config = {}) {
  return RhythmHighwayState(BeatMap::create(bpm), TimingJudge(config.perfect_ms, config.good_ms, config.good_ms),
                            std::move(times), loop_s, config, start_s);
}

// Note times are sums of floating-point values, hence the small tolerance. The notes are copied,
// so a result stays valid after advance() or tap() changes the chart.
std::vector<HighwayNote> notes_at(const RhythmHighwayState& chart, double at) {
  std::vector<HighwayNote> out;
  for (const HighwayNote& n : chart.notes)
    if (std::fabs(n.at - at) < 1e-9) out.push_back(n);
  return out;
}

// Reading and limiting are separate steps: from_dict keeps a number that is out of range, and the
// clamped_ methods bound it at the point of use. A wrong type or a null falls back to that field's
// default.
TEST(RhythmTrainingConfig, ReadsLenientlyAndClampsWhereUsed) {
  auto cfg = RhythmTrainingConfig::from_dict(*json::parse(
      R"({"lookahead_beats": 9, "maximum_speed": 2.0, "input_offset_ms": -300, "perfect_ms": "wide",
          "good_ms": 120, "note_opacity": null})"));
  EXPECT_EQ(cfg.lookahead_beats, 9.0);  // kept as read
  EXPECT_EQ(cfg.clamped_lookahead_beats(), 4.0);
  EXPECT_EQ(cfg.clamped_maximum_speed(), 1.15);
  EXPECT_EQ(cfg.clamped_input_offset_ms(), -100.0);
  EXPECT_EQ(cfg.perfect_ms, 70.0);  // wrong type: the default
  EXPECT_EQ(cfg.good_ms, 120.0);
  EXPECT_EQ(cfg.note_opacity, 0.32);
  auto low = RhythmTrainingConfig::from_dict(*json::parse(R"({"lookahead_beats": 0.2, "maximum_speed": 0.5})"));
  EXPECT_EQ(low.clamped_lookahead_beats(), 1.0);
  EXPECT_EQ(low.clamped_maximum_speed(), 1.0);
  // The lead time is the clamped lookahead in beats: 4 beats at 120 BPM.
  EXPECT_DOUBLE_EQ(chart_of(120, {0.0}, 2.0, 0.0, cfg).lead_s, 2.0);
  // A charge with the speed capped at 1 never speeds the dancer up.
  auto capped = chart_of(120, {0.0}, 2.0, 0.0, low);
  // The limit is 1 + charge × (clamped maximum − 1), so even a full charge leaves 1 when the
  // maximum is clamped up to 1.
  capped.charge = 1.0;
  EXPECT_EQ(capped.speed_limit(), 1.0);
}

TEST(RhythmHighway, NoteIndicesRunOverLoopsAndTheEighthNoteTakesBothLanes) {
  // 120 BPM: the first note allowed at 0.5 s, the introduction up to 2.5 s.
  RhythmTrainingConfig far;
  far.lookahead_beats = 4.0;  // 2 s ahead
  auto chart = chart_of(120, {0.0, 0.5, 1.0, 1.5}, 2.0, 0.0, far);
  // Index 6 in a chart of four is the third note of the second loop: 2.0 + 1.0 = 3.0 s. Index 7 is
  // the fourth, 2.0 + 1.5 = 3.5 s.
  EXPECT_DOUBLE_EQ(chart.note_time(6), 3.0);
  EXPECT_DOUBLE_EQ(chart.note_time(7), 3.5);
  EXPECT_EQ(chart.next_index(), 1);  // note 0 at 0.0 lies before the first allowed time
  chart.advance(2.4);  // released up to 4.4
  // Index 7 is the last of a group of eight and is released as two notes at the same time, one in
  // each lane.
  auto eighth = notes_at(chart, 3.5);
  ASSERT_EQ(eighth.size(), 2u);
  EXPECT_EQ(eighth[0].lane, RhythmHighwayState::LEFT);
  EXPECT_EQ(eighth[1].lane, RhythmHighwayState::RIGHT);
  ASSERT_EQ(notes_at(chart, 3.0).size(), 1u);
  EXPECT_EQ(notes_at(chart, 3.0)[0].lane, RhythmHighwayState::LEFT);  // phase 6
  ASSERT_EQ(notes_at(chart, 2.5).size(), 1u);
  EXPECT_EQ(notes_at(chart, 2.5)[0].lane, RhythmHighwayState::RIGHT);  // phase 5, the introduction over
  for (const HighwayNote& n : chart.notes) {
    if (n.at < 2.5) {
      EXPECT_EQ(n.lane, RhythmHighwayState::LEFT) << n.at;
    }
  }
  // The note at 4.0 is index 8, within the 4.4 s horizon; the one at 4.5 is beyond it and must
  // wait for a later advance().
  ASSERT_EQ(notes_at(chart, 4.0).size(), 1u);
  EXPECT_TRUE(notes_at(chart, 4.5).empty());
  chart.advance(3.0);
  ASSERT_EQ(notes_at(chart, 4.5).size(), 1u);
  EXPECT_EQ(notes_at(chart, 4.5)[0].lane, RhythmHighwayState::RIGHT);  // phase 1 of the next eight
  // Equal times are allowed because the two notes of a pair share one; otherwise the list stays in
  // time order.
  for (std::size_t i = 1; i < chart.notes.size(); ++i) EXPECT_LE(chart.notes[i - 1].at, chart.notes[i].at);
}

TEST(RhythmHighway, StartsOneBeatInWithOnlyLeftNotesDuringTheIntroduction) {
  const double beat = 60.0 / 95.0;
  std::vector<double> times;
  // A note each 0.1 s puts some close to both limits: one beat is about 0.632 s and five beats
  // about 3.158 s, so the first note can be no earlier than 0.7 s.
  for (int i = 0; i < 100; ++i) times.push_back(i * 0.1);
  auto chart = chart_of(95, times, 10.0);
  // Notes leave the chart once they are missed, so they are gathered over all the frames. A note
  // seen in many frames is stored once, since its time and lane do not change.
  std::set<std::pair<double, std::string>> seen;
  for (double t = 0.0; t <= 8.0; t += 1.0 / 60.0) {
    chart.advance(t);
    for (const HighwayNote& n : chart.notes) seen.insert({n.at, n.lane});
  }
  ASSERT_FALSE(seen.empty());
  bool right_seen = false;
  for (const auto& [at, lane] : seen) {
    EXPECT_GE(at, beat - 1e-9);
    if (at < 5 * beat) {
      EXPECT_EQ(lane, RhythmHighwayState::LEFT) << at;
    }
    right_seen = right_seen || lane == RhythmHighwayState::RIGHT;
  }
  EXPECT_TRUE(right_seen);
  // The introduction ends just before the fifth beat after the start: that instant itself already
  // belongs to the part with both lanes.
  EXPECT_TRUE(chart.introduction(5 * beat - 0.001));
  EXPECT_FALSE(chart.introduction(5 * beat));
}

TEST(RhythmHighway, HitsChargeAndFeedByGrade) {
  struct Case {
    double offset_ms;
    const char* grade;
    double quality;
  } cases[] = {{0.0, "PERFECT", 1.0}, {-69.9, "PERFECT", 1.0}, {100.0, "GOOD", 0.75}, {-140.0, "GOOD", 0.75}};
  for (const Case& c : cases) {
    auto chart = chart_of(120, {0.0, 1.0}, 2.0);  // notes at 1.0, 2.0, 3.0, ...
    chart.advance(0.9);
    double tap_s = 1.0 + c.offset_ms / 1000.0;
    // The second argument is the time that is judged, the third the time the player sees. The
    // latter only goes into the result: 1.5 s at 120 BPM is the visual beat 3.0.
    auto hit = chart.tap(RhythmHighwayState::LEFT, tap_s, 1.5);
    ASSERT_TRUE(hit) << c.offset_ms;
    EXPECT_EQ(hit->grade, c.grade);
    EXPECT_NEAR(hit->delta_ms, c.offset_ms, 1e-9);  // rounded to 0.01 ms
    EXPECT_DOUBLE_EQ(hit->target_s, 1.0);
    EXPECT_DOUBLE_EQ(hit->at, 1.5);
    EXPECT_DOUBLE_EQ(hit->visual_beat, 3.0);
    EXPECT_TRUE(hit->counted);
    // The grade's quality scales every reward. A GOOD gives 4 × 0.75 = 3 flow, 4.5 balance and
    // 0.28 × 0.75 = 0.21 charge, which raises the speed limit to 1 + 0.21 × 0.15 = 1.0315.
    EXPECT_DOUBLE_EQ(hit->flow, 4.0 * c.quality);
    EXPECT_DOUBLE_EQ(hit->balance, 6.0 * c.quality);
    EXPECT_DOUBLE_EQ(chart.charge, 0.28 * c.quality);
    EXPECT_DOUBLE_EQ(chart.speed_limit(), 1.0 + 0.28 * c.quality * 0.15);
    EXPECT_EQ(chart.hits, 1);
    EXPECT_EQ(chart.streak, 1);
    EXPECT_TRUE(notes_at(chart, 1.0).empty());  // the note is taken
    // Feedback is kept by lane and names the note that was hit, not the time of the tap.
    EXPECT_EQ(chart.feedback.at(std::string(RhythmHighwayState::LEFT)).target_s, 1.0);
  }
}

TEST(RhythmHighway, StrayTapsChangeNothingAndLateNotesAreMissed) {
  auto chart = chart_of(120, {0.0, 1.0}, 2.0);
  chart.advance(0.9);
  // A streak is set by hand so the test can tell the two outcomes apart: a stray tap leaves it at
  // 3, a missed note brings it to 0.
  chart.streak = 3;
  EXPECT_FALSE(chart.tap(RhythmHighwayState::LEFT, 1.150, 1.150));  // 150 ms: beyond GOOD
  EXPECT_FALSE(chart.tap(RhythmHighwayState::RIGHT, 1.0, 1.0));     // no note on that lane yet
  EXPECT_FALSE(chart.tap("toprock", 1.0, 1.0));
  EXPECT_EQ(chart.hits, 0);
  EXPECT_EQ(chart.streak, 3);
  EXPECT_EQ(notes_at(chart, 1.0).size(), 1u);
  chart.advance(1.14);  // still inside the window
  EXPECT_EQ(chart.misses, 0);
  // The note at 1.0 is given up once the time has passed 1.0 + 0.14 s, the end of the GOOD window;
  // until then it can still be hit.
  chart.advance(1.15);
  EXPECT_EQ(chart.misses, 1);
  EXPECT_EQ(chart.streak, 0);
  EXPECT_TRUE(notes_at(chart, 1.0).empty());
}

TEST(RhythmHighway, InputDelayWidensTheMissBoundAndTheNearestNoteWins) {
  auto chart = chart_of(120, {0.0, 0.75, 1.0, 1.2}, 2.0);  // from 0.75: all in the introduction
  chart.advance(0.8, 0.05);
  chart.advance(0.93, 0.05);  // 0.75 + 0.14 + 0.05 = 0.94: not yet missed
  EXPECT_EQ(chart.misses, 0);
  // With no delay the bound is 0.75 + 0.14 = 0.89, so 0.95 is past it. Had the negative value been
  // used as it is, the window would have shrunk by a second.
  chart.advance(0.95, -1.0);  // a negative delay counts as none
  EXPECT_EQ(chart.misses, 1);
  // Time running backward is ignored, and so is charge decay over it.
  chart.charge = 0.5;
  chart.advance(0.2);
  EXPECT_EQ(chart.charge, 0.5);
  EXPECT_EQ(chart.last_advance_s(), 0.95);
  // Decay is counted from the last accepted time, 0.95, not from the ignored 0.2: 0.1 s at 0.09 a
  // second takes the charge from 0.5 to 0.491.
  chart.advance(1.05);
  EXPECT_NEAR(chart.charge, 0.5 - 0.1 * 0.09, 1e-12);
  // Left notes at 1.0 and 1.2: a tap at 1.14 is GOOD for the first but takes the nearer.
  auto hit = chart.tap(RhythmHighwayState::LEFT, 1.14, 1.14);
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->target_s, 1.2);
  EXPECT_EQ(hit->grade, "PERFECT");
  // Only the note that was hit is taken; the other stays on the lane and can still be hit or
  // missed.
  EXPECT_EQ(notes_at(chart, 1.0).size(), 1u);
  // Equally near: the earlier note.
  auto tie = chart_of(120, {0.0, 0.75, 1.0}, 2.0);
  tie.advance(0.7);
  // 0.875 lies 125 ms from both 0.75 and 1.0. These values are exact in binary, so this is a real
  // tie and not one decided by rounding.
  hit = tie.tap(RhythmHighwayState::LEFT, 0.875, 0.875);
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->target_s, 0.75);
}

TEST(RhythmHighway, EmptyChartsNeverRelease) {
  // Charts without a usable note: no times, a loop that is zero, negative or NaN, and times
  // outside the loop (2.5 is past its end, −0.1 before its start).
  for (auto [times, loop] : std::vector<std::pair<std::vector<double>, double>>{
           {{}, 2.0}, {{0.5}, 0.0}, {{0.5}, -1.0}, {{2.5, -0.1}, 2.0}, {{0.5}, std::nan("")}}) {
    auto chart = chart_of(120, times, loop);
    EXPECT_TRUE(chart.empty());
    // A late time asks for many loops of notes. With a zero loop length each repeat would fall at
    // the same time, so releasing could go on without end if such a chart did not count as empty.
    chart.advance(100.0);
    EXPECT_TRUE(chart.notes.empty());
  }
  // Without a positive tempo there is no beat length from which to derive the lead time or the
  // introduction, so valid note times do not help.
  for (double bpm : {0.0, -90.0, std::nan("")}) {
    auto chart = chart_of(bpm, {0.5}, 2.0);
    EXPECT_TRUE(chart.empty()) << bpm;
    chart.advance(100.0);
    EXPECT_TRUE(chart.notes.empty());
    EXPECT_FALSE(chart.tap(RhythmHighwayState::LEFT, 100.0, 100.0));
  }
}

// The warp leaves the start, middle and end of the unit in place, so neighbouring units join
// without a jump. At a quarter the shift is 0.15 / 2π, about 0.0239.
TEST(RhythmHighway, ClipPhaseWarpsOnlyInsideTheUnit) {
  for (double x : {0.0, 0.5, 1.0}) EXPECT_NEAR(RhythmHighwayState::clip_phase(x, 1.15), x, 1e-12);
  EXPECT_NEAR(RhythmHighwayState::clip_phase(0.25, 1.15), 0.25 + 0.15 / TAU, 1e-12);
  EXPECT_NEAR(RhythmHighwayState::clip_phase(0.25, 3.0), 0.25 + 0.15 / TAU, 1e-12);  // speed capped
  // A speed below 1 does not warp the other way: the phase comes back unchanged.
  EXPECT_EQ(RhythmHighwayState::clip_phase(0.25, 0.5), 0.25);
}

// The plain move that can be warped: a loopable toprock without impact, windows, markers or doors.
// Each variant in the next test changes one of these.
MoveDefinition toprock() {
  MoveDefinition m;
  m.id = "top";
  m.family = "toprock";
  m.loopable = true;
  m.duration_beats = 4.0;
  return m;
}

// The warp works inside a unit that starts as the whole beat around the phase and is narrowed by
// whatever has to stay on time: the entry, windows, markers, doors and the clip's end. The phase
// is scaled to 0..1 in that unit, warped and scaled back.
TEST(RhythmHighway, MotionPhaseKeepsBeatsWindowsMarkersAndDoors) {
  const double warp = 0.15 / TAU;
  MoveDefinition plain = toprock();
  MoveDefinition footwork = plain;
  footwork.family = "footwork";
  MoveDefinition once = plain;
  once.loopable = false;
  MoveDefinition impact = plain;
  // An impact switches the warp off for the whole move, even at phase 2.25, which is far from the
  // impact at beat 1.
  impact.impact_beats = 1.0;
  MoveDefinition windowed = plain;
  windowed.cancel_windows_beats = {{2.1, 2.2}};  // ends before 2.25: lower becomes 2.2
  MoveDefinition ported = plain;
  ported.exit_ports.set("to_freeze", {{2.2, 2.3}});  // 2.25 lies inside: unchanged
  MoveDefinition marked = plain;
  marked.timing_markers_beats = {2.5};  // upper becomes 2.5
  MoveDefinition doored = plain;
  ExitDoor door;
  // The door becomes the unit's upper end: phase 2.375 in 2.0..2.75 is halfway, 0.375 / 0.75 =
  // 0.5, where the warp is zero.
  door.phase = 2.75;
  doored.exit_doors.set("freeze", {door});
  // In the windowed case at 2.6 the unit is 2.2..3.0, so the position is 0.4 / 0.8 = 0.5. With an
  // entry at 2.25 the unit is 2.25..3.0, and 2.375 lies 0.125 / 0.75 = 1/6 into it.
  struct Case {
    const MoveDefinition* move;
    double phase, length, entry, speed, expected;
  } cases[] = {
      {&plain, 2.25, 4.0, 0.0, 1.15, 2.25 + warp},
      {&plain, 2.0, 4.0, 0.0, 1.15, 2.0},
      {&plain, 2.5, 4.0, 0.0, 1.15, 2.5},
      {&plain, 2.25, 4.0, 0.0, 1.0, 2.25},
      {&footwork, 2.25, 4.0, 0.0, 1.15, 2.25},
      {&once, 2.25, 4.0, 0.0, 1.15, 2.25},
      {&impact, 2.25, 4.0, 0.0, 1.15, 2.25},
      {&windowed, 2.6, 4.0, 0.0, 1.15, 2.2 + 0.8 * RhythmHighwayState::clip_phase(0.5, 1.15)},
      {&windowed, 2.4, 4.0, 0.0, 1.15, 2.2 + 0.8 * RhythmHighwayState::clip_phase(0.25, 1.15)},
      {&ported, 2.25, 4.0, 0.0, 1.15, 2.25},
      {&marked, 2.125, 4.0, 0.0, 1.15, 2.0 + 0.5 * RhythmHighwayState::clip_phase(0.25, 1.15)},
      {&plain, 2.375, 4.0, 2.25, 1.15, 2.25 + 0.75 * RhythmHighwayState::clip_phase(1.0 / 6.0, 1.15)},
      {&doored, 2.375, 4.0, 0.0, 1.15, 2.0 + 0.75 * RhythmHighwayState::clip_phase(0.5, 1.15)},
      {&plain, 3.5, 3.5, 0.0, 1.15, 3.5},  // the clip's end caps the unit: nothing to warp
  };
  for (const Case& c : cases)
    EXPECT_NEAR(RhythmHighwayState::motion_phase(*c.move, c.phase, c.length, c.entry, c.speed), c.expected, 1e-12)
        << c.move->family << " " << c.phase;
}

TEST(RhythmTaps, OneTapCountsPerBeatAndAMissLeavesTheBeatOpen) {
  const BeatMap map = BeatMap::create(95);
  // At 95 BPM a beat lasts about 632 ms, so a tap 0.1 beat off is 63 ms away and just outside
  // PERFECT, while 0.4 beat is 253 ms and beyond the 220 ms limit.
  const TimingJudge judge(60, 140, 220);
  struct Tap {
    double beat;
    std::int64_t target;
    const char* grade;
    bool duplicate, counted;
    int hits, attempts;
  };
  // Each run starts with fresh taps. In the last one, beat −0.5 rounds to −1, the value that
  // stands for no hit yet, so the tap is taken for a duplicate and does not even count as an
  // attempt.
  const std::vector<std::vector<Tap>> runs = {
      {{7.9, 8, "GOOD", false, true, 1, 1}, {8.1, 8, "GOOD", true, false, 1, 1}},
      {{7.6, 8, "MISS", false, false, 0, 1}, {7.95, 8, "PERFECT", false, true, 1, 2}},
      {{-0.5, -1, "MISS", true, false, 0, 0}, {0.02, 0, "PERFECT", false, true, 1, 1}},
  };
  for (const auto& run : runs) {
    RhythmTaps taps;
    for (const Tap& t : run) {
      // The visual beat is set half a beat away from the judged one, so mixing up the two would
      // show in the target or the grade.
      RhythmTapResult r = taps.tap(map, judge, t.beat, t.beat + 0.5, "teclado", "");
      EXPECT_EQ(r.target, t.target) << t.beat;
      EXPECT_EQ(r.grade, t.grade) << t.beat;
      EXPECT_EQ(r.duplicate, t.duplicate) << t.beat;
      EXPECT_EQ(r.counted, t.counted) << t.beat;
      EXPECT_EQ(taps.hits, t.hits) << t.beat;
      EXPECT_EQ(taps.attempts, t.attempts) << t.beat;
      EXPECT_EQ(r.visual_beat, t.beat + 0.5);
      EXPECT_EQ(json::dump(taps.to_json()["last"]), json::dump(r.to_json()));
    }
  }
  RhythmTaps taps;
  EXPECT_EQ(json::dump(taps.to_json()), R"({"hits":0,"attempts":0,"last":{}})");
  // A NaN beat must not reach the counters as a hit or mark a beat as taken, or later taps would
  // be compared with a meaningless target.
  RhythmTapResult r = taps.tap(map, judge, std::nan(""), 0.0, "teclado", "");
  EXPECT_EQ(r.grade, "MISS");
  EXPECT_FALSE(r.counted);
  EXPECT_EQ(taps.last_hit_beat, -1);
  // A hit on beat 3 gives reset() something to clear. Without clearing the last hit beat, the
  // first tap on beat 3 afterwards would be a duplicate.
  taps.tap(map, judge, 3.0, 3.0, "teclado", "");
  taps.reset();
  EXPECT_EQ(taps.hits, 0);
  EXPECT_EQ(taps.last_hit_beat, -1);
  EXPECT_FALSE(taps.last);
}

// ---- Loading charts from the beat map files ----

class ChartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("game/resources/beatmaps/rhythm_training.json", R"({"good_ms": 120, "lookahead_beats": 1})");
  }
  // The rhythm value is pasted in as raw JSON, so a test can also supply a block of the wrong
  // type. Calling this again replaces the file.
  void map_file(const std::string& rhythm) {
    dir.write("game/resources/beatmaps/track.json",
              R"({"id": "track", "bpm": 120, "length_bars": 2, "rhythm": )" + rhythm + "}");
  }
  // The map is built in memory and shares only its id with the file, by which load_chart finds the
  // rhythm block. Its tempo, first beat at 0.25 s and length come from here.
  BeatMap map() const {
    BeatMap m = BeatMap::create(120, 0.25);
    m.id = "track";
    m.length_beats = 8;
    return m;
  }
  test::TempDir dir;
  // Must stay below dir: members are built in order, and this one needs the folder's path.
  test::RootGuard root{dir.path()};
};

TEST_F(ChartFiles, ReadsTheBlockAndTheTuning) {
  map_file(R"({"loop_s": 2.0, "note_times": [0.0, 0.5, 1.25]})");
  auto chart = RhythmHighwayState::load_chart(map(), 0.0);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->chart_times(), (std::vector<double>{0.0, 0.5, 1.25}));
  EXPECT_EQ(chart->loop_s(), 2.0);
  EXPECT_EQ(chart->config.good_ms, 120.0);
  // The tuning file does not mention perfect_ms, so the default of 70 remains, while its good_ms
  // sets both the GOOD window and the outer limit.
  EXPECT_EQ(chart->judge.perfect_ms, 70.0);
  EXPECT_EQ(chart->judge.good_ms, 120.0);
  EXPECT_EQ(chart->judge.early_late_ms, 120.0);
  EXPECT_DOUBLE_EQ(chart->lead_s, 0.5);
}

TEST_F(ChartFiles, WithoutNoteTimesEveryWholeBeatOfTheFirstLoop) {
  map_file(R"({"loop_s": 2.0})");
  auto chart = RhythmHighwayState::load_chart(map(), 0.0);
  ASSERT_TRUE(chart);
  // Beats 0..7 of the map at 120 BPM from 0.25 s; those before 2.0 s.
  EXPECT_EQ(chart->chart_times(), (std::vector<double>{0.25, 0.75, 1.25, 1.75}));
  // An empty list is treated like a missing one. The loop now outlasts the map, so the map's
  // length is what limits the notes.
  map_file(R"({"loop_s": 60.0, "note_times": []})");
  chart = RhythmHighwayState::load_chart(map(), 0.0);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->chart_times().size(), 8u);  // beats 0..length − 1 only
}

TEST_F(ChartFiles, NoChartFromBadFilesOrBlocks) {
  // In turn: no loop length, zero, negative, a string instead of a number, a loop so short that
  // even the first beat at 0.25 s lies outside it, and a block that is not an object.
  const char* blocks[] = {R"({})", R"({"loop_s": 0})", R"({"loop_s": -2, "note_times": [0.5]})",
                          R"({"loop_s": "2", "note_times": [0.5]})", R"({"loop_s": 0.1})", R"("loop")"};
  for (const char* block : blocks) {
    map_file(block);
    EXPECT_FALSE(RhythmHighwayState::load_chart(map(), 0.0)) << block;
  }
  BeatMap missing = map();
  missing.id = "nowhere";
  EXPECT_FALSE(RhythmHighwayState::load_chart(missing, 0.0));
  BeatMap escaping = map();
  escaping.id = "../../track";
  EXPECT_FALSE(RhythmHighwayState::load_chart(escaping, 0.0));
  // The map file is made good again, so the two failures below can only come from the tuning file:
  // first an array where an object is needed, then no file at all.
  map_file(R"({"loop_s": 2.0})");
  dir.write("game/resources/beatmaps/rhythm_training.json", "[1, 2]");
  EXPECT_FALSE(RhythmHighwayState::load_chart(map(), 0.0));
  std::filesystem::remove(dir / "game/resources/beatmaps/rhythm_training.json");
  EXPECT_FALSE(RhythmHighwayState::load_chart(map(), 0.0));
}

// No temporary root is set here, so the real track files are read and a mistake in their data
// fails this test.
TEST(RhythmHighwayData, ShippedTracksHaveChartsInsideOneLoop) {
  for (std::string_view id : RhythmTraining::HIGHWAY_TRACKS) {
    auto map = BeatMap::load_from_file((paths::project_root() / "game/resources/beatmaps" / (std::string(id) + ".json")).string());
    ASSERT_TRUE(map) << id;
    auto chart = RhythmHighwayState::load_chart(*map, 0.0);
    ASSERT_TRUE(chart) << id;
    auto file = json::load_object(paths::project_root() / "game/resources/beatmaps" / (std::string(id) + ".json"));
    ASSERT_TRUE(file);
    const Json& times = (*file)["rhythm"]["note_times"];
    // Required because load_chart would otherwise fall back to whole beats and hide that the track
    // has no notes of its own.
    ASSERT_FALSE(times.empty()) << id;
    // Below any valid time, so a first note at 0.0 passes the strict comparison. The comparison
    // itself rules out duplicates and times out of order.
    double previous = -1.0;
    for (const Json& t : times) {
      double v = t.get<double>();
      EXPECT_GE(v, 0.0) << id;
      EXPECT_LT(v, chart->loop_s()) << id;
      EXPECT_GT(v, previous) << id;
      previous = v;
    }
    EXPECT_EQ(chart->chart_times().size(), times.size()) << id;
  }
}

// ---- The session's handling ----

class RhythmSession : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = test::make_engine(test::combo_catalog(), 90.0);
    ASSERT_TRUE(engine->reset(0.0).ok);
    // The reset may leave events behind; they are drained so that the tests see only what a tap
    // causes.
    engine->drain_events();
  }
  RhythmHighwayConditions on() const {
    RhythmHighwayConditions c;
    c.rhythm_highway = true;
    c.beat_map_id = "heat_sao_bento";
    return c;
  }
  BeatMap heat() const {
    auto map = BeatMap::load_from_file((paths::project_root() / "game/resources/beatmaps/heat_sao_bento.json").string());
    // A function that returns a value cannot use ASSERT_ macros, so a failed load gives a default
    // map and is left for the tests' own checks to notice.
    return map ? *map : BeatMap();
  }
  std::unique_ptr<ComboEngine> engine;
  InputCalibration calibration;
  RhythmTraining rhythm;
};

TEST_F(RhythmSession, HighwayRunsOnlyWhenWantedOnItsTracksAndWithNothingElseActive) {
  // Each case starts from conditions under which the highway runs and changes one of them, so a
  // false result can only come from that change.
  auto with = [&](auto change) {
    RhythmHighwayConditions c = on();
    change(c);
    return RhythmTraining::highway_on(c);
  };
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_TRUE(with([](auto& c) { c.beat_map_id = "final_freeze_frame"; }));
  EXPECT_FALSE(with([](auto& c) { c.beat_map_id = "practice_loop_95"; }));
  EXPECT_FALSE(with([](auto& c) { c.rhythm_highway = false; }));
  EXPECT_FALSE(with([](auto& c) { c.autoplay = true; }));
  EXPECT_FALSE(with([](auto& c) { c.story_mission = true; }));
  EXPECT_FALSE(with([](auto& c) { c.online_battle = true; }));
  EXPECT_FALSE(with([](auto& c) { c.page_online_match = true; }));
}

TEST_F(RhythmSession, FramesMakeAdvanceAndDropTheChart) {
  BeatMap map = heat();
  RhythmFrame f = rhythm.update(on(), map, calibration, 2.0);
  EXPECT_TRUE(f.on);
  EXPECT_TRUE(f.chart_changed);
  ASSERT_TRUE(rhythm.has_chart());
  // The introduction is counted from the moment the chart is made, here 2.0 s, and not from the
  // start of the song.
  EXPECT_DOUBLE_EQ(rhythm.chart()->introduction_end_s(), 2.0 + 5 * map.seconds_per_beat());
  rhythm.chart()->charge = 1.0;
  f = rhythm.update(on(), map, calibration, 2.5);
  EXPECT_FALSE(f.chart_changed);
  // Half a second of decay at 0.09 a second leaves a charge of 0.955, so the limit is 1 + 0.955 ×
  // 0.15 = 1.14325.
  EXPECT_NEAR(f.speed_limit, 1.0 + (1.0 - 0.5 * 0.09) * 0.15, 1e-12);
  RhythmHighwayConditions off = on();
  off.autoplay = true;
  f = rhythm.update(off, map, calibration, 3.0);
  EXPECT_FALSE(f.on);
  // Dropping the chart is reported as a change in one frame only; the next frame with the highway
  // off reports none.
  EXPECT_TRUE(f.chart_changed);
  EXPECT_EQ(f.speed_limit, 1.0);
  EXPECT_FALSE(rhythm.has_chart());
  EXPECT_FALSE(rhythm.update(off, map, calibration, 3.1).chart_changed);
  EXPECT_EQ(json::dump(rhythm.telemetry(Json::array(), 50, 100, 3.1)), "{}");
}

TEST_F(RhythmSession, InputTimeTakesTheCalibrationAndTheClampedOffset) {
  calibration.set_offset(40.0);
  EXPECT_DOUBLE_EQ(rhythm.input_time(calibration, 10.0), 9.96);
  rhythm.update(on(), heat(), calibration, 0.0);
  ASSERT_TRUE(rhythm.has_chart());
  rhythm.chart()->config.input_offset_ms = 250.0;
  // The two corrections add up: 10 − 0.040 from calibration − 0.100 from the chart, whose 250 ms
  // is limited to 100. Without a chart only the calibration applies, as above.
  EXPECT_DOUBLE_EQ(rhythm.input_time(calibration, 10.0), 9.86);
}

TEST_F(RhythmSession, HighwayHitsFeedTheEngine) {
  BeatMap map = heat();
  rhythm.update(on(), map, calibration, 0.0);
  ASSERT_TRUE(rhythm.has_chart());
  double note = rhythm.chart()->note_time(rhythm.chart()->next_index());
  // The chart has to be advanced before the tap, because only a released note can be hit.
  rhythm.update(on(), map, calibration, note - 0.5);
  double beat = map.time_to_beat(note);
  // The tap carries the note's own time for judging and the matching beat for the event, so the
  // hit is exact and earns the full 4 flow and 6 balance.
  auto out = rhythm.on_tap({}, "teclado", "", note, beat, beat, calibration, *engine);
  EXPECT_EQ(out.kind, RhythmTapOutcome::Kind::Highway);
  ASSERT_TRUE(out.hit);
  EXPECT_EQ(out.hit->grade, "PERFECT");
  EXPECT_DOUBLE_EQ(engine->flow, ComboEngine::FLOW_START + 4.0);
  auto events = test::events_of<TrainingRhythmEvent>(engine->drain_events());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_DOUBLE_EQ(events[0]->beat, beat);
  EXPECT_DOUBLE_EQ(events[0]->flow_gain, 4.0);
  EXPECT_DOUBLE_EQ(events[0]->balance_gain, 6.0);
  // A stray tap with a chart goes nowhere else.
  out = rhythm.on_tap({}, "gamepad", "", note + 0.4, beat + 0.6, beat + 0.6, calibration, *engine);
  EXPECT_EQ(out.kind, RhythmTapOutcome::Kind::Highway);
  EXPECT_FALSE(out.hit);
  EXPECT_TRUE(engine->drain_events().empty());
  EXPECT_EQ(rhythm.taps.attempts, 0);
  Json t = rhythm.telemetry(Json::array({"rhythm_left"}), engine->flow, engine->balance, note + 0.4);
  EXPECT_EQ(t["hits"], 1);
  EXPECT_EQ(t["feedback"]["rhythm_left"]["grade"], "PERFECT");
  EXPECT_EQ(t["intro"], true);
  EXPECT_EQ(t["targets"], Json::array({"rhythm_left"}));
}

TEST_F(RhythmSession, PlainTapsAreGuardedAndTheRightButtonCountsOnlyFromTouch) {
  struct Case {
    RhythmTapGuards guards;
    const char* source;
    const char* control;
    RhythmTapOutcome::Kind kind;
  } cases[] = {
      {{}, "teclado", "", RhythmTapOutcome::Kind::Plain},
      {{}, "teclado", "rhythm_right", RhythmTapOutcome::Kind::Ignored},  // the G key
      {{}, "gamepad", "rhythm_right", RhythmTapOutcome::Kind::Ignored},
      {{}, "touch", "rhythm_right", RhythmTapOutcome::Kind::Plain},
      {{}, "autoplay", "rhythm_left", RhythmTapOutcome::Kind::Plain},
      {{true, false, false}, "teclado", "", RhythmTapOutcome::Kind::Ignored},
      {{false, true, false}, "touch", "rhythm_left", RhythmTapOutcome::Kind::Ignored},
      {{false, false, true}, "teclado", "", RhythmTapOutcome::Kind::Ignored},
  };
  // Every case gets a beat of its own. On a shared beat the second accepted tap would be a
  // duplicate and would not count.
  double beat = 3.0;
  for (const Case& c : cases) {
    // A copy of the counters, to show that an ignored tap does not even register as an attempt.
    RhythmTaps before = rhythm.taps;
    auto out = rhythm.on_tap(c.guards, c.source, c.control, 0.0, beat, beat, calibration, *engine);
    EXPECT_EQ(out.kind, c.kind) << c.source << " " << c.control;
    if (c.kind == RhythmTapOutcome::Kind::Plain) {
      ASSERT_TRUE(out.result);
      EXPECT_TRUE(out.result->counted);
      EXPECT_EQ(out.result->target, beat);
      EXPECT_EQ(out.result->source, c.source);
      EXPECT_EQ(out.result->control, c.control);
    } else {
      EXPECT_FALSE(out.result);
      EXPECT_EQ(rhythm.taps.attempts, before.attempts);
    }
    beat += 1.0;
  }
  EXPECT_TRUE(engine->drain_events().empty());  // plain taps feed no meter
  rhythm.reset();
  EXPECT_EQ(rhythm.taps.attempts, 0);
}

TEST(RhythmChime, SamplesFollowTheChimeFormula) {
  const auto& s = RhythmChime::samples();
  // 0.12 s at 22050 samples a second is 2646 samples, which agrees with the sound length checked
  // below.
  ASSERT_EQ(s.size(), 2646u);
  std::pair<int, int> known[] = {{0, 0}, {1, 155}, {44, -9548}, {88, 14457}, {100, -4724},
                                 {500, -11702}, {2600, 2}, {2645, 1}};
  for (auto [i, v] : known) EXPECT_EQ(s[static_cast<std::size_t>(i)], v) << i;
  // The eight known samples check single points; the sum and the total magnitude cover the whole
  // table, so a change to any one sample alone shows up in at least one of them.
  long long sum = 0, magnitude = 0;
  for (std::int16_t v : s) {
    sum += v;
    magnitude += std::abs(v);
  }
  EXPECT_EQ(sum, 1444);
  EXPECT_EQ(magnitude, 10152438);
  auto player = RhythmChime::make_player();
  EXPECT_EQ(player->gain_db(), -25.0);
  EXPECT_EQ(player->voice_limit(), 2);
  ASSERT_TRUE(player->sound());
  EXPECT_NEAR(player->sound()->length_s(), 0.12, 1e-12);
  ManualClock clock;
  Mixer mixer(clock, 22050);
  // The player needs a mixer before play(), and this one runs at the chime's own rate of 22050.
  player->set_mixer(&mixer);
  RhythmChime::play(true, nullptr, player.get());
  EXPECT_FALSE(player->playing());  // muted: no chime (the engine was fed all the same)
  RhythmChime::play(false, nullptr, player.get());
  EXPECT_TRUE(player->playing());
}

}  // namespace
}  // namespace zel
