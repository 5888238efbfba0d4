#pragma once
// A recording host page for the tests: page objects with scripted members, a log of everything
// the game asked of the page, page storage, window events and the address's query kept in
// memory, and the page's side of the callbacks (a test fires them as the page would).
//
//   test::FakePage page;
//   auto& zelvora = page.add_object("zelvora");
//   zelvora.property("diagnostics", true).method("songTime", 12.5);
//   zelvora.method("settings", [](const PageArgs&) { return PageValue("{\"touch\":true}"); });
//   tree.set_page(&page);
//   ... the scene binds its callback, writes sceneRole ...
//   page.send("zelvora", {"start"});                  // every callback bound to zelvora
//   EXPECT_EQ(zelvora.property("sceneRole"), PageValue("training"));
//   EXPECT_EQ(page.calls_to("zelvora", "startMusic").size(), 1u);
//
// Objects: reading an unset property gives undefined; a write is logged and read back; a call
// of a scripted method gives its answer, any other call undefined, and every call is logged.
// A call of `bind` or `unbind` whose first argument is a callback also keeps the object's list
// of bound callbacks, in bind order, matched by the callback's number. Scripted answers run
// inside a PageCallback::Hold, like a real page call: callbacks they fire run after the call.
// Handles from object() look the object up by name at each use; the FakePage must outlive them.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/page_bridge.hpp"

namespace zel::test {

// One request of the game to the page, in the order asked.
struct PageCall {
  enum class Kind { Get, Set, Call, Eval, StorageGet, StorageSet, StorageRemove, Event, Query };
  Kind kind = Kind::Call;
  std::string object;  // the page object's name; "" for the bridge's own requests
  std::string member;  // property, method, snippet, storage key, event name or query name
  PageArgs args;       // set: the value; call: the arguments; storage set: the text; event: the detail
};

class FakePageObject {
 public:
  using Method = std::function<PageValue(const PageArgs& args)>;

  explicit FakePageObject(std::string name) : _name(std::move(name)) {}
  const std::string& name() const { return _name; }

  // Sets a property as the page holds it (not logged), and its current value (a callback the
  // game stored there reads as an empty JSON object, as page functions cross).
  FakePageObject& property(std::string name, PageValue value);
  PageValue property(std::string_view name) const;
  // A method answering a fixed value, or a function of the arguments.
  FakePageObject& method(std::string name, PageValue answer);
  FakePageObject& method(std::string name, Method fn);
  // Removes a scripted member; calling it again gives undefined.
  void remove(std::string_view name);

  // Callbacks bound with `bind` and not unbound since, in bind order.
  const std::vector<std::uint64_t>& bound() const { return _bound; }

 private:
  friend class FakePage;
  PageValue _call(std::string_view method, const PageArgs& args);

  std::string _name;
  std::map<std::string, PageArg, std::less<>> _properties;
  std::map<std::string, Method, std::less<>> _methods;
  std::vector<std::uint64_t> _bound;
};

class FakePage : public PageBridge {
 public:
  FakePage() = default;
  FakePage(const FakePage&) = delete;
  FakePage& operator=(const FakePage&) = delete;

  // Page objects: added (or the existing one), found, taken away.
  FakePageObject& add_object(std::string name);
  FakePageObject* find_object(std::string_view name);
  void remove_object(std::string_view name);

  // A snippet's answer, for the exact snippet text (others give undefined), or a function of it.
  void on_eval(std::string snippet, PageValue answer);
  void on_eval(std::function<PageValue(std::string_view snippet)> fn) { _eval_fn = std::move(fn); }

  // Page storage. Unavailable storage (a browser that refuses it) reads nothing and refuses
  // every write and removal.
  std::map<std::string, std::string, std::less<>>& storage() { return _storage; }
  void set_storage_available(bool on) { _storage_on = on; }

  // Window events the game dispatched: name and detail, in order.
  struct Event {
    std::string name;
    std::string detail;
    bool operator==(const Event&) const = default;
  };
  const std::vector<Event>& events() const { return _events; }

  // The page address's query, decoded: set_query("arena", "hybrid_c") for "?arena=hybrid_c".
  void set_query(std::string name, std::string value) { _query[std::move(name)] = std::move(value); }

  // The log.
  const std::vector<PageCall>& calls() const { return _calls; }
  // Calls of one member (method calls, property reads and writes) of one object.
  std::vector<PageCall> calls_to(std::string_view object, std::string_view member) const;
  void clear_log() { _calls.clear(); }

  // The page calling back: callback `id` with the argument array (false when it was freed).
  bool fire(std::uint64_t id, std::vector<PageValue> args);
  // The page calling every callback bound to the object with the argument array; how many
  // were called.
  int send(std::string_view object, std::vector<PageValue> args);

  // PageBridge
  std::shared_ptr<PageObject> object(std::string_view name) override;
  PageValue eval(std::string_view snippet) override;
  std::optional<std::string> storage_get(std::string_view key) override;
  bool storage_set(std::string_view key, std::string_view text) override;
  bool storage_remove(std::string_view key) override;
  bool dispatch_event(std::string_view name, std::string_view detail) override;
  std::optional<std::string> query_value(std::string_view name) override;

 private:
  class Handle;
  void _log(PageCall::Kind kind, std::string_view object, std::string_view member, PageArgs args = {});

  std::map<std::string, std::unique_ptr<FakePageObject>, std::less<>> _objects;
  std::map<std::string, PageValue, std::less<>> _evals;
  std::function<PageValue(std::string_view)> _eval_fn;
  std::map<std::string, std::string, std::less<>> _storage;
  bool _storage_on = true;
  std::vector<Event> _events;
  std::map<std::string, std::string, std::less<>> _query;
  std::vector<PageCall> _calls;
};

}  // namespace zel::test
