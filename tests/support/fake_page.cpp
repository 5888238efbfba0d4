/*
 * Plays the host page in memory. Apart from the lookup in object(), requests from the game are
 * logged first and only then answered from the scripted maps, so a refused or unanswered one still
 * leaves a trace. In the other direction, send() and fire() run callbacks by number, using the
 * list that _call() builds from bind and unbind. Scripting by the test goes straight to the maps
 * and is not logged.
 */
#include "support/fake_page.hpp"

#include <algorithm>

namespace zel::test {

FakePageObject& FakePageObject::property(std::string name, PageValue value) {
  _properties.insert_or_assign(std::move(name), PageArg(std::move(value)));
  return *this;
}

PageValue FakePageObject::property(std::string_view name) const {
  auto it = _properties.find(name);
  if (it == _properties.end()) return {};
  return it->second.is_callback() ? PageValue(Json::object()) : it->second.value();
}

FakePageObject& FakePageObject::method(std::string name, PageValue answer) {
  // The lambda keeps its own answer and returns a copy, so repeated calls give the same value
  // until the method is scripted again.
  return method(std::move(name), [answer = std::move(answer)](const PageArgs&) { return answer; });
}

FakePageObject& FakePageObject::method(std::string name, Method fn) {
  _methods.insert_or_assign(std::move(name), std::move(fn));
  return *this;
}

void FakePageObject::remove(std::string_view name) {
  // A method and a property may share a name; both go. Bound callbacks stay.
  if (auto it = _methods.find(name); it != _methods.end()) _methods.erase(it);
  if (auto it = _properties.find(name); it != _properties.end()) _properties.erase(it);
}

PageValue FakePageObject::_call(std::string_view method, const PageArgs& args) {
  // Runs before the method lookup, so a binding counts even when the test scripted no bind.
  // Binding the same number twice keeps one entry, in its first place, and unbinding an unknown
  // number changes nothing.
  if (!args.empty() && args[0].is_callback()) {
    std::uint64_t id = args[0].callback_id();
    auto it = std::find(_bound.begin(), _bound.end(), id);
    if (method == "bind" && it == _bound.end()) _bound.push_back(id);
    if (method == "unbind" && it != _bound.end()) _bound.erase(it);
  }
  auto it = _methods.find(method);
  if (it == _methods.end()) return {};
  Method fn = it->second;  // the answer may rescript the member
  PageCallback::Hold hold;
  return fn(args);
}

// What object() hands out: the object looked up by name at every use.
class FakePage::Handle final : public PageObject {
 public:
  Handle(FakePage& page, std::string name) : _page(page), _name(std::move(name)) {}
  const std::string& name() const override { return _name; }

  PageValue get(std::string_view property) override {
    // Logged before the lookup, so requests through a handle whose object was removed are still
    // recorded; they then read undefined.
    _page._log(PageCall::Kind::Get, _name, property);
    FakePageObject* o = _page.find_object(_name);
    return o ? o->property(property) : PageValue();
  }

  bool set(std::string_view property, const PageArg& value) override {
    _page._log(PageCall::Kind::Set, _name, property, {value});
    FakePageObject* o = _page.find_object(_name);
    if (!o) return false;
    // Stores the argument whole rather than through property(), which takes only plain values, so
    // a callback stays a callback.
    o->_properties.insert_or_assign(std::string(property), value);
    return true;
  }

  PageValue call(std::string_view method, const PageArgs& args) override {
    _page._log(PageCall::Kind::Call, _name, method, args);
    FakePageObject* o = _page.find_object(_name);
    return o ? o->_call(method, args) : PageValue();
  }

 private:
  FakePage& _page;
  std::string _name;
};

FakePageObject& FakePage::add_object(std::string name) {
  // The map copies the name for its key, which leaves the parameter free to be moved into a new
  // object. An existing object keeps its members and bindings.
  auto& slot = _objects[name];
  if (!slot) slot = std::make_unique<FakePageObject>(std::move(name));
  return *slot;
}

FakePageObject* FakePage::find_object(std::string_view name) {
  auto it = _objects.find(name);
  return it == _objects.end() ? nullptr : it->second.get();
}

void FakePage::remove_object(std::string_view name) {
  // The object's bindings go with it. Handles given out earlier find nothing until an object of
  // that name is added again, and then reach the new one.
  if (auto it = _objects.find(name); it != _objects.end()) _objects.erase(it);
}

void FakePage::on_eval(std::string snippet, PageValue answer) { _evals.insert_or_assign(std::move(snippet), std::move(answer)); }

std::vector<PageCall> FakePage::calls_to(std::string_view object, std::string_view member) const {
  std::vector<PageCall> out;
  for (const PageCall& c : _calls) {
    if (c.object == object && c.member == member) out.push_back(c);
  }
  return out;
}

bool FakePage::fire(std::uint64_t id, std::vector<PageValue> args) { return PageCallback::dispatch(id, std::move(args)); }

// Works from a snapshot and does not touch the object again, so a callback may also remove it.
// Numbers that no longer dispatch are not counted: with three bound and one freed, the result is
// 2.
int FakePage::send(std::string_view object, std::vector<PageValue> args) {
  FakePageObject* o = find_object(object);
  if (!o) return 0;
  int called = 0;
  const std::vector<std::uint64_t> bound = o->bound();  // a callback may unbind itself
  for (std::uint64_t id : bound) called += fire(id, args) ? 1 : 0;
  return called;
}

void FakePage::_log(PageCall::Kind kind, std::string_view object, std::string_view member, PageArgs args) {
  _calls.push_back({kind, std::string(object), std::string(member), std::move(args)});
}

std::shared_ptr<PageObject> FakePage::object(std::string_view name) {
  if (!find_object(name)) return nullptr;
  return std::make_shared<Handle>(*this, std::string(name));
}

PageValue FakePage::eval(std::string_view snippet) {
  _log(PageCall::Kind::Eval, "", snippet);
  PageCallback::Hold hold;
  // An exact snippet match wins over the function, which sees only the rest.
  if (auto it = _evals.find(snippet); it != _evals.end()) return it->second;
  return _eval_fn ? _eval_fn(snippet) : PageValue();
}

std::optional<std::string> FakePage::storage_get(std::string_view key) {
  _log(PageCall::Kind::StorageGet, "", key);
  if (!_storage_on) return std::nullopt;
  auto it = _storage.find(key);
  if (it == _storage.end()) return std::nullopt;
  return it->second;
}

bool FakePage::storage_set(std::string_view key, std::string_view text) {
  _log(PageCall::Kind::StorageSet, "", key, {text});
  if (!_storage_on) return false;
  _storage.insert_or_assign(std::string(key), std::string(text));
  return true;
}

bool FakePage::storage_remove(std::string_view key) {
  _log(PageCall::Kind::StorageRemove, "", key);
  if (!_storage_on) return false;
  // Removing an absent key still succeeds; only unavailable storage gives false.
  if (auto it = _storage.find(key); it != _storage.end()) _storage.erase(it);
  return true;
}

bool FakePage::dispatch_event(std::string_view name, std::string_view detail) {
  _log(PageCall::Kind::Event, "", name, {detail});
  // Kept apart from the call log, so clear_log() leaves the events in place.
  _events.push_back({std::string(name), std::string(detail)});
  return true;
}

std::optional<std::string> FakePage::query_value(std::string_view name) {
  _log(PageCall::Kind::Query, "", name);
  auto it = _query.find(name);
  if (it == _query.end()) return std::nullopt;
  return it->second;
}

}  // namespace zel::test
