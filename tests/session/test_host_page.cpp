// The typed view of the page's `zelvora` object: present or not, the page's truthiness and
// lenient numbers, texts passed as arguments, the flags written back, the address's query,
// and the actions the page sends to the bound callback.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "session/host_page.hpp"
#include "support/fake_host_page.hpp"

namespace zel {
namespace {

using test::PageCall;

// The lookup goes by exact name: a page that has only `zelvoraServices` still yields no host, and
// neither does a NullPageBridge. The same page is asked again once `zelvora` is added, so an
// earlier miss must not be remembered.
TEST(HostPage, IsNoneWithoutTheObject) {
  test::FakePage page;
  page.add_object("zelvoraServices");
  EXPECT_FALSE(HostPage::find(page).has_value());
  NullPageBridge none;
  EXPECT_FALSE(HostPage::find(none).has_value());
  page.add_object("zelvora");
  EXPECT_TRUE(HostPage::find(page).has_value());
}

// Each value is put behind five properties and four calls of a fresh fake, so all nine boolean
// readers must share one rule. As in JavaScript, 0, NaN and null are false, while the texts "0"
// and "false" and an empty object or array are true.
TEST(HostPage, FlagsFollowThePagesTruthiness) {
  struct Case {
    PageValue value;
    bool truthy;
  } cases[] = {
      {PageValue(), false},         {PageValue(nullptr), false}, {PageValue(false), false},
      {PageValue(0), false},        {PageValue(""), false},      {PageValue(std::numeric_limits<double>::quiet_NaN()), false},
      {PageValue(true), true},      {PageValue(1), true},        {PageValue("0"), true},
      {PageValue("false"), true},   {PageValue(Json::object()), true}, {PageValue(Json::array()), true},
  };
  for (const Case& c : cases) {
    test::FakeHostPage fake;
    // The flags are read from properties and the online, battle and audio states from page
    // functions, so each kind is prepared its own way. A reader that took the wrong route would
    // find nothing there and fail on the truthy rows.
    for (const char* flag : {"diagnostics", "studioReturn", "moves", "studio", "story"}) fake.set_property(flag, c.value);
    for (const char* call : {"onlineActive", "onlineWaiting", "battleFinished", "audioRunning"}) fake.answer(call, c.value);
    HostPage host = fake.host();
    // A failing row prints these nine results in this order, so the position of the odd one tells
    // which reader differs.
    const std::vector<bool> got = {host.diagnostics(),   host.studio_return(),  host.moves(),
                                   host.studio(),        host.story(),          host.online_active(),
                                   host.online_waiting(), host.battle_finished(), host.audio_running()};
    EXPECT_EQ(got, std::vector<bool>(9, c.truthy)) << c.value.describe();
  }
}

TEST(HostPage, NumbersAreLenientAndTextsReadEmptyOtherwise) {
  test::FakeHostPage fake;
  HostPage host = fake.host();
  EXPECT_EQ(host.song_time(), 0.0);
  EXPECT_EQ(host.latency(), 0.0);
  EXPECT_EQ(host.settings(), "");
  EXPECT_EQ(host.version(), "");
  fake.set_song_time(12.5).set_latency(0.042);
  // Numbers are not parsed out of text: the answer "3" makes online_countdown() read 0.0 below,
  // while the real number −18.0 passes with its sign.
  fake.answer("onlineCountdown", PageValue("3")).answer("onlineDriftMs", -18.0);
  // An object is not turned into text here, so safe_area() reads empty. The bound callback treats
  // an object differently: there it arrives as JSON text.
  fake.answer("settings", PageValue("{\"touch\":true}")).answer("safeArea", PageValue(Json::object()));
  fake.answer("trainingDancer", PageValue("tavico")).answer("trainingTrack", PageValue(7));
  // The version accepts a number where training_track() does not: 1.5 reads as "1.5", but the 7
  // above reads as empty.
  fake.set_property("version", PageValue(1.5));
  EXPECT_EQ(host.song_time(), 12.5);
  EXPECT_EQ(host.latency(), 0.042);
  EXPECT_EQ(host.online_countdown(), 0.0);
  EXPECT_EQ(host.online_drift_ms(), -18.0);
  EXPECT_EQ(host.settings(), "{\"touch\":true}");
  EXPECT_EQ(host.safe_area(), "");
  EXPECT_EQ(host.training_dancer(), "tavico");
  EXPECT_EQ(host.training_track(), "");
  EXPECT_EQ(host.version(), "1.5");
  fake.set_property("version", PageValue("2025.1"));
  EXPECT_EQ(host.version(), "2025.1");
}

TEST(HostPage, WritesAndCallsCarryTextsAsArguments) {
  test::FakeHostPage fake;
  // All four flags start true, so the false values checked later can only come from the clear
  // calls.
  fake.set_property("studioReturn", true).set_property("moves", true).set_property("studio", true).set_property("story", true);
  HostPage host = fake.host();
  // The quote and bracket would end a string literal if this text were pasted into script source.
  // It has to reach startMusic unchanged, as one argument.
  const std::string odd = "id\"); alert(1); (\"";
  host.set_scene_role("mission");
  host.start_music(odd);
  host.telemetry("{\"running\":true}");
  host.clear_studio_return();
  host.clear_moves();
  host.clear_studio();
  host.clear_story();
  host.rhythm_chime();
  host.request_pause();
  host.toggle_sound();
  host.stop_music();
  host.show_menu();
  EXPECT_EQ(fake.zelvora().property("sceneRole"), PageValue("mission"));
  EXPECT_EQ(fake.music_started(), std::vector<std::string>{odd});
  EXPECT_EQ(fake.texts_sent("telemetry"), std::vector<std::string>{"{\"running\":true}"});
  for (const char* flag : {"studioReturn", "moves", "studio", "story"}) EXPECT_EQ(fake.zelvora().property(flag), PageValue(false)) << flag;
  std::vector<std::string> calls;
  // Only records of kind Call are collected, so the list below fixes the order of the calls. The
  // scene role and the cleared flags are property writes and must not show up in it.
  for (const PageCall& c : fake.page().calls()) {
    EXPECT_NE(c.kind, PageCall::Kind::Eval);  // nothing is evaluated
    if (c.kind == PageCall::Kind::Call) calls.push_back(c.member);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"startMusic", "telemetry", "rhythmChime", "requestPause", "toggleSound", "stopMusic",
                                             "showMenu"}));
}

