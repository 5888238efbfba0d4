/*
 * Checks the conversion between song time and beats, the grading of a hit by its distance from the
 * nearest beat, and the reading of beat map files. A map is built from JSON or from a tempo alone,
 * and TimingJudge takes it with a beat position to give a grade and an offset in milliseconds.
 * Many of the numbers sit at an edge, where a tolerance, a sign or a rounding decides the answer.
 * Files that cannot be used must give no map and one warning, while the packaged maps must load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/console.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/beat_map.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

TEST(BeatMap, EmptyObjectGivesDefaults) {
  BeatMap m = BeatMap::from_dict(Json::object());
  EXPECT_EQ(m.bpm, 95.0);
  EXPECT_EQ(m.offset_s, 0.0);
  EXPECT_EQ(m.beats_per_bar, 4);
  EXPECT_EQ(m.accent_beats, std::vector<std::int32_t>{0});
  EXPECT_EQ(m.length_beats, 0.0);
  EXPECT_EQ(m.id, "");
  EXPECT_TRUE(m.is_accent(0));
  EXPECT_TRUE(m.is_accent(4));
  EXPECT_FALSE(m.is_accent(1));
}

TEST(BeatMap, FileKeysAndLength) {
  auto j = json::parse(R"({"id":"x","title":"T","audio":"a.ogg","bpm":120,"offset_s":0.5,
                         "beats_per_bar":3,"accent_beats":[],"length_bars":16,"license":"L","extra":1})");
  BeatMap m = BeatMap::from_dict(*j);
  EXPECT_EQ(m.audio_path, "a.ogg");
  // 16 bars of 3 beats make 48 beats.
  EXPECT_EQ(m.length_beats, 48.0);
  // An empty accent list in the file means no accents; it is not replaced by the default of beat
  // 0.
  for (double b : {0.0, 3.0, 6.0}) EXPECT_FALSE(m.is_accent(b));
  // Accent positions no 32-bit integer holds are dropped; the others keep their order.
  auto wide = json::parse(R"({"accent_beats":[1e12, 2, -3e9, 1.0, "x"]})");
  EXPECT_EQ(BeatMap::from_dict(*wide).accent_beats, (std::vector<std::int32_t>{2, 1}));
  // A bar count beyond int saturates instead of wrapping to a small one.
  EXPECT_EQ(BeatMap::from_dict(*json::parse(R"({"beats_per_bar":4294967297})")).beats_per_bar, INT32_MAX);
  // m is still the map at 120 bpm with an offset of 0.5 s. Second 1.0 lies 0.5 s after the offset,
  // and at 2 beats a second that is beat 1. The last two conversions measure lengths, so the
  // offset stays out: 1 s is 2 beats.
  EXPECT_DOUBLE_EQ(m.time_to_beat(1.0), 1.0);
  EXPECT_DOUBLE_EQ(m.beat_to_time(1.0), 1.0);
  EXPECT_DOUBLE_EQ(m.seconds_to_beats(1.0), 2.0);
  EXPECT_DOUBLE_EQ(m.beats_to_seconds(2.0), 1.0);
  // The replay header carries only the tempo.
  EXPECT_EQ(json::dump(m.to_dict()), R"({"id":"x","bpm":120.0,"offset_s":0.5,"beats_per_bar":3})");
}

TEST(BeatMap, AccentsPhrasesAndCounts) {
  BeatMap m = BeatMap::create(95);
  EXPECT_TRUE(m.is_accent(4.0005));
  EXPECT_FALSE(m.is_accent(4.002));
  EXPECT_TRUE(m.is_accent(-4));
  EXPECT_FALSE(m.is_accent(-1));  // position 3 of the bar
  EXPECT_TRUE(m.is_phrase_start(8));
  EXPECT_FALSE(m.is_phrase_start(4));
  EXPECT_TRUE(m.is_phrase_start(-8));
  // Counts run from 1 to 8 and wrap for negative beats: -0.5 lies in beat -1, which is position 7
  // of the phrase and so count 8. The value just under 8 already counts as 1, because a beat
  // missed by 0.00005 is taken as reached.
  const double counts[][2] = {{0, 1}, {7.5, 8}, {8 - 0.00005, 1}, {-0.5, 8}, {8, 1}, {3.2, 4}, {-8, 1}};
  for (const auto& c : counts) EXPECT_EQ(m.count_of(c[0]), c[1]) << c[0];
  // Beats beyond any 64-bit integer (a corrupt replay) still get defined answers.
  for (double far : {1e19, -1e19, 1e300}) {
    // Doubles of this size are whole multiples of 8, so the exact remainder is 0 and each value
    // falls on an accent, a phrase start and count 1.
    EXPECT_TRUE(m.is_accent(far)) << far;
    EXPECT_TRUE(m.is_phrase_start(far)) << far;
    EXPECT_EQ(m.count_of(far), 1) << far;
  }
  EXPECT_EQ(m.nearest_beat(3.5), 4);
  // Halves round away from zero; rounding to the even neighbour would give 0 here.
  EXPECT_EQ(m.nearest_beat(-0.5), -1);
}

struct GradeCase {
  double delta_ms;
  const char* grade;
};

class GradeTest : public ::testing::TestWithParam<GradeCase> {};

TEST_P(GradeTest, BoundsAreInclusive) {
  TimingJudge judge;
  EXPECT_EQ(judge.grade(GetParam().delta_ms), GetParam().grade) << GetParam().delta_ms;
}

// The default bounds are 60, 140 and 220 ms on either side. The sign matters in the outer band
// alone, where a negative delta is EARLY and a positive one LATE.
INSTANTIATE_TEST_SUITE_P(Windows, GradeTest,
                         ::testing::Values(GradeCase{0, "PERFECT"}, GradeCase{60, "PERFECT"}, GradeCase{-60, "PERFECT"},
                                           GradeCase{60.003, "GOOD"}, GradeCase{140, "GOOD"}, GradeCase{-140, "GOOD"},
                                           GradeCase{140.01, "LATE"}, GradeCase{-220, "EARLY"}, GradeCase{220, "LATE"},
                                           GradeCase{221, "MISS"}, GradeCase{-221, "MISS"}));

TEST(TimingJudge, JudgeBeatSnapsOnlyTheReportedDelta) {
  TimingJudge judge;
  BeatMap m = BeatMap::create(95);
  auto miss = judge.judge_beat(m, 3.5);
  EXPECT_EQ(miss.grade, "MISS");
  // At 95 bpm a beat lasts 631.579 ms. Beat 3.5 is judged against beat 4, half a beat early, which
  // gives -315.79; 4.05 is 0.05 beats late, or 31.58.
  EXPECT_DOUBLE_EQ(miss.delta_ms, -315.79);
  auto perfect = judge.judge_beat(m, 4.05);
  EXPECT_EQ(perfect.grade, "PERFECT");
  EXPECT_DOUBLE_EQ(perfect.delta_ms, 31.58);
  // A hair past 60 ms grades GOOD while the reported delta reads 60.0.
  BeatMap slow = BeatMap::create(60);
  auto edge = judge.judge_beat(slow, 4.060003);
  EXPECT_EQ(edge.grade, "GOOD");
  EXPECT_DOUBLE_EQ(edge.delta_ms, 60.0);
  // The rhythm lanes' judge has no EARLY/LATE band.
  TimingJudge lanes(60, 140, 140);
  // With the third bound equal to the second nothing can fall between them, so -150 is a MISS
  // where the default judge says EARLY.
  EXPECT_EQ(lanes.grade(-150), "MISS");
}

TEST(TimingJudge, GradeValues) {
  const std::pair<std::string_view, double> table[] = {
      {"PERFECT", 100.0}, {"GOOD", 75.0}, {"EARLY", 40.0}, {"LATE", 40.0}, {"MISS", 0.0}};
  // Stops the test on a size mismatch, before the loop could index past the shorter table.
  ASSERT_EQ(TimingJudge::GRADE_VALUE.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(TimingJudge::GRADE_VALUE[i], table[i]) << i;
  EXPECT_EQ(TimingJudge::grade_value("PERFECT"), 100.0);
  EXPECT_EQ(TimingJudge::grade_value("GOOD"), 75.0);
  EXPECT_EQ(TimingJudge::grade_value("EARLY"), 40.0);
  EXPECT_EQ(TimingJudge::grade_value("LATE"), 40.0);
  EXPECT_EQ(TimingJudge::grade_value("MISS"), 0.0);
  EXPECT_EQ(TimingJudge::grade_value("OK"), 0.0);
}

struct BadFile {
  const char* name;
  const char* text;  // nullptr: the file does not exist
  bool folder = false;  // a folder stands at the path: it cannot be read as a file
};

class BeatMapLoadTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BeatMapLoadTest, RefusedWithOneWarning) {
  test::TempDir dir;
  std::string path = (dir / GetParam().name).string();
  if (GetParam().text) dir.write(GetParam().name, GetParam().text);
  if (GetParam().folder) std::filesystem::create_directories(path);
  console::Capture cap;
  EXPECT_FALSE(BeatMap::load_from_file(path).has_value());
  EXPECT_EQ(cap.warnings(), std::vector<std::string>{"BeatMap: JSON inválido em " + path});
}

// wrapped.json holds -4294967295, which would turn into 1 if cut down to 32 bits, so it must be
// refused by its real value. The number in huge.json is beyond the range of a double.
INSTANTIATE_TEST_SUITE_P(Files, BeatMapLoadTest,
                         ::testing::Values(BadFile{"missing.json", nullptr}, BadFile{"folder.json", nullptr, true},
                                           BadFile{"bad.json", "{\"bpm\": "},
                                           BadFile{"array.json", "[1, 2]"}, BadFile{"zero.json", "{\"bpm\": 0}"},
                                           BadFile{"negative.json", "{\"bpm\": -90}"},
                                           BadFile{"bar.json", "{\"bpm\": 90, \"beats_per_bar\": 0}"},
                                           BadFile{"wrapped.json", "{\"bpm\": 90, \"beats_per_bar\": -4294967295}"},
                                           BadFile{"huge.json", "{\"bpm\": 1e999}"}),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // everything from the dot on is cut. The parts before the dot must
                           // therefore differ from each other.
                           std::string n = info.param.name;
                           return n.substr(0, n.find('.'));
                         });

TEST(BeatMap, ShippedMapsLoadWithTheirIds) {
  const std::pair<const char*, double> maps[] = {
      {"practice_loop_90", 90}, {"practice_loop_95", 95}, {"heat_sao_bento", 90}, {"final_freeze_frame", 90}};
  for (const auto& [id, bpm] : maps) {
    auto path = paths::packaged(std::string("game/resources/beatmaps/") + id + ".json");
    ASSERT_TRUE(path);
    auto m = BeatMap::load_from_file(path->string());
    ASSERT_TRUE(m) << id;
    EXPECT_EQ(m->id, id);
    EXPECT_EQ(m->bpm, bpm);
    EXPECT_FALSE(m->title.empty());
    EXPECT_FALSE(m->audio_path.empty());
    EXPECT_FALSE(m->license.empty());
    EXPECT_GT(m->length_beats, 0);
  }
}

}  // namespace
}  // namespace zel
