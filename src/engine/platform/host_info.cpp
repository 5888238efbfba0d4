/*
 * Keeps one process-wide record of the run's traits and a pointer that scoped replacements put in
 * front of it.
 */
#include "engine/platform/host_info.hpp"

#include "engine/platform/platform_tags.hpp"

namespace zel {

namespace {
const HostInfo* g_override = nullptr;
}  // namespace

HostInfo& HostInfo::process() {
  static HostInfo info = [] {
    HostInfo h;
    h.web = has_tag("web");
    return h;
  }();
  return info;
}

const HostInfo& HostInfo::current() { return g_override ? *g_override : process(); }

std::string HostInfo::option_value(std::string_view prefix) const {
  for (const std::string& a : user_args) {
    // The first match wins: with "--rig=a" and "--rig=b" the answer is "a".
    if (std::string_view(a).starts_with(prefix)) return a.substr(prefix.size());
  }
  return "";
}

bool HostInfo::has_option(std::string_view option) const {
  for (const std::string& a : user_args) {
    if (a == option) return true;
  }
  return false;
}

ScopedHostInfo::ScopedHostInfo(HostInfo info) : _info(std::move(info)), _previous(g_override) { g_override = &_info; }

// Restores what was in force at construction, so nested scopes must end in reverse order.
ScopedHostInfo::~ScopedHostInfo() { g_override = _previous; }

}  // namespace zel