TEST(HostPage, TheArenaQueryGoesThroughTheBridgesQueryHelper) {
  test::FakeHostPage fake;
  HostPage host = fake.host();
  // No query has been set by this test yet, so this is what an untouched fake yields. The reads
  // after it see each new value, which means arena_query() asks the bridge again every time.
  EXPECT_EQ(host.arena_query(), "hybrid_b");
  fake.page().set_query("arena", "hybrid_c");
  EXPECT_EQ(host.arena_query(), "hybrid_c");
  fake.page().set_query("arena", "'); x('");
  EXPECT_EQ(host.arena_query(), "'); x('");  // the caller checks it against the allowed variants
  // With an empty record the loop below would pass without checking anything.
  ASSERT_FALSE(fake.page().calls().empty());
  for (const PageCall& c : fake.page().calls()) EXPECT_EQ(c.kind, PageCall::Kind::Query);
}

TEST(HostPage, TheBoundCallbackReceivesHostActions) {
  test::FakeHostPage fake;
  HostPage host = fake.host();
  std::vector<HostAction> got;
  // The returned callback has to be kept, since unbind() needs it to take the registration off the
  // page object again.
  PageCallback callback = host.bind([&](const HostAction& a) { got.push_back(a); });
  ASSERT_EQ(fake.zelvora().bound().size(), 1u);
  EXPECT_EQ(fake.send({"start", std::nullopt}), 1);
  EXPECT_EQ(fake.send({"settings", "{\"touch\":false}"}), 1);
  fake.page().send("zelvora", {});                                      // empty: dropped
  fake.page().send("zelvora", {PageValue(3), PageValue("x")});          // no action name: dropped
  // An object payload reaches the handler as compact JSON text, and the null payload of the next
  // send as no payload at all.
  fake.page().send("zelvora", {PageValue("layout"), PageValue(Json{{"left", 12}})});
  fake.page().send("zelvora", {PageValue("navigate"), PageValue(nullptr)});
  EXPECT_EQ(got, (std::vector<HostAction>{{"start", std::nullopt},
                                          {"settings", "{\"touch\":false}"},
                                          {"layout", "{\"left\":12}"},
                                          {"navigate", std::nullopt}}));
  host.unbind(callback);
  EXPECT_TRUE(fake.zelvora().bound().empty());
  // The page may still send after unbind(): nobody receives it, the result is 0 rather than 1, and
  // the four actions gathered so far stay as they are.
  EXPECT_EQ(fake.send({"pause", std::nullopt}), 0);
  EXPECT_EQ(got.size(), 4u);
}

}  // namespace
}  // namespace zel
