#pragma once
// The lowest skinned point of a fixed set of bones, asked every frame by the floor-contact
// modifiers. It answers what PoseSampler::mesh_lowest_of answers for those bones, over the same
// point clouds and the same box trees (ContactBounds), with the bone lookups done once and an
// optional limit: a query that only needs to know whether the body reaches below a height passes
// that height and gets it back whenever nothing lies lower, most boxes skipped unvisited.
//
// The trees are built once per bone from the sampler's point clouds and shared by every query
// made from one LowestMeshTrees.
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

class LowestMeshTrees {
 public:
  explicit LowestMeshTrees(std::shared_ptr<const PoseSampler> sampler) : _sampler(std::move(sampler)) {}
  const PoseSampler* sampler() const { return _sampler.get(); }
  // The bone's tree and points, or null when the bone has no mesh points.
  struct Bone {
    std::shared_ptr<const ContactBounds> tree;
    const std::vector<glm::vec3>* points = nullptr;
  };
  Bone bone(std::string_view name);

 private:
  std::shared_ptr<const PoseSampler> _sampler;
  std::unordered_map<std::string, std::shared_ptr<const ContactBounds>, TextHash, std::equal_to<>> _trees;
};

class LowestMeshQuery {
 public:
  static constexpr double NONE = std::numeric_limits<double>::infinity();

  LowestMeshQuery() = default;
  // `bones` in the order the caller passes transforms to lowest_of; `index_of` gives each bone's
  // index in the poses passed to lowest (-1 when those poses lack it: the bone is left out).
  template <class IndexOf>
  LowestMeshQuery(LowestMeshTrees& trees, const std::vector<std::string>& bones, IndexOf index_of) {
    for (std::size_t k = 0; k < bones.size(); ++k) {
      LowestMeshTrees::Bone b = trees.bone(bones[k]);
      const int index = index_of(bones[k]);
      if (b.tree && index >= 0) _bones.push_back({index, int(k), std::move(b.tree), b.points});
    }
  }

  // True when none of the bones has mesh points: every query answers NONE.
  bool empty() const { return _bones.empty(); }
  // The lowest height of the bones' points in a pose (transforms by pose index), or `limit`
  // when nothing lies below it.
  double lowest(const std::vector<Xform>& pose, double limit = NONE) const;
  // The same with the bones' transforms given in the order of the bones the query was made with.
  double lowest_of(std::span<const Xform> per_bone, double limit = NONE) const;
  // The lowest point itself (every point visited); empty without mesh points.
  std::optional<glm::vec3> lowest_point(const std::vector<Xform>& pose) const;

 private:
  struct Entry {
    int index;  // in poses
    int slot;   // in the bone list the query was made with
    std::shared_ptr<const ContactBounds> tree;
    const std::vector<glm::vec3>* points;
  };
  std::vector<Entry> _bones;
};

}  // namespace zel
