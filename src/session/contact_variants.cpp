/*
 * Plays one scripted session once per variant and measures how the dancer's body meets the floor
 * in each. compare loads the chapter, builds a manifest for each variant and passes it to
 * run_variant, where a BodySampler records the body at each skeleton update while the harness
 * plays. summarize reduces one run to figures, and compare_runs sets the runs side by side with A
 * as the reference for floor contact. B changes clip names in the manifest, while C keeps A's
 * manifest and adds a contact configuration. Runs are matched by frame index, so they must share
 * script, end beat and tempo.
 */
#include "session/contact_variants.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "dancer/contact_adaptation.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/anim/skeleton.hpp"
#include "rules/chapter_animation_catalog.hpp"
#include "rules/chapter_engine_adapter.hpp"
#include "rules/contact_plan.hpp"

namespace zel {

// Rows rise in their first number. Repeated families change one input at a time: footwork with and
// without "mod_b", power and toprock with "neutral" and "down".
const HarnessScript ContactVariants::SEQUENCE = {
    {1.9, "toprock", "", "neutral"},   {6.0, "footwork", "", "neutral"}, {10.0, "footwork", "mod_b", "neutral"},
    {12.5, "freeze", "", "neutral"},   {19.0, "power", "", "neutral"},   {25.0, "power", "", "down"},
    {28.0, "toprock", "", "down"},
};

// The order matters: BodySampler keeps a list parallel to this table and writes each frame's
// regions in the same order. The region names are also the keys by which compare_runs finds the
// heights.
const std::vector<std::pair<std::string, std::vector<std::string>>> ContactVariants::REGION_BONES = {
    {"mão_e", {"hand.L"}},
    {"mão_d", {"hand.R"}},
    {"pé_e", {"foot.L"}},
    {"pé_d", {"foot.R"}},
    {"costas", {"spine", "chest"}},
    {"ombro_e", {"shoulder.L", "upper_arm.L"}},
    {"ombro_d", {"shoulder.R", "upper_arm.R"}},
    {"cabeça", {"neck", "head"}},
    {"cotovelo_e", {"forearm.L"}},
    {"cotovelo_d", {"forearm.R"}},
    {"joelho_e", {"shin.L"}},
    {"joelho_d", {"shin.R"}},
};

// Each pair names the two joints at the ends of one limb segment. The distance between them should
// stay constant in a rigid skeleton, so a change in it shows stretching.
const std::vector<std::pair<std::string, std::string>> ContactVariants::SEGMENTS = {
    {"thigh.L", "shin.L"},         {"shin.L", "foot.L"},          {"thigh.R", "shin.R"},
    {"shin.R", "foot.R"},          {"upper_arm.L", "forearm.L"},  {"forearm.L", "hand.L"},
    {"upper_arm.R", "forearm.R"},  {"forearm.R", "hand.R"},
};

// --- records ------------------------------------------------------------------------------------

Json SampledFrame::Part::to_json() const {
  return Json{{"part", part}, {"surface_y", surface_y}, {"want", want}, {"pin", pin}, {"guard", guard}, {"mode", mode}};
}

static Json parts_json(const std::vector<SampledFrame::Part>& parts) {
  Json out = Json::array();
  for (const SampledFrame::Part& p : parts) out.push_back(p.to_json());
  return out;
}

// The first region is accepted whatever its height, so the result is empty only when the frame has
// no regions. On a tie the earlier region stays.
std::string SampledFrame::lowest() const {
  std::string best;
  double low = std::numeric_limits<double>::infinity();
  for (const auto& [region, y] : regions) {
    if (best.empty() || y < low) {
      best = region;
      low = y;
    }
  }
  return best;
}

Json SampledFrame::to_json() const {
  Json r = Json::object();
  for (const auto& [region, y] : regions) r[region] = y;
  Json l = Json::object();
  for (const auto& [key, d] : lengths) l[key] = d;
  return Json{{"beat", beat}, {"regions", r}, {"floor", floor}, {"hips_y", hips_y}, {"lengths", l},
              {"lift", lift}, {"us", us},     {"parts", parts_json(parts)}};
}

static Json rows_json(const std::vector<SwitchRow>& rows) {
  Json out = Json::array();
  for (const SwitchRow& r : rows) out.push_back(r.to_json());
  return out;
}

Json VariantRun::to_json() const {
  Json f = Json::array();
  for (const SampledFrame& s : frames) f.push_back(s.to_json());
  Json out{{"frames", f},   {"switches", rows_json(switches)}, {"max_steps", max_steps}, {"moves", moves},
           {"commands", commands}, {"library", library},    {"missing", missing},     {"avatar", avatar},
           {"bpm", bpm}};
  // The key exists only when there is an error, so readers can test for its presence.
  if (!error.empty()) out["error"] = error;
  return out;
}

// --- manifests and plans ------------------------------------------------------------------------

static void append_floor_suffix(Json& clips) {
  // Edits the clip names in place. Entries that do not have the expected shape are skipped and
  // stay as they were, without an error.
  if (!clips.is_object()) return;
  for (auto& [id, clip_entry] : clips.items()) {
    (void)id;
    if (!clip_entry.is_object()) continue;
    auto parts = clip_entry.find("parts");
    if (parts == clip_entry.end() || !parts->is_array()) continue;
    for (Json& part : *parts) {
      if (!part.is_object()) continue;
      auto clip = part.find("clip");
      // an unbound part has no source clip to take the floor-corrected version of
      if (clip != part.end() && clip->is_string() && !clip->get<std::string>().empty())
        *clip = clip->get<std::string>() + std::string(ContactVariants::FLOOR_SUFFIX);
    }
  }
}

Json ContactVariants::manifest_for(const ChapterAnimationCatalog& catalog, const Json& binding, double bpm,
                                   std::string_view variant, const Json& options) {
  Json manifest = ChapterEngineAdapter::manifest_data(catalog, binding, bpm, options);
  // A and C play the same manifest, so differences between them do not come from the choice of
  // clips.
  if (variant != "B") return manifest;
  if (auto clips = manifest.find("clips"); clips != manifest.end()) append_floor_suffix(*clips);
  // Clips are also listed per version inside each set, apart from the top-level list. Both places
  // need the suffix, or a version would still name the uncorrected clip.
  if (auto sets = manifest.find("sets"); sets != manifest.end() && sets->is_object()) {
    for (auto& [set_id, set] : sets->items()) {
      (void)set_id;
      // The end iterator stands in for a set that is not an object, so one test below rejects
      // every unusable shape.
      auto versions = set.is_object() ? set.find("versions") : set.end();
      if (!set.is_object() || versions == set.end() || !versions->is_object()) continue;
      for (auto& [version_id, version] : versions->items()) {
        (void)version_id;
        if (!version.is_object()) continue;
        if (auto clips = version.find("clips"); clips != version.end()) append_floor_suffix(*clips);
      }
    }
  }
  return manifest;
}

Json ContactVariants::contact_plan(const ChapterAnimationCatalog& catalog, const std::string& private_plan_path) {
  Json plan = ContactPlan::from_catalog(catalog);
  // Without a private plan the catalog's plan is used alone. compare does not call this method; it
  // takes a finished plan as an argument.
  if (private_plan_path.empty()) return plan;
  return ContactPlan::merge(plan, ContactPlan::load_private(private_plan_path));
}

// --- one run --------------------------------------------------------------------------------------

namespace {

// Samples the dancer's body after every modifier pass of its skeleton.
class BodySampler {
 public:
  // Without a skeleton or a pose sampler nothing is connected and frames stays empty. The dancer
  // is held by reference and must outlive this object.
  explicit BodySampler(DancerAnimator& dancer) : _dancer(dancer), _sampler(dancer.sampler()) {
    Skeleton* skeleton = dancer.skeleton();
    if (!skeleton || !_sampler) return;
    _pose = Pose(_sampler->bones());
    // Entry i here belongs to entry i of _pose, since both follow the sampler's bone list.
    // _capture relies on this to copy poses by index.
    for (const std::string& name : _sampler->bone_names()) _bones.push_back(skeleton->find_bone(name));
    for (const auto& [region, bones] : ContactVariants::REGION_BONES) {
      (void)region;
      std::vector<std::string> have;
      for (const std::string& b : bones)
        if (_sampler->mesh_points().find(b)) have.push_back(b);
      _region_bones.push_back(std::move(have));
    }
    // The callback keeps a pointer to this object, so the object must not be moved while
    // connected. run_variant holds it through a unique_ptr.
    _updated = skeleton->updated.connect([this] { _capture(); });
  }

