#pragma once
// The body half of the anticipation: turns the anticipation layer's mix into a pose.
//
// On top of the animated pose it adds the prepared offsets (torso rotations, leg and arm gather
// and bend, a hips drop), keeps the hands and feet that touch the floor where the animation put
// them with two-bone inverse kinematics, and scales the whole offset down by bisection when a
// bone would sink under the floor or a locked hand or foot would slide.
//
// Space: poses are lists of bone transforms indexed by bone; locals are relative to the parent,
// globals in skeleton space (+Y up, floor y = 0), parents listed before their children.
//
// The rig data is built once by `create` and never changes; the per-frame history (end heights,
// locks, applied scale) lives in an `AnticipationRigState` its user keeps.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dancer/anticipation_layer.hpp"
#include "dancer/pose_sampler.hpp"
#include "engine/math/xform.hpp"

namespace zel {

class Clip;
class Skeleton;

using RigPose = std::vector<Xform>;

// One limb of the body, from its end back to its upper bone.
struct AnticipationLimb {
  std::string_view end;
  std::string_view upper;
  std::string_view lower;
  bool leg;
};
// The limbs in the order every visit follows.
inline constexpr std::array<AnticipationLimb, 4> LIMBS = {{
    {"foot.L", "thigh.L", "shin.L", true},
    {"foot.R", "thigh.R", "shin.R", true},
    {"hand.L", "upper_arm.L", "forearm.L", false},
    {"hand.R", "upper_arm.R", "forearm.R", false},
}};
inline constexpr std::size_t LIMB_COUNT = LIMBS.size();
// One value per limb end, in LIMBS order.
using LimbValues = std::array<float, LIMB_COUNT>;

// The sum of a mix: what the pose is built from, at scale 1.
struct AnticipationChannels {
  struct Torso {
    int bone = -1;
    glm::vec3 degrees{0.0f};  // flex, twist (spin included), side
  };
  std::vector<Torso> torso;  // first-seen order
  glm::vec2 leg{0.0f};       // gather, bend (degrees)
  glm::vec2 arm{0.0f};       // reach, bend (degrees)
  float hips_drop = 0.0f;    // metres

  void clear() {
    torso.clear();
    leg = arm = glm::vec2(0.0f);
    hips_drop = 0.0f;
  }
};

// What the modifier keeps between passes. Empty: scale 1 and no history.
struct AnticipationRigState {
  bool has_heights = false;
  LimbValues heights{};  // last height of each limb end (m)
  bool has_locks = false;
  LimbValues locks{};    // last lock of each limb end (0-1)
  bool has_scale = false;
  float scale = 1.0f;    // last applied scale

  bool empty() const { return !has_heights && !has_locks && !has_scale; }
  void forget() { *this = AnticipationRigState(); }
};

struct AnticipationRigResult {
  RigPose local;        // the resulting pose
  RigPose global;
  RigPose base_global;  // the animated pose's globals
  float scale = 0.0f;   // fraction of the mix applied
  LimbValues locks{};   // lock of each limb end
  double offset_m = 0.0;
  double lock_shift_m = 0.0;
  double floor_excess_m = 0.0;
};

class AnticipationRig {
 public:
  static constexpr float CONTACT_FULL = 0.03f;        // m: at or below, fully locked
  static constexpr float CONTACT_NONE = 0.15f;        // m: at or above, free
  static constexpr float CONTACT_LOOKAHEAD_S = 0.12f;  // look-ahead of a descending end
  static constexpr float LOCK_RISE_PER_S = 10.0f;     // fastest rise of a predicted lock
  static constexpr float FREE_RISE_PER_S = 5.0f;      // fastest fall of a lock
  static constexpr float SCALE_RISE_PER_S = 4.0f;     // fastest rise of the applied scale
  static constexpr float SCALE_FALL_PER_S = 6.0f;     // fall allowed by the soft check
  static constexpr float FLOOR_SLACK = 0.002f;        // m below its allowed floor a bone may reach
  static constexpr float FLOOR_HARD = 0.015f;         // m of floor excess the soft check tolerates
  static constexpr float LOCK_TOLERANCE = 0.004f;     // m of slide the strict check tolerates
  static constexpr float LOCK_HARD = 0.005f;          // m of slide the soft check tolerates
  static constexpr int GUARD_STEPS = 5;               // bisection steps of the floor guard
  // Slides are measured to within a micron (far groups of points are skipped once they cannot
  // beat the largest slide found by more).
  static constexpr float SLIDE_TOLERANCE = 0.000001f;
  // Probe length of a bone without children (m); 0 for bones not listed.
  static constexpr std::array<std::pair<std::string_view, float>, 5> LEAF_LENGTH = {
      {{"head", 0.24f}, {"hand.L", 0.1f}, {"hand.R", 0.1f}, {"foot.L", 0.17f}, {"foot.R", 0.17f}}};
  static float leaf_length(std::string_view bone);

