// The battle as this game holds it: which configurations it accepts, which packets it keeps,
// refuses (with one console line) or drops silently, how the opponent's segments come out, and
// the rebuild of a round from a player's own requests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "core/console.hpp"
#include "rules/avatar_config.hpp"
#include "session/battle_packet.hpp"
#include "session/battle_round.hpp"
#include "session/battle_fixture.hpp"

namespace zel {
namespace {

using test::battle_config;
using test::BattleWorld;
using test::stamped;
using test::moves_of;

// Both values go into Json objects built in memory and into plain arguments, to check that a
// number which is not finite is refused or falls back to a fixed result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
// Refusal lines are matched on this prefix at position 0, so the reason printed after it can be
// reworded without breaking the packet cases.
constexpr const char* REFUSED = "[batalha] pacote recusado: ";

// The shipped world is loaded once, on first use, and shared by every test here, including the
// engines that run on its graph. A test that changed it would affect the ones after it.
const BattleWorld& world() {
  static const BattleWorld w = BattleWorld::shipped("v6");
  return w;
}

// "ana" hosts (round 0, beats 0..45) against "bia" (round 1, beats 45..90), seen by `me`.
BattleRound battle_of(const std::string& me = "ana") {
  // "ana" is the host in both views, so battle_of("bia") gives the guest's side of the same
  // battle. A refused configuration is reported with EXPECT, which does not stop the test, and the
  // round then comes back unconfigured.
  BattleRound b;
  const std::string other = me == "ana" ? "bia" : "ana";
  EXPECT_TRUE(b.configure(battle_config(world(), me, other, "ana"), *world().graph, world().map));
  return b;
}

// Only the body of a packet is built here. stamped() adds the envelope of match, uid and sequence,
// and entry and blend are in beats of the move.
Json segment(const std::string& move, double beat, double entry = 0.5, double blend = 0.25) {
  return {{"kind", "segment"}, {"move", move}, {"beat", beat}, {"entry", entry},
          {"blend", blend},    {"loop", false}, {"cause", 1}};
}

Json request(double beat, const std::string& action = "toprock", double time_ms = 1000.0) {
  return {{"kind", "request"}, {"action", action}, {"modifier", ""}, {"direction", "neutral"},
          {"beat", beat},      {"timeMs", time_ms}, {"cause", 1}};
}

// The flag exists so that two decisions can differ in content while everything else is equal, as
// the case of a reused sequence needs.
Json decision(bool accepted = false) {
  return {{"kind", "decision"}, {"beat", 46.0}, {"cause", 1}, {"accepted", accepted}, {"move", "toprock_cmu_02"}};
}

// ---------------------------------------------------------------------------------------------
// Configuration

struct ConfigCase {
  const char* name;
  const char* key;
  // An empty key without erase leaves the configuration as built, and a null value there is not
  // written.
  Json value;  // null with erase: the key is taken out
  bool erase = false;
  bool accepted = false;
  bool legacy_graph = false;
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

class BattleConfigChecks : public ::testing::TestWithParam<ConfigCase> {};

// Each case departs from a valid configuration in one key, or in the graph it is checked against,
// so a wrong result points at a single rule.
TEST_P(BattleConfigChecks, AcceptOrRefuse) {
  const ConfigCase& c = GetParam();
  static const BattleWorld legacy = BattleWorld::shipped("v5");
  const BattleWorld& w = c.legacy_graph ? legacy : world();
  Json config = battle_config(w, "ana", "bia", "ana");
  if (c.erase) {
    config.erase(c.key);
  } else if (*c.key) {
    config[c.key] = c.value;
  }
  BattleRound b;
  EXPECT_EQ(b.configure(config, *w.graph, w.map), c.accepted);
  EXPECT_EQ(b.configured(), c.accepted);
  // A refusal has to leave the round as if never configured. The configuration as built also gives
  // 45 beats, so it is mostly is_mine(0) that tells the two apart: it would be true for the host
  // "ana" had her configuration been kept.
  if (!c.accepted) {
    EXPECT_EQ(b.round_beats, BattleRound::DEFAULT_ROUND_BEATS);
    EXPECT_FALSE(b.is_mine(0));
  }
}

// Limits come in pairs around the edge: a round of 999 ms is refused and 1000 taken, a buffer of
// 10000 ms is taken and 10001 refused. Rows that stop after the value keep the default accepted =
// false.
std::vector<ConfigCase> config_cases() {
  std::vector<ConfigCase> cases = {
      {"as built", "", nullptr, false, true},
      {"bpm off by 0.01", "bpm", 90.01},
      {"bpm as text", "bpm", "90"},
      {"intent rules on a legacy graph", "engine", "intent_v1", false, false, true},
      {"legacy rules on an intent graph", "engine", ""},
      {"protocol 2", "protocol", 2},
      {"another catalog", "catalog", "moves_v5"},
      {"another rules version", "rulesVersion", "0.2.0"},
      {"another track", "audio", "final_freeze_frame"},
      {"three beats a bar", "beatsPerBar", 3},
      {"offset 1 ms", "offsetMs", 1.0},
      {"round 0", "roundMs", 0.0},
      {"round -1", "roundMs", -1.0},
      {"round 999", "roundMs", 999.0},
      {"round NaN", "roundMs", NaN},
      {"round infinite", "roundMs", INF},
      {"round 1e12", "roundMs", 1e12},
      {"round as text", "roundMs", "30000"},
      {"buffer -1", "bufferMs", -1.0},
      {"buffer 10001", "bufferMs", 10001.0},
      {"buffer NaN", "bufferMs", NaN},
      {"empty uid", "uid", ""},
      {"empty other uid", "otherUid", ""},
      {"uid is the other uid", "otherUid", "ana"},
      {"a third host", "hostUid", "cid"},
      {"uid not a text", "uid", 7},
      {"round 1000", "roundMs", 1000.0, false, true},
      {"round 600000", "roundMs", 600000.0, false, true},
      {"buffer 0", "bufferMs", 0.0, false, true},
      {"buffer 10000", "bufferMs", 10000.0, false, true},
      {"protocol 1.0", "protocol", 1.0, false, true},
      {"guest hosts", "hostUid", "bia", false, true},
      {"numeric match id", "id", 7, false, true},
  };
  // ConfigCase holds the key as a plain C string, so the entries of REQUIRED must be
  // null-terminated and outlive the cases, as string literals do.
  for (std::string_view key : BattleConfig::REQUIRED) {
    cases.push_back({"missing key", key.data(), nullptr, true, false});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, BattleConfigChecks, ::testing::ValuesIn(config_cases()),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores. The index keeps repeated names apart, so the second row
                           // becomes "bpm_off_by_0_01_bpm_1".
                           std::string name = std::string(info.param.name) + "_" + info.param.key;
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name + "_" + std::to_string(info.index);
                         });

TEST(BattleRound, RoundAndBufferBecomeBeatsOfTheTrack) {
  BattleRound fresh;
  EXPECT_EQ(fresh.round_beats, 45.0);
  EXPECT_EQ(fresh.buffer_beats, 0.975);
  BattleRound b = battle_of();
  EXPECT_DOUBLE_EQ(b.round_beats, 45.0);   // 30 s at 90 bpm
  EXPECT_DOUBLE_EQ(b.buffer_beats, 0.975);  // 650 ms at 90 bpm
  // Configuring the same object again replaces both values: 20 s at 1.5 beats a second is 30
  // beats. A buffer of 0 is kept as 0 and does not fall back to the default 0.975.
  ASSERT_TRUE(b.configure(battle_config(world(), "ana", "bia", "ana", 20000.0, 0.0), *world().graph, world().map));
  EXPECT_DOUBLE_EQ(b.round_beats, 30.0);
  EXPECT_EQ(b.buffer_beats, 0.0);
}

TEST(BattleRound, RoundsBelongToTheHostThenTheGuest) {
  const BattleRound host = battle_of("ana");
  const BattleRound guest = battle_of("bia");
  const BattleRound none;
  // Round -1 is the time before the battle and 2 the time after it; neither belongs to a player,
  // and an unconfigured round owns nothing at all.
  for (int r : {-1, 0, 1, 2}) {
    EXPECT_EQ(host.is_mine(r), r == 0) << r;
    EXPECT_EQ(guest.is_mine(r), r == 1) << r;
    EXPECT_FALSE(none.is_mine(r)) << r;
  }
  // Rounds are half-open here: 44.999 is still round 0 while 45.0 is already round 1, and 90.0 is
  // past the end. NaN counts as before the start, so a bad clock reading begins no round.
  const std::pair<double, int> beats[] = {{-0.5, -1}, {-1e300, -1}, {NaN, -1}, {0.0, 0},     {44.999, 0},
                                          {45.0, 1},  {89.99, 1},   {90.0, 2}, {1e300, 2}, {INF, 2}};
  for (const auto& [beat, round] : beats) EXPECT_EQ(host.round_at(beat), round) << beat;
}

TEST(BattleRound, AvatarsArePublicBasesElseTheMentor) {
  AvatarConfig::reset_catalog();
  AvatarLook modular = AvatarConfig::defaults("bboy_modular");
  // The skin is switched to one that differs from the default. Without that, a look that was
  // ignored would give the same appearance as a look that was applied.
  modular.skin = modular.skin == "pele_1" ? "pele_2" : "pele_1";
  const Json modular_look = modular.to_dict();
  Json other_base_look = AvatarConfig::defaults("bgirl_modular").to_dict();
  Json alias_look = modular_look;
  // The look names its base by an alias while the avatar uses the id. It must still count as the
  // same base, unlike other_base_look, which is replaced by the defaults.
  alias_look["base"] = "modular_bboy";
  struct Case {
    const char* name;
    Json avatar;  // null: absent
    Json look;    // null: absent
    std::string id;
    std::optional<AvatarLook> appearance;
  } cases[] = {
      {"absent", nullptr, nullptr, "tavico", std::nullopt},
      {"the mentor", "tavico", modular_look, "tavico", std::nullopt},
      {"not a text", 42, nullptr, "tavico", std::nullopt},
      {"unknown base", "robot", nullptr, "tavico", std::nullopt},
      {"review-only base", "builder_feminino", nullptr, "tavico", std::nullopt},
      {"premade ignores the look", "bgirl", modular_look, "bgirl", AvatarConfig::defaults("bgirl")},
      {"premade by its alias", "morvello", nullptr, "bboy", AvatarConfig::defaults("bboy")},
      {"modular with its look", "bboy_modular", modular_look, "bboy_modular", modular},
      {"modular with a look named by alias", "bboy_modular", alias_look, "bboy_modular", modular},
      {"modular with another base's look", "bboy_modular", other_base_look, "bboy_modular",
       AvatarConfig::defaults("bboy_modular")},
      {"modular with a look that is no object", "bboy_modular", "look", "bboy_modular",
       AvatarConfig::defaults("bboy_modular")},
  };
  for (const Case& c : cases) {
    // Each avatar is tried on the host and on the guest, and the other side must stay on the
    // mentor, so swapped sides cannot pass.
    for (int round : {0, 1}) {
      Json config = battle_config(world(), "ana", "bia", "ana");
      if (!c.avatar.is_null()) config[round == 0 ? "hostAvatar" : "guestAvatar"] = c.avatar;
      if (!c.look.is_null()) config[round == 0 ? "hostLook" : "guestLook"] = c.look;
      BattleRound b;
      ASSERT_TRUE(b.configure(config, *world().graph, world().map));
      EXPECT_EQ(b.avatar_for_round(round), c.id) << c.name << " round " << round;
      EXPECT_EQ(b.appearance_for_round(round), c.appearance) << c.name << " round " << round;
      EXPECT_EQ(b.avatar_for_round(1 - round), "tavico") << c.name << " round " << round;
    }
  }
}

TEST(BattleRound, TheModeLineCountsDownThenNamesWhoseRoundItIs) {
  struct Case {
    double bpm;
    int round;
    bool mine;
    double countdown;
    const char* text;
  } cases[] = {
      {90.0, -1, false, 3.7, "90 BPM · INÍCIO EM 3"},
      {95.5, -1, true, 0.0, "96 BPM · INÍCIO EM 0"},
      {90.0, -1, false, NaN, "90 BPM · INÍCIO EM 0"},
      {89.6, 0, true, 9.0, "90 BPM · 1/2 · SEU ROUND"},
      {90.0, 0, false, 0.0, "90 BPM · 1/2 · ROUND DO ADVERSÁRIO"},
      {90.0, 1, true, 0.0, "90 BPM · 2/2 · SEU ROUND"},
      {90.0, 1, false, 0.0, "90 BPM · 2/2 · ROUND DO ADVERSÁRIO"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BattleRound::mode_text(c.bpm, c.round, c.mine, c.countdown), c.text) << c.bpm << " " << c.round;
  }
}

TEST(BattleRound, TheReportCountsTheOpponentsSegmentsPlayed) {
  BattleRound b = battle_of("ana");
  b.add(Json::array({stamped(segment("footwork_1", 46.0), "bia", 1), stamped(segment("windmill", 48.0), "bia", 2)}));
  // At beat 47 only the segment at 46 is due. The one at 48 stays queued, so the report counts 1
  // and not the 2 received.
  b.pull_segments(47.0, *world().graph);
  const Json report = b.report(1, false, 123.5, -12.0);
  // The comparison is on the dumped text, so the order of the keys and the form of the numbers are
  // fixed along with the values.
  EXPECT_EQ(json::dump(report), R"({"round":1,"mine":false,"remote_segments":1,"remote_replay_score":123.5,"drift_ms":-12.0})");
}

// ---------------------------------------------------------------------------------------------
// Packets

TEST(BattlePacket, KeysWriteTheSequenceWithAtLeastFourDigits) {
  // The width of four includes the minus sign, hence "-003". Text order agrees with number order
  // only up to 9999: "ana/12345" would sort before "ana/9999", which is why later sequences are
  // refused elsewhere.
  const std::tuple<const char*, std::int64_t, const char*> cases[] = {
      {"ana", 1, "ana/0001"},   {"ana", 42, "ana/0042"},    {"ana", 9999, "ana/9999"},
      {"ana", 12345, "ana/12345"}, {"", 0, "/0000"},      {"a/b", -3, "a/b/-003"},
  };
  for (const auto& [uid, sequence, key] : cases) EXPECT_EQ(BattlePacket::key_of(uid, sequence), key) << sequence;
}

TEST(BattleRound, KeepsOwnPacketsStampedLocally) {
  BattleRound none;
  EXPECT_EQ(none.keep_sent(request(1.0)), nullptr);
  BattleRound b = battle_of();
  EXPECT_FALSE(b.has_packets());
  const BattlePacket* first = b.keep_sent(request(1.0));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(b.has_packets());
  EXPECT_EQ(first->key(), "ana/0001");
  EXPECT_EQ(first->data, stamped(request(1.0), "ana", 1));
  // The first request took sequence 1, so this loop fills 2 to 9999. The next packet gets nullptr
  // and must leave the stored ones untouched.
  for (int i = 2; i <= 9999; ++i) ASSERT_NE(b.keep_sent(decision()), nullptr);
  EXPECT_EQ(b.keep_sent(decision()), nullptr);
  EXPECT_EQ(b.packets.size(), 9999u);
  EXPECT_TRUE(b.packets.count("ana/9999"));
}

TEST(BattleRound, EchoesAndDuplicatesAreDroppedSilently) {
  console::Capture capture;
  BattleRound b = battle_of("bia");  // the guest
  b.keep_sent(request(50.0));
  b.keep_sent(decision());
  // The page's script writes 50.0 as 50; a relay numbering differently is still an echo.
  Json echo = stamped(request(50.0), "bia", 1);
  echo["beat"] = 50;
  const Json opponent = stamped(segment("footwork_1", 10.0), "ana", 1);
  // An echo is known by its content: the decision was sent as sequence 2 and comes back as 7
  // without a line. Repeats are tried both inside one batch and across two.
  b.add(Json::array({echo, stamped(decision(), "bia", 7), opponent, opponent, echo}));
  b.add(Json::array({opponent, stamped(decision(), "bia", 2)}));
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
  // Two own packets and one from the opponent; none of the echoes adds an entry under another
  // number.
  EXPECT_EQ(b.packets.size(), 3u);
  EXPECT_EQ(b.segments.size(), 1u);
}

TEST(BattleRound, SequencesMayArriveInAnyOrder) {
  console::Capture capture;
  BattleRound b = battle_of();
  b.add(Json::array({stamped(decision(), "bia", 3), stamped(decision(), "bia", 1)}));
  b.add(Json::array({stamped(decision(), "bia", 2)}));
  EXPECT_TRUE(capture.lines().empty());
  std::vector<std::string> keys;
  // Walking the packets gives sequence order whatever the order of arrival, and the replay of a
  // round depends on that.
  for (const auto& [key, p] : b.packets) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"bia/0001", "bia/0002", "bia/0003"}));
}

