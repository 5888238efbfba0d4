#pragma once
// A C++ function the host web page can call: the scene's action callback handed to `bind`, the
// services callback, the cutscene video's answer.
//
// A PageCallback owns its function and a number that never changes while it lives (moving the
// callback keeps it). Every time the callback is passed to the page (as a method argument or
// a property value) the page receives the same page function, so an `unbind` finds what `bind`
// got. Freeing the callback (its destructor or reset()) retires the number for good: the page
// function it left behind stays callable on the page but does nothing.
//
// The page calls it with its argument array; each argument crosses as JSON (PageValue). Calls
// from the page come in through dispatch() on the main thread. They never run nested, inside
// a frame or inside a bridge call: while a Hold lives (FrameLoop::step holds one for the whole
// frame, the bridges hold one around every call into the page) and while another callback
// runs, calls wait in arrival order and run as soon as the last Hold ends or the running
// callback returns. A callback freed while its call waits is skipped.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/platform/page_value.hpp"

namespace zel {

class PageCallback {
 public:
  using Function = std::function<void(const std::vector<PageValue>& args)>;

  PageCallback() = default;  // empty: reaches the page as null
  explicit PageCallback(Function fn);
  ~PageCallback() { reset(); }
  PageCallback(PageCallback&& other) noexcept : _id(other._id) { other._id = 0; }
  PageCallback& operator=(PageCallback&& other) noexcept;
  PageCallback(const PageCallback&) = delete;
  PageCallback& operator=(const PageCallback&) = delete;

  // Frees the callback now; the page's function becomes a no-op.
  void reset();
  bool valid() const { return _id != 0; }
  explicit operator bool() const { return valid(); }
  // The callback's number, 0 when empty. Numbers are never reused.
  std::uint64_t id() const { return _id; }

  // The page calling callback `id` with `args`: runs it now, or queues the call while a Hold or
  // another callback is running. False when no such callback lives (it was freed): the call is
  // dropped.
  static bool dispatch(std::uint64_t id, std::vector<PageValue> args);
  // Whether callback `id` still lives.
  static bool alive(std::uint64_t id);
  // Told the number of every callback freed from now on (null stops it): the browser page drops
  // the page function it made for it.
  static void set_freed_listener(void (*listener)(std::uint64_t id));

  // While any Hold lives, page calls wait (see above).
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };

 private:
  std::uint64_t _id = 0;
};

}  // namespace zel
