#include "engine/platform/user_args.hpp"

#include "engine/platform/host_info.hpp"

namespace zel {

// The options live in HostInfo, the one place the run's answers come from, so that a test's
// ScopedHostInfo replaces them here too.
void set_user_args(std::vector<std::string> args) { HostInfo::process().user_args = std::move(args); }
const std::vector<std::string>& user_args() { return HostInfo::current().user_args; }
bool has_user_arg(std::string_view option) { return HostInfo::current().has_option(option); }

}  // namespace zel
