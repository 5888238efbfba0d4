// The start-up data check over copies of the packaged data in a temporary root, each file
// damaged in the ways a player's or a modder's edit damages it. Every variant either passes (the
// loader's documented default stands in) or fails with an error line naming the file; none
// crashes or hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_check.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/avatar_config.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// Every file the check reads, from the project root.
const char* const CHECKED[] = {
    "game/resources/beatmaps/final_freeze_frame.json", "game/resources/beatmaps/heat_sao_bento.json",
    "game/resources/beatmaps/practice_loop_90.json",   "game/resources/beatmaps/practice_loop_95.json",
    "shared/move_definitions/moves_v4.json",           "shared/move_definitions/moves_v5.json",
    "shared/move_definitions/moves_v6.json",           "game/data/animation/chapter_01.json",
    "game/data/animation/chapter_01_base.json",        "game/data/animation/chapter_01_power.json",
    "game/data/animation/procedural_clips_v1.json",    "game/data/avatar/avatar_parts_v1.json",
    "game/data/avatar/standard_rig_v1.json",           "game/data/rig/vur_hand_alignment_v1.json",
    "game/data/roster/bboys_v1.json",                  "game/data/story/chapter_01.json",
    "game/data/story/images.json",                     "game/data/story/cutscenes/ch1_intro.json",
    "game/data/story/cutscenes/ch1_challenge.json",    "game/data/story/cutscenes/ch1_finale.json",
    "game/assets/music/practice_loop_95.ogg",
};

// The first number met in the value, depth first.
Json* first_number(Json& v) {
  // The pointer leads into v itself, so the caller can overwrite the number in place.
  if (json::is_number(v)) return &v;
  if (v.is_structured()) {
    for (auto& item : v) {
      // The first hit ends the search, so later siblings are not visited.
      if (Json* n = first_number(item)) return n;
    }
  }
  return nullptr;
}

// Valid JSON made as text: nested(2) gives [[1]].
std::string nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// One damaged text to write over the file; name only labels the failure trace.
struct Variant {
  const char* name;
  std::string text;
};

// The damaged versions of one file's text.
std::vector<Variant> variants_of(const std::string& text) {
  // These two need no parsing, so every file gets them. Half is rounded down: 5 bytes leave 2.
  std::vector<Variant> out = {{"empty", ""}, {"truncated", text.substr(0, text.size() / 2)}};
  const std::optional<Json> parsed = json::parse(text);
  if (!parsed) return out;  // a track: only emptied and cut short
  const Json& original = *parsed;
  // An empty object has no first member to erase or replace, and a top-level array skips these
  // three variants too.
  if (original.is_object() && !original.empty()) {
    // Each variant starts from a fresh copy, so it carries one kind of damage only.
    Json dropped = original;
    dropped.erase(dropped.begin());
    out.push_back({"top_key_dropped", json::dump(dropped, 2)});
    Json wrong = original;
    Json& first = wrong.begin().value();
    // The type must really change: a string becomes 7 and anything else becomes "x", so {"a": 3}
    // turns into {"a": "x"}.
    first = first.is_string() ? Json(7) : Json("x");
    out.push_back({"wrong_type", json::dump(wrong, 2)});
    Json deep = original;
    deep.begin().value() = Json("NESTED");
    std::string deep_text = json::dump(deep, 2);
    // The 8 characters replaced are NESTED and its two quotes, so the brackets stand as a bare
    // value 200 arrays deep.
    deep_text.replace(deep_text.find("\"NESTED\""), 8, nested(200));
    out.push_back({"deep_nesting", deep_text});
  }
  Json huge = original;
  // A file with no number in it gets no such variant. 1e308 is still a finite double, so it is
  // dumped as a number, yet it is far beyond every integer type.
  if (Json* n = first_number(huge)) {
    *n = 1e308;
    out.push_back({"huge_number", json::dump(huge, 2)});
  }
  return out;
}

// check_data() takes no path, so the copies reach it through the root guard.
class DataCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before the guard is made, so the copies come from the root in force when the test
    // starts.
    const fs::path real = paths::project_root();
    for (const char* dir : {"game/data", "game/resources/beatmaps", "game/assets/music", "shared/move_definitions"}) {
      // fs::copy makes only the last folder of its target, so the parents must exist first.
      fs::create_directories(_root / dir);
      fs::copy(real / dir, _root / dir, fs::copy_options::recursive);
    }
    _guard = std::make_unique<test::RootGuard>(_root.path());
  }
  void TearDown() override {
    // The guard goes first, so the catalogue is reset with the temporary root no longer in force.
    _guard.reset();
    AvatarConfig::reset_catalog();
  }

  // Declared before _guard, so it is destroyed after it.
  test::TempDir _root = test::TempDir::in_memory();
  std::unique_ptr<test::RootGuard> _guard;
};

// The baseline for the damage test: untouched copies pass without a single warning. front() is
// evaluated only when the expectation fails, and then there is at least one line.
TEST_F(DataCheck, ShippedCopiesPass) {
  console::Capture capture;
  EXPECT_TRUE(app::check_data());
  EXPECT_TRUE(capture.warnings().empty()) << capture.warnings().front();
}

TEST_F(DataCheck, EveryDamagedFileIsNamedOrHasItsDefault) {
  for (const char* file : CHECKED) {
    const fs::path path = _root / file;
    const auto original = files::read_text(path);
    ASSERT_TRUE(original.has_value()) << file;
    for (const Variant& v : variants_of(*original)) {
      SCOPED_TRACE(std::string(file) + ", " + v.name);
      // The unnamed stream is closed at the end of this statement, so the whole text is on disk
      // before the check reads it.
      std::ofstream(path, std::ios::binary | std::ios::trunc) << v.text;
      // A new capture for each variant, so a line from an earlier one cannot count as naming this
      // file.
      console::Capture capture;
      const bool ok = app::check_data();
      if (!ok) {
        bool named = false;
        // The path must appear as written in CHECKED, relative to the root; one such line is
        // enough.
        for (const std::string& line : capture.warnings()) named = named || line.find(file) != std::string::npos;
        EXPECT_TRUE(named) << "no error line names the file:\n" << [&] {
          std::string all;
          for (const std::string& line : capture.warnings()) all += line + "\n";
          return all;
        }();
      }
    }
    // Put back before the next file, so only one file is damaged at a time.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *original;
  }
}

}  // namespace
}  // namespace zel
