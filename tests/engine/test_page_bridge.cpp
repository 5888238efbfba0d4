// The host page bridge: page values and their truthiness, callbacks (same function each time,
// freed ones ignored, calls that wait and never nest), the recording fake page the scenes'
// tests use, the no-page bridge and the build's feature tags.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/frame_loop.hpp"
#include "engine/platform/page_bridge.hpp"
#include "engine/platform/page_snippet.hpp"
#include "engine/platform/platform_tags.hpp"
#include "engine/scene/tree.hpp"
#include "support/fake_page.hpp"
#include "support/headless_loop.hpp"

namespace zel {
namespace {

using test::FakePage;
using test::PageCall;
using Kind = PageValue::Kind;

TEST(PageValueTest, TruthinessFollowsThePageForEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    PageValue value;
    Kind kind;
    bool truthy;
  } cases[] = {
      {PageValue(), Kind::Undefined, false},
      {PageValue::null(), Kind::Null, false},
      {true, Kind::Boolean, true},
      {false, Kind::Boolean, false},
      {0, Kind::Number, false},
      {-0.0, Kind::Number, false},
      {nan, Kind::Number, false},
      {1, Kind::Number, true},
      {-0.5, Kind::Number, true},
      {inf, Kind::Number, true},
      {-inf, Kind::Number, true},
      {"", Kind::Text, false},
      {"0", Kind::Text, true},
      {"false", Kind::Text, true},
      {" ", Kind::Text, true},
      {Json::object(), Kind::Json, true},
      {Json::array(), Kind::Json, true},
      {Json{{"a", 0}}, Kind::Json, true},
      // JSON scalars take their own kinds, as the page would see them
      {Json(nullptr), Kind::Null, false},
      {Json(false), Kind::Boolean, false},
      {Json(0), Kind::Number, false},
      {Json(7), Kind::Number, true},
      {Json(""), Kind::Text, false},
      {Json("x"), Kind::Text, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.value.describe();
    EXPECT_EQ(c.value.truthy(), c.truthy) << c.value.describe();
  }
}

TEST(PageValueTest, ReadersAreLenientAndOnlyTrueIsTrue) {
  EXPECT_TRUE(PageValue(true).is_true());
  for (const PageValue& v : {PageValue(1), PageValue("true"), PageValue(Json::object()), PageValue()}) {
    EXPECT_FALSE(v.is_true()) << v.describe();
    EXPECT_TRUE(v.is_nothing() || v.truthy()) << v.describe();
  }
  // A reader of one kind gives the default for any other kind, never a throw.
  EXPECT_EQ(PageValue("12.5").number(-1), -1);
  EXPECT_EQ(PageValue(12.5).number(-1), 12.5);
  EXPECT_EQ(PageValue(12.5).text("none"), "none");
  EXPECT_EQ(PageValue(Json{{"a", 1}}).text(), "");
  EXPECT_EQ(PageValue("olá").text(), "olá");
  // JSON form: nothing and non-finite numbers become null.
  EXPECT_EQ(PageValue().json(), Json(nullptr));
  EXPECT_EQ(PageValue(std::nan("")).json(), Json(nullptr));
  EXPECT_EQ(PageValue(std::nan("")).describe(), "NaN");
  EXPECT_EQ(PageValue("a\"b").json(), Json("a\"b"));
  EXPECT_EQ(PageValue(Json{{"k", {1, 2}}}).describe(), "{\"k\":[1,2]}");
}

// ---- callbacks --------------------------------------------------------------------------------

TEST(PageCallbackTest, AFreedCallbackIsANoOpOnThePageSide) {
  FakePage page;
  page.add_object("zelvora");
  std::vector<std::string> got;
  PageCallback cb([&](const std::vector<PageValue>& args) { got.push_back(args.at(0).text()); });
  const std::uint64_t id = cb.id();
  ASSERT_NE(id, 0u);

  auto zelvora = page.object("zelvora");
  zelvora->call("bind", {cb});
  EXPECT_EQ(page.send("zelvora", {"start"}), 1);

  // Moving keeps the page's function; the moved-from handle is empty and frees nothing.
  PageCallback moved = std::move(cb);
  EXPECT_FALSE(cb.valid());
  EXPECT_EQ(moved.id(), id);
  EXPECT_TRUE(page.fire(id, {"pause"}));

  moved.reset();
  EXPECT_FALSE(PageCallback::alive(id));
  EXPECT_FALSE(page.fire(id, {"resume"}));
  EXPECT_EQ(page.send("zelvora", {"resume"}), 0);  // still bound on the page, but a no-op
  EXPECT_EQ(got, (std::vector<std::string>{"start", "pause"}));

  // A callback assigned over frees the one it replaces; numbers are never reused.
  int calls = 0;
  PageCallback a([&](const auto&) { ++calls; });
  const std::uint64_t first = a.id();
  a = PageCallback([&](const auto&) { calls += 10; });
  EXPECT_NE(a.id(), first);
  EXPECT_NE(a.id(), id);
  EXPECT_FALSE(page.fire(first, {}));
  EXPECT_TRUE(page.fire(a.id(), {}));
  EXPECT_EQ(calls, 10);
}

TEST(PageCallbackTest, UnbindFindsTheCallbackBindGot) {
  FakePage page;
  auto& services = page.add_object("zelvoraServices");
  PageCallback a([](const auto&) {}), b([](const auto&) {});
  auto obj = page.object("zelvoraServices");
  obj->call("bind", {a});
  obj->call("bind", {b});
  obj->call("bind", {a});  // the same function again: bound once
  EXPECT_EQ(services.bound(), (std::vector<std::uint64_t>{a.id(), b.id()}));
  obj->call("unbind", {a});
  EXPECT_EQ(services.bound(), (std::vector<std::uint64_t>{b.id()}));
  // Every pass of the callback is the same page function.
  auto binds = page.calls_to("zelvoraServices", "bind");
  ASSERT_EQ(binds.size(), 3u);
  EXPECT_TRUE(binds[0].args.at(0).is_callback());
  EXPECT_EQ(binds[0].args[0].callback_id(), binds[2].args[0].callback_id());
  // An empty callback goes as null.
  PageCallback none;
  obj->call("unbind", {none});
  EXPECT_FALSE(page.calls().back().args.at(0).is_callback());
  EXPECT_TRUE(page.calls().back().args[0].value().is_null());
}

TEST(PageCallbackTest, PageCallsWaitForHoldsAndNeverNest) {
  FakePage page;
  std::vector<std::string> log;
  PageCallback later;
  PageCallback first([&](const std::vector<PageValue>& args) {
    log.push_back("first " + args.at(0).text() + " in");
    page.fire(later.id(), {"from first"});  // waits until this one returns
    log.push_back("first out");
  });
  later = PageCallback([&](const std::vector<PageValue>& args) { log.push_back("later " + args.at(0).text()); });
  PageCallback doomed([&](const auto&) { log.push_back("doomed"); });

  {
    PageCallback::Hold frame;
    EXPECT_TRUE(page.fire(first.id(), {"a"}));
    EXPECT_TRUE(page.fire(doomed.id(), {}));
    {
      PageCallback::Hold inner;
      EXPECT_TRUE(page.fire(later.id(), {"b"}));
    }
    doomed.reset();  // freed while its call waited: skipped
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first a in", "first out", "later b", "later from first"}));

  // Outside any hold a call runs at once.
  log.clear();
  page.fire(later.id(), {"now"});
  EXPECT_EQ(log, (std::vector<std::string>{"later now"}));
}

TEST(PageCallbackTest, AScriptedPageAnswerThatCallsBackRunsItAfterTheCall) {
  // Like a page whose `bind` sends an action at once: the scene's callback never runs inside
  // the scene's own call.
  FakePage page;
  std::vector<std::string> log;
  page.add_object("zelvora").method("bind", [&](const PageArgs& args) {
    page.fire(args.at(0).callback_id(), {"start"});
    log.push_back("bind answered");
    return PageValue();
  });
  PageCallback cb([&](const std::vector<PageValue>& args) { log.push_back("action " + args.at(0).text()); });
  page.object("zelvora")->call("bind", {cb});
  EXPECT_EQ(log, (std::vector<std::string>{"bind answered", "action start"}));
}

TEST(PageCallbackTest, CallsArrivingDuringAFrameRunAfterIt) {
  auto loop = test::headless_loop();
  ASSERT_TRUE(loop);
  FakePage page;
  loop->tree().set_page(&page);

  std::vector<std::string> log;
  PageCallback cb([&](const std::vector<PageValue>& args) {
    log.push_back(args.at(0).text() + " after frame " + std::to_string(loop->frame_count()));
  });
  struct Sender : Node {
    using Node::Node;
    std::function<void()> fn;
    void process(double) override { fn(); }
  };
  auto scene = std::make_unique<Sender>("scene");
  scene->fn = [&] {
    page.fire(cb.id(), {"ping"});
    log.push_back("frame " + std::to_string(loop->frame_count()) + " ends");
  };
  loop->tree().set_current_scene(std::move(scene));
  ASSERT_TRUE(loop->step());
  EXPECT_EQ(log, (std::vector<std::string>{"frame 1 ends", "ping after frame 1"}));
}

// ---- the fake page and the bridges ---------------------------------------------------------------

TEST(FakePageTest, ObjectsAnswerAsScriptedAndEverythingIsLogged) {
  FakePage page;
  EXPECT_EQ(page.object("zelvora"), nullptr);
  auto& z = page.add_object("zelvora");
  z.property("diagnostics", true).method("songTime", 12.5).method("settings", [](const PageArgs& args) {
    return PageValue(args.empty() ? "{}" : "?");
  });
  std::shared_ptr<PageObject> obj = page.object("zelvora");
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->name(), "zelvora");
  EXPECT_TRUE(obj->get("diagnostics").truthy());
  EXPECT_TRUE(obj->get("version").is_undefined());
  EXPECT_EQ(obj->call("songTime").number(), 12.5);
  EXPECT_EQ(obj->call("settings").text(), "{}");
  EXPECT_TRUE(obj->call("latency").is_undefined());  // not scripted
  EXPECT_TRUE(obj->set("sceneRole", "training"));
  EXPECT_EQ(z.property("sceneRole"), PageValue("training"));
  obj->call("startMusic", {"heat_sao_bento", 2, true, nullptr, Json{{"a", 1}}});

  const auto& log = page.calls();
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].kind, PageCall::Kind::Get);
  EXPECT_EQ(log[5].kind, PageCall::Kind::Set);
  EXPECT_EQ(log[5].args.at(0).value(), PageValue("training"));
  const auto music = page.calls_to("zelvora", "startMusic");
  ASSERT_EQ(music.size(), 1u);
  std::vector<PageValue> args;
  for (const PageArg& a : music[0].args) args.push_back(a.value());
  EXPECT_EQ(args, (std::vector<PageValue>{"heat_sao_bento", 2, true, nullptr, Json{{"a", 1}}}));

