// The training scene's start-up choices: from the command line, the Android preferences, the
// host page and the story mission to the catalog, the track, the stage, the body, the mentor's
// idle figure and whether the run starts at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dancer/dancer_animator.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "session/startup_fixture.hpp"

namespace zel::test {
namespace {

constexpr const char* CHAPTER = "game/data/animation/chapter_01.json";

struct Choice {
  const char* name;
  StartupRun::Config config;
  // Expected: the chapter file ("" for a legacy catalog) and the legacy key, the track, the
  // stage variant and plaza, the dancer's body mode, the idle figure, the run under way.
  std::string chapter;
  std::string key;
  std::string track;
  std::string variant;
  bool plaza;
  std::string body;
  bool mentor = false;
  std::string warning = "";
  // With the page bound the session waits for the page's "start".
  bool waits = false;
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class StartupChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(StartupChoice, PicksCatalogTrackStageAndBody) {
  const Choice& c = GetParam();
  StartupRun run(c.config);
  TrainingSession& s = *run.session;
  ASSERT_TRUE(s.is_ready());
  EXPECT_EQ(s._chapter_path, c.chapter);
  EXPECT_EQ(s._catalog_key, c.key);
  EXPECT_EQ(s.beat_map.id, c.track);
  EXPECT_EQ(s._arena_variant, c.variant);
  ASSERT_NE(s.arena, nullptr);
  EXPECT_TRUE(s.arena->assembled);
  EXPECT_EQ(s.arena->plaza, c.plaza);
  EXPECT_EQ(s.arena->variant, c.variant);
  ASSERT_NE(s.dancer, nullptr);
  EXPECT_EQ(s.dancer->avatar_mode, c.body);
  EXPECT_EQ(s._playing_as_tavico, c.mentor);
  EXPECT_EQ(s.engine->assisted_training, c.mentor);
  // No display, so the mentor's idle figure has no model and none is placed.
  EXPECT_EQ(s.find_child("TrainingTavico"), nullptr);
  // The run is under way (the start move stands in the engine's log and on the dancer), or,
  // with the page, waits for its "start" with an empty log.
  EXPECT_EQ(s.run_started, !c.waits);
  EXPECT_EQ(s.engine->event_log.size(), c.waits ? 0u : 1u);
  EXPECT_EQ(s.graph->catalog_version.rfind("story_", 0) == 0, !c.chapter.empty());
  if (!c.warning.empty()) {
    EXPECT_TRUE(run.said.contains(c.warning)) << c.warning;
  }
  run.frame();
  EXPECT_FALSE(s.quitting);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, StartupChoice,
    ::testing::Values(
        Choice{"NoOptions", {}, CHAPTER, "v6", "heat_sao_bento", "3d", true, "custom"},
        Choice{"LegacyV5", {{"--catalog=v5"}}, "", "v5", "heat_sao_bento", "3d", true, "custom"},
        Choice{"UnknownKeyIsV6", {{"--catalog=v9"}}, "", "v6", "heat_sao_bento", "3d", true, "custom"},
        Choice{"FinalTrack", {{"--rhythm-track=final_freeze_frame"}}, CHAPTER, "v6", "final_freeze_frame", "3d", true,
               "custom"},
        Choice{"ArenaOption", {{"--arena=hybrid_c"}}, CHAPTER, "v6", "heat_sao_bento", "hybrid_c", true, "custom"},
        Choice{"Mentor", {{"--train-tavico"}}, CHAPTER, "v6", "heat_sao_bento", "3d", true, "meshy", true},
        Choice{"DemoIsV4OnTheLoop", {{"--autoplay"}}, "", "v4", "practice_loop_95", "3d", true, "technical"},
        Choice{"CapturedDemoIsV5", {{"--autoplay=capturados"}}, "", "v5", "practice_loop_95", "3d", true, "technical"},
        Choice{"ResponsiveDemoIsV6", {{"--autoplay=responsivo"}}, "", "v6", "practice_loop_95", "3d", true,
               "technical"},
        Choice{"ExplicitCatalogBeatsTheDemo", {{"--autoplay=completo", "--catalog=v6"}}, "", "v6", "practice_loop_95",
               "3d", true, "technical"},
        Choice{"DemoOnChapterAt90", {{"--autoplay", std::string("--chapter=") + CHAPTER, "--chapter-bpm=90"}}, CHAPTER,
               "v4", "practice_loop_90", "3d", true, "technical"},
        Choice{"DemoOnChapterAt100", {{"--autoplay", std::string("--chapter=") + CHAPTER, "--chapter-bpm=100"}},
               CHAPTER, "v4", "practice_loop_95", "3d", true, "technical", false,
               "Sem faixa de 100 BPM; usando a de 95"},
        // The session leaves the body to the dancer, which reads "--avatar=" itself.
        Choice{"AvatarOptionKeepsTheBody", {{"--avatar=bgirl", "--catalog=v4"}}, "", "v4", "heat_sao_bento", "3d", true,
               "bgirl"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    AndroidStoryAndPage, StartupChoice,
    ::testing::Values(
        // The preference's variant, overridden by the option; its track; the chapter always.
        Choice{"AndroidPreferences",
               {{"--android-preview", "--catalog=v5"}, false, false, {}, {}, {{"track", "final_freeze_frame"}}},
               CHAPTER, "v5", "final_freeze_frame", "hybrid_b", true, "custom"},
        Choice{"AndroidArenaOverridden",
               {{"--android-preview", "--arena=hybrid_c"}, false, false, {}, {}, {{"arena", "hybrid_b"}}}, CHAPTER,
               "v6", "heat_sao_bento", "hybrid_c", true, "custom"},
        Choice{"AndroidMentor", {{"--android-preview"}, false, false, {}, {}, {{"dancer", "tavico"}}}, CHAPTER, "v6",
               "heat_sao_bento", "hybrid_b", true, "meshy", true},
        // A story mission: the mat unless its arena is the plaza, always heat_sao_bento, the body
        // the scene carries.
        Choice{"StoryOnTheMat",
               {{"--autoplay"}, false, false, [](StandInNeighbours& n) {
                  n.active = true;
                  n.mission_arena = "estudio";
                }},
               CHAPTER, "v4", "heat_sao_bento", "3d", false, "technical"},
        Choice{"StoryOnThePlaza",
               {{}, false, false, [](StandInNeighbours& n) {
                  n.active = true;
                  n.mission_arena = "sao_bento";
                }},
               CHAPTER, "v6", "heat_sao_bento", "3d", true, "technical"},
        // The studio's practice hand-off names the chapter: it wins over a legacy catalog.
        Choice{"StudioChapterHandOff",
               {{"--catalog=v4"}, false, false, [](StandInNeighbours& n) { n.practice_catalog = "chapter"; }}, CHAPTER,
               "v4", "heat_sao_bento", "3d", true, "custom"},
        // On the web: the page's query picks the variant ("hybrid_b" when absent), an online
        // match keeps the body and the mat, the page's dancer and track choices.
        Choice{"WebOnlineMatch",
               {{}, true, false, {}, [](FakeHostPage& p) { p.answer("onlineActive", PageValue(true)); }}, CHAPTER,
               "v6", "practice_loop_90", "hybrid_b", false, "technical", false, "", true},
        Choice{"WebMentorOnTheFinalTrack",
               {{}, true, false, {}, [](FakeHostPage& p) {
                  p.answer("trainingDancer", PageValue(std::string("tavico")));
                  p.answer("trainingTrack", PageValue(std::string("final_freeze_frame")));
                }},
               CHAPTER, "v6", "final_freeze_frame", "hybrid_b", true, "meshy", true, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartupDemo, EndBeatIsTheLastEntryPlusOneAndTheQuitBeatIsKept) {
  StartupRun run({{"--autoplay=completo", "--quit-at-beat=60"}});
  EXPECT_TRUE(run.session->demonstration.configured);
  EXPECT_DOUBLE_EQ(run.session->demonstration.end_beat, 57.0);
  ASSERT_TRUE(run.session->quit_at_beat);
  EXPECT_DOUBLE_EQ(*run.session->quit_at_beat, 60.0);
}

}  // namespace
}  // namespace zel::test
