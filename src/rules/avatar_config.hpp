#pragma once
// The avatar look: which base body, skin tone, parts and colours a player's character wears, and
// the rules of the avatar parts catalog that decide which looks are valid. Everything answers
// from one packaged catalog, read at the first call that needs it and kept for the program's
// life; a read that fails leaves the cache empty, so the next call tries again.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

// A look in its compact form: slots whose catalog entry has "omit_when_none" and which hold
// "none" are left out of both maps. The schema and version are the constants of AvatarConfig.
struct AvatarLook {
  std::string base = "bboy";
  std::string skin = "pele_1";
  std::map<std::string, std::string> parts;   // slot id -> part id, or "none"
  std::map<std::string, std::string> colors;  // slot id -> "#rrggbb"

  // {"schema", "version", "base", "skin", "parts", "colors"}.
  Json to_dict() const;
  bool operator==(const AvatarLook&) const = default;
};

// What sanitize made of a value: a valid compact look and what it discarded, in the order found.
struct SanitizedLook {
  AvatarLook config;
  std::vector<std::string> dropped;
};

// The two questions the part statuses ask of the player's progress and inventory, so that these
// rules stay below the story and avatar modules: "is this mission completed?" and "does the
// player hold this part?".
using MissionCompletedQuery = std::function<bool(const std::string& mission_id)>;
using PartHeldQuery = std::function<bool(const std::string& part_id)>;

class AvatarConfig {
 public:
  static constexpr std::string_view SCHEMA = "zel.avatar_config";
  static constexpr int VERSION = 1;
  static constexpr std::string_view CATALOG_PATH = "game/data/avatar/avatar_parts_v1.json";
  static constexpr std::string_view NONE = "none";
  static constexpr std::size_t MAX_BYTES = 512;
  static constexpr std::array<std::string_view, 6> FIELDS{"schema", "version", "base", "skin", "parts", "colors"};
  static constexpr std::string_view NATURAL_SKIN = "natural";

  // --- catalog queries ---------------------------------------------------------------------
  // The parsed catalog; an empty object when the file cannot be read. The reference stays valid
  // until the cache is reset.
  static const Json& catalog();
  // True when the catalog was read and lists at least one base. Savers check it before writing
  // a look computed against the catalog: repairing against an empty catalog loses the look.
  static bool catalog_available();
  static std::vector<std::string> bases();
  static std::vector<std::string> slots();
  static bool is_premade(std::string_view base);
  static bool is_builder(std::string_view base);
  static bool is_textured(std::string_view base);
  static std::vector<std::string> base_slots(std::string_view base);
  static std::vector<std::string> color_slots(std::string_view base);
  static bool slot_optional(std::string_view base, std::string_view slot);
  static std::vector<std::string> parts_for(std::string_view base, std::string_view slot);
  // The part's catalog entry, or an empty object.
  static Json part(std::string_view id);
  static std::string canonical_base(std::string_view base);
  static bool omitted_when_none(std::string_view slot);
  static std::string contact_profile(std::string_view base);
  static std::string mesh_prefix(std::string_view base);
  static std::string reference_color(std::string_view base, std::string_view key);
  static std::vector<std::string> skin_ids();
  static std::vector<std::string> skin_ids_for(std::string_view base);
  static std::string skin_color(std::string_view id, std::string_view base = "");
  // Program-wide switch, off at start: review-only builder bases count as public while it is on.
  static bool include_review();
  static void set_include_review(bool on);
  static std::vector<std::string> public_bases();

  // --- looks ---------------------------------------------------------------------------------
  static AvatarLook defaults(std::string_view base = "bboy");
  static SanitizedLook sanitize(const Json& value);
  static std::vector<std::string> validate(const Json& config);
  static std::vector<std::string> validate(const AvatarLook& look) { return validate(look.to_dict()); }
  static bool is_color(const Json& value);
  static AvatarLook migrate_saved(const Json& value);
  static AvatarLook for_play(const AvatarLook& look);
  // Compact JSON (no spaces or newlines) with the keys of every object sorted.
  static std::string to_json(const Json& config);
  static std::string to_json(const AvatarLook& look) { return to_json(look.to_dict()); }
  static AvatarLook from_json(std::string_view text);
  static std::vector<std::string> visible_meshes(const AvatarLook& look);
  static std::map<std::string, std::string> mesh_colors(const AvatarLook& look);

  // --- part unlocks --------------------------------------------------------------------------
  // "available", "earned", "owned", "locked" or "unavailable", from the part's "unlock" entry.
  // Without a held query no part counts as held.
  static std::string part_status(std::string_view part_id, const MissionCompletedQuery& completed,
                                 const PartHeldQuery& held = {});
  static bool is_equippable(std::string_view status);
  // The sanitised look in which every worn part that may not be worn is replaced by the part the
  // base's defaults give that slot ("none" when they give none), compacted.
  static AvatarLook enforce_ownership(const AvatarLook& look, const MissionCompletedQuery& completed,
                                      const PartHeldQuery& held = {});

  // --- tests and tools -----------------------------------------------------------------------
  // Reads the catalog from this file instead of the packaged one; forgets the cache.
  static void set_catalog_path(const std::filesystem::path& path);
  // Forgets the cache and goes back to the packaged catalog.
  static void reset_catalog();
};

}  // namespace zel
