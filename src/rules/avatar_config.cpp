/*
 * Reads a JSON catalog of avatar bases, slots, parts and skin tones, and checks avatar looks
 * against it. The first call that needs the catalog loads and indexes it into one process-wide
 * State, and later calls reuse it until the path is set or reset. The helpers ending in `_in` take
 * that catalog as an argument, so a public method works on one catalog throughout. Untrusted or
 * saved JSON goes through sanitize_in, which lays accepted fields over the base's defaults, while
 * validate only reports problems. A finished look is then turned into mesh names and tints, or has
 * parts that may not be equipped replaced.
 */
#include "rules/avatar_config.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

constexpr std::string_view DEFAULT_BASE = "bboy";
// Used when the catalog has no defaults entry for the base, or that entry names no skin.
constexpr std::string_view DEFAULT_SKIN = "pele_1";
constexpr std::string_view WHITE = "#ffffff";
constexpr std::string_view DEFAULT_BROWS = "#141110";
// Brows are tinted darker than the hair: a channel of 200 becomes 150.
constexpr double BROWS_FACTOR = 0.75;
constexpr std::string_view HAIR = "hair";
constexpr std::string_view HEADWEAR = "headwear";
constexpr std::string_view MODULAR_SUFFIX = "_modular";

// One base model. Its `kind` steers most rules: "premade" has no slots and shows its body mesh
// alone, while "builder" adds the natural skin and a default hair colour.
struct BaseInfo {
  std::string id;
  std::string kind;
  // No value means the base takes every catalog slot, whereas an empty list means it takes none.
  std::optional<std::vector<std::string>> slots;
  std::optional<std::vector<std::string>> color_slots;
  std::vector<std::string> optional_slots;
  // Points into Catalog::data; null when the base gives no object of colours.
  const Json* reference_colors = nullptr;
  std::string mesh_prefix;
  std::string body;
  std::vector<std::pair<std::string, std::string>> face;  // key -> template, in file order
  std::string contact_profile;
  bool review_only = false;
  std::string fallback_base;
};

// A slot of the look. With `omit_when_none`, an empty slot is left out of the look altogether,
// together with its colour, instead of being stored as NONE.
struct SlotInfo {
  std::string id;
  bool optional = false;
  bool omit_when_none = false;
};

struct PartInfo {
  std::string id;
  std::string slot;
  std::vector<std::string> bases;
  std::vector<std::string> meshes;
  // A pending part stays in the index but fits no base, so it is neither listed nor accepted in a
  // look.
  bool pending = false;
  // What happens to a hair part while headwear is worn: "hide" drops all its meshes, "keep_extra"
  // drops only the first, and other values keep them all.
  std::string under_headwear;
  std::string unlock_type;
  std::string unlock_mission;
};

struct ToneInfo {
  std::string id;
  std::string color;
};

// The catalog as read, with indexes in file order. `data` owns every Json the infos point into.
struct Catalog {
  // Stays false after a failed read, which is what makes cat() try again.
  bool loaded = false;
  Json data = Json::object();
  std::vector<BaseInfo> bases;
  std::vector<SlotInfo> slots;
  std::vector<PartInfo> parts;
  std::vector<ToneInfo> tones;
  // std::less<> lets these maps be searched with a string_view without building a std::string
  // first.
  std::map<std::string, std::string, std::less<>> aliases;
  std::map<std::string, const Json*, std::less<>> defaults;
  // Positions instead of pointers, because the vectors may reallocate while they are being filled.
  std::map<std::string, std::size_t, std::less<>> base_index;
  std::map<std::string, std::size_t, std::less<>> slot_index;
  std::map<std::string, std::size_t, std::less<>> part_index;

  // Null for an unknown id. The pointer lasts only as long as this catalog's contents, so don't
  // keep it across set_catalog_path or reset_catalog.
  const BaseInfo* base(std::string_view id) const {
    auto it = base_index.find(id);
    return it == base_index.end() ? nullptr : &bases[it->second];
  }
  const SlotInfo* slot(std::string_view id) const {
    auto it = slot_index.find(id);
    return it == slot_index.end() ? nullptr : &slots[it->second];
  }
  const PartInfo* part(std::string_view id) const {
    auto it = part_index.find(id);
    return it == part_index.end() ? nullptr : &parts[it->second];
  }
};

// Everything the public methods share. Changing or resetting the catalog path leaves
// `include_review` as it was.
struct State {
  Catalog catalog;
  std::optional<std::filesystem::path> path_override;
  bool include_review = false;
  bool warned = false;
};