  std::vector<SampledFrame> frames;

 private:
  void _capture() {
    const Skeleton* skeleton = _dancer.skeleton();
    if (!skeleton) return;
    for (std::size_t i = 0; i < _bones.size(); ++i)
      _pose[i] = _bones[i] >= 0 ? skeleton->bone_global_pose(_bones[i]) : Xform();
    SampledFrame f;
    f.regions.reserve(ContactVariants::REGION_BONES.size());
    f.floor = std::numeric_limits<double>::infinity();
    for (std::size_t r = 0; r < ContactVariants::REGION_BONES.size(); ++r) {
      // A region with no points, or with a result that is not finite, gets the NO_POINTS marker
      // instead of being dropped, so each frame lists all regions.
      double y = _region_bones[r].empty() ? SampledFrame::NO_POINTS : _sampler->mesh_lowest_of(_pose, _region_bones[r]);
      if (!std::isfinite(y)) y = SampledFrame::NO_POINTS;
      f.regions.emplace_back(ContactVariants::REGION_BONES[r].first, y);
      f.floor = std::min(f.floor, y);
    }
    if (const Xform* hips = _pose.find("hips")) f.hips_y = hips->origin.y;
    for (const auto& [a, b] : ContactVariants::SEGMENTS) {
      const Xform* xa = _pose.find(a);
      const Xform* xb = _pose.find(b);
      // A segment is recorded only when both joints exist, so lengths can hold fewer entries than
      // SEGMENTS; summarize therefore looks them up by key.
      if (xa && xb) f.lengths.emplace_back(a + ">" + b, double(glm::distance(xa->origin, xb->origin)));
    }
    // When the adaptation is off or has no report, lift, time and parts keep the defaults of
    // SampledFrame.
    if (_dancer.is_contact_adaptation_enabled()) {
      const ContactReport& report = _dancer.contact_report();
      if (report.present) {
        f.lift = report.lift;
        f.us = double(report.us);
        for (const ContactPartEntry& p : report.parts)
          f.parts.push_back({p.name, p.surface_y, p.need_m, p.pin, p.guard, p.mode});
      }
    }
    frames.push_back(std::move(f));
  }

