/*
 * Turns one body-part label into region names by scanning a small alias table in order and taking
 * the first match. A label without a match comes back as its own single region, so callers get at
 * least one entry.
 */
#include "rules/anatomical_parts.hpp"

#include "core/utf8.hpp"

namespace zel {

const std::vector<std::pair<std::string_view, std::vector<std::string>>> AnatomicalParts::PART_ALIASES = {
    {"bothhands", {"hand.L", "hand.R"}},
    {"hands", {"hand.L", "hand.R"}},
    {"lefthand", {"hand.L"}},
    {"hand.l", {"hand.L"}},
    {"righthand", {"hand.R"}},
    {"hand.r", {"hand.R"}},
    {"bothfeet", {"foot.L", "foot.R"}},
    {"feet", {"foot.L", "foot.R"}},
    {"leftfoot", {"foot.L"}},
    {"foot.l", {"foot.L"}},
    {"rightfoot", {"foot.R"}},
    {"foot.r", {"foot.R"}},
    {"back", {"back"}},
    {"head", {"head"}},
    {"leftshoulder", {"shoulder.L"}},
    {"shoulder.l", {"shoulder.L"}},
    {"rightshoulder", {"shoulder.R"}},
    {"shoulder.r", {"shoulder.R"}},
    {"leftelbow", {"elbow.L"}},
    {"elbow.l", {"elbow.L"}},
    {"rightelbow", {"elbow.R"}},
    {"elbow.r", {"elbow.R"}},
    {"bothknees", {"knee.L", "knee.R"}},
    {"leftknee", {"knee.L"}},
    {"knee.l", {"knee.L"}},
    {"rightknee", {"knee.R"}},
    {"knee.r", {"knee.R"}},
};

std::vector<std::string> AnatomicalParts::parts_for(std::string_view label) {
  std::string_view key = label;
  // Only a lower-case "st_" counts as the prefix: "st_x_LeftHand" becomes "LeftHand", then matches
  // "lefthand" and gives "hand.L".
  if (key.substr(0, 3) == "st_") key = key.substr(key.rfind('_') + 1);
  const std::string lower = utf8::lower(key);
  for (const auto& [alias, regions] : PART_ALIASES) {
    if (alias == lower) return regions;
  }
  // Returns the reduced piece with its letter case kept, not the lower-case copy used for
  // matching.
  return {std::string(key)};
}

}  // namespace zel
