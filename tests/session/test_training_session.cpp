// The training session's frame and command road, on a session assembled from the fixture
// catalog with the real engine, presenter and technical dancer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/sound_player.hpp"
#include "rules/replay_log.hpp"
#include "session_fixture.hpp"

namespace zel::test {
namespace {

// ---- The frame ----------------------------------------------------------------------------

// Logs every step of the frame, and the neighbours' calls inside them.
class TracedSession : public TrainingSession {
 public:
  // The log is borrowed: the session only appends through this pointer, so the vector's owner has
  // to keep it in place for as long as frames run.
  TracedSession(Parts parts, std::vector<std::string>* log) : TrainingSession(std::move(parts)), _log(log) {}
  // While this is true, _process_battle returns true without calling the base version, since the
  // || stops at its first operand. The battle step still appears in the log because its name is
  // written before the test.
  bool battle_ends_frame = false;

 protected:
  void _update_rhythm(double b) override { step("rhythm", [&] { TrainingSession::_update_rhythm(b); }); }
  // Logged by hand rather than through step(), because step() returns nothing and the frame needs
  // this result: true ends the frame at this point.
  bool _process_battle(double b, double d) override {
    _log->emplace_back("battle");
    return battle_ends_frame || TrainingSession::_process_battle(b, d);
  }
  void _sample_frame(double d) override { step("sample_frame", [&] { TrainingSession::_sample_frame(d); }); }
  void _sample_contacts() override { step("sample_contacts", [&] { TrainingSession::_sample_contacts(); }); }
  void _run_autoplay(double b) override { step("autoplay", [&] { TrainingSession::_run_autoplay(b); }); }
  void _advance_engine() override { step("advance", [&] { TrainingSession::_advance_engine(); }); }
  void _tick_mastery(double b) override { step("mastery_tick", [&] { TrainingSession::_tick_mastery(b); }); }
  void _update_presenter(double b, double d) override {
    step("presenter_update", [&] { TrainingSession::_update_presenter(b, d); });
  }
  void _sync_dancer(double b) override { step("dancer_sync", [&] { TrainingSession::_sync_dancer(b); }); }
  void _update_training_position(double d) override {
    step("walk", [&] { TrainingSession::_update_training_position(d); });
  }
  void _update_hud(double b) override { step("hud", [&] { TrainingSession::_update_hud(b); }); }
  void _performance_line() override { step("performance", [&] { TrainingSession::_performance_line(); }); }
  void _decay_punch(double d) override { step("punch", [&] { TrainingSession::_decay_punch(d); }); }
  void _update_camera(double b, double d) override { step("camera", [&] { TrainingSession::_update_camera(b, d); }); }
  void _maybe_capture(double b) override { step("capture", [&] { TrainingSession::_maybe_capture(b); }); }
  void _report_telemetry() override { step("telemetry", [&] { TrainingSession::_report_telemetry(); }); }
  void _check_quit(double b) override { step("quit", [&] { TrainingSession::_check_quit(b); }); }

