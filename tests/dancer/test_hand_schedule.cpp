// The hand support schedule built from a clip library: windows from the sources' reports mapped
// into built clips' beats (wrapping locks, backward, stretched and clipped parts, later parts,
// the stops), the procedural file for the clips that were not built, and the shipped windmill
// and chapter manifests.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/move_library.hpp"
#include "dancer/technical_body.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "support/shipped_chapter.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using test::RootGuard;

using Windows = std::vector<std::array<double, 2>>;

// Drops each window's kind and keeps only its start and end, so schedule output can be compared
// with the plain number pairs written in the tables below. Tests that care about the kind check it
// separately.
Windows spans(const std::vector<SupportWindow>& w) {
  Windows out;
  for (const auto& x : w) out.push_back({x.start, x.end});
  return out;
}

// Order matters as well as values: a lock split in two must come out in the sequence listed. The
// ASSERT on the size leaves only this helper, which protects the indexing below but lets the
// caller go on to its next check.
void expect_near(const Windows& got, const Windows& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << what << " #" << i;
    EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << what << " #" << i;
  }
}

// Keys become beats by dividing by (keys - 1) / beats. For "c2" that is 60 / 2 = 30 keys a beat,
// so the left lock on keys 15..45 spans beats 0.5..1.5 and the right one on 30..60 spans 1..2.
// Most rows below are those two windows after the part's cut, direction, stretch and offset.
TEST(HandSupportScheduleBuild, SourceLocksAreMappedIntoTheBuiltClipsBeats) {
  // Source "a" (unit beats): clip "c2" 2 beats of 61 keys (30 keys a beat) and "c60" 2 beats of
  // 60 keys (29.5 a beat); source "s" (unit seconds) has "c2" too.
  const char* report_a = R"({"clips": {
      "c2": {"beats": 2, "keys": 61, "support_lock": {"arm.L": [{"keys": [15, 45]}], "arm.R": [{"keys": [30, 60], "tipo": "leve"}]}},
      "c60": {"beats": 2, "keys": 60, "support_lock": {"arm.L": [{"keys": [50, 10]}]}},
      "one": {"beats": 2, "keys": 1, "support_lock": {"arm.L": [{"keys": [0, 0]}]}},
      "built": {"beats": 2, "keys": 61, "support_lock": {"arm.L": [{"keys": [0, 60]}]},
                "build": {"support_lock": {"arm.L": [{"keys": [0, 30]}]}}}}})";
  // `parts` is the manifest text of the one clip under test; the windows are in the built clip's
  // beats. `covered` holds one range for each part that was placed, even a part with no lock in
  // it, and `sources` names them in the same order. In the clipped row, beats 0.75..1.25 cut the
  // left lock 0.5..1.5 to 0.75..1.25, which moves to 0..0.5, while the right one keeps 1..1.25 and
  // moves to 0.25..0.5.
  struct Case {
    const char* name;
    const char* parts;
    Windows left, right, covered;
    std::vector<std::string> sources;
  } cases[] = {
      {"a whole clip", R"([{"source": "a", "clip": "c2"}])", {{0.5, 1.5}}, {{1.0, 2.0}}, {{0, 2}}, {"a:c2"}},
      {"a lock wrapping the clip's end", R"([{"source": "a", "clip": "c60", "from": 0, "to": 2}])",
       {{50 / 29.5, 2.0}, {0.0, 10 / 29.5}}, {}, {{0, 2}}, {"a:c60"}},
      {"played backward", R"([{"source": "a", "clip": "c2", "from": 2, "to": 0}])", {{0.5, 1.5}}, {{0.0, 1.0}}, {{0, 2}}, {"a:c2"}},
      {"stretched to four beats", R"([{"source": "a", "clip": "c2", "beats": 4}])", {{1.0, 3.0}}, {{2.0, 4.0}}, {{0, 4}}, {"a:c2"}},
      {"clipped to the part", R"([{"source": "a", "clip": "c2", "from": 0.75, "to": 1.25}])", {{0.0, 0.5}}, {{0.25, 0.5}}, {{0, 0.5}},
       {"a:c2"}},
      {"a second part starts where the first ends",
       R"([{"source": "a", "clip": "c2", "from": 0, "to": 0.25}, {"source": "a", "clip": "c2"}])", {{0.75, 1.75}},
       {{1.25, 2.25}}, {{0, 0.25}, {0.25, 2.25}}, {"a:c2", "a:c2"}},
      {"the build's locks come first", R"([{"source": "a", "clip": "built"}])", {{0.0, 1.0}}, {}, {{0, 2}}, {"a:built"}},
      {"fewer than two keys: left to the fallback", R"([{"source": "a", "clip": "one"}])", {}, {}, {}, {}},
      {"a clip the report lacks moves the next part on",
       R"([{"source": "a", "clip": "nada", "beats": 1}, {"source": "a", "clip": "c2"}])", {{1.5, 2.5}}, {{2.0, 3.0}},
       {{1, 3}}, {"a:c2"}},
      {"a clip the report lacks, without beats, stops the placement",
       R"([{"source": "a", "clip": "nada"}, {"source": "a", "clip": "c2"}])", {}, {}, {}, {}},
      {"a seconds source without beats stops the placement",
       R"([{"source": "a", "clip": "c2"}, {"source": "s", "clip": "c2"}, {"source": "a", "clip": "c2"}])", {{0.5, 1.5}},
       {{1.0, 2.0}}, {{0, 2}}, {"a:c2"}},
      {"a seconds source with beats is placed", R"([{"source": "s", "clip": "c2", "beats": 2}])", {{0.5, 1.5}}, {{1.0, 2.0}},
       {{0, 2}}, {"s:c2"}},
      // "end" is a named time here: absent from the version, it reads as the default (0 for
      // "from"), so this part covers the whole clip forward.
      {"\"end\" is a time name", R"([{"source": "a", "clip": "c2", "from": "end"}])", {{0.5, 1.5}}, {{1.0, 2.0}}, {{0, 2}},
       {"a:c2"}},
  };
  test::TempDir tmp;
  // The report is found from the source's path: "src/a.glb" leads to "src/a_report.json". No .glb
  // is written, since the schedule needs only the reports.
  tmp.write("src/a_report.json", report_a);
  // Both sources share the same report text, so a different result for "s" can only come from its
  // unit being seconds.
  tmp.write("src/s_report.json", report_a);
  RootGuard root(tmp.path());
  for (const Case& c : cases) {
    Json manifest = *json::parse(R"({"sources": {"a": {"path": "src/a.glb", "loader": "gltf_library"},
                                                 "s": {"path": "src/s.glb", "loader": "gltf_library", "unit": "seconds"}}})");
    // Each case has a manifest of its own with the single clip "x", so nothing carries over from
    // the row before.
    manifest["clips"]["x"] = Json{{"parts", *json::parse(c.parts)}};
    MoveLibrary library(manifest);
    BuildReport report;
    // The status is set by hand and no animation is built. "built" is what makes the schedule read
    // the sources' reports for this clip.
    report.set("x", ClipBuildReport{"built", "", {}, false, ""});
    HandSupportSchedule schedule = HandSupportSchedule::build(library, report);
    auto it = schedule.clips.find("x");
    // An empty `covered` in the table means that the clip must have no entry at all, not an entry
    // with empty windows. The `continue` also keeps the checks below from reading through end().
    if (c.covered.empty()) {
      EXPECT_EQ(it, schedule.clips.end()) << c.name;
      continue;
    }
    // Stops the whole test rather than this case, because the next lines read through the
    // iterator.
    ASSERT_NE(it, schedule.clips.end()) << c.name;
    expect_near(spans(it->second.left), c.left, std::string(c.name) + " L");
    expect_near(spans(it->second.right), c.right, std::string(c.name) + " R");
    expect_near(it->second.covered, c.covered, std::string(c.name) + " covered");
    EXPECT_EQ(it->second.sources, c.sources) << c.name;
  }
  // Kinds: "sustentação" unless the lock says otherwise.
  Json manifest = *json::parse(R"({"sources": {"a": {"path": "src/a.glb"}}, "clips": {"x": {"parts": [{"source": "a", "clip": "c2"}]}}})");
  MoveLibrary library(manifest);
  BuildReport report;
  report.set("x", ClipBuildReport{"built", "", {}, false, ""});
  HandSupportSchedule schedule = HandSupportSchedule::build(library, report);
  // Indexing the first window relies on the table's first row, which has already shown that this
  // same part yields one lock for each hand.
  EXPECT_EQ(schedule.clips["x"].left[0].kind, "sustentação");
  EXPECT_EQ(schedule.clips["x"].right[0].kind, "leve");
  // A clip that was not built takes nothing from its sources.
  BuildReport fallback;
  // Same library, other status. The temporary root holds no procedural file either, so a clip in
  // fallback has nowhere to take windows from and the schedule stays empty.
  fallback.set("x", ClipBuildReport{"fallback", "", {}, false, "x"});
  EXPECT_TRUE(HandSupportSchedule::build(library, fallback).clips.empty());
}

