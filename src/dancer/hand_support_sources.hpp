#pragma once
// Where the game's generated clips plant a hand, written as the hand support declarations the
// hand pose modifier reads (hand_support_schedule.hpp): each stretch of a clip in which the
// technical body plants a hand on the floor becomes a support window of kind "sustentação".
//   - procedural_file: game/data/rig/hand_supports_procedural_v1.json, for every procedural clip
//     of the technical body and every chapter clip that falls back to one (a fallback plays the
//     procedural clip as it is, so it has the same windows);
//   - source_report: the report beside a generated clip source (its "_report.json"), with each
//     clip's length in beats, its key count and its "support_lock" per arm chain in keys.
// tools/make_hand_supports writes both; a test regenerates them and compares.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dancer/hand_support_schedule.hpp"
#include "dancer/procedural_clips.hpp"

namespace zel {

class ChapterAnimationCatalog;
struct TechnicalBodyData;

class HandSupportSources {
 public:
  // The plant weight from which a hand bears weight.
  static constexpr float PLANTED = 0.5f;
  static constexpr std::string_view KIND = "sustentação";
  // Times in the files are rounded to this many beats.
  static constexpr double TIME_STEP = 0.0001;

  // The planted stretches of a clip per side ("L" first), as [first, last] frame indices.
  static std::array<std::vector<std::array<size_t, 2>>, 2> planted_frames(const PoseClip& clip);
  // The same as windows in beats.
  static std::array<std::vector<SupportWindow>, 2> windows(const PoseClip& clip);

  // {"clips": {id: {"L": [[start, end, kind], ...], "R": [...]}}}: the procedural clips in
  // data-file order, then the chapter's clips (at the chapter's default tempo, without a
  // binding) whose fallback is a procedural clip, in manifest order.
  static Json procedural_file(const TechnicalBodyData& body, const ChapterAnimationCatalog* chapter);
  // A file's text: one line per clip.
  static std::string file_text(const Json& file);

  // The report of a source whose clips are procedural clips sampled as they are (keys at the
  // clips' frames): {"clips": {name: {"beats", "keys", "support_lock": {"arm.L": [{"keys":
  // [k0, k1], "tipo": kind}], "arm.R": [...]}}}} for each (source clip name, procedural clip).
  static Json source_report(const std::vector<std::pair<std::string, const PoseClip*>>& clips);
  // The windmill clip source's report, for its clips as WindmillSource builds them.
  static Json windmill_report(const TechnicalBodyData& windmill);
  // Beside game/assets/animation/windmill_v1.glb.
  static constexpr std::string_view WINDMILL_REPORT_PATH = "game/assets/animation/windmill_v1_report.json";
};

}  // namespace zel
