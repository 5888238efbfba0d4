// Page snippets evaluated by a real JavaScript engine (node): hostile texts come back exactly
// and run nothing; the storage, event and query helpers work against a page's own objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/json.hpp"
#include "engine/platform/page_snippet.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Runs the snippets in order in one fresh JavaScript global scope (node's vm), after `setup`
// (JavaScript that fills the scope; `log` collects what the page's functions were asked).
// For each snippet: {"value": its value as JSON or "undefined", "type": typeof, "log": entries
// added while it ran, "error": what it threw}. Empty when node cannot run.
std::vector<Json> run_in_page(const std::string& setup, const std::vector<std::string>& snippets) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) return {};
  test::TempDir dir;
  Json list = Json::array();
  for (const auto& s : snippets) list.push_back(s);
  auto input = dir.write("snippets.json", json::dump(list));
  auto script = dir.write("run.js", R"JS(
const vm = require('vm');
const fs = require('fs');
const snippets = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const log = [];
const page = { log, URLSearchParams, JSON };
page.window = page;
vm.createContext(page);
vm.runInContext(fs.readFileSync(process.argv[3], 'utf8'), page);
const out = [];
for (const s of snippets) {
  const before = log.length;
  const r = { type: 'undefined', value: 'undefined' };
  try {
    const v = vm.runInContext(s, page);
    r.type = v === null ? 'null' : typeof v;
    if (v !== undefined) r.value = v;
  } catch (e) {
    r.error = String(e);
  }
  r.log = log.slice(before);
  out.push(r);
}
process.stdout.write(JSON.stringify(out));
)JS");
  auto setup_file = dir.write("setup.js", setup);
  std::string cmd = "node '" + script.string() + "' '" + input.string() + "' '" + setup_file.string() + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  pclose(pipe);
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed && parsed->is_array()) << text;
  if (!parsed || !parsed->is_array()) return {};
  return std::vector<Json>(parsed->begin(), parsed->end());
}

const char* const PAGE_FUNCTIONS = R"JS(
window.alert = (...a) => log.push(['alert', ...a]);
window.probe = (...a) => { log.push(['probe', ...a]); return a.length; };
)JS";

// Texts that would break out of a string literal, a script tag or a line if spliced raw.
const std::vector<std::string> HOSTILE = {
    "\"",
    "'",
    "\\",
    "\\\"",
    "</script><script>alert(1)</script>",
    "\xE2\x80\xA8",  // U+2028
    "a\xE2\x80\xA9" "b",  // U+2029
    "\"); alert(1); (\"",
    "'); alert(1); ('",
    "`${alert(1)}`",
    "*/ alert(1) /*",
    "\n alert(1) //",
    "<!-- alert(1) -->",
    std::string("nul\0byte", 8),
    "olá \"x\" 🎧",
    "%s %% {} $1",
};

TEST(PageSnippetTest, HostileTextComesBackExactlyAndRunsNothing) {
  std::vector<std::string> snippets;
  for (const auto& text : HOSTILE) {
    snippets.push_back(page_snippet("%s", text));
    snippets.push_back(page_snippet("probe(%s)", text));
    snippets.push_back(page_snippet("probe(%s, %s)", std::string_view(text), text.c_str()));
  }
  for (const auto& s : snippets) {
    // No raw line or paragraph separator reaches the page, whatever the engine's age.
    EXPECT_EQ(s.find("\xE2\x80\xA8"), std::string::npos) << s;
    EXPECT_EQ(s.find("\xE2\x80\xA9"), std::string::npos) << s;
  }
  auto results = run_in_page(PAGE_FUNCTIONS, snippets);
  ASSERT_EQ(results.size(), snippets.size()) << "node missing: run scripts/setup.sh";
  for (std::size_t i = 0; i < HOSTILE.size(); ++i) {
    const std::string& text = HOSTILE[i];
    const std::string c_text = text.c_str();  // the const char* form stops at a NUL
    const Json& bare = results[3 * i];
    EXPECT_EQ(bare.value("value", Json()), Json(text)) << bare.dump();
    EXPECT_EQ(bare["log"], Json::array()) << bare.dump();
    const Json& one = results[3 * i + 1];
    EXPECT_EQ(one["log"], Json::array({Json::array({"probe", text})})) << one.dump();
    const Json& two = results[3 * i + 2];
    EXPECT_EQ(two["log"], Json::array({Json::array({"probe", text, c_text})})) << two.dump();
    EXPECT_FALSE(two.contains("error")) << two.dump();
  }
}

