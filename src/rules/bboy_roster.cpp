/*
 * Turns the roster JSON into a lookup of dancers and answers which moves and clips each one has.
 * Both loaders end in from_dict, which keeps the whole JSON in data and maps ids to positions in
 * its "bboys" array. Questions about one dancer go through _find and that map, while ids,
 * cpu_partners and validate walk the array itself. Because the map holds positions, data["bboys"]
 * must not be reordered or shortened after loading. Input that is not an object gives an empty
 * roster, and validate reports problems in the content as a list.
 */
#include "rules/bboy_roster.hpp"

#include <algorithm>
#include <set>

#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

const std::vector<std::string> BboyRoster::STATUSES = {"planned", "captured", "approved"};
const std::vector<std::string> BboyRoster::KINDS = {"mentor", "premade", "player", "real", "cpu"};

namespace {

bool contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// A dancer's signature for one move, or null.
const Json* signature_of(const Json& entry, std::string_view move_id) {
  // Follows moveset, then signature, then the move id. A missing step, or a final value that is
  // not an object, gives null, so callers see every gap as "no signature".
  const Json* moveset = json::find(entry, "moveset");
  if (!moveset) return nullptr;
  const Json* sig = json::find(*moveset, "signature");
  if (!sig) return nullptr;
  const Json* s = json::find(*sig, move_id);
  return (s && s->is_object()) ? s : nullptr;
}

}  // namespace

BboyRoster BboyRoster::load_default() {
  // Without a packaged copy the relative PATH itself is tried, which resolves against the working
  // directory.
  auto path = paths::packaged(PATH);
  return load_from_file(path ? path->string() : std::string(PATH));
}

BboyRoster BboyRoster::load_from_file(const std::string& path) {
  auto parsed = json::load_object(path);
  return from_dict(parsed ? *parsed : Json::object());
}

BboyRoster BboyRoster::from_dict(const Json& data) {
  BboyRoster roster;
  if (!data.is_object()) return roster;
  roster.data = data;
  const Json* bboys = json::find(roster.data, "bboys");
  if (bboys && bboys->is_array()) {
    for (size_t i = 0; i < bboys->size(); ++i) {
      const Json& e = (*bboys)[i];
      // A skipped entry still takes up its position, so i remains the index into the full array.
      if (!e.is_object()) continue;
      roster._index[json::get_str(e, "id")] = i;  // a later duplicate replaces the earlier one
    }
  }
  return roster;
}

const Json* BboyRoster::_find(std::string_view id) const {
  // The transparent comparator lets a string_view be looked up without building a string. A hit
  // also proves that "bboys" exists and is an array, which the const operator[] below needs. The
  // pointer leads into data and holds only while data is unchanged.
  auto it = _index.find(id);
  if (it == _index.end()) return nullptr;
  return &data["bboys"][it->second];
}

std::vector<std::string> BboyRoster::ids() const {
  // A repeated id is listed as often as it occurs, although _find leads only to its last entry.
  std::vector<std::string> out;
  for (const auto& e : json::get_array(data, "bboys")) {
    if (e.is_object()) out.push_back(json::get_str(e, "id"));
  }
  return out;
}

bool BboyRoster::has(std::string_view id) const { return _find(id) != nullptr; }

Json BboyRoster::entry(std::string_view id) const {
  const Json* e = _find(id);
  return e ? *e : Json::object();
}

// The id itself stands in when the dancer is unknown or has no string name.
std::string BboyRoster::display_name(std::string_view id) const {
  const Json* e = _find(id);
  if (!e) return std::string(id);
  const Json* name = json::find(*e, "display_name");
  return (name && name->is_string()) ? name->get<std::string>() : std::string(id);
}

std::vector<std::string> BboyRoster::base_move_ids(const std::vector<std::string>& catalog_moves) const {
  return catalog_moves;
}

