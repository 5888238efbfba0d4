#pragma once
// When each hand of the dancer bears weight, as declared by its clips: windows in clip beats per
// clip id and side, and the spans of each clip in which those declarations decide (outside them
// the hand pose modifier falls back to the hand's height, speed and load).
//
// Built once per clip-library build (`build`):
//   - a clip built from sources gets, for each of its parts, the support locks of that source's
//     report (the `ClipSourceReport` beside the source file: "<source less extension>_report.json",
//     {"clips": {name: {"beats", "keys", "support_lock" | "build": {"support_lock"}:
//     {"arm.L" | "arm.R": [{"keys": [k0, k1], "tipo": kind}]}}}}), mapped from the source clip's
//     keys into the built clip's beats; k0 > k1 wraps across the source clip's end;
//   - a clip that was not built takes its windows from the procedural plant schedule
//     (game/data/rig/hand_supports_procedural_v1.json: {"clips": {id: {"L": [[start, end, kind]],
//     "R": [...]}}}), covering the whole clip.
// `query` answers for a clip id, a time in clip beats and a side.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace zel {

class MoveLibrary;
class BuildReport;

struct SupportWindow {
  double start = 0.0;  // clip beats
  double end = 0.0;
  std::string kind;  // "sustentação", or a lighter support
};

struct ClipSupportEntry {
  std::vector<SupportWindow> left;   // "L"
  std::vector<SupportWindow> right;  // "R"
  std::vector<std::array<double, 2>> covered;  // spans in which the entry decides
  std::vector<std::string> sources;            // where the windows came from

  const std::vector<SupportWindow>& side(std::string_view s) const { return s == "R" ? right : left; }
  std::vector<SupportWindow>& side(std::string_view s) { return s == "R" ? right : left; }
};

// The answer of a query.
struct DeclaredSupport {
  bool covered = false;  // the clip's declarations decide at this time
  bool support = false;
  std::string kind;
};

class HandSupportSchedule {
 public:
  static constexpr std::string_view PROCEDURAL_PATH = "game/data/rig/hand_supports_procedural_v1.json";
  // The source label of the procedural entries.
  static constexpr std::string_view PROCEDURAL_SOURCE = "procedural:plantas do corpo técnico";
  // The chains of a source report, and the side each one holds.
  static constexpr std::array<std::array<std::string_view, 2>, 2> CHAINS = {{{"arm.L", "L"}, {"arm.R", "R"}}};
  static constexpr double COVERED_END = 1e9;

  std::map<std::string, ClipSupportEntry, std::less<>> clips;

  // The schedule of a built library: `report` is the builder's report per clip id. Clips built
  // from sources take their windows from the sources' reports; clips not built take theirs from
  // the procedural file (`procedural_path`), covering the whole clip.
  static HandSupportSchedule build(const MoveLibrary& library, const BuildReport& report,
                                   std::string_view procedural_path = PROCEDURAL_PATH);
  // The report path of a source file: the path less its extension, plus "_report.json".
  static std::string report_path(std::string_view source_path);

  // Reads one side's windows ([[start, end, kind], ...]) of the procedural file; malformed
  // entries are left out.
  static std::vector<SupportWindow> read_windows(const Json& list);

  // Clip length has no effect; it is accepted for callers that have it at hand.
  DeclaredSupport query(std::string_view clip, double time, std::string_view side, double clip_length = -1.0) const;
};

}  // namespace zel
