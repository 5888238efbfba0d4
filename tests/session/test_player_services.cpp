// The player services and their platforms: the page's services object bound, sent to and
// unbound with one callback; the four service events by kind and shape; packets sent only
// while a platform is connected and a battle is on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/android_player_platform.hpp"
#include "session/player_services.hpp"
#include "session/web_player_platform.hpp"
#include "support/fake_page.hpp"

namespace zel {
namespace {

using test::FakePage;

// Drives the player services through a fake page and checks which signals fire, what state remains
// and what text goes back out. WebServices ties the parts together: send() plays the page calling
// in, the counters record the signals that follow, and packets_sent() reads what the page was
// given. Most sending tests first put a battle in place, by an event or by assignment, because a
// packet needs both a battle and a connected platform to leave.
struct Counts {
  int identity = 0, battle = 0, events = 0, presence = 0;
  Json last_batch;
  // Leaves last_batch out, so the table of cases can compare the four tallies without spelling out
  // a batch.
  bool operator==(const Counts& o) const {
    return identity == o.identity && battle == o.battle && events == o.events && presence == o.presence;
  }
};

// Services connected to a fake page's `zelvoraServices` through the web platform, counting
// every signal.
struct WebServices {
  // Declared before the services and so destroyed after them, which keeps the page alive while
  // they unbind their callback.
  FakePage page;
  PlayerServices services;
  Counts counts;

