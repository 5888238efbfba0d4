#pragma once
// The bridge to the host web page's script. In a web page the game reaches the page through
// named global objects (`zelvora`, `zelvoraServices`, `zelvoraAvatar`, `zelCutsceneVideo`):
// their properties are read and written and their methods called by name; callbacks go into
// the page (page_callback.hpp); snippets are evaluated in the page's global scope
// (page_snippet.hpp); and a few helpers cover page storage, window events and the page
// address's query.
//
// Implementations: the browser's page in the web build; NullPageBridge everywhere else (every
// object absent, every helper answering "nothing"); and the recording fake of the tests
// (tests/support/fake_page.hpp). PageBridge::host() is the build's own; scenes read the bridge
// of their tree (SceneTree::page()), which tests replace with the fake.
//
// Values cross as JSON text in both directions and are never spliced into code. Everything
// runs on the main thread; a call into the page returns the page's answer at once. A method
// that is missing or throws, and a snippet that throws, give undefined; a property that is
// missing reads as undefined.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/platform/page_callback.hpp"
#include "engine/platform/page_value.hpp"

namespace zel {

// One argument of a page call or a property value: a text, a number, a boolean, null, a JSON
// value (anything a PageValue holds), or a callback, which reaches the page as its page
// function (an empty callback as null).
class PageArg {
 public:
  template <class T>
    requires std::is_constructible_v<PageValue, T&&>
  PageArg(T&& value) : _value(std::forward<T>(value)) {}
  PageArg(const PageCallback& callback) : _callback(callback.id()) {
    if (!_callback) _value = nullptr;
  }

  bool is_callback() const { return _callback != 0; }
  // The callback's number (PageCallback::id), 0 for a plain value.
  std::uint64_t callback_id() const { return _callback; }
  // The plain value; undefined for a callback.
  const PageValue& value() const { return _value; }

 private:
  PageValue _value;
  std::uint64_t _callback = 0;
};

using PageArgs = std::vector<PageArg>;

// A global object of the page, reached by its name at every use (so a page that replaces the
// object is followed).
class PageObject {
 public:
  virtual ~PageObject() = default;

  // The name it was looked up by ("zelvora").
  virtual const std::string& name() const = 0;
  // Reads a property; undefined when missing.
  virtual PageValue get(std::string_view property) = 0;
  // Writes a property; false when the page refused the write (a read-only member).
  virtual bool set(std::string_view property, const PageArg& value) = 0;
  // Calls a method with `this` the object; its result, undefined when it is missing or throws.
  virtual PageValue call(std::string_view method, const PageArgs& args = {}) = 0;
};

class PageBridge {
 public:
  virtual ~PageBridge() = default;

  // The page's global object `name` (window[name]) when the page offers it (an object or a
  // function), null otherwise.
  virtual std::shared_ptr<PageObject> object(std::string_view name) = 0;
  // Evaluates a snippet in the page's global scope; its value, undefined when it throws.
  // Build snippets with page_snippet, never by splicing text.
  virtual PageValue eval(std::string_view snippet) = 0;

  // Page storage (window.localStorage). The stored text; none when the key holds nothing or
  // storage is unavailable.
  virtual std::optional<std::string> storage_get(std::string_view key);
  // Stores the text under the key; false when the page refused it (storage full or off).
  virtual bool storage_set(std::string_view key, std::string_view text);
  // Removes the key (nothing stored is fine); false when storage is unavailable.
  virtual bool storage_remove(std::string_view key);
  // Dispatches the window event CustomEvent(name, {detail: text}); false when it failed.
  virtual bool dispatch_event(std::string_view name, std::string_view detail);
  // The value of query parameter `name` of the page's address, decoded; none when absent.
  virtual std::optional<std::string> query_value(std::string_view name);

  // The build's own bridge: the browser page in the web build, a NullPageBridge elsewhere.
  static PageBridge& host();
};

// No page (desktop and Android builds): every object absent, eval undefined, nothing stored,
// no event dispatched, no query value.
class NullPageBridge final : public PageBridge {
 public:
  std::shared_ptr<PageObject> object(std::string_view) override { return nullptr; }
  PageValue eval(std::string_view) override { return {}; }
  std::optional<std::string> storage_get(std::string_view) override { return std::nullopt; }
  bool storage_set(std::string_view, std::string_view) override { return false; }
  bool storage_remove(std::string_view) override { return false; }
  bool dispatch_event(std::string_view, std::string_view) override { return false; }
  std::optional<std::string> query_value(std::string_view) override { return std::nullopt; }
};

}  // namespace zel
