// Reading a story save that an edited file blew up: 50,000 learned moves and 50,000 seen
// cutscenes (100,000 entries, under 1 MB of JSON), half of each repeated, read with and without
// the shipped chapter's catalog.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.hpp"
#include "rules/story_catalog.hpp"
#include "rules/story_progress.hpp"

namespace {

using namespace zel;

Json blown_up_save() {
  Json learned = Json::array();
  Json seen = Json::array();
  for (int i = 0; i < 50000; ++i) {
    // Every id comes twice, far apart.
    learned.push_back("zel.move_" + std::to_string(i % 25000));
    seen.push_back("cena_" + std::to_string(i % 25000));
  }
  return Json{{"schema", "zel.story_progress"}, {"version", 1},         {"completed", Json::object()},
              {"learned", learned},              {"seen_cutscenes", seen}, {"battles", Json::array()},
              {"updated_at", 1}};
}

void BM_StoryProgressFromDict(benchmark::State& state) {
  const Json save = blown_up_save();
  const StoryCatalog catalog = StoryCatalog::load_default();
  const StoryCatalog* with = state.range(0) ? &catalog : nullptr;
  for (auto _ : state) benchmark::DoNotOptimize(StoryProgress::from_dict(save, with));
  state.counters["entries"] = 100000;
}
BENCHMARK(BM_StoryProgressFromDict)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
