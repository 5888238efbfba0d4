#pragma once
// The program's command-line user options, kept for the modules that ask for them by name
// ("--android-preview"). The executable hands them over once at start (set_user_args); tests
// set their own. Empty until set. They are HostInfo's user options (host_info.hpp).
#include <string>
#include <string_view>
#include <vector>

namespace zel {

void set_user_args(std::vector<std::string> args);
const std::vector<std::string>& user_args();
// True when one option is exactly `option`.
bool has_user_arg(std::string_view option);

}  // namespace zel
