// The input offset: rounding, clamping and the change signal, the suggestion from judged
// deviations, and its place in settings.cfg beside the other writer's [avatar] rig.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/config_file.hpp"
#include "core/files.hpp"
#include "session/input_calibration.hpp"
#include "session/settings_file.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The rows share one InputCalibration, so their order matters: whether a row signals depends on
// what the row before it stored. NaN becomes 0 and signals because −250 was stored; infinity also
// becomes 0, not the limit, and stays silent because 0 is already there.
TEST(InputCalibration, SetOffsetRoundsClampsAndSignalsOnlyChanges) {
  struct Case {
    double value;
    double stored;
    bool emits;
  } cases[] = {
      {12.4, 12.0, true},   {12.5, 13.0, true},  {-12.5, -13.0, true}, {300.0, 250.0, true},
      {250.0, 250.0, false},  // the same result: nothing
      {249.6, 250.0, false}, {-1000.0, -250.0, true}, {NaN, 0.0, true},   {INF, 0.0, false},
      {-0.4, 0.0, false},
  };
  InputCalibration cal;
  std::vector<double> signalled;
  cal.changed.connect([&](double v) { signalled.push_back(v); });
  for (const Case& c : cases) {
    signalled.clear();
    cal.set_offset(c.value);
    EXPECT_EQ(cal.offset_ms(), c.stored) << c.value;
    // −0.4 rounds to negative zero, which compares equal to 0.0. Only the sign bit can tell the
    // two apart.
    EXPECT_FALSE(cal.offset_ms() == 0.0 && std::signbit(cal.offset_ms())) << c.value;  // never -0
    EXPECT_EQ(signalled, c.emits ? std::vector<double>{c.stored} : std::vector<double>{}) << c.value;
  }
}

TEST(InputCalibration, NudgesStopAtTheLimitAndCompensateMovesInputsEarlier) {
  InputCalibration cal;
  int changes = 0;
  cal.changed.connect([&](double) { ++changes; });
  cal.set_offset(-245.0);
  // One nudge is 10 ms: −245 would become −255 and is held at −250. That makes two signals with
  // the first set_offset(); the next nudge changes nothing and stays silent.
  cal.nudge(-1);
  EXPECT_EQ(cal.offset_ms(), -250.0);
  EXPECT_EQ(changes, 2);
  cal.nudge(-1);
  EXPECT_EQ(changes, 2);
  cal.nudge(3);
  EXPECT_EQ(cal.offset_ms(), -220.0);
  cal.set_offset(40.0);
  // The time is in seconds and the offset in milliseconds, so 40 ms turns 10.0 into 9.96.
  EXPECT_DOUBLE_EQ(cal.compensate(10.0), 9.96);
  cal.reset();
  EXPECT_EQ(cal.offset_ms(), 0.0);
}

// The mean is added to the current offset, then rounded to a multiple of five and clamped: 12 and
// 18 give 15, and 100 + 240 ends at 250. A NaN deviation counts as zero but still counts, so NaN
// and 10 average to 5. Without deviations the current offset comes back. Halves go upward here,
// whereas set_offset() turns −12.5 into −13.
TEST(InputCalibration, SuggestAddsTheMeanDeviationInStepsOfFive) {
  struct Case {
    std::vector<double> deltas;
    double current;
    double suggested;
  } cases[] = {
      {{}, 30.0, 30.0},          {{12.0, 18.0}, 0.0, 15.0}, {{-2.5}, 0.0, 0.0},   // halves upward
      {{-7.5}, 0.0, -5.0},       {{7.5}, 0.0, 10.0},        {{240.0, 240.0}, 100.0, 250.0},
      {{-240.0}, -100.0, -250.0}, {{NaN, 10.0}, 0.0, 5.0},   {{3.0}, NaN, 5.0},
  };
  for (const Case& c : cases) EXPECT_EQ(InputCalibration::suggest(c.deltas, c.current), c.suggested) << c.current;
}

