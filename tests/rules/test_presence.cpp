/*
 * Checks how a PresenceBoard filters a JSON feed of players and lists the kept ones after the CPU
 * partners of a roster. Some tests call the static sanitize() on raw lists; another sends feeds
 * through set_feed() and reads rows() and online_count(), where the viewer's own uid can be left
 * out. Small helpers build the feed entries and the roster.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "rules/presence_board.hpp"

namespace zel {
namespace {

Json player(const std::string& uid, const Json& extra = Json::object()) {
  Json p = {{"uid", uid}};
  for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
  return p;
}

// Three fighters with different gaps: "off" is not marked as available and gets no row, and "zeca"
// has neither display name nor label, so its row falls back to the id and an empty note.
BboyRoster roster() {
  return BboyRoster::from_dict(*json::parse(R"({"schema":"bboy_roster_v1","base_movesets":{"c":{}},"bboys":[
    {"id":"tavico","kind":"mentor","display_name":"Bboy Tavico","moveset":{"base":"c"},
     "presence":{"cpu_always_available":true,"label":"Mentor"}},
    {"id":"zeca","kind":"cpu","moveset":{"base":"c"},"presence":{"cpu_always_available":true}},
    {"id":"off","kind":"cpu","moveset":{"base":"c"}}]})"));
}

TEST(PresenceBoard, CapCountsOnlyKeptRows) {
  Json feed = Json::array();
  for (int i = 0; i < 10; ++i) feed.push_back(Json{{"nickname", "sem uid"}});
  for (int i = 0; i < 30; ++i) feed.push_back(player("p" + std::to_string(i)));
  auto rows = PresenceBoard::sanitize(feed);
  // The ten entries without a uid come first. Were they counted towards the cap of 24, only p0 to
  // p13 would be left.
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.front().uid, "p0");
  EXPECT_EQ(rows.back().uid, "p23");
  Json thirty = Json::array();
  for (int i = 0; i < 30; ++i) thirty.push_back(player("q" + std::to_string(i)));
  EXPECT_EQ(PresenceBoard::sanitize(thirty).size(), 24u);
}

// Of twelve entries six stay. Non-objects, a missing uid, a uid over 128 code points and one that
// begins like a CPU partner's are dropped alone, and the rest keep their order.
TEST(PresenceBoard, ItemsAreSanitisedOneByOne) {
  const std::string uid128(128, 'u');
  const std::string nick30 = "ÇãoÉõ" + std::string(25, 'n');  // multi-byte code points
  Json feed = Json::array({
      1, "text", Json::array(),
      player(uid128, {{"status", "cpu"}}),
      player(uid128 + "x"),
      player(std::string(127, 'u') + "é", {{"status", "in_battle"}}),  // 128 code points, 129 bytes
      player("cpu:tavico"),
      player("a", {{"status", "dançando"}, {"nickname", nick30}, {"bboy", std::string(40, 'b')}}),
      player("b", {{"status", "available"}}),
      Json{{"uid", 42}, {"nickname", 7}},  // read as text
      Json{{"uid", nullptr}},               // no uid
      player("b"),
  });
  auto rows = PresenceBoard::sanitize(feed);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].uid, uid128);
  EXPECT_EQ(rows[0].status, "online");  // a feed cannot claim the CPU state
  EXPECT_EQ(rows[0].nickname, "bboy");
  EXPECT_EQ(rows[0].bboy, "player");
  EXPECT_EQ(rows[1].status, "in_battle");
  EXPECT_EQ(rows[2].uid, "a");
  EXPECT_EQ(rows[2].status, "online");
  // The cut falls after 24 code points: 5 from the accented part and 19 of the 25 letters n.
  // Cutting at 24 bytes would leave fewer.
  EXPECT_EQ(rows[2].nickname, "ÇãoÉõ" + std::string(19, 'n'));
  EXPECT_EQ(rows[2].bboy, std::string(32, 'b'));
  EXPECT_EQ(rows[3].status, "available");
  EXPECT_EQ(rows[4].uid, "42");
  EXPECT_EQ(rows[4].nickname, "7");
  EXPECT_EQ(rows[5].uid, "b");  // the same uid twice gives two rows
  EXPECT_TRUE(PresenceBoard::sanitize(Json::object()).empty());
}

TEST(PresenceBoard, RowsListPartnersThenOthers) {
  BboyRoster r = roster();
  PresenceBoard board;
  EXPECT_EQ(board.source, "none");
  auto only_cpu = board.rows(r);
  ASSERT_EQ(only_cpu.size(), 2u);
  EXPECT_EQ(json::dump(only_cpu[0].to_dict()),
            R"({"uid":"cpu:tavico","nickname":"Bboy Tavico","bboy":"tavico","status":"cpu","note":"Mentor"})");
  EXPECT_EQ(only_cpu[1].nickname, "zeca");
  EXPECT_EQ(only_cpu[1].note, "");

  board.set_feed(Json::array({player("me"), player("you"), player("them")}));
  EXPECT_EQ(board.source, "feed");
  auto rows = board.rows(r, "me");
  // Two partners plus "you" and "them"; without a viewer uid "me" is listed as well, which makes
  // five.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].uid, "you");
  EXPECT_EQ(board.online_count("me"), 2);
  EXPECT_EQ(board.online_count(), 3);
  EXPECT_EQ(board.rows(r).size(), 5u);

  board.set_feed("not a list");
  // A feed of the wrong kind still counts as a feed, and it replaces the old entries instead of
  // leaving them on show.
  EXPECT_EQ(board.source, "feed");
  EXPECT_TRUE(board.entries.empty());

  // A partner row shows that partner's own name, even when a later entry repeats its id.
  BboyRoster dup = BboyRoster::from_dict(*json::parse(R"({"bboys":[
    {"id":"dup","display_name":"Primeiro","presence":{"cpu_always_available":true,"label":"um"}},
    {"id":"dup","display_name":"Segundo"}]})"));
  auto dup_rows = PresenceBoard().rows(dup);
  ASSERT_EQ(dup_rows.size(), 1u);
  EXPECT_EQ(dup_rows[0].nickname, "Primeiro");
  EXPECT_EQ(dup_rows[0].note, "um");
}

TEST(PresenceBoard, StatesHaveFixedLabelsAndColours) {
  ASSERT_EQ(PresenceBoard::STATES.size(), 5u);
  EXPECT_EQ(PresenceBoard::state("available")->label, "DISPONÍVEL P/ BATALHA");
  EXPECT_EQ(PresenceBoard::state("cpu")->label, "CPU · TREINO");
  EXPECT_EQ(PresenceBoard::state("cpu")->color, "#db92ff");
  EXPECT_EQ(PresenceBoard::state("online")->color, "#ffc400");
  // An unknown state gives a null pointer, so callers must test it before reading a label.
  EXPECT_EQ(PresenceBoard::state("x"), nullptr);
}

}  // namespace
}  // namespace zel