 private:
  // Writes the name before running the body, so the log holds the order in which steps are
  // entered. A step that called another step from inside itself would come before it in the log.
  template <class F>
  void step(const char* name, F&& f) {
    _log->emplace_back(name);
    f();
  }
  std::vector<std::string>* _log;
};

// A rig whose session is built by the factory given to SessionRig, so the frame under test is the
// base class's own code with logging wrapped around each overridden step.
struct TracedRig : SessionRig {
  TracedRig()
      : SessionRig("", false, [this](TrainingSession::Parts parts) {
          // The log is a member of the derived rig and is constructed after SessionRig, so the
          // factory may take its address but must not read or write it.
          return std::make_unique<TracedSession>(std::move(parts), &log);
        }) {}
  // The unchecked cast holds only because the factory above makes a TracedSession; giving the rig
  // another factory would break it.
  TracedSession& traced() { return static_cast<TracedSession&>(*session); }
  // The frame's steps with the events drained, the segments played and the impact fired put in
  // where they happened (read from the HUD's and the mastery's logs).
  std::vector<std::string> frame_steps() {
    // All three logs are emptied first, so that what they hold afterwards belongs to this one
    // frame. Only the step names are returned; a caller that wants the HUD's or the mastery's
    // calls of the same frame reads those logs itself.
    log.clear();
    hud.calls.clear();
    mastery.calls.clear();
    frame();
    return log;
  }
  std::vector<std::string> log;
};

// The fifteen steps of a plain frame. The two conditional steps, "battle" and "autoplay", are left
// out, and the tests insert them where they are due. A step added to the frame has to be added
// here and overridden in TracedSession.
const std::vector<std::string> FULL_FRAME = {
    "rhythm",     "sample_frame",     "sample_contacts", "advance", "mastery_tick", "presenter_update",
    "dancer_sync", "walk", "hud", "performance", "punch", "camera", "capture", "telemetry", "quit"};

// Walks one rig through the states that change the frame, undoing a state before the next where it
// would interfere. The comparisons are of whole lists, so a missing, doubled or swapped step fails
// as well as a wrong one.
TEST(SessionFrame, StepsRunInTheirOrderOnTheTree) {
  TracedRig rig;
  EXPECT_EQ(rig.frame_steps(), FULL_FRAME);

  // The battle step sits after the rhythm highway and may end the frame there.
  rig.session->online_battle = true;
  std::vector<std::string> battle = FULL_FRAME;
  // Index 1 is the place right after "rhythm", so the expected frame begins rhythm, battle,
  // sample_frame.
  battle.insert(battle.begin() + 1, "battle");
  EXPECT_EQ(rig.frame_steps(), battle);
  rig.traced().battle_ends_frame = true;
  // With the battle step returning true, the rest of the frame is skipped, including the telemetry
  // and the quit check.
  EXPECT_EQ(rig.frame_steps(), (std::vector<std::string>{"rhythm", "battle"}));
  rig.session->online_battle = false;

  // The autoplay script runs (after the samplers) only with a demonstration.
  rig.session->demonstration = {true, 100.0};
  std::vector<std::string> demo = FULL_FRAME;
  // Index 3 follows rhythm, sample_frame and sample_contacts, so the script runs just before
  // "advance", and its input comes ahead of the engine's step in the same frame.
  demo.insert(demo.begin() + 3, "autoplay");
  EXPECT_EQ(rig.frame_steps(), demo);
  rig.session->demonstration = {};

  // Paused, or with the page before its start, the tree's frame skips the session.
  rig.run.tree.set_paused(true);
  EXPECT_TRUE(rig.frame_steps().empty());
  rig.run.tree.set_paused(false);
  rig.session->host_page = true;
  rig.session->run_started = false;
  // The steps stop only for the pair of flags: a hosted page whose run has not started. The
  // host_page flag stays true for the rest of the test, and the full frame below shows that it
  // does not hold the session back by itself.
  EXPECT_TRUE(rig.frame_steps().empty());
  rig.session->run_started = true;

  // The quit beat ends the frames for good.
  rig.session->quit_at_beat = rig.music.current_beat() + 0.001;
  // The quit beat lies 0.001 beat ahead, so the next frame passes it. The check is the last step,
  // which is why that frame is still complete; the flag it sets empties the frames after it.
  EXPECT_EQ(rig.frame_steps(), FULL_FRAME);
  EXPECT_TRUE(rig.session->quitting);
  EXPECT_TRUE(rig.frame_steps().empty());
}

// The mastery's own log proves the order: it receives "presented" for the segment and then its
// tick within one frame, so the segment was played before the mastery_tick step.
TEST(SessionFrame, EventsAreDispatchedBetweenTheAdvanceAndTheMasteryTick) {
  TracedRig rig;
  rig.run_to(1.0);
  rig.hud.calls.clear();
  rig.press(KeyId::J, rig.song_s() + 0.005);  // handled at the next frame's start
  // Does by hand the part of a frame that delivers input, without running the session's steps.
  // Whatever the HUD logs here therefore comes from the key's own dispatch.
  rig.clock.advance_usec(FRAME_USEC);
  rig.run.tree.input().begin_frame();
  // The command's verdict was dispatched at once, before the frame.
  ASSERT_FALSE(rig.hud.calls.empty());
  // A result of 0 from rfind with position 0 means "starts with", so the details after the call's
  // name are left open.
  EXPECT_EQ(rig.hud.calls.front().rfind("show_command", 0), 0u);
  // Its segment starts at the next exit; the frames there put the segment between the advance
  // and the mastery's tick, and the dancer plays it once synced.
  bool seen = false;
  // The bound of 400 frames turns a segment that does not arrive into a failure of the last check
  // instead of an endless loop.
  for (int i = 0; i < 400 && !seen; ++i) {
    std::vector<std::string> steps = rig.frame_steps();
    if (rig.hud.calls.empty()) continue;
    // Frames in which the HUD logged anything else are passed over, so the checks below run on a
    // frame with this one segment start and nothing more.
    if (rig.hud.calls != std::vector<std::string>{"on_segment top"}) continue;
    seen = true;
    EXPECT_EQ(rig.mastery.calls.size(), 2u);
    EXPECT_EQ(rig.mastery.calls.front(), "presented top");
    EXPECT_EQ(rig.mastery.calls.back().rfind("tick", 0), 0u);
    EXPECT_EQ(steps, FULL_FRAME);
    EXPECT_EQ(rig.dancer->now_playing().move_id, "top");
  }
  EXPECT_TRUE(seen);
}

// ---- A command's road ---------------------------------------------------------------------

TEST(SessionCommand, IsJudgedAtTheCalibratedBeatOfThePress) {
  // The test compares seconds with beats directly, which relies on the fixture's music running at
  // one beat per second. With the offset of 40 ms, a press at 2.010 s is judged at beat 1.970,
  // while the input beat of the frame at 2.000 s was 1.960.
  SessionRig rig;
  rig.calibration.set_offset(40.0);
  rig.run_to(2.0);
  const double frame_input_beat = rig.session->input_beat();
  // Pressed 10 ms after the last frame; handled at the next frame's start.
  const double press_s = rig.song_s() + 0.010;
  // The stamp lies after the last frame, so a session that judged at the frame's input beat
  // instead of at the press would fail the comparison below.
  rig.press(KeyId::J, press_s);
  rig.frame();
  const LastCommand& last = rig.session->_last_command;
  ASSERT_EQ(last.action, "toprock");
  EXPECT_NEAR(last.beat, press_s - 0.040, 0.001);
  EXPECT_GT(last.beat, frame_input_beat);

  // Its segment is played on the frame's visual beat, which the offset does not move.
  const int seq = last.seq;
  // The segment waits for an exit of the move being danced, so frames are run until the last
  // segment names this command as its cause. If 600 frames are not enough, the assertion after the
  // loop reports it.
  for (int i = 0; i < 600 && rig.session->_last_segment.cause_seq != seq; ++i) rig.frame();
  ASSERT_EQ(rig.session->_last_segment.cause_seq, seq);
  EXPECT_DOUBLE_EQ(rig.session->_last_segment.presented_beat, rig.music.current_beat());
  EXPECT_NEAR(rig.session->input_beat(), rig.music.current_beat() - 0.040, 1e-9);

  // A press stamped before the engine's present is judged at the present.
  const double now_beat = rig.engine->now_beat;
  // The engine's beat was read before this press because the coming frame moves it on. A stamp
  // half a second old would fall before that beat, and the judged beat is raised to it, so the
  // engine is not asked to judge in its past.
  rig.press(KeyId::J, rig.song_s() - 0.5);
  rig.frame();
  EXPECT_NEAR(rig.session->_last_command.beat, now_beat, 0.001);
}

// Follows one accepted and one refused command through both records: the extras on the engine's
// event and the session's LastCommand.
TEST(SessionCommand, StampsTheEngineRecordAndKeepsTheLastCommand) {
  SessionRig rig;
  rig.run_to(1.0);
  const std::int64_t pressed = rig.usec_at(rig.song_s() + 0.004);
  rig.press(KeyId::J, rig.song_s() + 0.004);
  rig.frame();
  // The rig's clock moves only when the rig advances it, so reading it after the frame gives the
  // very microsecond at which the command was judged, and the checks below can ask for equality.
  const std::int64_t judged = rig.clock.usec();

  const auto commands = events_of<CommandEvent>(rig.engine->event_log);
  ASSERT_EQ(commands.size(), 1u);
  const CommandEvent& c = *commands.front();
  EXPECT_EQ(c.extra("input_source")->get<std::string>(), "teclado");
  EXPECT_EQ(c.extra("input_usec")->get<std::int64_t>(), pressed);
  EXPECT_EQ(c.extra("judged_usec")->get<std::int64_t>(), judged);
  EXPECT_EQ(c.extra("accepted_usec")->get<std::int64_t>(), judged);
  // The delay runs from the press to the judgement, in milliseconds: a command judged 12,000
  // microseconds after its press has a delay of 12.0.
  EXPECT_DOUBLE_EQ(c.extra("input_delay_ms")->get<double>(), (judged - pressed) / 1000.0);
  EXPECT_DOUBLE_EQ(c.extra("input_offset_ms")->get<double>(), 0.0);

  // A copy, not a reference: the refused command further down overwrites _last_command, and the
  // sequence number of the accepted one is still needed then.
  const LastCommand last = rig.session->_last_command;
  std::vector<std::string> keys;
  const Json dumped = last.to_json();
  for (const auto& [k, v] : dumped.items()) keys.push_back(k);
  // The order of the keys is checked as well as their names. The list is not alphabetical, so the
  // Json type has to keep insertion order, and moving a field in to_json fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "action", "modifier", "direction", "move", "accepted", "grade",
                                            "delay_ms", "beat", "seq", "input_usec", "judged_usec", "accepted_usec"}));
  EXPECT_EQ(last.to_json()["accepted_usec"], judged);
  EXPECT_EQ(rig.session->_last_accepted.seq, last.seq);

  // A refused command: no accepted stamp, a null in the record, the last accepted one kept.
  rig.mapper->command_issued.emit("spin", "", "neutral");  // no move answers it
  // The vector returned by events_of is a temporary, but the event it points to is also held by
  // the engine's log, so the reference stays valid.
  const CommandEvent& refused = *events_of<CommandEvent>(rig.engine->event_log).back();
  ASSERT_FALSE(refused.accepted);
  EXPECT_FALSE(refused.has_extra("accepted_usec"));
  EXPECT_TRUE(rig.session->_last_command.to_json()["accepted_usec"].is_null());
  EXPECT_EQ(rig.session->_last_accepted.seq, last.seq);
}