// Built at the first call, so it doesn't depend on the initialization order of statics in other
// source files.
State& state() {
  static State s;
  return s;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Lenient reading: a value that is no array gives an empty list, and items that aren't strings are
// skipped.
std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Keeps "not given" apart from "given but empty", a difference in_base_slots and base_slots depend
// on.
std::optional<std::vector<std::string>> optional_list(const Json& obj, std::string_view key) {
  const Json* v = json::find(obj, key);
  if (!v || !v->is_array()) return std::nullopt;
  return string_list(*v);
}

// A value as message text: strings as they are, anything else (absent = null) as JSON.
std::string as_text(const Json* value) {
  if (!value) return "null";
  if (value->is_string()) return value->get<std::string>();
  return json::dump(*value);
}

// The catalog's entries keep pointers into `cat.data`, so it is built in place.
void index_catalog(Catalog& cat) {
  const Json& data = cat.data;
  if (const Json* bases = json::find(data, "bases"); bases && bases->is_object()) {
    for (const auto& [id, entry] : bases->items()) {
      BaseInfo b;
      b.id = id;
      b.kind = json::get_str(entry, "kind");
      b.slots = optional_list(entry, "slots");
      b.color_slots = optional_list(entry, "color_slots");
      b.optional_slots = string_list(json::get_array(entry, "optional_slots"));
      if (const Json* rc = json::find(entry, "reference_colors"); rc && rc->is_object()) b.reference_colors = rc;
      // Without a prefix of its own, a base uses its id in mesh names.
      b.mesh_prefix = json::get_str(entry, "mesh_prefix", id);
      b.body = json::get_str(entry, "body");
      if (const Json* face = json::find(entry, "face"); face && face->is_object()) {
        for (const auto& [key, tpl] : face->items()) {
          if (tpl.is_string()) b.face.emplace_back(key, tpl.get<std::string>());
        }
      }
      b.contact_profile = json::get_str(entry, "contact_profile");
      b.review_only = json::get_bool(entry, "review_only");
      b.fallback_base = json::get_str(entry, "fallback_base");
      // The size before the push is the position the new entry will get, so the index must be
      // written first.
      cat.base_index.emplace(id, cat.bases.size());
      cat.bases.push_back(std::move(b));
    }
  }
  if (const Json* aliases = json::find(data, "base_aliases"); aliases && aliases->is_object()) {
    for (const auto& [from, to] : aliases->items()) {
      if (to.is_string()) cat.aliases.emplace(from, to.get<std::string>());
    }
  }
  if (const Json* slots = json::find(data, "slots"); slots && slots->is_object()) {
    for (const auto& [id, entry] : slots->items()) {
      cat.slot_index.emplace(id, cat.slots.size());
      cat.slots.push_back({id, json::get_bool(entry, "optional"), json::get_bool(entry, "omit_when_none")});
    }
  }
  if (const Json* parts = json::find(data, "parts"); parts && parts->is_object()) {
    for (const auto& [id, entry] : parts->items()) {
      PartInfo p;
      p.id = id;
      p.slot = json::get_str(entry, "slot");
      p.bases = string_list(json::get_array(entry, "bases"));
      p.meshes = string_list(json::get_array(entry, "meshes"));
      p.pending = json::get_bool(entry, "pending");
      // Parts that don't say otherwise vanish completely under headwear; only visible_meshes reads
      // this, and only for the hair slot.
      p.under_headwear = json::get_str(entry, "under_headwear", "hide");
      Json unlock = json::get_object(entry, "unlock");
      p.unlock_type = json::get_str(unlock, "type");
      p.unlock_mission = json::get_str(unlock, "mission");
      cat.part_index.emplace(id, cat.parts.size());
      cat.parts.push_back(std::move(p));
    }
  }
  if (const Json* tones = json::find(data, "skin_tones"); tones && tones->is_array()) {
    for (const auto& tone : *tones) {
      if (!tone.is_object()) continue;
      cat.tones.push_back({json::get_str(tone, "id"), json::get_str(tone, "color")});
    }
  }
  if (const Json* defaults = json::find(data, "defaults"); defaults && defaults->is_object()) {
    // Keeps the address of the entry inside `data`, not a copy; defaults_in reads the fields at
    // each call.
    for (const auto& [id, entry] : defaults->items()) cat.defaults.emplace(id, &entry);
  }
}

// Gives the loaded catalog, reading it if necessary; an override path wins over the packaged one.
// After a failed read the result is an empty catalog, so lookups return null and looks fall back
// to the built-in defaults.
const Catalog& cat() {
  State& s = state();
  if (s.catalog.loaded) return s.catalog;
  std::optional<std::filesystem::path> path = s.path_override;
  if (!path) path = paths::packaged(AvatarConfig::CATALOG_PATH);
  std::optional<Json> data;
  if (path) data = json::load_object(*path);
  if (!data) {
    // Tried again at the next call; said once until a read succeeds.
    if (!s.warned) {
      std::string shown = path ? path->string() : std::string(AvatarConfig::CATALOG_PATH);
      console::warn(strf("AvatarConfig: JSON inválido em %s", shown.c_str()));
      s.warned = true;
    }
    return s.catalog;
  }
  s.catalog = Catalog{};
  // The JSON is moved to its final place before indexing, since the infos store pointers into it.
  s.catalog.data = std::move(*data);
  index_catalog(s.catalog);
  // Set once the index is complete, so an exception while indexing doesn't leave a half-built
  // catalog marked as loaded.
  s.catalog.loaded = true;
  s.warned = false;
  return s.catalog;
}

// Whether the base has this slot: a null or premade base has none, a base with its own list has
// just those, and any other takes every slot the catalog defines.
bool in_base_slots(const BaseInfo* base, std::string_view slot, const Catalog& c) {
  if (!base || base->kind == "premade") return false;
  if (base->slots) return contains(*base->slots, slot);
  return c.slot(slot) != nullptr;
}

// Whether the part is offered on the base in that slot (what parts_for lists).
bool part_fits(const Catalog& c, const BaseInfo* base, const PartInfo* part, std::string_view slot) {
  // The in_base_slots test also rejects a null base, so it has to come before `base->id` is read.
  if (!part || part->pending || part->slot != slot || !in_base_slots(base, slot, c)) return false;
  return contains(part->bases, base->id);
}

// A slot may be left empty if the slot itself says so for all bases or if this base lists it as
// optional.
bool optional_on(const Catalog& c, const BaseInfo* base, std::string_view slot) {
  const SlotInfo* s = c.slot(slot);
  if (s && s->optional) return true;
  return base && contains(base->optional_slots, slot);
}

// Removes empty omit_when_none slots and their colours. It walks the catalog's slots, not the
// look's, so erasing doesn't disturb the loop and a colour whose slot has no part entry is removed
// too.
void compact(const Catalog& c, AvatarLook& look) {
  for (const SlotInfo& s : c.slots) {
    if (!s.omit_when_none) continue;
    auto it = look.parts.find(s.id);
    if (it == look.parts.end() || it->second == AvatarConfig::NONE) {
      look.parts.erase(s.id);
      look.colors.erase(s.id);
    }
  }
}

// Value 0 to 15 of a hex digit in either case, or -1 for other characters.
int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Accepts just "#" and six hex digits; the short form "#fff" and forms with alpha fail on length.
bool color_text(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char ch) { return hex_digit(ch) >= 0; });
}

