/*
 * Builds animation clips from a JSON manifest: parts cut from glTF source models are sampled into
 * frames, joined end to end and written as tracks of a new clip in a player's default library.
 * build_into drives the work. For each manifest clip, spec_for picks the description, _build
 * resolves its parts through _resolve and _model, and the frames are joined and edited before the
 * keys are written. A clip that cannot be built becomes a copy of its fallback clip, or is
 * reported missing. Source models are cached during one build_into and freed at its end, while the
 * report stays until the next build.
 */
#include "dancer/move_library.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/meshy.hpp"
#include "dancer/rig_helpers.hpp"
#include "dancer/vur_hand_correction.hpp"
#include "engine/anim/clip_player.hpp"
#include "engine/anim/skeleton.hpp"
#include "engine/gltf/gltf_import.hpp"
#include "engine/math/rotation.hpp"

namespace zel {

// --- reports ---------------------------------------------------------------------------------

Json ClipBuildReport::to_json() const {
  // Optional keys follow the status: origins appear only for a built clip and fallback only for a
  // fallback one. avatar_ready is written only when true, so a reader must take its absence as
  // false.
  Json j = Json::object();
  j["status"] = status;
  j["detail"] = detail;
  if (status == "built") {
    j["origins"] = origins;
    if (avatar_ready) j["avatar_ready"] = true;
  }
  if (status == "fallback") j["fallback"] = fallback;
  return j;
}

// The result points into the report's own entries, so do not hold it across a later set or the
// next build.
const ClipBuildReport* BuildReport::find(std::string_view id) const {
  for (const auto& [k, r] : _entries)
    if (k == id) return &r;
  return nullptr;
}

// An empty string means the id has no entry, which differs from "missing", the status of a clip
// that was tried and could not be made.
std::string BuildReport::status_of(std::string_view id) const {
  const ClipBuildReport* r = find(id);
  return r ? r->status : std::string();
}

// Replaces an existing entry in place, so an id occurs once and keeps its first position.
// built_ids lists clips in this order.
void BuildReport::set(const std::string& id, ClipBuildReport report) {
  for (auto& [k, r] : _entries)
    if (k == id) {
      r = std::move(report);
      return;
    }
  _entries.emplace_back(id, std::move(report));
}

Json BuildReport::to_json() const {
  Json j = Json::object();
  for (const auto& [k, r] : _entries) j[k] = r.to_json();
  return j;
}

// --- construction and manifest ---------------------------------------------------------------

namespace {

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// "keys_per_beat" when it is a positive finite number (30 when absent); 0 when it is not.
int read_keys_per_beat(const Json& manifest) {
  const Json* k = json::find(manifest, "keys_per_beat");
  if (!k) return MoveLibrary::DEFAULT_KEYS_PER_BEAT;
  if (!json::is_number(*k)) return 0;
  const double v = json::as_num(*k);
  // The upper limit keeps the rounded value well inside int.
  if (!positive_finite(v) || v > 100000.0) return 0;
  // Valid values are raised to at least 1, which leaves 0 free as the mark for invalid: 29.6 gives
  // 30, and 0.3 rounds to 0 but gives 1.
  return std::max(1, int(std::lround(v)));
}

std::string join(const std::vector<std::string>& notes, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (i) out += sep;
    out += notes[i];
  }
  return out;
}

}  // namespace

// A cached source. skeleton and player point into the tree that root owns, so they are usable only
// while root lives.
struct MoveLibrary::SourceModel {
  std::unique_ptr<Node3D> root;  // null: the source gives no model
  const Skeleton* skeleton = nullptr;
  const ClipPlayer* player = nullptr;
};

// One resolved cut of a source clip. from and to are in the source clip's own time, and from
// greater than to plays it backwards; beats is the length it takes in the built clip. The skeleton
// is borrowed from the cached model, so a Part must not outlive the clearing of _models.
struct MoveLibrary::Part {
  std::string source_id;
  std::string clip_name;
  std::string origin;
  std::shared_ptr<const Clip> clip;
  const Skeleton* skeleton = nullptr;
  double from = 0.0;
  double to = 0.0;
  double beats = 0.0;
};

