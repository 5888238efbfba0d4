/*
 * Reads one body profile out of a JSON catalog and answers lookups on it by region name.
 * load_from_file() picks the profile's object and hands it to from_dict(), which falls back to
 * defaults for absent keys, so the lookups work on an empty profile too. The result owns its texts
 * and numbers and no longer needs the catalog.
 */
#include "dancer/anatomical_profile.hpp"

#include <filesystem>
#include <optional>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "rules/anatomical_parts.hpp"

namespace zel {

namespace {

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

// Bone names as texts; a value that is not a text keeps its JSON form, which names no bone.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  out.reserve(list.size());
  // Each entry keeps its place: dropping a bad one would shift the upper, lower and end bones of a
  // chain.
  for (const auto& v : list) out.push_back(text_of(v));
  return out;
}

std::optional<Json> read_catalog(std::string_view path) {
  std::filesystem::path p(path);
  // An absolute path is taken as given; a relative one has to pass the check against the packaged
  // root.
  std::optional<std::filesystem::path> file = p.is_absolute() ? std::optional(p) : paths::packaged(path);
  if (!file) return std::nullopt;
  return json::load_object(*file);
}

}  // namespace

AnatomicalProfile AnatomicalProfile::load_from_file(std::string_view path, std::string_view profile_id) {
  auto catalog = read_catalog(path);
  if (!catalog) {
    console::warn(strf("AnatomicalProfile: perfil ilegível em %s", std::string(path).c_str()));
    return AnatomicalProfile{};
  }
  std::string id = profile_id.empty() ? json::get_str(*catalog, "default") : std::string(profile_id);
  // Held in a local because data points into it until from_dict() returns.
  const Json profiles = json::get_object(*catalog, "profiles");
  const Json* data = json::find(profiles, id);
  return from_dict(data && data->is_object() ? *data : Json::object(), id);
}

AnatomicalProfile AnatomicalProfile::from_dict(const Json& data, std::string_view profile_id) {
  AnatomicalProfile p;
  p.id = profile_id.empty() ? json::get_str(data, "id") : std::string(profile_id);
  // Falls back to p.id, so the id has to be settled first; a profile without a label shows its id.
  p.label = json::get_str(data, "label", p.id);
  p.notes = json::get_str(data, "notes");
  p.tuning = json::get_object(data, "tuning");
  p.limb_lengths_m = json::get_object(data, "limb_lengths_m");
  const Json regions = json::get_object(data, "regions");
  for (auto it = regions.begin(); it != regions.end(); ++it) {
    const Json& r = it.value();
    AnatomicalRegion region;
    region.bones = names_of(json::get_array(r, "bones"));
    region.chain = names_of(json::get_array(r, "chain"));
    region.mode = json::get_str(r, "mode", "guard");
    region.surface_offset_m = json::get_num(r, "surface_offset_m", 0.0);
    region.volume_scale = json::get_num(r, "volume_scale", 1.0);
    p.regions.emplace_back(it.key(), std::move(region));
  }
  return p;
}

double AnatomicalProfile::tune(std::string_view key, double fallback) const {
  const Json* v = json::find(tuning, key);
  return v && json::is_number(*v) ? json::as_num(*v) : fallback;
}

// Linear search in file order, null when nothing matches. The pointer aims into regions, so adding
// or removing regions can leave it dangling.
const AnatomicalRegion* AnatomicalProfile::region(std::string_view part) const {
  for (const auto& [name, r] : regions)
    if (name == part) return &r;
  return nullptr;
}

std::vector<std::string> AnatomicalProfile::chain_for(std::string_view part) const {
  const AnatomicalRegion* r = region(part);
  return r ? r->chain : std::vector<std::string>{};
}

std::string AnatomicalProfile::mode_for(std::string_view part) const {
  const AnatomicalRegion* r = region(part);
  return r ? r->mode : std::string("guard");
}

double AnatomicalProfile::surface_offset_for(std::string_view part) const {
  const AnatomicalRegion* r = region(part);
  // An offset of 0.02 m with a volume scale of 1.5 gives 0.03 m.
  return r ? r->surface_offset_m * r->volume_scale : 0.0;
}

std::vector<std::string> AnatomicalProfile::parts_for(std::string_view label) { return AnatomicalParts::parts_for(label); }

}  // namespace zel
