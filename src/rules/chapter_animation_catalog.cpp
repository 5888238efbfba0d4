/*
 * Loads a chapter's moves, clips and links from an index and its package manifests, checks them
 * against each other and answers queries on them. open must succeed first: it records which
 * package owns each move id. load_package or load_all then merge the manifests into shared tables,
 * and validate is meaningful for the whole chapter once all of them are in. package_of covers
 * every indexed move, while moves holds just the loaded ones. A failed open or load leaves its
 * message in error, which blocks further packages from loading; validate returns its findings as a
 * list and leaves error alone.
 */
#include "rules/chapter_animation_catalog.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {

using json::text_of;

// A missing key reads as an empty string, so one empty() test in the checks covers both cases.
std::string text_at(const Json& obj, std::string_view key) {
  const Json* v = json::find(obj, key);
  return v ? text_of(*v) : std::string();
}

// Judged on the numeric value, so 500.0 passes as well as 500. A null pointer, which json::find
// gives for a missing key, is simply not whole.
bool whole(const Json* v) { return v && json::is_number(*v) && is_whole(json::as_num(*v)); }
bool whole(const Json& v) { return whole(&v); }
bool positive_whole(const Json* v) { return whole(v) && json::as_num(*v) > 0.0; }

bool has_key(const Json& obj, std::string_view key) { return json::find(obj, key) != nullptr; }

// A whole number of milliseconds for "%d" in messages.
long long ms_of(const Json* v) {
  // A missing or non-numeric value prints as 0, so a message about a bad duration can still be
  // built.
  return v && json::is_number(*v) ? std::llround(json::as_num(*v)) : 0LL;
}

