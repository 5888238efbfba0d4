#include "dancer/lowest_mesh_query.hpp"

#include <algorithm>

namespace zel {

// A bone's points in a box tree: the sampler's ContactBounds tree, its leaves split at the
// median of their longest axis down to LEAF points, stored flat.
class PointTree {
 public:
  static constexpr std::size_t LEAF = 8;

  explicit PointTree(const ContactBounds& root) { _add(root); }

  // Lowers `best` to the lowest height dot(d, p) + h of any point strictly below it, pointing
  // `arg` at that point.
  void lowest(const glm::vec3& d, float h, float& best, const glm::vec3*& arg) const {
    if (floor_of(_nodes[0], d, h) < best) _lowest(0, d, h, best, arg);
  }
  // Whether a point lies below `height`; `arg` names it.
  bool any_below(const glm::vec3& d, float h, float height, const glm::vec3*& arg) const {
    return _any_below(0, d, h, height, arg);
  }

 private:
  struct Node {
    glm::vec3 lo, hi;
    int a = 0, b = 0;  // children, or a leaf's point range [a, b)
    bool leaf = false;
  };

  // Height of the box's corner lowest along d (its support point in the direction -d): nothing
  // inside lies lower. A box whose corner does not lie below the best height found holds no
  // point below it either (a flat palm or sole on the floor is then settled by its first leaf);
  // rounding may hide a point lower by a few ulp, far under any distance the body cares about.
  static float floor_of(const Node& n, const glm::vec3& d, float h) {
    return d.x * (d.x > 0.0f ? n.lo.x : n.hi.x) + d.y * (d.y > 0.0f ? n.lo.y : n.hi.y) +
           d.z * (d.z > 0.0f ? n.lo.z : n.hi.z) + h;
  }

  int _add(const ContactBounds& n) {
    const int index = int(_nodes.size());
    _nodes.push_back({n.bounds.position, n.bounds.end()});
    if (n.children.size() == 2) {
      const int a = _add(n.children[0]);
      const int b = _add(n.children[1]);
      _nodes[size_t(index)].a = a;
      _nodes[size_t(index)].b = b;
    } else {
      const int first = int(_points.size());
      _points.insert(_points.end(), n.points.begin(), n.points.end());
      _split(index, first, int(_points.size()));
    }
    return index;
  }

  void _split(int index, int first, int last) {
    if (last - first <= int(LEAF)) {
      _nodes[size_t(index)].a = first;
      _nodes[size_t(index)].b = last;
      _nodes[size_t(index)].leaf = true;
      return;
    }
    const glm::vec3 size = _nodes[size_t(index)].hi - _nodes[size_t(index)].lo;
    const int axis = size.x >= size.y && size.x >= size.z ? 0 : (size.y >= size.z ? 1 : 2);
    const int mid = (first + last) / 2;
    std::nth_element(_points.begin() + first, _points.begin() + mid, _points.begin() + last,
                     [axis](const glm::vec3& p, const glm::vec3& q) { return p[axis] < q[axis]; });
    int children[2];
    const int ranges[2][2] = {{first, mid}, {mid, last}};
    for (int k = 0; k < 2; ++k) {
      glm::vec3 lo = _points[size_t(ranges[k][0])], hi = lo;
      for (int i = ranges[k][0]; i < ranges[k][1]; ++i) {
        lo = glm::min(lo, _points[size_t(i)]);
        hi = glm::max(hi, _points[size_t(i)]);
      }
      children[k] = int(_nodes.size());
      _nodes.push_back({lo, hi});
      _split(children[k], ranges[k][0], ranges[k][1]);
    }
    _nodes[size_t(index)].a = children[0];
    _nodes[size_t(index)].b = children[1];
  }