  DancerAnimator& _dancer;
  std::shared_ptr<PoseSampler> _sampler;
  Pose _pose;
  std::vector<int> _bones;
  std::vector<std::vector<std::string>> _region_bones;
  // Declared last so that it is destroyed first: the callback is disconnected before the vectors
  // it writes to are gone.
  ScopedConnection _updated;
};

}  // namespace

VariantRun ContactVariants::run_variant(const Json& manifest, const Json& graph_data, const Json& contact,
                                        const std::string& avatar_mode, const HarnessScript& script,
                                        double end_beat, double bpm, SceneTree* tree) {
  GameplayHarness::Options options;
  // The file paths are cleared because the manifest and the graph are handed over as data below.
  options.manifest_path.clear();
  options.avatar_mode = avatar_mode;
  options.catalog_path.clear();
  options.graph_data = graph_data;
  options.manifest_data = manifest;
  options.bpm = bpm;
  GameplayHarness harness(std::move(options), tree);
  VariantRun run;
  run.bpm = bpm;
  // An error is recorded but does not end the run here. Without a dancer the result simply has no
  // frames, which summarize reports as a count of 0.
  run.error = harness.status.error;
  if (harness.dancer) {
    // Set before the harness runs, so the adaptation applies from the first played frame. A
    // contact object that yields no configuration leaves the dancer as it is.
    if (auto config = ContactAdaptationConfig::from_json(contact)) harness.dancer->set_contact_adaptation(*config);
  }
  // Connected just before the run, so skeleton updates made while the harness was being built are
  // not recorded.
  std::unique_ptr<BodySampler> sampler = harness.dancer ? std::make_unique<BodySampler>(*harness.dancer) : nullptr;
  harness.run(script, end_beat);

  if (sampler) {
    // The skeleton's signal carries no beat, so sample i takes the beat of harness frame i.
    // Surplus entries on either side are dropped: 1201 samples against 1200 harness frames leave
    // 1200.
    const std::size_t n = std::min(sampler->frames.size(), harness.frames.size());
    run.frames.assign(std::make_move_iterator(sampler->frames.begin()),
                      std::make_move_iterator(sampler->frames.begin() + std::ptrdiff_t(n)));
    for (std::size_t i = 0; i < n; ++i) run.frames[i].beat = harness.frames[i].beat;
  }
  run.switches = harness.switch_report();
  run.max_steps = harness.max_steps_json();
  run.moves = harness.moves_played();
  for (const Ref<CommandEvent>& c : harness.commands)
    if (c) run.commands.push_back(c->to_json());
  if (harness.dancer) {
    run.library = harness.dancer->library_report.to_json();
    run.missing = harness.dancer->missing_animations;
    run.avatar = harness.dancer->avatar;
  }
  // The sampler refers to the dancer and listens to its skeleton, so it has to go before the
  // dancer is freed. The library report and avatar above are likewise read while the dancer
  // exists.
  sampler.reset();
  harness.free_dancer();
  return run;
}

// --- summaries --------------------------------------------------------------------------------------

Json ContactVariants::summarize(const VariantRun& run) {
  const std::vector<SampledFrame>& frames = run.frames;
  // The other figures are absent in this case, so readers must check the count first. The code
  // below relies on at least one frame for its means.
  if (frames.empty()) return Json{{"frames", 0}};
  const double bpm = run.bpm > 0.0 && std::isfinite(run.bpm) ? run.bpm : 95.0;
  const std::size_t n = frames.size();

  // A switch between moves can shift the pose abruptly. Frames this close to one are marked so
  // that the hip maxima describe the motion within moves.
  auto near_switch = [&](double beat) {
    for (const SwitchRow& s : run.switches)
      if (std::abs(beat - s.beat) <= NEAR_SWITCH_BEATS) return true;
    return false;
  };
  std::vector<bool> near(n);
  std::vector<double> dt(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    near[i] = near_switch(frames[i].beat);
    // Converts beats to seconds: at 95 bpm, 0.0264 beats are about 0.0167 s. The minimum of 0.001
    // beats prevents a division by zero when two frames share a beat. dt[0] stays 0 and is not
    // used as a divisor, since the loops that divide start at 1.
    if (i > 0) dt[i] = std::max(frames[i].beat - frames[i - 1].beat, 0.001) * 60.0 / bpm;
  }

  double floor_min = std::numeric_limits<double>::infinity();
  double floor_sum = 0.0;
  int below = 0;
  for (const SampledFrame& f : frames) {
    floor_min = std::min(floor_min, f.floor);
    floor_sum += f.floor;
    // CONTACT_M is a depth here, hence the minus sign: a frame counts when its lowest point lies
    // further than that under the floor.
    if (f.floor < -CONTACT_M) ++below;
  }

  // hips: speed away from switches, acceleration where neither frame is near one
  double speed_max = 0.0, accel_max = 0.0;
  std::vector<double> hips_v(n, 0.0);
  for (std::size_t i = 1; i < n; ++i) {
    hips_v[i] = (frames[i].hips_y - frames[i - 1].hips_y) / dt[i];
    if (!near[i]) speed_max = std::max(speed_max, std::abs(hips_v[i]));
    // Starts at frame 2 because hips_v[0] is a placeholder, not a measured speed. Heights of 0.90,
    // 0.91 and 0.93 m at 0.02 s per frame give speeds of 0.5 and 1.0 m/s and an acceleration of 25
    // m/s².
    if (i >= 2 && !near[i] && !near[i - 1]) accel_max = std::max(accel_max, std::abs(hips_v[i] - hips_v[i - 1]) / dt[i]);
  }

  // limb lengths against the first frame that had each
  std::vector<std::pair<std::string, double>> first;
  double drift = 0.0;
  for (const SampledFrame& f : frames) {
    for (const auto& entry : f.lengths) {
      const auto& key = entry.first;
      const double len = entry.second;
      // The first length seen for a segment is its reference, even if the segment appears only in
      // a later frame. The drift is the largest single deviation, not a sum: 0.420 m followed by
      // 0.423 m gives 0.003.
      auto it = std::find_if(first.begin(), first.end(), [&](const auto& e) { return e.first == key; });
      if (it == first.end())
        first.emplace_back(key, len);
      else
        drift = std::max(drift, std::abs(len - it->second));
    }
  }

  // the adaptation's lift
  double lift_max = 0.0, lift_sum = 0.0, lift_speed_max = 0.0, lift_accel_max = 0.0, prev_speed = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    lift_max = std::max(lift_max, frames[i].lift);
    lift_sum += frames[i].lift;
    // Frames near a switch count here, unlike for the hips, so a lift that jumps at a seam shows
    // up. A rise from 0 to 0.02 m in 0.02 s is a speed of 1 m/s and, from rest, an acceleration of
    // 50 m/s².
    const double speed = (frames[i].lift - frames[i - 1].lift) / dt[i];
    lift_speed_max = std::max(lift_speed_max, std::abs(speed));
    lift_accel_max = std::max(lift_accel_max, std::abs(speed - prev_speed) / dt[i]);
    prev_speed = speed;
  }

