#pragma once
// The finger rig of detailed hand models. Finger bones are named "<finger>_0<joint>.<side>"
// (thumb, index, middle, ring, pinky; joints 1 to 3 from the knuckle; sides "L" and "R"), each
// finger's first bone a child of its side's hand bone.
#include <string_view>

namespace zel {

class RigHands {
 public:
  // True when the name, less any final "." suffix, is at least 4 characters long, has "_" as
  // its third character from the end, and is a finger name followed by those last three
  // characters ("index_02.L", "thumb_01", "pinky_0x.R"; not "index_1.L" or "palm_01.L").
  static bool is_finger(std::string_view bone);
};

}  // namespace zel