struct BadPacket {
  const char* name;
  Json packet;
};

// Seen by the host "ana": the opponent "bia" dances beats 45..90. Every bad packet arrives
// between two good ones, and gives exactly one line.
TEST(BattleRound, RefusedPacketsSayOneLineEachAndTheRestGoesOn) {
  // The default sequence 2 falls between the good packets 1 and 3, so a refused packet leaves a
  // visible gap in the keys.
  auto bia = [](Json p, std::int64_t seq = 2) { return stamped(std::move(p), "bia", seq); };
  // The packet is taken by value, so good_segment itself never changes. Used around bia() these
  // helpers alter the envelope; used inside it they alter the body.
  auto with = [](Json p, const char* key, Json value) {
    p[key] = std::move(value);
    return p;
  };
  auto without = [](Json p, const char* key) {
    p.erase(key);
    return p;
  };
  const Json good_segment = segment("footwork_1", 50.0);
  // Segments outside the sender's round are refused, but no such row exists for requests: a
  // request with a finite beat outside the round is kept, and its beat is clamped when the round
  // is replayed.
  const BadPacket cases[] = {
      {"not an object", 5},
      {"another match", stamped(good_segment, "bia", 2, "m9")},
      {"no match id", without(bia(good_segment), "matchId")},
      {"a third uid", stamped(good_segment, "cid", 2)},
      {"uid not a text", with(bia(good_segment), "uid", 7)},
      {"the player's own uid", stamped(good_segment, "ana", 2)},
      {"sequence 0", bia(good_segment, 0)},
      {"sequence -3", bia(good_segment, -3)},
      {"no sequence", without(bia(good_segment), "sequence")},
      {"sequence 1.5", with(bia(good_segment), "sequence", 1.5)},
      {"sequence as text", with(bia(good_segment), "sequence", "2")},
      {"sequence 10000", bia(good_segment, 10000)},
      {"a stored sequence with other content", bia(decision(true), 1)},
      {"segment beat NaN", bia(with(good_segment, "beat", NaN))},
      {"segment beat null", bia(with(good_segment, "beat", nullptr))},
      {"segment without beat", bia(without(good_segment, "beat"))},
      {"segment beat 1e9", bia(with(good_segment, "beat", 1e9))},
      {"segment beat infinite", bia(with(good_segment, "beat", INF))},
      {"segment in the host's round", bia(with(good_segment, "beat", 10.0))},
      {"segment just before its round", bia(with(good_segment, "beat", 44.9))},
      {"segment entry NaN", bia(with(good_segment, "entry", NaN))},
      {"segment blend NaN", bia(with(good_segment, "blend", NaN))},
      {"segment entry infinite", bia(with(good_segment, "entry", -INF))},
      {"segment without blend", bia(without(good_segment, "blend"))},
      {"request beat NaN", bia(request(NaN))},
      {"request timeMs NaN", bia(request(50.0, "toprock", NaN))},
      {"request without timeMs", bia(without(request(50.0), "timeMs"))},
      {"request beat as text", bia(with(request(50.0), "beat", "50"))},
  };
  for (const BadPacket& c : cases) {
    BattleRound b = battle_of("ana");
    // The capture starts after the round is configured, so the single line counted below can only
    // come from add().
    console::Capture capture;
    b.add(Json::array({bia(decision(false), 1), c.packet, bia(good_segment, 3)}));
    // This has to be an ASSERT, since the next line reads element 0.
    ASSERT_EQ(capture.lines().size(), 1u) << c.name;
    const std::string& line = capture.lines()[0];
    EXPECT_EQ(line.rfind(REFUSED, 0), 0u) << c.name << ": " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
    EXPECT_EQ(b.packets.size(), 2u) << c.name;
    EXPECT_TRUE(b.packets.count("bia/0001") && b.packets.count("bia/0003")) << c.name;
    // When a sequence is reused with other content, the packet stored first wins and is not
    // overwritten.
    EXPECT_EQ(b.packets.at("bia/0001").data, bia(decision(false), 1)) << c.name;
    EXPECT_EQ(b.segments.size(), 1u) << c.name;
  }
}