// Gives a colour a single spelling, "#FFAA00" becoming "#ffaa00". Characters outside A to F pass
// through, so this doesn't validate anything.
std::string lower_hex(std::string_view color) {
  std::string out(color);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'F') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Each channel times the factor, rounded to the nearest step of 1/255 (halves away from zero).
std::string scaled_color(std::string_view color, double factor) {
  // Room for "#", six digits and the terminator. Each snprintf writes two digits and a null, and
  // the next one overwrites that null.
  char out[8];
  out[0] = '#';
  for (int i = 0; i < 3; ++i) {
    // The colour must already have passed color_text, because hex_digit's -1 isn't checked here.
    // With factor 0.75, "#141110" has channels 20, 17 and 16, which become 15, 12.75 (rounded to
    // 13) and 12: "#0f0d0c".
    int v = hex_digit(color[1 + 2 * i]) * 16 + hex_digit(color[2 + 2 * i]);
    int scaled = static_cast<int>(round_half_away(v * factor));
    std::snprintf(out + 1 + 2 * i, 3, "%02x", std::clamp(scaled, 0, 255));
  }
  return std::string(out, 7);
}

// Fills in a mesh name template: "{base}_body" with prefix "bboy" gives "bboy_body". The search
// continues in the template after each match, so inserted text isn't expanded again.
std::string resolve(std::string_view tpl, std::string_view prefix) {
  static constexpr std::string_view KEY = "{base}";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = tpl.find(KEY, pos);
    if (at == std::string_view::npos) break;
    out.append(tpl.substr(pos, at - pos));
    out.append(prefix);
    pos = at + KEY.size();
  }
  out.append(tpl.substr(pos));
  return out;
}

// A slot counts as worn only if it is present and not NONE; callers rely on this before using
// `parts.at`.
bool wears(const AvatarLook& look, std::string_view slot) {
  auto it = look.parts.find(std::string(slot));
  return it != look.parts.end() && it->second != AvatarConfig::NONE;
}

// Skins allowed on the base. The natural skin comes first and only for builders, as its colour is
// taken from the base; a null base gives the plain tones.
std::vector<std::string> skin_ids_on(const Catalog& c, const BaseInfo* base) {
  std::vector<std::string> out;
  if (base && base->kind == "builder") out.emplace_back(AvatarConfig::NATURAL_SKIN);
  for (const ToneInfo& t : c.tones) out.push_back(t.id);
  return out;
}

// Falls back to white for a missing base, a missing key or a value that is no valid colour.
std::string reference_of(const BaseInfo* base, std::string_view key) {
  if (base && base->reference_colors) {
    const Json* v = json::find(*base->reference_colors, key);
    if (v && AvatarConfig::is_color(*v)) return v->get<std::string>();
  }
  return std::string(WHITE);
}