class CalibrationFile : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return dir / "settings.cfg"; }
  // A missing file reads as a visible marker, so a failed comparison shows the difference between
  // no file and an empty one.
  std::string text() const { return files::read_text(path()).value_or("<ausente>"); }
  test::TempDir dir;
};

TEST_F(CalibrationFile, SavingKeepsTheRigAndLoadingReadsTheOffsetBack) {
  dir.write("settings.cfg", "[avatar]\nrig=\"anatomico_v3\"\n");
  InputCalibration cal;
  cal.set_offset(-42.0);
  // Two writers share this file, so a save must carry over the sections it does not own. Writing
  // only [calibration] would lose the rig.
  ASSERT_TRUE(cal.save(path()).ok);
  ConfigFile file;
  ASSERT_TRUE(file.load(path()).ok);
  EXPECT_EQ(file.get_str("avatar", "rig"), "anatomico_v3");
  EXPECT_EQ(file.get_num("calibration", "input_offset_ms"), -42.0);
  // The rig's writer saving after us keeps the offset in turn.
  ASSERT_TRUE(SettingsFile::write_value(path(), "avatar", "rig", std::string("atual")).ok);
  // A second object starts without the −42, so the value can only have come from the file.
  InputCalibration loaded;
  loaded.load_saved(path());
  EXPECT_EQ(loaded.offset_ms(), -42.0);
}

TEST_F(CalibrationFile, LoadingTakesWhatTheFileHoldsAndLeavesTheOffsetWhenItCannot) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    double before;
    double after;
  } cases[] = {
      {"sem arquivo", nullptr, 0.0, 0.0},
      {"sem arquivo, valor anterior", nullptr, 30.0, 30.0},
      {"inteiro", "[calibration]\ninput_offset_ms=40\n", 0.0, 40.0},
      {"fora da faixa", "[calibration]\ninput_offset_ms=-300.0\n", 0.0, -250.0},
      {"fracionário", "[calibration]\ninput_offset_ms=12.6\n", 0.0, 13.0},
      {"chave ausente", "[avatar]\nrig=\"atual\"\n", 20.0, 0.0},
      {"não numérico", "[calibration]\ninput_offset_ms=\"x\"\n", 20.0, 0.0},
      {"ilegível", "isto não é um arquivo de configuração\n", 20.0, 20.0},
  };
  for (const Case& c : cases) {
    // The last row's file has to go first, or the rows without a text would load it.
    std::filesystem::remove(path());
    if (c.text) dir.write("settings.cfg", c.text);
    InputCalibration cal;
    // A starting value other than zero is what makes "left alone" and "set to 0" distinguishable.
    cal.set_offset(c.before);
    cal.load_saved(path());
    EXPECT_EQ(cal.offset_ms(), c.after) << c.name;
  }
}

TEST_F(CalibrationFile, AnUnparsableFileIsSetAsideBeforeTheNewOneIsWritten) {
  const std::string garbage = "[avatar\nrig=anatomico_v2\n";
  dir.write("settings.cfg", garbage);
  InputCalibration cal;
  cal.set_offset(25.0);
  ASSERT_TRUE(cal.save(path()).ok);
  // The broken text is kept whole under the new name. Nothing is salvaged from it: the fresh
  // settings.cfg holds the calibration section and no rig.
  EXPECT_EQ(files::read_text(dir / "settings.cfg.bad").value_or(""), garbage);
  EXPECT_EQ(text(), "[calibration]\ninput_offset_ms=25.0\n");
  // A missing file is created by the first save.
  std::filesystem::remove(path());
  ASSERT_TRUE(cal.save(path()).ok);
  EXPECT_EQ(text(), "[calibration]\ninput_offset_ms=25.0\n");
  // A file that cannot be written is an error, never a success.
  EXPECT_FALSE(cal.save(dir.write("simples", "x") / "settings.cfg").ok);
}

}  // namespace
}  // namespace zel