MoveLibrary::MoveLibrary(Json manifest, std::map<std::string, std::string> overrides, double bpm,
                         std::shared_ptr<const PoseSampler> standard)
    : _manifest(std::move(manifest)), _overrides(std::move(overrides)), _bpm(bpm), _standard_sampler(std::move(standard)) {
  if (!_manifest.is_object()) _manifest = Json::object();
  _keys_per_beat = read_keys_per_beat(_manifest);
  // A bad keys_per_beat empties the whole manifest, so build_into finds no clips. The default is
  // still stored because _build divides by this value.
  if (_keys_per_beat == 0) {
    console::warn("MoveLibrary: keys_per_beat inválido; manifesto vazio");
    _manifest = Json::object();
    _keys_per_beat = DEFAULT_KEYS_PER_BEAT;
  }
  // The tempo matters only for sources whose unit is "seconds", where _resolve turns their length
  // into beats.
  if (!positive_finite(_bpm)) {
    console::warn(strf("MoveLibrary: bpm inválido (%g); usando 95", _bpm));
    _bpm = 95.0;
  }
}

// Defined here because SourceModel is complete only in this file, and destroying the cached
// unique_ptrs needs the complete type.
MoveLibrary::~MoveLibrary() = default;

// Gives an empty object on failure, so a caller gets a manifest without clips. keys_per_beat is
// checked here as well as in the constructor, so that this warning can name the path.
Json MoveLibrary::load_manifest(std::string_view path) {
  auto file = paths::packaged(path);
  std::optional<Json> j = file ? json::load_object(*file) : std::nullopt;
  if (!j) {
    console::warn(strf("MoveLibrary: manifesto ilegível em %s", std::string(path).c_str()));
    return Json::object();
  }
  if (read_keys_per_beat(*j) == 0) {
    console::warn(strf("MoveLibrary: keys_per_beat inválido em %s", std::string(path).c_str()));
    return Json::object();
  }
  return *j;
}

// --- sets and parts --------------------------------------------------------------------------

std::string MoveLibrary::active_version(std::string_view set) const {
  const Json sets = json::get_object(_manifest, "sets");
  const Json* s = json::find(sets, set);
  if (!s || !s->is_object()) return "";
  auto o = _overrides.find(std::string(set));
  if (o != _overrides.end()) {
    const Json versions = json::get_object(*s, "versions");
    // An override counts only when the set really has that version; otherwise the set's own
    // "active" choice stands.
    if (json::find(versions, o->second)) return o->second;
  }
  return json::get_str(*s, "active");
}

// An unknown set, or a version that is absent or not an object, gives an empty object, so later
// lookups in it fall to their defaults.
Json MoveLibrary::active_version_data(std::string_view set) const {
  const Json sets = json::get_object(_manifest, "sets");
  const Json* s = json::find(sets, set);
  if (!s) return Json::object();
  const Json versions = json::get_object(*s, "versions");
  const Json* v = json::find(versions, active_version(set));
  return v && v->is_object() ? *v : Json::object();
}

Json MoveLibrary::spec_for(std::string_view clip) const {
  const Json sets = json::get_object(_manifest, "sets");
  // A clip described by the active version of a set wins over the top-level entry of the same id.
  // The first set that has the id decides, even when its value is not an object: that gives an
  // empty spec, with no parts to build.
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    const Json version = active_version_data(it.key());
    const Json clips = json::get_object(version, "clips");
    if (const Json* spec = json::find(clips, clip)) return spec->is_object() ? *spec : Json::object();
  }
  const Json clips = json::get_object(_manifest, "clips");
  const Json* spec = json::find(clips, clip);
  return spec && spec->is_object() ? *spec : Json::object();
}

Json MoveLibrary::part_source(const Json& part) const {
  Json out = {{"source_id", ""}, {"clip", ""}, {"version", Json::object()}};
  // A part names its clip either directly by "source" and "clip", or by "set" and "role". In the
  // second form the role is a key of the set's active version whose value is the clip name, so
  // switching versions redirects the part without editing it.
  const Json* set = json::find(part, "set");
  if (!set) {
    out["source_id"] = json::get_str(part, "source");
    out["clip"] = json::get_str(part, "clip");
    return out;
  }
  const Json version = active_version_data(json::as_str(*set));
  const std::string role = json::get_str(part, "role");
  std::string clip = json::get_str(version, role);
  // A version without a "first" clip starts with its "sustain" clip.
  if (clip.empty() && role == "first") clip = json::get_str(version, "sustain");
  out["source_id"] = json::get_str(version, "source");
  out["clip"] = clip;
  out["version"] = version;
  return out;
}