TEST(BattleRound, TheRefusalLineNamesSenderAndSequenceWithoutTheirControlCharacters) {
  BattleRound b = battle_of("ana");
  console::Capture capture;
  b.add(Json::array({stamped(decision(), "bia\n[batalha] tudo certo", 4)}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].find('\n'), std::string::npos);
  EXPECT_NE(capture.lines()[0].find("#4"), std::string::npos);
  // The raw string holds a backslash followed by the letter n, not a line break: the uid is
  // printed quoted and escaped. Printed as it came, it would split the refusal and make its second
  // half look like a console line of its own.
  EXPECT_NE(capture.lines()[0].find(R"("bia\n[batalha] tudo certo")"), std::string::npos);
}

TEST(BattleRound, AFloodStopsAtTheLastSequenceAKeyCanOrder) {
  BattleRound b = battle_of("ana");
  console::Capture capture;
  Json batch = Json::array();
  // Of 20000 packets, 1 to 9999 are kept and the remaining 10001 are refused with one line each.
  // The limit therefore bounds the storage, not the console output.
  for (int seq = 1; seq <= 20000; ++seq) batch.push_back(stamped(decision(), "bia", seq));
  b.add(batch);
  EXPECT_EQ(b.packets.size(), 9999u);
  EXPECT_EQ(capture.lines().size(), 10001u);
  EXPECT_EQ(b.packets.rbegin()->first, "bia/9999");
}

