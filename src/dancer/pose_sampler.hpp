#pragma once
// Poses of a model's clips at any time, and how low its skinned body reaches in a pose, without
// playing anything.
//
// A PoseSampler copies a skeleton's structure (bone names in skeleton order, parent indices,
// local rests) and keeps shared references to the clips of the model's first clip player, so the
// model may be freed while the sampler is in use; keys rewritten in those clips afterwards are
// seen by the next sample. It also keeps the skinned-mesh vertices of the model as point clouds,
// one per bone in that bone's bind space, and answers lowest-point queries through a box tree per
// bone (ContactBounds), built on the first query of that bone.
//
// Poses map every bone to its transform in skeleton space (rotation and translation, no scale):
// +Y up, the floor the plane y = 0. A sampled pose is what the clip player applies at the same
// time: bones with tracks take the last rotation and the last position track aimed at them
// (looked up once per clip and bone), other components keep the bone's rest; "root" keeps its
// rest unless the root is included, so a pose is free of the clip's root motion.
//
// The sampler is filled once and never changes its skeleton data or clip references; only its
// track cache and box trees grow on demand. Callers ask only for clips the sampler has
// (has_animation) and pass full poses of its skeleton.
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/anim/clip.hpp"
#include "engine/math/xform.hpp"
#include "engine/render/mesh.hpp"

namespace zel {

class Node;

// Hash for maps keyed by std::string that are searched with std::string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Bone names with a lookup by name, shared by a sampler and the poses it makes.
class BoneNames {
 public:
  explicit BoneNames(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return _names; }
  std::size_t size() const { return _names.size(); }
  // The bone's index, or -1.
  int find(std::string_view bone) const;

 private:
  std::vector<std::string> _names;
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> _index;
};

// A pose: bone name -> skeleton-space transform, for every bone of one skeleton (in its order).
class Pose {
 public:
  Pose() = default;
  // Every bone at the identity.
  explicit Pose(std::shared_ptr<const BoneNames> bones);

  std::size_t size() const { return _xforms.size(); }
  const std::vector<std::string>& names() const;
  int index_of(std::string_view bone) const { return _bones ? _bones->find(bone) : -1; }
  bool has(std::string_view bone) const { return index_of(bone) >= 0; }
  // The bone's transform, or null when the pose has no such bone.
  const Xform* find(std::string_view bone) const;
  Xform* find(std::string_view bone);
  // The bone's transform; the identity for a bone the pose lacks.
  const Xform& at(std::string_view bone) const;
  // Sets a bone's transform; false when the pose has no such bone.
  bool set(std::string_view bone, const Xform& xform);

  Xform& operator[](std::size_t bone) { return _xforms[bone]; }
  const Xform& operator[](std::size_t bone) const { return _xforms[bone]; }
  const std::vector<Xform>& transforms() const { return _xforms; }
  const std::shared_ptr<const BoneNames>& bones() const { return _bones; }

 private:
  std::shared_ptr<const BoneNames> _bones;
  std::vector<Xform> _xforms;
};

// Skinned-mesh points per bone, in that bone's bind space; bones in the order they first
// appeared.
class MeshPoints {
 public:
  using Entry = std::pair<std::string, std::vector<glm::vec3>>;
  // The bone's points, appended as a new bone when it has none yet.
  std::vector<glm::vec3>& operator[](const std::string& bone);
  // The bone's points, or null.
  const std::vector<glm::vec3>* find(std::string_view bone) const;
  bool empty() const { return _entries.empty(); }
  std::size_t size() const { return _entries.size(); }
  std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
  std::vector<Entry>::const_iterator end() const { return _entries.end(); }
  const std::vector<Entry>& entries() const { return _entries; }

 private:
  std::vector<Entry> _entries;
};

// One node of a bone's box tree: the box of every point below it, the points of a leaf, and for
// an inner node exactly two subtrees (left, then right).
struct ContactBounds {
  static constexpr std::size_t LEAF_SIZE = 32;

  Aabb bounds;
  std::vector<glm::vec3> points;       // a leaf's points; empty in an inner node
  std::vector<ContactBounds> children;  // none for a leaf, two for an inner node

  // The tree of a non-empty point list. A node is a leaf when it holds at most LEAF_SIZE points
  // or all its points coincide; otherwise it splits at the centre of its box's longest axis
  // (below the centre to the left), and is a leaf after all when either side would be empty.
  static ContactBounds build(std::vector<glm::vec3> points);

  // The smaller of `limit` and the lowest height d . p + h of any point below this node. A node
  // whose box's lowest corner along d lies above limit + 1e-6 is skipped whole.
  float lowest(const glm::vec3& d, float h, float limit) const;
};

// mesh_lowest's answer: the lowest height of any mesh point and the bone that owns it.
struct LowestPoint {
  double y = std::numeric_limits<double>::infinity();
  std::string bone;
};

// compare's answer for two poses.
struct PoseComparison {
  double max_delta_m = 0.0;          // largest distance between the origins of one key bone
  std::string worst_bone;            // the first key bone at that distance ("" when all are 0)
  double hips_height_delta_m = 0.0;  // |difference of the hips heights|
  double hips_angle_deg = 0.0;       // angle between the two hips rotations
};

class PoseSampler {
 public:
  static constexpr std::array<std::string_view, 7> KEY_BONES = {"hips",   "chest",  "head",  "hand.L",
                                                                 "hand.R", "foot.L", "foot.R"};
  static constexpr std::string_view ROOT_BONE = "root";
  // Length of a bone's tip beyond its origin, along its own Y axis (metres); 0 for other bones.
  static constexpr std::array<std::pair<std::string_view, double>, 4> END_BONE_LENGTH = {
      {{"foot.L", 0.17}, {"foot.R", 0.17}, {"hand.L", 0.1}, {"hand.R", 0.1}}};
  static constexpr std::size_t LEAF_SIZE = ContactBounds::LEAF_SIZE;

