// Writes where the generated clips plant a hand, as hand support declarations:
//   - game/data/rig/hand_supports_procedural_v1.json from the technical body's procedural clips
//     and the chapter clips that fall back to them;
//   - game/assets/animation/windmill_v1_report.json, the windmill clip source's report, from the
//     key poses its clips are made of.
// The output depends only on the rig, the clip data and the chapter, so running it twice gives
// the same files.
#include <cstdio>
#include <string>

#include "core/files.hpp"
#include "core/paths.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/hand_support_sources.hpp"
#include "dancer/technical_body.hpp"
#include "dancer/windmill_source.hpp"
#include "rules/chapter_animation_catalog.hpp"

int main() {
  using namespace zel;
  auto body = TechnicalBody::shared();
  if (!body) return 1;
  ChapterAnimationCatalog chapter;
  auto chapter_path = paths::packaged("game/data/animation/chapter_01.json");
  if (!chapter_path || !chapter.open(chapter_path->string()) || !chapter.load_all()) {
    std::fprintf(stderr, "make_hand_supports: capítulo ilegível: %s\n", chapter.error.c_str());
    return 1;
  }
  const Json file = HandSupportSources::procedural_file(*body, &chapter);
  const auto out = paths::project_root() / std::string(HandSupportSchedule::PROCEDURAL_PATH);
  Status s = files::write_atomic(out, HandSupportSources::file_text(file));
  if (!s.ok) {
    std::fprintf(stderr, "make_hand_supports: %s\n", s.error.c_str());
    return 1;
  }
  std::printf("make_hand_supports: %s (%zu clips)\n", out.string().c_str(), file["clips"].size());

  std::string why;
  auto windmill = WindmillSource::build(&why);
  if (!windmill) {
    std::fprintf(stderr, "make_hand_supports: windmill: %s\n", why.c_str());
    return 1;
  }
  const Json report = HandSupportSources::windmill_report(*windmill);
  const auto report_path = paths::project_root() / std::string(HandSupportSources::WINDMILL_REPORT_PATH);
  s = files::write_atomic(report_path, json::dump(report, 2) + "\n");
  if (!s.ok) {
    std::fprintf(stderr, "make_hand_supports: %s\n", s.error.c_str());
    return 1;
  }
  std::printf("make_hand_supports: %s (%zu clips)\n", report_path.string().c_str(), report["clips"].size());
  return 0;
}
