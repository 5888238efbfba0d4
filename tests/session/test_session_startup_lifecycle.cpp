// The training run's lifecycle on the scene as the game builds it: restarts and replays, the
// fixed calibration, the missing track and catalog, the practice sequence, the desktop pause,
// the Android back request and quitting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/json.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "rules/replay_log.hpp"
#include "session/beat_conductor.hpp"
#include "session/input_calibration.hpp"
#include "session/session_fixture.hpp"
#include "session/startup_fixture.hpp"

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// Returns an empty list when the replays folder does not exist: the error code overload of the
// iterator reports the failure instead of throwing. Directory order is unspecified, so files[0]
// means something only after the size has been asserted to be 1.
std::vector<fs::path> replays_in(const fs::path& user) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(user / "replays", ec)) out.push_back(entry.path());
  return out;
}

// A file that cannot be opened reads as an empty string, so the failure shows up later, in the
// caller's parse or search.
std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo-free legacy run: the engine takes commands as they come.
StartupRun::Config legacy(std::vector<std::string> more = {}) {
  // The extra options come after the catalog option. A StartupRun without any options runs the
  // chapter instead.
  std::vector<std::string> args{"--catalog=v4"};
  args.insert(args.end(), more.begin(), more.end());
  return {args};
}

// A restart saves a replay only when the log holds more than the start move, while quitting saves
// one even then.
TEST(SessionReplay, RestartWithOnlyTheStartSavesNoneAndQuitSavesOneWithItsMetadata) {
  StartupRun run(legacy());
  TrainingSession& s = *run.session;
  for (int i = 0; i < 3; ++i) run.frame();
  ASSERT_EQ(s.engine->event_log.size(), 1u);
  s.restart();
  EXPECT_TRUE(replays_in(run.user.path()).empty());

  s._quit();
  s._quit();  // once
  const auto files = replays_in(run.user.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  // rfind with position 0 matches only at the start of the name, so this is a prefix test.
  EXPECT_EQ(name.rfind("training_", 0), 0u) << name;
  EXPECT_TRUE(run.said.contains("[replay] salvo em " + fs::absolute(files[0]).string())) << name;
  EXPECT_TRUE(run.said.contains("[session] score final "));
  EXPECT_TRUE(run.said.contains("posição final"));

  const auto replay = ReplayLog::from_json(read(files[0]));
  ASSERT_TRUE(replay);
  EXPECT_EQ(json::get_str(replay->header, "format"), "zelvora-replay");
  EXPECT_EQ(json::get_num(replay->header, "format_version", 0), 1);
  EXPECT_EQ(json::get_str(replay->header, "mode"), "training");
  EXPECT_EQ(json::get_str(replay->header, "beatmap_audio"), s.beat_map.audio_path);
  // Ten characters of date, a "T" at index 10 and eight of time make 19, so a fraction of a second
  // or a zone suffix would fail here.
  const std::string saved_at = json::get_str(replay->header, "saved_at");
  EXPECT_EQ(saved_at.size(), 19u) << saved_at;
  EXPECT_EQ(saved_at[10], 'T');
  EXPECT_TRUE(json::find(replay->header, "input_offset_ms"));
  EXPECT_TRUE(json::find(replay->header, "audio_clock"));
}

TEST(SessionReplay, RestartAfterARunSavesItAndTheRunStartsAgainAtBeatZero) {
  StartupRun run(legacy());
  TrainingSession& s = *run.session;
  // Emitted on the session's input, so the command takes the same path as a played one. It brings
  // the log above one event, which the restart needs in order to save.
  s.input->command_issued.emit("toprock", "", "neutral");
  ASSERT_GT(s.engine->event_log.size(), 1u);
  s.restart();
  EXPECT_EQ(replays_in(run.user.path()).size(), 1u);
  // One event again: the replay was written before the log was emptied, and the new run has
  // already logged its own start move.
  EXPECT_EQ(s.engine->event_log.size(), 1u);
  EXPECT_EQ(s.combo, 0);
  EXPECT_TRUE(s._last_command.empty());
}

TEST(SessionReplay, AnUnwritableFolderIsAFailureAndPlayGoesOn) {
  StartupRun run(legacy());
  // The per-user folder is a file: nothing can be written below it.
  const fs::path blocker = run.user.write("blocker", "x");
  // Set after the session is built, so start-up still had a writable folder and only the saves
  // from here on fail.
  EnvGuard blocked{"ZELVORA_USER_DIR", blocker.string()};
  std::string error;
  // Success is judged by the error text. The call returns a path on failure too, and here nothing
  // exists at it.
  const std::string path = run.session->save_replay(&error);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(run.said.contains("Falha ao salvar replay: "));
  // Without this second event the restart would skip saving, and its handling of a failed save
  // would go untested.
  run.session->input->command_issued.emit("toprock", "", "neutral");
  run.session->restart();  // the failed save does not stop the restart
  EXPECT_EQ(run.session->engine->event_log.size(), 1u);
  run.frame();
  EXPECT_FALSE(run.session->quitting);
}

TEST(SessionCalibration, AFixedOffsetIsUsedAndNeverSaved) {
  StartupRun run(legacy({"--calibration-ms=40"}));
  ASSERT_NE(run.session->calibration, nullptr);
  EXPECT_DOUBLE_EQ(run.session->calibration->offset_ms(), 40.0);
  // Each "up" adds 10 ms: 40, 50, 60. The changes apply to the running session although they are
  // not written.
  run.session->hud->calibration_requested.emit("up");
  run.session->hud->calibration_requested.emit("up");
  EXPECT_DOUBLE_EQ(run.session->calibration->offset_ms(), 60.0);
  EXPECT_FALSE(fs::exists(run.user.path() / "settings.cfg"));
}

TEST(SessionCalibration, WithoutTheOptionTheSavedOffsetIsReadAndEveryChangeSaved) {
  StartupRun::Config config = legacy();
  // Written before the session is built, because the saved offset is read at start-up.
  config.user_files = {{"settings.cfg", "[calibration]\ninput_offset_ms=30\n"}};
  StartupRun run(config);
  EXPECT_DOUBLE_EQ(run.session->calibration->offset_ms(), 30.0);
  // One step down takes 30 to 20, and the file is checked without quitting: the change itself
  // writes it.
  run.session->hud->calibration_requested.emit("down");
  const std::string saved = read(run.user.path() / "settings.cfg");
  EXPECT_NE(saved.find("input_offset_ms=20"), std::string::npos) << saved;
}

TEST(SessionTrack, AMissingBeatMapGivesThe95BpmMapWithALine) {
  StartupRun run(legacy());
  // The loader reports the missing file in a line and still returns a usable map, so its caller
  // has no error to handle.
  const BeatMap map = run.session->_load_beat_map("game/resources/beatmaps/none.json");
  EXPECT_DOUBLE_EQ(map.bpm, 95.0);
  EXPECT_TRUE(run.said.contains("none.json indisponível; usando 95 BPM"));
}

TEST(SessionTrack, ARestartWithNoTrackNorCatalogRunsOnTheFallbacksAndRefuses) {
  StartupRun run;  // the chapter
  TempDir empty;
  // The session started with its real data. Pointing the root at an empty folder only now makes
  // just the restart fail, first on the chapter and then on the legacy catalog, which leaves an
  // empty graph.
  RootGuard nowhere(empty.path());
  run.session->beat_map.id = "another";  // the track changes at the restart
  run.session->restart();
  EXPECT_DOUBLE_EQ(run.session->beat_map.bpm, 95.0);
  EXPECT_TRUE(run.said.contains("Capítulo inválido"));
  EXPECT_TRUE(run.said.contains("Catálogo inválido"));
  EXPECT_TRUE(run.session->graph->move_order.empty());
  // The engine refuses every command on the empty graph, and the frame goes on.
  run.session->input->command_issued.emit("toprock", "", "neutral");
  run.frame();
  EXPECT_FALSE(run.session->_last_command.accepted);
  EXPECT_FALSE(run.session->quitting);
}

TEST(SessionPause, TwoRequestsToggleWithTheSongFrozenAndTheHudRunning) {
  StartupRun run(legacy());
  TrainingSession& s = *run.session;
  // Moves the song past zero first, so that a frozen clock can be told from one that never ran.
  for (int i = 0; i < 60; ++i) run.frame();
  s.hud->pause_requested.emit();
  EXPECT_TRUE(s._desktop_paused);
  EXPECT_TRUE(run.tree.is_paused());
  // The HUD must keep processing while the tree is paused, since the request that ends the pause
  // comes from it.
  EXPECT_TRUE(s.hud->can_process());
  auto& hud = dynamic_cast<ConsoleHud&>(*s.hud);
  EXPECT_TRUE(hud.paused_panel);
  const double frozen = s.clock->song_time();
  EXPECT_GT(frozen, 0.0);
  for (int i = 0; i < 30; ++i) run.frame();
  EXPECT_DOUBLE_EQ(s.clock->song_time(), frozen);
  s.hud->pause_requested.emit();
  EXPECT_FALSE(s._desktop_paused);
  EXPECT_FALSE(run.tree.is_paused());
  EXPECT_FALSE(hud.paused_panel);
  for (int i = 0; i < 30; ++i) run.frame();
  EXPECT_GT(s.clock->song_time(), frozen);
}

TEST(SessionAndroid, BackSkipsTheCutsceneElsePauses) {
  StartupRun run({{"--android-preview", "--catalog=v4"}});
  TrainingSession& s = *run.session;
  TouchControls touch;
  RecordingMissionDirector director;
  s.touch = &touch;
  s._story = &director;
  director.current_state = "cutscene";
  director.cutscene_player = true;
  run.tree.notify(InputNotice{InputNotice::Kind::BackRequested});
  EXPECT_EQ(director.cutscene_skips, 1);
  EXPECT_FALSE(s._desktop_paused);
  // Only the state changes and cutscene_player stays true, so it is the state that decides between
  // skipping and pausing.
  director.current_state = "practice";
  run.tree.notify(InputNotice{InputNotice::Kind::BackRequested});
  EXPECT_EQ(director.cutscene_skips, 1);
  EXPECT_TRUE(s._desktop_paused);
  EXPECT_FALSE(run.tree.quit_requested());
  // Both objects are locals declared after the run and are destroyed before it, so the session
  // must drop its pointers to them first.
  s._story = nullptr;
  s.touch = nullptr;
}

TEST(SessionQuit, TheCloseRequestSavesAndPrintsThenTheProgramEndsOneFrameLater) {
  StartupRun run(legacy());
  run.frame();
  run.tree.notify(InputNotice{InputNotice::Kind::CloseRequested});
  EXPECT_TRUE(run.session->quitting);
  EXPECT_EQ(replays_in(run.user.path()).size(), 1u);
  EXPECT_TRUE(run.said.contains("[session] score final"));
  // The replay and the score are out within the notification itself, but the tree is asked to quit
  // only on the next frame.
  EXPECT_FALSE(run.tree.quit_requested());
  run.frame();
  EXPECT_TRUE(run.tree.quit_requested());
  EXPECT_EQ(run.tree.exit_code(), 0);
}

TEST(SessionQuit, TheQuitBeatQuitsOnceWithTheImpactLines) {
  StartupRun run(legacy({"--quit-at-beat=8"}));
  TrainingSession& s = *run.session;
  // The beat is printed with two decimals and the visual beat with three: 4.0 and 4.02 become 4.00
  // and 4.020 in the line below.
  s.hits.push_back(ImpactRecord{"zel.test", 4.0, 4.02, 1, true, true});
  // The cap of 1200 frames turns a quit that never comes into a failed test instead of an endless
  // loop.
  for (int i = 0; i < 60 * 20 && !s.quitting; ++i) run.frame();
  EXPECT_TRUE(s.quitting);
  // The engine ran to the input beat of the frame that quit.
  EXPECT_GE(s.engine->now_beat, 8.0);
  EXPECT_LT(s.engine->now_beat, 8.2);
  EXPECT_TRUE(run.said.contains("[impacto] zel.test cravou no beat 4.00 (visual 4.020, contagem 1, 1 da frase)"));
  // The beat is still past 8 in these frames, so a quit that was not guarded would save and print
  // again.
  run.frame();
  run.frame();
  EXPECT_EQ(replays_in(run.user.path()).size(), 1u);
  int finals = 0;
  for (const auto& line : run.said.lines()) finals += line.find("[session] score final") != std::string::npos;
  EXPECT_EQ(finals, 1);
}

// ---- Practice sequence, on the fixture catalog --------------------------------------------

constexpr std::string_view file_stem_of_training() { return "heat_sao_bento"; }

// Redeclares _update_practice as public so the fixture can feed it events directly, without
// playing moves through the engine.
class PracticeSession : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;
  using TrainingSession::_update_practice;
};