TEST(PageSnippetTest, EveryKindOfValueKeepsItsValue) {
  const Json record = {{"detail", "</script>\xE2\x80\xA8"}, {"list", {1, 2.5, false, nullptr}}};
  const std::vector<std::string> snippets = {
      page_snippet("probe(%s, %s, %s, %s, %s, %s)", 3, -0.25, true, nullptr, record, Json::array()),
      page_snippet("probe(%s, %s)", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()),
      page_snippet("probe(10 %% 4, %s)", "%"),
      page_snippet("typeof window.zelvoraServices?.presenceSnapshot"),
      page_snippet("probe(%s)", std::string("\xFF\xFE ok")),  // not UTF-8
  };
  auto results = run_in_page(PAGE_FUNCTIONS, snippets);
  ASSERT_EQ(results.size(), snippets.size()) << "node missing: run scripts/setup.sh";
  EXPECT_EQ(results[0]["log"][0], Json::array({"probe", 3, -0.25, true, nullptr, record, Json::array()}));
  EXPECT_EQ(results[1]["log"][0], Json::array({"probe", nullptr, nullptr}));  // JSON has no NaN
  EXPECT_EQ(results[2]["log"][0], Json::array({"probe", 2, "%"}));
  EXPECT_EQ(results[3]["value"], "undefined");
  EXPECT_EQ(results[3]["type"], "string");
  EXPECT_EQ(results[4]["log"][0], Json::array({"probe", "\xEF\xBF\xBD\xEF\xBF\xBD ok"}));  // replaced
}

// A page's storage, window events and address, as a browser offers them.
const char* const BROWSER = R"JS(
const items = new Map();
window.storageOff = false;
window.localStorage = {
  getItem(k) { if (storageOff) throw new Error('SecurityError'); return items.has(String(k)) ? items.get(String(k)) : null; },
  setItem(k, v) { if (storageOff) throw new Error('QuotaExceededError'); log.push(['setItem', k, v]); items.set(String(k), String(v)); },
  removeItem(k) { if (storageOff) throw new Error('SecurityError'); log.push(['removeItem', k]); items.delete(String(k)); },
};
window.CustomEvent = class { constructor(type, init) { this.type = type; this.detail = init ? init.detail : null; } };
window.dispatchEvent = (e) => { log.push(['event', e.type, e.detail, e instanceof CustomEvent]); return true; };
window.location = { search: '?arena=hybrid_c&name=ol%C3%A1+%22x%22&arena=3d&empty=' };
window.alert = (...a) => log.push(['alert', ...a]);
)JS";

TEST(PageSnippetTest, StorageEventAndQueryHelpersWorkOnAPage) {
  const std::string key = "zel.story.v1\"); alert(1); (\"";
  const std::string text = "{\"a\":\"</script>\\u2028\",\"b\":\"\xE2\x80\xA9\"}";
  const std::vector<std::string> snippets = {
      page_snippets::storage_get(key),
      page_snippets::storage_set(key, text),
      page_snippets::storage_get(key),
      page_snippets::storage_set(key, ""),
      page_snippets::storage_get(key),
      page_snippets::storage_remove(key),
      page_snippets::storage_get(key),
      page_snippets::custom_event("zel-story-progress", text),
      page_snippets::query_value("arena"),
      page_snippets::query_value("name"),
      page_snippets::query_value("empty"),
      page_snippets::query_value("missing"),
      "storageOff = true",
      page_snippets::storage_set(key, text),
      page_snippets::storage_get(key),
      page_snippets::storage_remove(key),
      "window.dispatchEvent = () => { throw new Error('no'); }",
      page_snippets::custom_event("zel-avatar-config", "{}"),
      "delete window.location",
      page_snippets::query_value("arena"),
  };
  auto r = run_in_page(BROWSER, snippets);
  ASSERT_EQ(r.size(), snippets.size()) << "node missing: run scripts/setup.sh";
  auto value = [&](std::size_t i) { return r[i]["value"]; };
  EXPECT_EQ(value(0), nullptr);
  EXPECT_EQ(value(1), true);
  EXPECT_EQ(r[1]["log"], Json::array({Json::array({"setItem", key, text})}));
  EXPECT_EQ(value(2), text);
  EXPECT_EQ(value(3), true);
  EXPECT_EQ(value(4), "");
  EXPECT_EQ(value(5), true);
  EXPECT_EQ(value(6), nullptr);
  EXPECT_EQ(value(7), true);
  EXPECT_EQ(r[7]["log"], Json::array({Json::array({"event", "zel-story-progress", text, true})}));
  EXPECT_EQ(value(8), "hybrid_c");  // the first of a repeated name
  EXPECT_EQ(value(9), "olá \"x\"");
  EXPECT_EQ(value(10), "");
  EXPECT_EQ(value(11), nullptr);
  // What the page throws comes back as a plain refusal.
  EXPECT_EQ(value(13), false);
  EXPECT_EQ(value(14), nullptr);
  EXPECT_EQ(value(15), false);
  EXPECT_EQ(value(17), false);
  EXPECT_EQ(value(19), nullptr);
  for (const Json& one : r) {
    EXPECT_FALSE(one.contains("error")) << one.dump();
    for (const Json& entry : one["log"]) EXPECT_NE(entry[0], "alert") << one.dump();
  }
}

}  // namespace
}  // namespace zel
