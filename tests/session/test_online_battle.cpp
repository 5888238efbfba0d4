// Two players battling over the page's relay, each game in-process with its own services,
// battle and engine on one catalog and track at a fixed step: the relay stamps, duplicates,
// reorders and echoes; both rounds are played, each side sends one result, and each side's
// recomputed opponent score equals the opponent's own result. Then a hostile peer in the
// guest's place.
//
// BattleSide plays the training scene's part in the battle with the smallest driver that
// uses every piece: a CPU dancer presses the player's commands, every packet goes out through
// the services and is kept by the battle, the opponent's round is pulled from the battle
// behind the buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "rules/cpu_dancer.hpp"
#include "session/battle_packet.hpp"
#include "session/battle_round.hpp"
#include "session/player_services.hpp"
#include "session/web_player_platform.hpp"
#include "session/battle_fixture.hpp"
#include "support/fake_relay.hpp"

namespace zel {
namespace {

using test::BattleWorld;
using test::FakeRelay;
using test::moves_of;

// Plays whole matches at a fixed step and compares what one side sent with what the other rebuilt
// from packets. Config and packet batches reach a BattleSide through the signals of its services;
// its frame() then either dances the round it owns and sends packets, or pulls the other side's
// segments. The test loops call frame() first and relay.deliver() after it, until round 2 marks
// the match as finished. In the last test the guest is a loop that builds its own packets around a
// real engine.
constexpr double FRAME_S = 1.0 / 60.0;

// Both sides and the scripted guest share this profile, so their dances differ by seed and not by
// settings.
CpuProfile dancer_profile(const MoveGraph& graph) {
  CpuProfile p;
  for (const auto* m : graph.selectable_moves()) p.moves.push_back(m->id);
  p.timing_sigma_ms = 35.0;
  p.hold_beats = {2.0, 4.0};
  p.start_delay_beats = 0.5;
  return p;
}

// The signal handlers capture this, so an instance has to stay where it was built. The world is
// held by reference and has to outlive it.
struct BattleSide {
  BattleSide(FakeRelay& relay, const std::string& uid, const BattleWorld& world, std::uint64_t seed)
      : uid(uid), w(world), seed(seed) {
    services.battle_changed.connect([this](const Json& config) {
      // The old battle goes first, so an empty config, or one that configure refuses, leaves no
      // battle at all and frame() returns at once.
      battle.reset();
      if (config.empty()) return;
      BattleRound b;
      if (b.configure(config, *w.graph, w.map)) battle.emplace(std::move(b));
    });
    services.battle_events_received.connect([this](const Json& batch) {
      if (battle) battle->add(batch);
    });
    // Connected after the handlers above, so nothing that comes in through the platform can
    // precede its listener.
    services.connect_platform(std::make_unique<WebPlayerPlatform>(relay.join(uid)));
    engine = std::make_unique<ComboEngine>(w.graph, w.map);
  }

  // The range test comes before is_mine because round is -1 before the match and after a restart,
  // and 2 once both rounds are over.
  bool mine() const { return battle && (round == 0 || round == 1) && battle->is_mine(round); }

  // Needs a battle, which frame() has checked before it gets here. The kept copy is what
  // replay_for later rebuilds this side's own round from.
  void send(const Json& packet) {
    services.send_battle_event(packet);
    battle->keep_sent(packet);
  }

