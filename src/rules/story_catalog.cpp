/*
 * Loads a story chapter from a JSON file, answers lookups in it and checks its content. `open`
 * keeps a document only when its schema and version match; the accessors then read `data` afresh
 * on each call. Parts that are absent or of the wrong kind read as empty objects or arrays, so
 * lookups can be chained without null checks. `validate` walks the chapter through the same
 * accessors and returns its findings as text lines, leaving the catalogue unchanged.
 */
#include "rules/story_catalog.hpp"

#include <algorithm>
#include <filesystem>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

// Static storage lets the accessors return a reference when nothing was found; a local value would
// leave it dangling.
const Json& empty_object() {
  static const Json value = Json::object();
  return value;
}

const Json& empty_array() {
  static const Json value = Json::array();
  return value;
}

// A key's value when it is of the wanted kind, else a shared empty value.
const Json& object_at(const Json& obj, std::string_view key) {
  const Json* v = json::find(obj, key);
  return v && v->is_object() ? *v : empty_object();
}

const Json& array_at(const Json& obj, std::string_view key) {
  const Json* v = json::find(obj, key);
  return v && v->is_array() ? *v : empty_array();
}

// Ids and move names as they appear in messages and lists; a value of another kind is
// written as its JSON text so that it can never match a real id by accident.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps order and repeats, and converts entries instead of dropping them: ["a", 7] appends "a" and
// "7".
void append_texts(std::vector<std::string>& out, const Json& list) {
  for (const Json& v : list) out.push_back(text_of(v));
}

// Only the presence of these keys is tested. "temporary_moves" is not among them, so a mission may
// omit it.
const char* const MISSION_KEYS[] = {"id",     "title",      "description", "prerequisites",
                                    "phases", "objectives", "rewards",     "next"};

// Shared by phase and mission objectives. The two checks are independent, so one objective can add
// two lines.
void check_objective(const std::string& mission_id, const Json& objective, std::vector<std::string>& out) {
  const std::string type = json::get_str(objective, "type");
  if (!StoryCatalog::is_objective_type(type)) {
    out.push_back(strf("%s: objetivo desconhecido %s", mission_id.c_str(), type.c_str()));
  }
  if (json::get_str(objective, "id").empty() || json::get_str(objective, "label").empty()) {
    out.push_back(strf("%s: objetivo sem id/label", mission_id.c_str()));
  }
}

}  // namespace

bool StoryCatalog::is_objective_type(std::string_view type) {
  return std::find(OBJECTIVE_TYPES.begin(), OBJECTIVE_TYPES.end(), type) != OBJECTIVE_TYPES.end();
}

bool StoryCatalog::is_phase_type(std::string_view type) {
  return std::find(PHASE_TYPES.begin(), PHASE_TYPES.end(), type) != PHASE_TYPES.end();
}

// The outcome of `open` is not returned; a failed load shows in `error` and the console warning.
// Without a packaged path the plain PATH is tried, so the message still names a file.
StoryCatalog StoryCatalog::load_default() {
  StoryCatalog catalog;
  auto path = paths::packaged(PATH);
  catalog.open(path ? path->string() : std::string(PATH));
  return catalog;
}

bool StoryCatalog::open(const std::string& path) {
  std::optional<Json> parsed;
  if (auto text = files::read_text(path)) parsed = json::parse(*text);
  // The object test comes before the key lookups. Unreadable text, bad JSON and a wrong schema or
  // version all end in the same error.
  const bool usable = parsed && parsed->is_object() && json::get_str(*parsed, "schema") == SCHEMA &&
                      json::get_int(*parsed, "version", 0) == VERSION;
  if (!usable) {
    error = strf("história inválida: %s", path.c_str());
    console::warn("StoryCatalog: " + error);
    return false;
  }
  // Reached only after the checks, so a failed `open` leaves the previous chapter in place.
  // Replacing `data` invalidates references handed out earlier by `chapter`, `missions` and
  // `mission`.
  data = std::move(*parsed);
  return true;
}

const Json& StoryCatalog::chapter() const { return object_at(data, "chapter"); }

std::vector<std::string> StoryCatalog::base_moves() const {
  std::vector<std::string> out;
  append_texts(out, array_at(chapter(), "starting_moves"));
  return out;
}

const Json& StoryCatalog::missions() const { return array_at(chapter(), "missions"); }

// The first match wins when ids repeat, and an unknown id gives the shared empty object. An id
// that is not a string never matches here, though `validate` lists it as text.
const Json& StoryCatalog::mission(std::string_view id) const {
  for (const Json& m : missions()) {
    const Json* mid = json::find(m, "id");
    if (mid && mid->is_string() && mid->get_ref<const std::string&>() == id) return m;
  }
  return empty_object();
}

std::string StoryCatalog::first_mission() const {
  const Json& list = missions();
  // `front` on an empty array is undefined, hence the test first.
  return list.empty() ? std::string() : json::get_str(list.front(), "id");
}

