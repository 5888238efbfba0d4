#pragma once
// The contact variant comparison: a developer tool that measures three ways of keeping the
// dancer's body on the floor while it plays the chapter's moves:
//   A  the chapter's clips as they are;
//   B  the floor-corrected takes of the same clips (every source clip id with "_piso" appended);
//   C  the plain clips with the run-time floor-contact adaptation on (a given anatomical profile,
//      contact plan and tuning, strength 1).
// Each variant plays one scripted sequence through the offline gameplay harness; every harness
// frame the body is sampled (how low each body region reaches, the hips' height, the watched limb
// lengths, the adaptation's lift, cost and parts), and the report holds a summary per variant and
// a frame-by-frame comparison of B and C against A. Nothing in the game calls it; the harness
// tool (tools/run_harness.cpp) does.
//
// Only the chapter catalog's failure is reported (ok false with its error). A missing binding
// file gives an empty binding (every clip falls back); missing clips show in each run's
// `missing` and `library`.
//
// Timing in summarize: the seconds between two frames are their beat difference (at least 0.001)
// at the run's own tempo (`bpm` of the run, the options' bpm in compare, 95 by default). Two
// figures keep their historical definitions because reports are compared across runs:
// `frames_below_1cm` counts frames more than CONTACT_M (5 mm) under the floor, and `lift.mean`
// is the sum of the lifts from the second frame on divided by the number of all frames.
#include <array>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "session/gameplay_harness.hpp"

namespace zel {

class ChapterAnimationCatalog;
class SceneTree;

// One body sample of a run.
struct SampledFrame {
  static constexpr double NO_POINTS = 1e9;  // the height of a region whose bones have no mesh points

  struct Part {
    std::string part;
    double surface_y = 0.0;
    double want = 0.0;
    double pin = 0.0;
    double guard = 0.0;
    std::string mode;
    Json to_json() const;
  };

  double beat = 0.0;
  // region -> lowest height of its mesh points, in ContactVariants::REGION_BONES order
  std::vector<std::pair<std::string, double>> regions;
  double floor = 0.0;   // the lowest region height (below 0 = under the floor)
  double hips_y = 0.0;
  std::vector<std::pair<std::string, double>> lengths;  // "a>b" -> distance, for the pairs present
  double lift = 0.0;
  double us = 0.0;
  std::vector<Part> parts;

  // The first region, in REGION_BONES order, with the smallest height ("" without regions).
  std::string lowest() const;
  Json to_json() const;
};

// What one variant's run gave.
struct VariantRun {
  double bpm = 95.0;  // the run's tempo
  std::string error;  // the harness's construction error, "" when it ran
  std::vector<SampledFrame> frames;
  std::vector<SwitchRow> switches;  // the harness's switch_report
  Json max_steps = Json::object();
  std::vector<std::string> moves;
  Json commands = Json::array();
  Json library = Json::object();
  std::vector<std::string> missing;
  std::string avatar;

  Json to_json() const;
};

class ContactVariants {
 public:
  static constexpr double END_BEAT = 34.0;
  static constexpr std::array<std::string_view, 3> VARIANTS = {"A", "B", "C"};
  static constexpr double CONTACT_M = 0.005;
  static constexpr std::string_view CHAPTER = "game/data/animation/chapter_01.json";
  static constexpr std::string_view FLOOR_SUFFIX = "_piso";
  static constexpr double NEAR_SWITCH_BEATS = 0.12;
  static constexpr double CONTACT_FLOOR_M = 0.02;  // A touches the floor at or below this
  static constexpr double FLOAT_M = 0.02;          // a contact frame floats above this
  static constexpr double PENETRATION_M = -0.01;   // frames below this enter pen_worst

  static const HarnessScript SEQUENCE;
  // Region -> bones whose mesh points make up the region, in this order.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> REGION_BONES;
  // Limb bone pairs whose length is watched.
  static const std::vector<std::pair<std::string, std::string>> SEGMENTS;

  // Options: "bpm" (95.0), "tempo" ("natural"), "hand_alignment" (reported, "off"); the whole
  // record also goes to the chapter's manifest builder. `tree` is the running tree the harness's
  // dancers join (null: a tree of each harness's own), as in GameplayHarness.
  static Json compare(const std::string& binding_path, const std::string& avatar_mode = "meshy",
                      const Json& plan = Json::object(), const std::string& profile = "",
                      const Json& tuning = Json::object(), const HarnessScript& script = SEQUENCE,
                      double end_beat = END_BEAT, const Json& options = Json::object(), SceneTree* tree = nullptr);

  // The chapter's LibraryManifest; for "B" a copy with "_piso" appended to the "clip" of every
  // part of every clip entry (top-level and of set versions); parts bound to no clip stay so.
  static Json manifest_for(const ChapterAnimationCatalog& catalog, const Json& binding, double bpm,
                           std::string_view variant, const Json& options = Json::object());
  // The catalog's contact plan, merged with the private plan file when a path is given.
  static Json contact_plan(const ChapterAnimationCatalog& catalog, const std::string& private_plan_path = "");

  // One run through the harness; `contact` is a ContactAdaptationConfig record ({} for none).
  static VariantRun run_variant(const Json& manifest, const Json& graph_data, const Json& contact,
                                const std::string& avatar_mode, const HarnessScript& script, double end_beat,
                                double bpm = 95.0, SceneTree* tree = nullptr);

  static Json summarize(const VariantRun& run);
  // runs: variant name -> run; A is the reference.
  static Json compare_runs(const std::map<std::string, VariantRun>& runs);
};

}  // namespace zel
