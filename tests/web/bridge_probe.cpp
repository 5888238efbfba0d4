// The page bridge probe: a program run in tests/web/probe.html, whose page offers a fake
// `zelvora`, to check the browser's page bridge in a real browser.
//
// At start it checks what it can alone and reports each check to the page
// (zelvora.check(name, ok, detail)): every kind of page value and its truthiness against the
// page's own, hostile text through a snippet, page storage and a window event, the address's
// query, property writes, missing and throwing members, a callback the page calls while it
// answers (it runs after the answer), a freed callback (the page's entry for it dropped, the
// function it left doing nothing), and the per-user folder in the page's memory. Then it binds
// its callback with zelvora.bind, says zelvora.ready(), and runs frames: every call the page
// makes to the callback is answered with zelvora.answer(args[1]) and reported as the argument
// array it received, and every frame writes the frame count (zelvora.frames), the frame
// loop's audio output (zelvora.audioOutput) and its mixer's count of mixed frames
// (zelvora.mixerFrames). tests/web/run_page_tests.js drives the page and checks the page's side.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/json.hpp"
#include "core/strf.hpp"
#include "engine/platform/frame_loop.hpp"
#include "engine/platform/page_bridge.hpp"
#include "engine/platform/page_snippet.hpp"
#include "engine/platform/platform_tags.hpp"
#include "engine/scene/node.hpp"

namespace {

using namespace zel;

// Text that would break out of a string literal, a script or a line if it were spliced raw.
const std::string HOSTILE = std::string("\"); alert(1); (\" '\\' </script><script>alert(2)</script> \xE2\x80\xA8 \xE2\x80\xA9 olá \"x\"");

class Probe {
 public:
  explicit Probe(PageBridge& page) : _page(page), _zelvora(page.object("zelvora")) {}

  bool has_page() const { return _zelvora != nullptr; }

  void check(const std::string& name, bool ok, const std::string& detail = "") {
    _zelvora->call("check", {name, ok, detail});
  }

  void run_checks() {
    check("the web build says web", has_tag("web"), "");
    check_value_kinds();
    check_hostile_snippet();
    check_storage();
    check_event_and_query();
    check_objects();
    check_callback_inside_a_call();
    check_freed_callback();
    check_files();
  }

  // Binds the callback that answers the page, and tells the page.
  void bind() {
    _callback = PageCallback([this](const std::vector<PageValue>& args) {
      Json list = Json::array();
      for (const PageValue& a : args) list.push_back(a.json());
      _zelvora->call("received", {json::dump(list)});
      if (args.size() >= 2) _zelvora->call("answer", {args[1]});
    });
    _zelvora->call("bind", {_callback});
    _zelvora->call("bind", {_callback});  // the same page function: bound once
    check("bind twice gives the page one function", _zelvora->call("boundCount").number(-1) == 1);
    _zelvora->call("ready");
  }

 private:
  // Every kind of value, as the page evaluates it, with the page's own truthiness.
  void check_value_kinds() {
    using Kind = PageValue::Kind;
    struct Case {
      const char* snippet;
      Kind kind;
    } cases[] = {
        {"undefined", Kind::Undefined},     {"null", Kind::Null},
        {"true", Kind::Boolean},            {"false", Kind::Boolean},
        {"0", Kind::Number},                {"-0", Kind::Number},
        {"NaN", Kind::Number},              {"Infinity", Kind::Number},
        {"-Infinity", Kind::Number},        {"-2.5", Kind::Number},
        {"''", Kind::Text},                 {"'0'", Kind::Text},
        {"'olá'", Kind::Text},              {"[]", Kind::Json},
        {"({})", Kind::Json},               {"({a: [1, 'b', null]})", Kind::Json},
        {"(function () {})", Kind::Json},   {"window", Kind::Json},
        {"Symbol('s')", Kind::Json},        {"10n", Kind::Number},
    };
    std::string wrong;
    for (const Case& c : cases) {
      PageValue v = _page.eval(c.snippet);
      PageValue page_truthy = _page.eval(std::string("!!(") + c.snippet + ")");
      if (v.kind() != c.kind || !page_truthy.is_boolean() || v.truthy() != page_truthy.is_true()) {
        wrong += strf("%s -> %s (truthy %d, page %s); ", c.snippet, v.describe().c_str(), int(v.truthy()),
                      page_truthy.describe().c_str());
      }
    }
    PageValue nested = _page.eval("({a: [1, 'b', null]})");
    if (nested.json() != Json{{"a", Json::array({1, "b", nullptr})}}) wrong += "nested JSON " + nested.describe();
    if (!std::isnan(_page.eval("NaN").number()) || _page.eval("-Infinity").number() != -HUGE_VAL) wrong += "non-finite";
    check("page values keep their kind and truthiness", wrong.empty(), wrong);
  }

  void check_hostile_snippet() {
    PageValue back = _page.eval(page_snippet("(function (t) { return t; })(%s)", HOSTILE));
    bool alerted = _page.eval("window.alerts.length").number(-1) != 0;
    check("hostile text in a snippet comes back intact and runs nothing", back == PageValue(HOSTILE) && !alerted,
          back.describe());
    check("a snippet that throws gives undefined", _page.eval("(function () { throw new Error('x'); })()").is_undefined());
  }