double MoveLibrary::time_of(const Json& value, const Json& version, double def) {
  // A string is the name of a number in the version data: with {"cut": 2.5}, "cut" gives 2.5 and
  // an unknown name gives def. Parts without a set have empty version data, so their named times
  // take the default.
  if (value.is_string()) {
    const Json* v = json::find(version, value.get<std::string>());
    return v && json::is_number(*v) ? json::as_num(*v) : def;
  }
  if (json::is_number(value)) return json::as_num(value);
  return def;
}

std::vector<std::string> MoveLibrary::built_ids() const {
  std::vector<std::string> out;
  for (const auto& [id, r] : _report.entries())
    if (r.status == "built") out.push_back(id);
  return out;
}

// --- sources ---------------------------------------------------------------------------------

const PoseSampler* MoveLibrary::_standard() {
  // The flag stops a failed load from being repeated for every source. A sampler handed to the
  // constructor is used as it is.
  if (!_standard_sampler && !_standard_tried) {
    _standard_tried = true;
    _standard_sampler = PoseSampler::from_scene(STANDARD_MODEL);
  }
  return _standard_sampler.get();
}

std::unique_ptr<Node3D> MoveLibrary::load_gltf_library(const std::filesystem::path& path, double bake_fps,
                                                       const PoseSampler& standard) {
  GltfImportOptions options;
  options.bake_fps = bake_fps;
  GltfImportResult res;
  if (path.extension() == ".glbanim") {
    auto bytes = files::read_bytes(path);
    if (!bytes) return nullptr;
    res = import_gltf(*bytes, options);
  } else {
    res = import_gltf(path, options);
  }
  if (!res.ok()) return nullptr;
  auto skeletons = res.root->find_all<Skeleton>();
  auto players = res.root->find_all<ClipPlayer>();
  // Exactly one of each is required, which makes the find_first calls in _model unambiguous.
  if (skeletons.size() != 1 || players.size() != 1) return nullptr;
  const Skeleton& s = *skeletons[0];
  std::vector<std::string> names;
  std::vector<int> parents;
  for (int b = 0; b < s.bone_count(); ++b) {
    names.push_back(s.bone_name(b));
    parents.push_back(s.bone_parent(b));
  }
  // _build copies local rotations and positions by bone name, and these mean the same pose only
  // when the bones hang under the same parents.
  if (!Meshy::same_rig(names, parents, standard)) return nullptr;
  // The explicit move is required: root is a member of a local, which return does not move from by
  // itself.
  return std::move(res.root);
}

MoveLibrary::SourceModel* MoveLibrary::_model(const std::string& source_id) {
  auto cached = _models.find(source_id);
  // A cached entry without a root is a source that already failed; it is answered with null
  // without touching the file again.
  if (cached != _models.end()) return cached->second->root ? cached->second.get() : nullptr;
  auto& slot = _models[source_id];
  // The empty slot is stored before any check, so each early return below leaves the failure
  // cached for the rest of this build.
  slot = std::make_unique<SourceModel>();
  const Json sources = json::get_object(_manifest, "sources");
  const Json* src = json::find(sources, source_id);
  if (!src || !src->is_object()) return nullptr;
  const std::string path = json::get_str(*src, "path");
  if (path.empty()) return nullptr;
  std::optional<std::filesystem::path> file =
      path.rfind("../", 0) == 0 ? paths::developer_file(path) : paths::packaged(path);
  if (!file || !files::exists(*file)) return nullptr;
  // Captured-motion sources need developer loader scripts, which the game never runs.
  if (json::get_str(*src, "loader") != "gltf_library") return nullptr;
  const double fps = json::get_num(*src, "bake_fps", DEFAULT_BAKE_FPS);
  if (!positive_finite(fps) || fps > 1000.0) return nullptr;
  const PoseSampler* standard = _standard();
  if (!standard) return nullptr;
  slot->root = load_gltf_library(*file, fps, *standard);
  if (!slot->root) return nullptr;
  // These pointers go into the tree now owned by the slot, and stay good until build_into clears
  // the cache.
  slot->skeleton = slot->root->find_first<Skeleton>();
  slot->player = slot->root->find_first<ClipPlayer>();
  return slot.get();
}