  // A page that takes the object away: the handle follows the page.
  page.remove_object("zelvora");
  EXPECT_TRUE(obj->call("songTime").is_undefined());
  EXPECT_FALSE(obj->set("sceneRole", "mission"));
  EXPECT_EQ(page.object("zelvora"), nullptr);
}

TEST(FakePageTest, ThePagesArgumentArrayReachesTheCallbackIntact) {
  FakePage page;
  page.add_object("zelvora");
  std::vector<PageValue> got;
  PageCallback cb([&](const std::vector<PageValue>& args) { got = args; });
  page.object("zelvora")->call("bind", {cb});
  page.send("zelvora", {"ping", "olá \"x\""});
  EXPECT_EQ(got, (std::vector<PageValue>{"ping", "olá \"x\""}));
  page.send("zelvora", {"layout", Json{{"width", 1280}}, PageValue(), 3});
  EXPECT_EQ(got, (std::vector<PageValue>{"layout", Json{{"width", 1280}}, PageValue(), 3}));
}

// The bridge's helpers as a scene calls them, on the fake page and on no page.
TEST(FakePageTest, StorageEventsAndQueryThroughTheBridge) {
  const std::string hostile = "{\"a\":\"</script>\\\"); alert(1); (\\\"\",\"b\":\"\xE2\x80\xA8\"}";
  FakePage fake;
  fake.set_query("arena", "hybrid_c");
  PageBridge& page = fake;

  EXPECT_EQ(page.storage_get("zel.story.v1"), std::nullopt);
  EXPECT_TRUE(page.storage_set("zel.story.v1", hostile));
  EXPECT_EQ(page.storage_get("zel.story.v1"), hostile);
  EXPECT_TRUE(page.storage_set("zel.story.v1", ""));  // an empty text is stored, not nothing
  EXPECT_EQ(page.storage_get("zel.story.v1"), "");
  EXPECT_TRUE(page.storage_remove("zel.story.v1"));
  EXPECT_TRUE(page.storage_remove("zel.story.v1"));
  EXPECT_EQ(page.storage_get("zel.story.v1"), std::nullopt);

  EXPECT_TRUE(page.dispatch_event("zel-story-progress", hostile));
  EXPECT_EQ(fake.events(), (std::vector<FakePage::Event>{{"zel-story-progress", hostile}}));
  EXPECT_EQ(page.query_value("arena"), "hybrid_c");
  EXPECT_EQ(page.query_value("missing"), std::nullopt);

  // Storage a browser refuses: nothing read, every write refused, nothing kept.
  fake.set_storage_available(false);
  EXPECT_FALSE(page.storage_set("zel.avatar.v1", "{}"));
  EXPECT_EQ(page.storage_get("zel.avatar.v1"), std::nullopt);
  EXPECT_FALSE(page.storage_remove("zel.avatar.v1"));
  EXPECT_TRUE(fake.storage().empty());
}

