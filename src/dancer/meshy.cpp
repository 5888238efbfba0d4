#include "dancer/meshy.hpp"

#include <string_view>

#include "dancer/pose_sampler.hpp"

namespace zel {

namespace {
std::string_view parent_name(const std::vector<std::string>& names, const std::vector<int>& parents, std::size_t b) {
  const int p = b < parents.size() ? parents[b] : -1;
  return p >= 0 && std::size_t(p) < names.size() ? std::string_view(names[std::size_t(p)]) : std::string_view();
}
}  // namespace

bool Meshy::same_rig(const std::vector<std::string>& names, const std::vector<int>& parents,
                     const PoseSampler& standard) {
  const auto& std_names = standard.bone_names();
  const auto& std_parents = standard.parents();
  if (names.size() == std_names.size()) return names == std_names && parents == std_parents;
  for (std::size_t b = 0; b < std_names.size(); ++b) {
    std::size_t found = names.size();
    for (std::size_t c = 0; c < names.size(); ++c)
      if (names[c] == std_names[b]) {
        found = c;
        break;
      }
    if (found == names.size()) return false;
    if (parent_name(std_names, std_parents, b) != parent_name(names, parents, found)) return false;
  }
  return true;
}

}  // namespace zel