  explicit WebServices(bool with_object = true) {
    // The object has to be on the page before connect_platform below, since binding happens there
    // and is not tried again.
    if (with_object) page.add_object("zelvoraServices");
    services.identity_changed.connect([this](const Json&) { ++counts.identity; });
    services.battle_changed.connect([this](const Json&) { ++counts.battle; });
    services.battle_events_received.connect([this](const Json& batch) {
      ++counts.events;
      counts.last_batch = batch;
    });
    services.presence_changed.connect([this](const PresenceBoard&) { ++counts.presence; });
    services.connect_platform(std::make_unique<WebPlayerPlatform>(page));
  }
  // Returns 1 while the callback is bound, even if the event is then ignored, and 0 once it is
  // unbound.
  int send(std::vector<PageValue> args) { return page.send("zelvoraServices", std::move(args)); }
  std::vector<std::string> packets_sent() const {
    std::vector<std::string> out;
    for (const auto& call : page.calls_to("zelvoraServices", "sendBattleEvent")) {
      // A call without arguments still adds an empty text, so the size of the list stays equal to
      // the number of calls.
      out.push_back(call.args.empty() ? "" : call.args[0].value().text());
    }
    return out;
  }
};

TEST(PlayerPlatform, EachBuildNamesItselfAndTheDesktopDoesNothing) {
  FakePage page;
  page.add_object("zelvoraServices");
  EXPECT_EQ(PlayerPlatform().platform_id(), "desktop");
  EXPECT_EQ(AndroidPlayerPlatform().platform_id(), "android");
  EXPECT_EQ(WebPlayerPlatform(page).platform_id(), "web");
  // This build is neither web nor Android: services over the build's platform never touch
  // the page, even one that offers the services object.
  PlayerServices services;
  // With a battle on, only the platform can be what keeps the packet from the page.
  services.battle = {{"id", "m1"}};
  services.connect_platform(page);
  services.send_battle_event({{"kind", "snapshot"}});
  EXPECT_TRUE(page.calls().empty());
  EXPECT_TRUE(page.find_object("zelvoraServices")->bound().empty());
}

TEST(WebPlayerPlatform, BindsSendsAndUnbindsOneCallback) {
  WebServices web;
  // Held by reference, so the same name shows the list emptied after the disconnect. The id is
  // copied out below because it is needed after that.
  const auto& bound = web.page.find_object("zelvoraServices")->bound();
  ASSERT_EQ(bound.size(), 1u);
  const std::uint64_t callback = bound[0];

  // Turns the battle on, without which the packet below would not be sent.
  web.send({"battle", R"({"id":"m1"})"});
  const Json packet = {{"kind", "request"}, {"action", "toprock"}, {"beat", 12.5}, {"timeMs", 8333}};
  web.services.send_battle_event(packet);
  ASSERT_EQ(web.packets_sent().size(), 1u);
  EXPECT_EQ(json::parse(web.packets_sent()[0]), packet);  // as JSON text, whole

  web.services.disconnect_platform();
  const auto unbinds = web.page.calls_to("zelvoraServices", "unbind");
  ASSERT_EQ(unbinds.size(), 1u);
  EXPECT_EQ(unbinds[0].args[0].callback_id(), callback);
  EXPECT_TRUE(bound.empty());
  // The page calling the old function later reaches nothing.
  EXPECT_FALSE(web.page.fire(callback, {"battle", "{}"}));
  // The battle outlives the disconnect, so the packet refused next is stopped by the missing
  // platform alone.
  EXPECT_EQ(web.services.battle, Json({{"id", "m1"}}));
  web.services.send_battle_event(packet);
  EXPECT_EQ(web.packets_sent().size(), 1u);
}

TEST(WebPlayerPlatform, WithoutTheServicesObjectNothingIsConnected) {
  WebServices web(/*with_object=*/false);
  web.page.add_object("zelvoraServices");  // too late: nothing binds by itself
  EXPECT_TRUE(web.page.find_object("zelvoraServices")->bound().empty());
  // Set by hand because no event can arrive without a bound callback. It rules out a missing
  // battle as the reason nothing is sent.
  web.services.battle = {{"id", "m1"}};
  web.services.send_battle_event({{"kind", "snapshot"}});
  web.services.disconnect_platform();
  EXPECT_TRUE(web.page.calls_to("zelvoraServices", "sendBattleEvent").empty());
  EXPECT_TRUE(web.page.calls_to("zelvoraServices", "unbind").empty());
}

TEST(WebPlayerPlatform, ServicesLeavingUnbindTheirCallback) {
  FakePage page;
  page.add_object("zelvoraServices");
  {
    // The inner block ends the services without a disconnect_platform call, so the unbinding
    // checked below comes from their destruction.
    PlayerServices services;
    services.connect_platform(std::make_unique<WebPlayerPlatform>(page));
    EXPECT_EQ(page.find_object("zelvoraServices")->bound().size(), 1u);
  }
  EXPECT_TRUE(page.find_object("zelvoraServices")->bound().empty());
  EXPECT_EQ(page.send("zelvoraServices", {"battle", "{}"}), 0);
}

TEST(PlayerServices, ServiceEventsTakeEffectByKindAndShape) {
  // Differs from every battle in the table, so an ignored event can be told from one that took
  // effect. The identity below is not assigned anywhere in the loop: it is what fresh services
  // start with.
  const Json old_battle = {{"id", "old"}};
  const Json old_identity = {{"uid", ""}, {"nickname", ""}, {"avatar", "tavico"}};
  // One event and the state expected after it. Counts are listed as identity, battle, events,
  // presence, so {0, 1, 0, 0} means a single battle signal. A malformed identity changes nothing,
  // while a malformed presence feed still signals and empties the board.
  struct Case {
    const char* name;
    std::vector<PageValue> args;
    Json identity;
    Json battle;
    Counts counts;
    // 1 means the row seeded by the loop is still there. The feed of a, b, cpu:x and 7 replaces it
    // and leaves 2 rows.
    std::size_t presence_rows;
  } cases[] = {
      {"identity object", {"identity", R"({"uid":"u1","nickname":"Ana","avatar":"bgirl"})"},
       {{"uid", "u1"}, {"nickname", "Ana"}, {"avatar", "bgirl"}}, old_battle, {1, 0, 0, 0}, 1},
      {"identity list", {"identity", "[1]"}, old_identity, old_battle, {}, 1},
      {"identity malformed", {"identity", "{uid:"}, old_identity, old_battle, {}, 1},
      {"battle object", {"battle", R"({"id":"m2"})"}, old_identity, {{"id", "m2"}}, {0, 1, 0, 0}, 1},
      {"battle over", {"battle", "{}"}, old_identity, Json::object(), {0, 1, 0, 0}, 1},
      {"battle list", {"battle", "[]"}, old_identity, old_battle, {}, 1},
      {"battle not a text", {"battle", PageValue(Json({{"id", "m3"}}))}, old_identity, old_battle, {}, 1},
      {"events list", {"events", R"([{"kind":"segment"},{"kind":"request"}])"}, old_identity, old_battle, {0, 0, 1, 0}, 1},
      {"events object", {"events", R"({"kind":"segment"})"}, old_identity, old_battle, {}, 1},
      {"presence feed", {"presence", R"([{"uid":"a"},{"uid":"b"},{"uid":"cpu:x"},7])"}, old_identity, old_battle,
       {0, 0, 0, 1}, 2},
      {"presence malformed clears", {"presence", "[{"}, old_identity, old_battle, {0, 0, 0, 1}, 0},
      {"unknown kind", {"scores", "{}"}, old_identity, old_battle, {}, 1},
      {"kind not a text", {PageValue(5), "{}"}, old_identity, old_battle, {}, 1},
      {"one argument", {"battle"}, old_identity, old_battle, {}, 1},
  };
  for (const Case& c : cases) {
    // New services for each case, so the tallies start at zero and no state carries over.
    WebServices web;
    web.services.battle = old_battle;
    web.services.presence.set_feed(Json::array({{{"uid", "someone"}}}));
    // The page reaches the callback even for events that are then ignored, so this holds for every
    // case.
    EXPECT_EQ(web.send(c.args), 1) << c.name;
    EXPECT_EQ(web.services.identity, c.identity) << c.name;
    EXPECT_EQ(web.services.battle, c.battle) << c.name;
    EXPECT_TRUE(web.counts == c.counts) << c.name;
    EXPECT_EQ(web.services.presence.entries.size(), c.presence_rows) << c.name;
  }
}

TEST(PlayerServices, AnEventsBatchReachesItsListenerWhole) {
  WebServices web;
  web.send({"events", R"([{"kind":"segment","beat":46.5},{"kind":"request"}])"});
  ASSERT_EQ(web.counts.events, 1);
  // Stops the test before the index below could go past a shorter batch.
  ASSERT_EQ(web.counts.last_batch.size(), 2u);
  EXPECT_EQ(web.counts.last_batch[0], Json({{"kind", "segment"}, {"beat", 46.5}}));
}

TEST(PlayerServices, PacketsGoOutOnlyWhileConnectedWithABattleOn) {
  PlayerServices alone;
  alone.battle = {{"id", "m1"}};
  alone.send_battle_event({{"kind", "snapshot"}});  // no platform: dropped, nothing breaks

  WebServices web;
  // The beat marks each packet: 1 is sent before the battle, 2 during it and 3 after the empty
  // config ends it. Only beat 2 may come out.
  web.services.send_battle_event({{"kind", "snapshot"}, {"beat", 1.0}});
  web.send({"battle", R"({"id":"m1"})"});
  web.services.send_battle_event({{"kind", "snapshot"}, {"beat", 2.0}});
  web.send({"battle", "{}"});
  web.services.send_battle_event({{"kind", "snapshot"}, {"beat", 3.0}});
  ASSERT_EQ(web.packets_sent().size(), 1u);
  EXPECT_EQ(json::get_num(*json::parse(web.packets_sent()[0]), "beat"), 2.0);
}

TEST(PlayerServices, AListenerMayDisconnectFromInsideAnEvent) {
  WebServices web;
  // The disconnect runs while the page's call into the bound callback is still in progress, so
  // that callback is removed from within itself.
  web.services.battle_changed.connect([&](const Json&) { web.services.disconnect_platform(); });
  web.send({"battle", R"({"id":"m1"})"});
  EXPECT_FALSE(web.services.connected());
  EXPECT_EQ(web.send({"battle", "{}"}), 0);
  // Still the battle from the first event, since the second found no callback to reach.
  EXPECT_EQ(web.services.battle, Json({{"id", "m1"}}));
}

}  // namespace
}  // namespace zel
