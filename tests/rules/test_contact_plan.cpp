/*
 * Checks how contact labels become body regions and how contact windows are built, merged and
 * loaded. A plan maps a clip id to a list of windows, whose start and end are fractions of the
 * clip between 0 and 1. The tests use a small in-memory move table, temporary plan files and the
 * shipped chapter, whose windows must all keep to that range.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/paths.hpp"
#include "rules/anatomical_parts.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/contact_plan.hpp"
#include "support/test_support.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

TEST(AnatomicalParts, LabelsTranslateToRegions) {
  using V = std::vector<std::string>;
  // Matching ignores case and drops the st_ and st_support_ prefixes, and a both-sides label gives
  // left before right. Hip comes back with its capital, while Head becomes head. A bare st_ gives
  // one empty region, not an empty list.
  const std::pair<const char*, V> cases[] = {
      {"BothHands", {"hand.L", "hand.R"}}, {"hands", {"hand.L", "hand.R"}}, {"st_support_leftfoot", {"foot.L"}},
      {"Hip", {"Hip"}},                    {"HAND.R", {"hand.R"}},          {"bothknees", {"knee.L", "knee.R"}},
      {"st_back", {"back"}},               {"st_", {""}},                   {"Head", {"head"}},
  };
  for (const auto& [label, regions] : cases) EXPECT_EQ(AnatomicalParts::parts_for(label), regions) << label;
}

// Moves a and c share clip.a but differ in length, b has no contacts, and d has a zero duration
// and leaves out kind and source.
Json moves_fixture() {
  return *json::parse(R"({
    "a": {"clip_id": "clip.a", "duration_ms": 1000, "contacts": [
      {"body_part": "BothHands", "start_ms": 250, "end_ms": 750, "kind": "support", "source": "capture"},
      {"body_part": "LeftFoot", "start_ms": 900, "end_ms": 1200, "kind": "touch"}]},
    "b": {"clip_id": "clip.b", "duration_ms": 500, "contacts": []},
    "c": {"clip_id": "clip.a", "duration_ms": 2000, "contacts": [
      {"body_part": "Head", "start_ms": -100, "end_ms": 1000, "kind": "support", "source": "manual"}]},
    "d": {"clip_id": "clip.d", "duration_ms": 0, "contacts": [{"body_part": "back", "start_ms": 0, "end_ms": 1}]}
  })");
}

TEST(ContactPlan, WindowsFromCatalogContacts) {
  Json plan = ContactPlan::from_moves(moves_fixture());
  EXPECT_EQ(plan.size(), 2u);  // clip.a and clip.d
  ASSERT_TRUE(plan.contains("clip.a"));
  EXPECT_FALSE(plan.contains("clip.b"));  // a clip without windows has no entry
  const Json& a = plan["clip.a"];
  // Windows are grouped by clip, not by move, and BothHands is split into one window per hand: 2 +
  // 1 + 1 = 4.
  ASSERT_EQ(a.size(), 4u);  // two hands, the foot, then the second move's head
  EXPECT_EQ(json::dump(a[0]),
            R"({"parts":["hand.L"],"start":0.25,"end":0.75,"mode":"pin","source":"capture","label":"BothHands"})");
  EXPECT_EQ(a[1]["parts"][0], "hand.R");
  EXPECT_EQ(a[1]["label"], "BothHands");
  // The foot ends at 1200 of 1000 ms, which is 1.2 before clamping.
  EXPECT_EQ(a[2]["end"], 1.0);  // clamped into the clip
  EXPECT_EQ(a[2]["source"], "");
  EXPECT_EQ(a[3]["start"], 0.0);
  // Each window is divided by its own move's duration: 1000 / 2000 = 0.5 for move c, where move
  // a's 1000 ms would give 1.0. Its start of -100 ms is raised to 0.
  EXPECT_EQ(a[3]["end"], 0.5);
  // A non-positive length counts as 1 ms.
  EXPECT_EQ(plan["clip.d"][0]["end"], 1.0);
  EXPECT_TRUE(ContactPlan::from_moves(Json::object()).empty());
}

TEST(ContactPlan, MergeAppendsWithoutChangingTheBase) {
  Json base = ContactPlan::from_moves(moves_fixture());
  const std::string before = json::dump(base);
  Json doubled = ContactPlan::merge(base, base);
  EXPECT_EQ(json::dump(base), before);
  // Merging a plan with itself shows that windows are appended and duplicates kept: clip.a goes
  // from 4 to 8, and index 4 repeats the first window. Reading element 0 relies on from_moves
  // never leaving an empty list.
  for (auto it = base.begin(); it != base.end(); ++it) {
    ASSERT_EQ(doubled[it.key()].size(), 2 * it.value().size());
    EXPECT_EQ(doubled[it.key()][it.value().size()], it.value()[0]);
  }
  Json extra = {{"clip.new", Json::array({Json{{"parts", {"foot.R"}}}})}};
  Json merged = ContactPlan::merge(base, extra);
  EXPECT_EQ(merged["clip.new"].size(), 1u);
  EXPECT_EQ(merged["clip.a"].size(), base["clip.a"].size());
}

TEST(ContactPlan, CapturedPlanFiles) {
  test::TempDir dir;
  auto path = dir.write("plan.json", R"({"plans": {
    "clip.x": [{}, {"parts": ["hand.L", 3], "start": 0.1, "end": 0.4, "mode": "guard", "source": "cap", "label": "L"}],
    "clip.empty": []}})");
  Json plan = ContactPlan::load_private(path.string());
  ASSERT_EQ(plan.size(), 2u);
  // An empty window is filled with defaults, and its source becomes captured_event, whereas
  // from_moves leaves a missing source empty.
  EXPECT_EQ(json::dump(plan["clip.x"][0]),
            R"({"parts":[],"start":0.0,"end":0.0,"mode":"pin","source":"captured_event","label":""})");
  // The number 3 among the parts is turned into the string "3" instead of being dropped.
  EXPECT_EQ(json::dump(plan["clip.x"][1]),
            R"({"parts":["hand.L","3"],"start":0.1,"end":0.4,"mode":"guard","source":"cap","label":"L"})");
  // Unlike from_moves, loading keeps a clip that has no windows.
  EXPECT_TRUE(plan["clip.empty"].empty());
  // An absent file or a top-level array yields an empty plan, so callers get no separate error
  // from the result.
  EXPECT_TRUE(ContactPlan::load_private((dir / "absent.json").string()).empty());
  EXPECT_TRUE(ContactPlan::load_private(dir.write("arr.json", "[1]").string()).empty());
  EXPECT_TRUE(ContactPlan::load_private("../no_such_capture_folder/plan.json").empty());
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

TEST(ContactPlan, ShippedChapterGivesWindowsForEveryMoveClip) {
  const ChapterAnimationCatalog& catalog = test::shipped_chapter();
  Json plan = ContactPlan::from_catalog(catalog);
  for (const auto& id : catalog.move_ids()) {
    const std::string clip = json::get_str(*catalog.move(id), "clip_id");
    // Has to stop the test on a missing clip: indexing the non-const plan would insert a null
    // entry, and the loop over it would pass without checking anything.
    ASSERT_TRUE(plan.contains(clip)) << id;
    for (const auto& w : plan[clip]) {
      EXPECT_EQ(w["parts"].size(), 1u);
      // A zero-length window is allowed, as start may equal end.
      EXPECT_LE(w["start"].get<double>(), w["end"].get<double>());
      EXPECT_GE(w["start"].get<double>(), 0.0);
      EXPECT_LE(w["end"].get<double>(), 1.0);
    }
  }
}

}  // namespace
}  // namespace zel
