#include "dancer/rig_helpers.hpp"

#include <array>

#include "dancer/rig_hands.hpp"

namespace zel {

namespace {
constexpr std::array<std::string_view, 7> HELPER_ROWS = {"upper_arm_twist", "forearm_twist", "thigh_twist", "elbow",
                                                         "knee",            "shoulder_joint", "hip_joint"};
}  // namespace

bool RigHelpers::is_helper(std::string_view bone) {
  const auto dot = bone.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view base = bone.substr(0, dot);
  for (std::string_view row : HELPER_ROWS)
    if (base == row) return true;
  return false;
}

bool RigHelpers::is_extra(std::string_view bone) { return is_helper(bone) || RigHands::is_finger(bone); }

}  // namespace zel