std::string file_name_part(const std::string& path) {
  // Both separators count on every platform, so a backslash path is recognised everywhere.
  auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A bare file name ending in ".json": no folder (either separator), no drive, no climbing.
bool bare_json_name(const std::string& name) {
  // The manifest name is later joined to the index folder, and these tests keep the result inside
  // it. "sub/a.json" differs from its last part "a.json", "c:a.json" has a colon, and even
  // "a..json" is refused for the double dot.
  if (name.empty() || name != file_name_part(name)) return false;
  if (name.find(':') != std::string::npos || name.find("..") != std::string::npos) return false;
  return ends_with(name, ".json");
}

// An "input" that the player can call: present, not null.
bool has_input(const Json& move) {
  const Json* in = json::find(move, "input");
  return in && !in->is_null();
}

bool has_phase(const Json& move, const std::string& phase_id) {
  const Json* phases = json::find(move, "phases");
  if (!phases || !phases->is_array()) return false;
  for (const Json& p : *phases) {
    if (p.is_object() && text_at(p, "id") == phase_id) return true;
  }
  return false;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The constant false lets a caller record the message and leave in one return statement. A
// non-empty error is also the flag that load_package checks before it reads anything.
bool ChapterAnimationCatalog::_fail(std::string message) {
  error = std::move(message);
  return false;
}

std::optional<Json> ChapterAnimationCatalog::_read_limited(const std::string& path,
                                                           std::int64_t limit,
                                                           std::int64_t* size_out) {
  // The length is checked before anything is parsed.
  const std::int64_t size = files::file_size(path);
  std::optional<std::string> text;
  if (size >= 0 && size <= limit) text = files::read_text(path);
  // The text is measured again because the file can grow between the size query and the read. A
  // negative size never reaches the read, so an unreadable file and an oversized one give the same
  // message.
  if (!text || static_cast<std::int64_t>(text->size()) > limit) {
    _fail(strf("Manifesto indisponível ou acima do limite: %s", file_name_part(path).c_str()));
    return std::nullopt;
  }
  std::optional<Json> parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) {
    _fail(strf("JSON inválido: %s", file_name_part(path).c_str()));
    return std::nullopt;
  }
  // Written only on success, with the bytes actually read, so load_package adds nothing to
  // loaded_bytes for a refused file.
  if (size_out) *size_out = static_cast<std::int64_t>(text->size());
  return parsed;
}

bool ChapterAnimationCatalog::open(const std::string& index_path) {
  error.clear();
  std::optional<Json> data = _read_limited(index_path, INDEX_LIMIT_BYTES, nullptr);
  if (!data) return false;
  // The index is replaced before its content is checked. If a check below fails, error is what
  // keeps load_package from reading new packages through it. The pointers taken next lead into
  // index, so it must stay unchanged until the loop is done.
  index = std::move(*data);

  const Json* schema = json::find(index, "schema_version");
  const bool schema_ok = schema ? (json::is_number(*schema) && json::as_num(*schema) == SCHEMA) : false;
  const Json* packages = json::find(index, "packages");
  if (!schema_ok || !packages || !packages->is_object()) {
    return _fail(strf("Índice de capítulo inválido (schema %s)",
                      schema ? text_of(*schema).c_str() : "0"));
  }

  // Manifests are named relative to the index file, so its folder is kept for load_package.
  _index_folder = std::filesystem::path(index_path).parent_path().string();
  revision = json::get_str(index, "catalog_revision", "");
  start_id = json::get_str(index, "start_id", "");
  package_of = Json::object();

  for (const auto& [package_id, entry] : packages->items()) {
    const Json* ids = entry.is_object() ? json::find(entry, "move_ids") : nullptr;
    if (!ids || !ids->is_array()) return _fail(strf("Pacote %s sem move_ids", package_id.c_str()));
    for (const Json& raw : *ids) {
      const std::string move_id = text_of(raw);
      // A move belongs to exactly one package, and a repeat within a single list is refused too.
      // load_package relies on this uniqueness twice: when it compares id sets and when it merges
      // moves.
      if (package_of.contains(move_id)) return _fail(strf("ID duplicado: %s", move_id.c_str()));
      package_of[move_id] = package_id;
    }
  }
  // package_of now holds every move of the chapter, so this also catches an absent start_id,
  // unless the empty string is itself a listed id.
  if (!package_of.contains(start_id)) {
    return _fail(strf("start_id fora do capítulo: %s", start_id.c_str()));
  }
  return true;
}

bool ChapterAnimationCatalog::load_package(const std::string& package_id) {
  // This test comes before the error test, so a package that is already in still answers true
  // after another one has failed.
  if (contains(loaded_packages, package_id)) return true;
  // The first failure sticks: a catalog whose load failed loads nothing more.
  if (!error.empty()) return false;

  const Json* packages = json::find(index, "packages");
  const Json* entry = packages && packages->is_object() ? json::find(*packages, package_id) : nullptr;
  if (!entry) return _fail(strf("Pacote desconhecido: %s", package_id.c_str()));

  const std::string manifest = json::get_str(*entry, "manifest", "");
  if (!bare_json_name(manifest)) {
    return _fail(strf("Caminho do manifesto inválido: %s", manifest.c_str()));
  }

  const std::int64_t limit =
      json::get_int(index, "package_limit_bytes", DEFAULT_PACKAGE_LIMIT_BYTES);
  const std::string path = (std::filesystem::path(_index_folder) / manifest).string();
  std::int64_t size = 0;
  std::optional<Json> pkg = _read_limited(path, limit, &size);
  if (!pkg) return false;

  const Json* schema = json::find(*pkg, "schema_version");
  const Json* pid = json::find(*pkg, "package_id");
  const Json* rev = json::find(*pkg, "catalog_revision");
  const Json* pmoves = json::find(*pkg, "moves");
  const Json* pclips = json::find(*pkg, "clips");
  const Json* plinks = json::find(*pkg, "links");
  // The package must repeat its own id and the index's revision, which catches a manifest swapped
  // with another or left from a different build of the data. All three tables must be objects,
  // though they may be empty.
  const bool compatible = schema && json::is_number(*schema) && json::as_num(*schema) == SCHEMA &&
                          pid && pid->is_string() && pid->get<std::string>() == package_id &&
                          (rev ? text_of(*rev) : std::string()) == revision && pmoves &&
                          pmoves->is_object() && pclips && pclips->is_object() && plinks &&
                          plinks->is_object();
  if (!compatible) return _fail(strf("Pacote incompatível: %s", package_id.c_str()));

  const Json listed = json::get_array(*entry, "move_ids");
  // Equal sizes plus every listed id present means equal sets, because open has ruled out repeats
  // in the list. Listed a, b against moves a, c has equal sizes but fails on b.
  bool same = listed.size() == pmoves->size();
  for (const Json& raw : listed) same = same && pmoves->contains(text_of(raw));
  if (!same) return _fail(strf("IDs do pacote %s divergem do índice", package_id.c_str()));

  for (const auto& [clip_id, clip_data] : pclips->items()) {
    // Clip ids, like the link ids below, are shared by all packages. A repeat is refused rather
    // than allowed to replace an entry that moves of an earlier package refer to.
    if (clips.contains(clip_id)) return _fail(strf("Clipe lógico duplicado: %s", clip_id.c_str()));
    clips[clip_id] = clip_data;
  }
  for (const auto& [link_id, link_data] : plinks->items()) {
    if (links.contains(link_id)) return _fail(strf("Ligação duplicada: %s", link_id.c_str()));
    links[link_id] = link_data;
  }
  for (const auto& [move_id, move_data] : pmoves->items()) {
    // A move that is not an object becomes an empty one, which _validate_move then reports field
    // by field. The id and package_id are set from the key and the package, overriding whatever
    // the data says. No duplicate test is needed, since these ids equal the index's list for this
    // package.
    Json copy = move_data.is_object() ? move_data : Json::object();
    copy["id"] = move_id;
    copy["package_id"] = package_id;
    moves[move_id] = std::move(copy);
  }
  // Recorded last, so a package counts as loaded only after all of its tables have been merged.
  loaded_packages.push_back(package_id);
  loaded_bytes += size;
  return true;
}

// Stops at the first package that fails. An index without packages and without an error has
// nothing to load and gives true.
bool ChapterAnimationCatalog::load_all() {
  const Json packages = json::get_object(index, "packages");
  // An index that failed to open has nothing to load; otherwise each package answers for
  // itself (already loaded, or refused once any load has failed).
  if (packages.empty() && !error.empty()) return false;
  for (const auto& item : packages.items()) {
    if (!load_package(item.key())) return false;
  }
  return true;
}

// ---- validate -----------------------------------------------------------------------------

std::vector<std::string> ChapterAnimationCatalog::validate() const {
  // Problems are gathered instead of stopping at the first, so one run shows them all; an empty
  // list means none were found.
  std::vector<std::string> out;
  auto add = [&out](std::string line) { out.push_back(std::move(line)); };

  for (const auto& [clip_id, c] : clips.items()) {
    const std::string prefix = "clipe " + clip_id;
    // A clip that is not an object is checked as an empty one, so it draws the same messages as a
    // clip with all of its fields missing.
    const Json obj = c.is_object() ? c : Json::object();
    if (!positive_whole(json::find(obj, "duration_ms"))) {
      add(strf("%s: duration_ms precisa ser inteiro > 0", prefix.c_str()));
    }
    if (text_at(obj, "fallback").empty()) add(strf("%s: sem fallback procedural", prefix.c_str()));
    const Json* prov = json::find(obj, "provenance");
    if (!prov || !prov->is_object()) {
      add(strf("%s: provenance obrigatória", prefix.c_str()));
    } else {
      for (const char* key : {"origin", "license_ref", "distribution"}) {
        if (text_at(*prov, key).empty()) {
          add(strf("%s: provenance.%s obrigatório", prefix.c_str(), key));
        }
      }
    }
  }

  for (const auto& [link_id, l] : links.items()) {
    const Json* list = l.is_object() ? json::find(l, "clips") : nullptr;
    if (!list || !list->is_array() || list->empty()) {
      add(strf("ligação %s: lista de clipes vazia", link_id.c_str()));
      continue;
    }
    for (const Json& raw : *list) {
      const std::string id = text_of(raw);
      if (!clips.contains(id)) add(strf("ligação %s: clipe inexistente %s", link_id.c_str(), id.c_str()));
    }
  }

  for (const auto& [move_id, m] : moves.items()) _validate_move(move_id, m, out);

  // The start move is where playback begins, not something a player calls, so it must be loaded
  // and its input absent or null.
  const Json* start = move(start_id);
  if (!start) {
    add(strf("start_id %s não carregado", start_id.c_str()));
  } else if (has_input(*start)) {
    add(strf("o movimento inicial %s não deve ter input", start_id.c_str()));
  }
  return out;
}

void ChapterAnimationCatalog::_validate_move(const std::string& id, const Json& m,
                                             std::vector<std::string>& out) const {
  auto add = [&out](std::string line) { out.push_back(std::move(line)); };
  const std::string prefix = "movimento " + id;
  const char* p = prefix.c_str();

  bool missing = false;
  for (std::string_view key : MOVE_FIELDS) {
    if (!has_key(m, key)) {
      add(strf("%s: falta o campo %s", p, std::string(key).c_str()));
      missing = true;
    }
  }
  // The lookups below use the const operator[], which requires the key to exist, so a move with
  // missing fields goes no further.
  if (missing) return;

  const Json* duration_v = json::find(m, "duration_ms");
  if (!positive_whole(duration_v)) {
    add(strf("%s: duration_ms precisa ser inteiro > 0", p));
    // Phases, contacts and recovery doors are all measured against the duration, so without a
    // usable one the remaining checks would mean nothing.
    return;
  }
  const double duration = json::as_num(*duration_v);
  const long long duration_i = std::llround(duration);

  const std::string clip_id = text_at(m, "clip_id");
  if (const Json* c = clip(clip_id); !c) {
    add(strf("%s: clipe inexistente %s", p, clip_id.c_str()));
  } else {
    // The clip's duration must equal the move's. A missing one takes the same branch and is shown
    // as 0 ms.
    const Json* cd = c->is_object() ? json::find(*c, "duration_ms") : nullptr;
    if (!cd || !json::is_number(*cd) || std::fabs(json::as_num(*cd) - duration) > 1e-9) {
      add(strf("%s: duração %lld ms difere do clipe %s (%lld ms)", p, duration_i, clip_id.c_str(),
               ms_of(cd)));
    }
  }

  const std::string repetition = text_at(m, "repetition");
  if (repetition != "loop" && repetition != "once") {
    add(strf("%s: repetition inválida %s", p, repetition.c_str()));
  }

  const Json& stance = m["stance"];
  if (!stance.is_object() || text_at(stance, "entry").empty() || text_at(stance, "exit").empty()) {
    add(strf("%s: stance precisa de entry e exit", p));
  }

  // Phases tile the move from 0 to its duration, in order.
  std::vector<std::string> phase_ids;
  const Json& phases = m["phases"];
  if (!phases.is_array() || phases.empty()) {
    add(strf("%s: phases vazia", p));
  } else {
    // The cursor holds the end of the previous phase, where the next must start. With a duration
    // of 1200, phases 0-400 and 400-1200 move it from 0 to 400 to 1200 and pass; a second phase
    // starting at 450 is reported for the gap.
    double cursor = 0.0;
    bool broken = false;
    for (const Json& ph : phases) {
      if (!ph.is_object() || !whole(json::find(ph, "start_ms")) || !whole(json::find(ph, "end_ms"))) {
        add(strf("%s: fase sem start_ms/end_ms inteiros", p));
        broken = true;
        break;
      }
      const double start = json::get_num(ph, "start_ms");
      const double end = json::get_num(ph, "end_ms");
      const std::string phase_id = text_at(ph, "id");
      if (std::fabs(start - cursor) > 1e-9 || end <= start) {
        add(strf("%s: fase %s fora de ordem ou vazia", p, phase_id.c_str()));
      }
      // The cursor moves on even after a misplaced phase, so one gap is not reported again for
      // each later phase. The id is kept too, so exit phases of transitions can still be matched.
      cursor = end;
      phase_ids.push_back(phase_id);
    }
    // After a broken phase the cursor stopped early, and comparing it with the duration would only
    // add a misleading message.
    if (!broken && std::fabs(cursor - duration) > 1e-9) {
      add(strf("%s: fases terminam em %lld ms, duração %lld ms", p, std::llround(cursor), duration_i));
    }
  }

  const Json& contacts = m["contacts"];
  if (!contacts.is_array() || contacts.empty()) {
    add(strf("%s: contacts vazia", p));
  } else {
    // Unlike phases, contacts may overlap and leave gaps; each only has to be a non-empty span
    // within the move.
    for (const Json& c : contacts) {
      if (!c.is_object() || text_at(c, "body_part").empty() || !whole(json::find(c, "start_ms")) ||
          !whole(json::find(c, "end_ms"))) {
        add(strf("%s: contato inválido %s", p, json::dump(c).c_str()));
        continue;
      }
      const double start = json::get_num(c, "start_ms");
      const double end = json::get_num(c, "end_ms");
      if (start < 0.0 || end > duration || end <= start) {
        add(strf("%s: contato %s fora de [0, %lld] ms", p, text_at(c, "body_part").c_str(), duration_i));
      }
    }
  }

  if (const Json* in = json::find(m, "input"); in && !in->is_null()) {
    if (!in->is_object() || text_at(*in, "action").empty()) {
      add(strf("%s: input precisa de action (ou null)", p));
    }
  }

  const Json& req = m["requirements"];
  if (!req.is_object() || !whole(json::find(req, "level"))) {
    add(strf("%s: requirements.level inteiro obrigatório", p));
  }

  // Optional: maps the id of the move one comes from to a list of clips. The first pass checks the
  // clips and the second the source moves, which must be loaded.
  if (const Json* entry_clips = json::find(m, "entry_clips"); entry_clips && entry_clips->is_object()) {
    for (const auto& item : entry_clips->items()) {
      if (!item.value().is_array()) continue;
      for (const Json& raw : item.value()) {
        const std::string cid = text_of(raw);
        if (!clips.contains(cid)) add(strf("%s: entry_clips usa clipe inexistente %s", p, cid.c_str()));
      }
    }
    for (const auto& item : entry_clips->items()) {
      if (!moves.contains(item.key())) {
        add(strf("%s: entry_clips de origem inexistente %s", p, item.key().c_str()));
      }
    }
  }

  const Json& transitions = m["transitions"];
  if (!transitions.is_array()) {
    add(strf("%s: transitions precisa ser lista", p));
    return;
  }

  // The support the move ends on, compared below with the support each target starts from.
  const std::string exit_support = stance.is_object() ? text_at(stance, "exit") : std::string();
  for (const Json& t : transitions) {
    const std::string from_prefix = strf("transição de %s", id.c_str());
    if (!t.is_object()) {
      add(strf("%s: entrada inválida", from_prefix.c_str()));
      continue;
    }
    const char* missing_key = nullptr;
    for (const char* key : {"target_id", "intent", "exit_phase", "entry_phase", "via", "blend_ms"}) {
      if (!has_key(t, key)) {
        missing_key = key;
        break;
      }
    }
    if (missing_key) {
      add(strf("%s: falta %s", from_prefix.c_str(), missing_key));
      continue;
    }
    const std::string target_id = text_of(t["target_id"]);
    const std::string tp = strf("transição %s → %s", id.c_str(), target_id.c_str());
    const char* q = tp.c_str();
    // Two different failures are told apart here: an id the chapter does not know at all, and a
    // known move whose package has not been loaded.
    if (!package_of.contains(target_id)) {
      add(strf("%s: destino fora do capítulo", q));
      continue;
    }
    const Json* target = move(target_id);
    if (!target) {
      add(strf("%s: pacote %s do destino não carregado", q, text_of(package_of[target_id]).c_str()));
      continue;
    }
    const std::string exit_phase = text_of(t["exit_phase"]);
    if (!contains(phase_ids, exit_phase)) add(strf("%s: fase de saída %s inexistente", q, exit_phase.c_str()));
    const std::string entry_phase = text_of(t["entry_phase"]);
    if (!has_phase(*target, entry_phase)) {
      add(strf("%s: fase de entrada %s inexistente no destino", q, entry_phase.c_str()));
    }
    const Json& blend = t["blend_ms"];
    if (!whole(blend) || json::as_num(blend) < 0.0) add(strf("%s: blend_ms inteiro >= 0", q));
    const Json& via = t["via"];
    if (!via.is_array()) {
      add(strf("%s: via precisa ser lista", q));
      continue;
    }
    // An empty via is allowed and means that no link clip is played between the two moves.
    for (const Json& raw : via) {
      const std::string lid = text_of(raw);
      if (!links.contains(lid)) add(strf("%s: ligação inexistente %s", q, lid.c_str()));
    }
    const std::string intent = text_of(t["intent"]);
    const Json target_stance = json::get_object(*target, "stance");
    const std::string entry_support = text_at(target_stance, "entry");
    const Json target_entry_clips = json::get_object(*target, "entry_clips");
    // With no link, the supports must match unless something else covers the change: the move
    // running to its end, direct_blend, or an entry clip the target keeps for this source. Exit
    // "floor" to entry "standing" with an empty via and none of these is reported.
    if (via.empty() && intent != "complete" && exit_support != entry_support &&
        !json::get_bool(t, "direct_blend", false) && !target_entry_clips.contains(id)) {
      add(strf("%s: apoios %s → %s sem ligação", q, exit_support.c_str(), entry_support.c_str()));
    }
    // "complete" fires when a move has played to its end, which a looping move never reaches.
    if (intent == "complete" && repetition != "once") {
      add(strf("%s: 'complete' só vale para movimentos once", q));
    }
    // A target without input cannot be called by the player, so the end of another move is its
    // only way in.
    if (intent != "complete" && !has_input(*target)) {
      add(strf("%s: destino sem input só pode ser alcançado por 'complete'", q));
    }
  }

  // Crash recoveries.
  const Json* recoveries = json::find(m, "crash_recoveries");
  if (!recoveries) return;
  if (!recoveries->is_array()) {
    add(strf("movimento %s: crash_recoveries precisa ser lista", id.c_str()));
    return;
  }
  std::set<std::string> seen;
  const std::string of_prefix = strf("recuperação de %s", id.c_str());
  for (const Json& r : *recoveries) {
    if (!r.is_object()) {
      add(strf("%s: entrada inválida", of_prefix.c_str()));
      continue;
    }
    bool incomplete = false;
    // Unlike the transition check, this one names every missing key before it gives up on the
    // entry.
    for (const char* key : {"id", "label", "door_ms", "via", "target_id", "entry_phase", "blend_ms"}) {
      if (!has_key(r, key)) {
        add(strf("%s: falta %s", of_prefix.c_str(), key));
        incomplete = true;
      }
    }
    if (incomplete) continue;
    const std::string rid = text_of(r["id"]);
    const std::string rp = strf("recuperação %s de %s", rid.c_str(), id.c_str());
    const char* q = rp.c_str();
    // Recovery ids need to be unique only within their own move, since seen starts empty for each
    // one.
    if (!seen.insert(rid).second) add(strf("%s: id repetido", q));
    const Json& door = r["door_ms"];
    // The door is a moment within the move, and both ends count: for a duration of 1200, 0 and
    // 1200 pass and 1201 does not.
    if (!whole(door) || json::as_num(door) < 0.0 || json::as_num(door) > duration) {
      add(strf("%s: door_ms fora de [0, %lld]", q, duration_i));
    }
    const Json& via = r["via"];
    // A transition may leave via empty, but a recovery must name at least one link, because the
    // fall itself is played from there.
    if (!via.is_array() || via.empty()) {
      add(strf("%s: via precisa listar a queda", q));
    } else {
      for (const Json& raw : via) {
        const std::string lid = text_of(raw);
        if (!links.contains(lid)) add(strf("%s: ligação inexistente %s", q, lid.c_str()));
      }
    }
    const std::string target_id = text_of(r["target_id"]);
    const Json* target = move(target_id);
    if (!target) {
      add(strf("%s: destino inexistente %s", q, target_id.c_str()));
      continue;
    }
    if (!has_input(*target)) add(strf("%s: o destino precisa ser jogável (com input)", q));
    const std::string entry_phase = text_of(r["entry_phase"]);
    if (!has_phase(*target, entry_phase)) {
      add(strf("%s: fase de entrada %s inexistente no destino", q, entry_phase.c_str()));
    }
  }
}

// ---- derived copies and queries -------------------------------------------------------------

ChapterAnimationCatalog ChapterAnimationCatalog::restricted(
    const std::vector<std::string>& allowed) const {
  // Clips and links are copied whole, including those that only dropped moves use, so references
  // from the kept moves still resolve.
  ChapterAnimationCatalog out;
  out.index = index;
  out.revision = revision;
  out.start_id = start_id;
  out.clips = clips;
  out.links = links;
  out.loaded_packages = loaded_packages;
  out.loaded_bytes = loaded_bytes;

  // The full set is settled before any move is copied, because a transition may point to a move
  // that comes later in the table. The start move and recovery moves stay even when allowed does
  // not name them.
  std::set<std::string> kept;
  for (const auto& [move_id, m] : moves.items()) {
    if (move_id == start_id || contains(allowed, move_id) || json::get_str(m, "category") == "recovery") {
      kept.insert(move_id);
    }
  }
  auto keeps_target = [&kept](const Json& entry) {
    return entry.is_object() && kept.count(text_at(entry, "target_id")) > 0;
  };
  for (const auto& [move_id, m] : moves.items()) {
    if (!kept.count(move_id)) continue;
    Json copy = m;
    if (copy.contains("transitions") && copy["transitions"].is_array()) {
      Json pruned = Json::array();
      // Only edges to kept moves survive. With start s and allowed a, the transition a to s stays
      // and a to b goes when b is dropped, so the copy has no edge to a removed move.
      for (const Json& t : copy["transitions"]) {
        if (keeps_target(t)) pruned.push_back(t);
      }
      copy["transitions"] = std::move(pruned);
    }
    if (copy.contains("crash_recoveries") && copy["crash_recoveries"].is_array()) {
      Json pruned = Json::array();
      for (const Json& r : copy["crash_recoveries"]) {
        if (keeps_target(r)) pruned.push_back(r);
      }
      copy["crash_recoveries"] = std::move(pruned);
    }
    if (copy.contains("entry_clips") && copy["entry_clips"].is_object()) {
      Json pruned = Json::object();
      for (const auto& item : copy["entry_clips"].items()) {
        // Here the key is the source move, so entries are dropped by where the player comes from,
        // not by target.
        if (kept.count(item.key())) pruned[item.key()] = item.value();
      }
      copy["entry_clips"] = std::move(pruned);
    }
    out.moves[move_id] = std::move(copy);
    // package_of shrinks along with moves, so a removed id counts as outside the chapter in the
    // copy.
    if (package_of.contains(move_id)) out.package_of[move_id] = package_of[move_id];
  }
  return out;
}

std::vector<std::string> ChapterAnimationCatalog::unlocked(std::int64_t level) const {
  std::vector<std::string> out;
  for (const auto& [move_id, m] : moves.items()) {
    // A move without a level needs 0, so it is open from level 0 on.
    const double need = json::get_num(json::get_object(m, "requirements"), "level", 0.0);
    if (need <= static_cast<double>(level)) out.push_back(move_id);
  }
  return out;
}

std::vector<std::string> ChapterAnimationCatalog::future_moves(int chapter) const {
  std::vector<std::string> out;
  for (const auto& [move_id, m] : moves.items()) {
    // A move without a chapter belongs to chapter 1. The comparison is strict, so a move of the
    // current chapter is not a future one.
    const double ch = json::get_num(json::get_object(m, "requirements"), "chapter", 1.0);
    if (ch > static_cast<double>(chapter)) out.push_back(move_id);
  }
  return out;
}

std::vector<std::string> ChapterAnimationCatalog::player_moves(const std::vector<std::string>& learned,
                                                               int chapter) const {
  const std::vector<std::string> future = future_moves(chapter);
  std::vector<std::string> out;
  for (const auto& item : moves.items()) {
    // Learning a move overrides its chapter: in chapter 1, a move that requires chapter 2 is
    // offered only if learned contains it. The level requirement plays no part here; unlocked
    // answers that.
    if (!contains(future, item.key()) || contains(learned, item.key())) out.push_back(item.key());
  }
  return out;
}

std::vector<std::string> ChapterAnimationCatalog::undistributable_clips() const {
  std::vector<std::string> out;
  for (const auto& [clip_id, c] : clips.items()) {
    const Json prov = json::get_object(c, "provenance");
    // Anything but the exact word "allowed" puts the clip on the list, including a clip with no
    // provenance.
    if (json::get_str(prov, "distribution") != "allowed") out.push_back(clip_id);
  }
  return out;
}

// These lookups give null for an unknown id or, for moves, one whose package is not loaded. The
// pointers lead into the catalog's own tables, so they must not outlive it or be kept across
// changes to it.
const Json* ChapterAnimationCatalog::move(std::string_view id) const { return json::find(moves, id); }
const Json* ChapterAnimationCatalog::clip(std::string_view id) const { return json::find(clips, id); }
const Json* ChapterAnimationCatalog::link(std::string_view id) const { return json::find(links, id); }

std::vector<std::string> ChapterAnimationCatalog::move_ids() const {
  std::vector<std::string> out;
  for (const auto& item : moves.items()) out.push_back(item.key());
  return out;
}

}  // namespace zel