TEST(FakePageTest, SnippetsAnswerAsScripted) {
  FakePage page;
  const std::string probe = "typeof window.zelvoraServices?.presenceSnapshot";
  EXPECT_TRUE(page.eval(probe).is_undefined());
  page.on_eval(probe, "function");
  EXPECT_EQ(page.eval(probe).text(), "function");
  ASSERT_EQ(page.calls().size(), 2u);
  EXPECT_EQ(page.calls()[1].kind, PageCall::Kind::Eval);
  EXPECT_EQ(page.calls()[1].member, probe);
}

// The helpers' own route on a page: their snippet through eval, the page's answer read back
// strictly (a text for a stored item, exactly true for a write).
class AnsweringPage final : public PageBridge {
 public:
  std::shared_ptr<PageObject> object(std::string_view) override { return nullptr; }
  PageValue eval(std::string_view snippet) override {
    snippets.emplace_back(snippet);
    return answer;
  }
  PageValue answer;
  std::vector<std::string> snippets;
};

TEST(PageBridgeTest, HelpersEvaluateTheirSnippetsAndReadTheAnswerStrictly) {
  AnsweringPage page;
  page.answer = true;
  EXPECT_TRUE(page.storage_set("k", "v"));
  EXPECT_TRUE(page.storage_remove("k"));
  EXPECT_TRUE(page.dispatch_event("e", "d"));
  page.answer = "saved";
  EXPECT_EQ(page.storage_get("k"), "saved");
  EXPECT_EQ(page.query_value("arena"), "saved");
  EXPECT_EQ(page.snippets, (std::vector<std::string>{page_snippets::storage_set("k", "v"), page_snippets::storage_remove("k"),
                                                     page_snippets::custom_event("e", "d"), page_snippets::storage_get("k"),
                                                     page_snippets::query_value("arena")}));
  // Anything but a text reads as nothing; anything but true is a refusal.
  for (const PageValue& other : {PageValue(), PageValue::null(), PageValue(1), PageValue("true"), PageValue(Json::object())}) {
    page.answer = other;
    if (!other.is_text()) {
      EXPECT_EQ(page.storage_get("k"), std::nullopt) << other.describe();
      EXPECT_EQ(page.query_value("arena"), std::nullopt) << other.describe();
    }
    EXPECT_FALSE(page.storage_set("k", "v")) << other.describe();
    EXPECT_FALSE(page.storage_remove("k")) << other.describe();
    EXPECT_FALSE(page.dispatch_event("e", "d")) << other.describe();
  }
}