std::vector<std::string> BboyRoster::allowed_moves(std::string_view id, const std::vector<std::string>& catalog_moves,
                                                   const std::vector<std::string>& learned) const {
  const Json* e = _find(id);
  // Only a dancer whose moveset sets story_unlocks is held to the learned moves; an unknown id
  // gets the full catalog.
  bool story_unlocks = e && json::get_bool(json::get_object(*e, "moveset"), "story_unlocks", false);
  if (!story_unlocks) return catalog_moves;
  // Walking the catalog instead of learned keeps catalog order and drops learned ids it lacks:
  // catalog a, b, c with learned c, x, a gives a, c. An empty learned list gives no moves.
  std::vector<std::string> out;
  for (const auto& m : catalog_moves) {
    if (contains(learned, m)) out.push_back(m);
  }
  return out;
}

Json BboyRoster::moveset(std::string_view id, const std::vector<std::string>& catalog_moves) const {
  Json rows = Json::array();
  const Json* e = _find(id);
  for (const auto& m : catalog_moves) {
    // Every row starts as the base move, also for an unknown dancer. A signature that is not
    // approved only fills in the status; source and clip change on approval, the same test
    // signature_clip applies.
    Json row = {{"move_id", m}, {"source", "base"}, {"clip", ""}, {"status", ""}};
    if (const Json* sig = e ? signature_of(*e, m) : nullptr) {
      std::string status = json::get_str(*sig, "status", "planned");
      row["status"] = status;
      if (status == "approved") {
        row["source"] = "signature";
        row["clip"] = json::get_str(*sig, "clip");
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string BboyRoster::signature_clip(std::string_view id, std::string_view move_id) const {
  const Json* e = _find(id);
  const Json* sig = e ? signature_of(*e, move_id) : nullptr;
  if (!sig || json::get_str(*sig, "status") != "approved") return "";
  return json::get_str(*sig, "clip");
}

std::vector<Json> BboyRoster::cpu_partners() const {
  std::vector<Json> out;
  for (const auto& e : json::get_array(data, "bboys")) {
    if (!e.is_object()) continue;
    if (json::get_bool(json::get_object(e, "presence"), "cpu_always_available", false)) out.push_back(e);
  }
  return out;
}

std::vector<std::string> BboyRoster::validate(const std::vector<std::string>& catalog_moves) const {
  std::vector<std::string> errors;
  if (json::get_str(data, "schema") != SCHEMA) errors.emplace_back("schema desconhecido");
  const Json base_movesets = json::get_object(data, "base_movesets");
  std::set<std::string> seen;
  for (const auto& e : json::get_array(data, "bboys")) {
    std::string id = json::get_str(e, "id");
    if (id.empty() || seen.count(id)) errors.push_back(strf("id vazio ou repetido: %s", id.c_str()));
    seen.insert(id);
    if (!contains(KINDS, json::get_str(e, "kind"))) errors.push_back(strf("%s: kind inválido", id.c_str()));
    const Json moveset = json::get_object(e, "moveset");
    if (!json::find(base_movesets, json::get_str(moveset, "base"))) {
      errors.push_back(strf("%s: moveset base inexistente", id.c_str()));
    }
    // Kept in a local because begin and end must come from one and the same object.
    const Json signature = json::get_object(moveset, "signature");
    for (auto it = signature.begin(); it != signature.end(); ++it) {
      const std::string& move = it.key();
      if (!contains(catalog_moves, move)) {
        errors.push_back(strf("%s: assinatura de movimento fora do catálogo: %s", id.c_str(), move.c_str()));
      }
      std::string status = json::get_str(it.value(), "status");
      if (!contains(STATUSES, status)) errors.push_back(strf("%s: status inválido em %s", id.c_str(), move.c_str()));
      // Approval is what makes moveset and signature_clip hand out the clip, so only an approved
      // signature must have one.
      if (status == "approved" && json::get_str(it.value(), "clip").empty()) {
        errors.push_back(strf("%s: assinatura aprovada sem clipe em %s", id.c_str(), move.c_str()));
      }
    }
  }
  return errors;
}

}  // namespace zel