// Turning review on reveals review-only builders; review-only bases of another kind stay hidden.
bool is_public(const BaseInfo& b, bool include_review) {
  return !b.review_only || (include_review && b.kind == "builder");
}

// Replaces an alias by its target in a single step, without following a chain; an id that is no
// alias is returned unchanged.
std::string canonical_in(const Catalog& c, std::string_view base) {
  auto it = c.aliases.find(base);
  return it == c.aliases.end() ? std::string(base) : it->second;
}

// The natural skin needs a base to take its reference colour from. With no base given, the id is
// looked up among the tones like any other, and white is the last resort.
std::string skin_color_in(const Catalog& c, std::string_view id, std::string_view base) {
  if (id == AvatarConfig::NATURAL_SKIN && !base.empty()) return reference_of(c.base(base), "skin");
  for (const ToneInfo& t : c.tones) {
    if (t.id == id) return color_text(t.color) ? t.color : std::string(WHITE);
  }
  return std::string(WHITE);
}

// Starting look of a base, with an unknown base replaced by DEFAULT_BASE. Parts and colours are
// copied from the catalog without checking that they fit, so the catalog has to keep its defaults
// consistent.
AvatarLook defaults_in(const Catalog& c, std::string_view base) {
  const BaseInfo* b = c.base(base);
  AvatarLook look;
  look.base = b ? std::string(base) : std::string(DEFAULT_BASE);
  // Can still be null when the catalog is empty; the look then has only the built-in base and skin
  // ids.
  if (!b) b = c.base(DEFAULT_BASE);
  look.skin = std::string(DEFAULT_SKIN);
  if (auto it = c.defaults.find(look.base); it != c.defaults.end()) {
    const Json& d = *it->second;
    look.skin = json::get_str(d, "skin", DEFAULT_SKIN);
    if (const Json* parts = json::find(d, "parts"); parts && parts->is_object()) {
      for (const auto& [slot, id] : parts->items()) {
        if (id.is_string()) look.parts[slot] = id.get<std::string>();
      }
    }
    if (const Json* colors = json::find(d, "colors"); colors && colors->is_object()) {
      for (const auto& [slot, color] : colors->items()) {
        if (color.is_string()) look.colors[slot] = color.get<std::string>();
      }
    }
  }
  // Builders get a hair colour even if their defaults name none, taken from the reference colours
  // or white.
  if (b && b->kind == "builder" && !look.colors.count(std::string(HAIR))) {
    look.colors[std::string(HAIR)] = lower_hex(reference_of(b, HAIR));
  }
  // Runs last so that it can also remove the hair colour just added, when the hair slot is empty
  // and omitted.
  compact(c, look);
  return look;
}

bool in_fields(std::string_view key) {
  const auto& f = AvatarConfig::FIELDS;
  return std::find(f.begin(), f.end(), key) != f.end();
}

// Builds an acceptable look from arbitrary JSON. It begins with the base's defaults and overwrites
// them field by field; a rejected field keeps its default and is named in `dropped`.
SanitizedLook sanitize_in(const Catalog& c, const Json& value) {
  static const Json EMPTY = Json::object();
  SanitizedLook out;
  const Json* in = &value;
  if (!value.is_object()) {
    out.dropped.emplace_back("entrada não é objeto");
    in = &EMPTY;
  }
  // An empty object is a valid request for the defaults and needs no version. An input that was no
  // object has been swapped for the empty one, so it gets a single reason rather than two.
  if (!in->empty()) {
    const Json* version = json::find(*in, "version");
    // The version must be present and equal, while the schema may be missing but must match if
    // given. On failure the whole input is discarded, since its fields could mean something else.
    bool version_ok = version && json::is_number(*version) && json::as_num(*version) == AvatarConfig::VERSION;
    const Json* schema = json::find(*in, "schema");
    bool schema_ok = !schema || (schema->is_string() && schema->get<std::string>() == AvatarConfig::SCHEMA);
    if (!version_ok || !schema_ok) {
      out.dropped.emplace_back("versão/schema não suportado");
      in = &EMPTY;
    }
  }

  std::string base(DEFAULT_BASE);
  // Old ids are translated before the lookup. A missing base keeps DEFAULT_BASE without being
  // reported.
  if (const Json* given = json::find(*in, "base")) base = canonical_in(c, given->is_string() ? given->get<std::string>() : "");
  const BaseInfo* b = c.base(base);
  if (!b) {
    out.dropped.emplace_back("base");
    base = std::string(DEFAULT_BASE);
    b = c.base(base);
  }
  // The base has to be settled by now, because the defaults and all the skin and part checks below
  // depend on it.
  AvatarLook look = defaults_in(c, base);

  if (const Json* skin = json::find(*in, "skin")) {
    if (skin->is_string() && contains(skin_ids_on(c, b), skin->get<std::string>())) {
      look.skin = skin->get<std::string>();
    } else {
      out.dropped.emplace_back("skin");
    }
  }

  if (const Json* parts = json::find(*in, "parts"); parts && parts->is_object()) {
    // Goes through the catalog's slots, so a key in `parts` that names no slot is never copied
    // into the look, and it gets no entry in `dropped`.
    for (const SlotInfo& s : c.slots) {
      const Json* given = json::find(*parts, s.id);
      if (!given) continue;
      std::string id = given->is_string() ? given->get<std::string>() : std::string();
      bool is_none = given->is_string() && id == AvatarConfig::NONE;
      if (!in_base_slots(b, s.id, c)) {
        // NONE for a slot the base doesn't have changes nothing, so it isn't reported; a real part
        // there is.
        if (!is_none) out.dropped.push_back("parts." + s.id);
      } else if ((is_none && optional_on(c, b, s.id)) || (!is_none && part_fits(c, b, c.part(id), s.id))) {
        look.parts[s.id] = id;
      } else {
        out.dropped.push_back("parts." + s.id);
      }
    }
  }

  if (const Json* colors = json::find(*in, "colors"); colors && colors->is_object()) {
    // Colours are accepted for any catalog slot, whether or not the base has it or a part is worn
    // there.
    for (const SlotInfo& s : c.slots) {
      const Json* given = json::find(*colors, s.id);
      if (!given) continue;
      if (AvatarConfig::is_color(*given)) {
        look.colors[s.id] = lower_hex(given->get<std::string>());
      } else {
        out.dropped.push_back("colors." + s.id);
      }
    }
  }

  // Fields outside FIELDS are only reported; nothing copies their values.
  for (const auto& [key, unused] : in->items()) {
    (void)unused;
    if (!in_fields(key)) out.dropped.push_back(key);
  }

  // Repeated after the merge, because the input may have set an omitted slot to NONE or coloured
  // an empty one.
  compact(c, look);
  out.config = std::move(look);
  return out;
}

}  // namespace

