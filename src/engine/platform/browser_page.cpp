#include "engine/platform/browser_page.hpp"

#if defined(__EMSCRIPTEN__)

#include <emscripten.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/page_snippet.hpp"

// The page side. Module.zelPage keeps the page functions of the callbacks and the codec:
//   enc(v)  a page value as wire text: "" for undefined, "NaN", "Infinity" and "-Infinity" for
//           the non-finite numbers, JSON for the rest (what JSON cannot carry, a function or an
//           object with cycles, as {}).
//   args(t) the arguments of a call from their wire form, a JSON array of entries
//           ["v", value], ["u"] (undefined), ["n", "NaN"] (a non-finite number) or
//           ["c", number] (a callback, as its page function).
// Answers go back to the program as a string in its memory (the caller frees it), or 0 for
// undefined.
// clang-format off
EM_JS(void, zel_page_install, (), {
  if (Module["zelPage"]) return;
  var functions = new Map();
  var enc = function (v) {
    if (v === undefined) return "";
    if (typeof v === "number" && !isFinite(v)) return String(v);
    if (typeof v === "bigint") return String(v);
    try {
      var t = JSON.stringify(v);
      return t === undefined ? "{}" : t;
    } catch (e) {
      return "{}";
    }
  };
  var page = {
    functions: functions,
    enc: enc,
    out: function (v) {
      if (v === undefined) return 0;
      return allocateUTF8(enc(v));
    },
    object: function (nameJson) {
      var o = window[JSON.parse(UTF8ToString(nameJson))];
      return o !== null && (typeof o === "object" || typeof o === "function") ? o : null;
    },
    fn: function (id) {
      var f = functions.get(id);
      if (f) return f;
      f = function () {
        if (functions.get(id) !== f) return;  // freed: nothing happens
        var wire = allocateUTF8(JSON.stringify(Array.prototype.map.call(arguments, enc)));
        try {
          Module["_zel_page_callback"](id, wire);
        } finally {
          _free(wire);
        }
      };
      functions.set(id, f);
      return f;
    },
    drop: function (id) { functions.delete(id); },
    args: function (wireJson) {
      return JSON.parse(UTF8ToString(wireJson)).map(function (e) {
        if (e[0] === "c") return page.fn(e[1]);
        if (e[0] === "u") return undefined;
        if (e[0] === "n") return Number(e[1]);
        return e[1];
      });
    },
  };
  Module["zelPage"] = page;
});

EM_JS(int, zel_page_has, (const char* name), {
  try {
    return Module["zelPage"].object(name) ? 1 : 0;
  } catch (e) {
    return 0;
  }
});

EM_JS(char*, zel_page_get, (const char* name, const char* property), {
  var page = Module["zelPage"];
  try {
    var o = page.object(name);
    return o ? page.out(o[JSON.parse(UTF8ToString(property))]) : 0;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, zel_page_set, (const char* name, const char* property, const char* value), {
  var page = Module["zelPage"];
  try {
    var o = page.object(name);
    if (!o) return 0;
    return Reflect.set(o, JSON.parse(UTF8ToString(property)), page.args(value)[0]) ? 1 : 0;
  } catch (e) {
    return 0;
  }
});

EM_JS(char*, zel_page_call, (const char* name, const char* method, const char* args), {
  var page = Module["zelPage"];
  try {
    var o = page.object(name);
    if (!o) return 0;
    var f = o[JSON.parse(UTF8ToString(method))];
    if (typeof f !== "function") return 0;
    return page.out(f.apply(o, page.args(args)));
  } catch (e) {
    return 0;
  }
});

EM_JS(char*, zel_page_eval, (const char* snippet), {
  try {
    return Module["zelPage"].out((0, eval)(UTF8ToString(snippet)));
  } catch (e) {
    return 0;
  }
});

EM_JS(void, zel_page_drop, (double id), {
  if (Module["zelPage"]) Module["zelPage"].drop(id);
});
// clang-format on

namespace zel {

namespace {

// One entry of the arguments' wire form (see the page side above).
Json wire_entry(const PageArg& arg) {
  if (arg.is_callback()) return Json::array({"c", arg.callback_id()});
  const PageValue& v = arg.value();
  if (v.is_undefined()) return Json::array({"u"});
  if (v.is_number() && !std::isfinite(v.number())) return Json::array({"n", v.describe()});
  return Json::array({"v", v.json()});
}

std::string wire_args(const PageArgs& args) {
  Json list = Json::array();
  for (const PageArg& a : args) list.push_back(wire_entry(a));
  return page_json(list);
}

std::string wire_name(std::string_view name) { return page_json(Json(std::string(name))); }

// A page value from its wire text.
PageValue from_wire(std::string_view text) {
  if (text.empty()) return {};
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  auto parsed = json::parse(text);
  return parsed ? PageValue(*parsed) : PageValue();
}

// Takes a page answer out of the program's memory.
PageValue take(char* answer) {
  if (!answer) return {};
  PageValue v = from_wire(answer);
  std::free(answer);
  return v;
}

void drop_page_function(std::uint64_t id) { zel_page_drop(double(id)); }

class BrowserObject final : public PageObject {
 public:
  explicit BrowserObject(std::string name) : _name(std::move(name)), _wire(wire_name(_name)) {}
  const std::string& name() const override { return _name; }

  PageValue get(std::string_view property) override {
    PageCallback::Hold hold;
    return take(zel_page_get(_wire.c_str(), wire_name(property).c_str()));
  }

  bool set(std::string_view property, const PageArg& value) override {
    PageCallback::Hold hold;
    return zel_page_set(_wire.c_str(), wire_name(property).c_str(), wire_args({value}).c_str()) != 0;
  }

  PageValue call(std::string_view method, const PageArgs& args) override {
    PageCallback::Hold hold;
    return take(zel_page_call(_wire.c_str(), wire_name(method).c_str(), wire_args(args).c_str()));
  }

 private:
  std::string _name;
  std::string _wire;  // the name as JSON
};

class BrowserPageBridge final : public PageBridge {
 public:
  BrowserPageBridge() {
    zel_page_install();
    PageCallback::set_freed_listener(&drop_page_function);
  }

  std::shared_ptr<PageObject> object(std::string_view name) override {
    PageCallback::Hold hold;
    if (!zel_page_has(wire_name(name).c_str())) return nullptr;
    return std::make_shared<BrowserObject>(std::string(name));
  }

  PageValue eval(std::string_view snippet) override {
    PageCallback::Hold hold;
    return take(zel_page_eval(std::string(snippet).c_str()));
  }
};

}  // namespace

PageBridge& browser_page_bridge() {
  static BrowserPageBridge* bridge = new BrowserPageBridge;  // lives as long as the page
  return *bridge;
}

}  // namespace zel

// The page calling callback `id`; `args` is the JSON array of the arguments' wire texts.
extern "C" EMSCRIPTEN_KEEPALIVE void zel_page_callback(double id, const char* args) {
  using namespace zel;
  std::vector<PageValue> values;
  if (auto list = json::parse(args ? args : ""); list && list->is_array()) {
    for (const Json& e : *list) values.push_back(from_wire(e.is_string() ? e.get_ref<const std::string&>() : ""));
  }
  if (id >= 1 && id < 9007199254740992.0) PageCallback::dispatch(std::uint64_t(id), std::move(values));
}

#endif  // __EMSCRIPTEN__
