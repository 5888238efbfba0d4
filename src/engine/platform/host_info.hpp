#pragma once
// What the game asks of the run it is in, from one source that tests replace: whether this is
// the web build (has_tag("web")), whether the run has a display (a window on a screen, not the
// offscreen or null backends) and the command-line user options.
//
// The process's own answers: the web flag from the build's tags; the display as the frame loop
// reports it when it opens its window (false until then, so tools and tests run display-less);
// the user options as the executable sets them from its arguments (none until then).
// HostInfo::current() is what every caller reads; a ScopedHostInfo puts other answers in its
// place for as long as it lives.
#include <string>
#include <string_view>
#include <vector>

namespace zel {

struct HostInfo {
  bool web = false;
  bool display = false;
  std::vector<std::string> user_args;

  // The answers in force: the innermost ScopedHostInfo's, else the process's own.
  static const HostInfo& current();
  // The process's own answers (the frame loop and the executable fill them).
  static HostInfo& process();

  // The value of the first option that begins with `prefix` ("--rig=" -> "atual"); "" when none.
  std::string option_value(std::string_view prefix) const;
  bool has_option(std::string_view option) const;
};

// Replaces HostInfo::current() while it lives (tests); nests.
class ScopedHostInfo {
 public:
  explicit ScopedHostInfo(HostInfo info);
  ~ScopedHostInfo();
  ScopedHostInfo(const ScopedHostInfo&) = delete;
  ScopedHostInfo& operator=(const ScopedHostInfo&) = delete;

 private:
  HostInfo _info;
  const HostInfo* _previous;
};

}  // namespace zel
