#pragma once
// The lowest skinned point of a fixed set of bones, asked every frame by the floor-contact
// modifiers. It answers what PoseSampler::mesh_lowest_of answers for those bones (to a few ulp),
// over the same point clouds, with the bone lookups done once and an optional limit: a query that
// only needs to know whether the body reaches below a height passes that height and gets it back
// whenever nothing lies lower, most boxes skipped unvisited.
//
// Frame to frame a body moves little, so each query remembers, per bone, the point that was
// lowest last time and starts from its height: a bound that the true lowest point can only
// match or beat, which lets the tree skip nearly every box. The answer stays exact.
//
// The trees are the sampler's ContactBounds trees with their leaves split further (a few points
// a leaf, so a query reads few points past the boxes), built once per bone and shared by every
// query made from one LowestMeshTrees. A query is used from one place at a time (it keeps that
// memory).
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dancer/pose_sampler.hpp"

namespace zel {

class PointTree;

class LowestMeshTrees {
 public:
  explicit LowestMeshTrees(std::shared_ptr<const PoseSampler> sampler) : _sampler(std::move(sampler)) {}
  const PoseSampler* sampler() const { return _sampler.get(); }
  // The bone's tree and points, or null when the bone has no mesh points.
  struct Bone {
    std::shared_ptr<const PointTree> tree;
    const std::vector<glm::vec3>* points = nullptr;
  };
  Bone bone(std::string_view name);

 private:
  std::shared_ptr<const PoseSampler> _sampler;
  std::unordered_map<std::string, std::shared_ptr<const PointTree>, TextHash, std::equal_to<>> _trees;
};

class LowestMeshQuery {
 public:
  static constexpr double NONE = std::numeric_limits<double>::infinity();

  // A bone's transform as the query reads it: the height of a point p of the bone is
  // dot(d, p) + h.
  struct Probe {
    glm::vec3 d{0.0f};
    float h = 0.0f;
  };
  static Probe probe(const Xform& t) { return {{t.basis[0].y, t.basis[1].y, t.basis[2].y}, t.origin.y}; }

  LowestMeshQuery() = default;
  // `bones` in the order the caller passes transforms to lowest_of; `index_of` gives each bone's
  // index in the poses passed to lowest (-1 when those poses lack it: the bone is left out).
  template <class IndexOf>
  LowestMeshQuery(LowestMeshTrees& trees, const std::vector<std::string>& bones, IndexOf index_of) {
    for (std::size_t k = 0; k < bones.size(); ++k) {
      LowestMeshTrees::Bone b = trees.bone(bones[k]);
      const int index = index_of(bones[k]);
      if (b.tree && index >= 0) _bones.push_back({index, int(k), std::move(b.tree), b.points, b.points->data()});
    }
  }

  // True when none of the bones has mesh points: every query answers NONE.
  bool empty() const { return _bones.empty(); }
  // The lowest height of the bones' points in a pose (transforms by pose index), or `limit`
  // when nothing lies below it.
  double lowest(const std::vector<Xform>& pose, double limit = NONE) const;
  // The same with the bones' transforms given in the order of the bones the query was made with.
  double lowest_of(std::span<const Xform> per_bone, double limit = NONE) const;
  // The same with each bone's probe.
  double lowest_of(std::span<const Probe> per_bone, double limit = NONE) const;
  // Whether any point of the bones lies below `height` (what lowest_of(per_bone) < height
  // tells), stopping at the first one found.
  bool reaches_below(std::span<const Probe> per_bone, double height) const;
  // The lowest point itself (every point visited); empty without mesh points.
  std::optional<glm::vec3> lowest_point(const std::vector<Xform>& pose) const;

 private:
  struct Entry {
    int index;  // in poses
    int slot;   // in the bone list the query was made with
    std::shared_ptr<const PointTree> tree;
    const std::vector<glm::vec3>* points;
    mutable const glm::vec3* last = nullptr;  // the bone's lowest point in the last query
    mutable Probe probe;                      // the bone's probe in the query running
    mutable bool active = false;              // whether the query running reads this bone
  };
  template <class At>
  double _lowest(At at, double limit) const;
  std::vector<Entry> _bones;
};

}  // namespace zel
