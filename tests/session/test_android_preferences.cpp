// The Android preferences file: defaults, typed values, the strict best-score rule, graphics on
// a window, the crowd budget, the preview switch, and files that cannot be read or written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "core/config_file.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/platform/user_args.hpp"
#include "engine/platform/window.hpp"
#include "session/android_preferences.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using AP = AndroidPreferences;

// Runs each test against its own temporary per-user folder and a window on the null backend. The
// preferences are reached through static calls that look the file up again each time, so a test
// changes the file, the environment variable or the user arguments between calls and sees the
// effect at once. SetUp redirects the folder before the first call, and TearDown puts back the
// process-wide state that later tests share.
class AndroidPrefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv runs, since the pointer getenv returned may not outlive
    // the change.
    if (const char* old = std::getenv("ZELVORA_USER_DIR")) _old = old;
    setenv("ZELVORA_USER_DIR", dir.path().c_str(), 1);
    WindowConfig config;
    config.backend = BackendChoice::Null;
    window = Window::open(config);
    // A fatal failure here skips the test body, so graphics() is not reached with a null window.
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    // Empty means there was no value to put back, so the variable is removed instead of being left
    // as an empty string.
    if (_old.empty()) {
      unsetenv("ZELVORA_USER_DIR");
    } else {
      setenv("ZELVORA_USER_DIR", _old.c_str(), 1);
    }
    // User arguments outlive the test; left set, "--android-preview" would reach the next one.
    set_user_args({});
  }
  // The marker tells a file that was never created from one that is empty.
  std::string text() const { return files::read_text(dir / "android.cfg").value_or("<ausente>"); }
  struct Graphics {
    int fps;
    float scale;
    int msaa;
    bool operator==(const Graphics&) const = default;
  };
  // Applies the preferences, then reads the values back from the window and its renderer, so a
  // test compares what took effect, not what was stored.
  Graphics graphics() {
    AP::apply_graphics(*window);
    return {window->fps_cap(), window->renderer().settings().render_scale, window->renderer().settings().msaa};
  }

  test::TempDir dir;
  std::unique_ptr<Window> window;

 private:
  std::string _old;
};

TEST_F(AndroidPrefs, WithoutAFileEveryKeyIsItsDefault) {
  EXPECT_EQ(AP::path(), dir / "android.cfg");
  for (const auto& [key, value] : AP::DEFAULTS) EXPECT_EQ(AP::get_value(key), value) << key;
  EXPECT_EQ(AP::get_value("quality"), ConfigValue(std::string("medium")));
  EXPECT_EQ(AP::get_value("fps"), ConfigValue(std::int64_t{60}));
  EXPECT_EQ(AP::get_value("rhythm_highway"), ConfigValue(true));
  EXPECT_EQ(AP::crowd_budget(), 8);
  EXPECT_EQ(AP::record("heat_sao_bento"), 0.0);
  EXPECT_EQ(graphics(), (Graphics{60, 0.85f, 0}));
  EXPECT_EQ(text(), "<ausente>");  // reading never creates it
}

TEST_F(AndroidPrefs, QualityAndFrameRateSetTheGraphicsAndTheCrowd) {
  // The rows share one file, each overwriting both keys. In the fourth, "ultra" gives medium's
  // 0.85 and 8 while the fractional 30.0 still caps at 30.
  struct Case {
    ConfigValue quality;
    ConfigValue fps;
    Graphics graphics;
    int crowd;
  } cases[] = {
      {std::string("low"), std::int64_t{30}, {30, 0.65f, 0}, 4},
      {std::string("medium"), std::int64_t{60}, {60, 0.85f, 0}, 8},
      {std::string("high"), std::int64_t{60}, {60, 1.0f, 2}, 12},
      {std::string("ultra"), 30.0, {30, 0.85f, 0}, 8},   // an unlisted quality counts as medium
      {true, std::string("trinta"), {60, 0.85f, 0}, 8},  // values of the wrong type: the defaults
  };
  for (const Case& c : cases) {
    AP::set_value("quality", c.quality);
    AP::set_value("fps", c.fps);
    EXPECT_EQ(AP::get_value("quality"), c.quality);  // passed on as stored
    EXPECT_EQ(graphics(), c.graphics) << c.crowd;
    EXPECT_EQ(AP::crowd_budget(), c.crowd);
  }
}