  double us_sum = 0.0, us_max = 0.0;
  for (const SampledFrame& f : frames) {
    us_sum += f.us;
    us_max = std::max(us_max, f.us);
  }

  return Json{
      {"frames", n},
      {"floor_min", snap(floor_min, 0.0001)},
      {"frames_below_1cm", below},
      {"floor_mean", snap(floor_sum / double(n), 0.0001)},
      {"hips_vertical_speed_max", snap(speed_max, 0.001)},
      {"hips_vertical_accel_max", snap(accel_max, 0.01)},
      {"limb_length_drift_max", snap(drift, 0.000001)},
      {"lift",
       {{"max", snap(lift_max, 0.0001)},
        {"mean", snap(lift_sum / double(n), 0.0001)},
        {"speed_max", snap(lift_speed_max, 0.001)},
        {"accel_max", snap(lift_accel_max, 0.01)}}},
      {"contact_us_mean", snap(us_sum / double(n), 1.0)},
      {"contact_us_max", snap(us_max, 1.0)},
      {"switches", rows_json(run.switches)},
      {"max_steps", run.max_steps},
      {"moves", run.moves},
      {"avatar", run.avatar},
  };
}

Json ContactVariants::compare_runs(const std::map<std::string, VariantRun>& runs) {
  Json floor_by_region = Json::object(), float_max = Json::object(), floating = Json::object();
  Json float_worst = Json::object(), pen_worst = Json::object(), seams = Json::object();
  const auto a_it = runs.find("A");
  // Without a run A there is no contact reference: the floating figures are then 0, while region
  // heights, penetration and seams are still filled in.
  const std::vector<SampledFrame>* a = a_it != runs.end() ? &a_it->second.frames : nullptr;

  for (std::string_view name : VARIANTS) {
    const auto it = runs.find(std::string(name));
    // A variant that was not run is left out of each table instead of appearing with empty values.
    if (it == runs.end()) continue;
    const std::string key(name);
    const VariantRun& run = it->second;
    const std::vector<SampledFrame>& frames = run.frames;

    Json regions = Json::object();
    for (const auto& [region, bones] : REGION_BONES) {
      (void)bones;
      double low = std::numeric_limits<double>::infinity();
      for (const SampledFrame& f : frames)
        for (const auto& [r, y] : f.regions)
          if (r == region) low = std::min(low, y);
      // JSON has no infinity, so a region that no frame supplied becomes null.
      regions[region] = std::isfinite(low) ? Json(low) : Json(nullptr);
    }
    floor_by_region[key] = regions;

    double fmax = -std::numeric_limits<double>::infinity();
    std::vector<std::size_t> floats;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // Only frames in which A's body is at the floor are judged, so a jump in the choreography is
      // not taken for floating. The index test covers a run that has more frames than A.
      if (!a || i >= a->size() || (*a)[i].floor > CONTACT_FLOOR_M) continue;
      fmax = std::max(fmax, frames[i].floor);
      if (frames[i].floor > FLOAT_M) floats.push_back(i);
    }
    // Starting from minus infinity lets the maximum be negative when the body stays under the
    // floor; 0 is reported when no frame could be judged.
    float_max[key] = std::isfinite(fmax) ? snap(fmax, 0.0001) : 0.0;
    floating[key] = floats.size();

    // Sorts indices rather than frames, so the same index still finds A's frame below. The stable
    // sort keeps frames of equal height in time order.
    std::stable_sort(floats.begin(), floats.end(),
                     [&](std::size_t x, std::size_t y) { return frames[x].floor > frames[y].floor; });
    Json worst = Json::array();
    for (std::size_t k = 0; k < floats.size() && k < 5; ++k) {
      // A's frames exist here, because an index enters floats only after the check against A
      // above.
      const SampledFrame& f = frames[floats[k]];
      worst.push_back(Json{{"beat", f.beat},
                           {"floor", snap(f.floor, 0.001)},
                           {"floor_a", snap((*a)[floats[k]].floor, 0.001)},
                           {"lift", f.lift},
                           {"lowest", f.lowest()},
                           {"parts", parts_json(f.parts)}});
    }
    float_worst[key] = worst;

    std::vector<std::size_t> deep;
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i].floor < PENETRATION_M) deep.push_back(i);
    // The lowest frames come first, so the at most four entries below are the deepest ones.
    std::stable_sort(deep.begin(), deep.end(),
                     [&](std::size_t x, std::size_t y) { return frames[x].floor < frames[y].floor; });
    Json pen = Json::array();
    for (std::size_t k = 0; k < deep.size() && k < 4; ++k) {
      const SampledFrame& f = frames[deep[k]];
      pen.push_back(Json{{"beat", f.beat},
                         {"floor", snap(f.floor, 0.001)},
                         {"lift", f.lift},
                         {"lowest", f.lowest()},
                         {"parts", parts_json(f.parts)}});
    }
    pen_worst[key] = pen;

    Json s = Json::array();
    for (const SwitchRow& row : run.switches)
      s.push_back(Json{{"beat", row.beat}, {"move", row.move_id}, {"step_m", row.step_m}, {"door_gap_m", row.door_gap_m}});
    seams[key] = s;
  }
  return Json{{"floor_by_region", floor_by_region}, {"float_max_in_contact", float_max},
              {"frames_floating_over_2cm", floating}, {"float_worst", float_worst},
              {"pen_worst", pen_worst},             {"seams", seams}};
}