  // The rig of a skeleton: bone names, parent indices and local rests (parents first), and the
  // mesh points of the body (PoseSampler::collect_mesh_points: each bone's skinned vertices in
  // its own space). Points of bones the skeleton lacks are ignored. Null, with one
  // warning line, for a body without "hips", "chest" or a bone of LIMBS, or whose bones are not
  // listed parents first.
  static std::shared_ptr<const AnticipationRig> create(const std::vector<std::string>& names,
                                                       const std::vector<int>& parent_indices,
                                                       const std::vector<Xform>& rests,
                                                       const MeshPoints& mesh_points);
  // The same from a skeleton's bones and rests.
  static std::shared_ptr<const AnticipationRig> from_skeleton(const Skeleton& skeleton,
                                                              const MeshPoints& mesh_points);

  // +1, or -1 when the clip's root rotation track turns clockwise seen from above (negative yaw)
  // over its first 0.1 of clip time; +1 without such a track.
  static float spin_sign_of(const Clip& clip, std::string_view root_track);

  RigPose forward(const RigPose& local) const;
  void forward_into(const RigPose& local, RigPose& global) const;
  // The lock of each limb end: 1 on the floor, 0 from CONTACT_NONE up. With previous heights
  // and dt > 0 a descending end is judged CONTACT_LOOKAHEAD_S ahead.
  LimbValues contact_locks(const RigPose& global, const LimbValues* previous_heights = nullptr,
                           double dt = 0.0) const;
  // The lowest y of the end's contact points, or of its origin when it has none.
  float end_height(const RigPose& global, std::string_view end) const;
  float end_height(const RigPose& global, std::size_t limb) const;

  // The channels of a mix with the windmill's spin sign.
  void channel_mix(const AnticipationMix& mix, float spin_sign, AnticipationChannels& out) const;

  // The animated local pose with the mix applied. With a state and dt > 0 the call is stateful:
  // it reads and updates the state.
  AnticipationRigResult apply(const RigPose& local, const AnticipationMix& mix, float spin_sign = 1.0f,
                              AnticipationRigState* state = nullptr, double dt = 0.0) const;
  // The same into buffers the caller keeps, so that a pass allocates nothing once they grew.
  struct Workspace;  // buffers a caller keeps between calls (below)
  void apply_into(const RigPose& local, const AnticipationMix& mix, float spin_sign, AnticipationRigState* state,
                  double dt, Workspace& work, AnticipationRigResult& out) const;

  // The pose at a scale of the channels, with the given locks (the step `apply` repeats).
  void pose_at(float scale, const RigPose& local, const RigPose& base_global, const AnticipationChannels& channels,
               const LimbValues& locks, RigPose& out_local, RigPose& out_global) const;

  // Largest distance between the probe points of the same bone in two global poses.
  double max_offset(const RigPose& a, const RigPose& b) const;
  // Largest displacement of a contact point (the origin without points) of every limb end
  // locked at 0.999 or more.
  double lock_shift(const RigPose& base_global, const RigPose& global, const LimbValues& locks) const;
  // The largest (allowed floor - lowest corner) over the bones with corners; negative when all
  // are clear, -infinity without corners.
  double floor_excess(const RigPose& global, const std::vector<float>& allowed) const;
  // The lowest y of the bone's floor corners, or of its origin.
  float lowest_of(const RigPose& global, std::string_view bone) const;
  int index_of(std::string_view bone) const;

  const std::vector<std::string>& bone_names() const { return _names; }
  const std::vector<int>& parents() const { return _parents; }
  // The probe tip of a bone, in its own space (the origin is the other probe point).
  const glm::vec3& probe_tip(int bone) const { return _tips[std::size_t(bone)]; }
  // The eight floor corners of a bone in its own space; empty without mesh points.
  std::vector<glm::vec3> floor_corners(int bone) const;
  bool has_corners(int bone) const { return _boxes[std::size_t(bone)].valid; }
  // The contact points of a limb end, in its own space.
  std::vector<glm::vec3> contact_points(std::size_t limb) const;
  int limb_bone(std::size_t limb, int part) const;  // part 0 upper, 1 lower, 2 end

