/*
 * Scans the plant weights of generated clips for runs of planted frames and writes them out in two
 * forms. The procedural file gets the runs as beat windows, with chapter clips reusing the entry
 * of the clip they fall back to; a source report gets them as key ranges under the chain names the
 * schedule looks up. Both forms start from the same scan, so one threshold decides them.
 */
#include "dancer/hand_support_sources.hpp"

#include "core/numbers.hpp"
#include "dancer/technical_body.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"

namespace zel {

namespace {

// Plant slots of the hands in PlantWeights.
constexpr std::array<size_t, 2> HAND_SLOTS = {2, 3};
// The slots are bare indices into the limb list, so reordering that list stops the build here
// instead of reading another limb's weights.
static_assert(PLANT_LIMBS[2] == "hand.L" && PLANT_LIMBS[3] == "hand.R");

Json window_list(const std::vector<SupportWindow>& windows) {
  Json out = Json::array();
  for (const SupportWindow& w : windows) out.push_back(Json::array({w.start, w.end, w.kind}));
  return out;
}

}  // namespace

// Each run is an inclusive pair of frame indices. Weights 0, 0.6, 0.7, 0.2, 0.5 give [1, 2] and
// [4, 4]: a weight equal to PLANTED counts, and a run still open at the last frame ends there.
std::array<std::vector<std::array<size_t, 2>>, 2> HandSupportSources::planted_frames(const PoseClip& clip) {
  std::array<std::vector<std::array<size_t, 2>>, 2> out;
  for (size_t side = 0; side < 2; ++side) {
    bool open = false;
    for (size_t i = 0; i < clip.plants.size(); ++i) {
      const bool planted = clip.plants[i][HAND_SLOTS[side]] >= PLANTED;
      if (planted && !open) out[side].push_back({i, i});
      if (planted) out[side].back()[1] = i;
      open = planted;
    }
  }
  return out;
}

// Frame times are capped at the clip's length before rounding, so a last frame timed past the end
// does not stretch a window with it.
std::array<std::vector<SupportWindow>, 2> HandSupportSources::windows(const PoseClip& clip) {
  std::array<std::vector<SupportWindow>, 2> out;
  const auto frames = planted_frames(clip);
  for (size_t side = 0; side < 2; ++side)
    for (const auto& [a, b] : frames[side])
      out[side].push_back({snap(std::min(clip.length, clip.frame_time(a)), TIME_STEP),
                           snap(std::min(clip.length, clip.frame_time(b)), TIME_STEP), std::string(KIND)});
  return out;
}

Json HandSupportSources::procedural_file(const TechnicalBodyData& body, const ChapterAnimationCatalog* chapter) {
  Json clips = Json::object();
  for (const PoseClip& clip : body.poses) {
    const auto w = windows(clip);
    clips[clip.id] = Json{{"L", window_list(w[0])}, {"R", window_list(w[1])}};
  }
  if (chapter) {
    const Json manifest = ChapterEngineAdapter::manifest_data(*chapter, Json::object(), ChapterEngineAdapter::DEFAULT_BPM);
    const Json chapter_clips = json::get_object(manifest, "clips");
    for (const auto& [id, spec] : chapter_clips.items()) {
      const std::string fallback = json::get_str(spec, "fallback");
      // A procedural clip keeps its own windows when a chapter clip shares its id, and a chapter
      // clip without a known fallback gets no entry.
      if (clips.contains(id) || fallback.empty() || !clips.contains(fallback)) continue;
      clips[id] = clips[fallback];
    }
  }
  return Json{{"clips", clips}};
}

std::string HandSupportSources::file_text(const Json& file) {
  std::string out = "{\n  \"clips\": {";
  const Json clips = json::get_object(file, "clips");
  bool first = true;
  for (const auto& [id, entry] : clips.items()) {
    out += first ? "\n    " : ",\n    ";
    out += json::dump(Json(id)) + ": " + json::dump(entry);
    first = false;
  }
  out += clips.empty() ? "}\n}\n" : "\n  }\n}\n";
  return out;
}

Json HandSupportSources::source_report(const std::vector<std::pair<std::string, const PoseClip*>>& clips) {
  Json out = Json::object();
  for (const auto& [name, clip] : clips) {
    if (!clip) continue;
    Json lock = Json::object();
    const auto frames = planted_frames(*clip);
    const size_t last = clip->frames.empty() ? 0 : clip->frames.size() - 1;
    for (size_t side = 0; side < 2; ++side) {
      std::vector<std::array<size_t, 2>> runs = frames[side];
      // A looping clip planted across its seam holds one support that wraps (k0 > k1).
      if (clip->loop && runs.size() > 1 && runs.front()[0] == 0 && runs.back()[1] == last) {
        // With last key 32, runs [0, 3] and [28, 32] merge into [28, 3], which the schedule splits
        // again at the clip's end. Requiring two runs keeps a hand planted throughout as [0, 32];
        // merging a lone run would remove it.
        runs.front()[0] = runs.back()[0];
        runs.pop_back();
      }
      Json items = Json::array();
      for (const auto& [a, b] : runs) items.push_back(Json{{"keys", Json::array({a, b})}, {"tipo", KIND}});
      lock[std::string(HandSupportSchedule::CHAINS[side][0])] = items;
    }
    out[name] = Json{{"beats", clip->length}, {"keys", clip->frames.size()}, {"support_lock", lock}};
  }
  return Json{{"clips", out}};
}

Json HandSupportSources::windmill_report(const TechnicalBodyData& windmill) {
  std::vector<std::pair<std::string, const PoseClip*>> clips;
  for (const PoseClip& clip : windmill.poses) clips.emplace_back(clip.id, &clip);
  return source_report(clips);
}

}  // namespace zel
