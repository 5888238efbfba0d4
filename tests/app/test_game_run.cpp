// The game as CI runs it: the training scene from the start scene on the null backends at a fixed
// 60 fps, playing the complete demo to beat 60 and quitting by itself; and a change to a scene
// of a mode not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_loop.hpp"
#include "app/image_checks.hpp"
#include "core/console.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "engine/platform/host_info.hpp"
#include "engine/render/image.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/tree.hpp"
#include "rules/beat_map.hpp"
#include "rules/move_graph.hpp"
#include "rules/replay_log.hpp"
#include "session/training_scene.hpp"
#include "session/training_session.hpp"
#include "support/test_support.hpp"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Shared by both runs of the demo test, whose results are compared with each other.
const std::vector<std::string> DEMO_ARGS{"--renderer=null", "--fixed-fps=60", "--autoplay=completo",
                                         "--quit-at-beat=60"};

// What play() copies out of a run before its temporary user folder goes. replays holds bare file
// names, and replay_text stays empty unless there is exactly one replay.
struct GameRun {
  int code = -1;
  std::vector<std::string> lines;
  std::vector<fs::path> replays;
  std::string replay_text;
};

// Binary, so the bytes are compared as saved; a file that cannot be opened gives an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each call gets its own user folder, so a second run sees no settings or replays from the first.
// The folder, the environment and the host info are locals that end with the call.
GameRun play(const std::vector<std::string>& args) {
  GameRun run;
  TempDir user = TempDir::in_memory();
  EnvGuard env{"ZELVORA_USER_DIR", user.path().string()};
  ScopedHostInfo host{HostInfo{false, false, args}};
  {
    // The capture lasts for this block only, so its lines are copied before the block closes.
    console::Capture said;
    run.code = run_game_loop(args);
    run.lines = said.lines();
  }
  // With an error code, a missing replays folder gives an empty loop instead of an exception, and
  // the caller's count of replays reports it.
  std::error_code ec;
  // Only the name is kept: the folder belongs to this run, and the names are compared between
  // runs.
  for (const auto& entry : fs::directory_iterator(user.path() / "replays", ec)) run.replays.push_back(entry.path().filename());
  if (run.replays.size() == 1) run.replay_text = read(user.path() / "replays" / run.replays[0]);
  return run;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one.
int count(const GameRun& run, std::string_view fragment) {
  int n = 0;
  for (const auto& line : run.lines) n += line.find(fragment) != std::string::npos;
  return n;
}

// The saved replay is parsed, simulated again on the packaged move graph and beat map, and its
// score compared with the saved one. A second run must then give the same file name and the same
// bytes.
TEST(GameRun, TheCompleteDemoPlaysQuitsAndWritesOneReplayThatRebuildsItsScoreTheSameEveryRun) {
  const GameRun first = play(DEMO_ARGS);
  ASSERT_EQ(first.code, 0);
  EXPECT_GT(count(first, "[autoplay] beat "), 0);
  EXPECT_GT(count(first, "-> "), 0);
  EXPECT_EQ(count(first, "[session] score final "), 1);
  EXPECT_GT(count(first, "[impacto] "), 0);
  ASSERT_EQ(first.replays.size(), 1u);

  const auto replay = ReplayLog::from_json(first.replay_text);
  ASSERT_TRUE(replay);
  auto graph = MoveGraph::load_from_file(paths::packaged(TrainingSession::CATALOG_REFERENCE_PATH)->string());
  auto map = BeatMap::load_from_file(paths::packaged(TrainingSession::BEATMAP_PATH)->string());
  ASSERT_TRUE(graph && map);
  Status outcome;
  auto rebuilt = replay->resimulate(graph, *map, true, &outcome);
  ASSERT_TRUE(rebuilt) << outcome.error;
  // Key order aside, the rebuilt score is the saved one.
  EXPECT_EQ(nlohmann::json::parse(rebuilt->score().to_json().dump()), nlohmann::json::parse(replay->final_score.dump()));
  // Two scores of zero would also match, so the demo must have earned points.
  EXPECT_GT(json::get_num(replay->final_score, "total", 0.0), 0.0);

  // The size is asserted before replays[0] is read.
  const GameRun second = play(DEMO_ARGS);
  ASSERT_EQ(second.replays.size(), 1u);
  EXPECT_EQ(second.replays[0], first.replays[0]);
  EXPECT_EQ(second.replay_text, first.replay_text);
}

TEST(GameRun, AnOffscreenRunCapturesTheDrawnFramesAtTheAskedBeats) {
  TempDir captures = TempDir::in_memory();
  const std::vector<std::string> args{"--fixed-fps=60", "--catalog=v4", "--capture-dir=" + (captures.path() / "shots").string(),
                                      "--capture-beats=1,2", "--quit-at-beat=2.5"};
  const GameRun run = play(args);
  ASSERT_EQ(run.code, 0);
  std::vector<fs::path> shots;
  // The test does not make the shots folder; if the run did not either, this iterator throws and
  // the test fails.
  for (const auto& entry : fs::directory_iterator(captures.path() / "shots")) shots.push_back(entry.path());
  // Folder order is unspecified. The zero-padded frame number makes the sorted order the capture
  // order.
  std::sort(shots.begin(), shots.end());
  ASSERT_EQ(shots.size(), 2u);
  // rfind with position 0 tests the start of the name only, which leaves the image extension open.
  EXPECT_EQ(shots[0].filename().string().rfind("frame_001_beat_01.", 0), 0u) << shots[0];
  EXPECT_EQ(shots[1].filename().string().rfind("frame_002_beat_02.", 0), 0u) << shots[1];
  for (const fs::path& shot : shots) {
    const std::optional<Image> image = images::load(shot.string());
    ASSERT_TRUE(image) << shot;
    // At this size grid_colours samples 160 by 90 points, 14,400 in all, of which more than 50
    // must differ in colour.
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 720);
    // The stage and the dancer, not one flat colour.
    EXPECT_GT(grid_colours(*image), 50u) << shot;
  }
}