 private:
  struct Box {
    bool valid = false;
    glm::vec3 center{0.0f};
    glm::vec3 half{0.0f};
  };
  // A limb end's contact points, stored by coordinate in groups of nearby points, each group
  // with its box: heights and slides visit only the groups that can still matter.
  struct Cloud {
    struct Group {
      std::uint32_t begin = 0, end = 0;
      glm::vec3 center{0.0f};  // of the group's box
      glm::vec3 half{0.0f};
    };
    std::vector<float> x, y, z;
    std::vector<Group> groups;
    Group all;  // the box of every point
    std::size_t size() const { return x.size(); }
    static Cloud build(std::vector<glm::vec3> points);
    // min over the points of dot(d, p).
    float lowest(const glm::vec3& d) const;
    // max over the points of |m p + t|, to within SLIDE_TOLERANCE.
    float farthest(const glm::mat3& m, const glm::vec3& t) const;
    // Whether every point's |m p + t| is within the limit.
    bool within(const glm::mat3& m, const glm::vec3& t, float limit) const;
  };
  struct LimbBones {
    int upper = -1, lower = -1, end = -1;
    int upper_parent = -1;
    bool leg = true;
    bool thigh = true;  // the knee's pole leans along the bone's -Z, an elbow's along +Z
  };
  // What the poses at every scale share within one `apply`: directions taken from the animated
  // pose, and which bones a pose at a scale moves. Only the bones the rig turns (the hips, the
  // torso bones of the mix, the limbs) and their ancestors are posed bone by bone; every other
  // bone keeps its animated place relative to the nearest posed bone above it (its driver), so
  // its floor corners are measured through that bone, and its global is made only for the pose
  // that is kept.
  struct Frame {
    static constexpr int POSED = -2;     // posed bone by bone
    static constexpr int CONSTANT = -1;  // no posed bone above it: its animated global stands
    glm::vec3 hips_down{0.0f, -1.0f, 0.0f};  // skeleton-space down in the hips' parent frame
    std::array<glm::vec3, LIMB_COUNT> gather_axis{};
    bool unit_scale = true;  // every animated basis orthonormal: inverses are transposes
    std::vector<int> driver;     // per bone: POSED, CONSTANT, or the posed bone it follows
    std::vector<int> posed;      // the posed bones, parents first
    std::vector<int> followers;  // the bones with a driver, parents first
    RigPose relative;            // a follower's transform relative to its driver
  };
  void _frame(const RigPose& base_global, Frame& frame) const;
  void _followers(const RigPose& local, const AnticipationChannels& channels, Frame& frame) const;
  // The globals of the bones a pose at a scale leaves unposed: followers through their drivers,
  // the others as animated.
  void _complete(const Frame& frame, const RigPose& base_global, RigPose& global) const;
  // The lowest corner of a bone with corners in a pose at a scale.
  float _corner_lowest(int bone, const Frame& frame, const RigPose& base_global, const RigPose& global) const;
  double _floor_excess(const Frame& frame, const RigPose& base_global, const RigPose& global,
                       const std::vector<float>& allowed) const;
  void _pose_at(float scale, const Frame& frame, const RigPose& local, const RigPose& base_global,
                const AnticipationChannels& channels, const LimbValues& locks, RigPose& out_local,
                RigPose& out_global) const;
  bool _within_floor(const Frame& frame, const RigPose& base_global, const RigPose& global,
                     const std::vector<float>& allowed, float limit) const;
  bool _strict(const Frame& frame, const RigPose& base_global, const RigPose& global, const std::vector<float>& allowed,
               const LimbValues& locks) const;

  bool _solve_limb(std::size_t limb, const Xform& target, const Frame& frame, const RigPose& global,
                   RigPose& local) const;
  template <class F>
  bool _each_locked_end(const RigPose& base_global, const RigPose& global, const LimbValues& locks, F&& f) const;
  bool _lock_slide_within(const RigPose& base_global, const RigPose& global, const LimbValues& locks,
                          float limit) const;
  static LimbValues _locks_of(const LimbValues& heights, const LimbValues* previous_heights, double dt);
  static float _box_lowest(const Box& box, const Xform& t);
  void _allowed_floor(const RigPose& base_global, std::vector<float>& out) const;

  std::vector<std::string> _names;
  std::vector<int> _parents;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> _index;
  std::vector<glm::vec3> _tips;
  std::vector<Box> _boxes;
  std::vector<int> _corner_bones;  // bones with floor corners, in bone order
  std::array<Cloud, LIMB_COUNT> _clouds;
  std::array<LimbBones, LIMB_COUNT> _limbs;
  int _hips = -1;
  int _hips_parent = -1;
  int _chest = -1;

 public:
  struct Workspace {
    AnticipationChannels channels;
    std::vector<float> allowed;  // allowed floor per bone
    RigPose local_a, global_a;
    Frame frame;
  };
};

}  // namespace zel