// Writes schema and version along with the look, so the result passes sanitize_in's version check;
// enforce_ownership depends on that.
Json AvatarLook::to_dict() const {
  Json out = Json::object();
  out["schema"] = AvatarConfig::SCHEMA;
  out["version"] = AvatarConfig::VERSION;
  out["base"] = base;
  out["skin"] = skin;
  Json p = Json::object();
  for (const auto& [slot, id] : parts) p[slot] = id;
  out["parts"] = std::move(p);
  Json c = Json::object();
  for (const auto& [slot, color] : colors) c[slot] = color;
  out["colors"] = std::move(c);
  return out;
}

// --- catalog queries -------------------------------------------------------------------------

const Json& AvatarConfig::catalog() { return cat().data; }

// False after a failed read, and also for a catalog that defines no bases.
bool AvatarConfig::catalog_available() { return !cat().bases.empty(); }

std::vector<std::string> AvatarConfig::bases() {
  std::vector<std::string> out;
  for (const BaseInfo& b : cat().bases) out.push_back(b.id);
  return out;
}

std::vector<std::string> AvatarConfig::slots() {
  std::vector<std::string> out;
  for (const SlotInfo& s : cat().slots) out.push_back(s.id);
  return out;
}

bool AvatarConfig::is_premade(std::string_view base) {
  const BaseInfo* b = cat().base(base);
  return b && b->kind == "premade";
}

bool AvatarConfig::is_builder(std::string_view base) {
  const BaseInfo* b = cat().base(base);
  return b && b->kind == "builder";
}

bool AvatarConfig::is_textured(std::string_view base) { return is_premade(base) || is_builder(base); }

std::vector<std::string> AvatarConfig::base_slots(std::string_view base) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(base);
  if (!b || b->kind == "premade") return {};
  return b->slots ? *b->slots : slots();
}

// The slots to offer colours for. sanitize and validate don't consult this list and accept a
// colour for any catalog slot.
std::vector<std::string> AvatarConfig::color_slots(std::string_view base) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(base);
  if (!b || b->kind == "premade") return {};
  return b->color_slots ? *b->color_slots : slots();
}

bool AvatarConfig::slot_optional(std::string_view base, std::string_view slot) {
  const Catalog& c = cat();
  return optional_on(c, c.base(base), slot);
}

// Ids come in catalog file order; an unknown or premade base gives an empty list.
std::vector<std::string> AvatarConfig::parts_for(std::string_view base, std::string_view slot) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(base);
  std::vector<std::string> out;
  for (const PartInfo& p : c.parts) {
    if (part_fits(c, b, &p, slot)) out.push_back(p.id);
  }
  return out;
}

// A copy of the raw catalog entry, so it also carries fields PartInfo doesn't hold. An unknown id
// gives an empty object.
Json AvatarConfig::part(std::string_view id) {
  const Json* parts = json::find(cat().data, "parts");
  if (!parts || !parts->is_object()) return Json::object();
  const Json* entry = json::find(*parts, id);
  return entry && entry->is_object() ? *entry : Json::object();
}

std::string AvatarConfig::canonical_base(std::string_view base) { return canonical_in(cat(), base); }