// The latency probe on the GL renderer's drawn-frame notification: a command whose first segment
// is a bridge has its "transition" and "target" stamped at the ends of two different drawn
// frames, both after the engine judged it.
TEST(GameRun, AnOffscreenRunStampsTheProbeOnDrawnFrames) {
  TempDir out = TempDir::in_memory();
  const fs::path report = out.path() / "latency.json";
  const GameRun run = play({"--fixed-fps=60", "--autoplay=completo", "--quit-at-beat=12.5",
                            "--latency-report=" + report.string()});
  ASSERT_EQ(run.code, 0);
  const std::optional<Json> data = json::load_file(report);
  ASSERT_TRUE(data && (*data)["records"].is_array());
  int bridged = 0;
  for (const Json& r : (*data)["records"]) {
    // Skips refused commands and those that start directly with the requested move, since they
    // have no bridge. A record lacking both names compares equal and is skipped too.
    if (!r.value("accepted", false) || r.value("first_segment", "") == r.value("requested_move", "")) continue;
    SCOPED_TRACE(r.dump());
    // r is const, so operator[] cannot add a missing key; both must be known to exist before they
    // are read.
    ASSERT_TRUE(r.contains("transition") && r.contains("target"));
    const std::int64_t engine = r["engine"].get<std::int64_t>();
    const std::int64_t transition = r["transition"].get<std::int64_t>();
    const std::int64_t target = r["target"].get<std::int64_t>();
    // The stamps are in microseconds. The limit below accepts one frame of distance, 16,667, with
    // 667 to spare for rounding, and refuses two stamps from the same frame, which differ by 0.
    EXPECT_GT(transition, engine);
    // Frames are 16,667 µs apart on the virtual clock.
    EXPECT_GE(target - transition, 16'000);
    ++bridged;
  }
  // Without this the test would pass when the loop skipped every record.
  EXPECT_GT(bridged, 0);
}

// Drives the scene tree by hand instead of through run_game_loop, so that each change can be
// checked after one frame.
TEST(GameRun, AChangeToAModeNotBuiltYetReloadsTheTrainingWithOneLine) {
  TempDir user = TempDir::in_memory();
  EnvGuard env{"ZELVORA_USER_DIR", user.path().string()};
  ScopedHostInfo host{HostInfo{false, false, {"--catalog=v4"}}};
  console::Capture said;
  SceneTree tree;
  // The start scene is instanced by its path, so the scenes are registered first.
  register_game_scenes(tree.scenes());
  tree.set_current_scene(tree.scenes().instance(START_SCENE));
  ASSERT_NE(dynamic_cast<TrainingSession*>(tree.current_scene()), nullptr);
  // Drops what the first training scene printed, so the count below covers the changes only.
  said.clear();
  for (const char* path : PENDING_SCENES) {
    ASSERT_TRUE(tree.switch_scene(path)) << path;
    // The scene is looked at only after a whole frame has been processed and ended following the
    // switch.
    tree.process_frame(1.0 / 60.0);
    tree.end_frame();
    auto* session = dynamic_cast<TrainingSession*>(tree.current_scene());
    ASSERT_NE(session, nullptr) << path;
    EXPECT_TRUE(session->is_ready());
  }
  int reloads = 0;
  for (const auto& line : said.lines()) reloads += line.find("ainda não existe; recarregando o treino") != std::string::npos;
  // The total is exact, so a missing line fails as well as an extra one.
  EXPECT_EQ(reloads, 4);
}

}  // namespace
}  // namespace zel::test