// The three clips stand for the three ways in: "x" is built from its source, "y" fell back, and
// "z" is known only to the procedural file.
TEST(HandSupportScheduleBuild, ClipsNotBuiltTakeTheProceduralWindowsOverTheWholeClip) {
  test::TempDir tmp;
  tmp.write("game/data/rig/hand_supports_procedural_v1.json", R"({"clips": {
      "x": {"L": [[0.5, 1.0, "sustentação"]]}, "y": {"R": [[0, 2, "sustentação"]]}, "z": {}}})");
  // 31 keys over one beat make the lock on 0..30 span beats 0..1. The procedural file gives "x"
  // 0.5..1 instead, so the result shows which of the two was used.
  tmp.write("src/a_report.json", R"({"clips": {"c": {"beats": 1, "keys": 31, "support_lock": {"arm.L": [{"keys": [0, 30]}]}}}})");
  RootGuard root(tmp.path());
  Json manifest = *json::parse(R"({"sources": {"a": {"path": "src/a.glb"}},
      "clips": {"x": {"parts": [{"source": "a", "clip": "c"}]}, "y": {"parts": [{"source": "a", "clip": "c"}]}}})");
  MoveLibrary library(manifest);
  BuildReport report;
  report.set("x", ClipBuildReport{"built", "", {}, false, ""});
  report.set("y", ClipBuildReport{"fallback", "", {}, false, "y"});
  HandSupportSchedule s = HandSupportSchedule::build(library, report);
  // Must stop the test on failure: the lookups below use operator[], which would add an empty
  // entry for a missing clip and hide its absence.
  ASSERT_EQ(s.clips.size(), 3u);
  // Built from its source: the procedural windows do not replace it.
  expect_near(spans(s.clips["x"].left), {{0.0, 1.0}}, "x");
  expect_near(s.clips["x"].covered, {{0.0, 1.0}}, "x covered");
  // Fallback and absent from the manifest: the procedural file, over the whole clip.
  expect_near(spans(s.clips["y"].right), {{0.0, 2.0}}, "y");
  // Procedural windows carry no clip length, so the covered range runs to the fixed COVERED_END
  // and later beats still count as declared.
  expect_near(s.clips["y"].covered, {{0.0, HandSupportSchedule::COVERED_END}}, "y covered");
  EXPECT_EQ(s.clips["y"].sources, std::vector<std::string>{std::string(HandSupportSchedule::PROCEDURAL_SOURCE)});
  EXPECT_TRUE(s.clips["z"].left.empty() && s.clips["z"].right.empty());
  // "z" lists no windows, yet it is covered. The pair of checks keeps "declared as not supporting"
  // apart from "nothing declared", which would leave `covered` false.
  EXPECT_FALSE(s.query("z", 5.0, "L").support);
  EXPECT_TRUE(s.query("z", 5.0, "L").covered);
}