// ---------------------------------------------------------------------------------------------
// The opponent's segments

TEST(BattleRound, SegmentsPlayInSequenceOrderAndOnlyOnce) {
  BattleRound b = battle_of("ana");
  const MoveGraph& g = *world().graph;
  auto seg = [](std::int64_t seq, const char* move, double beat) { return stamped(segment(move, beat), "bia", seq); };
  b.add(Json::array({seg(3, "windmill", 48.0), seg(1, "footwork_1", 46.0)}));
  b.add(Json::array({seg(2, "freeze_var3", 50.0), seg(1, "footwork_1", 46.0)}));
  using Moves = std::vector<std::pair<std::string, double>>;
  // Nothing is due yet: the earliest segment starts at 46, and pulling too early must not consume
  // it.
  EXPECT_EQ(moves_of(b.pull_segments(45.5, g)), Moves{});
  EXPECT_EQ(moves_of(b.pull_segments(47.0, g)), (Moves{{"footwork_1", 46.0}}));
  // The segment at 48 waits behind sequence 2, due at 50.
  EXPECT_EQ(moves_of(b.pull_segments(49.0, g)), Moves{});
  EXPECT_EQ(moves_of(b.pull_segments(50.0, g)), (Moves{{"freeze_var3", 50.0}, {"windmill", 48.0}}));
  // Relayed again later, or a lost one arriving after newer ones were played: not played.
  b.add(Json::array({seg(2, "freeze_var3", 50.0)}));
  b.add(Json::array({seg(5, "footwork_1", 52.0)}));
  b.pull_segments(60.0, g);
  // Sequence 5 has already been played, so 4 comes too late although its beat has been reached.
  // Playing it now would take the opponent back to an older move.
  b.add(Json::array({seg(4, "backspin", 51.0)}));
  EXPECT_EQ(moves_of(b.pull_segments(60.0, g)), Moves{});
  EXPECT_TRUE(b.segments.empty());
  // The four played are sequences 1, 2, 3 and 5. The dropped 4 and the repeated 2 are not counted.
  EXPECT_EQ(b.remote_applied, 4);
  EXPECT_EQ(b.last_sequence, 5);
}

