/*
 * Checks how StoryCatalog opens a story file, answers lookups and lists the problems it finds in a
 * chapter. Catalogs get their data in two ways: open and load_default read a file, while
 * catalog_of and ValidateCases assign the parsed JSON to data directly, so a text without schema
 * or version can still be examined. Problem lists are compared as whole vectors, which fixes the
 * wording, the number and the order of the messages. Files are written to a TempDir, which also
 * stands in for the cutscene folder that validate looks in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "rules/story_catalog.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using Lines = std::vector<std::string>;

// Fills data without calling open, so the schema and version are not checked. A text that does not
// parse fails the running test but still returns a catalog with its default data, because the
// empty result must not be dereferenced.
StoryCatalog catalog_of(const char* text) {
  StoryCatalog c;
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (parsed) c.data = *parsed;
  return c;
}

// The id "m1" appears twice and only the second copy has a title, so a lookup that returns a
// mission without a title proves that the first copy wins.
const char* const GOOD = R"({"schema":"zel.story","version":1,"chapter":{"number":1,"title":"T",
  "starting_moves":["a","b"],"missions":[
    {"id":"m1","rewards":{"unlock_moves":["c"]}},
    {"id":"m2"},
    {"id":"m1","title":"second copy"}]}})";

// The name serves both as the trace label and as the stem of the file written for the case, so it
// must be unique and valid in a file name.
struct OpenCase {
  const char* name;
  const char* text;  // nullptr: no file at all
};

// Each case opens the good file first, so the refused open has something to lose. Comparing with
// an empty catalog would not show whether the old data survived.
TEST(StoryCatalog, OpenRefusesForeignFilesAndKeepsData) {
  const OpenCase cases[] = {
      {"version_2", R"({"schema":"zel.story","version":2,"chapter":{}})"},
      {"version_absent", R"({"schema":"zel.story","chapter":{}})"},
      {"version_text", R"({"schema":"zel.story","version":"1"})"},
      {"other_schema", R"({"schema":"zel.story_progress","version":1})"},
      {"schema_absent", R"({"version":1})"},
      {"array", R"([{"schema":"zel.story","version":1}])"},
      {"malformed", R"({"schema":"zel.story","version":1)"},
      {"missing", nullptr},
  };
  test::TempDir dir;
  const std::string good = dir.write("good.json", GOOD).string();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoryCatalog catalog;
    ASSERT_TRUE(catalog.open(good));
    // This must be a copy: a reference to data would compare equal to itself whatever the refused
    // open did.
    const Json before = catalog.data;
    const std::string path =
        c.text ? dir.write(std::string(c.name) + ".json", c.text).string() : (dir / "absent.json").string();
    // Created after the good open and checked before the next one, so the single expected warning
    // can only come from the refused file.
    console::Capture capture;
    EXPECT_FALSE(catalog.open(path));
    EXPECT_EQ(catalog.error, "história inválida: " + path);
    EXPECT_EQ(catalog.data, before);
    EXPECT_EQ(capture.warnings(), Lines{"StoryCatalog: história inválida: " + path});
    // The error stays after a later successful open.
    EXPECT_TRUE(catalog.open(good));
    EXPECT_EQ(catalog.error, "história inválida: " + path);
  }
}

// The number 1.0 passes as version 1, while the text "1" is refused in the cases above: the JSON
// type matters, but not whether the number is written with a fraction.
TEST(StoryCatalog, VersionIsReadAsAnInteger) {
  test::TempDir dir;
  StoryCatalog catalog;
  EXPECT_TRUE(catalog.open(dir.write("v.json", R"({"schema":"zel.story","version":1.0})").string()));
  EXPECT_EQ(catalog.error, "");
}

// Compares two kinds of emptiness: a catalog whose only open failed, and one that opened a valid
// file without a chapter. Every lookup answers the same for both; has_data alone tells them apart.
TEST(StoryCatalog, EmptyAndChapterlessCatalogsAnswerEmpty) {
  test::TempDir dir;
  StoryCatalog failed;
  {
    // The inner block ends the capture right after the one open that is expected to warn.
    console::Capture quiet;
    EXPECT_FALSE(failed.open((dir / "none.json").string()));
  }
  StoryCatalog chapterless;
  EXPECT_TRUE(chapterless.open(dir.write("c.json", R"({"schema":"zel.story","version":1})").string()));
  for (const StoryCatalog* c : {&failed, &chapterless}) {
    EXPECT_TRUE(c->chapter().is_object() && c->chapter().empty());
    EXPECT_TRUE(c->missions().is_array() && c->missions().empty());
    EXPECT_TRUE(c->base_moves().empty());
    EXPECT_EQ(c->first_mission(), "");
    EXPECT_TRUE(c->mission("m1").empty());
    // With no missions and no starting moves there is nothing to report, even though a list of
    // known moves is given.
    EXPECT_TRUE(c->validate({"a"}).empty());
  }
  EXPECT_FALSE(failed.has_data());
  EXPECT_TRUE(chapterless.has_data());
}

TEST(StoryCatalog, Lookups) {
  StoryCatalog c = catalog_of(GOOD);
  EXPECT_EQ(c.base_moves(), (Lines{"a", "b"}));
  // Repeated ids are kept in the list: three entries, although there are only two different ids.
  EXPECT_EQ(c.missions().size(), 3u);
  EXPECT_EQ(c.first_mission(), "m1");
  EXPECT_FALSE(c.mission("m1").contains("title"));  // the first of two with that id
  EXPECT_EQ(json::get_str(c.mission("m2"), "id"), "m2");
  EXPECT_TRUE(c.mission("m3").empty());
  EXPECT_EQ(StoryCatalog::rewards_moves(c.mission("m1")), Lines{"c"});
  EXPECT_TRUE(StoryCatalog::rewards_moves(c.mission("m2")).empty());
  EXPECT_TRUE(StoryCatalog::rewards_moves(Json("not a mission")).empty());
  // Wrongly typed parts of the file read as empty.
  StoryCatalog odd = catalog_of(R"({"chapter":{"starting_moves":"a","missions":{"id":"m1"}}})");
  EXPECT_TRUE(odd.base_moves().empty());
  EXPECT_TRUE(odd.missions().empty());
}

TEST(StoryCatalog, LoadDefaultOpensTheShippedChapter) {
  StoryCatalog c = StoryCatalog::load_default();
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(c.has_data());
  EXPECT_EQ(c.first_mission(), "ch1_m1");
}

// One file that trips every check, in the order the messages must come.
const char* const BROKEN = R"({"schema":"zel.story","version":1,"chapter":{
  "starting_moves":["zel.toprock","zel.start_alien"],
  "missions":[
    {"title":"T","description":"D","prerequisites":[],"phases":[],"objectives":[],"rewards":{},"next":""},
    {"id":"m1","title":"T","description":"D","prerequisites":["ghost","m1"],"next":"nowhere",
     "temporary_moves":["zel.tmp"],
     "rewards":{"unlock_moves":["zel.toprock","zel.alien"],"label":"L"},
     "phases":[
       {"type":"dance"},
       {"type":"cutscene","id":"intro"},
       {"type":"cutscene","id":"lost"},
       {"type":"demonstration","move":"zel.demo_alien","cpu":{"moves":"bogus"}},
       {"type":"practice","objectives":[{"id":"p","type":"dance","label":"L"},
                                        {"type":"move","move":"zel.phase_objective_move"}]},
       {"type":"tutorial","steps":[{"text":"x","wait":{"type":"nonsense","move":"zel.wait_alien"}}]},
       {"type":"battle","cpu":{"moves":"everything"}},
       {"type":"battle","cpu":{"moves":["zel.cpu_alien","zel.six_step"]}},
       {"type":"battle","cpu":{"moves":"all"}},
       {"type":"battle"}
     ],
     "objectives":[{"id":"o1","type":"move","label":"L","move":"zel.objective_alien"},
                   {"id":"","type":"bad","label":""}]},
    {"id":"m1","title":"T","description":"D","prerequisites":[],"phases":[],"objectives":[]}
  ]}})";

// Passes run one after another over the whole chapter: missing keys and repeated ids, then
// references inside each mission, then moves, then starting moves. That is why the third mission's
// missing rewards come before the second mission's unknown prerequisite. Some oddities in the text
// yield no message and are pinned as such: a mission naming itself as prerequisite, the cpu of a
// demonstration, the wait of a tutorial step, and the move of a phase objective.
TEST(StoryCatalog, ValidateReportsEveryProblemInPassOrder) {
  test::TempDir dir;
  // Makes the "intro" scene exist, so that of the two cutscene phases only "lost" is reported.
  dir.write("scenes/intro.json", R"({"schema":"zel.cutscene","shots":[{"image":"x"}]})");
  StoryCatalog c = catalog_of(BROKEN);
  const Lines expected = {
      "missão ?: falta id",
      "missão m1: falta rewards",
      "missão m1: falta next",
      "missão repetida: m1",
      "m1: pré-requisito inexistente ghost",
      "m1: próxima missão inexistente nowhere",
      "m1: fase desconhecida dance",
      "m1: cena inexistente lost",
      "m1: objetivo desconhecido dance",
      "m1: objetivo sem id/label",
      "m1: cpu.moves precisa ser lista ou \"all\"",
      "m1: objetivo desconhecido bad",
      "m1: objetivo sem id/label",
      "m1: movimento fora do capítulo zel.tmp",
      "m1: movimento fora do capítulo zel.alien",
      "m1: movimento fora do capítulo zel.demo_alien",
      "m1: movimento fora do capítulo zel.cpu_alien",
      "m1: movimento fora do capítulo zel.objective_alien",
      "movimento inicial fora do capítulo: zel.start_alien",
  };
  EXPECT_EQ(c.validate({"ready", "zel.toprock", "zel.six_step"}, (dir / "scenes").string()), expected);

  // Without chapter moves the move checks are skipped and nothing else changes.
  Lines without_moves(expected.begin(), expected.begin() + 13);
  // The first 13 messages are 4 about keys and ids plus 9 about references; the 6 cut off are 5
  // moves of m1 and 1 starting move. An empty move list therefore means "do not check moves", not
  // "no move is allowed".
  EXPECT_EQ(c.validate({}, (dir / "scenes").string()), without_moves);
  // The data is never changed by a check.
  EXPECT_EQ(c.data, *json::parse(BROKEN));
}

// Each case changes one aspect of a mission that otherwise yields no message, so the expected
// lines belong to that change alone.
struct ValidateCase {
  const char* name;
  const char* mission_extra;  // keys spliced into an otherwise complete mission
  Lines expected;
};

TEST(StoryCatalog, ValidateCases) {
  const ValidateCase cases[] = {
      {"cpu_all_passes", R"("phases":[{"type":"battle","cpu":{"moves":"all"}}])", {}},
      {"cpu_absent_passes", R"("phases":[{"type":"battle","rounds":["cpu"]}])", {}},
      {"cpu_other_text",
       R"("phases":[{"type":"battle","cpu":{"moves":"ALL"}}])",
       {"m: cpu.moves precisa ser lista ou \"all\""}},
      {"cpu_number",
       R"("phases":[{"type":"battle","cpu":{"moves":3}}])",
       {"m: cpu.moves precisa ser lista ou \"all\""}},
      {"demonstration_cpu_unchecked", R"("phases":[{"type":"demonstration","cpu":{"moves":"x"}}])", {}},
      {"phase_without_type", R"("phases":[{"move":"a"}])", {"m: fase desconhecida "}},
      {"phase_not_object", R"("phases":[7])", {"m: fase desconhecida "}},
      {"cutscene_without_id", R"("phases":[{"type":"cutscene"}])", {"m: cena inexistente "}},
      {"objective_without_type", R"("objectives":[{"id":"o","label":"L"}])", {"m: objetivo desconhecido "}},
      {"objective_empty_label",
       R"("objectives":[{"id":"o","type":"min_flow","label":""}])",
       {"m: objetivo sem id/label"}},
      {"next_empty_passes", R"("next":"")", {}},
      {"self_next_passes", R"("next":"m")", {}},
      {"wrong_types_read_empty", R"("prerequisites":"m0","phases":{},"objectives":3,"rewards":[])", {}},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has all the required keys and unlocks only "a", the one move passed to validate below.
    Json mission = *json::parse(
        R"({"id":"m","title":"T","description":"D","prerequisites":[],"phases":[],"objectives":[],
            "rewards":{"unlock_moves":["a"]},"next":""})");
    Json extra = *json::parse(std::string("{") + c.mission_extra + "}");
    // Assignment replaces a key that is already there: a case's "phases" takes the place of the
    // empty list instead of being added to it.
    for (auto& [k, v] : extra.items()) mission[k] = v;
    StoryCatalog catalog;
    catalog.data = Json{{"schema", "zel.story"}, {"version", 1}, {"chapter", {{"missions", {mission}}}}};
    test::TempDir dir;
    // The folder holds no scenes, so the cutscene without an id is reported as not existing, with
    // an empty name at the end of the message.
    EXPECT_EQ(catalog.validate({"a"}, dir.path().string()), c.expected);
  }
}

// The object with only an id misses 7 keys. The plain text "text" is treated as a mission with no
// keys at all, so it misses all 8 and is named "?".
TEST(StoryCatalog, MissingKeysComeInKeyOrder) {
  StoryCatalog c = catalog_of(R"({"chapter":{"missions":[{"id":"x"},"text"]}})");
  EXPECT_EQ(c.validate(),
            (Lines{"missão x: falta title", "missão x: falta description", "missão x: falta prerequisites",
                   "missão x: falta phases", "missão x: falta objectives", "missão x: falta rewards",
                   "missão x: falta next", "missão ?: falta id", "missão ?: falta title",
                   "missão ?: falta description", "missão ?: falta prerequisites", "missão ?: falta phases",
                   "missão ?: falta objectives", "missão ?: falta rewards", "missão ?: falta next"}));
}

}  // namespace
}  // namespace zel
