/*
 * Checks how ChapterEngineAdapter turns an animation catalogue into the data the engine plays:
 * option parsing, loop time scales, the move graph, the clip manifest and the clip bindings. Most
 * tests edit a ChapterFixture in memory, write it to a temporary directory, load it back as a
 * catalogue and compare the adapter's JSON with exact text, so key order and number formatting are
 * checked too. Times go in as milliseconds and come out as beats, at 90 bpm unless a test says
 * otherwise, so 1000 ms is 1.5 beats. Graphs are also passed to MoveGraph, whose validation must
 * report nothing. The binding tests move the global project root and put it back afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chapter_fixture.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using A = ChapterEngineAdapter;
using Lines = std::vector<std::string>;
using test::ChapterFixture;
using test::TempDir;

// Fixture edits must be made before this call, because the catalogue is read from the files
// written here. The checks are EXPECT rather than ASSERT because gtest's fatal assertions need a
// function returning void; a failed load therefore reports its error and the test goes on.
ChapterAnimationCatalog load(const ChapterFixture& f, const TempDir& dir) {
  ChapterAnimationCatalog cat;
  EXPECT_TRUE(cat.open(f.write(dir))) << cat.error;
  EXPECT_TRUE(cat.load_all()) << cat.error;
  return cat;
}

// Looks a move up by its engine id, so the fixture's "s" is found as "ready". The reference points
// into the graph passed in: keep that graph in a variable if the record is used beyond the current
// expression.
const Json& move_record(const Json& graph, const std::string& id) {
  for (const Json& m : graph["moves"]) {
    if (m["id"] == id) return m;
  }
  // Static, so that the reference returned after a failed lookup does not dangle.
  static const Json none = Json::object();
  ADD_FAILURE() << "no move " << id;
  return none;
}

// Same lookup and same lifetime rule as move_record, over the bridges, which include both
// transition bridges and falls.
const Json& bridge_record(const Json& graph, const std::string& id) {
  for (const Json& b : graph["bridges"]) {
    if (b["id"] == id) return b;
  }
  static const Json none = Json::object();
  ADD_FAILURE() << "no bridge " << id;
  return none;
}

// ---- options and time scales --------------------------------------------------------------

TEST(ChapterOptions, ArgumentsDefaultsAndClamps) {
  struct Case {
    Lines args;
    double bpm;
    const char* tempo;
    const char* hand;
  };
  // The tempo is held to 60..140, so 200 gives 140 and 45 gives 60. Text that is no number, and
  // "nan", end at the lower bound 60, not at the default 90. The last use of a repeated option
  // counts even when its value is unknown: "fit" followed by "Natural" falls back to "beat".
  // Arguments without the dashes or without a value are ignored.
  const Case cases[] = {
      {{}, 90.0, "beat", "anatomico"},
      {{"--chapter-bpm=200"}, 140.0, "beat", "anatomico"},
      {{"--chapter-bpm=45"}, 60.0, "beat", "anatomico"},
      {{"--chapter-bpm=abc"}, 60.0, "beat", "anatomico"},
      {{"--chapter-bpm=nan"}, 60.0, "beat", "anatomico"},
      {{"--chapter-bpm=100.5"}, 100.5, "beat", "anatomico"},
      {{"--tempo=fit"}, 90.0, "fit", "anatomico"},
      {{"--tempo=slow"}, 90.0, "beat", "anatomico"},
      {{"--tempo=natural", "--tempo=fit"}, 90.0, "fit", "anatomico"},
      {{"--tempo=fit", "--tempo=Natural"}, 90.0, "beat", "anatomico"},
      {{"--hand-align=aim"}, 90.0, "beat", "aim"},
      {{"--hand-align=off", "--chapter-bpm=95"}, 95.0, "beat", "off"},
      {{"--hand-align=sideways"}, 90.0, "beat", "anatomico"},
      {{"--catalog=v5", "chapter-bpm=100", "--tempo"}, 90.0, "beat", "anatomico"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    const Json o = A::options_from_args(c.args);
    // Comparing dumps rather than values also fixes the order of the three keys and proves that no
    // other key is added.
    EXPECT_EQ(json::dump(o), json::dump(Json{{"bpm", c.bpm}, {"tempo", c.tempo}, {"hand_alignment", c.hand}}));
  }
}

TEST(ChapterTimeScales, TempoTableAtNinety) {
  struct Case {
    double ms;
    double beat;
    double fit;
  };
  const double nb_1010 = 1.010 * 1.5;
  const double nb_1003 = 1.003 * 1.5;
  // In beats, 1500 ms is 2.25: "beat" stretches it to 2.5 (10/9) and "fit" shortens it to 2.0
  // (8/9). 700 ms is 1.05 beats, and reaching 1.5 would take a factor of 1.43, above the 1.4
  // limit, so "beat" leaves it alone. 1003 ms is 1.5045 beats, near enough to 1.5 to stay as it
  // is, while 1010 ms, 1.515 beats, is stretched all the way to 2.0.
  const Case cases[] = {
      {1500, 10.0 / 9.0, 8.0 / 9.0},
      {1000, 1.0, 1.0},
      {700, 1.0, 20.0 / 21.0},
      {1010, 2.0 / nb_1010, 1.5 / nb_1010},
      {1003, 1.0, 1.5 / nb_1003},
      {800, 1.25, 1.0},
      {3000, 1.0, 10.0 / 9.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    const double natural_beats = c.ms / 1000.0 * 90.0 / 60.0;
    EXPECT_NEAR(A::beat_scale(natural_beats), c.beat, 1e-12);
    EXPECT_NEAR(A::fit_scale(natural_beats), c.fit, 1e-12);
  }
  // A zero or negative length has no usable ratio to a target length, so both functions answer
  // with the neutral scale.
  for (double nb : {0.0, -1.0}) {
    EXPECT_EQ(A::beat_scale(nb), 1.0);
    EXPECT_EQ(A::fit_scale(nb), 1.0);
  }
  // Both ends of the slow-down range count: 1.4 exactly (1.0 to 1.4 beats... 0.5 -> 0.7).
  EXPECT_NEAR(A::beat_scale(0.5 / 1.4), 1.4, 1e-12);
  EXPECT_NEAR(A::fit_scale(1.0 / 1.125), 1.125, 1e-12);
}

TEST(ChapterTimeScales, OnlyLoopsOutsideNaturalWithoutPreservedTiming) {
  TempDir dir;
  ChapterFixture f;
  for (const char* id : {"s", "a", "r"}) {
    // Move and clip get the same new length, so the two records keep agreeing. At 1500 ms all
    // three moves would be scaled if nothing exempted them: "s" is exempt through its clip's
    // preserved timing, "r" because it is played once.
    f.move(id)["duration_ms"] = 1500;
    f.p1["clips"]["c." + std::string(id)]["duration_ms"] = 1500;
  }
  f.p1["clips"]["c.s"]["preserve_choreography"] = true;
  const ChapterAnimationCatalog cat = load(f, dir);
  struct Case {
    const char* mode;
    double s, a, r, b;
  };
  const Case cases[] = {
      {"natural", 1, 1, 1, 1},
      {"beat", 1, 10.0 / 9.0, 1, 1},   // b is 1000 ms = 1.5 beats already
      {"fit", 1, 8.0 / 9.0, 1, 1},
      {"other", 1, 8.0 / 9.0, 1, 1},  // any mode but "beat" fits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const Json scales = A::time_scales(cat, 90.0, c.mode);
    // Unscaled moves are listed too, with 1, so a reader can look up each of the four without a
    // fallback.
    EXPECT_EQ(scales.size(), 4u);
    EXPECT_NEAR(scales["s"].get<double>(), c.s, 1e-12);
    EXPECT_NEAR(scales["a"].get<double>(), c.a, 1e-12);
    EXPECT_NEAR(scales["r"].get<double>(), c.r, 1e-12);
    EXPECT_NEAR(scales["b"].get<double>(), c.b, 1e-12);
  }
  // Leaving the mode out means "natural" here, whereas options_from_args defaults to "beat". A
  // caller that wants the command line's tempo has to pass it on.
  EXPECT_EQ(A::time_scales(cat, 90.0), A::time_scales(cat, 90.0, "natural"));
}

TEST(ChapterAdapterNames, IdsFamiliesAndBeats) {
  TempDir dir;
  const ChapterAnimationCatalog cat = load(ChapterFixture(), dir);
  // Only "s" gets another name in the engine. Stance ids are built on that engine name, but
  // bridge_id takes no catalogue and keeps the raw id, hence "ch1.bridge.s.a" further down.
  EXPECT_EQ(A::engine_id(cat, "s"), "ready");
  EXPECT_EQ(A::engine_id(cat, "a"), "a");
  EXPECT_EQ(A::stance_id(cat, "s"), "ch:ready");
  EXPECT_EQ(A::stance_id(cat, "b"), "ch:b");
  EXPECT_EQ(A::bridge_id("s", "a"), "ch1.bridge.s.a");
  EXPECT_EQ(A::crash_bridge_id("b", "fall"), "ch1.crash.b.fall");
  // The move being entered comes first and the one being left second, the reverse of bridge_id.
  EXPECT_EQ(A::entry_clip_id("b", "s"), "ch1.entry.b.from.s");

  // Each row is category, family, base quality. "spin" stands for a category outside the table and
  // falls back to footwork with 40; "recovery" is footwork as well, but with its own quality of
  // 30.
  const char* rows[][3] = {{"idle", "idle", "0"},         {"toprock", "toprock", "40"}, {"footwork", "footwork", "55"},
                           {"freeze", "freeze", "70"},    {"power", "power", "85"},     {"recovery", "footwork", "30"},
                           {"spin", "footwork", "40"}};
  for (const auto& r : rows) {
    EXPECT_EQ(A::family_for(r[0]), r[1]);
    EXPECT_EQ(A::quality_for(r[0]), std::stod(r[2]));
  }
  // Beats are ms / 1000 * bpm / 60, rounded to four decimals: 1000 ms at 95 bpm is 1.58333...,
  // kept as 1.5833.
  EXPECT_DOUBLE_EQ(A::beats(400, 90), 0.6);
  EXPECT_DOUBLE_EQ(A::beats(1300, 90), 1.95);
  EXPECT_DOUBLE_EQ(A::beats(0.1, 90), 0.0002);  // 0.00015 rounds half up
  EXPECT_DOUBLE_EQ(A::beats(1000, 95), 1.5833);
}

// ---- graph --------------------------------------------------------------------------------

TEST(ChapterGraph, FixtureCatalogTranslated) {
  TempDir dir;
  ChapterFixture f;
  f.move("s")["transitions"][0]["entry_phase"] = "exit";  // a's "exit" starts at 400 ms
  f.move("a")["input"] = Json{{"action", "toprock"}, {"direction", "neutral"}};
  // The first entry shows that "from" is translated: the unknown "zz" is dropped and "s" becomes
  // "ready". The second names nothing but an unknown move, so the whole input disappears rather
  // than becoming one that is open from every move.
  f.move("a")["extra_inputs"] = Json::parse(R"([
      {"action": "footwork", "modifier": "mod_a", "direction": "neutral", "from": ["zz", "s"]},
      {"action": "power", "from": ["zz"]}])");
  // Makes "r" a freeze so that it receives impact_beats, which the toprock "a" must lack.
  f.move("r")["category"] = "freeze";
  const ChapterAnimationCatalog cat = load(f, dir);
  const Json g = A::graph_data(cat, 90.0);

  EXPECT_EQ(g["catalog_version"], "story_t1");
  EXPECT_EQ(g["engine_rules"], "intent_v1");
  EXPECT_EQ(g["input_buffer_beats"], 2.0);
  EXPECT_EQ(json::dump(g["intent"]), R"({"horizon_cycles":2.0,"grid_beats":0.0})");
  EXPECT_EQ(json::dump(g["stances"]),
            R"([{"id":"ch:ready","label":"Saída de Base"},{"id":"ch:a","label":"Saída de Rock"},)"
            R"({"id":"ch:r","label":"Saída de Up"},{"id":"ch:b","label":"Saída de Mill"}])");

  const Json& ready = move_record(g, "ready");
  EXPECT_EQ(ready["family"], "idle");
  EXPECT_EQ(ready["animation"], "c.s");
  EXPECT_EQ(ready["exit_stance"], "ch:ready");
  EXPECT_EQ(json::dump(ready["entry_stances"]), R"(["ch:ready","ch:r"])");  // r completes into it
  EXPECT_FALSE(ready.contains("input"));
  EXPECT_EQ(json::dump(ready["transition_tags"]), R"(["to_a"])");
  // A loop whose exit phase closes the cycle opens its door at the next cycle's start.
  EXPECT_EQ(json::dump(ready["exit_doors"]), R"({"a":[{"phase":0.0,"enter":-1.0,"exit_phase":"exit"}]})");
  // The exit phase starts at 500 ms, 0.75 beats, and runs to the end of the 1.5 beat cycle. The
  // window stops 0.0002 beats short of that end, so it never touches the moment when the cycle
  // wraps.
  EXPECT_EQ(json::dump(ready["exit_ports"]), R"({"a":[[0.75,1.4998]]})");
  EXPECT_EQ(json::dump(ready["cancel_windows_beats"]), R"([[0.75,1.4998]])");

  const Json& a = move_record(g, "a");
  // The offset is where the target's entry phase starts, 400 ms or 0.6 beats, keyed by the engine
  // id of the move being left.
  EXPECT_EQ(json::dump(a["entry_offsets"]), R"({"ready":0.6})");
  // A direct exit adds the stance of the move it leaves to the target's entry stances, so "a" can
  // start from "ch:ready" with no clip in between.
  EXPECT_EQ(json::dump(a["entry_stances"]), R"(["ch:a","ch:ready"])");
  EXPECT_EQ(json::dump(a["input"]), R"({"action":"toprock","modifier":"","direction":""})");
  EXPECT_EQ(json::dump(a["inputs"]),
            R"([{"action":"footwork","modifier":"mod_a","from":["ready"],"direction":""}])");
  EXPECT_EQ(a["difficulty"], 1);
  EXPECT_EQ(a["base_quality"], 40.0);
  EXPECT_EQ(a["blend_in_beats"], 0.15);
  EXPECT_EQ(json::dump(a["entry_window_beats"]), "[0.0,0.5]");
  EXPECT_EQ(a["status"], "real");
  EXPECT_EQ(a["maturity"], "experimental");
  EXPECT_FALSE(a.contains("impact_beats"));

  // The linked exit a -> b is a bridge; b's entry stances stay its own.
  const Json& ab = bridge_record(g, "ch1.bridge.a.b");
  // Bridge lengths use the same conversion as moves: 0.75 beats is 500 ms and the 0.15 beat blend
  // is 100 ms.
  EXPECT_EQ(json::dump(ab), R"({"id":"ch1.bridge.a.b","display_name":"Drop","animation":"ch1.bridge.a.b",)"
                            R"("from":"ch:a","to":"ch:b","duration_beats":0.75,"blend_in_beats":0.15,)"
                            R"("status":"real","maturity":"experimental"})");
  const Json& b = move_record(g, "b");
  EXPECT_EQ(json::dump(b["entry_stances"]), R"(["ch:b"])");
  EXPECT_EQ(b["balance_cost"], 30.0);
  EXPECT_EQ(b["family"], "power");
  EXPECT_TRUE(b["loopable"]);

  // The freeze lands as it starts; with only a "complete" exit it gets no tags, ports or doors,
  // and one cancel window from its last phase (it has no phase named "exit").
  const Json& r = move_record(g, "r");
  EXPECT_EQ(r["impact_beats"], 0.0);
  EXPECT_FALSE(r["loopable"]);
  EXPECT_TRUE(r["transition_tags"].empty());
  EXPECT_TRUE(r["exit_ports"].empty());
  EXPECT_TRUE(r["exit_doors"].empty());
  EXPECT_EQ(json::dump(r["cancel_windows_beats"]), "[[0.0,1.4998]]");
  // The fall enters r at its "up" phase (0 ms): no offset.
  EXPECT_TRUE(r["entry_offsets"].empty());

  // Falls come after the transition bridges.
  ASSERT_EQ(g["bridges"].size(), 2u);
  // A fall is a bridge like the others except for crash_only, which sets it apart from the exits a
  // player can choose.
  EXPECT_EQ(json::dump(g["bridges"][1]), R"({"id":"ch1.crash.b.fall","display_name":"Fall",)"
                                         R"("animation":"ch1.crash.b.fall","from":"ch:b","to":"ch:r",)"
                                         R"("duration_beats":0.75,"blend_in_beats":0.0,"status":"real",)"
                                         R"("maturity":"experimental","crash_only":true})");
  // Recoveries are grouped under the move that falls. Each names its bridge by id, so that id must
  // match the one in the bridge list; the door at 0.75 beats is 500 ms into the move.
  EXPECT_EQ(json::dump(g["crash_recoveries"]), R"({"b":[{"id":"fall","label":"Queda","door_phase":0.75,)"
                                               R"("bridges":["ch1.crash.b.fall"],"target":"r"}]})");
  // The text checks above look at single records; this one shows that the ids they use to refer to
  // each other fit together.
  EXPECT_EQ(MoveGraph::from_dict(g)->validate(), Lines{});
}

TEST(ChapterGraph, DoorsWindowsAndScales) {
  TempDir dir;
  ChapterFixture f;
  // a: a 1500 ms loop (10/9 in the beat mode) with two exits to b's... and one to r.
  f.move("a")["duration_ms"] = 1500;
  f.p1["clips"]["c.a"]["duration_ms"] = 1500;
  f.move("a")["phases"] = Json::parse(
      R"([{"id":"in","start_ms":0,"end_ms":400},{"id":"mid","start_ms":400,"end_ms":900},{"id":"exit","start_ms":900,"end_ms":1500}])");
  f.move("a")["transitions"].push_back(Json::parse(
      R"({"target_id":"r","intent":"rise","exit_phase":"mid","entry_phase":"up","via":[],"blend_ms":0,"direct_blend":true})"));
  // A second exit to the same target, leaving from an earlier phase, so the per-target tables
  // receive two candidates for "r".
  f.move("a")["transitions"].push_back(Json::parse(
      R"({"target_id":"r","intent":"rise","exit_phase":"in","entry_phase":"up","via":[],"blend_ms":0,"direct_blend":true})"));
  // r, played once, leaves for a at its end.
  f.move("r")["transitions"].push_back(Json::parse(
      R"({"target_id":"a","intent":"rock","exit_phase":"up","entry_phase":"mid","via":[],"blend_ms":0})"));
  // b's fall door lies mid-cycle.
  const ChapterAnimationCatalog cat = load(f, dir);

  const Json natural = A::graph_data(cat, 90.0, "natural");
  const Json& a = move_record(natural, "a");
  EXPECT_EQ(a["duration_beats"], 2.25);
  EXPECT_EQ(json::dump(a["transition_tags"]), R"(["to_b","to_r","to_r"])");
  // The last exit towards r defines its door and port; the cancel windows gather all of them.
  EXPECT_EQ(json::dump(a["exit_doors"]),
            R"({"b":[{"phase":0.0,"enter":-1.0,"exit_phase":"exit"}],"r":[{"phase":0.6,"enter":-1.0,"exit_phase":"in"}]})");
  EXPECT_EQ(json::dump(a["exit_ports"]), R"({"b":[[1.35,2.2498]],"r":[[0.0,0.6]]})");
  // The windows follow the order of the transitions, not time: "exit" from 1.35, then "mid" from
  // 0.6, then "in" from 0.0. Code reading them must not expect them sorted. Only the one that
  // reaches the end of the cycle is cut short.
  EXPECT_EQ(json::dump(a["cancel_windows_beats"]), "[[1.35,2.2498],[0.6,1.35],[0.0,0.6]]");
  // A phase ending the move played once opens its door at the move's end.
  const Json& r = move_record(natural, "r");
  EXPECT_EQ(json::dump(r["exit_doors"]), R"({"a":[{"phase":1.5,"enter":-1.0,"exit_phase":"up"}]})");
  EXPECT_EQ(json::dump(move_record(natural, "a")["entry_offsets"]), R"({"r":0.6})");

  const Json beat = A::graph_data(cat, 90.0, "beat");
  const Json& ab = move_record(beat, "a");
  EXPECT_EQ(ab["duration_beats"], 2.5);
  // Every position inside the move grows with its length: at 10/9, 1.35 becomes 1.5 and 0.6
  // becomes 0.6667. If ports and doors were left unscaled, they would no longer match the phases
  // being played.
  EXPECT_EQ(json::dump(ab["exit_ports"]), R"({"b":[[1.5,2.4998]],"r":[[0.0,0.6667]]})");
  EXPECT_EQ(json::dump(ab["exit_doors"]["r"]), R"([{"phase":0.6667,"enter":-1.0,"exit_phase":"in"}])");
  // The target's entry offset scales with the target's own scale.
  EXPECT_EQ(json::dump(ab["entry_offsets"]), R"({"r":0.6667})");
  // "r" is played once, so the beat mode leaves it at 1.5 beats, and its exit door needs no
  // scaling.
  EXPECT_EQ(move_record(beat, "r")["duration_beats"], 1.5);
  for (const Json* g : {&natural, &beat}) EXPECT_EQ(MoveGraph::from_dict(*g)->validate(), Lines{});
}

TEST(ChapterGraph, EntryOffsetsListTransitionsBeforeFalls) {
  TempDir dir;
  ChapterFixture f;
  // r is entered 400 ms in by a fall from a (listed first), a direct exit from b, and b's fall.
  f.move("r")["phases"] = Json::parse(R"([{"id":"floor","start_ms":0,"end_ms":400},{"id":"up","start_ms":400,"end_ms":1000}])");
  f.move("a")["crash_recoveries"] = Json::parse(
      R"([{"id":"slip","label":"Escorregão","door_ms":500,"via":["l.fall"],"target_id":"r","entry_phase":"up","blend_ms":0}])");
  // Both exits lead from "b" to "r", yet the result has a single "b" entry. "floor" starts at 0 ms
  // and calls for no offset, so the 0.6 comes from the exit that enters at "up".
  f.move("b")["transitions"] = Json::parse(
      R"([{"target_id":"r","intent":"rise","exit_phase":"spin","entry_phase":"floor","via":[],"blend_ms":0,"direct_blend":true},
          {"target_id":"r","intent":"rise","exit_phase":"spin","entry_phase":"up","via":[],"blend_ms":0,"direct_blend":true}])");
  const ChapterAnimationCatalog cat = load(f, dir);
  // Stops the test here if the hand-written moves and falls do not form a valid catalogue, since
  // the graph checks below would then mean nothing.
  ASSERT_EQ(cat.validate(), Lines{});
  const Json g = A::graph_data(cat, 90.0);
  // Direct exits are keyed by move id and falls by the id of their bridge, so an exit and a fall
  // from the same move, as with "b" here, keep separate offsets.
  EXPECT_EQ(json::dump(move_record(g, "r")["entry_offsets"]),
            R"({"b":0.6,"ch1.crash.a.slip":0.6,"ch1.crash.b.fall":0.6})");
  EXPECT_EQ(json::dump(g["crash_recoveries"]["a"][0]["bridges"]), R"(["ch1.crash.a.slip"])");
  EXPECT_EQ(MoveGraph::from_dict(g)->validate(), Lines{});
}

TEST(ChapterGraph, AssistedWindmillLoopsAndEntryClips) {
  TempDir dir;
  ChapterFixture f;
  // Rename b to the windmill and make it a move played once that leaves for a at its end.
  Json mill = f.p2["moves"]["b"];
  mill["repetition"] = "once";
  mill["transitions"] = Json::parse(
      R"([{"target_id":"a","intent":"rock","exit_phase":"spin","entry_phase":"in","via":[],"blend_ms":0,"direct_blend":true}])");
  mill["entry_clips"] = Json{{"a", Json::array({"c.ab", "c.fall"})}};
  // Replaces the whole move table, so "b" no longer exists. The package's move_ids and the exit of
  // "a" that pointed at "b" have to follow, or they would refer to a missing move.
  f.p2["moves"] = Json{{"zel.windmill", mill}};
  f.index["packages"]["p2"]["move_ids"] = Json::array({"zel.windmill"});
  f.move("a")["transitions"][0]["target_id"] = "zel.windmill";
  f.move("a")["transitions"].push_back(Json::parse(
      R"({"target_id":"zel.windmill","intent":"power","exit_phase":"in","entry_phase":"spin","via":[],"blend_ms":0})"));
  const ChapterAnimationCatalog cat = load(f, dir);

  const Json plain = A::graph_data(cat, 90.0, "natural", false);
  // The last argument turns the windmill into a loop although its record says "once". Its exit
  // door moves with it: played once, it opens at the end, 1.5 beats; looping, that same point is
  // the start of the next cycle, 0.0.
  const Json assisted = A::graph_data(cat, 90.0, "natural", true);
  EXPECT_FALSE(move_record(plain, "zel.windmill")["loopable"]);
  EXPECT_EQ(move_record(plain, "zel.windmill")["exit_doors"]["a"][0]["phase"], 1.5);
  EXPECT_TRUE(move_record(assisted, "zel.windmill")["loopable"]);
  EXPECT_EQ(move_record(assisted, "zel.windmill")["exit_doors"]["a"][0]["phase"], 0.0);
  // The two clips listed for the entry from "a" appear in the graph as one animation id, which the
  // manifest defines under the same name.
  EXPECT_EQ(json::dump(move_record(plain, "zel.windmill")["entry_animations"]),
            R"({"a":"ch1.entry.zel.windmill.from.a"})");
  // "ch:a" comes from the direct exit added above; the linked exit from "a" would not have put it
  // there.
  EXPECT_EQ(json::dump(move_record(plain, "zel.windmill")["entry_stances"]), R"(["ch:zel.windmill","ch:a"])");
  EXPECT_EQ(move_record(plain, "a")["balance_cost"], 0.0);
}

// ---- clip recipe --------------------------------------------------------------------------

TEST(ChapterManifest, UnboundRecipeAtNinety) {
  TempDir dir;
  ChapterFixture f;
  f.move("b")["entry_clips"] = Json{{"a", Json::array({"c.ab"})}};
  f.p1["clips"]["c.a"]["approved"] = true;
  f.p1["clips"]["c.a"]["root_motion"] = "extract";
  const ChapterAnimationCatalog cat = load(f, dir);
  const Json man = A::manifest_data(cat, Json::object(), 90.0);

  EXPECT_EQ(man["manifest_version"], "chapter_binding_v1");
  EXPECT_EQ(man["catalog_revision"], "t1");
  EXPECT_EQ(man["keys_per_beat"], 80);
  EXPECT_TRUE(man["sources"].empty());
  EXPECT_TRUE(man["sets"].empty());
  Lines ids;
  for (const auto& item : man["clips"].items()) ids.push_back(item.key());
  // Clips follow the order of the moves, each move's own clip before what hangs on it: the bridge
  // with the move it leaves, the entry clip with the move it enters, the fall with the move that
  // falls.
  EXPECT_EQ(ids, (Lines{"c.s", "c.a", "ch1.bridge.a.b", "c.r", "c.b", "ch1.entry.b.from.a", "ch1.crash.b.fall"}));
  // With no binding, source and clip stay blank and the part still gets its length from the
  // catalogue, in seconds: 1000 ms is 1.0. Approving the clip sets both avatar_ready and maturity.
  EXPECT_EQ(json::dump(man["clips"]["c.a"]),
            R"({"parts":[{"source":"","clip":"","from":0.0,"to":1.0,"logical":"c.a"}],"fallback":"f.a",)"
            R"("avatar_ready":true,"root_motion":"extract","maturity":"approved","preserve_choreography":false,)"
            R"("exact_keys":false})");
  EXPECT_EQ(json::dump(man["clips"]["ch1.bridge.a.b"]["parts"]),
            R"([{"source":"","clip":"","from":0.0,"to":0.5,"logical":"c.ab"}])");
  EXPECT_EQ(man["clips"]["ch1.crash.b.fall"]["fallback"], "f.fall");
  EXPECT_EQ(man["clips"]["ch1.entry.b.from.a"]["maturity"], "experimental");

  // Each count is at least 7200 / bpm, which is 120 keys a second: 7200 / 95 is 75.8 and gives 76,
  // 7200 / 140 is 51.4 and gives 52. Slower tempos need more keys per beat for the same density in
  // time.
  const std::pair<double, int> keys[] = {{90, 80}, {95, 76}, {60, 120}, {140, 52}};
  for (const auto& [bpm, expected] : keys) EXPECT_EQ(A::manifest_data(cat, Json::object(), bpm)["keys_per_beat"], expected);
}

TEST(ChapterManifest, ScalesSharedClipsAndPreservedTiming) {
  TempDir dir;
  ChapterFixture f;
  f.move("a")["duration_ms"] = 1500;
  // The last phase must grow with the move so that it still ends where the move ends.
  f.move("a")["phases"][1]["end_ms"] = 1500;
  f.p1["clips"]["c.a"]["duration_ms"] = 1500;
  f.p1["clips"]["c.s"]["preserve_choreography"] = true;
  // r, a move played once and listed after a, plays a's clip too.
  f.move("r")["duration_ms"] = 1500;
  f.move("r")["phases"][0]["end_ms"] = 1500;
  f.move("r")["clip_id"] = "c.a";
  const ChapterAnimationCatalog cat = load(f, dir);
  const Json options = Json{{"tempo", "beat"}};
  const Json man = A::manifest_data(cat, Json::object(), 90.0, options);
  // Two moves share this clip and the one listed later decides: "r" is played once and has scale
  // 1, so the loop's 10/9 is lost. A scale of 1 is shown by leaving out time_scale and beats, not
  // by writing 1.0.
  EXPECT_FALSE(man["clips"]["c.a"].contains("time_scale"));
  EXPECT_FALSE(man["clips"]["c.a"]["parts"][0].contains("beats"));
  EXPECT_TRUE(man["clips"]["c.s"]["preserve_choreography"]);
  EXPECT_TRUE(man["clips"]["c.s"]["exact_keys"]);

  // With the loop listed last, the clip keeps the loop's scale.
  TempDir dir2;
  f.move("r")["clip_id"] = "c.r";
  f.p1["clips"]["c.r"]["duration_ms"] = 1500;
  // The object is rebuilt because its key order is the order of the moves, and "a" has to come
  // after "r" for its scale to win.
  Json moves = Json::object();
  for (const char* id : {"s", "r", "a"}) moves[id] = f.p1["moves"][id];
  f.p1["moves"] = moves;
  f.move("a")["clip_id"] = "c.r";
  const ChapterAnimationCatalog cat2 = load(f, dir2);
  const Json man2 = A::manifest_data(cat2, Json::object(), 90.0, options);
  EXPECT_NEAR(man2["clips"]["c.r"]["time_scale"].get<double>(), 10.0 / 9.0, 1e-12);
  // 1500 ms is 2.25 beats, times 10/9 is 2.5.
  EXPECT_NEAR(man2["clips"]["c.r"]["parts"][0]["beats"].get<double>(), 2.5, 1e-12);
  // The graph made with the same tempo gives the loop the same length.
  EXPECT_EQ(move_record(A::graph_data(cat2, 90.0, "beat"), "a")["duration_beats"], 2.5);
}

TEST(ChapterManifest, BindingAndHandAlignment) {
  TempDir dir;
  ChapterFixture f;
  // Gives the bridge two parts, of which the binding below covers only "c.ab"; "c.fall" stays
  // unbound.
  f.p1["links"]["l.ab"]["clips"] = Json::array({"c.ab", "c.fall"});
  const ChapterAnimationCatalog cat = load(f, dir);
  const Json binding = Json::parse(R"({
      "sources": {"cap": {"path": "../captures/a.glb", "loader": "gltf_library"}},
      "clips": {"c.a": {"source": "cap", "clip": "rock_01"}, "c.ab": {"source": "cap", "clip": "drop"}}})");

  const Json off = A::manifest_data(cat, binding, 90.0);  // no hand mode: off
  EXPECT_EQ(off["sources"], binding["sources"]);
  // A bound part runs to "end", the end of the captured clip, instead of the catalogue's length in
  // seconds.
  EXPECT_EQ(json::dump(off["clips"]["c.a"]["parts"]),
            R"([{"source":"cap","clip":"rock_01","from":0.0,"to":"end","logical":"c.a"}])");
  for (const auto& item : off["clips"].items()) EXPECT_FALSE(item.value().contains("hand_alignment")) << item.key();

  struct Case {
    Json options;
    const char* mode;  // "" for none
  };
  const Case cases[] = {{Json{{"hand_alignment", "aim"}}, "aim"},
                        {Json{{"hand_alignment", ""}}, "anatomico"},
                        {Json{{"hand_alignment", "off"}}, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(json::dump(c.options));
    const Json man = A::manifest_data(cat, binding, 90.0, c.options);
    // Only a clip entry whose every part is bound gets the hand mode.
    EXPECT_EQ(man["clips"]["c.a"].contains("hand_alignment"), *c.mode != '\0');
    if (*c.mode) {
      EXPECT_EQ(man["clips"]["c.a"]["hand_alignment"], c.mode);
    }
    EXPECT_FALSE(man["clips"]["ch1.bridge.a.b"].contains("hand_alignment"));  // c.fall unbound
    EXPECT_FALSE(man["clips"]["c.s"].contains("hand_alignment"));
  }
  // Asking for a hand mode is not enough by itself: without bound parts no entry receives it.
  const Json unbound = A::manifest_data(cat, Json::object(), 90.0, Json{{"hand_alignment", "aim"}});
  for (const auto& item : unbound["clips"].items()) EXPECT_FALSE(item.value().contains("hand_alignment"));
}

// ---- bindings -----------------------------------------------------------------------------

class ChapterBindingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project root is global to the process. It is saved first and restored in TearDown,
    // because tests that run later would otherwise resolve their paths under this temporary
    // project.
    _old_root = paths::project_root();
    paths::set_project_root(_dir / "proj");
    std::filesystem::create_directories(_dir / "proj");
  }
  void TearDown() override { paths::set_project_root(_old_root); }
  TempDir _dir;
  std::filesystem::path _old_root;
};

TEST_F(ChapterBindingFiles, DeveloperBindingBesideTheProject) {
  // Must run against the fresh project, before any file is written. A missing binding is no error:
  // the empty result simply leaves every clip unbound.
  EXPECT_TRUE(A::load_binding().empty());  // the default file is absent here
  _dir.write("dev/binding.json", R"({"sources": {"x": {"path": "../dev/x.glb"}}, "clips": {}})");
  _dir.write("dev/list.json", "[1]");
  _dir.write("proj/game/data/b.json", R"({"clips": {}})");
  EXPECT_EQ(A::load_binding("../dev/binding.json")["sources"]["x"]["path"], "../dev/x.glb");
  // A file that parses but holds an array instead of an object gives the same empty result as a
  // missing one.
  EXPECT_TRUE(A::load_binding("../dev/list.json").empty());
  EXPECT_TRUE(A::load_binding("../dev/missing.json").empty());
  // Seen from the project, this path climbs out of the temporary directory altogether; the result
  // is empty as well.
  EXPECT_TRUE(A::load_binding("../dev/../../etc/passwd").empty());
  EXPECT_TRUE(A::load_binding("game/data/b.json").contains("clips"));
  // Absolute paths are accepted alongside those relative to the project root.
  EXPECT_TRUE(A::load_binding((_dir / "dev/binding.json").string()).contains("sources"));
}

TEST_F(ChapterBindingFiles, PublicBindingKeepsOnlyAuthorizedPackagedSources) {
  TempDir chapter_dir;
  const ChapterAnimationCatalog cat = load(ChapterFixture(), chapter_dir);
  // All three files exist, so "elsewhere" is dropped for its folder and "other_ext" for its
  // extension, not because a file is missing.
  _dir.write("proj/game/data/web/libraries/rock.glbanim", "x");
  _dir.write("proj/game/data/web/libraries/mill.glb", "x");
  _dir.write("proj/game/data/other/rock.glbanim", "x");
  // Most sources break one rule each and are otherwise like "ok". "dotted" and "climbing" lead to
  // the very file that "ok" uses and are still dropped: the path is judged as written, not by
  // where it ends up.
  const std::string text = R"({
    "schema_version": 1,
    "sources": {
      "ok":        {"path": "game/data/web/libraries/rock.glbanim", "distribution": "authorized", "authorization": "contrato 7", "origin": "estúdio"},
      "private":   {"path": "game/data/web/libraries/rock.glbanim", "distribution": "allowed", "authorization": "a", "origin": "o"},
      "unsigned":  {"path": "game/data/web/libraries/rock.glbanim", "distribution": "authorized", "authorization": "", "origin": "o"},
      "no_origin": {"path": "game/data/web/libraries/rock.glbanim", "distribution": "authorized", "authorization": "a"},
      "elsewhere": {"path": "game/data/other/rock.glbanim", "distribution": "authorized", "authorization": "a", "origin": "o"},
      "other_ext": {"path": "game/data/web/libraries/mill.glb", "distribution": "authorized", "authorization": "a", "origin": "o"},
      "dotted":    {"path": "game/data/web/libraries/./rock.glbanim", "distribution": "authorized", "authorization": "a", "origin": "o"},
      "climbing":  {"path": "game/data/web/libraries/../libraries/rock.glbanim", "distribution": "authorized", "authorization": "a", "origin": "o"},
      "missing":   {"path": "game/data/web/libraries/none.glbanim", "distribution": "authorized", "authorization": "a", "origin": "o"}},
    "clips": {
      "c.a": {"source": "ok", "clip": "rock"},
      "c.s": {"source": "private", "clip": "idle"},
      "c.zz": {"source": "ok", "clip": "other"}}})";
  _dir.write("proj/game/data/web/binding.json", text);
  const Json pub = A::load_public_binding("game/data/web/binding.json", cat);
  Lines kept;
  for (const auto& item : pub["sources"].items()) kept.push_back(item.key());
  EXPECT_EQ(kept, Lines{"ok"});
  // A clip needs both a kept source and a place in the catalogue. "c.s" goes because its source
  // was dropped, "c.zz" because the catalogue has no such clip, even though its source was kept.
  EXPECT_EQ(json::dump(pub["clips"]), R"({"c.a":{"source":"ok","clip":"rock"}})");

  // Only the version changes, so the empty result can be put down to it alone: an unexpected
  // schema discards the whole binding, including sources that would otherwise pass.
  Json wrong = *json::parse(text);
  wrong["schema_version"] = 2;
  _dir.write("proj/game/data/web/binding2.json", json::dump(wrong));
  EXPECT_TRUE(A::load_public_binding("game/data/web/binding2.json", cat).empty());
  EXPECT_TRUE(A::load_public_binding("game/data/web/none.json", cat).empty());
}

}  // namespace
}  // namespace zel