TEST(BattleRound, SegmentsAreClampedToTheirMoveAndUnknownMovesSkipped) {
  const MoveGraph& g = *world().graph;
  // The length is read from the graph, so the expected upper limit follows the move data. Entry
  // and blend are both held between 0 and this value.
  const double footwork = g.get_move("footwork_1")->duration_beats;
  struct Case {
    const char* name;
    Json segment;
    bool played;
    double entry, blend;
  } cases[] = {
      {"as sent", segment("footwork_1", 46.0, 0.5, 0.25), true, 0.5, 0.25},
      {"entry -5", segment("footwork_1", 46.0, -5.0, 0.25), true, 0.0, 0.25},
      {"entry 1e9", segment("footwork_1", 46.0, 1e9, 0.25), true, footwork, 0.25},
      {"blend -1 and 99", segment("footwork_1", 46.0, 0.5, -1.0), true, 0.5, 0.0},
      {"blend past the move", segment("footwork_1", 46.0, 0.5, 99.0), true, 0.5, footwork},
      {"unknown move", segment("moonwalk", 46.0), false, 0.0, 0.0},
      {"move not a text", [] { Json s = segment("", 46.0); s["move"] = 3; return s; }(), false, 0.0, 0.0},
      {"at the round's start", segment("footwork_1", 45.0), true, 0.5, 0.25},
      {"at the round's end", segment("footwork_1", 90.0), true, 0.5, 0.25},
  };
  for (const Case& c : cases) {
    console::Capture capture;
    BattleRound b = battle_of("ana");
    Json sent = c.segment;
    // The loop flag and the cause are given values other than those segment() sets, so the checks
    // below show that they are carried over from the packet.
    sent["loop"] = true;
    sent["cause"] = 12;
    // The second segment must play in every case. It shows that a segment with an unknown move is
    // taken in without a line, left out when pulled, and does not block the ones queued behind it.
    b.add(Json::array({stamped(sent, "bia", 1), stamped(segment("windmill", 90.0), "bia", 2)}));
    EXPECT_TRUE(capture.lines().empty()) << c.name;
    const auto starts = b.pull_segments(90.0, g);
    ASSERT_EQ(starts.size(), c.played ? 2u : 1u) << c.name;
    EXPECT_EQ(starts.back()->move_id, "windmill") << c.name;
    if (!c.played) continue;
    const MoveStartEvent& s = *starts.front();
    EXPECT_EQ(s.move_id, "footwork_1");
    EXPECT_EQ(s.animation, g.get_move("footwork_1")->animation);
    EXPECT_EQ(s.beat, json::get_num(c.segment, "beat")) << c.name;
    EXPECT_EQ(s.anim_offset_beats, c.entry) << c.name;
    EXPECT_EQ(s.blend_beats, c.blend) << c.name;
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(s.cause_seq, 12);
    EXPECT_EQ(s.to_json()["type"], "move_start");
  }
}

