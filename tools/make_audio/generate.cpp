/*
 * Maps each packaged path the generator can produce to its bytes. asset_paths lists the paths and
 * make_asset builds one of them, and both work from track_ids and the beat maps found under root.
 * A track's audio path, title and license come from its beat map, while the three short sounds
 * have fixed paths. Beat maps are themselves outputs: they are written back with a rhythm section
 * computed by track_chart. Nothing is written to disk here.
 */
#include "generate.hpp"

#include <algorithm>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/strf.hpp"
#include "encode.hpp"
#include "rules/beat_map.hpp"
#include "synth.hpp"
#include "tracks.hpp"

namespace zel::make_audio {

namespace {

constexpr const char* BEATMAP_DIR = "game/resources/beatmaps/";
constexpr const char* CLICK = "game/assets/audio/metronome_click.wav";
constexpr const char* ACCENT = "game/assets/audio/metronome_accent.wav";
constexpr const char* HIT = "game/assets/audio/freeze_hit.wav";

// Relative to the project root, so the same string serves as the asset's name and, joined to root,
// as the file to read.
std::string map_path(const std::string& id) { return std::string(BEATMAP_DIR) + id + ".json"; }

std::optional<BeatMap> load_map(const std::filesystem::path& root, const std::string& id, std::string* error) {
  auto map = BeatMap::load_from_file((root / map_path(id)).string());
  if (!map && error) *error = strf("mapa de batidas ilegível: %s", map_path(id).c_str());
  return map;
}

// A packaged path we may write: relative, inside the music folder, no way out of it.
bool safe_track_path(const std::string& p) {
  // The prefix has 18 characters and ".ogg" has 4, so a size above 22 demands a non-empty name; it
  // is also tested before the subtraction, which therefore cannot wrap on a short string.
  return p.rfind("game/assets/music/", 0) == 0 && p.find("..") == std::string::npos && p.size() > 22 &&
         p.compare(p.size() - 4, 4, ".ogg") == 0;
}

// JSON on one line with ", " and ": " between items, as the beat maps are written.
std::string inline_json(const Json& v) {
  // Recurses into objects and arrays and leaves scalars and key quoting to json::dump, so
  // {"a":[1,2]} comes out as {"a": [1, 2]} and empty containers as {} or [].
  if (v.is_object()) {
    std::string s = "{";
    bool first = true;
    for (const auto& [key, value] : v.items()) {
      s += (first ? "" : ", ") + json::dump(Json(key)) + ": " + inline_json(value);
      first = false;
    }
    return s + "}";
  }
  if (v.is_array()) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + inline_json(v[i]);
    return s + "]";
  }
  return json::dump(v);
}

std::optional<std::vector<std::uint8_t>> rewrite_beat_map(const std::filesystem::path& root, const std::string& id,
                                                          std::string* error) {
  // The file is read twice: as raw JSON, so that its other keys survive the rewrite, and as a
  // BeatMap, which track_chart needs.
  auto data = json::load_object(root / map_path(id));
  auto map = load_map(root, id, error);
  if (!data || !map) {
    if (error) *error = strf("mapa de batidas ilegível: %s", map_path(id).c_str());
    return std::nullopt;
  }
  const Chart chart = track_chart(*map);
  // The same test on loop_s decides in asset_paths whether a map is listed at all.
  if (chart.loop_s <= 0.0) {
    if (error) *error = strf("%s: sem pauta rítmica", id.c_str());
    return std::nullopt;
  }
  Json rhythm = Json::object();
  rhythm["loop_s"] = chart.loop_s;
  rhythm["note_times"] = chart.note_times;
  (*data)["rhythm"] = rhythm;
  // Top-level keys get a line each, indented by two spaces, with their whole value inline; the
  // separator goes before each entry but the first, so no comma trails.
  std::string text = "{\n";
  bool first = true;
  for (const auto& [key, value] : data->items()) {
    text += (first ? "  " : ",\n  ") + json::dump(Json(key)) + ": " + inline_json(value);
    first = false;
  }
  text += "\n}\n";
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

const std::vector<std::string>& track_ids() {
  static const std::vector<std::string> ids = {"practice_loop_90", "practice_loop_95", "heat_sao_bento",
                                               "final_freeze_frame"};
  return ids;
}

// A track whose map cannot be read or whose audio path is refused is left out and noted in *error,
// yet the rest of the list is still returned. Callers must look at *error as well as at the list.
std::vector<std::string> asset_paths(const std::filesystem::path& root, std::string* error) {
  std::vector<std::string> out;
  for (const std::string& id : track_ids()) {
    auto map = load_map(root, id, error);
    if (map && safe_track_path(map->audio_path)) out.push_back(map->audio_path);
    else if (map && error) *error = strf("%s: caminho de áudio inválido: %s", id.c_str(), map->audio_path.c_str());
  }
  out.insert(out.end(), {CLICK, ACCENT, HIT});
  for (const std::string& id : track_ids()) {
    // Passes no error pointer because the first loop has already reported unreadable maps.
    auto map = load_map(root, id, nullptr);
    if (map && track_chart(*map).loop_s > 0.0) out.push_back(map_path(id));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> make_asset(const std::filesystem::path& root, const std::string& path,
                                                    std::string* error) {
  if (path == CLICK) return encode_wav16(synth::metronome_click(RATE), 1);
  if (path == ACCENT) return encode_wav16(synth::metronome_accent(RATE), 1);
  if (path == HIT) {
    // The seed comes from a fixed text, so each run starts the generator from the same state.
    Rng rng(hash64("freeze_hit"));
    return encode_wav16(synth::freeze_hit(RATE, rng), 1);
  }
  for (const std::string& id : track_ids()) {
    // Compared before the map is loaded, so an unreadable map is reported by rewrite_beat_map;
    // when looking for audio, an unreadable map just moves the search to the next id.
    if (path == map_path(id)) return rewrite_beat_map(root, id, error);
    auto map = load_map(root, id, nullptr);
    if (!map || map->audio_path != path || !safe_track_path(path)) continue;
    auto audio = render_track(*map, error);
    if (!audio) return std::nullopt;
    return encode_vorbis(*audio, TRACK_QUALITY, {{"TITLE", map->title}, {"LICENSE", map->license}}, error);
  }
  if (error) *error = strf("não sei gerar %s", path.c_str());
  return std::nullopt;
}

}  // namespace zel::make_audio
