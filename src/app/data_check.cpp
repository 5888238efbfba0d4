#include "app/data_check.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/body_rig.hpp"
#include "dancer/procedural_clips.hpp"
#include "engine/audio/sound.hpp"
#include "rules/avatar_config.hpp"
#include "rules/bboy_roster.hpp"
#include "rules/beat_map.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"
#include "rules/story_catalog.hpp"
#include "rules/vur_hand_alignment.hpp"

namespace zel::app {

namespace {

constexpr const char* BEATMAP_DIR = "game/resources/beatmaps";
constexpr const char* LEGACY_CATALOGS[] = {"shared/move_definitions/moves_v4.json", "shared/move_definitions/moves_v5.json",
                                           "shared/move_definitions/moves_v6.json"};
constexpr const char* CHAPTER_INDEX = "game/data/animation/chapter_01.json";
constexpr const char* CUTSCENE_DIR = "game/data/story/cutscenes";
constexpr const char* IMAGE_INDEX = "game/data/story/images.json";
constexpr const char* UNREADABLE = "ilegível ou não é um objeto JSON";

std::string packaged_path(std::string_view relative) {
  auto p = paths::packaged(relative);
  return p ? p->string() : std::string(relative);
}

// One failing file: its error line, and false.
bool fail(const char* tag, std::string_view file, const std::string& reason) {
  console::error(strf("[%s] %s: %s", tag, std::string(file).c_str(), reason.c_str()));
  return false;
}

// Reports a check's problems (as error lines) and returns whether there were none.
bool report(const char* tag, const std::string& what, const std::vector<std::string>& problems) {
  if (problems.empty()) {
    console::tagged(tag, what + ": válido");
    return true;
  }
  console::error(strf("[%s] %s: %zu problema(s)", tag, what.c_str(), problems.size()));
  for (const auto& p : problems) console::error(strf("[%s]   %s", tag, p.c_str()));
  return false;
}

std::optional<Json> load_object(std::string_view relative) {
  auto path = paths::packaged(relative);
  return path ? json::load_object(*path) : std::nullopt;
}

bool check_beat_maps() {
  auto dir = paths::packaged(BEATMAP_DIR);
  if (!dir || !files::is_dir(*dir)) return fail("beatmap", BEATMAP_DIR, "pasta de mapas de batida ausente");
  bool ok = true;
  int loaded = 0;
  for (const auto& name : files::list_dir(*dir)) {
    if (name.size() < 6 || name.substr(name.size() - 5) != ".json") continue;
    if (name == "rhythm_training.json") continue;  // the rhythm lanes' tuning, not a beat map
    // The loaders say which file they could not use.
    auto map = BeatMap::load_from_file((*dir / name).string());
    if (!map) {
      ok = false;
      continue;
    }
    // Its track must load too.
    if (!load_sound(map->audio_path)) ok = false;
    ++loaded;
    console::tagged("beatmap", strf("%s \"%s\" %.1f bpm, %d tempos por compasso, %.0f tempos, áudio %s", map->id.c_str(),
                                    map->title.c_str(), map->bpm, map->beats_per_bar, map->length_beats,
                                    map->audio_path.c_str()));
  }
  if (loaded == 0 && ok) return fail("beatmap", BEATMAP_DIR, "nenhum mapa de batidas");
  return ok;
}

bool check_graph(const char* tag, const std::string& name, const std::shared_ptr<MoveGraph>& graph) {
  if (!graph) return false;  // the loader has said why
  console::tagged(tag, strf("%s: %zu movimentos e pontes, regras \"%s\"", name.c_str(), graph->move_order.size(),
                            graph->engine_rules.c_str()));
  return report(tag, name, graph->validate());
}

bool check_roster(const std::vector<std::string>& chapter_moves) {
  const std::string file(BboyRoster::PATH);
  BboyRoster roster = BboyRoster::load_default();
  if (roster.data.empty()) return fail("roster", file, UNREADABLE);
  if (roster.ids().empty()) return fail("roster", file, "nenhum dançarino em \"bboys\"");
  return report("roster", file, roster.validate(chapter_moves));
}

bool check_avatar_parts() {
  const std::string file(AvatarConfig::CATALOG_PATH);
  // Read afresh: a catalog kept from an earlier read would hide the file as it is now.
  AvatarConfig::reset_catalog();
  if (AvatarConfig::catalog_available()) {
    console::tagged("avatar", file + ": carregado");
    return true;
  }
  if (!load_object(file)) return fail("avatar", file, UNREADABLE);
  return fail("avatar", file, "nenhuma base utilizável em \"bases\"");
}

// The standard rig and the procedural clips built on it; their loaders name the file and the
// reason of a failure.
bool check_rig_and_clips() {
  std::optional<BodyRig> rig = BodyRig::load_standard();
  if (!rig) return false;
  console::tagged("rig", std::string(BodyRig::STANDARD_PATH) + ": " + strf("%d ossos", rig->size()));
  std::optional<ProceduralClipSet> clips = ProceduralClipSet::load(*rig);
  if (!clips) return false;
  console::tagged("clips", std::string(ProceduralClipSet::DATA_PATH) + ": " + strf("%zu clipes", clips->recipes.size()));
  return true;
}

// The chapter's index, then each package in the index's order; a failure names the file it
// came from.
bool load_chapter(ChapterAnimationCatalog& chapter) {
  if (!chapter.open(packaged_path(CHAPTER_INDEX))) return fail("chapter", CHAPTER_INDEX, chapter.error);
  const std::string folder = std::filesystem::path(CHAPTER_INDEX).parent_path().string();
  const Json packages = json::get_object(chapter.index, "packages");
  for (const auto& [id, entry] : packages.items()) {
    if (chapter.load_package(id)) continue;
    const std::string manifest = json::get_str(entry, "manifest");
    return fail("chapter", manifest.empty() ? std::string(CHAPTER_INDEX) : folder + "/" + manifest, chapter.error);
  }
  return true;
}

// "the index (packages a, b)", for the lines of problems found across the chapter's files.
std::string chapter_files(const ChapterAnimationCatalog& chapter) {
  std::string names;
  const Json packages = json::get_object(chapter.index, "packages");
  for (const auto& [id, entry] : packages.items()) names += (names.empty() ? "" : ", ") + json::get_str(entry, "manifest");
  return strf("%s (pacotes %s)", CHAPTER_INDEX, names.c_str());
}

bool finite_numbers(const Json& list, std::size_t count) {
  if (!list.is_array() || list.size() != count) return false;
  for (const Json& v : list) {
    if (!json::is_number(v) || !std::isfinite(json::as_num(v))) return false;
  }
  return true;
}

// The first problem of the hand-alignment data, "" when none.
std::string hand_alignment_problem(const Json& data) {
  if (const Json* mode = json::find(data, "default_mode")) {
    if (!mode->is_string() || !VurHandAlignment::is_mode(mode->get<std::string>())) {
      return "default_mode precisa ser um destes: off, aim, anatomico";
    }
  }
  const Json* sides = json::find(data, "sides");
  if (!sides) return "";
  if (!sides->is_object()) return "sides precisa ser um objeto";
  for (const auto& [side, modes] : sides->items()) {
    if (side != "L" && side != "R") return strf("lado desconhecido em sides: %s", side.c_str());
    if (!modes.is_object()) return strf("sides.%s precisa ser um objeto", side.c_str());
    for (const auto& [mode, rotation] : modes.items()) {
      if (!VurHandAlignment::is_mode(mode)) return strf("modo desconhecido em sides.%s: %s", side.c_str(), mode.c_str());
      double norm = 0.0;
      if (finite_numbers(rotation, 4)) {
        for (const Json& v : rotation) norm += json::as_num(v) * json::as_num(v);
      }
      if (!(norm > 0.0)) return strf("sides.%s.%s precisa ser [x, y, z, w] com números finitos, não todos zero", side.c_str(), mode.c_str());
    }
  }
  return "";
}

bool check_hand_alignment() {
  const std::string file(VurHandAlignment::DATA_PATH);
  const std::optional<Json> data = load_object(file);
  if (!data) return fail("hand", file, UNREADABLE);
  if (const std::string problem = hand_alignment_problem(*data); !problem.empty()) return fail("hand", file, problem);
  console::tagged("hand", file + ": válido");
  return true;
}

// The image descriptions the cutscenes show for stills that are missing; empty when the index
// cannot be used, which is reported.
std::optional<Json> check_image_index() {
  const std::optional<Json> index = load_object(IMAGE_INDEX);
  if (!index) {
    fail("cutscene", IMAGE_INDEX, UNREADABLE);
    return std::nullopt;
  }
  const Json* images = json::find(*index, "images");
  if (!images || !images->is_object()) {
    fail("cutscene", IMAGE_INDEX, "falta o objeto \"images\"");
    return std::nullopt;
  }
  for (const auto& [id, description] : images->items()) {
    if (!description.is_string()) {
      fail("cutscene", IMAGE_INDEX, strf("a descrição de %s precisa ser texto", id.c_str()));
      return std::nullopt;
    }
  }
  return *images;
}

bool optional_text(const Json& obj, const char* key) {
  const Json* v = json::find(obj, key);
  return !v || v->is_string();
}

bool optional_number(const Json& obj, const char* key) {
  const Json* v = json::find(obj, key);
  return !v || (json::is_number(*v) && std::isfinite(json::as_num(*v)));
}

// The first problem of a cutscene file, "" when none.
std::string cutscene_problem(const Json& scene, const Json* images) {
  if (json::get_str(scene, "schema") != "zel.cutscene") return "schema diferente de \"zel.cutscene\"";
  if (!optional_text(scene, "title") || !optional_text(scene, "music")) return "title e music precisam ser texto";
  const Json* shots = json::find(scene, "shots");
  if (!shots || !shots->is_array() || shots->empty()) return "shots precisa ser uma lista não vazia";
  for (std::size_t i = 0; i < shots->size(); ++i) {
    const Json& shot = (*shots)[i];
    const std::string where = strf("cena %zu", i);
    if (!shot.is_object()) return where + " não é um objeto";
    const std::string image = json::get_str(shot, "image");
    if (image.empty()) return where + " sem image";
    if (images && !json::find(*images, image)) return strf("%s: imagem %s sem descrição em %s", where.c_str(), image.c_str(), IMAGE_INDEX);
    if (const Json* lines = json::find(shot, "lines")) {
      if (!lines->is_array()) return where + ": lines precisa ser uma lista";
      for (const Json& line : *lines) {
        if (!line.is_object() || !optional_text(line, "speaker") || !optional_text(line, "text")) {
          return where + ": cada fala precisa ser {speaker, text} com textos";
        }
      }
    }
    if (!optional_number(shot, "duration_s") || !optional_number(shot, "fade_in_s")) {
      return where + ": duration_s e fade_in_s precisam ser números";
    }
    if (const Json* zoom = json::find(shot, "zoom"); zoom && !finite_numbers(*zoom, 2)) return where + ": zoom precisa ser [de, para]";
    if (const Json* pan = json::find(shot, "pan")) {
      if (!pan->is_array() || pan->size() != 2 || !finite_numbers((*pan)[0], 2) || !finite_numbers((*pan)[1], 2)) {
        return where + ": pan precisa ser [[x0, y0], [x1, y1]]";
      }
    }
  }
  return "";
}

bool check_cutscenes() {
  const std::optional<Json> images = check_image_index();
  bool ok = images.has_value();
  auto dir = paths::packaged(CUTSCENE_DIR);
  if (!dir || !files::is_dir(*dir)) return fail("cutscene", CUTSCENE_DIR, "pasta de cenas ausente");
  int scenes = 0;
  for (const auto& name : files::list_dir(*dir)) {
    if (name.size() < 6 || name.substr(name.size() - 5) != ".json") continue;
    const std::string file = std::string(CUTSCENE_DIR) + "/" + name;
    const std::optional<Json> scene = load_object(file);
    if (!scene) {
      ok = fail("cutscene", file, UNREADABLE);
      continue;
    }
    if (const std::string problem = cutscene_problem(*scene, images ? &*images : nullptr); !problem.empty()) {
      ok = fail("cutscene", file, problem);
      continue;
    }
    ++scenes;
  }
  if (ok) console::tagged("cutscene", strf("%s: %d cenas válidas", CUTSCENE_DIR, scenes));
  return ok;
}

}  // namespace

bool check_data() {
  bool ok = check_beat_maps();
  for (const char* path : LEGACY_CATALOGS) {
    ok &= check_graph("catalog", path, MoveGraph::load_from_file(packaged_path(path)));
  }

  ChapterAnimationCatalog chapter;
  std::vector<std::string> chapter_moves;
  if (load_chapter(chapter)) {
    chapter_moves = chapter.move_ids();
    // A problem of the chapter may lie in the index or in any package.
    const std::string files = chapter_files(chapter);
    ok &= report("chapter", files, chapter.validate());
    ok &= check_graph("chapter", "grafo do capítulo a 90 bpm de " + files,
                      MoveGraph::from_dict(ChapterEngineAdapter::graph_data(chapter, 90.0, "beat")));
  } else {
    ok = false;
  }

  StoryCatalog story = StoryCatalog::load_default();
  if (story.has_data()) {
    ok &= report("story", std::string(StoryCatalog::PATH), story.validate(chapter_moves));
  } else {
    ok = fail("story", StoryCatalog::PATH, story.error);
  }
  ok &= check_cutscenes();
  ok &= check_roster(chapter_moves);
  ok &= check_avatar_parts();
  ok &= check_rig_and_clips();
  ok &= check_hand_alignment();

  if (ok) {
    console::tagged("zelvora", "dados do jogo carregados e válidos");
  } else {
    console::error("[zelvora] há dados do jogo com problemas");
  }
  return ok;
}

}  // namespace zel::app