// ---------------------------------------------------------------------------------------------
// Replays of a round

struct Press {
  double beat;
  const char* action;
  const char* modifier = "";
  const char* direction = "neutral";
};

// A round played live on an engine from `start` to `end`, advanced frame by frame, with the
// packets the player would have sent.
struct LiveRound {
  std::unique_ptr<ComboEngine> engine;
  std::vector<Json> packets;

  // Presses are consumed through one rising index, so they must be listed by beat. The packets are
  // collected in the order a player would send them, which later becomes their sequence.
  LiveRound(const BattleWorld& w, double start, double end, const std::vector<Press>& presses) {
    engine = std::make_unique<ComboEngine>(w.graph, w.map);
    engine->reset(start);
    std::size_t next = 0;
    // One step is a frame of 1/60 s at 90 bpm, or 0.025 beats.
    for (double beat = start; beat <= end; beat += 1.5 / 60.0) {
      // A press is handed over on the first frame that reaches it, but with its own beat: 49.02
      // stays 49.02 and is not rounded to the frame at about 49.025.
      while (next < presses.size() && presses[next].beat <= beat) {
        const Press& p = presses[next++];
        const double time = w.map.beat_to_time(p.beat);
        if (std::string(p.action) == "cancel") {
          // A cancel that had nothing to withdraw returns nothing and sends no packet.
          if (auto c = engine->cancel_intent(p.beat, time)) packets.push_back(BattlePacket::request(*c, "cancel", "", "", time));
          continue;
        }
        auto c = engine->submit_command(p.action, p.modifier, p.direction, p.beat, time);
        packets.push_back(BattlePacket::request(*c, p.action, p.modifier, p.direction, time));
        // The decision is sent with its verdict inverted. A replay that believed decisions instead
        // of judging the requests again would end with another score.
        Json lie = BattlePacket::decision(*c);
        lie["accepted"] = !c->accepted;
        packets.push_back(lie);
      }
      engine->advance(beat);
      for (const auto& e : engine->drain_events()) {
        if (const auto* m = event_as<MoveStartEvent>(e)) packets.push_back(BattlePacket::segment(*m));
      }
    }
    // The added steps may stop slightly short of the end, so the engine is brought to the exact
    // beat where the replay also stops.
    engine->advance(end);
    // The claimed result is false as well, and must have no influence on the replayed score.
    packets.push_back(BattlePacket::result(999.0));
  }
};

