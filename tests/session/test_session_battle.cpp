// The online battle in the training scene: two whole sessions (host and guest, one catalog and
// track, a fixed step) behind a relay that stamps, duplicates, reorders and echoes play both
// rounds from key presses; each sends one result and recomputes the other's. Then the scene's
// guards: the page's wait, configurations it cannot play, and a hostile peer in the guest's
// place.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "battle_session_fixture.hpp"
#include "rules/cpu_dancer.hpp"
#include "session/battle_packet.hpp"

namespace zel::test {
namespace {

constexpr double ROUND_MS = 12000.0;  // 12 beats at 60 bpm
constexpr double ROUND = 12.0;

struct Press {
  KeyId key;
  double at;  // seconds after the player's round starts
};

// Four commands and a cancel (a request of its own under the intent rules, nothing under the
// legacy ones) inside the round; one pressed just before the end with the calibration a tenth
// of a second early (judged at the end at most); one after the end (dropped).
const std::vector<Press> SCRIPT = {{KeyId::J, 1.02}, {KeyId::K, 4.97}, {KeyId::L, 7.01}, {KeyId::U, 7.3},
                                   {KeyId::I, 9.03}, {KeyId::J, 11.95}, {KeyId::K, 12.4}};

std::vector<std::string> commands_of(const ComboEngine& engine) {
  std::vector<std::string> out;
  for (const auto& e : engine.event_log) {
    if (const auto* c = event_as<CommandEvent>(e)) out.push_back(c->action + "@" + std::to_string(c->beat));
  }
  return out;
}

struct MatchRow {
  const char* name;
  const char* rules = "";
  FakeRelay::Options relay;
  const char* restart_uid = "";
  double restart_at = 0.0;  // song seconds
  friend void PrintTo(const MatchRow& r, std::ostream* os) { *os << r.name; }
};

class SessionBattle : public ::testing::TestWithParam<MatchRow> {};

TEST_P(SessionBattle, BothRoundsPlayAndEachSideRecomputesTheOthersResult) {
  const MatchRow& row = GetParam();
  FakeRelay relay("m1", row.relay);
  BattlePlayer ana(relay, "ana", row.rules);
  BattlePlayer bia(relay, "bia", row.rules);
  console::Capture capture;
  relay.send_battle("ana", session_battle_config(ana.rig, "ana", "bia", "ana", ROUND_MS));
  relay.send_battle("bia", session_battle_config(bia.rig, "bia", "ana", "ana", ROUND_MS));
  ASSERT_TRUE(ana.battle() && bia.battle());
  EXPECT_TRUE(ana.session().online_battle && bia.session().online_battle);
  EXPECT_DOUBLE_EQ(ana.battle()->round_beats, ROUND);

  for (BattlePlayer* p : {&ana, &bia}) {
    const double start = p == &ana ? 0.0 : ROUND;
    p->rig.calibration.set_offset(-100.0);
    for (const Press& press : SCRIPT) p->press_at(press.key, start + press.at);
  }
  // The guest presses during the host's round too: dropped, it is not its turn.
  bia.press_at(KeyId::J, 3.0);

  BattlePlayer* restarting = std::string(row.restart_uid) == "ana" ? &ana : std::string(row.restart_uid) == "bia" ? &bia : nullptr;
  std::vector<std::string> before_restart;
  std::vector<std::string> mode_ana, mode_bia;
  bool restarted = false, rebuilt_checked = false;
  for (int f = 0; f < 60 * 26 && !(ana.session()._battle_round == 2 && bia.session()._battle_round == 2); ++f) {
    ana.frame();
    bia.frame();
    relay.deliver();
    if (restarting && !restarted && restarting->rig.song_s() >= row.restart_at) {
      before_restart = commands_of(*restarting->session().engine);
      restarting->restart();
      restarted = true;
    } else if (restarted && !rebuilt_checked) {
      // The frame after the restart entered the round again and rebuilt the engine from the
      // requests this game kept, with the relay's echoes of them dropped.
      rebuilt_checked = true;
      EXPECT_FALSE(before_restart.empty());
      const TrainingSession& s = restarting->session();
      EXPECT_EQ(commands_of(*s.engine), before_restart);
      // Of the rebuilt round, only its last move start is on the dancer.
      std::string last;
      for (const auto& e : s.engine->event_log) {
        if (const auto* m = event_as<MoveStartEvent>(e)) last = m->move_id;
      }
      EXPECT_EQ(s.dancer->now_playing().move_id, last);
    }
    if (f == 60 * 6 || f == 60 * 18) {
      // Each round on a dancer of its own avatar: the scene's, the presenter's and the trail's.
      const char* base = f == 60 * 6 ? "bboy_modular" : "bgirl_modular";
      for (BattlePlayer* p : {&ana, &bia}) {
        TrainingSession& s = p->session();
        ASSERT_TRUE(s.dancer && s.dancer->avatar_config) << p->uid;
        EXPECT_EQ(s.dancer->avatar_config->base, base) << p->uid;
        EXPECT_EQ(s.dancer->avatar, "custom") << p->uid;
        EXPECT_EQ(s.presenter->dancer, s.dancer) << p->uid;
        EXPECT_EQ(s.dancer->name(), "Dancer") << p->uid;
      }
    }
    if (f == 60 * 6) {
      mode_ana.push_back(ana.session()._battle_mode_text());
      mode_bia.push_back(bia.session()._battle_mode_text());
      EXPECT_EQ(ana.session()._battle_report()["mine"], true);
      EXPECT_EQ(bia.session()._battle_report()["mine"], false);
    }
    if (f == 60 * 18) {
      // The host watches the guest's round: its engine stands at its own round's end, and its
      // dancer last played the guest's segment due behind the buffer.
      EXPECT_DOUBLE_EQ(ana.session().engine->now_beat, ROUND);
      const double remote = ana.rig.music.current_beat() - ana.battle()->buffer_beats;
      std::string due;
      for (const Json& seg : relay.sent_of("bia", "segment")) {
        if (json::get_num(seg, "beat") <= remote) due = json::get_str(seg, "move");
      }
      EXPECT_FALSE(due.empty());
      EXPECT_EQ(ana.session()._last_segment.move, due);
      EXPECT_GE(ana.session()._last_segment.scheduled_beat, ROUND);
      mode_ana.push_back(ana.session()._battle_mode_text());
      mode_bia.push_back(bia.session()._battle_mode_text());
    }
  }
  ASSERT_EQ(ana.session()._battle_round, 2);
  ASSERT_EQ(bia.session()._battle_round, 2);
  if (restarting) {
    EXPECT_TRUE(rebuilt_checked);
  }

  EXPECT_EQ(mode_ana, (std::vector<std::string>{"60 BPM · 1/2 · SEU ROUND", "60 BPM · 2/2 · ROUND DO ADVERSÁRIO"}));
  EXPECT_EQ(mode_bia, (std::vector<std::string>{"60 BPM · 1/2 · ROUND DO ADVERSÁRIO", "60 BPM · 2/2 · SEU ROUND"}));

  for (BattlePlayer* p : {&ana, &bia}) {
    BattlePlayer& other = p == &ana ? bia : ana;
    const double start = p == &ana ? 0.0 : ROUND;
    SCOPED_TRACE(p->uid);
    // One result each, equal to what the other side recomputed from the requests alone.
    const auto results = relay.sent_of(p->uid, "result");
    ASSERT_EQ(results.size(), 1u);
    const double score = json::get_num(results[0], "score", -1.0);
    EXPECT_GT(score, 0.0);
    EXPECT_EQ(other.session()._battle_remote_score, score);
    EXPECT_EQ(other.session()._battle_report()["remote_replay_score"], score);

    // The requests: the presses of the round, none from the other's round; the one just before
    // the end judged at the end; each command followed by its decision, a cancel by none.
    const auto requests = relay.sent_of(p->uid, "request");
    const bool intent = std::string(row.rules) == "intent_v1";
    ASSERT_EQ(requests.size(), intent ? 6u : 5u);
    EXPECT_EQ(json::get_str(requests[3], "action"), intent ? "cancel" : "freeze");
    for (const Json& r : requests) {
      EXPECT_GE(json::get_num(r, "beat"), start);
      EXPECT_LE(json::get_num(r, "beat"), start + ROUND);
    }
    EXPECT_DOUBLE_EQ(json::get_num(requests.back(), "beat"), start + ROUND);
    EXPECT_EQ(relay.sent_of(p->uid, "decision").size(), 5u);
    EXPECT_GE(relay.sent_of(p->uid, "snapshot").size(), 1u);

    // Own segments go out only while the player may input; the other's are played here in
    // order, except those due behind the buffer after its round's end.
    const auto segments = relay.sent_of(p->uid, "segment");
    ASSERT_FALSE(segments.empty());
    for (const Json& s : segments) {
      EXPECT_GE(json::get_num(s, "beat"), start);
      EXPECT_LT(json::get_num(s, "beat"), start + ROUND + 1e-9);
    }
    std::size_t due = 0;
    for (const Json& s : segments) due += json::get_num(s, "beat") < start + ROUND - 0.7 ? 1 : 0;
    EXPECT_GE(other.battle()->remote_applied, static_cast<int>(due));
    EXPECT_LE(other.battle()->remote_applied, static_cast<int>(segments.size()));

    // The end: the page told once, the scene's frames off.
    EXPECT_EQ(p->finished_calls(), 1);
    EXPECT_FALSE(p->session().is_process_enabled());
  }
  // A normal match says nothing of its packets.
  EXPECT_EQ(battle_lines(capture), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Matches, SessionBattle,
    ::testing::Values(MatchRow{"LegacyRulesOverAnEchoingDuplicatingReorderingRelay"},
                      MatchRow{"IntentRules", "intent_v1", {true, true, 2, 5}},
                      MatchRow{"PlainRelay", "", {false, false, 0, 1}},
                      MatchRow{"HostRestartsInItsRound", "", {true, true, 3, 3}, "ana", 6.0},
                      MatchRow{"GuestRestartsInItsRound", "intent_v1", {true, true, 2, 9}, "bia", 19.5}),
    [](const ::testing::TestParamInfo<MatchRow>& info) { return std::string(info.param.name); });

// ---- Guards -------------------------------------------------------------------------------

TEST(SessionBattleGuards, ThePagesWaitHoldsEverythingAndCountsDown) {
  FakeRelay relay("m1");
  BattlePlayer ana(relay, "ana");
  TrainingSession& s = ana.session();
  EXPECT_EQ(s._battle_report(), Json::object());
  EXPECT_EQ(s._battle_mode_text(), "");

  relay.send_battle("ana", session_battle_config(ana.rig, "ana", "bia", "ana", ROUND_MS));
  ASSERT_TRUE(ana.battle());
  ana.waiting = true;
  EXPECT_EQ(s._battle_mode_text(), "60 BPM · INÍCIO EM 3");

  const double engine_beat = s.engine->now_beat;
  ana.press_at(KeyId::J, 0.5);
  ana.run_to(3.0);
  EXPECT_EQ(s._battle_round, -1) << "no round is entered while the players wait";
  EXPECT_EQ(s.engine->now_beat, engine_beat);
  EXPECT_TRUE(relay.sent("ana").empty());

  ana.waiting = false;
  ana.press_at(KeyId::J, 3.5);
  ana.run_to(4.5);
  EXPECT_EQ(s._battle_round, 0);
  ASSERT_EQ(relay.sent_of("ana", "request").size(), 1u);
  EXPECT_EQ(s._battle_report(), (Json{{"round", 0}, {"mine", true}, {"remote_segments", 0},
                                      {"remote_replay_score", 0.0}, {"drift_ms", 12.0}}));

  // The round's dancer already wears the round's look: showing it again keeps that dancer.
  DancerAnimator* dancer = s.dancer;
  const auto look = ana.battle()->appearance_for_round(0);
  ASSERT_TRUE(look);
  s._show_battle_avatar(ana.battle()->avatar_for_round(0), &*look);
  EXPECT_EQ(s.dancer, dancer);
}

TEST(SessionBattleGuards, AConfigurationTheSceneCannotPlayLeavesTraining) {
  FakeRelay relay("m1");
  BattlePlayer ana(relay, "ana");
  TrainingSession& s = ana.session();
  const Json good = session_battle_config(ana.rig, "ana", "bia", "ana", ROUND_MS);
  auto with = [&](const char* key, Json value) {
    Json c = good;
    c[key] = std::move(value);
    return c;
  };
  const std::vector<std::pair<std::string, Json>> refused = {
      {"bpm off by 0.01", with("bpm", ana.rig.map.bpm + 0.01)},
      {"intent rules on a legacy graph", with("engine", "intent_v1")},
      {"round of 0 ms", with("roundMs", 0.0)},
      {"third host", with("hostUid", "cid")},
  };
  for (const auto& [name, config] : refused) {
    relay.send_battle("ana", good);
    ASSERT_TRUE(ana.battle()) << name;
    relay.send_battle("ana", config);  // replaces the battle: none
    EXPECT_FALSE(ana.battle()) << name;
    EXPECT_FALSE(s.online_battle) << name;
  }
  // Without a battle the scene plays as training: the command goes through, nothing is sent.
  ana.press_at(KeyId::J, 1.0);
  ana.run_to(2.0);
  EXPECT_EQ(s._last_command.action, "toprock");
  EXPECT_TRUE(relay.sent("ana").empty());
  // {} ends a battle the same way.
  relay.send_battle("ana", good);
  relay.send_battle("ana", Json::object());
  EXPECT_FALSE(ana.battle());
}

// The guest's place taken by a peer that sends, past the relay's stamping, one packet of each
// bad kind between good ones during its round. Its good stream is a real round danced on an
// engine of its own.
TEST(SessionBattleGuards, AHostilePeerCanNeitherStopTheHostsBattleNorSteerIt) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  FakeRelay relay("m1", {true, true, 3, 11});
  BattlePlayer ana(relay, "ana");
  console::Capture capture;
  relay.send_battle("ana", session_battle_config(ana.rig, "ana", "bia", "ana", ROUND_MS));
  ASSERT_TRUE(ana.battle());
  for (const Press& press : SCRIPT) ana.press_at(press.key, press.at);

  ComboEngine guest(ana.rig.graph, ana.rig.map);
  CpuProfile profile;
  for (const auto* m : ana.rig.graph->selectable_moves()) profile.moves.push_back(m->id);
  profile.timing_sigma_ms = 30.0;
  profile.hold_beats = {2.0, 3.0};
  profile.start_delay_beats = 0.5;
  CpuDancer dancer(guest, profile, 5);
  std::int64_t seq = 0;
  auto from_bia = [&](Json p) { return stamped(std::move(p), "bia", ++seq); };
  Json last_good;
  auto segment_at = [](double beat, const char* move = "six") {
    return Json{{"kind", "segment"}, {"move", move}, {"beat", beat}, {"entry", 0.5}, {"blend", 0.25},
                {"loop", false},     {"cause", 0}};
  };
  auto with = [](Json p, const char* key, Json value) {
    p[key] = std::move(value);
    return p;
  };
  const std::vector<std::function<Json(double)>> bad = {
      [&](double b) { return stamped(segment_at(b), "ana", 3); },
      [&](double b) { return stamped(segment_at(b), "bia", 0); },
      [&](double b) { return stamped(segment_at(b), "bia", 10000); },
      [&](double) { return stamped(with(last_good, "entry", 0.125), "bia", json::get_int(last_good, "sequence")); },
      [&](double b) { return stamped(segment_at(b), "bia", ++seq, "m0"); },
      [&](double b) { return stamped(segment_at(b), "cid", ++seq); },
      [&](double b) { return from_bia(with(segment_at(b), "beat", NaN)); },
      [&](double b) { return from_bia(with(segment_at(b), "beat", 1e9)); },
      [&](double) { return from_bia(segment_at(5.0)); },  // inside the host's round
      [&](double b) { return from_bia(with(segment_at(b), "entry", NaN)); },
      [&](double b) { return from_bia(with(segment_at(b), "blend", NaN)); },
      [&](double) { return from_bia(BattlePacket::request("toprock", "", "neutral", NaN, 1.0, 1)); },
      [&](double b) { return from_bia(with(BattlePacket::request("toprock", "", "neutral", b, 1.0, 1), "timeMs", NaN)); },
  };
  std::size_t next_bad = 0;
  bool result_sent = false;
  for (int f = 0; ana.session()._battle_round != 2 && f < 60 * 26; ++f) {
    ana.frame();
    const double beat = ana.rig.music.current_beat();
    Json batch = Json::array();
    if (beat >= ROUND && beat < 2.0 * ROUND) {
      if (guest.event_log.empty()) {
        guest.reset(ROUND);
        dancer.reset(ROUND);
      }
      if (auto c = dancer.tick(beat)) {
        batch.push_back(from_bia(BattlePacket::request(*c, c->action, c->modifier, c->direction, ana.rig.map.beat_to_time(beat))));
        batch.push_back(from_bia(BattlePacket::decision(*c)));
      }
      guest.advance(beat);
      for (const auto& e : guest.drain_events()) {
        if (const auto* m = event_as<MoveStartEvent>(e)) {
          batch.push_back(from_bia(BattlePacket::segment(*m)));
          last_good = batch.back();
        }
      }
      if (f % 20 == 0 && !last_good.is_null() && next_bad < bad.size()) {
        batch.push_back(from_bia(BattlePacket::snapshot(beat)));
        batch.push_back(bad[next_bad++](std::min(beat + 0.5, 2.0 * ROUND - 0.5)));
        batch.push_back(from_bia(BattlePacket::snapshot(beat)));
      }
    } else if (beat >= 2.0 * ROUND - 0.1 && !result_sent) {
      guest.advance(2.0 * ROUND);
      batch.push_back(from_bia(BattlePacket::result(guest.score().total)));
      result_sent = true;
    }
    if (!batch.empty()) relay.deliver_raw("ana", batch);
    relay.deliver();
  }
  ASSERT_EQ(next_bad, bad.size());
  ASSERT_EQ(ana.session()._battle_round, 2) << "the host's battle stopped";

  const auto lines = battle_lines(capture);
  EXPECT_EQ(lines.size(), bad.size());
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("[batalha] pacote recusado: ", 0), 0u) << line;
  EXPECT_GT(ana.battle()->remote_applied, 0) << "the good segments played";

  // The opponent's score from its good requests alone; the page told; one result of the host.
  EXPECT_GT(guest.score().total, 0.0);
  EXPECT_EQ(ana.session()._battle_remote_score, guest.score().total);
  EXPECT_EQ(ana.finished_calls(), 1);
  EXPECT_EQ(relay.sent_of("ana", "result").size(), 1u);
}

}  // namespace
}  // namespace zel::test
