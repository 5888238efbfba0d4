#pragma once
// Body-part labels of contact annotations translated into the regions the floor-contact layer
// holds ("BothHands" -> "hand.L", "hand.R"). The contact plan splits annotations with it and the
// dancer's anatomical profile matches windows to regions with the same table.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel {

struct AnatomicalParts {
  // Keyed by the lower-case label.
  static const std::vector<std::pair<std::string_view, std::vector<std::string>>> PART_ALIASES;
  // A label starting with "st_" is reduced to its last "_"-separated piece; a known alias gives
  // its regions (letter case ignored); any other label is returned as written.
  static std::vector<std::string> parts_for(std::string_view label);
};

}  // namespace zel
