#pragma once
// Floor contact adaptation: the skeleton modifier "ContactAdaptation", which each frame holds the
// body's floor regions (hands, feet, knees, elbows, shoulders, back, head) at a small clearance
// above the floor.
//
// For every region of the anatomical profile it measures the lowest point of the region's
// skinned mesh and decides how strongly to hold it:
//   - pin: inside the clip's contact windows, a region near the floor and slow is held at the
//     clearance, pulled down as well as pushed up;
//   - guard: at any time, a region sinking below the clearance is pushed up.
// The correction is shared between a filtered lift of the hips, which raises the whole body, and
// two-bone IK on the limb of each region that has a chain. What the pass did is kept in
// last_report().
//
// Set-up (the first pass after configure, retried each pass until the sampler has mesh points):
// each region's bones are its declared bones that the skeleton has, each followed by its
// descendants with mesh points that no region visited before it lists; regions left with no
// bones are dropped. Profiles therefore list regions from the extremities inward: a "back" on
// the chest listed after the hands, head and shoulders keeps only the torso.
//
// Time. The clip, its time and its length come from time_source when set, else from the first
// clip player among the descendants of the skeleton's parent node; the dancer's clips run in
// beats, so the tuning "ramp_s" acts as beats. Windows come from contact_query when set, else
// from the contact plan's list for the clip.
//
// For the dancer's set-up: make the layer, call configure() with the profile loaded from the
// configuration's "profile_path" and "profile", the dancer's pose sampler and the
// configuration's "tuning"; set strength, visualize and the plan; add it to the skeleton. Read
// last_report() (its "us" is the pass's own time in microseconds).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "dancer/anatomical_profile.hpp"
#include "dancer/contact_solver.hpp"
#include "dancer/lowest_mesh_query.hpp"
#include "engine/anim/skeleton_modifier.hpp"
#include "engine/scene/node.hpp"

namespace zel {

class ClipPlayer;
class PoseSampler;

// The dancer's floor-contact configuration. An empty record (from_json of {}) means no
// adaptation.
struct ContactAdaptationConfig {
  static constexpr std::string_view DEFAULT_PROFILE_PATH = AnatomicalProfile::DEFAULT_PATH;

  std::string profile;  // "" = the catalog's default
  std::string profile_path = std::string(DEFAULT_PROFILE_PATH);
  Json tuning = Json::object();  // overrides of the profile's tuning
  double strength = 1.0;
  bool visualize = false;
  Json plan = Json::object();  // clip -> list of contact windows
  std::optional<std::string> source;  // where the plan came from ("catalog"); informational

  // Empty for a record that is not an object or has no keys; keys of the wrong type read as
  // their defaults.
  static std::optional<ContactAdaptationConfig> from_json(const Json& record);
  Json to_json() const;
};

// A region's lowest point, collected when visualize is on.
struct ContactMarker {
  std::string part;
  double y = 0.0;  // the surface height
  glm::vec3 position{0.0f};
  double pin = 0.0;
  double guard = 0.0;
  Json to_json() const;
};

struct ContactReport {
  bool present = false;  // false until the first pass that ran
  std::string anim;      // the clip read ("" when none)
  double t_norm = 0.0;   // clip time as a fraction of its length, [0, 1)
  double lift_target = 0.0;
  double lift = 0.0;
  std::vector<ContactPartEntry> parts;  // in region order
  RegionAmounts applied;                // region -> correction wanted, for each limb moved
  std::vector<ContactMarker> markers;   // empty unless visualize
  RegionAmounts residual;               // region -> what its limb cannot absorb
  std::int64_t us = 0;                  // microseconds the pass took

  const ContactPartEntry* part(std::string_view name) const;
  // {} before the first pass.
  Json to_json() const;
};

// (clip, time, length) of the clip the body plays.
struct ContactClipTime {
  std::string clip;
  double time = 0.0;
  double length = 1.0;
};

class ContactAdaptationLayer : public SkeletonModifier {
 public:
  static constexpr std::string_view NODE_NAME = "ContactAdaptation";
  static constexpr double WEIGHT_TAU = 0.035;   // s, the pin weight's smoothing
  static constexpr double GUARD_BAND = 0.015;   // m, half width of the guard's ramp

