#include "dancer/lowest_mesh_query.hpp"

namespace zel {

namespace {

// Height of a point p of a bone with transform t: d . p + t.origin.y, d being the y components
// of t's basis columns.
inline glm::vec3 up_row(const Xform& t) { return {t.basis[0].y, t.basis[1].y, t.basis[2].y}; }

}  // namespace

LowestMeshTrees::Bone LowestMeshTrees::bone(std::string_view name) {
  if (!_sampler) return {};
  const std::vector<glm::vec3>* points = _sampler->mesh_points().find(name);
  if (!points || points->empty()) return {};
  auto it = _trees.find(name);
  if (it == _trees.end())
    it = _trees.emplace(std::string(name), std::make_shared<const ContactBounds>(ContactBounds::build(*points))).first;
  return {it->second, points};
}

double LowestMeshQuery::lowest(const std::vector<Xform>& pose, double limit) const {
  float best = float(limit);
  for (const Entry& b : _bones) {
    if (std::size_t(b.index) >= pose.size()) continue;
    const Xform& t = pose[std::size_t(b.index)];
    best = b.tree->lowest(up_row(t), t.origin.y, best);
  }
  return best == float(limit) ? limit : double(best);
}

double LowestMeshQuery::lowest_of(std::span<const Xform> per_bone, double limit) const {
  float best = float(limit);
  for (const Entry& b : _bones) {
    if (std::size_t(b.slot) >= per_bone.size()) continue;
    const Xform& t = per_bone[std::size_t(b.slot)];
    best = b.tree->lowest(up_row(t), t.origin.y, best);
  }
  return best == float(limit) ? limit : double(best);
}

std::optional<glm::vec3> LowestMeshQuery::lowest_point(const std::vector<Xform>& pose) const {
  std::optional<glm::vec3> out;
  for (const Entry& b : _bones) {
    if (std::size_t(b.index) >= pose.size()) continue;
    const Xform& t = pose[std::size_t(b.index)];
    for (const glm::vec3& p : *b.points) {
      const glm::vec3 w = t.xform(p);
      if (!out || w.y < out->y) out = w;
    }
  }
  return out;
}

}  // namespace zel