// The stamps are added to events as extras, so this checks that they survive being written as text
// and parsed again, not only that they exist in memory.
TEST(SessionCommand, AReplayOfTheRunCarriesTheStamps) {
  SessionRig rig;
  rig.run_to(1.0);
  rig.press(KeyId::J, rig.song_s());
  rig.run_to(8.0);
  // Through the written file's text, as a saved replay holds it.
  const std::optional<Json> replay = json::parse(ReplayLog::from_engine(*rig.engine).to_json());
  ASSERT_TRUE(replay);
  int commands = 0;
  int presented = 0;
  for (const Json& e : (*replay)["events"]) {
    if (e["type"] == "command") {
      ++commands;
      for (const char* key : {"input_offset_ms", "input_source", "input_usec", "judged_usec", "input_delay_ms"})
        EXPECT_TRUE(e.contains(key)) << key;
    }
    // The presented_beat extra is written when a segment is played, so the count covers starts
    // that reached the dancer and not merely those the engine scheduled.
    if (e["type"] == "move_start" && e.contains("presented_beat")) ++presented;
  }
  EXPECT_EQ(commands, 1);
  EXPECT_GE(presented, 3);  // ready, the bridge-free toprock and its loops
}

// Commands that never reach the engine.
struct DropCase {
  // The name labels the test. The setter is a plain function pointer, so the lambdas in the table
  // cannot capture and must work through the rig they are given.
  const char* name;
  void (*set)(SessionRig&);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct. It must stay in the same namespace as the type.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class SessionDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(SessionDrops, LeaveTheEngineUntouched) {
  SessionRig rig("", true);
  rig.run_to(1.0);
  GetParam().set(rig);
  // Taken after the setter and right before the command, so events logged during the run-up or by
  // the setter do not count.
  const std::size_t before = rig.engine->event_log.size();
  rig.mapper->command_issued.emit("toprock", "", "neutral");
  EXPECT_EQ(rig.engine->event_log.size(), before);
  // A dropped command leaves no trace in the session either: it is not recorded as a refused one.
  EXPECT_TRUE(rig.session->_last_command.empty());
}

// GoogleTest builds the test names from the case names, which must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDrops,
    ::testing::Values(DropCase{"Paused", [](SessionRig& r) { r.run.tree.set_paused(true); }},
                      DropCase{"PageBeforeStart",
                               [](SessionRig& r) {
                                 r.session->host_page = true;
                                 r.session->run_started = false;
                               }},
                      DropCase{"DirectorForbids", [](SessionRig& r) { r.director.can_act = false; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionCommand, TheDemonstrationDropsHumanKeysUntilItsEnd) {
  SessionRig rig(MoveGraph::INTENT_RULES);
  rig.session->demonstration = {true, 4.2};
  rig.run_to(1.0);
  const std::int64_t now = rig.clock.usec();
  // Q carries mod_a and A the left direction, so both go down before J for the command to be read
  // as "toprock+mod_a left". The releases run in reverse, and all six events share one stamp and
  // arrive in a single begin_frame.
  for (KeyId k : {KeyId::Q, KeyId::A, KeyId::J}) rig.run.tree.input().inject(DeviceEvent::key(k, true, 0, now));
  for (KeyId k : {KeyId::J, KeyId::A, KeyId::Q}) rig.run.tree.input().inject(DeviceEvent::key(k, false, 0, now));
  rig.run.tree.input().begin_frame();
  EXPECT_TRUE(rig.said.contains("[humano:teclado] ignorado durante o autoplay (beat 1.00): toprock+mod_a left"))
      << testing::PrintToString(rig.said.lines());
  // The demonstration ends at beat 4.2, and the status shows this as 5, a whole beat by which the
  // keys are free again.
  EXPECT_EQ(rig.hud.statuses.back(), "Entrada do teclado ignorada: demonstração até o beat 5");
  EXPECT_TRUE(events_of<CommandEvent>(rig.engine->event_log).empty());

  // A cancel is not the demonstration's to drop.
  rig.mapper->command_issued.emit("cancel", "", "neutral");
  EXPECT_EQ(events_of<CancelEvent>(rig.engine->event_log).size(), 1u);

  rig.run_to(4.3);
  // Beat 4.3 is past the end at 4.2, so the same key now reaches the engine, with no need to clear
  // the demonstration by hand.
  rig.press(KeyId::J, rig.song_s());
  rig.frame();
  EXPECT_EQ(events_of<CommandEvent>(rig.engine->event_log).size(), 1u);
  EXPECT_TRUE(rig.said.contains("[humano:teclado] beat 4."));
}

// On the default catalog a cancel is ignored without a word: no event and no status. Under the
// intent rules it is logged even with nothing pending, with -1 as the cancelled sequence number,
// and the player is told. In neither case does it count as a command, so _last_command stays
// empty.
TEST(SessionCommand, CancelFollowsTheCatalogsRules) {
  {
    SessionRig legacy;
    legacy.run_to(1.0);
    const std::size_t before = legacy.engine->event_log.size();
    legacy.mapper->command_issued.emit("cancel", "", "neutral");
    EXPECT_EQ(legacy.engine->event_log.size(), before);
    EXPECT_TRUE(legacy.hud.statuses.empty());
  }
  SessionRig intent(MoveGraph::INTENT_RULES);
  intent.run_to(1.0);
  intent.mapper->command_issued.emit("cancel", "", "neutral");
  const auto cancels = events_of<CancelEvent>(intent.engine->event_log);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels.front()->cancelled_seq, -1);
  EXPECT_EQ(intent.hud.statuses, (std::vector<std::string>{"Nada pendente para cancelar"}));
  EXPECT_TRUE(intent.session->_last_command.empty());
}

// ---- Dispatch -----------------------------------------------------------------------------

Ref<CommandEvent> command(int seq, bool accepted, const std::string& grade, double delta_ms = 0.0) {
  // Builds a verdict as the engine would log it, so that _dispatch can be tested without playing
  // up to the wanted grade. The sequence number is the key under which the session later finds the
  // grade again.
  auto c = std::make_shared<CommandEvent>();
  c->seq = seq;
  c->accepted = accepted;
  c->action = "toprock";
  c->requested_move = "top";
  c->timing = {grade, delta_ms};
  c->reason_code = accepted ? "OK" : "NO_LINK";
  return c;
}

// A start with no impact beat will not fire a hit, and a cause_seq left at 0 ties it to none of
// the commands the tests make up. Giving an impact also clears phrase_start; otherwise that field
// keeps the event's default.
Ref<MoveStartEvent> start(const std::string& move, double beat, std::optional<double> impact = {},
                          int cause_seq = 0, bool accent = false) {
  auto m = std::make_shared<MoveStartEvent>();
  m->move_id = move;
  m->beat = beat;
  m->impact_beat = impact;
  m->cause_seq = cause_seq;
  m->accent = accent;
  if (impact) m->phrase_start = false;
  return m;
}

Ref<CrashEvent> crash(double beat) {
  auto c = std::make_shared<CrashEvent>();
  c->beat = beat;
  c->move_id = "mill";
  return c;
}

struct CrowdCase {
  const char* name;
  std::string grade;
  bool accepted;
  int combo;
  std::vector<double> expected;
};

void PrintTo(const CrowdCase& c, std::ostream* os) { *os << c.name; }

class SessionCrowd : public ::testing::TestWithParam<CrowdCase> {};

// The expected values follow one sum: 0.3 for GOOD, 0.45 for PERFECT or nothing for LATE, plus
// 0.06 for each move of the combo up to six. PERFECT at combo 5 gives 0.45 + 0.30 = 0.75, and at
// combo 9 it gives 0.45 + 0.36 = 0.81. A refusal sends no reaction but still flashes.
TEST_P(SessionCrowd, CommandsSendTheirIntensity) {
  const CrowdCase& c = GetParam();
  SessionRig rig;
  rig.session->combo = c.combo;
  rig.arena.reactions.clear();
  rig.arena.flashes.clear();
  rig.session->_dispatch(command(1, c.accepted, c.grade), 0.0);
  // This has to be an ASSERT: the loop below indexes the reactions by the expected size and would
  // run past the end of a shorter list.
  ASSERT_EQ(rig.arena.reactions.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(rig.arena.reactions[i], c.expected[i], 1e-9);
  EXPECT_EQ(rig.arena.flashes, (std::vector<glm::vec3>{c.accepted ? FlashColor::ACCEPTED : FlashColor::REFUSED}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionCrowd,
                         ::testing::Values(CrowdCase{"GoodAloneMovesNobody", "GOOD", true, 0, {0.3}},
                                           CrowdCase{"GoodInAComboClaps", "GOOD", true, 1, {0.36}},
                                           CrowdCase{"PerfectDeepInAComboCheers", "PERFECT", true, 5, {0.75}},
                                           CrowdCase{"TheComboCountsToSix", "PERFECT", true, 9, {0.81}},
                                           CrowdCase{"LateCountsOnlyTheCombo", "LATE", true, 2, {0.12}},
                                           CrowdCase{"ARefusalSendsNothing", "PERFECT", false, 3, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last counted move is cleared along with the counter, so the same move can count again after
// a crash. The crowd gets -1.0, below the range that commands send.
TEST(SessionDispatch, CrashResetsTheComboAndReachesEveryone) {
  SessionRig rig;
  rig.session->combo = 4;
  rig.session->_combo_last = "six";
  rig.arena.reactions.clear();
  rig.session->_dispatch(crash(7.0), 0.0);
  EXPECT_EQ(rig.session->combo, 0);
  EXPECT_EQ(rig.session->_combo_last, "");
  EXPECT_EQ(rig.arena.reactions, (std::vector<double>{-1.0}));
  EXPECT_EQ(rig.arena.flashes.back(), FlashColor::CRASH);
  EXPECT_EQ(rig.hud.calls.back(), "show_crash");
  EXPECT_EQ(rig.mastery.calls.back(), "crash 7.00");
}

struct MasteryCase {
  const char* name;
  bool battle;
  bool auto_player;
  std::vector<std::string> expected;
};

void PrintTo(const MasteryCase& c, std::ostream* os) { *os << c.name; }

class SessionMastery : public ::testing::TestWithParam<MasteryCase> {};

// In an online battle or with the story's auto player, the mastery is told neither of commands nor
// of segments, only of the crash. The grade is stored in all three cases, since the impact needs
// it whoever is dancing.
TEST_P(SessionMastery, SeesPlayerCommandsAndEveryCrash) {
  const MasteryCase& c = GetParam();
  SessionRig rig;
  rig.session->online_battle = c.battle;
  rig.session->story_auto_player = c.auto_player;
  rig.mastery.calls.clear();
  rig.session->_dispatch(command(3, true, "GOOD"), 0.0);
  // The presenter only queues the start; it is the flush below that plays what is due and sends
  // the "presented" call.
  rig.presenter->handle_event(start("top", 0.0), 0.0);
  rig.session->_flush_visual_queue(0.0);
  rig.session->_dispatch(crash(2.0), 0.0);
  EXPECT_EQ(rig.mastery.calls, c.expected);
  EXPECT_EQ(rig.session->_command_grades.at(3), "GOOD");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionMastery,
    ::testing::Values(MasteryCase{"Training", false, false, {"command 3", "presented top", "crash 2.00"}},
                      MasteryCase{"OnlineBattle", true, false, {"crash 2.00"}},
                      MasteryCase{"StoryAutoPlayer", false, true, {"crash 2.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The combo counter over a sequence of segment starts (and crashes).
struct ComboCase {
  const char* name;
  std::vector<std::string> starts;  // move ids; "!crash" a crash, "~id" a recovery segment
  int combo;
  int best;
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.name; }

class SessionCombo : public ::testing::TestWithParam<ComboCase> {};

// A start counts when its move differs from the last one remembered. The bridge "drop" neither
// counts nor replaces that memory, so top, drop, top stays at 1. A recovery does not count but is
// remembered: after "~six" a plain "six" adds nothing, while "baby" makes 1. The move "ready" sets
// the counter back to 0, and the best value is kept throughout.
TEST_P(SessionCombo, CountsDistinctMoves) {
  const ComboCase& c = GetParam();
  SessionRig rig;
  double beat = 1.0;
  for (const std::string& s : c.starts) {
    if (s == "!crash") {
      rig.session->_dispatch(crash(beat), beat);
    } else if (s[0] == '~') {
      // The recovery field, not the move, marks the segment: "~six" is an ordinary start of "six"
      // with that field filled in.
      auto m = start(s.substr(1), beat);
      m->recovery = "mill_fall";
      rig.session->_dispatch(m, beat);
    } else {
      rig.session->_dispatch(start(s, beat), beat);
    }
    beat += 1.0;
  }
  EXPECT_EQ(rig.session->combo, c.combo);
  EXPECT_EQ(rig.session->combo_best, c.best);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCombo,
    ::testing::Values(ComboCase{"SameMoveAcrossABridgeStays", {"top", "drop", "top"}, 1, 1},
                      ComboCase{"ANewMoveAcrossABridgeCounts", {"top", "drop", "six"}, 2, 2},
                      ComboCase{"LoopsOfOneMoveCountOnce", {"six", "six", "six"}, 1, 1},
                      ComboCase{"RecoveryIsNotCountedNorItsMoveNext", {"mill", "!crash", "~six", "six"}, 0, 1},
                      ComboCase{"AfterTheRecoveryANewMoveCounts", {"mill", "!crash", "~six", "baby"}, 1, 1},
                      ComboCase{"ReadyResetsButTheBestStays", {"top", "drop", "six", "ready", "top"}, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionDispatch, BestComboSurvivesAReset) {
  SessionRig rig;
  rig.session->_dispatch(start("top", 1.0), 1.0);
  rig.session->_dispatch(start("six", 2.0), 2.0);
  // The reset clears the running counter, while the best stays at the 2 reached by top and six.
  rig.session->reset_road();
  EXPECT_EQ(rig.session->combo, 0);
  EXPECT_EQ(rig.session->combo_best, 2);
}

// ---- Segments and impacts -----------------------------------------------------------------

struct ImpactCase {
  const char* name;
  std::string grade;  // of the cause command, "" for none
  bool accent;
  double intensity;
  std::string hud_grade;
};

void PrintTo(const ImpactCase& c, std::ostream* os) { *os << c.name; }

class SessionImpact : public ::testing::TestWithParam<ImpactCase> {};

// The expected intensity is 0.55, plus 0.25 for a PERFECT cause and 0.1 for an accent: both
// together give 0.9, and an accent without a command gives 0.65. The HUD shows a dash when no
// grade is known.
TEST_P(SessionImpact, FiresOnceAtItsBeat) {
  const ImpactCase& c = GetParam();
  SessionRig rig;
  // Stored under 5, the cause_seq of the segment below; this is the only link between a segment
  // and the grade of its command.
  if (!c.grade.empty()) rig.session->_command_grades[5] = c.grade;
  rig.presenter->handle_event(start("baby", 2.0, 4.0, 5, c.accent), 2.0);
  rig.session->_flush_visual_queue(2.0);
  rig.arena.reactions.clear();
  rig.session->_check_impact(3.99);
  EXPECT_TRUE(rig.session->hits.empty());
  // The first check past beat 4.0 fires, and the one at 4.5 must find the impact already spent.
  // The hit keeps both times: 4.0 as planned and 4.01 as seen.
  rig.session->_check_impact(4.01);
  rig.session->_check_impact(4.5);
  ASSERT_EQ(rig.session->hits.size(), 1u);
  const ImpactRecord& hit = rig.session->hits.front();
  EXPECT_EQ(hit.move_id, "baby");
  EXPECT_DOUBLE_EQ(hit.beat, 4.0);
  EXPECT_DOUBLE_EQ(hit.visual_beat, 4.01);
  EXPECT_EQ(hit.count, rig.map.count_of(4.0));
  EXPECT_EQ(hit.accent, c.accent);
  ASSERT_EQ(rig.arena.reactions.size(), 1u);
  EXPECT_NEAR(rig.arena.reactions.front(), c.intensity, 1e-9);
  EXPECT_EQ(rig.arena.flashes.back(), FlashColor::IMPACT);
  EXPECT_DOUBLE_EQ(rig.session->_punch, 1.0);
  // The HUD is given the move's display name, "Baby Freeze", while the record above keeps the id
  // "baby".
  EXPECT_EQ(rig.hud.calls.back(), "show_hit Baby Freeze " + std::to_string(hit.count) + " " + c.hud_grade);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionImpact,
                         ::testing::Values(ImpactCase{"Plain", "GOOD", false, 0.55, "GOOD"},
                                           ImpactCase{"Perfect", "PERFECT", false, 0.8, "PERFECT"},
                                           ImpactCase{"PerfectOnAnAccent", "PERFECT", true, 0.9, "PERFECT"},
                                           ImpactCase{"NoCommand", "", true, 0.65, "—"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the segment played last can hold a pending impact. Playing another one replaces it, even
// with none, so a move that was cut short does not sound a hit later.
TEST(SessionImpacts, TheSegmentPlayedLastDecides) {
  SessionRig rig;
  // Two segments due in one frame, the second without an impact: nothing fires.
  rig.presenter->handle_event(start("baby", 2.0, 3.0), 2.0);
  rig.presenter->handle_event(start("stand", 2.0), 2.0);
  rig.session->_flush_visual_queue(2.0);
  rig.session->_check_impact(3.5);
  EXPECT_TRUE(rig.session->hits.empty());
  // A newer segment before the impact beat drops it too.
  rig.presenter->handle_event(start("baby", 4.0, 5.0), 4.0);
  rig.session->_flush_visual_queue(4.0);
  rig.presenter->handle_event(start("top", 4.5), 4.5);
  rig.session->_flush_visual_queue(4.5);
  rig.session->_check_impact(5.5);
  EXPECT_TRUE(rig.session->hits.empty());
}

TEST(SessionImpacts, ALandedFreezeFiresInTheRun) {
  SessionRig rig;
  rig.run_to(1.0);
  rig.press(KeyId::I, rig.song_s());  // the freeze, through the bridge down
  // Leaves time for the bridge and the freeze's own impact beat. One hit is expected over the
  // whole run, so the frames after the impact must not repeat it.
  rig.run_to(10.0);
  ASSERT_EQ(rig.session->hits.size(), 1u) << testing::PrintToString(rig.hud.calls);
  EXPECT_EQ(rig.session->hits.front().move_id, "baby");
  // Impacts are checked once a frame, so the hit is seen on its beat or slightly after it, and not
  // before.
  EXPECT_GE(rig.session->hits.front().visual_beat, rig.session->hits.front().beat);
}

TEST(SessionSegments, PlayedSegmentsAreStampedAndKept) {
  SessionRig rig;
  // Moves the clock off its starting value, so that the presented_usec check below cannot pass on
  // a stamp left at the start.
  rig.clock.advance_usec(500'000);
  auto m = start("top", 0.5, {}, 7);
  rig.presenter->handle_event(m, 0.52);
  rig.session->_flush_visual_queue(0.52);
  // The stamp is written onto the event itself, the same object the test holds, which is how it
  // can later appear in the replay. The scheduled 0.5 and the presented 0.52 are kept apart.
  EXPECT_DOUBLE_EQ(m->extra("presented_beat")->get<double>(), 0.52);
  EXPECT_EQ(m->extra("presented_usec")->get<std::int64_t>(), rig.clock.usec());
  const LastSegment& last = rig.session->_last_segment;
  EXPECT_EQ(last.move, "top");
  EXPECT_EQ(last.cause_seq, 7);
  EXPECT_DOUBLE_EQ(last.scheduled_beat, 0.5);
  EXPECT_DOUBLE_EQ(last.presented_beat, 0.52);
  EXPECT_EQ(rig.dancer->segment(), m);

  // With the page's diagnostics: each bridge once in the report.
  rig.session->host_diagnostics = true;
  for (double b : {1.0, 2.0}) {
    rig.presenter->handle_event(start("drop", b), b);
    rig.session->_flush_visual_queue(b);
  }
  EXPECT_EQ(rig.session->_bridge_report, (std::vector<std::string>{"drop"}));
}

// ---- Calibration --------------------------------------------------------------------------

TEST(SessionCalibration, KeepsTheLastEightDeviationsWithinTheWindow) {
  // Deviations of 230 ms either way lie outside the window and are not kept. Of the nine samples
  // from 0 to 80, the oldest drops out, and the mean is 360 / 8 = 45. The odd ones come from
  // refused commands, so timing counts even when the move was not allowed.
  SessionRig rig;
  rig.session->_dispatch(command(1, true, "MISS", 230.0), 0.0);
  rig.session->_dispatch(command(2, false, "MISS", -230.0), 0.0);
  EXPECT_TRUE(rig.session->_deviations.empty());
  for (int i = 0; i < 9; ++i) rig.session->_dispatch(command(3 + i, i % 2 == 0, "GOOD", 10.0 * i), 0.0);
  EXPECT_EQ(rig.session->_deviations, (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(rig.hud.calibration_mean, "Desvio médio (últimos 8): +45 ms (atrasado) · sugestão +45 ms");
}

struct PanelCase {
  const char* action;
  double offset;
  bool samples_kept;
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.action; }

class SessionPanel : public ::testing::TestWithParam<PanelCase> {};

// The buttons move the offset by 10 ms, so 20 becomes 10 or 30. The suggestion adds the mean
// deviation to the current offset: (-12 - 18) / 2 = -15, and 20 - 15 = 5. It also empties the
// samples, and the text returns to waiting. An unknown request changes nothing.
TEST_P(SessionPanel, RequestsMoveTheOffset) {
  const PanelCase& c = GetParam();
  SessionRig rig;
  rig.calibration.set_offset(20.0);
  for (double d : {-12.0, -18.0}) rig.session->_dispatch(command(1, true, "GOOD", d), 0.0);
  rig.hud.calibration_requested.emit(c.action);
  EXPECT_DOUBLE_EQ(rig.calibration.offset_ms(), c.offset);
  EXPECT_EQ(rig.session->_deviations.size(), c.samples_kept ? 2u : 0u);
  EXPECT_EQ(rig.hud.calibration_offset, ConsoleHud::calibration_offset_text(c.offset));
  if (!c.samples_kept) {
    EXPECT_EQ(rig.hud.calibration_mean, "Desvio médio: aguardando comandos (aperte no beat)");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionPanel,
                         ::testing::Values(PanelCase{"down", 10.0, true}, PanelCase{"up", 30.0, true},
                                           PanelCase{"reset", 0.0, true}, PanelCase{"suggest", 5.0, false},
                                           PanelCase{"sideways", 20.0, true}),
                         [](const auto& info) { return std::string(info.param.action); });

// Being a child of the session, the player shares its place in the tree and its lifetime.
TEST(SessionImpacts, TheHitSoundHasItsOwnPlayer) {
  SessionRig rig;
  ASSERT_NE(rig.session->hit_player(), nullptr);
  EXPECT_EQ(rig.session->hit_player()->parent(), rig.session);
  EXPECT_DOUBLE_EQ(rig.session->hit_player()->gain_db(), -3.0);
  EXPECT_NE(rig.session->hit_player()->sound(), nullptr);
}

TEST(SessionHud, EscAndPAskForThePauseOffTheWeb) {
  for (const bool web : {false, true}) {
    HostInfo info;
    info.web = web;
    // Set before the tree and the HUD are made and, as it is declared first, restored after they
    // are gone, so the HUD sees the same host for its whole life.
    ScopedHostInfo host(info);
    SceneTree tree;
    ConsoleHud* hud = tree.root()->make_child<ConsoleHud>();
    int asked = 0;
    // The callback refers to the local counter. Declared after it, the connection is closed before
    // the counter goes out of scope.
    ScopedConnection c = hud->pause_requested.connect([&] { ++asked; });
    tree.set_paused(true);  // the HUD keeps running while paused
    for (KeyId k : {KeyId::Escape, KeyId::P, KeyId::J}) {
      tree.input().inject(DeviceEvent::key(k, true));
      tree.input().inject(DeviceEvent::key(k, false));
    }
    tree.input().begin_frame();
    // J is the control key: the two requests on the desktop come from Escape and P alone, and the
    // releases add none.
    EXPECT_EQ(asked, web ? 0 : 2) << (web ? "web" : "desktop");
  }
}

// Values are rounded to whole numbers and carry a sign, so 12.4 shows as +12 and 70.6 as 71. A
// mean of exactly zero reads "+0 ms (adiantado)", since only a mean above zero is called late.
TEST(SessionHud, CalibrationAndScoreTexts) {
  EXPECT_EQ(ConsoleHud::calibration_offset_text(12.4), "Calibração de entrada: +12 ms");
  EXPECT_EQ(ConsoleHud::calibration_offset_text(-40.0), "Calibração de entrada: -40 ms");
  EXPECT_EQ(ConsoleHud::calibration_mean_text(8.0, 5, -10.0),
            "Desvio médio (últimos 5): +8 ms (atrasado) · sugestão -10 ms");
  EXPECT_EQ(ConsoleHud::calibration_mean_text(0.0, 3, 0.0),
            "Desvio médio (últimos 3): +0 ms (adiantado) · sugestão +0 ms");
  ScoreResult score;
  score.metrics = {81.4, 70.6, 66.0, 50.0, 12.2};
  EXPECT_EQ(ConsoleHud::breakdown_text(score),
            "Musicalidade 81 · Execução 71 · Flow 66 · Variedade 50 · Composição 12");
}

// The console lines of a demonstration's commands: the autoplay's own on the beat, then a human
// key once the demonstration is over (its intent line is no longer printed).
TEST(SessionConsole, VerdictAndIntentLines) {
  SessionRig rig(MoveGraph::INTENT_RULES);
  rig.session->demonstration = {true, 6.0};
  rig.run_to(1.0);
  const std::int64_t on_beat = rig.usec_at(1.0);
  // The device id is what makes these keys the demonstration's own: they pass where a human key
  // would be dropped, and their lines carry the autoplay tag. They are stamped on beat 1.00, so
  // they are judged there although a later frame delivers them.
  rig.run.tree.input().inject(DeviceEvent::key(KeyId::J, true, InputMapper::AUTOPLAY_DEVICE, on_beat));
  rig.run.tree.input().inject(DeviceEvent::key(KeyId::J, false, InputMapper::AUTOPLAY_DEVICE, on_beat));
  rig.run_to(7.0);
  const std::vector<std::string> demo = rig.said.lines();
  rig.said.clear();
  const std::int64_t at = rig.usec_at(7.0);
  // Q gives mod_a and must be down before K for the line to read "footwork+mod_a". The stamp is
  // beat 7.00, past the demonstration's end at 6.0, so the human keys are accepted.
  for (KeyId k : {KeyId::Q, KeyId::K}) rig.run.tree.input().inject(DeviceEvent::key(k, true, 0, at));
  for (KeyId k : {KeyId::K, KeyId::Q}) rig.run.tree.input().inject(DeviceEvent::key(k, false, 0, at));
  rig.run.tree.input().begin_frame();
  rig.mapper->command_issued.emit("spin", "", "neutral");  // no move answers it

  // Takes its lines by value, so the caller's list is untouched, and drops the HUD's lines so that
  // only the tagged console lines are compared, in their order.
  auto tagged = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("[hud]", 0) == 0; });
    return lines;
  };
  EXPECT_EQ(tagged(demo), (std::vector<std::string>{"[autoplay] beat 1.00 toprock -> top ACEITO PERFECT",
                                                    "[autoplay] beat 1.00 intenção #1 intent_executed espera 0.00"}));
  // A refused command with no matching move has nothing to print after the arrow, which leaves the
  // two spaces there. The grade still follows the refusal, because timing is judged apart from
  // whether the move exists.
  EXPECT_EQ(tagged(rig.said.lines()),
            (std::vector<std::string>{"[humano:teclado] beat 7.00 footwork+mod_a -> six ACEITO PERFECT",
                                      "[humano:teclado] beat 7.00 spin ->  REJEITADO(UNKNOWN_INPUT) PERFECT"}));
}

}  // namespace
}  // namespace zel::test