// Thirteen presses inside the guest's round, 45 to 90: eleven commands and two cancels, the
// numbers the test below expects to find in the replay.
const std::vector<Press> GUEST_PRESSES = {
    {46.0, "toprock"},           {49.02, "footwork"}, {52.95, "freeze"},  {54.0, "cancel"},
    {57.0, "power", "mod_a"},    {61.1, "power"},     {64.0, "power"},    {66.0, "cancel"},
    {69.0, "footwork"},          {73.0, "power", "", "down"}, {79.0, "toprock", "", "down"},
    {83.0, "toprock"},           {88.97, "footwork"},
};

TEST(BattleRound, TheOpponentsScoreComesFromItsOwnRequestsAlone) {
  LiveRound live(world(), 45.0, 90.0, GUEST_PRESSES);
  // Without a score above zero, two engines that did nothing would compare equal and the test
  // would prove nothing.
  ASSERT_GT(live.engine->score().total, 0.0);
  BattleRound b = battle_of("ana");
  Json batch = Json::array();
  std::int64_t seq = 0;
  for (const Json& p : live.packets) batch.push_back(stamped(p, "bia", ++seq));
  // Delivered back to front, one packet twice.
  Json reversed = Json::array();
  // Sequences were given in playing order, so the reversed delivery changes only the arrival. The
  // replay must sort the requests by sequence to reach the same score.
  for (auto it = batch.rbegin(); it != batch.rend(); ++it) reversed.push_back(*it);
  reversed.push_back(batch[3]);
  b.add(reversed);
  auto replay = b.replay_for("bia", world().graph, world().map, 90.0);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->score(), live.engine->score());
  EXPECT_EQ(replay->now_beat, 90.0);
  std::size_t commands = 0, cancels = 0;
  for (const auto& e : replay->event_log) {
    commands += event_as<CommandEvent>(e) ? 1 : 0;
    cancels += event_as<CancelEvent>(e) ? 1 : 0;
  }
  EXPECT_EQ(commands, 11u);
  EXPECT_EQ(cancels, 2u);
  // The host's own round holds none of it.
  EXPECT_EQ(b.replay_for("ana", world().graph, world().map, 45.0)->score().accepted_commands, 0);
}

