#pragma once
// Signals: a list of handlers called in connection order by emit().
//
// emit() is safe against everything a handler may do: connect (new handlers are called from the
// next emit on), disconnect any handler (a disconnected handler is not called again, even later
// in the same emit), and destroy the signal itself, usually by freeing the node that owns it
// (the emit then stops at once and touches nothing of the freed owner).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zel {

namespace detail {
struct SignalCore {
  virtual ~SignalCore() = default;
  virtual bool remove(std::uint64_t id) = 0;
  virtual bool has(std::uint64_t id) const = 0;
};
}  // namespace detail

// Names one connection; disconnecting through it works after the signal is gone too (no-op).
class Connection {
 public:
  Connection() = default;
  Connection(std::weak_ptr<detail::SignalCore> core, std::uint64_t id) : _core(std::move(core)), _id(id) {}
  bool disconnect() {
    auto core = _core.lock();
    _core.reset();
    return core && core->remove(_id);
  }
  bool connected() const {
    auto core = _core.lock();
    return core && core->has(_id);
  }

 private:
  std::weak_ptr<detail::SignalCore> _core;
  std::uint64_t _id = 0;
};

// Disconnects when it goes out of scope.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : _c(std::move(c)) {}  // NOLINT: implicit on purpose
  ScopedConnection(ScopedConnection&& o) noexcept : _c(std::exchange(o._c, Connection())) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      _c.disconnect();
      _c = std::exchange(o._c, Connection());
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { _c.disconnect(); }
  bool connected() const { return _c.connected(); }
  void disconnect() { _c.disconnect(); }

 private:
  Connection _c;
};

template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;

  Signal() : _core(std::make_shared<Core>()) {}
  ~Signal() { _core->alive = false; }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  Connection connect(Handler handler) {
    std::uint64_t id = _core->next_id++;
    _core->slots.push_back(std::make_unique<Slot>(Slot{id, std::move(handler), true}));
    return Connection(_core, id);
  }
  void disconnect_all() {
    for (auto& s : _core->slots) s->live = false;
    _core->dirty = true;
    _core->sweep();
  }
  std::size_t connection_count() const {
    std::size_t n = 0;
    for (const auto& s : _core->slots) n += s->live ? 1 : 0;
    return n;
  }

  void emit(Args... args) {
    if (_core->slots.empty()) return;
    std::shared_ptr<Core> core = _core;  // outlives this signal if a handler destroys it
    ++core->emitting;
    const std::size_t n = core->slots.size();
    for (std::size_t i = 0; i < n && core->alive; ++i) {
      Slot* slot = core->slots[i].get();  // slots are not erased while emitting
      if (slot->live) slot->fn(args...);
    }
    if (--core->emitting == 0) core->sweep();
  }

 private:
  struct Slot {
    std::uint64_t id;
    Handler fn;
    bool live;
  };
  struct Core final : detail::SignalCore {
    std::vector<std::unique_ptr<Slot>> slots;
    std::uint64_t next_id = 1;
    int emitting = 0;
    bool alive = true;
    bool dirty = false;

    bool remove(std::uint64_t id) override {
      for (auto& s : slots) {
        if (s->id == id && s->live) {
          s->live = false;
          dirty = true;
          sweep();
          return true;
        }
      }
      return false;
    }
    bool has(std::uint64_t id) const override {
      for (const auto& s : slots) {
        if (s->id == id) return s->live;
      }
      return false;
    }
    void sweep() {
      if (emitting > 0 || !dirty) return;
      std::erase_if(slots, [](const std::unique_ptr<Slot>& s) { return !s->live; });
      dirty = false;
    }
  };

  std::shared_ptr<Core> _core;
};

}  // namespace zel
