// The zelvora executable. For now it loads the packaged beat maps and reports them.
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "rules/beat_map.hpp"

namespace {

constexpr const char* BEATMAP_DIR = "game/resources/beatmaps";

int run() {
  using namespace zel;
  auto dir = paths::packaged(BEATMAP_DIR);
  if (!dir || !files::is_dir(*dir)) {
    console::error(strf("[zelvora] pasta de mapas de batida ausente: %s", BEATMAP_DIR));
    return 1;
  }
  int loaded = 0;
  for (const auto& name : files::list_dir(*dir)) {
    if (name.size() < 6 || name.substr(name.size() - 5) != ".json") continue;
    auto map = BeatMap::load_from_file((*dir / name).string());
    if (!map) continue;
    ++loaded;
    console::tagged("beatmap", strf("%s \"%s\" %.1f bpm, %d tempos por compasso, %.0f tempos, áudio %s", map->id.c_str(),
                                    map->title.c_str(), map->bpm, map->beats_per_bar, map->length_beats,
                                    map->audio_path.c_str()));
  }
  console::tagged("zelvora", strf("%d mapas de batida carregados", loaded));
  return loaded > 0 ? 0 : 1;
}

}  // namespace

int main() { return run(); }