  // Handles a change of round before playing, so the old round is closed with its result before
  // the new one is entered.
  void frame(double visual_beat) {
    if (!battle || finished) return;
    const int current = battle->round_at(visual_beat);
    if (current != round) {
      if (round >= 0 && battle->is_mine(round)) {
        // The last frame inside a round can stop up to a sixtieth of a second short of its end.
        // Advancing to the exact end makes the result cover the full round.
        engine->advance(battle->round_end(round));
        send(BattlePacket::result(engine->score().total));
      }
      round = current;
      if (round == 2) {
        // The opponent's total is computed here from the stored packets, up to the end of the
        // second round, and not read from the result packet the opponent sent.
        opponent_score =
            battle->replay_for(battle->config.other_uid, w.graph, w.map, 2.0 * battle->round_beats)->score().total;
        finished = true;
        return;
      }
      enter(visual_beat);
    }
    if (mine()) {
      const double end = battle->round_end(round);
      // Neither the dancer nor the engine is driven past the round's end, however late the frame
      // falls.
      const double input = std::min(visual_beat, end);
      if (visual_beat < end) {
        // The dancer acts before the engine advances to the same beat, so a command pressed in
        // this frame is part of what the engine then plays.
        if (auto c = dancer->tick(input)) {
          const double song_time = w.map.beat_to_time(input);
          send(BattlePacket::request(*c, c->action, c->modifier, c->direction, song_time));
          send(BattlePacket::decision(*c));
        }
      }
      engine->advance(input);
      for (const auto& e : engine->drain_events()) {
        if (const auto* m = event_as<MoveStartEvent>(e); m && visual_beat < end) {
          presented.emplace_back(m->move_id, m->beat);
          send(BattlePacket::segment(*m));
        }
      }
    } else {
      const double start = battle->round_start(round);
      // The opponent is shown buffer_beats late, but never from before the round. With a start of
      // 64 and a buffer of 2 beats, visual beat 65 gives 64 and visual beat 70 gives 68.
      const double remote = std::max(start, visual_beat - battle->buffer_beats);
      for (auto& s : battle->pull_segments(remote, *w.graph)) {
        // A pulled segment that starts before this round is left out of the record.
        if (s->beat >= start) played.push_back(s);
      }
    }
  }

  // Starts the round afresh, or rebuilds it from kept packets when it is entered late. With a
  // start of 64, entry at 64.02 is a normal one, while entry at 70 in one's own round, with
  // packets stored, replaces the engine with a replay up to beat 70.
  void enter(double visual_beat) {
    const double start = battle->round_start(round);
    engine->reset(start);
    if (mine() && visual_beat > start + 0.5 && battle->has_packets()) {
      engine = battle->replay_for(uid, w.graph, w.map, visual_beat);
      // The replayed segments were already sent before the restart. Left in the queue, they would
      // go out again in this same frame.
      engine->drain_events();
      if (before_restart) {
        // The old engine is brought to the same beat before the two are compared. The test for a
        // non-empty list keeps two engines without commands from counting as a match.
        before_restart->advance(visual_beat);
        rebuilt_equal = engine->score() == before_restart->score() &&
                        commands(*engine) == commands(*before_restart) && !commands(*engine).empty();
        before_restart.reset();
      }
    }
    // Built after any replacement of the engine, since it works on the engine it is given. The
    // seed differs by side and round: side 1 uses 11 and 12, side 2 uses 21 and 22.
    dancer = std::make_unique<CpuDancer>(*engine, dancer_profile(*w.graph), seed * 10 + std::uint64_t(round + 1));
    // On a late entry the dancer starts from the current beat, so it does not press again for the
    // part already rebuilt.
    dancer->reset(std::max(start, visual_beat));
  }

  // What the scene's restart does to the battle: the round is entered again next frame.
  void restart() {
    before_restart = std::move(engine);
    engine = std::make_unique<ComboEngine>(w.graph, w.map);
    dancer.reset();
    // Makes the next frame see a change of round. Being below zero, it also keeps that frame from
    // sending a result for the round left halfway.
    round = -1;
  }

  // Renders the logged commands as action@beat. std::to_string writes six decimals, so beats are
  // compared to that precision.
  static std::vector<std::string> commands(const ComboEngine& e) {
    std::vector<std::string> out;
    for (const auto& ev : e.event_log) {
      if (const auto* c = event_as<CommandEvent>(ev)) out.push_back(c->action + "@" + std::to_string(c->beat));
    }
    return out;
  }

