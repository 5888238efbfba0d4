// The zelvora executable. Until the training scene stands it loads every packaged data set the
// rules read (beat maps, move catalogs, the chapter, the story, the roster and the avatar
// parts), checks each one and reports on the console, then runs the game's frame loop from its
// start scene (app/game_loop.hpp). The exit status is the one the game quit with, else non-zero
// when any data set fails to load or to validate.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "app/game_loop.hpp"
#include "engine/audio/sound.hpp"
#include "engine/platform/user_args.hpp"
#include "rules/avatar_config.hpp"
#include "rules/bboy_roster.hpp"
#include "rules/beat_map.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/move_graph.hpp"
#include "rules/story_catalog.hpp"

namespace {

using namespace zel;

constexpr const char* BEATMAP_DIR = "game/resources/beatmaps";
constexpr const char* LEGACY_CATALOGS[] = {"shared/move_definitions/moves_v4.json", "shared/move_definitions/moves_v5.json",
                                           "shared/move_definitions/moves_v6.json"};
constexpr const char* CHAPTER_INDEX = "game/data/animation/chapter_01.json";

std::string packaged_path(const char* relative) {
  auto p = paths::packaged(relative);
  return p ? p->string() : std::string(relative);
}

// Reports a check's problems and returns whether there were none.
bool report(const char* tag, const std::string& what, const std::vector<std::string>& problems) {
  if (problems.empty()) {
    console::tagged(tag, what + ": válido");
    return true;
  }
  console::tagged(tag, strf("%s: %zu problema(s)", what.c_str(), problems.size()));
  for (const auto& p : problems) console::tagged(tag, "  " + p);
  return false;
}

bool check_beat_maps() {
  auto dir = paths::packaged(BEATMAP_DIR);
  if (!dir || !files::is_dir(*dir)) {
    console::error(strf("[zelvora] pasta de mapas de batida ausente: %s", BEATMAP_DIR));
    return false;
  }
  bool ok = true;
  int loaded = 0;
  for (const auto& name : files::list_dir(*dir)) {
    if (name.size() < 6 || name.substr(name.size() - 5) != ".json") continue;
    if (name == "rhythm_training.json") continue;  // the rhythm lanes' tuning, not a beat map
    auto map = BeatMap::load_from_file((*dir / name).string());
    if (!map) {
      ok = false;
      continue;
    }
    // Its track must load (the loader names a missing or broken file).
    if (!load_sound(map->audio_path)) ok = false;
    ++loaded;
    console::tagged("beatmap", strf("%s \"%s\" %.1f bpm, %d tempos por compasso, %.0f tempos, áudio %s", map->id.c_str(),
                                    map->title.c_str(), map->bpm, map->beats_per_bar, map->length_beats,
                                    map->audio_path.c_str()));
  }
  return ok && loaded > 0;
}

bool check_graph(const char* tag, const std::string& name, const std::shared_ptr<MoveGraph>& graph) {
  if (!graph) return false;
  console::tagged(tag, strf("%s: %zu movimentos e pontes, regras \"%s\"", name.c_str(), graph->move_order.size(),
                            graph->engine_rules.c_str()));
  return report(tag, name, graph->validate());
}

bool check_data() {
  bool ok = check_beat_maps();
  for (const char* path : LEGACY_CATALOGS) {
    ok &= check_graph("catalog", path, MoveGraph::load_from_file(packaged_path(path)));
  }

  ChapterAnimationCatalog chapter;
  std::vector<std::string> chapter_moves;
  if (chapter.open(packaged_path(CHAPTER_INDEX)) && chapter.load_all()) {
    chapter_moves = chapter.move_ids();
    ok &= report("chapter", CHAPTER_INDEX, chapter.validate());
    ok &= check_graph("chapter", "grafo do capítulo a 90 bpm",
                      MoveGraph::from_dict(ChapterEngineAdapter::graph_data(chapter, 90.0, "beat")));
  } else {
    console::tagged("chapter", strf("%s: %s", CHAPTER_INDEX, chapter.error.c_str()));
    ok = false;
  }

  StoryCatalog story = StoryCatalog::load_default();
  ok &= story.has_data() && report("story", std::string(StoryCatalog::PATH), story.validate(chapter_moves));

  BboyRoster roster = BboyRoster::load_default();
  ok &= !roster.ids().empty() && report("roster", std::string(BboyRoster::PATH), roster.validate(chapter_moves));

  if (AvatarConfig::catalog_available()) {
    console::tagged("avatar", strf("%s: carregado", std::string(AvatarConfig::CATALOG_PATH).c_str()));
  } else {
    ok = false;
  }

  console::tagged("zelvora", ok ? "dados do jogo carregados e válidos" : "há dados do jogo com problemas");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  set_user_args(args);
  bool ok = check_data();
  int status = run_game_loop(args);
  return status != 0 ? status : (ok ? 0 : 1);
}