TEST(PageBridgeTest, OffTheWebThereIsNoPage) {
  PageBridge& host = PageBridge::host();
  EXPECT_NE(dynamic_cast<NullPageBridge*>(&host), nullptr);
  for (const char* name : {"zelvora", "zelvoraServices", "zelvoraAvatar", "zelCutsceneVideo", "window"}) {
    EXPECT_EQ(host.object(name), nullptr) << name;
  }
  EXPECT_TRUE(host.eval("1 + 1").is_undefined());
  EXPECT_FALSE(host.storage_set("zel.story.v1", "{}"));
  EXPECT_EQ(host.storage_get("zel.story.v1"), std::nullopt);
  EXPECT_FALSE(host.storage_remove("zel.story.v1"));
  EXPECT_FALSE(host.dispatch_event("zel-story-progress", "{}"));
  EXPECT_EQ(host.query_value("arena"), std::nullopt);

  // A scene tree talks to the build's page until a test gives it another.
  SceneTree tree;
  EXPECT_EQ(&tree.page(), &host);
  FakePage fake;
  tree.set_page(&fake);
  EXPECT_EQ(&tree.page(), &fake);
  tree.set_page(nullptr);
  EXPECT_EQ(&tree.page(), &host);
}

TEST(PlatformTagsTest, TheDesktopBuildAnswersDebugAsBuiltAndNeverWeb) {
#ifdef NDEBUG
  const bool debug = false;
#else
  const bool debug = true;
#endif
  struct Case {
    const char* tag;
    bool want;
  } cases[] = {{"debug", debug}, {"web", false}, {"android", false}, {"mobile", false},
               {"", false},      {"Debug", false}, {"desktop", false}};
  for (const auto& c : cases) EXPECT_EQ(has_tag(c.tag), c.want) << c.tag;
}

}  // namespace
}  // namespace zel