  std::string uid;
  const BattleWorld& w;
  std::uint64_t seed;
  PlayerServices services;
  std::optional<BattleRound> battle;
  std::unique_ptr<ComboEngine> engine;
  std::unique_ptr<CpuDancer> dancer;
  int round = -1;
  bool finished = false;
  double opponent_score = 0.0;
  std::vector<std::pair<std::string, double>> presented;  // own segments sent
  std::vector<Ref<MoveStartEvent>> played;                // the opponent's, played here
  std::unique_ptr<ComboEngine> before_restart;
  // Empty until a rebuild has been compared, which lets the test tell a missing rebuild from a
  // wrong one.
  std::optional<bool> rebuilt_equal;
};

// Gives -1 when no result was sent or it has no score, so the checks for a score above zero fail
// in both cases.
double result_of(const FakeRelay& relay, const std::string& uid) {
  const auto results = relay.sent_of(uid, "result");
  return results.empty() ? -1.0 : json::get_num(results[0], "score", -1.0);
}

struct MatchCase {
  const char* name;
  const char* catalog = "v6";
  double round_ms = 30000.0;
  double buffer_ms = 650.0;
  FakeRelay::Options relay;
  // An empty uid means nobody restarts. Otherwise the beat has to fall inside that player's own
  // round and over half a beat past its start, or no rebuild takes place and rebuilt_equal stays
  // empty.
  const char* restart_uid = "";
  double restart_beat = 0.0;
  // GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
  friend void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }
};

class OnlineBattle : public ::testing::TestWithParam<MatchCase> {};

TEST_P(OnlineBattle, BothRoundsPlayAndEachSideRecomputesTheOthersResult) {
  const MatchCase& c = GetParam();
  const BattleWorld w = BattleWorld::shipped(c.catalog);
  console::Capture capture;
  FakeRelay relay("m1", c.relay);
  BattleSide ana(relay, "ana", w, 1);
  BattleSide bia(relay, "bia", w, 2);
  relay.send_battle("ana", test::battle_config(w, "ana", "bia", "ana", c.round_ms, c.buffer_ms));
  relay.send_battle("bia", test::battle_config(w, "bia", "ana", "ana", c.round_ms, c.buffer_ms));
  ASSERT_TRUE(ana.battle && bia.battle);
  const double round_beats = ana.battle->round_beats;

  BattleSide* restarting = std::string(c.restart_uid) == "ana" ? &ana : std::string(c.restart_uid) == "bia" ? &bia : nullptr;
  bool restarted = false;
  // Starts half a second before song time zero. The cap of 7200 frames is 120 seconds of song,
  // twice the length of two 30-second rounds, so a match that never finishes fails instead of
  // hanging.
  for (int f = -30; !(ana.finished && bia.finished) && f < 60 * 120; ++f) {
    const double beat = w.map.time_to_beat(f * FRAME_S);
    ana.frame(beat);
    bia.frame(beat);
    if (restarting && !restarted && beat >= c.restart_beat) {
      restarting->restart();
      restarted = true;
    }
    relay.deliver();
  }
  ASSERT_TRUE(ana.finished && bia.finished);

  EXPECT_EQ(relay.sent_of("ana", "result").size(), 1u);
  EXPECT_EQ(relay.sent_of("bia", "result").size(), 1u);
  EXPECT_GT(result_of(relay, "ana"), 0.0);
  EXPECT_GT(result_of(relay, "bia"), 0.0);
  // Compared without tolerance: the replay has to give exactly the total the opponent's live
  // engine reached.
  EXPECT_EQ(ana.opponent_score, result_of(relay, "bia"));
  EXPECT_EQ(bia.opponent_score, result_of(relay, "ana"));
  EXPECT_GE(relay.sent_of("ana", "request").size(), 8u);
  EXPECT_GE(relay.sent_of("bia", "request").size(), 8u);

  // Each side played the other's segments in the order they were danced, none twice; only the
  // last ones, due after the round's end behind the buffer, never came.
  for (const auto* pair : {&ana, &bia}) {
    const BattleSide& side = *pair;
    const BattleSide& other = &side == &ana ? bia : ana;
    const auto played = moves_of(side.played);
    // This has to stop the test, because std::equal below takes no end for the second range and
    // would read past it if more was played than presented.
    ASSERT_LE(played.size(), other.presented.size()) << side.uid;
    EXPECT_TRUE(std::equal(played.begin(), played.end(), other.presented.begin())) << side.uid;
    // Ana dances the first round and bia the second, so their rounds end at one and two times
    // round_beats.
    const double other_end = (&other == &ana ? 1.0 : 2.0) * round_beats;
    std::size_t due = 0;
    // Counts the segments that come out from behind the buffer before the round ends, with a 0.05
    // beat margin. With an end of 64 and a buffer of 2 the limit is 61.95: a segment at 61.9 has
    // to be played, one at 61.97 may be missing.
    for (const auto& [move, beat] : other.presented) due += beat < other_end - side.battle->buffer_beats - 0.05 ? 1 : 0;
    EXPECT_GE(played.size(), due) << side.uid;
    EXPECT_EQ(side.battle->remote_applied, static_cast<int>(played.size())) << side.uid;
  }
  if (restarting) {
    ASSERT_TRUE(restarting->rebuilt_equal.has_value()) << "the round was not rebuilt";
    EXPECT_TRUE(*restarting->rebuilt_equal);
  }
  // A normal match says nothing of its packets.
  for (const std::string& line : capture.lines()) EXPECT_EQ(line.find("[batalha]"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Matches, OnlineBattle,
    ::testing::Values(MatchCase{"IntentRulesOverAnEchoingDuplicatingReorderingRelay"},
                      MatchCase{"LegacyRulesTwentySecondRoundsNoBuffer", "v5", 20000.0, 0.0},
                      MatchCase{"PlainRelay", "v6", 30000.0, 650.0, {false, false, 0, 1}},
                      MatchCase{"LongBuffer", "v6", 30000.0, 10000.0, {true, true, 2, 7}},
                      MatchCase{"HostRestartsInItsRound", "v6", 30000.0, 650.0, {}, "ana", 20.0},
                      MatchCase{"GuestRestartsInItsRound", "v6", 30000.0, 650.0, {true, true, 3, 5}, "bia", 70.0}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// The guest's place taken by a peer that sends, past the relay's stamping, one packet of each
// bad kind between good ones during its round. The good part of its stream is a real round
// played on an engine of its own.
TEST(OnlineBattle, AHostilePeerCanNeitherStopTheBattleNorSteerIt) {
  const BattleWorld w = BattleWorld::shipped("v6");
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  console::Capture capture;
  FakeRelay relay("m1", {true, true, 3, 11});
  BattleSide ana(relay, "ana", w, 1);
  relay.send_battle("ana", test::battle_config(w, "ana", "bia", "ana"));
  ASSERT_TRUE(ana.battle);
  const double round_beats = ana.battle->round_beats;

  ComboEngine guest(w.graph, w.map);
  CpuDancer dancer(guest, dancer_profile(*w.graph), 77);
  std::int64_t seq = 0;
  // Takes the next sequence number for each packet, so accepted packets and those refused for
  // their content share one unbroken count.
  auto from_bia = [&](Json p) { return test::stamped(std::move(p), "bia", ++seq); };
  std::vector<std::pair<std::string, double>> good_segments;
  Json last_good;

  auto segment_at = [](double beat) {
    return Json{{"kind", "segment"}, {"move", "footwork_1"}, {"beat", beat}, {"entry", 0.5},
                {"blend", 0.25},     {"loop", false},       {"cause", 0}};
  };
  auto with = [](Json p, const char* key, Json value) {
    p[key] = std::move(value);
    return p;
  };
  // Each takes its place in the stream, between good packets, one per injection.
  std::vector<std::function<Json(double)>> bad = {
      [&](double b) { return test::stamped(segment_at(b), "ana", 3); },
      [&](double b) { return test::stamped(segment_at(b), "bia", 0); },
      [&](double b) { return test::stamped(segment_at(b), "bia", 10000); },
      [&](double) { return test::stamped(with(last_good, "entry", 0.125), "bia", json::get_int(last_good, "sequence")); },
      [&](double b) { return test::stamped(segment_at(b), "bia", ++seq, "m0"); },
      [&](double b) { return test::stamped(segment_at(b), "cid", ++seq); },
      [&](double b) { return from_bia(with(segment_at(b), "beat", NaN)); },
      [&](double b) { return from_bia(with(segment_at(b), "beat", 1e9)); },
      [&](double) { return from_bia(segment_at(20.0)); },
      [&](double b) { return from_bia(with(segment_at(b), "entry", NaN)); },
      [&](double b) { return from_bia(with(segment_at(b), "blend", NaN)); },
      [&](double) { return from_bia(BattlePacket::request("toprock", "", "neutral", NaN, 1.0, 1)); },
      [&](double b) {
        // Overwritten after the packet is built, so the time is its only bad field.
        Json r = BattlePacket::request("toprock", "", "neutral", b, 1.0, 1);
        r["timeMs"] = NaN;
        return from_bia(r);
      },
  };
  // Stored, no line: clamped or skipped when played.
  std::vector<std::pair<std::function<Json(double)>, std::string>> odd = {
      {[&](double b) { return from_bia(with(segment_at(b), "entry", -5.0)); }, "entry -5"},
      {[&](double b) { return from_bia(with(segment_at(b), "entry", 1e9)); }, "entry 1e9"},
      {[&](double b) { return from_bia(with(segment_at(b), "move", "moonwalk")); }, "unknown move"},
  };

  std::size_t next_bad = 0, next_odd = 0;
  bool result_sent = false;
  std::vector<std::string> odd_played;
  for (int f = 0; !ana.finished && f < 60 * 120; ++f) {
    const double beat = w.map.time_to_beat(f * FRAME_S);
    ana.frame(beat);
    Json batch = Json::array();
    if (beat >= round_beats && beat < 2.0 * round_beats) {
      // An empty log means the guest has not begun, so its engine and dancer are both set to the
      // start of the second round.
      if (guest.event_log.empty()) {
        guest.reset(round_beats);
        dancer.reset(round_beats);
      }
      if (auto c = dancer.tick(beat)) {
        batch.push_back(from_bia(BattlePacket::request(*c, c->action, c->modifier, c->direction, w.map.beat_to_time(beat))));
        batch.push_back(from_bia(BattlePacket::decision(*c)));
      }
      guest.advance(beat);
      for (const auto& e : guest.drain_events()) {
        if (const auto* m = event_as<MoveStartEvent>(e)) {
          good_segments.emplace_back(m->move_id, m->beat);
          batch.push_back(from_bia(BattlePacket::segment(*m)));
          // Kept with its stamp, so one of the bad packets can reuse its sequence number with a
          // different entry.
          last_good = batch.back();
        }
      }
      // Waits for a good segment because one injection alters a copy of it. Thirteen bad packets
      // and three odd ones take sixteen turns 40 frames apart, about 10 seconds from first to
      // last.
      if (f % 40 == 0 && !last_good.is_null()) {
        batch.push_back(from_bia(BattlePacket::snapshot(beat)));
        if (next_bad < bad.size()) {
          batch.push_back(bad[next_bad++](beat + 0.5));
        } else if (next_odd < odd.size()) {
          batch.push_back(odd[next_odd].first(beat + 0.5));
          // The odd packet is recorded under its label, at the beat it was sent with, so the
          // checks below can find it again.
          good_segments.emplace_back(odd[next_odd++].second, beat + 0.5);
        }
        batch.push_back(from_bia(BattlePacket::snapshot(beat)));
      }
    } else if (beat >= 2.0 * round_beats && !result_sent) {
      // Completes the guest's round to its exact end before its total is read, as a BattleSide
      // does.
      guest.advance(2.0 * round_beats);
      batch.push_back(from_bia(BattlePacket::result(guest.score().total)));
      result_sent = true;
    }
    if (!batch.empty()) relay.deliver_raw("ana", batch);
    relay.deliver();
  }
  // Were some packets never injected, the counts below would prove less than they seem to.
  ASSERT_EQ(next_bad, bad.size());
  ASSERT_EQ(next_odd, odd.size());
  ASSERT_TRUE(ana.finished) << "the battle stopped";

  std::vector<std::string> refused;
  for (const std::string& line : capture.lines()) {
    if (line.find("[batalha]") != std::string::npos) refused.push_back(line);
  }
  // One line for each bad packet also shows that the odd ones and the good ones caused none.
  EXPECT_EQ(refused.size(), bad.size());
  for (const std::string& line : refused) EXPECT_EQ(line.rfind("[batalha] pacote recusado: ", 0), 0u) << line;

  // The opponent's score from its good requests alone, and the host's one result.
  EXPECT_GT(guest.score().total, 0.0);
  EXPECT_EQ(ana.opponent_score, guest.score().total);
  EXPECT_EQ(relay.sent_of("ana", "result").size(), 1u);

  // The good segments played in order; the odd ones clamped, the unknown move left out.
  std::vector<std::pair<std::string, double>> expected;
  for (const auto& [move, beat] : good_segments) {
    if (move == "unknown move") continue;
    // Labels that begin with "entry" stand for segments of footwork_1. The unknown move was
    // skipped above because it is not expected to play.
    expected.emplace_back(move.rfind("entry", 0) == 0 ? "footwork_1" : move, beat);
  }
  const auto played = moves_of(ana.played);
  ASSERT_LE(played.size(), expected.size());
  EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
  // Up to three of the last segments may still be behind the buffer when the round ends.
  EXPECT_GE(played.size() + 3, expected.size());
  std::vector<double> odd_entries;
  for (const auto& s : ana.played) {
    for (const auto& [move, beat] : good_segments) {
      if (beat == s->beat && move.rfind("entry", 0) == 0) odd_entries.push_back(s->anim_offset_beats);
    }
  }
  // The entry of -5 is raised to 0, and the entry of 1e9 is lowered to the length of the move.
  EXPECT_EQ(odd_entries, (std::vector<double>{0.0, w.graph->get_move("footwork_1")->duration_beats}));
}

}  // namespace
}  // namespace zel