bool AvatarConfig::omitted_when_none(std::string_view slot) {
  const SlotInfo* s = cat().slot(slot);
  return s && s->omit_when_none;
}

std::string AvatarConfig::contact_profile(std::string_view base) {
  const BaseInfo* b = cat().base(base);
  return b ? b->contact_profile : std::string();
}

// An unknown base is returned as its own prefix, the same rule as for a base without a
// `mesh_prefix`.
std::string AvatarConfig::mesh_prefix(std::string_view base) {
  const BaseInfo* b = cat().base(base);
  return b ? b->mesh_prefix : std::string(base);
}

std::string AvatarConfig::reference_color(std::string_view base, std::string_view key) {
  return reference_of(cat().base(base), key);
}

// No base is passed, so the natural skin isn't in this list; skin_ids_for adds it for builders.
std::vector<std::string> AvatarConfig::skin_ids() { return skin_ids_on(cat(), nullptr); }

std::vector<std::string> AvatarConfig::skin_ids_for(std::string_view base) {
  const Catalog& c = cat();
  return skin_ids_on(c, c.base(base));
}

std::string AvatarConfig::skin_color(std::string_view id, std::string_view base) {
  return skin_color_in(cat(), id, base);
}

bool AvatarConfig::include_review() { return state().include_review; }

// Affects public_bases and for_play alone; sanitize and validate accept review-only bases either
// way.
void AvatarConfig::set_include_review(bool on) { state().include_review = on; }

std::vector<std::string> AvatarConfig::public_bases() {
  std::vector<std::string> out;
  bool review = state().include_review;
  for (const BaseInfo& b : cat().bases) {
    if (is_public(b, review)) out.push_back(b.id);
  }
  return out;
}

// --- looks -----------------------------------------------------------------------------------

AvatarLook AvatarConfig::defaults(std::string_view base) { return defaults_in(cat(), base); }

SanitizedLook AvatarConfig::sanitize(const Json& value) { return sanitize_in(cat(), value); }

// Lists what is wrong with a config, without repairing it; an empty list means valid. It is
// stricter than sanitize: schema, base, skin, parts and colors must all be present.
std::vector<std::string> AvatarConfig::validate(const Json& config) {
  if (!config.is_object()) return {"config precisa ser um objeto"};
  const Catalog& c = cat();
  std::vector<std::string> msgs;
  for (const auto& [key, unused] : config.items()) {
    (void)unused;
    if (!in_fields(key)) {
      msgs.push_back(strf("campo não autorizado: %s", key.c_str()));
    }
  }
  const Json* schema = json::find(config, "schema");
  if (!schema || !schema->is_string() || schema->get<std::string>() != SCHEMA) {
    msgs.push_back(strf("schema diferente de %s", std::string(SCHEMA).c_str()));
  }
  const Json* version = json::find(config, "version");
  if (!version || !json::is_number(*version) || json::as_num(*version) != VERSION) {
    msgs.push_back(strf("versão não suportada: %s", as_text(version).c_str()));
  }
  const Json* base_value = json::find(config, "base");
  // Aliases aren't resolved here, so an old base id that sanitize would translate is reported as
  // unknown.
  const BaseInfo* b = base_value && base_value->is_string() ? c.base(base_value->get<std::string>()) : nullptr;
  std::string base = b ? b->id : as_text(base_value);
  if (!b) msgs.push_back(strf("modelo-base desconhecido: %s", base.c_str()));
  const Json* skin = json::find(config, "skin");
  // With an unknown base `b` is null and only the plain tones pass, so the natural skin is
  // reported as well.
  if (!skin || !skin->is_string() || !contains(skin_ids_on(c, b), skin->get<std::string>())) {
    msgs.push_back(strf("tom de pele desconhecido: %s", as_text(skin).c_str()));
  }

  const Json* parts = json::find(config, "parts");
  if (!parts || !parts->is_object()) {
    msgs.emplace_back("parts precisa ser um objeto");
  } else {
    for (const auto& [key, unused] : parts->items()) {
      (void)unused;
      if (!c.slot(key)) msgs.push_back(strf("encaixe desconhecido: %s", key.c_str()));
    }
    for (const SlotInfo& s : c.slots) {
      const Json* given = json::find(*parts, s.id);
      // A missing slot counts as NONE only where compact would have removed it, which lets a
      // compacted look pass. For other slots the id stays empty and gets reported unless a part
      // fits it.
      std::string id = given ? as_text(given) : (s.omit_when_none ? std::string(NONE) : std::string());
      // as_text turns a number or object into text for the message, so the type is tested again
      // before that text may count as NONE.
      bool is_none = (!given || given->is_string()) && id == NONE;
      // A slot the base lacks must be empty: NONE passes there, and no part can fit.
      bool optional = optional_on(c, b, s.id) || !in_base_slots(b, s.id, c);
      if (is_none && optional) continue;
      bool fits = (!given || given->is_string()) && part_fits(c, b, c.part(id), s.id);
      if (!fits) msgs.push_back(strf("peça %s inválida para %s/%s", id.c_str(), base.c_str(), s.id.c_str()));
    }
  }

  const Json* colors = json::find(config, "colors");
  if (!colors || !colors->is_object()) {
    msgs.emplace_back("colors precisa ser um objeto");
  } else {
    for (const auto& [key, color] : colors->items()) {
      if (!c.slot(key)) {
        msgs.push_back(strf("cor de encaixe desconhecido: %s", key.c_str()));
      } else if (!is_color(color)) {
        msgs.push_back(strf("cor inválida em %s", key.c_str()));
      }
    }
  }

  // Measured on the to_json text, and only once the config has no other problem.
  if (msgs.empty() && to_json(config).size() > MAX_BYTES) {
    msgs.push_back(strf("config acima de %d bytes", static_cast<int>(MAX_BYTES)));
  }
  return msgs;
}