// Runs a real build on a technical body, unlike the hand-set reports above. The library is local
// to the constructor; the model, report and schedule stay for the test to read.
struct BuiltLibrary {
  std::unique_ptr<Node3D> model = TechnicalBody::create_model();
  HandSupportSchedule schedule;
  BuildReport report;

  BuiltLibrary(const Json& manifest, std::map<std::string, std::string> overrides, double bpm) {
    MoveLibrary library(manifest, std::move(overrides), bpm);
    // The build comes first because its report tells the schedule which clips were built and which
    // fell back.
    report = library.build_into(*model->find_first<ClipPlayer>(), *model->find_first<Skeleton>());
    schedule = HandSupportSchedule::build(library, report);
  }
};

TEST(HandSupportScheduleBuild, TheShippedWindmillClipsTakeTheSourceReportsWindows) {
  // The windmill source's report locks both hands over keys 23..37 of each turn (30 keys a beat):
  // beats 0.767..1.233 of the first turn and 2.767..3.233 of the second. Each version cuts one
  // turn, and the windows land in the built clip's own beats.
  struct Case {
    // Overrides the version of "windmill" alone; "windmill_first" has to keep the first turn's
    // window in both cases.
    const char* version;
    // The second version cuts the second turn, 60 keys or two beats later: key 83 is 23 + 60, and
    // 83 / 30 - 2 gives 0.767 again.
    Windows windmill;
  } cases[] = {{"v1", {{23 / 30.0, 37 / 30.0}}}, {"v1_antebracos", {{83 / 30.0 - 2.0, 97 / 30.0 - 2.0}}}};
  const Json manifest = MoveLibrary::load_manifest();
  for (const Case& c : cases) {
    BuiltLibrary b(manifest, {{"windmill", c.version}}, 95.0);
    for (const char* id : {"windmill", "windmill_first"}) {
      ASSERT_EQ(b.report.status_of(id), "built") << id;
      const ClipSupportEntry& e = b.schedule.clips.at(id);
      const Windows want = std::string(id) == "windmill" ? c.windmill : Windows{{23 / 30.0, 37 / 30.0}};
      expect_near(spans(e.left), want, std::string(c.version) + " " + id + " L");
      expect_near(spans(e.right), want, std::string(c.version) + " " + id + " R");
      expect_near(e.covered, {{0.0, 2.0}}, std::string(c.version) + " " + id);
      // Beat 1.0 lies inside 0.767..1.233. Beat 0.3 lies before it but within the covered 0..2, so
      // the hand is declared free there.
      EXPECT_TRUE(b.schedule.query(id, 1.0, "L").support);
      EXPECT_FALSE(b.schedule.query(id, 0.3, "R").support);
      EXPECT_TRUE(b.schedule.query(id, 0.3, "R").covered);
    }
    // The procedural clips this manifest does not build keep their procedural windows.
    EXPECT_TRUE(b.schedule.query("six_step", 1.0, "L").support);
  }
}