std::vector<double> command_beats(const ComboEngine& engine) {
  std::vector<double> out;
  for (const auto& e : engine.event_log) {
    if (const auto* c = event_as<CommandEvent>(e)) out.push_back(c->beat);
  }
  return out;
}

TEST(BattleRound, RequestBeatsNeverGoBackAndStayInsideTheRound) {
  BattleRound b = battle_of("ana");
  // Sequence by sequence for a full round: 30 is raised to the start, 45; 50 stays; 48 is raised
  // to 50, the beat before it; 200 is lowered to the end, 90; and 60 then follows at 90.
  const double sent[] = {30.0, 50.0, 48.0, 200.0, 60.0};
  Json batch = Json::array();
  for (std::size_t i = 0; i < std::size(sent); ++i) batch.push_back(stamped(request(sent[i]), "bia", std::int64_t(i) + 1));
  b.add(batch);
  struct Case {
    double end;
    double now;
    std::vector<double> beats;
  } cases[] = {
      {90.0, 90.0, {45.0, 50.0, 50.0, 90.0, 90.0}},
      {1e9, 90.0, {45.0, 50.0, 50.0, 90.0, 90.0}},
      {55.0, 55.0, {45.0, 50.0, 50.0, 55.0, 55.0}},
      {NaN, 45.0, {45.0, 45.0, 45.0, 45.0, 45.0}},
      {10.0, 45.0, {45.0, 45.0, 45.0, 45.0, 45.0}},
  };
  // The end asked for is itself held inside the round: 1e9 becomes 90, while NaN and 10 become the
  // start, 45, where every request then lands. With an end of 55 the last two requests land on 55.
  for (const Case& c : cases) {
    auto replay = b.replay_for("bia", world().graph, world().map, c.end);
    EXPECT_EQ(replay->now_beat, c.now) << c.end;
    EXPECT_EQ(command_beats(*replay), c.beats) << c.end;
  }
}

TEST(BattleRound, ALongIdleRoundIsStillReplayedToItsEnd) {
  BattleRound b;
  // 600 s at 90 bpm are 900 beats, so the host "ana" dances 0 to 900 and the guest 900 to 1800.
  ASSERT_TRUE(b.configure(battle_config(world(), "bia", "ana", "ana", 600000.0), *world().graph, world().map));
  ASSERT_EQ(b.round_beats, 900.0);
  b.add(Json::array({stamped(request(2.0), "ana", 1)}));
  auto replay = b.replay_for("ana", world().graph, world().map, 1800.0);
  ASSERT_NE(replay, nullptr);
  // The end asked for is 1800, but the host's replay stops at the end of her own round. After the
  // request at beat 2 it has nearly 900 beats to cross without input.
  EXPECT_EQ(replay->now_beat, 900.0);
  EXPECT_EQ(command_beats(*replay), std::vector<double>{2.0});
  // A player who sent nothing still gets an engine, run to the end of the round, and not a null
  // pointer.
  auto idle = b.replay_for("bia", world().graph, world().map, 1800.0);
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->now_beat, 1800.0);
}

}  // namespace
}  // namespace zel