bool AvatarConfig::is_color(const Json& value) {
  // The type test must come first, as get_ref throws if the value is no string.
  return value.is_string() && color_text(value.get_ref<const std::string&>());
}

// Loads an older save: translates its base id, moves it to the modular base if its parts belong
// there, then sanitizes the result. What was dropped isn't returned.
AvatarLook AvatarConfig::migrate_saved(const Json& value) {
  const Catalog& c = cat();
  Json copy = value.is_object() ? value : Json::object();
  std::string base = canonical_in(c, json::get_str(copy, "base"));
  // A save without a base keeps none, and sanitize_in then starts from DEFAULT_BASE.
  if (copy.contains("base")) copy["base"] = base;
  if (base == "bboy" || base == "bgirl") {
    if (const Json* parts = json::find(copy, "parts"); parts && parts->is_object()) {
      std::string modular = base + std::string(MODULAR_SUFFIX);
      const BaseInfo* mb = c.base(modular);
      for (const SlotInfo& s : c.slots) {
        std::string id = json::get_str(*parts, s.id, NONE);
        // One part that fits the modular base is enough: a "bboy" save wearing a part listed for
        // "bboy_modular" becomes "bboy_modular". Sanitizing afterwards drops the parts that don't
        // fit there. If the catalog has no such base, `mb` is null and nothing matches.
        if (part_fits(c, mb, c.part(id), s.id)) {
          copy["base"] = modular;
          break;
        }
      }
    }
  }
  return sanitize_in(c, copy).config;
}

// Returns the look unchanged if its base is public. Otherwise the player gets the default look of
// a substitute base, and none of the chosen parts, colours or skin carry over.
AvatarLook AvatarConfig::for_play(const AvatarLook& look) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(look.base);
  if (b && is_public(*b, state().include_review)) return look;
  if (b && !b->fallback_base.empty()) return defaults_in(c, b->fallback_base);
  std::string_view id = look.base;
  // Without a named fallback, the suffix is cut off: "bgirl_modular" gives "bgirl". An id the
  // catalog doesn't know ends up at DEFAULT_BASE in defaults_in.
  if (id.size() >= MODULAR_SUFFIX.size() && id.substr(id.size() - MODULAR_SUFFIX.size()) == MODULAR_SUFFIX) {
    id.remove_suffix(MODULAR_SUFFIX.size());
  }
  return defaults_in(c, id);
}

std::string AvatarConfig::to_json(const Json& config) { return json::dump_sorted(config, -1); }

AvatarLook AvatarConfig::from_json(std::string_view text) {
  std::optional<Json> parsed = json::parse(text);
  // Text that doesn't parse becomes a null value, which sanitize_in treats as no object and
  // answers with the default look.
  return sanitize_in(cat(), parsed ? *parsed : Json()).config;
}

// Mesh names to show, in the order body, face, then worn parts by catalog slot. An unknown base
// gives an empty list.
std::vector<std::string> AvatarConfig::visible_meshes(const AvatarLook& look) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(look.base);
  std::vector<std::string> out;
  if (!b) return out;
  const std::string prefix = b->mesh_prefix;
  out.push_back(resolve(b->body, prefix));
  if (b->kind == "premade") return out;
  for (const auto& [key, tpl] : b->face) out.push_back(resolve(tpl, prefix));
  const bool covered = wears(look, HEADWEAR);
  for (const SlotInfo& s : c.slots) {
    // Must come before `parts.at`, which throws if the slot is missing.
    if (!wears(look, s.id)) continue;
    const PartInfo* p = c.part(look.parts.at(s.id));
    if (!p) continue;
    std::size_t first = 0;
    // Headwear affects only the hair. With "keep_extra" the first mesh is skipped, so a part with
    // two meshes shows just the second.
    if (covered && s.id == HAIR) {
      if (p->under_headwear == "hide") continue;
      if (p->under_headwear == "keep_extra") first = 1;
    }
    for (std::size_t i = first; i < p->meshes.size(); ++i) out.push_back(resolve(p->meshes[i], prefix));
  }
  return out;
}