  // The child whose box reaches lower goes first, so the other is usually skipped.
  void _lowest(int index, const glm::vec3& d, float h, float& best, const glm::vec3*& arg) const {
    const Node& n = _nodes[size_t(index)];
    if (n.leaf) {
      for (int i = n.a; i < n.b; ++i) {
        const float v = glm::dot(d, _points[size_t(i)]) + h;
        if (v < best) {
          best = v;
          arg = &_points[size_t(i)];
        }
      }
      return;
    }
    const float fa = floor_of(_nodes[size_t(n.a)], d, h), fb = floor_of(_nodes[size_t(n.b)], d, h);
    const int first = fa <= fb ? n.a : n.b, second = fa <= fb ? n.b : n.a;
    if (std::min(fa, fb) < best) _lowest(first, d, h, best, arg);
    if (std::max(fa, fb) < best) _lowest(second, d, h, best, arg);
  }

  bool _any_below(int index, const glm::vec3& d, float h, float height, const glm::vec3*& arg) const {
    const Node& n = _nodes[size_t(index)];
    if (floor_of(n, d, h) >= height) return false;
    if (n.leaf) {
      for (int i = n.a; i < n.b; ++i)
        if (glm::dot(d, _points[size_t(i)]) + h < height) {
          arg = &_points[size_t(i)];
          return true;
        }
      return false;
    }
    const bool a_first = floor_of(_nodes[size_t(n.a)], d, h) <= floor_of(_nodes[size_t(n.b)], d, h);
    return _any_below(a_first ? n.a : n.b, d, h, height, arg) || _any_below(a_first ? n.b : n.a, d, h, height, arg);
  }

  std::vector<Node> _nodes;
  std::vector<glm::vec3> _points;
};

LowestMeshTrees::Bone LowestMeshTrees::bone(std::string_view name) {
  if (!_sampler) return {};
  const std::vector<glm::vec3>* points = _sampler->mesh_points().find(name);
  if (!points || points->empty()) return {};
  auto it = _trees.find(name);
  if (it == _trees.end())
    it = _trees.emplace(std::string(name), std::make_shared<const PointTree>(ContactBounds::build(*points))).first;
  return {it->second, points};
}

template <class At>
double LowestMeshQuery::_lowest(At at, double limit) const {
  // Last time's lowest points are points of this pose too: their lowest height bounds the answer.
  float best = float(limit);
  for (const Entry& b : _bones) {
    b.active = at(b, b.probe);
    if (b.active) best = std::min(best, glm::dot(b.probe.d, *b.last) + b.probe.h);
  }
  for (const Entry& b : _bones) {
    if (!b.active) continue;
    const glm::vec3* arg = nullptr;
    b.tree->lowest(b.probe.d, b.probe.h, best, arg);
    if (arg) b.last = arg;
  }
  return best < float(limit) ? double(best) : limit;
}

double LowestMeshQuery::lowest(const std::vector<Xform>& pose, double limit) const {
  return _lowest(
      [&](const Entry& b, Probe& out) {
        if (std::size_t(b.index) >= pose.size()) return false;
        out = probe(pose[std::size_t(b.index)]);
        return true;
      },
      limit);
}

double LowestMeshQuery::lowest_of(std::span<const Xform> per_bone, double limit) const {
  return _lowest(
      [&](const Entry& b, Probe& out) {
        if (std::size_t(b.slot) >= per_bone.size()) return false;
        out = probe(per_bone[std::size_t(b.slot)]);
        return true;
      },
      limit);
}

double LowestMeshQuery::lowest_of(std::span<const Probe> per_bone, double limit) const {
  return _lowest(
      [&](const Entry& b, Probe& out) {
        if (std::size_t(b.slot) >= per_bone.size()) return false;
        out = per_bone[std::size_t(b.slot)];
        return true;
      },
      limit);
}

bool LowestMeshQuery::reaches_below(std::span<const Probe> per_bone, double height) const {
  const float h = float(height);
  for (const Entry& b : _bones) {
    if (std::size_t(b.slot) >= per_bone.size()) continue;
    const Probe& p = per_bone[std::size_t(b.slot)];
    if (glm::dot(p.d, *b.last) + p.h < h) return true;
  }
  for (const Entry& b : _bones) {
    if (std::size_t(b.slot) >= per_bone.size()) continue;
    const Probe& p = per_bone[std::size_t(b.slot)];
    const glm::vec3* arg = nullptr;
    if (b.tree->any_below(p.d, p.h, h, arg)) {
      b.last = arg;
      return true;
    }
  }
  return false;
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