struct Practice : ::testing::Test {
  // The factory makes the rig build a PracticeSession, which is what makes the static_cast below
  // valid. The rig must stay declared before s, which refers to its session.
  SessionRig rig{"", false, [](TrainingSession::Parts parts) {
                   return std::make_unique<PracticeSession>(std::move(parts));
                 }};
  PracticeSession& s = static_cast<PracticeSession&>(*rig.session);

  // The default cause_seq of 1 marks the segment as caused by a command; 0 would make the practice
  // ignore it.
  void segment(const std::string& move, int cause_seq = 1) {
    MoveStartEvent event;
    event.move_id = move;
    event.cause_seq = cause_seq;
    s._update_practice(event);
  }
  int done() const {
    int n = 0;
    for (const auto& line : rig.hud.statuses) n += line == TrainingSession::PRACTICE_DONE;
    return n;
  }
};

TEST_F(Practice, SequencesThatCompleteAndTheLine) {
  struct Row {
    std::vector<std::string> played;
    int completions;
  };
  // Second row traced: "top" gives step 1, "mill" puts it back to 0, "top" gives 1 again and "six"
  // completes. In the last row "six" does not match step 0, and "top" only reaches step 1.
  const Row rows[] = {
      {{"top", "six"}, 1},
      {{"top", "mill", "top", "six"}, 1},  // another move resets, the second P counts
      {{"top", "drop", "six"}, 1},         // a bridge changes nothing
      {{"top", "top", "six"}, 1},          // P again: back to step 1
      {{"six", "top"}, 0},
  };
  for (const Row& row : rows) {
    // All rows share one session, so the step and the statuses left by the previous row are
    // cleared.
    s._practice = {"top", "six"};
    s._practice_step = 0;
    rig.hud.statuses.clear();
    for (const auto& move : row.played) segment(move);
    EXPECT_EQ(done(), row.completions) << row.played.size();
    if (row.completions) {
      EXPECT_EQ(s._practice_step, 0);
    }
  }
}