  // Completes a sampled pose in place (the helper bones of detailed rigs, placed from the bones
  // that drive them).
  using PoseFilter = std::function<void(Pose&)>;

  // A sampler over the first skeleton under the root (the root itself when it is one), the
  // skinned meshes anywhere under it and the clips of the first clip player under it (none
  // without a player). Null, with one warning line, without a skeleton.
  static std::shared_ptr<PoseSampler> from_model(const Node& root);
  // Loads a model file (a packaged path such as "game/assets/characters/tavico/tavico.glb", or
  // a file-system path) through the process's model cache, samples an instance of it and frees
  // the instance. Null, with one warning line, when it cannot be loaded or has no skeleton.
  static std::shared_ptr<PoseSampler> from_scene(const std::filesystem::path& path);

  // For every skinned mesh instance under the root (the root included): each vertex goes to the
  // bone of its largest-weight influence (the first of equal weights), carried into that bone's
  // bind space. A bind without a name takes the name of the bone at its index in the mesh
  // instance's skeleton, when there is one.
  static MeshPoints collect_mesh_points(const Node& root);

  // The lower of the bone's origin height and its tip's (END_BONE_LENGTH along the bone's
  // normalised Y axis); infinity when the pose lacks the bone.
  static double lowest_point(const Pose& pose, std::string_view bone);
  static double end_bone_length(std::string_view bone);
  // Key-bone distances between two poses of one skeleton.
  static PoseComparison compare(const Pose& a, const Pose& b);

  bool has_animation(std::string_view clip) const { return _clips.find(clip) != _clips.end(); }
  // The clip's length; 0 for a clip the sampler lacks.
  double length(std::string_view clip) const;
  // The clip ids, in the order the player listed them.
  const std::vector<std::string>& clip_ids() const { return _clip_order; }
  std::shared_ptr<const Clip> clip(std::string_view id) const;

  // The pose of a clip at a time (clip time, wrapped as the clip player wraps a looping clip).
  // A clip the sampler lacks gives the rest pose.
  Pose pose(std::string_view clip, double time, bool include_root = false) const;
  // The same into an existing pose of this sampler's bones (no allocation once it has them).
  void pose_into(Pose& out, std::string_view clip, double time, bool include_root = false) const;
  // The rest pose in skeleton space.
  Pose rest_pose() const;
  // Local transforms in bone order, as in pose() without the root, without the filter.
  std::vector<Xform> local_pose(std::string_view clip, double time) const;
  // The yaw (the Y angle of the Y-X-Z Euler decomposition) of "root" in the pose with the root,
  // in degrees; 0 without a "root" bone.
  double root_yaw(std::string_view clip, double time) const;

  // The lowest mesh point in a pose and its bone ({infinity, ""} without mesh points). Bones are
  // visited in the order of mesh_points(), each pruned by the lowest height found so far.
  LowestPoint mesh_lowest(const Pose& pose) const;
  // The lowest height of the mesh points of the listed bones; infinity when none has any.
  double mesh_lowest_of(const Pose& pose, const std::vector<std::string>& bones) const;
  bool has_mesh() const { return !_points.empty(); }

  const std::vector<std::string>& bone_names() const { return _bones->names(); }
  const std::shared_ptr<const BoneNames>& bones() const { return _bones; }
  const std::vector<int>& parents() const { return _parents; }
  const std::vector<Xform>& rests() const { return _rests; }
  const MeshPoints& mesh_points() const { return _points; }
  int find_bone(std::string_view bone) const { return _bones->find(bone); }

  // Applied to every sampled pose when set; none for a rig without helper bones.
  PoseFilter pose_filter;

 private:
  struct ClipEntry {
    std::shared_ptr<const Clip> clip;
    // Per bone: the rotation and the position track aimed at it (-1 when none), resolved on the
    // first sample of the clip.
    mutable std::vector<std::pair<int, int>> tracks;
    mutable bool resolved = false;
  };

  PoseSampler() = default;
  const ClipEntry* _entry(std::string_view clip) const;
  void _resolve(const ClipEntry& entry) const;
  static double _clip_time(const ClipEntry* entry, double time);
  void _local(const ClipEntry* entry, std::size_t bone, double time, bool include_root, glm::quat& rotation,
              glm::vec3& position) const;
  const ContactBounds* _tree(std::size_t point_entry) const;

  std::shared_ptr<const BoneNames> _bones;
  std::vector<int> _parents;
  std::vector<Xform> _rests;
  std::vector<glm::quat> _rest_rotations;
  std::vector<glm::vec3> _rest_positions;
  std::vector<int> _order;  // parents before children
  int _root = -1;
  std::unordered_map<std::string, ClipEntry, TextHash, std::equal_to<>> _clips;
  std::vector<std::string> _clip_order;
  MeshPoints _points;
  std::vector<int> _point_bones;  // skeleton index of each point entry (-1: not in the skeleton)
  mutable std::vector<std::unique_ptr<ContactBounds>> _trees;
};

}  // namespace zel