TEST_F(AndroidPrefs, ARecordIsStoredOnlyWhenStrictlyHigher) {
  AP::save_record("heat_sao_bento", 0.0);
  EXPECT_EQ(text(), "<ausente>");  // a run of 0 writes nothing on a fresh file
  AP::save_record("heat_sao_bento", 120.0);
  AP::save_record("heat_sao_bento", 90.0);
  EXPECT_EQ(AP::record("heat_sao_bento"), 120.0);
  const auto before = std::filesystem::last_write_time(dir / "android.cfg");
  // Set back an hour so that a rewrite would show even where file times are coarse.
  std::filesystem::last_write_time(dir / "android.cfg", before - std::chrono::hours(1));
  AP::save_record("heat_sao_bento", 120.0);  // equal: not written
  EXPECT_EQ(std::filesystem::last_write_time(dir / "android.cfg"), before - std::chrono::hours(1));
  AP::save_record("final_freeze_frame", 75.5);
  EXPECT_EQ(AP::record("final_freeze_frame"), 75.5);
  EXPECT_EQ(AP::record("heat_sao_bento"), 120.0);
  EXPECT_EQ(AP::record("practice_loop_90"), 0.0);
}

TEST_F(AndroidPrefs, SettingAValueKeepsTheRecordsAndTheOtherSettings) {
  AP::save_record("heat_sao_bento", 120.0);
  AP::set_value("dancer", std::string("tavico"));
  AP::set_value("fps", std::int64_t{30});
  EXPECT_EQ(AP::record("heat_sao_bento"), 120.0);
  EXPECT_EQ(AP::get_value("dancer"), ConfigValue(std::string("tavico")));
  EXPECT_EQ(AP::get_value("fps"), ConfigValue(std::int64_t{30}));
  EXPECT_EQ(graphics().fps, 30);
  // What the file holds is read again at every call.
  dir.write("android.cfg", "[settings]\nquality=\"high\"\n");
  EXPECT_EQ(AP::crowd_budget(), 12);
  // The write above replaced the whole file, records included.
  EXPECT_EQ(AP::record("heat_sao_bento"), 0.0);
}

TEST_F(AndroidPrefs, AnUnparsableFileReadsAsEmptyAndIsSetAsideBeforeTheNextWrite) {
  // The record stands before the unclosed header, so reading 0 for it shows that one bad line
  // discards the whole file, not just what follows.
  const std::string broken = "[records]\nheat_sao_bento=120.0\n[settings\nfps=30\n";
  dir.write("android.cfg", broken);
  EXPECT_EQ(AP::get_value("fps"), ConfigValue(std::int64_t{60}));
  EXPECT_EQ(AP::record("heat_sao_bento"), 0.0);
  AP::set_value("music_muted", true);
  EXPECT_EQ(files::read_text(dir / "android.cfg.bad").value_or(""), broken);
  // Neither the old record nor fps=30 is carried over; they remain only in the .bad copy.
  EXPECT_EQ(text(), "[settings]\nmusic_muted=true\n");
}

TEST_F(AndroidPrefs, AFailedWriteSaysSoInOneLine) {
  const auto blocker = dir.write("bloqueio", "x");
  setenv("ZELVORA_USER_DIR", blocker.c_str(), 1);  // the folder is a file: nothing can be written
  console::Capture capture;
  AP::set_value("fps", std::int64_t{30});
  AP::save_record("heat_sao_bento", 10.0);
  // One warning for each failed call; fatal, because the next line indexes the list.
  ASSERT_EQ(capture.warnings().size(), 2u);
  EXPECT_EQ(capture.warnings()[0].rfind("AndroidPreferences: não foi possível gravar", 0), 0u);
  // The failed 30 is not kept in memory either: the default is read again.
  EXPECT_EQ(AP::get_value("fps"), ConfigValue(std::int64_t{60}));
}

TEST_F(AndroidPrefs, ThePreviewOptionTurnsTheAndroidBehaviourOnOnTheDesktop) {
  set_user_args({"--fixed-fps=60"});
  EXPECT_FALSE(AP::active());
  set_user_args({"--fixed-fps=60", "--android-preview"});
  EXPECT_TRUE(AP::active());
}

}  // namespace
}  // namespace zel