// Tint for each mesh name of the look. It ignores headwear, so hair meshes that visible_meshes
// leaves out are still included. Premade and unknown bases give an empty map.
std::map<std::string, std::string> AvatarConfig::mesh_colors(const AvatarLook& look) {
  const Catalog& c = cat();
  const BaseInfo* b = c.base(look.base);
  std::map<std::string, std::string> out;
  if (!b || b->kind == "premade") return out;
  const std::string prefix = b->mesh_prefix;
  const std::string skin = skin_color_in(c, look.skin, look.base);
  out[resolve(b->body, prefix)] = skin;
  for (const auto& [key, tpl] : b->face) {
    // The eyes mesh takes the skin colour, like the body.
    if (key == "eyes") out[resolve(tpl, prefix)] = skin;
  }
  for (const auto& [key, tpl] : b->face) {
    if (key != "brows") continue;
    auto hair = look.colors.find(std::string(HAIR));
    // color_text guards scaled_color, which needs a valid colour. The default is scaled too, so
    // brows without a usable hair colour come out as "#0f0d0c".
    std::string_view color = hair != look.colors.end() && color_text(hair->second) ? std::string_view(hair->second)
                                                                                 : DEFAULT_BROWS;
    out[resolve(tpl, prefix)] = scaled_color(color, BROWS_FACTOR);
  }
  for (const SlotInfo& s : c.slots) {
    if (!wears(look, s.id)) continue;
    const PartInfo* p = c.part(look.parts.at(s.id));
    if (!p) continue;
    auto color = look.colors.find(s.id);
    // An uncoloured part gets white. If two slots name the same mesh, the later one in catalog
    // order decides its tint.
    std::string tint = color != look.colors.end() ? lower_hex(color->second) : std::string(WHITE);
    for (const std::string& tpl : p->meshes) out[resolve(tpl, prefix)] = tint;
  }
  return out;
}

// --- part unlocks ----------------------------------------------------------------------------

namespace {

// Works out a part's status from its unlock type and the two queries. An unknown part has an empty
// type, so it is "owned" if held and "locked" otherwise.
std::string status_in(const Catalog& c, std::string_view part_id, const MissionCompletedQuery& completed,
                      const PartHeldQuery& held) {
  const PartInfo* p = c.part(part_id);
  // An empty query counts as "not held", so callers may leave it out.
  const bool owns = held && held(std::string(part_id));
  const std::string_view type = p ? std::string_view(p->unlock_type) : std::string_view();
  if (type == "starter") return "available";
  if (type == "mission") {
    // A completed mission takes precedence: a part that is also held reports "earned", not
    // "owned".
    if (completed && completed(p->unlock_mission)) return "earned";
    return owns ? "owned" : "locked";
  }
  // An event part that isn't held is "unavailable" rather than "locked"; neither can be equipped.
  if (type == "event") return owns ? "owned" : "unavailable";
  return owns ? "owned" : "locked";
}

}  // namespace

std::string AvatarConfig::part_status(std::string_view part_id, const MissionCompletedQuery& completed,
                                      const PartHeldQuery& held) {
  return status_in(cat(), part_id, completed, held);
}

bool AvatarConfig::is_equippable(std::string_view status) {
  return status == "available" || status == "earned" || status == "owned";
}

// Sanitizes the look, then replaces each part whose status isn't equippable with the base's
// default for that slot, or NONE if there is none. Colours and skin stay as sanitized.
AvatarLook AvatarConfig::enforce_ownership(const AvatarLook& look, const MissionCompletedQuery& completed,
                                           const PartHeldQuery& held) {
  const Catalog& c = cat();
  AvatarLook out = sanitize_in(c, look.to_dict()).config;
  const AvatarLook base_defaults = defaults_in(c, out.base);
  for (auto& [slot, id] : out.parts) {
    if (id == NONE || is_equippable(status_in(c, id, completed, held))) continue;
    auto d = base_defaults.parts.find(slot);
    // Only the value changes, never the key, so the loop over the map stays valid. The default is
    // taken without a status test of its own.
    id = d != base_defaults.parts.end() ? d->second : std::string(NONE);
  }
  // A part just replaced by NONE may sit in an omitted slot, so its entry and colour are removed
  // here.
  compact(c, out);
  return out;
}

// --- tests and tools -------------------------------------------------------------------------

void AvatarConfig::set_catalog_path(const std::filesystem::path& path) {
  State& s = state();
  // Clearing the catalog also clears `loaded`, so the next cat() reads the new path. A reference
  // obtained from catalog() before this no longer shows the old data.
  s.catalog = Catalog{};
  s.path_override = path;
  s.warned = false;
}

void AvatarConfig::reset_catalog() {
  State& s = state();
  // Like set_catalog_path, but the next read goes back to the packaged file.
  s.catalog = Catalog{};
  s.path_override.reset();
  s.warned = false;
}

}  // namespace zel
