#pragma once
// The clip library builder: turns a LibraryManifest (clip sources and clip recipes) into the
// dancer's clips, in beats, on its clip player, replacing the procedural clips of the same ids.
//
// Manifest (a JSON object read in file order: clips are built, and sets searched, in that order):
//   "keys_per_beat" (30), "sources": id -> {"path", "loader" ("gltf_library"; "mocap" and
//   "mixamo" name developer scripts, which are never loaded: such sources give no model), "unit"
//   ("beats" or "seconds"), "origin" (the source id), "bake_fps" (30), "ids"},
//   "clips": id -> {"parts": [{"source", "clip"} or {"set", "role"}, "from", "to" (numbers, time
//   names of the set version, or "end"), "beats"}], "fallback", "avatar_ready", "root_motion"
//   ("extract"), "exact_keys", "hand_alignment" ("off", "aim", "anatomico")},
//   "sets": id -> {"active": version id, "versions": id -> {"source", "clips" (entries replacing
//   the top-level ones while active), role keys ("first", "sustain") -> clip names, time names ->
//   numbers, and for "windmill" "leg_hold" and "first_lead_beats"}}.
//
// Each clip id of "clips" is built from its parts: each part is cut from its source clip and
// resampled on the beat grid (n = max(1, round(beats * keys_per_beat)), n + 1 frames), or with
// "exact_keys" and one part at the source's own key times; every further part is joined on so that
// it continues from the hips' ground position and heading, easing its first six frames in; with
// "root_motion" "extract" the hips' ground travel and heading move to "root"; the hands are
// corrected by the hand alignment mode. A built clip replaces the player's clip of that id and
// carries the metadata "library_origin" {"id", "status": "built", "origins"}. A clip that cannot be
// built is replaced by a copy of its "fallback" clip as the player holds it at that moment
// (status "fallback"), or stays as it was ("missing"). Every clip gets a ClipBuildReport with
// notes in Portuguese.
//
// Sources resolve through the packaged-data resolver, or the developer-file resolver for paths
// starting "../"; a glTF source must hold exactly one skeleton, one clip player and the standard
// rig (Meshy::same_rig against the standard sampler, given or loaded from STANDARD_MODEL). Source
// models live only during build_into and are freed at its end.
//
// Data that would divide by zero is refused where it is read: a manifest whose "keys_per_beat" is
// not a positive finite number reads as empty; a part whose "beats" is not a positive finite
// number does not resolve; an "exact_keys" part whose "from" equals its "to" refuses its clip,
// which then takes its fallback.
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "dancer/clip_frames.hpp"
#include "dancer/pose_sampler.hpp"

namespace zel {

class ClipPlayer;
class Skeleton;
class Node3D;

// The build status of one clip id.
struct ClipBuildReport {
  std::string status;                // "built", "fallback" or "missing"
  std::string detail;                // the build's notes
  std::vector<std::string> origins;  // "built": the sources' origin labels, in order of first use
  bool avatar_ready = false;         // "built", when the clip's entry asks for it
  std::string fallback;              // "fallback": the clip id copied

  // {"status", "detail"} plus "origins" and "avatar_ready" (built) or "fallback".
  Json to_json() const;
};

// Reports by clip id, in build order.
class BuildReport {
 public:
  const ClipBuildReport* find(std::string_view id) const;
  std::string status_of(std::string_view id) const;  // "" for an id without report
  void set(const std::string& id, ClipBuildReport report);
  const std::vector<std::pair<std::string, ClipBuildReport>>& entries() const { return _entries; }
  bool empty() const { return _entries.empty(); }
  std::size_t size() const { return _entries.size(); }
  Json to_json() const;

 private:
  std::vector<std::pair<std::string, ClipBuildReport>> _entries;
};

class MoveLibrary {
 public:
  static constexpr std::string_view DEFAULT_MANIFEST = "game/data/animation_manifest_v1.json";
  static constexpr std::string_view STANDARD_MODEL = "game/assets/characters/tavico/tavico.glb";
  // Developer scripts of captured-motion loaders; the game never loads or runs them.
  static constexpr std::string_view MOCAP_LOADER = "game/scripts/lab/mocap_local";
  static constexpr std::string_view MIXAMO_LOADER = "game/scripts/lab/mixamo_local";
  static constexpr std::array<std::string_view, 2> TRANSLATED = {"root", "hips"};
  static constexpr int JOIN_KEYS = 6;
  static constexpr std::string_view ORIGIN_META = "library_origin";
  static constexpr int DEFAULT_KEYS_PER_BEAT = 30;
  static constexpr double DEFAULT_BAKE_FPS = 30.0;

