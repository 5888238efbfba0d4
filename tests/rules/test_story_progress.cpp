/*
 * Drives StoryProgress through a small catalog written in the test itself: queries on new
 * progress, completing missions, recording battles, reading a stored record and merging two of
 * them. The helpers turn JSON text into catalogs, results and records, and the read and merge
 * tables compare the whole written record, so a field added to it changes the expected texts
 * there. Times are plain integers handed in by the caller, which keeps every expected value exact.
 * The catalog is an argument of the queries and of reading, so one progress can be held against
 * several catalogs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/json.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using Lines = std::vector<std::string>;

// A text that does not parse fails the test with the text shown and yields a null Json, so the
// caller runs on. ASSERT cannot be used here, since it needs a function returning void.
Json parse(const std::string& text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j ? *j : Json();
}

// Four missions: a (temporary moves, a tutorial waiting for moves), b after a, c after b
// (rewarding x again), d after a and c.
StoryCatalog fixture_catalog() {
  StoryCatalog c;
  // Several entries are there to be skipped: "s2" is both a starting and a temporary move, "x" is
  // rewarded by a and c, one wait is a plain string, one asks for rhythm hits, one names the
  // starting move "s1", and the practice objective's move is no tutorial wait. Changing any of
  // them weakens the query tests.
  c.data = parse(R"({"schema":"zel.story","version":1,"chapter":{
    "starting_moves":["s1","s2"],
    "missions":[
      {"id":"a","prerequisites":[],"temporary_moves":["tmp","s2"],"rewards":{"unlock_moves":["x"]},
       "phases":[{"type":"practice","objectives":[{"id":"p","type":"move","move":"not_a_wait"}]},
                 {"type":"tutorial","steps":[{"wait":"continue"},{"wait":{"type":"move","move":"t1"}},
                                             {"wait":{"type":"rhythm_hits","target":4}},
                                             {"wait":{"type":"move","move":"s1"}},{"text":"no wait"}]}]},
      {"id":"b","prerequisites":["a"],"rewards":{"unlock_moves":["y","z"]}},
      {"id":"c","prerequisites":["b"],"rewards":{"unlock_moves":["x","w"]}},
      {"id":"d","prerequisites":["a","c"],"rewards":{"unlock_moves":[]}}]}})");
  return c;
}

// The objectives are given as JSON text mapping an id to whether it was met; left out, they are an
// empty object.
Json result(double score, const char* objectives = "{}") {
  return Json{{"score", score}, {"objectives", parse(objectives)}};
}

TEST(StoryProgress, NewProgressQueries) {
  const StoryCatalog cat = fixture_catalog();
  StoryProgress p;
  EXPECT_EQ(p.chapter, "story.chapter_1");
  EXPECT_EQ(p.current_mission(cat), "a");
  EXPECT_EQ(p.available_moves(cat), (Lines{"s1", "s2"}));
  // Order counts: starting moves, then the mission's temporary moves, then the moves its tutorial
  // waits for. The second "s2" and "s1" add nothing, and "not_a_wait" stays out because it belongs
  // to a practice objective.
  EXPECT_EQ(p.available_moves(cat, "a"), (Lines{"s1", "s2", "tmp", "t1"}));
  EXPECT_EQ(p.available_moves(cat, "unknown"), (Lines{"s1", "s2"}));
  // Rewards come in catalog order, and "x" is listed once, at its first mission, although c gives
  // it too.
  EXPECT_EQ(p.upcoming_moves(cat), (Lines{"x", "y", "z", "w"}));
  EXPECT_TRUE(p.is_available(cat, "a"));
  EXPECT_FALSE(p.is_available(cat, "b"));
  EXPECT_FALSE(p.is_available(cat, "unknown"));
  EXPECT_EQ(p.current_mission(StoryCatalog{}), "");

  // The first mission without prerequisites, in catalog order, even when it is not first.
  StoryCatalog reordered;
  // "early" has no prerequisites key at all, which counts as having none; "late" stands first but
  // is still blocked.
  reordered.data = parse(R"({"chapter":{"missions":[{"id":"late","prerequisites":["early"]},
                                                    {"id":"early"}]}})");
  EXPECT_EQ(p.current_mission(reordered), "early");
}

TEST(StoryProgress, CompletingMissions) {
  const StoryCatalog cat = fixture_catalog();
  StoryProgress p;
  // The last argument is the time: on a first completion it becomes both the entry's first time
  // and the record's updated_at.
  CompletionOutcome first = p.complete_mission(cat, "a", result(10, R"({"o1":true,"o2":false})"), 100);
  EXPECT_TRUE(first.first_time);
  EXPECT_EQ(first.new_moves, Lines{"x"});
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(p.learned, Lines{"x"});
  EXPECT_EQ(p.updated_at, 100);
  EXPECT_EQ(p.current_mission(cat), "b");
  EXPECT_EQ(p.available_moves(cat), (Lines{"s1", "s2", "x"}));

  // A replay with a worse score. The best stays max(10, 5) = 10 and the first time stays 100,
  // while an objective once met remains met: o1 keeps its true, o2 turns true, and o3 joins as
  // false.
  CompletionOutcome again =
      p.complete_mission(cat, "a", result(5, R"({"o1":false,"o2":true,"o3":false})"), 200);
  EXPECT_FALSE(again.first_time);
  EXPECT_TRUE(again.new_moves.empty());
  const CompletionEntry* e = p.completion("a");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->completions, 2);
  EXPECT_EQ(e->first_completed_at, 100);
  EXPECT_EQ(e->best_score, 10.0);
  EXPECT_EQ(e->to_dict()["objectives"], parse(R"({"o1":true,"o2":true,"o3":false})"));
  EXPECT_EQ(p.updated_at, 200);

  p.complete_mission(cat, "b", Json::object(), 300);  // score and objectives default
  EXPECT_EQ(p.completion("b")->best_score, 0.0);
  EXPECT_EQ(p.complete_mission(cat, "c", result(1), 400).new_moves, Lines{"w"});  // x already learned
  EXPECT_EQ(p.current_mission(cat), "d");
  p.complete_mission(cat, "d", result(1), 500);
  EXPECT_EQ(p.current_mission(cat), "d");  // all done: the last mission
  EXPECT_EQ(p.learned, (Lines{"x", "y", "z", "w"}));
  EXPECT_TRUE(p.upcoming_moves(cat).empty());
}

TEST(StoryProgress, UnknownMissionChangesNothing) {
  const StoryCatalog cat = fixture_catalog();
  StoryProgress p;
  p.complete_mission(cat, "a", result(3), 100);
  // The snapshot follows a real completion, so there is a score, a learned move and a time that
  // the call for "ghost" could have disturbed.
  const StoryProgress before = p;
  CompletionOutcome out = p.complete_mission(cat, "ghost", result(99, R"({"o":true})"), 999);
  EXPECT_FALSE(out.first_time);
  EXPECT_TRUE(out.new_moves.empty());
  EXPECT_EQ(out.error, "missão desconhecida");
  EXPECT_EQ(p, before);
}

TEST(StoryProgress, BattlesKeepTheLastTwenty) {
  const StoryCatalog cat = fixture_catalog();
  StoryProgress p;
  const Json outcome = parse(R"({"opponent":"tavico","cpu":61.5,"player":70.25,"won":true,"extra":[1]})");
  // One battle more than the limit of twenty: the row at time 1 drops off and the oldest left is
  // 2.
  for (int i = 1; i <= 21; ++i) p.record_battle("b", outcome, i);
  ASSERT_EQ(p.battles.size(), StoryProgress::MAX_BATTLES);
  EXPECT_EQ(p.battles.front()["at"], 2);
  // A row is the outcome with the mission and time added; fields the test made up, such as
  // "extra", are carried along as they are.
  EXPECT_EQ(p.battles.back(), parse(R"({"opponent":"tavico","cpu":61.5,"player":70.25,"won":true,
                                        "extra":[1],"mission":"b","at":21})"));
  EXPECT_EQ(p.updated_at, 21);

  // A result holding a "battle" records it as part of the completion, under that mission and time.
  // The list was already full, so the row at 2 gives way and the front becomes 3.
  Json with_battle = result(70.25);
  with_battle["battle"] = outcome;
  p.complete_mission(cat, "a", with_battle, 50);
  EXPECT_EQ(p.battles.size(), StoryProgress::MAX_BATTLES);
  EXPECT_EQ(p.battles.front()["at"], 3);
  EXPECT_EQ(p.battles.back()["mission"], "a");
  EXPECT_EQ(p.battles.back()["at"], 50);
}

// Seeing "intro" again at 20 and 40 neither repeats it nor touches the time, so updated_at stays
// at 30, set by "outro".
TEST(StoryProgress, MarkSeenOnlyOnce) {
  StoryProgress p;
  p.mark_seen("intro", 10);
  p.mark_seen("intro", 20);
  p.mark_seen("outro", 30);
  p.mark_seen("intro", 40);
  EXPECT_EQ(p.seen_cutscenes, (Lines{"intro", "outro"}));
  EXPECT_EQ(p.updated_at, 30);
}

// What fresh progress writes, and so the expected result wherever a stored record is rejected as a
// whole.
const char* const EMPTY_RECORD =
    R"({"schema":"zel.story_progress","version":1,"chapter":"story.chapter_1","completed":{},
        "learned":[],"seen_cutscenes":[],"battles":[],"updated_at":0})";

// Both ends are included: battle_rows(6, 24) gives 19 rows. The brackets are left to the caller,
// so that further rows can be appended.
std::string battle_rows(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (!out.empty()) out += ",";
    out += R"({"mission":"b","at":)" + std::to_string(i) + "}";
  }
  return out;
}

struct ReadCase {
  const char* name;
  std::string stored;
  bool with_catalog;
  std::string expected;  // the record of what was read
};

// A wrong schema or version discards the whole record, while a bad field is repaired on its own.
// With a catalog, unknown missions are dropped and learned is rebuilt: from ["w","bogus","w"] with
// c completed, "w" is kept once, "bogus" goes, and "x" is added because c rewards it. Without a
// catalog only duplicates are removed.
TEST(StoryProgress, FromDictRepairs) {
  const std::string rec = R"({"schema":"zel.story_progress","version":1,)";
  // In entries_repaired, 1700.9 is cut to 1700, a textual score becomes 0.0, counts of 0 and -4
  // rise to 1, the objective value 1 reads as true but "yes" as false, and the non-object entry
  // "done" still counts as one completion. In the battle case 24 rows and the odd one make 25, so
  // the last twenty are rows 6 to 24 and the odd row, which is kept though it is no object.
  const ReadCase cases[] = {
      {"not_an_object", R"(["schema"])", true, EMPTY_RECORD},
      {"other_schema", R"({"schema":"zel.story_store","version":1,"learned":["x"]})", false, EMPTY_RECORD},
      {"version_2", R"({"schema":"zel.story_progress","version":2,"learned":["x"]})", false, EMPTY_RECORD},
      {"version_absent", R"({"schema":"zel.story_progress","learned":["x"]})", false, EMPTY_RECORD},
      {"learned_filtered_by_rewards",
       rec +
           R"("completed":{"c":{"first_completed_at":5,"completions":2,"best_score":1.5,"objectives":{"o":true}}},
                "learned":["w","bogus","w"]})",
       true, rec + R"("chapter":"story.chapter_1","completed":{"c":{"first_completed_at":5,"completions":2,
                "best_score":1.5,"objectives":{"o":true}}},"learned":["w","x"],"seen_cutscenes":[],
                "battles":[],"updated_at":0})"},
      {"unknown_mission_dropped_with_rewards",
       rec + R"("completed":{"ghost":{"completions":3},"a":{}},"learned":["ghost_move","x"],"updated_at":9})",
       true, rec + R"("chapter":"story.chapter_1","completed":{"a":{"first_completed_at":0,"completions":1,
                "best_score":0.0,"objectives":{}}},"learned":["x"],"seen_cutscenes":[],"battles":[],
                "updated_at":9})"},
      {"without_catalog_everything_kept",
       rec + R"("chapter":"elsewhere","completed":{"ghost":{"completions":3}},
                "learned":["ghost_move","x","ghost_move"],"seen_cutscenes":["s","s","t"]})",
       false, rec + R"("chapter":"elsewhere","completed":{"ghost":{"first_completed_at":0,"completions":3,
                "best_score":0.0,"objectives":{}}},"learned":["ghost_move","x"],
                "seen_cutscenes":["s","t"],"battles":[],"updated_at":0})"},
      {"entries_repaired",
       rec + R"("completed":{"a":{"completions":0,"first_completed_at":1700.9,"best_score":"high",
                "objectives":{"o1":1,"o2":"yes","o3":false}},"b":"done","c":{"completions":-4,"objectives":[]}},
                "learned":[7],"seen_cutscenes":"intro","updated_at":12.5})",
       true, rec + R"("chapter":"story.chapter_1","completed":{
                "a":{"first_completed_at":1700,"completions":1,"best_score":0.0,"objectives":{"o1":true,"o2":false,"o3":false}},
                "b":{"first_completed_at":0,"completions":1,"best_score":0.0,"objectives":{}},
                "c":{"first_completed_at":0,"completions":1,"best_score":0.0,"objectives":{}}},
                "learned":["x","y","z","w"],"seen_cutscenes":[],"battles":[],"updated_at":12})"},
      {"battles_last_twenty_unchanged", rec + R"("battles":[)" + battle_rows(1, 24) + R"(,"odd row"]})",
       false,
       rec + R"("chapter":"story.chapter_1","completed":{},"learned":[],"seen_cutscenes":[],"battles":[)" +
           battle_rows(6, 24) + R"(,"odd row"],"updated_at":0})"},
      {"battles_not_a_list", rec + R"("battles":{"a":1}})", false, EMPTY_RECORD},
  };
  const StoryCatalog cat = fixture_catalog();
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    StoryProgress p = StoryProgress::from_dict(parse(c.stored), c.with_catalog ? &cat : nullptr);
    EXPECT_EQ(p.to_dict(), parse(c.expected));
    // The mark concerns the catalog, not the stored data, so even a rejected record leaves it
    // unset here.
    EXPECT_FALSE(p.read_against_empty_catalog);
  }
}

// Fills every list of the record. One battle arrives inside a completion and one directly, the
// latter for c, which stays uncompleted. Scores such as 80.01 have no exact binary form, which
// puts number formatting to the test in the trip through text.
StoryProgress rich_progress() {
  const StoryCatalog cat = fixture_catalog();
  StoryProgress p;
  p.complete_mission(cat, "a", result(12.5, R"({"o1":true,"o2":false})"), 1000);
  Json won = result(80.01);
  won["battle"] = parse(R"({"opponent":"tavico","cpu":60.0,"player":80.01,"won":true})");
  p.complete_mission(cat, "b", won, 1100);
  p.record_battle("c", parse(R"({"opponent":"tavico","cpu":70.5,"player":69.99,"won":false})"), 1200);
  p.mark_seen("intro", 1300);
  return p;
}

TEST(StoryProgress, RecordRoundTrip) {
  const StoryCatalog cat = fixture_catalog();
  const StoryProgress p = rich_progress();
  const Json record = p.to_dict();
  // The order of the keys is checked too, so moving a field in to_dict fails here even with equal
  // contents.
  Lines keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Lines{"schema", "version", "chapter", "completed", "learned", "seen_cutscenes", "battles",
                         "updated_at"}));
  EXPECT_EQ(record["schema"], "zel.story_progress");
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(StoryProgress::from_dict(record, &cat), p);
  EXPECT_EQ(StoryProgress::from_dict(record, nullptr), p);
  // Through the text a save holds.
  EXPECT_EQ(json::dump_sorted(StoryProgress::from_dict(parse(json::dump_sorted(record)), &cat).to_dict()),
            json::dump_sorted(record));
}

// The expected record is mine after taking in theirs. The sides are not interchangeable: mine
// decides the chapter, the list order and which copy of a shared battle stays.
struct MergeCase {
  const char* name;
  std::string mine;
  std::string theirs;
  std::string expected;
};

// Adds the schema and version without which from_dict would return empty progress; the body is
// bare members, without braces.
std::string record(const std::string& body) {
  return R"({"schema":"zel.story_progress","version":1,)" + body + "}";
}

TEST(StoryProgress, MergeCases) {
  // Counts are not summed: completions 1 and 4 give 4, scores 40 and 20 give 40, and first times
  // 500 and 300 give 300. A first time of 0 means unknown, so 500 survives it. Battles are the
  // same row when mission and time agree. Rows 13 to 24 merged with 1 to 12 are sorted by time
  // before trimming; otherwise the newest would be cut instead of 1 to 4.
  const MergeCase cases[] = {
      {"same_battle_row_kept_once", record(R"("battles":[{"mission":"m","at":1000,"player":1}])"),
       record(R"("battles":[{"mission":"m","at":1000,"player":2},{"mission":"m","at":1001}])"),
       record(R"("chapter":"story.chapter_1","completed":{},"learned":[],"seen_cutscenes":[],
                 "battles":[{"mission":"m","at":1000,"player":1},{"mission":"m","at":1001}],"updated_at":0)")},
      {"earliest_first_time_largest_counts",
       record(R"("completed":{"a":{"first_completed_at":500,"completions":1,"best_score":40.0,
                 "objectives":{"o1":true,"o2":false}}},"updated_at":700)"),
       record(R"("completed":{"a":{"first_completed_at":300,"completions":4,"best_score":20.0,
                 "objectives":{"o2":true,"o3":false}},"b":{"first_completed_at":350}},"updated_at":600,
                 "chapter":"other")"),
       record(R"("chapter":"story.chapter_1","completed":{
                 "a":{"first_completed_at":300,"completions":4,"best_score":40.0,
                      "objectives":{"o1":true,"o2":true,"o3":false}},
                 "b":{"first_completed_at":350,"completions":1,"best_score":0.0,"objectives":{}}},
                 "learned":[],"seen_cutscenes":[],"battles":[],"updated_at":700)")},
      {"unknown_first_time_never_wins", record(R"("completed":{"a":{"first_completed_at":500}})"),
       record(R"("completed":{"a":{"completions":2}},"updated_at":900)"),
       record(R"("chapter":"story.chapter_1","completed":{"a":{"first_completed_at":500,"completions":2,
                 "best_score":0.0,"objectives":{}}},"learned":[],"seen_cutscenes":[],"battles":[],
                 "updated_at":900)")},
      {"lists_united_in_order", record(R"("learned":["x","y"],"seen_cutscenes":["intro"])"),
       record(R"("learned":["z","x","w"],"seen_cutscenes":["outro","intro"])"),
       record(R"("chapter":"story.chapter_1","completed":{},"learned":["x","y","z","w"],
                 "seen_cutscenes":["intro","outro"],"battles":[],"updated_at":0)")},
      {"battles_sorted_and_trimmed", record(R"("battles":[)" + battle_rows(13, 24) + "]"),
       record(R"("battles":[)" + battle_rows(1, 12) + "]"),
       record(R"("chapter":"story.chapter_1","completed":{},"learned":[],"seen_cutscenes":[],"battles":[)" +
              battle_rows(5, 24) + R"(],"updated_at":0)")},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Read without a catalog, so names such as "m" are kept and learned is not refilled from
    // rewards.
    StoryProgress mine = StoryProgress::from_dict(parse(c.mine));
    mine.merge(StoryProgress::from_dict(parse(c.theirs)));
    EXPECT_EQ(mine.to_dict(), parse(c.expected));
  }
}

// Holds because merging takes maxima and unions; adding up completions or appending battles would
// break it.
TEST(StoryProgress, MergeWithACopyChangesNothing) {
  StoryProgress p = rich_progress();
  const StoryProgress copy = p;
  p.merge(copy);
  EXPECT_EQ(p, copy);
}

TEST(StoryProgress, ReadingAgainstAFailedCatalogIsMarked) {
  const StoryCatalog cat = fixture_catalog();
  StoryCatalog failed;
  {
    // The block ends the capture and the temporary directory early, while the failed catalog lives
    // on with its error set.
    console::Capture quiet;
    test::TempDir dir;
    ASSERT_FALSE(failed.open((dir / "missing.json").string()));
  }
  const Json saved = rich_progress().to_dict();

  StoryProgress pruned = StoryProgress::from_dict(saved, &failed);
  EXPECT_TRUE(pruned.read_against_empty_catalog);
  EXPECT_TRUE(pruned.completed.empty());  // what would wipe the save if it were written
  EXPECT_TRUE(pruned.learned.empty());
  EXPECT_EQ(pruned.to_dict(), StoryProgress::from_dict(saved, &failed).to_dict());
  // The mark lives in memory only: a pruned record, once written, can no longer be told from a
  // genuine one, so it has to be checked before saving.
  EXPECT_FALSE(pruned.to_dict().contains("read_against_empty_catalog"));
  EXPECT_TRUE(StoryProgress::from_dict(Json(), &failed).read_against_empty_catalog);

  // A catalog that was read, even one whose error is still set from an earlier failure,
  // prunes without the mark.
  StoryCatalog recovered = failed;
  // With data present the leftover error alone must not set the mark.
  recovered.data = cat.data;
  ASSERT_NE(recovered.error, "");
  EXPECT_FALSE(StoryProgress::from_dict(saved, &recovered).read_against_empty_catalog);
  EXPECT_FALSE(StoryProgress::from_dict(saved, nullptr).read_against_empty_catalog);

  // The mark survives merges in either direction.
  StoryProgress good = StoryProgress::from_dict(saved, &cat);
  good.merge(pruned);
  EXPECT_TRUE(good.read_against_empty_catalog);
  StoryProgress marked = pruned;
  // The merge brings the completed missions back, yet the mark stays.
  marked.merge(StoryProgress::from_dict(saved, &cat));
  EXPECT_TRUE(marked.read_against_empty_catalog);
  EXPECT_EQ(marked.to_dict()["completed"], saved["completed"]);
}

}  // namespace
}  // namespace zel