  void check_storage() {
    bool stored = _page.storage_set("zel.probe", HOSTILE);
    auto back = _page.storage_get("zel.probe");
    check("hostile text round-trips through page storage", stored && back && *back == HOSTILE,
          back ? PageValue(*back).describe() : "nothing");
    _page.storage_set("zel.probe.kept", HOSTILE);  // the page test reads it from localStorage
    bool removed = _page.storage_remove("zel.probe");
    check("a removed key reads as nothing", removed && !_page.storage_get("zel.probe"));
  }

  void check_event_and_query() {
    check("a window event carries its detail", _page.dispatch_event("zel-probe", HOSTILE));
    auto arena = _page.query_value("arena");
    check("the address's query gives the arena", arena && *arena == "hybrid_c", arena ? *arena : "nothing");
    check("a query value that is absent is none", !_page.query_value("nothing_here"));
  }

  void check_objects() {
    check("a missing page object is none", _page.object("zelNoSuchObject") == nullptr);
    check("a property written reads back", _zelvora->set("sceneRole", HOSTILE) &&
                                               _zelvora->get("sceneRole") == PageValue(HOSTILE) &&
                                               _page.eval("window.zelvora.sceneRole") == PageValue(HOSTILE));
    check("a read-only property refuses the write", !_zelvora->set("version", 2) && _zelvora->get("version") == PageValue(1));
    check("a missing property reads undefined", _zelvora->get("noSuchProperty").is_undefined());
    check("a missing method gives undefined", _zelvora->call("noSuchMethod", {1}).is_undefined());
    check("a method that throws gives undefined", _zelvora->call("fails").is_undefined());
    PageValue echoed = _zelvora->call("echo", {HOSTILE, 2.5, true, nullptr, PageValue(), Json{{"k", Json::array({1})}},
                                               std::nan("")});
    check("arguments reach the page with their kinds",
          echoed == PageValue(Json::array({"string", "number", "boolean", "object", "undefined", "object", "NaN"})),
          echoed.describe());
    check("text arguments reach the page intact", _zelvora->call("first", {HOSTILE}) == PageValue(HOSTILE));
  }

  // The page calls the callback while it answers: the callback runs once the page has
  // answered (the page's method went on past the call), before the game's call returns.
  void check_callback_inside_a_call() {
    int runs = 0;
    bool page_had_answered = false;
    PageCallback cb([&](const std::vector<PageValue>& args) {
      ++runs;
      page_had_answered = _page.eval("window.zelvora.answeredCallNow").is_true() && args.size() == 1 &&
                          args[0] == PageValue("now");
    });
    PageValue answer = _zelvora->call("callNow", {cb, "now"});
    check("a callback the page calls while answering runs after the answer",
          answer == PageValue("called") && runs == 1 && page_had_answered, strf("runs %d", runs));
  }

  // A freed callback: the page's entry is dropped and the function left behind does nothing.
  void check_freed_callback() {
    auto runs = std::make_shared<int>(0);
    auto cb = std::make_unique<PageCallback>([runs](const std::vector<PageValue>&) { ++*runs; });
    std::uint64_t id = cb->id();
    _zelvora->call("keep", {*cb});
    _zelvora->call("callKept");
    int before = *runs;
    auto has_entry = [&] { return _page.eval(page_snippet("Module.zelPage.functions.has(%s)", double(id))); };
    bool entry_while_alive = has_entry().is_true();
    cb.reset();
    _zelvora->call("callKept");
    check("a freed callback is dropped by the page and does nothing",
          before == 1 && *runs == 1 && entry_while_alive && has_entry() == PageValue(false),
          strf("runs before %d, after %d", before, *runs));
  }

  // The per-user folder lives in the page's memory.
  void check_files() {
    auto save = paths::user_file("probe/save.json");
    bool written = save && files::write_atomic(*save, HOSTILE).ok;
    auto back = save ? files::read_text(*save) : std::nullopt;
    check("the per-user folder keeps what is written", written && back && *back == HOSTILE,
          paths::user_dir().string());
  }

  PageBridge& _page;
  std::shared_ptr<PageObject> _zelvora;
  PageCallback _callback;
};

// Tells the page how far the sound has played.
class MixerReport final : public Node {
 public:
  MixerReport(FrameLoop& loop, std::shared_ptr<PageObject> zelvora)
      : Node("MixerReport"), _loop(loop), _zelvora(std::move(zelvora)) {}
  void process(double) override {
    _zelvora->set("frames", double(_loop.frame_count()));
    _zelvora->set("audioOutput", _loop.audio().name());
    _zelvora->set("mixerFrames", double(_loop.audio().mixer().frames_mixed()));
  }

 private:
  FrameLoop& _loop;
  std::shared_ptr<PageObject> _zelvora;
};

}  // namespace

int main() {
  PageBridge& page = PageBridge::host();
  static Probe probe(page);
  if (!probe.has_page()) {
    console::error("[probe] a página não tem zelvora");
    return 1;
  }
  probe.run_checks();

  FrameLoopConfig config;
  config.window.backend = BackendChoice::Null;
  static std::unique_ptr<FrameLoop> loop = FrameLoop::open(config);
  if (!loop) {
    probe.check("the frame loop opens", false);
    return 1;
  }
  probe.bind();
  loop->tree().set_current_scene(std::make_unique<MixerReport>(*loop, page.object("zelvora")));
  loop->run();
  return 0;
}
