/*
 * Routes page calls to live callbacks through one registry shared by every PageCallback.
 * dispatch() queues the call and drain() runs the queue, unless a Hold or a running callback
 * blocks it; then the end of the last Hold, or the drain loop already under way, picks the call
 * up. The registry has no lock, so all of this must stay on one thread.
 */
#include "engine/platform/page_callback.hpp"

#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

namespace zel {

namespace {

struct Pending {
  std::uint64_t id;
  std::vector<PageValue> args;
};

struct Registry {
  // Starts at 1 because 0 marks an empty callback.
  std::uint64_t next_id = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<PageCallback::Function>> live;
  std::deque<Pending> pending;
  int holds = 0;
  bool running = false;  // a callback runs now
  void (*freed_listener)(std::uint64_t) = nullptr;
};

// Never destroyed, so callbacks that outlive static destruction still find it.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void run_one(Registry& r, std::uint64_t id, const std::vector<PageValue>& args) {
  auto it = r.live.find(id);
  if (it == r.live.end()) return;  // freed while its call waited
  std::shared_ptr<PageCallback::Function> fn = it->second;  // survives the callback freeing itself
  (*fn)(args);
}

// Runs the waiting calls, each to its end before the next, until none is left.
void drain(Registry& r) {
  // While A runs, a dispatch for B stops here and still returns true; the loop below runs B once A
  // returns.
  if (r.running || r.holds > 0) return;
  r.running = true;
  // holds is tested again each round, since a callback may leave a Hold alive; the end of that
  // Hold resumes the queue.
  while (!r.pending.empty() && r.holds == 0) {
    Pending p = std::move(r.pending.front());
    r.pending.pop_front();
    run_one(r, p.id, p.args);
  }
  r.running = false;
}

}  // namespace

PageCallback::PageCallback(Function fn) {
  if (!fn) return;
  Registry& r = registry();
  _id = r.next_id++;
  r.live.emplace(_id, std::make_shared<Function>(std::move(fn)));
}

PageCallback& PageCallback::operator=(PageCallback&& other) noexcept {
  if (this != &other) {
    reset();
    _id = other._id;
    other._id = 0;
  }
  return *this;
}

void PageCallback::reset() {
  if (_id == 0) return;
  Registry& r = registry();
  r.live.erase(_id);
  const std::uint64_t freed = _id;
  _id = 0;
  // Told last, when alive(freed) is already false.
  if (r.freed_listener) r.freed_listener(freed);
}

void PageCallback::set_freed_listener(void (*listener)(std::uint64_t id)) { registry().freed_listener = listener; }

bool PageCallback::alive(std::uint64_t id) { return id != 0 && registry().live.count(id) > 0; }

bool PageCallback::dispatch(std::uint64_t id, std::vector<PageValue> args) {
  Registry& r = registry();
  if (!alive(id)) return false;
  r.pending.push_back({id, std::move(args)});
  drain(r);
  return true;
}

PageCallback::Hold::Hold() { ++registry().holds; }

PageCallback::Hold::~Hold() {
  Registry& r = registry();
  if (--r.holds == 0) drain(r);
}

}  // namespace zel