TEST_F(Practice, UncausedLoopAndRecoverySegmentsAreIgnored) {
  s._practice = {"top", "six"};
  // "top" is the awaited move, so a step still at 0 shows the segment was ignored, not mismatched.
  // The next two events carry a nonzero cause, leaving the loop flag and the recovery as the only
  // reasons to skip them.
  segment("top", 0);
  EXPECT_EQ(s._practice_step, 0);
  MoveStartEvent loop;
  loop.move_id = "top";
  loop.cause_seq = 3;
  loop.loop = true;
  s._update_practice(loop);
  MoveStartEvent recovery;
  recovery.move_id = "top";
  recovery.cause_seq = 3;
  recovery.recovery = "fall";
  s._update_practice(recovery);
  EXPECT_EQ(s._practice_step, 0);
}

TEST_F(Practice, TheLineShowsStepTargetAndItsInputs) {
  s._practice = {"top", "six"};
  segment("top");
  // The step is stored from 0 and shown from 1: after "top" it is 1, shown as 2/2, and the line
  // names the move to play next.
  EXPECT_EQ(rig.hud.practice, "Treino 2/2  ·  Six Step  ·  footwork");
}

TEST_F(Practice, ARestartDropsMovesTheGraphLacksAndAnEmptyListShowsNothing) {
  s.beat_map.id = std::string(file_stem_of_training());  // no change of track
  // The unknown move is dropped before the line is built, hence 1/1 and not 1/2.
  s._practice = {"gone", "top"};
  s.restart();
  EXPECT_EQ(s._practice, std::vector<std::string>{"top"});
  EXPECT_EQ(rig.hud.practice, "Treino 1/1  ·  Toprock  ·  toprock");
  // A marker text: if the restart wrote anything for an empty list, even an empty line, it would
  // be overwritten.
  rig.hud.practice = "antes";
  s._practice = {"gone"};
  s.restart();
  EXPECT_TRUE(s._practice.empty());
  EXPECT_EQ(rig.hud.practice, "antes");
}

}  // namespace
}  // namespace zel::test