  using ContactQuery = std::function<Json(const std::string& clip, double time, double length)>;
  using TimeSource = std::function<ContactClipTime()>;

  explicit ContactAdaptationLayer(std::string name = std::string(NODE_NAME));
  std::string_view type_name() const override { return "ContactAdaptationLayer"; }

  // Takes the profile and sampler, merges the overrides into the profile's tuning (overrides
  // win), zeroes the lift filter, sets its limits from the tuning and marks a new set-up.
  void configure(AnatomicalProfile profile, std::shared_ptr<const PoseSampler> sampler,
                 const Json& tuning_overrides = Json::object());
  // Zeroes the lift filter and forgets every region's last height and pin weight.
  void reset();
  // The last report's markers.
  const std::vector<ContactMarker>& contact_markers() const { return _report.markers; }

  const AnatomicalProfile& profile() const { return _profile; }
  const std::shared_ptr<const PoseSampler>& sampler() const { return _sampler; }
  const LiftFilter& lift_filter() const { return _filter; }

  double strength = 1.0;  // factor on every correction; <= 0 switches the pass off
  bool visualize = false;
  // Used instead of the plan when set: the windows for (clip, time, length).
  ContactQuery contact_query;
  // Used instead of the search for a clip player when set.
  TimeSource time_source;

  // Clip id -> list of windows ({"label", "parts", "start", "end"} are read).
  const Json& contact_plan() const { return _plan; }
  void set_contact_plan(Json plan);

  const ContactReport& last_report() const { return _report; }

  void process_modification(Skeleton& skeleton, double delta) override;

 private:
  struct Region {
    std::string name;
    std::vector<int> bones;
    int main = -1;
    LowestMeshQuery surface;
    bool has_chain = false;
    std::array<int, 3> chain{-1, -1, -1};
    int chain_last = -1;
    std::string chain_last_name;
    double pole = 1.0;
    // Carried from pass to pass.
    bool seen = false;
    double last_main_y = 0.0;
    double pin = 0.0;
  };
  struct Window {
    double start = 0.0, end = 0.0;
    std::vector<int> regions;
  };

  bool _set_up(const Skeleton& skeleton);
  void _read_clip_time(const Skeleton& skeleton);
  void _parse_windows(const Json& list, std::vector<Window>& out) const;
  const std::vector<Window>& _windows_for(const ContactClipTime& ct);
  void _refresh(int bone);

  AnatomicalProfile _profile;
  std::shared_ptr<const PoseSampler> _sampler;
  bool _configured = false;
  bool _needs_setup = true;
  Json _plan = Json::object();
  LiftFilter _filter;

  // Tuning, read at configure.
  double _ramp_s = 0.12, _clearance = 0.005, _gate_high = 0.1, _gate_speed = 0.9, _float_budget = 0.03,
         _pen_budget = 0.01, _float_lift_budget = 0.02;

  // Per skeleton, from the set-up.
  const Skeleton* _skeleton = nullptr;
  int _bone_count = 0;
  std::vector<std::string> _names;
  std::vector<int> _parents;
  std::vector<std::vector<int>> _subtree;  // each bone and its descendants, parents first
  int _hips = -1;
  std::vector<Region> _regions;
  std::unique_ptr<LowestMeshTrees> _trees;

  // The plan's windows for the clip read last.
  std::string _plan_clip;
  bool _plan_cached = false;
  std::vector<Window> _plan_windows;
  std::vector<Window> _query_windows;

  // The clip player found by the search, and the scene state it was found in.
  NodeHandle _player;
  std::uint64_t _player_epoch = ~std::uint64_t(0);
  const Node* _player_parent = nullptr;

  // Scratch of a pass.
  ContactClipTime _now;
  std::vector<Xform> _local, _global, _pre_lift;
  std::vector<char> _dirty;
  std::vector<int> _entry_region;
  std::vector<double> _region_weight;
  ContactReport _report;
  LiftSolve _solve;
};

}  // namespace zel