// --- the whole comparison -------------------------------------------------------------------------

Json ContactVariants::compare(const std::string& binding_path, const std::string& avatar_mode, const Json& plan,
                              const std::string& profile, const Json& tuning, const HarnessScript& script,
                              double end_beat, const Json& options, SceneTree* tree) {
  // Options that are not an object count as none given, so the defaults below apply.
  const Json opts = options.is_object() ? options : Json::object();
  double bpm = json::get_num(opts, "bpm", 95.0);
  // A given tempo can still be zero, negative or infinite. It is replaced here because the
  // manifest, the graph and the harness all receive this value.
  if (!(bpm > 0.0) || !std::isfinite(bpm)) bpm = 95.0;
  const std::string tempo = json::get_str(opts, "tempo", "natural");
  // Read here only to be repeated in the result; manifest_for receives the options as a whole.
  const std::string hand_alignment = json::get_str(opts, "hand_alignment", "off");

  ChapterAnimationCatalog catalog;
  const auto path = paths::packaged(CHAPTER);
  // The tests run in order, so the catalog is opened only with a path and loaded only once open.
  // If it has no error text of its own, the chapter is reported as absent.
  if (!path || !catalog.open(path->string()) || !catalog.load_all()) {
    const std::string error = catalog.error.empty() ? "capítulo ausente: " + std::string(CHAPTER) : catalog.error;
    return Json{{"ok", false}, {"error", error}};
  }

  // Binding and graph are built once and shared, so the variants differ only in their manifest and
  // contact data.
  const Json binding = ChapterEngineAdapter::load_binding(binding_path);
  const Json graph = ChapterEngineAdapter::graph_data(catalog, bpm, tempo);

  std::map<std::string, VariantRun> runs;
  Json summaries = Json::object();
  for (std::string_view variant : VARIANTS) {
    const Json manifest = manifest_for(catalog, binding, bpm, variant, opts);
    Json contact = Json::object();
    // Only C gets a contact configuration; the others pass an empty object. A plan or tuning that
    // is not an object is replaced by an empty one.
    if (variant == "C")
      contact = Json{{"profile", profile}, {"plan", plan.is_object() ? plan : Json::object()}, {"strength", 1.0},
                     {"tuning", tuning.is_object() ? tuning : Json::object()}};
    VariantRun run = run_variant(manifest, graph, contact, avatar_mode, script, end_beat, bpm, tree);
    // The summary must be made before the run is moved into the map, since the move leaves nothing
    // dependable to read.
    summaries[std::string(variant)] = summarize(run);
    runs.emplace(std::string(variant), std::move(run));
  }
  return Json{{"ok", true},
              {"avatar", avatar_mode},
              {"bpm", bpm},
              {"variants", summaries},
              {"binding", binding_path},
              {"hand_alignment", hand_alignment},
              {"comparison", compare_runs(runs)}};
}

}  // namespace zel
