#include "dancer/rig_hands.hpp"

#include <array>

namespace zel {

namespace {
constexpr std::array<std::string_view, 5> FINGER_NAMES = {"thumb", "index", "middle", "ring", "pinky"};
}  // namespace

bool RigHands::is_finger(std::string_view bone) {
  std::string_view base = bone.substr(0, bone.rfind('.'));
  if (base.size() < 4 || base[base.size() - 3] != '_') return false;
  std::string_view finger = base.substr(0, base.size() - 3);
  for (std::string_view f : FINGER_NAMES)
    if (finger == f) return true;
  return false;
}

}  // namespace zel