TEST(HandSupportScheduleBuild, EveryChapterClipOfTheProceduralFileGetsItsWindows) {
  const Json manifest = ChapterEngineAdapter::manifest_data(test::shipped_chapter(), Json::object(), 90.0);
  BuiltLibrary b(manifest, {}, 90.0);
  auto path = paths::packaged(HandSupportSchedule::PROCEDURAL_PATH);
  ASSERT_TRUE(path);
  const Json file = *json::load_object(*path);
  int supports = 0;
  for (const auto& [id, spec] : manifest["clips"].items()) {
    SCOPED_TRACE(id);
    // No chapter clip is built from a source here, so each has to take its windows from the
    // procedural file. A clip that starts to be built would need other expectations than the ones
    // below.
    EXPECT_NE(b.report.status_of(id), "built");
    ASSERT_TRUE(file["clips"].contains(id));
    const ClipSupportEntry& e = b.schedule.clips.at(id);
    for (const char* side : {"L", "R"}) {
      // Reads the expected windows with the schedule's own reader, so this checks that they reach
      // the right clip and side, not how the file is parsed.
      const auto want = HandSupportSchedule::read_windows(file["clips"][id][side]);
      expect_near(spans(e.side(side)), spans(want), id + " " + side);
      for (const SupportWindow& w : want) {
        // Asks at the middle of the window, so the result does not hang on whether its ends count
        // as inside.
        const DeclaredSupport d = b.schedule.query(id, 0.5 * (w.start + w.end), side);
        EXPECT_TRUE(d.covered && d.support);
        EXPECT_EQ(d.kind, "sustentação");
        ++supports;
      }
    }
  }
  // Keeps the test from passing on empty windows, where the inner loop would check nothing.
  EXPECT_GT(supports, 10);
}

}  // namespace
}  // namespace zel
