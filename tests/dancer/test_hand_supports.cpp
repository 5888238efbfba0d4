// The generated hand support declarations: the procedural file and the windmill source's report,
// regenerated from the technical body's clips, the chapter and the windmill's key poses, match
// the shipped ones, and their windows and locks are where the clips plant their hands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/hand_support_sources.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_source.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "support/shipped_chapter.hpp"

namespace zel {
namespace {

TEST(HandSupportFiles, TheProceduralFileIsWhatTheGeneratorWritesFromTheShippedClips) {
  auto body = TechnicalBody::shared();
  ASSERT_TRUE(body);
  const Json file = HandSupportSources::procedural_file(*body, &test::shipped_chapter());
  auto path = paths::packaged(HandSupportSchedule::PROCEDURAL_PATH);
  ASSERT_TRUE(path);
  auto shipped = files::read_text(*path);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(HandSupportSources::file_text(file), *shipped) << "run tools/make_hand_supports";

  // Every procedural clip and every chapter clip that falls back to one has an entry.
  const Json clips = file["clips"];
  for (const PoseClip& clip : body->poses) EXPECT_TRUE(clips.contains(clip.id)) << clip.id;
  const Json manifest = ChapterEngineAdapter::manifest_data(test::shipped_chapter(), Json::object(), 90.0);
  for (const auto& [id, spec] : manifest["clips"].items())
    EXPECT_EQ(clips.value(id, Json()), clips.value(json::get_str(spec, "fallback"), Json())) << id;
}

TEST(HandSupportFiles, TheWindmillReportIsWhatTheGeneratorWritesFromItsKeyPoses) {
  std::string why;
  auto windmill = WindmillSource::build(&why);
  ASSERT_TRUE(windmill) << why;
  const Json report = HandSupportSources::windmill_report(*windmill);
  auto path = paths::packaged(HandSupportSources::WINDMILL_REPORT_PATH);
  ASSERT_TRUE(path);
  auto shipped = files::read_text(*path);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(json::dump(report, 2) + "\n", *shipped) << "run tools/make_hand_supports";
  // The report sits beside the source, named after it.
  EXPECT_EQ(std::filesystem::path(std::string(WindmillSource::SOURCE_PATH)).replace_extension().string() + "_report.json",
            std::string(HandSupportSources::WINDMILL_REPORT_PATH));
  // Both hands bear weight in the entry's roll over the chest, and in each turn of the loop.
  const Json& turns = report["clips"][std::string(WindmillSource::TURNS_CLIP)];
  EXPECT_EQ(turns["keys"], 121);
  EXPECT_EQ(turns["support_lock"]["arm.L"].size(), 2u);
  EXPECT_EQ(report["clips"][std::string(WindmillSource::ENTRY_CLIP)]["support_lock"]["arm.R"].size(), 1u);
}

TEST(HandSupportFiles, ALoopPlantedAcrossItsSeamHoldsOneWrappingLock) {
  PoseClip clip;
  clip.length = 1.0;
  clip.loop = true;
  clip.keys_per_beat = 10;
  clip.frames.resize(11);
  clip.plants.resize(11);
  for (size_t i : {0u, 1u, 5u, 9u, 10u}) clip.plants[i][2] = 1.0f;
  const Json report = HandSupportSources::source_report({{"giro", &clip}});
  EXPECT_EQ(report["clips"]["giro"]["support_lock"]["arm.L"],
            *json::parse(R"([{"keys": [9, 1], "tipo": "sustentação"}, {"keys": [5, 5], "tipo": "sustentação"}])"));
  EXPECT_EQ(report["clips"]["giro"]["support_lock"]["arm.R"], Json::array());
  clip.loop = false;
  EXPECT_EQ(HandSupportSources::source_report({{"giro", &clip}})["clips"]["giro"]["support_lock"]["arm.L"].size(), 3u);
}

TEST(HandSupportFiles, WindowsSpanTheFramesThatPlantAHand) {
  PoseClip clip;
  clip.id = "x";
  clip.length = 1.0;
  clip.keys_per_beat = 10;
  clip.frames.resize(11);
  clip.plants.resize(11);
  // The left hand planted on frames 2..4 (weight at the threshold counts) and 9..10; the right
  // one on 0 only, with a weight below the threshold on frame 5.
  for (size_t i : {2u, 3u, 4u, 9u, 10u}) clip.plants[i][2] = 1.0f;
  clip.plants[3][2] = HandSupportSources::PLANTED;
  clip.plants[0][3] = 0.8f;
  clip.plants[5][3] = 0.49f;
  const auto w = HandSupportSources::windows(clip);
  ASSERT_EQ(w[0].size(), 2u);
  EXPECT_DOUBLE_EQ(w[0][0].start, 0.2);
  EXPECT_DOUBLE_EQ(w[0][0].end, 0.4);
  EXPECT_DOUBLE_EQ(w[0][1].start, 0.9);
  EXPECT_DOUBLE_EQ(w[0][1].end, 1.0);
  EXPECT_EQ(w[0][0].kind, "sustentação");
  ASSERT_EQ(w[1].size(), 1u);
  EXPECT_DOUBLE_EQ(w[1][0].end, 0.0);
}

}  // namespace
}  // namespace zel