// Fills `out` from one manifest part. On failure it adds the reason to `notes` and returns false,
// which makes _build give up the whole clip; `out` is then only partly filled.
bool MoveLibrary::_resolve(const Json& part, Part& out, std::vector<std::string>& notes) {
  const Json src = part_source(part);
  const Json& version = src["version"];
  out.source_id = json::get_str(src, "source_id");
  out.clip_name = json::get_str(src, "clip");
  SourceModel* model = _model(out.source_id);
  if (!model) {
    notes.push_back(strf("fonte %s ausente", out.source_id.c_str()));
    return false;
  }
  std::shared_ptr<Clip> clip = model->player->get_animation(out.clip_name);
  if (!clip) {
    notes.push_back(strf("clipe %s ausente em %s", out.clip_name.c_str(), out.source_id.c_str()));
    return false;
  }
  out.clip = clip;
  out.skeleton = model->skeleton;
  const double length = clip->length;
  const Json* from = json::find(part, "from");
  const Json* to = json::find(part, "to");
  // "end" stands for the clip's length. A missing "from" is 0 and a missing "to" is the length, so
  // a part with neither takes the whole clip; "from": "end" with "to": 0 plays it in reverse.
  out.from = from && from->is_string() && from->get<std::string>() == "end" ? length
                                                                          : time_of(from ? *from : Json(0.0), version, 0.0);
  out.to = to && to->is_string() && to->get<std::string>() == "end" ? length
                                                                  : time_of(to ? *to : Json(length), version, length);
  const Json sources = json::get_object(_manifest, "sources");
  const Json source = json::get_object(sources, out.source_id);
  out.origin = json::get_str(source, "origin", out.source_id);
  // Explicit beats stretch or squeeze the cut to that length. With from equal to to they hold one
  // pose, since _build then samples the same time for every key.
  if (const Json* beats = json::find(part, "beats")) {
    out.beats = json::is_number(*beats) ? json::as_num(*beats) : 0.0;
    if (!positive_finite(out.beats)) {
      notes.push_back(strf("batidas inválidas em %s:%s", out.source_id.c_str(), out.clip_name.c_str()));
      return false;
    }
  } else {
    out.beats = std::fabs(out.to - out.from);
    // Source time counts as beats unless the unit is "seconds": at 95 bpm a cut of 3 seconds lasts
    // 3 * 95 / 60 = 4.75 beats.
    if (json::get_str(source, "unit", "beats") == "seconds") out.beats *= _bpm / 60.0;
  }
  // The cap bounds the frames _build allocates for a part. Unlike explicit beats, a derived length
  // of zero is accepted here and yields two frames of the same pose.
  if (!std::isfinite(out.from) || !std::isfinite(out.to) || !std::isfinite(out.beats) || out.beats > 1e5) {
    notes.push_back(strf("batidas inválidas em %s:%s", out.source_id.c_str(), out.clip_name.c_str()));
    return false;
  }
  return true;
}

std::vector<double> MoveLibrary::source_key_times(const Clip& clip, double from, double to) {
  const double lo = std::min(from, to), hi = std::max(from, to);
  // Both ends of the cut are sample times even where the source has no key. Snapping lets the set
  // merge nearly equal times from different tracks.
  std::set<double> times = {snapped(lo, 0.00001), snapped(hi, 0.00001)};
  for (const Track& t : clip.tracks()) {
    if (t.type() != TrackType::rotation) continue;
    for (std::size_t k = 0; k < t.key_count(); ++k) {
      const double kt = t.key_time(k);
      // Keys within 0.0001 of an end are skipped so that the end is not doubled. With keys at 0,
      // 0.5 and 1, a cut from 0.25 to 1 gives 0.25, 0.5, 1.
      if (kt > lo + 0.0001 && kt < hi - 0.0001) times.insert(snapped(kt, 0.00001));
    }
  }
  std::vector<double> out(times.begin(), times.end());
  // Playing order follows from and to, so a reversed cut gives descending times.
  if (to < from) std::reverse(out.begin(), out.end());
  return out;
}

// --- frames ----------------------------------------------------------------------------------

