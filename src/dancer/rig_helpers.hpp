#pragma once
// Helper bones of detailed body models: bones that follow their neighbours to keep the skin in
// shape at twisting and bending joints. Clips never animate them, and the clip builder leaves
// them (and finger bones) out of the clips it builds.
//
// A helper bone is named after a row of the helper table with a side suffix: "upper_arm_twist",
// "forearm_twist", "thigh_twist", "elbow", "knee", "shoulder_joint" or "hip_joint", then ".L"
// or ".R".
#include <string_view>

namespace zel {

class RigHelpers {
 public:
  // True when the name contains "." and, less its final "." suffix, is a row of the table.
  static bool is_helper(std::string_view bone);
  // A helper bone or a finger bone (RigHands::is_finger).
  static bool is_extra(std::string_view bone);
};

}  // namespace zel
