/*
 * Checks that settings survive being set, written as text and read again, in memory through parse
 * and to_text and on disk through load and save. A second ConfigFile usually does the reading, so
 * the values come from the text and not from the object that was set. The failure cases check that
 * a refused text leaves no sections behind. Each disk test has its own temporary folder, so the
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "core/config_file.hpp"
#include "core/files.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

TEST(ConfigFile, ValuesOfEveryKindRoundTrip) {
  ConfigFile cfg;
  cfg.set("calibration", "input_offset_ms", -12.5);
  cfg.set("calibration", "samples", std::int64_t{8});
  // Holds a non-ASCII letter, quotes and a backslash, so the writer's escaping and the parser's
  // unescaping must agree.
  cfg.set("avatar", "rig", std::string("padrão \"novo\"\\x"));
  cfg.set("touch", "enabled", true);
  // A whole number held as a double: it must be written so that it reads back as a double and not
  // as the integer 1.
  cfg.set("touch", "scale", 1.0);
  ConfigFile back;
  ASSERT_TRUE(back.parse(cfg.to_text()).ok) << cfg.to_text();
  EXPECT_DOUBLE_EQ(back.get_num("calibration", "input_offset_ms"), -12.5);
  EXPECT_EQ(back.get_int("calibration", "samples"), 8);
  // An integer may be read as a number, though a bool is not read as a string below.
  EXPECT_DOUBLE_EQ(back.get_num("calibration", "samples"), 8.0);
  EXPECT_EQ(back.get_str("avatar", "rig"), "padrão \"novo\"\\x");
  EXPECT_TRUE(back.get_bool("touch", "enabled"));
  EXPECT_TRUE(std::holds_alternative<double>(*back.get("touch", "scale")));
  EXPECT_EQ(back.get_str("touch", "enabled", "d"), "d");  // wrong type gives the default
  EXPECT_EQ(back.to_text(), cfg.to_text());
}

TEST(ConfigFile, SavingKeepsOtherSectionsAndKeys) {
  test::TempDir dir;
  // The test never sets unknown or the section other; they must survive from the loaded text
  // alone.
  auto path = dir.write("settings.cfg", "[calibration]\ninput_offset_ms=3.5\nunknown=\"keep\"\n\n[other]\nx=1\n");
  ConfigFile cfg;
  ASSERT_TRUE(cfg.load(path).ok);
  cfg.set("avatar", "rig", std::string("default"));
  cfg.set("calibration", "input_offset_ms", 4.0);
  ASSERT_TRUE(cfg.save(path).ok);
  ConfigFile again;
  ASSERT_TRUE(again.load(path).ok);
  // Loaded sections keep their order and a new one goes last.
  EXPECT_EQ(again.sections(), (std::vector<std::string>{"calibration", "other", "avatar"}));
  EXPECT_EQ(again.get_str("calibration", "unknown"), "keep");
  EXPECT_EQ(again.get_int("other", "x"), 1);
  EXPECT_DOUBLE_EQ(again.get_num("calibration", "input_offset_ms"), 4.0);
}

TEST(ConfigFile, UnparsableFileIsMovedAsideBeforeRewrite) {
  test::TempDir dir;
  auto path = dir.write("settings.cfg", "this is = not [a settings file\n");
  ConfigFile cfg;
  EXPECT_FALSE(cfg.load(path).ok);
  EXPECT_TRUE(cfg.sections().empty());
  cfg.set("calibration", "input_offset_ms", 1.5);
  // Saved from the same object whose load failed; the old text must then be in the .bad file and
  // the new value in settings.cfg.
  ASSERT_TRUE(cfg.save(path).ok);
  EXPECT_EQ(files::read_text(dir / "settings.cfg.bad").value_or(""), "this is = not [a settings file\n");
  ConfigFile fresh;
  ASSERT_TRUE(fresh.load(path).ok);
  EXPECT_DOUBLE_EQ(fresh.get_num("calibration", "input_offset_ms"), 1.5);
}

TEST(ConfigFile, EverythingWrittenReadsBack) {
  // Each text is accepted, rewritten and read again: nothing it holds may turn unreadable.
  const char* texts[] = {"[ ]\nk=1\n", "[a]b]\nk=\"#;=[]\"\n", "[]\nk=-0.0\n"};
  for (const char* text : texts) {
    ConfigFile cfg;
    ASSERT_TRUE(cfg.parse(text).ok) << text;
    ConfigFile back;
    ASSERT_TRUE(back.parse(cfg.to_text()).ok) << cfg.to_text();
    EXPECT_EQ(back.to_text(), cfg.to_text());
    // The section is taken by position, so odd names such as a]b need not be spelled out here.
    EXPECT_EQ(back.keys(back.sections().at(0)), std::vector<std::string>{"k"}) << text;
  }
  // Keys that would read back as comments are refused when set.
  ConfigFile cfg;
  cfg.set("s", "#hidden", std::int64_t{1});
  cfg.set("s", ";hidden", std::int64_t{1});
  cfg.set("s", "shown", std::int64_t{1});
  EXPECT_EQ(cfg.keys("s"), std::vector<std::string>{"shown"});
  // A failed parse leaves nothing of what was there before.
  EXPECT_FALSE(cfg.parse("[s\n").ok);
  EXPECT_TRUE(cfg.sections().empty());
}

TEST(ConfigFile, MalformedLinesAreRefused) {
  // In order: a key before any section, a line without an equals sign, an open quote, letters
  // after a number, and an unclosed section header.
  const char* bad[] = {"key=1\n", "[s]\nnovalue\n", "[s]\nk=\"open\n", "[s]\nk=12abc\n", "[s\nk=1\n"};
  for (const char* text : bad) {
    ConfigFile cfg;
    EXPECT_FALSE(cfg.parse(text).ok) << text;
  }
  // The accepted counterpart: comments, blank lines and spaces around the equals sign are no
  // errors.
  ConfigFile ok;
  EXPECT_TRUE(ok.parse("; comment\n\n[s]\nk = 1\n").ok);
  EXPECT_EQ(ok.get_int("s", "k"), 1);
}

}  // namespace
}  // namespace zel
