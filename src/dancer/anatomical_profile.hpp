#pragma once
// A body's floor-contact anatomy: the regions that may touch the floor (hands, feet, knees,
// elbows, shoulders, back, head), each with the bones whose mesh forms its surface and the
// three-bone chain of the limb that moves it, plus the tuning numbers of the floor-contact
// layer. Profiles come from one catalog file holding several, chosen by id:
//   {"default": "<id>", "profiles": {"<id>": {"label", "notes", "tuning": {key: number},
//    "limb_lengths_m": {...}, "regions": {"hand.L": {"bones": [...], "chain": [upper, lower, end],
//    "mode": "pin"|"guard", "surface_offset_m": m, "volume_scale": k}, ...}}}}
// Regions keep the file's order: the floor-contact layer visits them in that order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace zel {

struct AnatomicalRegion {
  std::vector<std::string> bones;  // the first one present in a skeleton is the main bone
  std::vector<std::string> chain;  // upper, lower and end bone of the limb; [] for none
  std::string mode = "guard";
  double surface_offset_m = 0.0;
  double volume_scale = 1.0;
};

class AnatomicalProfile {
 public:
  static constexpr std::string_view DEFAULT_PATH = "game/data/rig/anatomical_profiles_v1.json";

  std::string id;
  std::string label;
  std::string notes;
  Json tuning = Json::object();          // key -> number
  Json limb_lengths_m = Json::object();  // kept as read; nothing uses it
  std::vector<std::pair<std::string, AnatomicalRegion>> regions;  // file order

  // The catalog at `path` (packaged when relative), profile `profile_id` or the catalog's
  // "default" when that is empty. An unreadable catalog gives an empty profile and one warning
  // line; an id the catalog lacks gives a profile with that id and nothing else.
  static AnatomicalProfile load_from_file(std::string_view path = DEFAULT_PATH, std::string_view profile_id = "");
  // One profile object; the id is `profile_id`, or the object's "id" when that is empty.
  static AnatomicalProfile from_dict(const Json& data, std::string_view profile_id = "");

  // The tuning number of `key`, or `fallback` when it is missing or not a number.
  double tune(std::string_view key, double fallback) const;
  const AnatomicalRegion* region(std::string_view part) const;
  // The region's chain, [] for a region the profile lacks.
  std::vector<std::string> chain_for(std::string_view part) const;
  // The region's mode, "guard" for a region the profile lacks.
  std::string mode_for(std::string_view part) const;
  // "surface_offset_m" x "volume_scale", 0 for a region the profile lacks.
  double surface_offset_for(std::string_view part) const;

  // Regions named by a contact label (the same table the contact plan splits annotations with).
  static std::vector<std::string> parts_for(std::string_view label);
};

}  // namespace zel
