/*
 * Translates a chapter's move catalog into two JSON documents: a graph of moves, stances and
 * bridges, and a manifest that says which clips each animation id plays. The two meet only through
 * ids, so both build them with the same small id functions, and a change to one of those changes
 * both sides. Both also derive time scales from the tempo and mode they are given, so they must
 * receive the same values or move lengths and clip lengths drift apart. Bindings are loaded
 * separately and passed to the manifest, where a clip without a binding still gets a part with its
 * catalog length. No state is kept between calls, and unusable input mostly turns into defaults,
 * skipped entries or empty objects.
 */
#include "rules/chapter_engine_adapter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel {

namespace {

constexpr double WINDOW_END_MARGIN = 0.0002;  // a window always ends before its move does
// Absorbs floating-point error when a scale is compared with its limit, so a ratio lying exactly
// on the limit is still accepted.
constexpr double SCALE_TOLERANCE = 1e-9;

// substr shortens the count when the text is shorter than the head, so a short text simply
// compares unequal.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// The size test must come first: the subtraction is unsigned and would wrap for a text shorter
// than the tail, making substr throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Text that is no number reads as 0 (so "--chapter-bpm=abc" clamps to the slowest tempo).
double number_or_zero(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // An unmoved end pointer means no number was read. Trailing text is tolerated, so "120abc" gives
  // 120, while "inf" and "nan" parse but are turned into 0 here.
  if (end == begin || !std::isfinite(v)) return 0.0;
  return v;
}

// Returns a pointer into the move itself, valid only while that move lives unchanged. If two
// phases share an id, the first in file order wins.
const Json* phase_named(const Json& move, std::string_view phase_id) {
  const Json* phases = json::find(move, "phases");
  if (!phases || !phases->is_array()) return nullptr;
  for (const Json& p : *phases) {
    if (p.is_object() && json::get_str(p, "id") == phase_id) return &p;
  }
  return nullptr;
}

// Last means last in the file's list; the times of the phases are not compared.
const Json* last_phase(const Json& move) {
  const Json* phases = json::find(move, "phases");
  if (!phases || !phases->is_array() || phases->empty()) return nullptr;
  const Json& p = phases->back();
  return p.is_object() ? &p : nullptr;
}

bool has_input(const Json& move) {
  const Json* in = json::find(move, "input");
  return in && in->is_object();
}

// A missing direction and "neutral" both come out as empty text, so readers of the graph see one
// form for no direction.
std::string direction_of(const Json& input) {
  const std::string d = json::get_str(input, "direction", "");
  return d == "neutral" ? std::string() : d;
}

// Compares by value and keeps the order of first appearance. The search is linear, which suits the
// short lists it is used for.
void add_once(Json& list, const Json& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The logical clips of a list of link ids, in order.
std::vector<std::string> chain_of_links(const ChapterAnimationCatalog& catalog, const Json& via) {
  // Ids that are not text or not in the catalog are skipped, while repeated clips are kept,
  // because a chain may play the same clip twice.
  std::vector<std::string> chain;
  for (const Json& raw : via) {
    const Json* link = raw.is_string() ? catalog.link(raw.get<std::string>()) : nullptr;
    if (!link) continue;
    for (const Json& c : json::get_array(*link, "clips")) {
      if (c.is_string()) chain.push_back(c.get<std::string>());
    }
  }
  return chain;
}

// An unknown clip counts as 0 ms, so it adds nothing to the length of a bridge.
double clip_ms(const ChapterAnimationCatalog& catalog, const std::string& clip_id) {
  const Json* clip = catalog.clip(clip_id);
  return clip ? json::get_num(*clip, "duration_ms", 0.0) : 0.0;
}

std::string labels_of_links(const ChapterAnimationCatalog& catalog, const Json& via) {
  std::string out;
  for (const Json& raw : via) {
    const Json* link = raw.is_string() ? catalog.link(raw.get<std::string>()) : nullptr;
    if (!out.empty()) out += " + ";
    // An unknown link shows its raw id here, although chain_of_links leaves it out of the clips.
    // Two links labelled A and B give "A + B".
    out += link ? json::get_str(*link, "label") : json::as_str(raw);
  }
  return out;
}

}  // namespace

std::string ChapterEngineAdapter::family_for(std::string_view category) {
  if (category == "idle" || category == "toprock" || category == "footwork" || category == "freeze" ||
      category == "power") {
    return std::string(category);
  }
  return "footwork";  // "recovery" and any other category
}

// A fixed base value per category. Recovery sits below the 40 given to unknown categories, so it
// needs its own line even though family_for treats it like any other category.
double ChapterEngineAdapter::quality_for(std::string_view category) {
  if (category == "idle") return 0.0;
  if (category == "toprock") return 40.0;
  if (category == "footwork") return 55.0;
  if (category == "freeze") return 70.0;
  if (category == "power") return 85.0;
  if (category == "recovery") return 30.0;
  return 40.0;
}

Json ChapterEngineAdapter::options_from_args(const std::vector<std::string>& args) {
  Json options = Json::object();
  options["bpm"] = DEFAULT_BPM;
  options["tempo"] = std::string(DEFAULT_TEMPO);
  options["hand_alignment"] = VurHandAlignment::default_mode();
  // Arguments are applied in order, so the last one of a kind wins, and unrecognised ones are
  // ignored. The numbers passed to substr are the lengths of the prefixes and must change with
  // them.
  for (const std::string& arg : args) {
    if (starts_with(arg, "--chapter-bpm=")) {
      options["bpm"] = std::clamp(number_or_zero(arg.substr(14)), MIN_BPM, MAX_BPM);
    } else if (starts_with(arg, "--tempo=")) {
      const std::string mode = arg.substr(8);
      const bool known = std::find(TEMPO_MODES.begin(), TEMPO_MODES.end(), mode) != TEMPO_MODES.end();
      // An unknown mode sets the default again, even when an earlier argument had chosen a valid
      // one.
      options["tempo"] = known ? mode : std::string(DEFAULT_TEMPO);
    } else if (starts_with(arg, "--hand-align=")) {
      options["hand_alignment"] = VurHandAlignment::resolve_mode(arg.substr(13));
    }
  }
  return options;
}

// Stretches a loop up to the next half beat and never shortens it. A loop of 1.8 beats has target
// 2.0 and scale 1.111, used only if MAX_SLOWDOWN allows it; otherwise the loop keeps its natural
// speed.
double ChapterEngineAdapter::beat_scale(double natural_beats) {
  if (natural_beats <= 0.0) return 1.0;
  // The 0.02 half beat lets a loop up to 0.01 beat over a half-beat multiple count as it.
  const double target = std::max(0.5, std::ceil(natural_beats / 0.5 - 0.02) * 0.5);
  const double scale = target / natural_beats;
  // A loop just over a multiple gives a scale below 1: 2.005 beats has target 2.0 and scale
  // 0.9975. The lower bound rejects it, so the loop plays at natural speed.
  if (scale >= 1.0 - SCALE_TOLERANCE && scale <= MAX_SLOWDOWN + SCALE_TOLERANCE) return scale;
  return 1.0;
}

// Unlike beat_scale, this may shorten as well as lengthen. It tries the nearest whole beat first
// and then the nearest half beat: 2.45 beats gives 2.0 (scale 0.816), then 2.5 (scale 1.020), and
// the first within MAX_STRETCH is used.
double ChapterEngineAdapter::fit_scale(double natural_beats) {
  if (natural_beats <= 0.0) return 1.0;
  for (double grid : {1.0, 0.5}) {
    // The lower bound of one grid step keeps a very short loop from rounding to a target of 0,
    // which would give it no length.
    const double target = std::max(grid, round_half_away(natural_beats / grid) * grid);
    const double scale = target / natural_beats;
    if (std::fabs(scale - 1.0) <= MAX_STRETCH + SCALE_TOLERANCE) return scale;
  }
  return 1.0;
}

// Gives every move an entry keyed by its catalog id, not its engine id. Only loops are scaled;
// moves played once and clips that preserve their choreography stay at 1.
Json ChapterEngineAdapter::time_scales(const ChapterAnimationCatalog& catalog, double bpm,
                                       std::string_view mode) {
  Json scales = Json::object();
  for (const auto& [id, m] : catalog.moves.items()) {
    double scale = 1.0;
    const Json* clip = catalog.clip(json::get_str(m, "clip_id"));
    const bool preserved = clip && json::get_bool(*clip, "preserve_choreography", false);
    if (json::get_str(m, "repetition") == "loop" && mode != "natural" && !preserved) {
      // For example, 900 ms at 120 bpm is 0.9 * 120 / 60 = 1.8 beats. Any mode other than
      // "natural" and "beat" falls through to fit_scale.
      const double natural_beats = json::get_num(m, "duration_ms", 0.0) / 1000.0 * bpm / 60.0;
      scale = mode == "beat" ? beat_scale(natural_beats) : fit_scale(natural_beats);
    }
    scales[id] = scale;
  }
  return scales;
}

// Only the start move is renamed; every other move keeps its catalog id. Graph fields that name
// moves must go through this function, while lookups in the catalog need the original id.
std::string ChapterEngineAdapter::engine_id(const ChapterAnimationCatalog& catalog, std::string_view id) {
  return id == catalog.start_id ? std::string(START_ENGINE_ID) : std::string(id);
}

std::string ChapterEngineAdapter::stance_id(const ChapterAnimationCatalog& catalog, std::string_view id) {
  return "ch:" + engine_id(catalog, id);
}

// Built from catalog ids, so the start move appears here under its catalog name. The graph uses
// the result as both bridge id and animation id, and the manifest uses it as a clip key.
std::string ChapterEngineAdapter::bridge_id(std::string_view source, std::string_view target) {
  return strf("ch1.bridge.%s.%s", std::string(source).c_str(), std::string(target).c_str());
}

// Keyed by the recovery's id instead of its target, so two falls from one move into the same
// target remain distinct.
std::string ChapterEngineAdapter::crash_bridge_id(std::string_view source, std::string_view recovery) {
  return strf("ch1.crash.%s.%s", std::string(source).c_str(), std::string(recovery).c_str());
}

// The target comes first here, the reverse of bridge_id.
std::string ChapterEngineAdapter::entry_clip_id(std::string_view target, std::string_view source) {
  return strf("ch1.entry.%s.from.%s", std::string(target).c_str(), std::string(source).c_str());
}

// Converts milliseconds to beats on a grid of 0.0001, so 500 ms at 120 bpm is 1 beat.
// WINDOW_END_MARGIN is two steps of this grid.
double ChapterEngineAdapter::beats(double ms, double bpm) { return snap(ms / 1000.0 * bpm / 60.0, 0.0001); }

// ---- graph --------------------------------------------------------------------------------

Json ChapterEngineAdapter::graph_data(const ChapterAnimationCatalog& catalog, double bpm,
                                      std::string_view tempo, bool assisted_training) {
  const Json scales = time_scales(catalog, bpm, tempo);
  auto scale_of = [&scales](const std::string& id) { return json::get_num(scales, id, 1.0); };

  // What leads into a move is known only after the transitions and falls of all moves have been
  // read. These records collect it first, and the final loop copies it into each move.
  struct Entry {
    Json stances = Json::array();
    Json animations = Json::object();
    Json offsets = Json::object();
  };
  // Keyed by catalog id and only ever looked up, never iterated, so its unspecified order cannot
  // reach the output.
  std::unordered_map<std::string, Entry> entry;

  Json stances = Json::array();
  for (const auto& [id, m] : catalog.moves.items()) {
    stances.push_back(Json{{"id", stance_id(catalog, id)},
                           {"label", strf("Saída de %s", json::get_str(m, "label").c_str())}});
    // Each move accepts its own exit stance. Bridges and falls also end in the target's own
    // stance, so this entry is what lets them lead into the move.
    entry[id].stances.push_back(stance_id(catalog, id));
  }

  // The beat at which a target starts when entered at one of its phases.
  auto entry_ms = [&](const std::string& target_id, const Json& target, const std::string& phase_id) {
    // An unknown phase starts at 0. The result is still in milliseconds, stretched by the target's
    // own scale, and the callers convert it to beats.
    const Json* phase = phase_named(target, phase_id);
    const double start = phase ? json::get_num(*phase, "start_ms", 0.0) : 0.0;
    return start * scale_of(target_id);
  };
  auto bridge_record = [&](const std::string& id, const Json& via, const Json& blend_ms,
                           const std::string& from, const std::string& to) {
    double total_ms = 0.0;
    // Link clips are not stretched by any move's time scale, so a bridge lasts the plain sum of
    // its clips: 300 ms and 200 ms at 120 bpm make 1 beat.
    for (const std::string& clip : chain_of_links(catalog, via)) total_ms += clip_ms(catalog, clip);
    return Json{{"id", id},
                {"display_name", labels_of_links(catalog, via)},
                {"animation", id},
                {"from", stance_id(catalog, from)},
                {"to", stance_id(catalog, to)},
                {"duration_beats", beats(total_ms, bpm)},
                {"blend_in_beats", beats(json::as_num(blend_ms, 0.0), bpm)},
                {"status", "real"},
                {"maturity", "experimental"}};
  };

  Json bridges = Json::array();
  Json falls = Json::array();
  Json crash_recoveries = Json::object();
  for (const auto& [source_id, m] : catalog.moves.items()) {
    for (const Json& t : json::get_array(m, "transitions")) {
      const std::string target_id = json::get_str(t, "target_id");
      const Json* target = catalog.move(target_id);
      if (!target) continue;  // a catalog that fails its checks; validate reports it
      const Json via = json::get_array(t, "via");
      const double ms = entry_ms(target_id, *target, json::get_str(t, "entry_phase"));
      // Offsets are keyed by whatever plays immediately before the target: the source move for a
      // direct transition, the bridge for one that goes through links.
      const std::string origin = via.empty() ? engine_id(catalog, source_id) : bridge_id(source_id, target_id);
      // A start at 0 is left out, so an absent offset stands for the beginning of the target.
      if (ms > 0.0) entry[target_id].offsets[origin] = beats(ms, bpm);
      if (via.empty()) {
        // A direct transition lets the target accept the source's exit stance. add_once matters
        // for a move that leads to itself, whose stance is already listed.
        add_once(entry[target_id].stances, stance_id(catalog, source_id));
        if (json::get_object(*target, "entry_clips").contains(source_id)) {
          // Entry clips apply only to direct transitions. The value is the key under which
          // manifest_data stores the matching clip chain.
          entry[target_id].animations[engine_id(catalog, source_id)] = entry_clip_id(target_id, source_id);
        }
      } else {
        const Json* blend = json::find(t, "blend_ms");
        bridges.push_back(bridge_record(bridge_id(source_id, target_id), via, blend ? *blend : Json(0),
                                        source_id, target_id));
      }
    }
  }
  // Falls, after every transition, so a target's entry offsets list its transitions first.
  for (const auto& [source_id, m] : catalog.moves.items()) {
    for (const Json& r : json::get_array(m, "crash_recoveries")) {
      const std::string target_id = json::get_str(r, "target_id");
      const Json* target = catalog.move(target_id);
      if (!target) continue;
      const std::string recovery_id = json::get_str(r, "id");
      const std::string fall_id = crash_bridge_id(source_id, recovery_id);
      const double ms = entry_ms(target_id, *target, json::get_str(r, "entry_phase"));
      if (ms > 0.0) entry[target_id].offsets[fall_id] = beats(ms, bpm);
      const Json* blend = json::find(r, "blend_ms");
      Json fall = bridge_record(fall_id, json::get_array(r, "via"), blend ? *blend : Json(0), source_id, target_id);
      // Falls share the bridge format and this flag tells them apart. They wait in their own list
      // so that they can be appended after all ordinary bridges.
      fall["crash_only"] = true;
      falls.push_back(std::move(fall));
      const std::string source_engine = engine_id(catalog, source_id);
      if (!crash_recoveries.contains(source_engine)) crash_recoveries[source_engine] = Json::array();
      // The door lies in the source move's time and is stretched by the source's scale, whereas
      // the entry offset above uses the target's scale.
      crash_recoveries[source_engine].push_back(
          Json{{"id", recovery_id},
               {"label", json::get_str(r, "label")},
               {"door_phase", beats(json::get_num(r, "door_ms", 0.0) * scale_of(source_id), bpm)},
               {"bridges", Json::array({fall_id})},
               {"target", engine_id(catalog, target_id)}});
    }
  }

  Json moves = Json::array();
  for (const auto& [id, m] : catalog.moves.items()) {
    const double s = scale_of(id);
    const double duration_ms = json::get_num(m, "duration_ms", 0.0);
    const double duration_beats = beats(duration_ms * s, bpm);
    // Assisted training can make one named move loopable here, but time_scales looks only at the
    // catalog's repetition, so this does not change its tempo.
    const bool loopable =
        json::get_str(m, "repetition") == "loop" || (assisted_training && id == "zel.windmill");
    // The end is clamped first and the start is then held to it, so a window is never reversed. In
    // a move of 2 beats, a phase from 1.5 to 2.0 becomes 1.5 to 1.9998.
    auto window_of = [&](const Json& phase) {
      const double end = std::min(beats(json::get_num(phase, "end_ms", 0.0) * s, bpm),
                                  duration_beats - WINDOW_END_MARGIN);
      const double start = std::min(beats(json::get_num(phase, "start_ms", 0.0) * s, bpm), end);
      return Json{start, end};
    };

    Json tags = Json::array();
    Json ports = Json::object();
    Json doors = Json::object();
    Json cancel = Json::array();
    for (const Json& t : json::get_array(m, "transitions")) {
      // Transitions with this intent get no tag, port, door or cancel window, yet the earlier pass
      // has already recorded their stances, offsets and bridges.
      if (json::get_str(t, "intent") == "complete") continue;
      const std::string target_id = json::get_str(t, "target_id");
      if (!catalog.move(target_id)) continue;
      const std::string target = engine_id(catalog, target_id);
      tags.push_back("to_" + target);
      const std::string exit_phase = json::get_str(t, "exit_phase");
      const Json* phase = phase_named(m, exit_phase);
      // The tag is already added at this point; without a known exit phase, only the door, the
      // port and the window are left out.
      if (!phase) continue;
      const Json window = window_of(*phase);
      const double end_ms = json::get_num(*phase, "end_ms", 0.0);
      // A phase that closes the move opens its door at the next cycle's start (a loop) or at the
      // move's end (a move played once).
      const double door = std::fabs(end_ms - duration_ms) < 1e-9 ? (loopable ? 0.0 : duration_beats)
                                                                 : beats(end_ms * s, bpm);
      // The door uses the phase's unclamped end, while the port uses the clamped window. A loop of
      // 2000 ms whose exit phase ends at 2000 gets door 0.0.
      doors[target] = Json::array({Json{{"phase", door}, {"enter", -1.0}, {"exit_phase", exit_phase}}});
      ports[target] = Json::array({window});
      // Several targets may leave through the same phase, and their shared window is listed once.
      add_once(cancel, window);
    }
    // Every move needs at least one cancel window. With none from its transitions, it takes the
    // phase named "exit", then the last phase, then the whole move up to the margin.
    if (cancel.empty()) {
      const Json* phase = phase_named(m, "exit");
      if (!phase) phase = last_phase(m);
      cancel.push_back(phase ? window_of(*phase)
                             : Json{0.0, std::max(0.0, duration_beats - WINDOW_END_MARGIN)});
    }

    const std::string category = json::get_str(m, "category");
    // This creates nothing new, since every move got an entry in the first loop. The copied
    // stances start with the move's own, followed by those of its direct sources.
    Entry& e = entry[id];
    Json record = Json::object();
    record["id"] = engine_id(catalog, id);
    record["display_name"] = json::get_str(m, "label");
    record["family"] = family_for(category);
    record["animation"] = json::get_str(m, "clip_id");
    record["entry_stances"] = e.stances;
    record["entry_animations"] = e.animations;
    record["entry_offsets"] = e.offsets;
    record["exit_stance"] = stance_id(catalog, id);
    record["duration_beats"] = duration_beats;
    record["loopable"] = loopable;
    record["difficulty"] = json::get_int(json::get_object(m, "requirements"), "level", 0);
    record["entry_window_beats"] = Json{0.0, 0.5};
    record["cancel_windows_beats"] = cancel;
    record["transition_tags"] = tags;
    record["tags"] = Json::array();
    record["base_quality"] = quality_for(category);
    record["balance_cost"] = json::get_num(m, "balance_cost", 0.0);
    record["blend_in_beats"] = 0.15;
    record["status"] = "real";
    record["maturity"] = "experimental";
    record["exit_ports"] = ports;
    record["exit_doors"] = doors;
    if (has_input(m)) {
      const Json& in = m["input"];
      record["input"] = Json{{"action", json::get_str(in, "action")},
                             {"modifier", json::get_str(in, "modifier", "")},
                             {"direction", direction_of(in)}};
    }
    Json inputs = Json::array();
    for (const Json& extra : json::get_array(m, "extra_inputs")) {
      Json from = Json::array();
      for (const Json& raw : json::get_array(extra, "from")) {
        // Sources that the catalog lacks are dropped, as can happen with a restricted copy. An
        // extra input left with no source is dropped as a whole just below.
        if (raw.is_string() && catalog.has_move(raw.get<std::string>())) {
          from.push_back(engine_id(catalog, raw.get<std::string>()));
        }
      }
      if (from.empty()) continue;
      inputs.push_back(Json{{"action", json::get_str(extra, "action")},
                            {"modifier", json::get_str(extra, "modifier", "")},
                            {"from", from},
                            {"direction", direction_of(extra)}});
    }
    if (!inputs.empty()) record["inputs"] = inputs;
    if (category == "freeze") record["impact_beats"] = 0.0;
    moves.push_back(std::move(record));
  }

  for (Json& fall : falls) bridges.push_back(std::move(fall));
  Json out = Json::object();
  out["catalog_version"] = "story_" + catalog.revision;
  out["input_buffer_beats"] = 2.0;
  out["engine_rules"] = "intent_v1";
  out["intent"] = Json{{"horizon_cycles", 2.0}, {"grid_beats", 0.0}};
  out["stances"] = stances;
  out["moves"] = moves;
  out["bridges"] = bridges;
  out["crash_recoveries"] = crash_recoveries;
  return out;
}

// ---- bindings -----------------------------------------------------------------------------

namespace {

// "../x" lies beside the project (developer files); other relative paths are packaged paths;
// an absolute path, which only a local command line can give, is taken as it is.
std::optional<std::filesystem::path> binding_path(std::string_view path) {
  if (starts_with(path, "../")) return paths::developer_file(path);
  const std::filesystem::path p(path);
  // Normalising only rewrites the text of the path; the existence test that follows is what
  // touches the disk.
  if (p.is_absolute()) {
    std::filesystem::path simple = p.lexically_normal();
    return files::exists(simple) ? std::optional(simple) : std::nullopt;
  }
  auto full = paths::packaged(path);
  return full && files::exists(*full) ? full : std::nullopt;
}

// A packaged path in its simplest form: relative, "/" separators, no empty, "." or ".." parts.
bool simplified_packaged(std::string_view path) {
  // Rejecting backslashes and colons leaves "/" as the only separator and rules out drive letters.
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  // The bound includes the size itself, so a trailing "/" produces one last empty part and the
  // path is refused. For "a/", the second round starts at 2 and finds nothing.
  while (start <= path.size()) {
    const std::size_t cut = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, cut - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = cut + 1;
  }
  return true;
}

}  // namespace

// Returns the file's object as it stands, without the filtering that load_public_binding does. A
// missing or unreadable file gives an empty object, which manifest_data treats as nothing bound.
Json ChapterEngineAdapter::load_binding(std::string_view path) {
  const auto full = binding_path(path);
  if (!full) return Json::object();
  auto parsed = json::load_object(*full);
  return parsed ? *parsed : Json::object();
}

// Keeps only sources marked as authorized, with their authorization and origin filled in and their
// file present under the libraries folder. Clips are filtered afterwards, because each depends on
// its source having been kept.
Json ChapterEngineAdapter::load_public_binding(std::string_view path, const ChapterAnimationCatalog& catalog) {
  const auto full = binding_path(path);
  if (!full) return Json::object();
  auto parsed = json::load_object(*full);
  if (!parsed) return Json::object();
  const Json* schema = json::find(*parsed, "schema_version");
  // A missing, non-numeric or different schema version discards the whole binding, with the same
  // empty result as an absent file.
  if (!schema || !json::is_number(*schema) || json::as_num(*schema) != 1.0) return Json::object();

  constexpr std::string_view LIBRARIES = "game/data/web/libraries/";
  Json sources = Json::object();
  // Held in a named value because items() only refers to the object it walks, so that object must
  // outlive the loop.
  const Json all_sources = json::get_object(*parsed, "sources");
  for (const auto& [source_id, source] : all_sources.items()) {
    const std::string source_path = json::get_str(source, "path");
    if (json::get_str(source, "distribution") != "authorized" || json::get_str(source, "authorization").empty() ||
        json::get_str(source, "origin").empty()) {
      continue;
    }
    // The prefix test alone would accept "game/data/web/libraries/../x.glbanim", which leaves the
    // folder; the simplified form rules out such parts.
    if (!starts_with(source_path, LIBRARIES) || !ends_with(source_path, ".glbanim") ||
        !simplified_packaged(source_path)) {
      continue;
    }
    const auto file = paths::packaged(source_path);
    if (!file || !files::exists(*file)) continue;
    sources[source_id] = source;
  }
  Json clips = Json::object();
  const Json all_clips = json::get_object(*parsed, "clips");
  for (const auto& [clip_id, entry] : all_clips.items()) {
    if (catalog.clip(clip_id) && sources.contains(json::get_str(entry, "source"))) clips[clip_id] = entry;
  }
  return Json{{"sources", sources}, {"clips", clips}};
}

// ---- clip recipe --------------------------------------------------------------------------

Json ChapterEngineAdapter::manifest_data(const ChapterAnimationCatalog& catalog, const Json& binding, double bpm,
                                         const Json& options) {
  const Json bound = json::get_object(binding, "clips");
  const Json scales = time_scales(catalog, bpm, json::get_str(options, "tempo", "natural"));
  const Json* hand = json::find(options, "hand_alignment");
  // Without this option alignment is "off", unlike options_from_args, which always fills in a
  // mode. Likewise, a missing tempo means "natural" here.
  const std::string hand_mode = hand ? VurHandAlignment::resolve_mode(json::as_str(*hand)) : "off";

  // Builds one clip recipe from a chain of logical clips, in playing order. Move clips pass a
  // single id; entry clips, bridges and falls may pass several or none.
  auto spec_of = [&](const std::vector<std::string>& chain) {
    Json parts = Json::array();
    for (const std::string& logical : chain) {
      const Json* entry = json::find(bound, logical);
      const bool is_bound = entry && entry->is_object();
      Json part = Json::object();
      part["source"] = is_bound ? json::get_str(*entry, "source") : "";
      part["clip"] = is_bound ? json::get_str(*entry, "clip") : "";
      part["from"] = 0.0;
      if (is_bound) {
        part["to"] = "end";
      } else {
        // Unbound clips keep empty source names but still state their catalog length in seconds,
        // so 900 ms becomes 0.9.
        part["to"] = clip_ms(catalog, logical) / 1000.0;
      }
      part["logical"] = logical;
      parts.push_back(std::move(part));
    }
    // The first clip supplies the fallback and root motion for the whole chain. Approval and
    // preserved choreography count only for a single clip, since they say nothing about a joined
    // chain.
    const Json* first = chain.empty() ? nullptr : catalog.clip(chain.front());
    const Json first_clip = first && first->is_object() ? *first : Json::object();
    const bool single = chain.size() == 1;
    const bool preserve = single && json::get_bool(first_clip, "preserve_choreography", false);
    Json spec = Json::object();
    spec["parts"] = parts;
    spec["fallback"] = json::get_str(first_clip, "fallback");
    spec["avatar_ready"] = true;
    spec["root_motion"] = json::get_str(first_clip, "root_motion", "");
    spec["maturity"] = single && json::get_bool(first_clip, "approved", false) ? "approved" : "experimental";
    spec["preserve_choreography"] = preserve;
    spec["exact_keys"] = preserve;
    return spec;
  };

  Json specs = Json::object();
  for (const auto& [id, m] : catalog.moves.items()) {
    const std::string clip_id = json::get_str(m, "clip_id");
    // Moves sharing a logical clip share one clip entry: the last one's, with its time scale.
    specs[clip_id] = spec_of({clip_id});
    const double s = json::get_num(scales, id, 1.0);
    if (s != 1.0) {
      // Not snapped to the grid that beats() uses. The chain has one part here, so that part takes
      // the whole stretched length: 900 ms at scale 1.111 and 120 bpm gives 2 beats.
      const double part_beats = json::get_num(m, "duration_ms", 0.0) * s / 1000.0 * bpm / 60.0;
      for (Json& part : specs[clip_id]["parts"]) part["beats"] = part_beats;
      specs[clip_id]["time_scale"] = s;
    }
    const Json entry_clips = json::get_object(m, "entry_clips");
    for (const auto& item : entry_clips.items()) {
      std::vector<std::string> chain;
      for (const Json& c : item.value()) {
        if (c.is_string()) chain.push_back(c.get<std::string>());
      }
      specs[entry_clip_id(id, item.key())] = spec_of(chain);
    }
    for (const Json& t : json::get_array(m, "transitions")) {
      const Json via = json::get_array(t, "via");
      // A direct transition has no bridge in the graph and so needs no recipe.
      if (via.empty()) continue;
      // The key must equal the animation name that graph_data gives the same bridge. Targets are
      // not looked up here, so a recipe can exist for a bridge the graph omits.
      specs[bridge_id(id, json::get_str(t, "target_id"))] = spec_of(chain_of_links(catalog, via));
    }
    for (const Json& r : json::get_array(m, "crash_recoveries")) {
      specs[crash_bridge_id(id, json::get_str(r, "id"))] = spec_of(chain_of_links(catalog, json::get_array(r, "via")));
    }
  }

  if (hand_mode != "off") {
    for (auto& item : specs.items()) {
      Json& spec = item.value();
      const Json& parts = spec["parts"];
      // Runs once all recipes exist, so it covers moves, entries, bridges and falls alike. all_of
      // is true for an empty list, hence the separate test that keeps empty chains out.
      const bool all_bound = !parts.empty() && std::all_of(parts.begin(), parts.end(), [](const Json& part) {
        return !json::get_str(part, "source").empty();
      });
      if (all_bound) spec["hand_alignment"] = hand_mode;
    }
  }

  // A tempo that is not a positive number cannot give a key density; use the default tempo's.
  const double key_bpm = std::isfinite(bpm) && bpm > 0.0 ? bpm : DEFAULT_BPM;
  Json out = Json::object();
  out["manifest_version"] = "chapter_binding_v1";
  out["catalog_revision"] = catalog.revision;
  // Rounding up keeps the density at or above the source rate. A beat at 120 bpm lasts half a
  // second, so it gets half of SOURCE_KEYS_PER_SECOND, rounded up.
  out["keys_per_beat"] = static_cast<std::int64_t>(std::ceil(SOURCE_KEYS_PER_SECOND * 60.0 / key_bpm));
  out["sources"] = json::get_object(binding, "sources");
  out["clips"] = specs;
  out["sets"] = Json::object();
  return out;
}

}  // namespace zel