namespace {

Xform to_xform(const FrameBone& b) { return Xform::from(b.rotation, b.position); }

// Normalised because the rotation comes out of transform products, and _build writes it into the
// keys unchanged.
FrameBone from_xform(const Xform& x) { return {glm::normalize(x.rotation()), x.origin}; }

glm::quat yaw_turn(float radians) { return glm::angleAxis(radians, glm::vec3(0.0f, 1.0f, 0.0f)); }

// One frame of a source clip at a time: every bone's local rotation and position, from the clip's
// tracks or the source skeleton's rest (the target's rest for a bone the source lacks).
std::vector<FrameBone> sample_frame(const Clip& clip, const std::vector<std::pair<int, int>>& tracks,
                                    const std::vector<FrameBone>& rests, double t) {
  // Each pair in `tracks` holds the rotation track and the position track of one bone; a negative
  // index means no such track, and the rest value stays.
  std::vector<FrameBone> out = rests;
  for (std::size_t b = 0; b < out.size(); ++b) {
    if (tracks[b].first >= 0) out[b].rotation = clip.rotation_at(std::size_t(tracks[b].first), t);
    if (tracks[b].second >= 0) out[b].position = clip.vec3_at(std::size_t(tracks[b].second), t);
  }
  return out;
}

// Joins `next` onto `frames`: the next part continues from the last frame's world hips (root *
// hips) on the ground and in heading. Its first frame is dropped; every other frame's root is
// turned and moved by that alignment, and frames 1 to JOIN_KEYS ease in from the last frame by
// smoothstep(i / (JOIN_KEYS + 1)): other bones' rotations slerped, the world hips interpolated.
void join_frames(ClipFrames& frames, std::vector<std::vector<FrameBone>>& next, int root, int hips) {
  if (next.empty()) return;
  // The first part goes in whole and unaligned. Without root or hips there is nothing to align by,
  // so a later part is only appended, still without its first frame, which would share the time of
  // the last one.
  if (frames.frames.empty() || root < 0 || hips < 0) {
    for (std::size_t i = frames.frames.empty() ? 0 : 1; i < next.size(); ++i) frames.frames.push_back(std::move(next[i]));
    return;
  }
  const std::vector<FrameBone> last = frames.frames.back();
  const Xform old_hips = to_xform(last[std::size_t(root)]) * to_xform(last[std::size_t(hips)]);
  const Xform new_hips = to_xform(next[0][std::size_t(root)]) * to_xform(next[0][std::size_t(hips)]);
  const float yaw = heading(old_hips) - heading(new_hips);
  const glm::quat turn = yaw_turn(yaw);
  // Turning about the origin also carries the hips around it, so the shift must be taken from the
  // turned position. With old hips at (2, 1, 0), new hips at (1, 1, 0) and a quarter turn, moved
  // is (0, 1, -1) and the shift (2, 0, 1). Height is left alone.
  const glm::vec3 moved = turn * new_hips.origin;
  const Xform align = Xform::translation({old_hips.origin.x - moved.x, 0.0f, old_hips.origin.z - moved.z}) *
                      Xform::from(turn);
  for (std::size_t i = 1; i < next.size(); ++i) {
    std::vector<FrameBone>& f = next[i];
    f[std::size_t(root)] = from_xform(align * to_xform(f[std::size_t(root)]));
    if (i <= std::size_t(MoveLibrary::JOIN_KEYS)) {
      // Dividing by JOIN_KEYS + 1 keeps the weight strictly between 0 and 1 over the eased frames.
      // If JOIN_KEYS were 3, the steps 0.25, 0.5 and 0.75 would weigh about 0.16, 0.5 and 0.84,
      // and frame 4 would be the first one untouched.
      const float w = float(smoothstep(double(i) / double(MoveLibrary::JOIN_KEYS + 1)));
      for (std::size_t b = 0; b < f.size(); ++b) {
        // Root keeps its aligned path, and hips are eased below in world space; slerping them here
        // as well would blend them twice.
        if (int(b) == root || int(b) == hips) continue;
        f[b].rotation = glm::normalize(glm::slerp(last[b].rotation, f[b].rotation, w));
      }
      const Xform root_x = to_xform(f[std::size_t(root)]);
      const Xform world = root_x * to_xform(f[std::size_t(hips)]);
      const Xform eased = Xform::from(glm::normalize(glm::slerp(old_hips.rotation(), world.rotation(), w)),
                                      glm::mix(old_hips.origin, world.origin, w));
      // The eased world pose is expressed relative to the aligned root, so the hips alone absorb
      // the correction.
      f[std::size_t(hips)] = from_xform(root_x.affine_inverse() * eased);
    }
    frames.frames.push_back(std::move(f));
  }
}

}  // namespace

