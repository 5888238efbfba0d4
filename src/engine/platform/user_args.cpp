#include "engine/platform/user_args.hpp"

#include <algorithm>

namespace zel {

namespace {
std::vector<std::string>& stored() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void set_user_args(std::vector<std::string> args) { stored() = std::move(args); }
const std::vector<std::string>& user_args() { return stored(); }
bool has_user_arg(std::string_view option) {
  const auto& args = stored();
  return std::find(args.begin(), args.end(), option) != args.end();
}

}  // namespace zel