std::vector<std::string> StoryCatalog::rewards_moves(const Json& mission) {
  std::vector<std::string> out;
  append_texts(out, array_at(object_at(mission, "rewards"), "unlock_moves"));
  return out;
}

// An empty `chapter_moves` turns off the move checks, and an empty `cutscene_dir` selects the
// packaged folder. A chapter without missions yields no mission findings.
std::vector<std::string> StoryCatalog::validate(const std::vector<std::string>& chapter_moves,
                                                const std::string& cutscene_dir) const {
  std::vector<std::string> out;
  std::filesystem::path scenes_dir = cutscene_dir;
  if (cutscene_dir.empty()) {
    auto packaged = paths::packaged(CUTSCENE_DIR);
    scenes_dir = packaged ? *packaged : std::filesystem::path(CUTSCENE_DIR);
  }

  const Json& list = missions();
  // Collected before any check so that a mission may refer to one that comes later in the list.
  std::vector<std::string> ids;
  for (const Json& m : list) {
    const Json* id = json::find(m, "id");
    if (id) ids.push_back(text_of(*id));
  }

  // First pass: the keys every mission needs, and repeated ids.
  std::vector<std::string> seen;
  for (const Json& m : list) {
    const Json* id_value = json::find(m, "id");
    const std::string id = id_value ? text_of(*id_value) : "?";
    for (const char* key : MISSION_KEYS) {
      if (!json::find(m, key)) out.push_back(strf("missão %s: falta %s", id.c_str(), key));
    }
    // "?" only labels messages; stopping here keeps two missions without an id from being reported
    // as repeats.
    if (!id_value) continue;
    // Tested before the id is added, so an id used three times gives two lines.
    if (contains(seen, id)) out.push_back(strf("missão repetida: %s", id.c_str()));
    seen.push_back(id);
  }

  // Second pass: references, phases, objectives and the moves each mission names.
  for (const Json& m : list) {
    const Json* id_value = json::find(m, "id");
    const std::string id = id_value ? text_of(*id_value) : "?";
    const char* mid = id.c_str();

    for (const Json& pre : array_at(m, "prerequisites")) {
      const std::string p = text_of(pre);
      if (!contains(ids, p)) out.push_back(strf("%s: pré-requisito inexistente %s", mid, p.c_str()));
    }
    if (const Json* next = json::find(m, "next")) {
      const std::string n = text_of(*next);
      // An empty text means no next mission. A null does not: it becomes the text "null" and is
      // looked up like an id.
      if (!n.empty() && !contains(ids, n)) {
        out.push_back(strf("%s: próxima missão inexistente %s", mid, n.c_str()));
      }
    }

    // Gathers names from several places for one check at the end of the mission. Repeats stay, so
    // a foreign move named twice is reported twice.
    std::vector<std::string> moves;
    append_texts(moves, array_at(m, "temporary_moves"));
    for (const std::string& r : rewards_moves(m)) moves.push_back(r);

    for (const Json& phase : array_at(m, "phases")) {
      const std::string type = json::get_str(phase, "type");
      if (!is_phase_type(type)) out.push_back(strf("%s: fase desconhecida %s", mid, type.c_str()));
      if (type == "cutscene") {
        const std::string scene = json::get_str(phase, "id");
        // Tests only that the scene's file exists; its content is not read.
        if (!files::exists(scenes_dir / (scene + ".json"))) {
          out.push_back(strf("%s: cena inexistente %s", mid, scene.c_str()));
        }
      }
      if (const Json* move = json::find(phase, "move")) moves.push_back(text_of(*move));
      for (const Json& objective : array_at(phase, "objectives")) check_objective(id, objective, out);
      if (type == "battle") {
        // A battle without "cpu" or "moves" passes both branches silently, and "all" adds no names
        // to check.
        const Json* cpu_moves = json::find(object_at(phase, "cpu"), "moves");
        if (cpu_moves && cpu_moves->is_array()) {
          append_texts(moves, *cpu_moves);
        } else if (cpu_moves && !(cpu_moves->is_string() && cpu_moves->get<std::string>() == "all")) {
          // Anything but a list or "all" (a number or an object too) cannot become the
          // CPU dancer's move list.
          out.push_back(strf("%s: cpu.moves precisa ser lista ou \"all\"", mid));
        }
      }
    }

    for (const Json& objective : array_at(m, "objectives")) {
      check_objective(id, objective, out);
      if (const Json* move = json::find(objective, "move")) moves.push_back(text_of(*move));
    }

    if (!chapter_moves.empty()) {
      for (const std::string& move : moves) {
        if (!contains(chapter_moves, move)) {
          out.push_back(strf("%s: movimento fora do capítulo %s", mid, move.c_str()));
        }
      }
    }
  }

  // Starting moves belong to the chapter, so they are checked once, outside the mission loop.
  if (!chapter_moves.empty()) {
    for (const std::string& move : base_moves()) {
      if (!contains(chapter_moves, move)) {
        out.push_back(strf("movimento inicial fora do capítulo: %s", move.c_str()));
      }
    }
  }
  return out;
}

}  // namespace zel