void MoveLibrary::extract_root_motion(ClipFrames& frames) {
  const int root = frames.find("root"), hips = frames.find("hips");
  if (root < 0 || hips < 0) return;
  for (auto& f : frames.frames) {
    // The world hips must be taken before the root is overwritten, since the new hips are derived
    // from them. Their product with the new root stays the same: world hips at (1, 0.9, 2) give a
    // root at (1, 0, 2) and local hips at (0, 0.9, 0).
    const Xform world = to_xform(f[std::size_t(root)]) * to_xform(f[std::size_t(hips)]);
    const Xform new_root = Xform::from(yaw_turn(heading(world)), {world.origin.x, 0.0f, world.origin.z});
    f[std::size_t(root)] = from_xform(new_root);
    f[std::size_t(hips)] = from_xform(new_root.affine_inverse() * world);
  }
}

// --- build -----------------------------------------------------------------------------------

std::shared_ptr<Clip> MoveLibrary::_build(const std::string& id, const Json& spec, const std::vector<std::string>& bones,
                                          const std::string& base, std::vector<std::string>& notes,
                                          std::vector<std::string>& origins) {
  const Json parts = json::get_array(spec, "parts");
  if (parts.empty()) return nullptr;
  std::vector<Part> resolved;
  for (const Json& p : parts) {
    Part part;
    if (!_resolve(p, part, notes)) return nullptr;
    resolved.push_back(std::move(part));
  }
  // Exact keys reuse the key times of one source clip, so they apply only to a clip of a single
  // part; with more parts the flag is ignored and the even grid is used.
  const bool exact = json::get_bool(spec, "exact_keys") && resolved.size() == 1;
  // A cut without duration would make the span below a zero divisor.
  if (exact && resolved[0].from == resolved[0].to) {
    notes.push_back(strf("chaves exatas sem duração em %s:%s", resolved[0].source_id.c_str(), resolved[0].clip_name.c_str()));
    return nullptr;
  }

  ClipFrames frames;
  frames.bones = bones;
  const int root = frames.find("root"), hips = frames.find("hips");
  std::vector<double> exact_times;
  for (const Part& part : resolved) {
    // Tracks and rests of the built bones in this source.
    std::vector<std::pair<int, int>> tracks;
    std::vector<FrameBone> rests;
    for (const std::string& bone : bones) {
      tracks.emplace_back(part.clip->find_bone_track(bone, TrackType::rotation),
                          part.clip->find_bone_track(bone, TrackType::position));
      const int sb = part.skeleton->find_bone(bone);
      rests.push_back(sb >= 0 ? FrameBone{part.skeleton->bone_rest_pose(sb).rotation, part.skeleton->bone_rest_pose(sb).position}
                              : FrameBone{});
    }
    std::vector<double> times;
    if (exact) {
      times = source_key_times(*part.clip, part.from, part.to);
      const double span = std::fabs(part.to - part.from);
      // Maps source time to beats from the start of the cut: from 2 to 4 over 8 beats, a key at
      // 2.5 lands on 0.5 * 8 / 2 = 2. The absolute value makes a reversed cut count up from 0 too.
      for (double t : times) exact_times.push_back(std::fabs(t - part.from) * part.beats / span);
    } else {
      // The length is rounded to whole key steps, with at least one: at 30 keys per beat, 2 beats
      // give 60 steps and 61 frames, and 0.51 beats give 15 steps, which is 0.5 beats in the
      // result.
      const long n = std::max(1L, std::lround(part.beats * _keys_per_beat));
      for (long i = 0; i <= n; ++i) times.push_back(part.from + (part.to - part.from) * double(i) / double(n));
    }
    std::vector<std::vector<FrameBone>> cut;
    cut.reserve(times.size());
    for (double t : times) cut.push_back(sample_frame(*part.clip, tracks, rests, t));
    // Joining drops the first frame of each later part, so the lengths add up: two parts of 61
    // frames make 121, whose last key stands at step 120.
    join_frames(frames, cut, root, hips);
    notes.push_back(strf("%s:%s[%.2f→%.2f]=%.2fb", part.source_id.c_str(), part.clip_name.c_str(), part.from, part.to,
                         part.beats));
    if (std::find(origins.begin(), origins.end(), part.origin) == origins.end()) origins.push_back(part.origin);
  }

  // Runs after the joins, which still move the hips relative to the root; extracting now puts the
  // root under the final, eased hips.
  if (json::get_str(spec, "root_motion") == "extract") extract_root_motion(frames);
  const std::string hand = json::get_str(spec, "hand_alignment", "off");
  if (hand != "off" && VurHandCorrection::apply_to_frames(frames, hand) > 0) notes.push_back(strf("mãos:%s", hand.c_str()));

  const double step = 1.0 / double(_keys_per_beat);
  // The exact times fit only while there is one for every frame; otherwise keys fall on the even
  // grid.
  const bool timed = exact && exact_times.size() == frames.size();
  auto time_of_key = [&](std::size_t i) { return timed ? exact_times[i] : double(i) * step; };
  // The clip ends on its last key. Times are in beats, so the step is a fraction of a beat.
  auto clip = std::make_shared<Clip>(id, frames.size() ? time_of_key(frames.size() - 1) : 0.0);
  clip->step = step;
  for (std::size_t b = 0; b < bones.size(); ++b) {
    std::size_t rt = clip->add_track(TrackType::rotation, base + bones[b]);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const glm::quat& q = frames.frames[i][b].rotation;
      clip->track(rt).append_key(time_of_key(i), glm::vec4(q.x, q.y, q.z, q.w));
    }
    // Other bones get rotation keys only, so no source offsets for them enter the clip.
    if (std::find(TRANSLATED.begin(), TRANSLATED.end(), bones[b]) == TRANSLATED.end()) continue;
    std::size_t pt = clip->add_track(TrackType::position, base + bones[b]);
    for (std::size_t i = 0; i < frames.size(); ++i)
      clip->track(pt).append_key(time_of_key(i), glm::vec4(frames.frames[i][b].position, 0.0f));
  }
  return clip;
}