  // `standard` is a sampler of a model of the standard rig (the reference of glTF sources); null
  // loads STANDARD_MODEL on first need.
  explicit MoveLibrary(Json manifest, std::map<std::string, std::string> overrides = {}, double bpm = 95.0,
                       std::shared_ptr<const PoseSampler> standard = nullptr);
  ~MoveLibrary();
  MoveLibrary(const MoveLibrary&) = delete;
  MoveLibrary& operator=(const MoveLibrary&) = delete;

  // The parsed file (a packaged path), or an empty manifest, with one warning line, when it
  // cannot be read as a JSON object or its "keys_per_beat" is not a positive finite number.
  static Json load_manifest(std::string_view path = DEFAULT_MANIFEST);

  // Builds every clip of the manifest into the player's default clip library, tracks addressed at
  // the skeleton ("<path from the player's root node to the skeleton>:<bone>").
  const BuildReport& build_into(ClipPlayer& player, const Skeleton& skeleton);

  const Json& manifest() const { return _manifest; }
  const std::map<std::string, std::string>& overrides() const { return _overrides; }
  double bpm() const { return _bpm; }
  const BuildReport& report() const { return _report; }
  int keys_per_beat() const { return _keys_per_beat; }

  // The override for the set when the set has that version, else its "active".
  std::string active_version(std::string_view set) const;
  // That version's record; an empty object when there is none.
  Json active_version_data(std::string_view set) const;
  // The clip entry of the first set (file order) whose active version's "clips" has the id, else
  // the top-level entry (an empty object when there is none).
  Json spec_for(std::string_view clip) const;
  // {"source_id", "clip", "version"} of a part: its own "source" and "clip", or those of the
  // active version of its "set" (the version's value under "role"; an empty "first" is the
  // version's "sustain").
  Json part_source(const Json& part) const;
  // A text value names an entry of the version (default when absent or not a number); a number
  // is itself; anything else is the default.
  static double time_of(const Json& value, const Json& version, double def);
  // Ids whose report is "built".
  std::vector<std::string> built_ids() const;

  // The source clip's key times from `from` to `to`: both ends and every rotation key strictly
  // between (0.0001 inside each end), snapped to 0.00001, ascending, reversed when to < from.
  static std::vector<double> source_key_times(const Clip& clip, double from, double to);
  // Moves the hips' ground travel and heading onto "root": per frame root = the turn by the
  // heading of root * hips about +Y at that transform's (x, 0, z); hips = root^-1 * (root * hips).
  static void extract_root_motion(ClipFrames& frames);
  // A glTF document (a ".glbanim" path is read as bytes) imported with its clips sampled at
  // bake_fps; null unless it holds exactly one skeleton and one clip player on the standard rig.
  static std::unique_ptr<Node3D> load_gltf_library(const std::filesystem::path& path, double bake_fps,
                                                   const PoseSampler& standard);

 private:
  struct SourceModel;
  struct Part;

  SourceModel* _model(const std::string& source_id);
  const PoseSampler* _standard();
  bool _resolve(const Json& part, Part& out, std::vector<std::string>& notes);
  std::shared_ptr<Clip> _build(const std::string& id, const Json& spec, const std::vector<std::string>& bones,
                               const std::string& base, std::vector<std::string>& notes,
                               std::vector<std::string>& origins);

  Json _manifest;
  std::map<std::string, std::string> _overrides;
  double _bpm = 95.0;
  int _keys_per_beat = DEFAULT_KEYS_PER_BEAT;
  BuildReport _report;
  std::map<std::string, std::unique_ptr<SourceModel>> _models;
  std::shared_ptr<const PoseSampler> _standard_sampler;
  bool _standard_tried = false;
};

}  // namespace zel