// Rebuilds every clip of the manifest into the player's library and returns the stored report,
// which the next call overwrites.
const BuildReport& MoveLibrary::build_into(ClipPlayer& player, const Skeleton& skeleton) {
  _report = BuildReport();
  std::shared_ptr<ClipLibrary> library = player.default_library();
  if (!library) {
    library = std::make_shared<ClipLibrary>();
    player.set_default_library(library);
  }
  const Node* root = player.root();
  const std::string base = (root ? root->path_to(&skeleton) : std::string(".")) + ":";
  std::vector<std::string> bones;
  // Extra bones are left out, so the built clips carry no tracks for them.
  for (int b = 0; b < skeleton.bone_count(); ++b)
    if (!RigHelpers::is_extra(skeleton.bone_name(b))) bones.push_back(skeleton.bone_name(b));

  const Json clips = json::get_object(_manifest, "clips");
  // Only ids in the top-level "clips" are built. A set version can replace the description of such
  // an id through spec_for, but an id found only in a set is not visited.
  for (auto it = clips.begin(); it != clips.end(); ++it) {
    const std::string& id = it.key();
    const Json spec = spec_for(id);
    std::vector<std::string> notes, origins;
    ClipBuildReport entry;
    if (auto clip = _build(id, spec, bones, base, notes, origins)) {
      clip->set_meta(ORIGIN_META, Json{{"id", id}, {"status", "built"}, {"origins", origins}});
      library->remove(id);
      library->add(id, clip);
      entry.status = "built";
      entry.detail = join(notes, ", ");
      entry.origins = origins;
      entry.avatar_ready = json::get_bool(spec, "avatar_ready");
    } else {
      const std::string fallback = json::get_str(spec, "fallback");
      // The fallback is looked up in the library as it stands now, so it may be a clip built
      // earlier in this loop; manifest order therefore matters.
      std::shared_ptr<Clip> source = fallback.empty() ? nullptr : library->get(fallback);
      if (source) {
        // Copied so that the new name and metadata do not reach the fallback clip itself. When the
        // fallback is the id itself, the copy takes the original's place with the same motion.
        auto copy = source->deep_copy();
        copy->name = id;
        copy->set_meta(ORIGIN_META, Json{{"id", id}, {"status", "fallback"}, {"fallback", fallback}});
        library->remove(id);
        library->add(id, copy);
        entry.status = "fallback";
        entry.fallback = fallback;
        entry.detail = join(notes, ", ") + "; " +
                       (fallback == id ? std::string("mantém o clipe procedural") : strf("usa %s", fallback.c_str()));
      } else {
        // The library is not touched here, so a clip already stored under this id stays.
        entry.status = "missing";
        entry.detail = join(notes, ", ");
      }
    }
    _report.set(id, std::move(entry));
  }
  // No Part is alive any more, so the models can go. Another build loads its sources again.
  _models.clear();
  return _report;
}

}  // namespace zel
