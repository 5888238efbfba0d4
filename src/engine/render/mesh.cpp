/*
 * Holds the geometry side of rendering: boxes, surfaces with derived normals and tangents, meshes
 * with cached bounds and skinning data, and generators for basic shapes. The generators append
 * vertices and indices to a Surface through shared helpers, and most end in finish(), which fixes
 * the winding, adds tangents and wraps the surface in a Mesh. A Mesh computes its bounds, bone
 * boxes and influence counts on first request and keeps them behind validity flags, so code that
 * edits surfaces must get those flags cleared. ImmediateMesh collects vertices between begin() and
 * end() and then adds them to one long-lived mesh.
 */
#include "engine/render/mesh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace zel {

namespace {
// Atomic, so that meshes created on different threads still get distinct ids. Counting starts at
// 1.
std::atomic<uint64_t> g_next_mesh_id{1};
constexpr float PI = 3.14159265358979323846f;
}  // namespace

// ---- Aabb ------------------------------------------------------------------

Aabb Aabb::from_min_max(const glm::vec3& lo, const glm::vec3& hi) {
  Aabb b;
  // The corners may come in any order, even mixed per axis; min and abs sort them out.
  b.position = glm::min(lo, hi);
  b.size = glm::abs(hi - lo);
  return b;
}

void Aabb::expand(const glm::vec3& p) {
  // The first point replaces the position of an empty box, so the origin is not pulled into the
  // result.
  if (empty()) {
    position = p;
    size = glm::vec3(0.0f);
    return;
  }
  // Both corners are computed before position changes, because end() depends on it.
  glm::vec3 lo = glm::min(position, p), hi = glm::max(end(), p);
  position = lo;
  size = hi - lo;
}

Aabb Aabb::merged(const Aabb& o) const {
  // An empty box is neutral here: it adds no point of its own to the union.
  if (empty()) return o;
  if (o.empty()) return *this;
  return from_min_max(glm::min(position, o.position), glm::max(end(), o.end()));
}

Aabb Aabb::transformed(const glm::mat4& m) const {
  if (empty()) return *this;
  Aabb out;
  // The three bits of i choose the corner: i = 5 (binary 101) takes the far x, the near y and the
  // far z. The result encloses the transformed box, so under rotation it can be larger than the
  // contents need.
  for (int i = 0; i < 8; ++i) {
    glm::vec3 c(i & 1 ? end().x : position.x, i & 2 ? end().y : position.y, i & 4 ? end().z : position.z);
    out.expand(glm::vec3(m * glm::vec4(c, 1.0f)));
  }
  return out;
}

// Clamping gives the nearest point of the box; for a point inside, that is the point itself and
// the distance is 0.
float Aabb::distance_to(const glm::vec3& p) const { return glm::length(glm::clamp(p, position, end()) - p); }

bool Aabb::contains(const glm::vec3& p) const {
  if (empty()) return false;
  return glm::all(glm::greaterThanEqual(p, position)) && glm::all(glm::lessThanEqual(p, end()));
}

// ---- Surface ----------------------------------------------------------------

size_t Surface::triangle_count() const { return (indices.empty() ? positions.size() : indices.size()) / 3; }

Aabb Surface::bounds() const {
  Aabb b;
  for (const auto& p : positions) b.expand(p);
  // Blend shapes can move vertices outside the rest shape: include fully applied shapes.
  for (const auto& bs : blend_shapes)
    for (size_t i = 0; i < bs.position_deltas.size() && i < positions.size(); ++i)
      b.expand(positions[i] + bs.position_deltas[i]);
  return b;
}

// Lets one loop walk both layouts: without indices, corner k is simply vertex k.
static uint32_t tri_index(const Surface& s, size_t k) { return s.indices.empty() ? uint32_t(k) : s.indices[k]; }

void Surface::generate_normals() {
  normals.assign(positions.size(), glm::vec3(0.0f));
  size_t n = indices.empty() ? positions.size() : indices.size();
  for (size_t k = 0; k + 2 < n + 0 && k + 2 < n; k += 3) {
    uint32_t a = tri_index(*this, k), b = tri_index(*this, k + 1), c = tri_index(*this, k + 2);
    if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
    // The cross product is left unnormalised on purpose of weighting: its length is twice the
    // triangle's area, so large triangles count for more in a shared vertex normal.
    glm::vec3 fn = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
    normals[a] += fn;
    normals[b] += fn;
    normals[c] += fn;
  }
  for (auto& v : normals) {
    float l = glm::length(v);
    // A vertex that no triangle uses, or whose face normals cancel out, gets the up vector instead
    // of a division by zero.
    v = l > 1e-12f ? v / l : glm::vec3(0, 1, 0);
  }
}

void Surface::generate_tangents() {
  // Tangents need one UV and one normal per vertex. Without them the method returns and leaves the
  // tangents as they were.
  if (uvs.size() != positions.size() || normals.size() != positions.size()) return;
  std::vector<glm::vec3> tan(positions.size(), glm::vec3(0.0f)), bit(positions.size(), glm::vec3(0.0f));
  size_t n = indices.empty() ? positions.size() : indices.size();
  for (size_t k = 0; k + 2 < n; k += 3) {
    uint32_t a = tri_index(*this, k), b = tri_index(*this, k + 1), c = tri_index(*this, k + 2);
    if (a >= positions.size() || b >= positions.size() || c >= positions.size()) continue;
    glm::vec3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
    glm::vec2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
    float det = d1.x * d2.y - d2.x * d1.y;
    // A triangle whose UVs cover no area has no texture direction and contributes nothing.
    if (std::fabs(det) < 1e-12f) continue;
    float r = 1.0f / det;
    // Solves for the directions in which u and v grow. With edges (2,0,0) and (0,2,0) and UV steps
    // (1,0) and (0,1), det is 1, t is (2,0,0) and bt is (0,2,0).
    glm::vec3 t = (e1 * d2.y - e2 * d1.y) * r, bt = (e2 * d1.x - e1 * d2.x) * r;
    for (uint32_t i : {a, b, c}) {
      tan[i] += t;
      bit[i] += bt;
    }
  }
  tangents.resize(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    glm::vec3 nn = normals[i];
    // Removes the part along the normal, so that the tangent lies in the surface.
    glm::vec3 t = tan[i] - nn * glm::dot(nn, tan[i]);
    if (glm::length(t) < 1e-8f) {
      // With no usable tangent, one is made from an axis that is not nearly parallel to the
      // normal, since that cross product would vanish.
      glm::vec3 axis = std::fabs(nn.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
      t = glm::cross(axis, nn);
    }
    t = glm::normalize(t);
    // w stores handedness: the bitangent is cross(normal, tangent) * w, with -1 where the UVs are
    // mirrored.
    float w = glm::dot(glm::cross(nn, t), bit[i]) < 0.0f ? -1.0f : 1.0f;
    tangents[i] = glm::vec4(t, w);
  }
}

// Checks that optional arrays are either empty or hold one entry per vertex, that triangles are
// complete and that indices are in range. It stops at the first failure and names that group in
// *why.
bool Surface::valid(std::string* why) const {
  auto fail = [&](const char* m) {
    if (why) *why = m;
    return false;
  };
  size_t n = positions.size();
  if (!normals.empty() && normals.size() != n) return fail("normals");
  if (!tangents.empty() && tangents.size() != n) return fail("tangents");
  if (!uvs.empty() && uvs.size() != n) return fail("uvs");
  if (!colors.empty() && colors.size() != n) return fail("colors");
  if (bone_indices.size() != bone_weights.size()) return fail("bones");
  if (!bone_indices.empty() && bone_indices.size() != n) return fail("bones");
  for (const auto& bs : blend_shapes) {
    if (bs.position_deltas.size() != n) return fail("blend shape");
    if (!bs.normal_deltas.empty() && bs.normal_deltas.size() != n) return fail("blend shape");
  }
  if (indices.empty() ? n % 3 != 0 : indices.size() % 3 != 0) return fail("triangles");
  for (uint32_t i : indices)
    if (i >= n) return fail("index");
  return true;
}

// ---- Mesh -------------------------------------------------------------------

Mesh::Mesh() : _id(g_next_mesh_id++) {}
// A copy takes an id of its own and does not take over the cached results, which it computes again
// when asked.
Mesh::Mesh(const Mesh& o) : name(o.name), surfaces(o.surfaces), custom_aabb(o.custom_aabb), _id(g_next_mesh_id++) {}
// Assignment keeps this mesh's id, unlike copy construction, and reports the new content through
// touch().
Mesh& Mesh::operator=(const Mesh& o) {
  name = o.name;
  surfaces = o.surfaces;
  custom_aabb = o.custom_aabb;
  touch();
  return *this;
}

Aabb Mesh::bounds() const {
  // A custom box takes precedence over the computed one, and the surfaces are then not visited at
  // all.
  if (!custom_aabb.empty()) return custom_aabb;
  if (!_bounds_valid) {
    Aabb b;
    for (const auto& s : surfaces) b = b.merged(s.bounds());
    _bounds = b;
    _bounds_valid = true;
  }
  return _bounds;
}

int Mesh::skin_influences(size_t surface) const {
  // Comparing the sizes also catches surfaces that were added or removed while the flag still said
  // valid.
  if (!_influences_valid || _influences.size() != surfaces.size()) {
    _influences.assign(surfaces.size(), 0);
    for (size_t i = 0; i < surfaces.size(); ++i) {
      const Surface& s = surfaces[i];
      if (!s.skinned()) continue;
      int most = 0;
      for (const glm::vec4& w : s.bone_weights) {
        // Counts slots, not non-zero weights: (0.6, 0, 0.4, 0) gives 3, because a reader that
        // stopped after two slots would miss the 0.4.
        int k = BONES_PER_VERTEX;
        while (k > 0 && w[k - 1] == 0.0f) --k;  // the weights past the last non-zero one
        most = std::max(most, k);
        // No vertex can use more slots than this, so the rest need not be read.
        if (most == BONES_PER_VERTEX) break;
      }
      _influences[i] = most;
    }
    _influences_valid = true;
  }
  return surface < _influences.size() ? _influences[surface] : 0;
}

namespace {

// Tolerance on the sum of a vertex's weights: a vertex 2 m from its bones moves 2 mm at most.
constexpr float WEIGHT_SUM_TOLERANCE = 1e-3f;

// Gives each bone the rest-pose box of the vertices it influences. With non-negative weights that
// sum to 1, a skinned vertex is a weighted average of where its bones put it, so a box around all
// the moved bone boxes contains it. Surfaces that break this condition get an empty list.
std::vector<Aabb> surface_bone_bounds(const Surface& s) {
  std::vector<Aabb> boxes;
  if (!s.skinned() || s.bone_indices.size() != s.positions.size()) return boxes;
  for (size_t i = 0; i < s.positions.size(); ++i) {
    const glm::vec4& w = s.bone_weights[i];
    float sum = w.x + w.y + w.z + w.w;
    // The sum test is written as a negated <= so that a NaN sum, which fails every comparison, is
    // rejected as well.
    if (std::min(std::min(w.x, w.y), std::min(w.z, w.w)) < 0.0f || !(std::fabs(sum - 1.0f) <= WEIGHT_SUM_TOLERANCE))
      return {};
    for (int k = 0; k < BONES_PER_VERTEX; ++k) {
      if (w[k] == 0.0f) continue;
      size_t b = s.bone_indices[i][size_t(k)];
      // The list grows to the highest bone in use: bones 0 and 3 give four boxes, and those for 1
      // and 2 stay as default boxes.
      if (b >= boxes.size()) boxes.resize(b + 1);
      boxes[b].expand(s.positions[i]);
      for (const auto& bs : s.blend_shapes)
        if (i < bs.position_deltas.size()) boxes[b].expand(s.positions[i] + bs.position_deltas[i]);
    }
  }
  return boxes;
}

}  // namespace

// The returned reference points into the cache and lasts until the cache is rebuilt. An index past
// the last surface gets a shared empty list.
const std::vector<Aabb>& Mesh::bone_bounds(size_t surface) const {
  if (!_bone_bounds_valid || _bone_bounds.size() != surfaces.size()) {
    _bone_bounds.clear();
    for (const auto& s : surfaces) _bone_bounds.push_back(surface_bone_bounds(s));
    _bone_bounds_valid = true;
  }
  static const std::vector<Aabb> none;
  return surface < _bone_bounds.size() ? _bone_bounds[surface] : none;
}

// Surfaces may have different numbers of shapes, so the largest count is the mesh's count.
int Mesh::blend_shape_count() const {
  size_t n = 0;
  for (const auto& s : surfaces) n = std::max(n, s.blend_shapes.size());
  return int(n);
}

// Shapes correspond across surfaces by index, and the first surface that has an index names it.
// Surfaces with {a} and {x, b} give a, b.
std::vector<std::string> Mesh::blend_shape_names() const {
  std::vector<std::string> names;
  for (const auto& s : surfaces)
    for (size_t i = 0; i < s.blend_shapes.size(); ++i)
      if (i >= names.size()) names.push_back(s.blend_shapes[i].name);
  return names;
}

// Returns the first match when names repeat, and -1 when there is none.
int Mesh::find_blend_shape(const std::string& n) const {
  auto names = blend_shape_names();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == n) return int(i);
  return -1;
}

size_t Mesh::triangle_count() const {
  size_t n = 0;
  for (const auto& s : surfaces) n += s.triangle_count();
  return n;
}

// ---- primitives -----------------------------------------------------------------

namespace {

// Flips triangles whose winding disagrees with their vertex normals, so every primitive
// shows counter-clockwise front faces outward.
void orient(Surface& s) {
  for (size_t k = 0; k + 2 < s.indices.size(); k += 3) {
    uint32_t a = s.indices[k], b = s.indices[k + 1], c = s.indices[k + 2];
    glm::vec3 fn = glm::cross(s.positions[b] - s.positions[a], s.positions[c] - s.positions[a]);
    // The sum stands in for the average normal, as just the sign of the dot product matters.
    // Triangles without area give 0 and are left alone.
    glm::vec3 vn = s.normals[a] + s.normals[b] + s.normals[c];
    if (glm::dot(fn, vn) < 0.0f) std::swap(s.indices[k + 1], s.indices[k + 2]);
  }
}

// Expects a normal for every vertex and valid indices, since orient() reads both without checking.
MeshPtr finish(Surface s, const char* name) {
  orient(s);
  s.generate_tangents();
  auto m = std::make_shared<Mesh>();
  m->name = name;
  m->surfaces.push_back(std::move(s));
  return m;
}

// One ring of a revolved shape: its radius and height, the radial and vertical parts of its
// normal, and its v coordinate. The normal may have any length, as revolve() normalises it.
struct ProfileRow {
  float radius, y, nr, ny, v;
};

// Revolves a profile (top to bottom) about y with `seg` segments (seam duplicated for UVs).
void revolve(Surface& s, const std::vector<ProfileRow>& rows, int seg) {
  // Indices are offset by the vertices already present, so several parts can share one surface.
  uint32_t base = uint32_t(s.positions.size());
  for (const auto& r : rows) {
    for (int i = 0; i <= seg; ++i) {
      float a = 2.0f * PI * float(i) / float(seg);
      float c = std::cos(a), sn = std::sin(a);
      s.positions.push_back({r.radius * c, r.y, r.radius * sn});
      glm::vec3 n(r.nr * c, r.ny, r.nr * sn);
      float l = glm::length(n);
      s.normals.push_back(l > 1e-8f ? n / l : glm::vec3(0, r.ny >= 0 ? 1 : -1, 0));
      s.uvs.push_back({float(i) / float(seg), r.v});
    }
  }
  uint32_t stride = uint32_t(seg + 1);
  for (size_t j = 0; j + 1 < rows.size(); ++j) {
    for (int i = 0; i < seg; ++i) {
      // a and b are neighbours on the upper row, c and d lie below them. With 4 segments the
      // stride is 5, so the first cell of an empty surface uses 0, 1, 5 and 6.
      uint32_t a = base + uint32_t(j) * stride + uint32_t(i), b = a + 1, c = a + stride, d = c + 1;
      // At a pole the whole row falls on one point, so one of the cell's two triangles has no area
      // and is skipped. The threshold is needed because radii computed with sin(PI) are not
      // exactly zero.
      bool top_pole = rows[j].radius < 1e-7f, bottom_pole = rows[j + 1].radius < 1e-7f;
      if (!top_pole) s.indices.insert(s.indices.end(), {a, c, b});
      if (!bottom_pole) s.indices.insert(s.indices.end(), {b, c, d});
    }
  }
}

// A cap makes its own rim vertices instead of sharing the side's, because their normals point
// along y and the edge has to stay sharp. A radius of 0, as at a cone's tip, adds nothing.
void cap(Surface& s, float radius, float y, float ny, int seg) {
  if (radius <= 0.0f) return;
  uint32_t center = uint32_t(s.positions.size());
  s.positions.push_back({0, y, 0});
  s.normals.push_back({0, ny, 0});
  s.uvs.push_back({0.5f, 0.5f});
  for (int i = 0; i <= seg; ++i) {
    float a = 2.0f * PI * float(i) / float(seg);
    s.positions.push_back({radius * std::cos(a), y, radius * std::sin(a)});
    s.normals.push_back({0, ny, 0});
    s.uvs.push_back({0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
  }
  for (int i = 0; i < seg; ++i)
    s.indices.insert(s.indices.end(), {center, center + 1 + uint32_t(i), center + 2 + uint32_t(i)});
}

// Builds a flat grid around c, with u and v as half extents; the front side faces cross(u, v). su
// and sv count extra cuts, so 0 gives one cell along that direction and 1 gives two.
void face(Surface& s, const glm::vec3& c, const glm::vec3& u, const glm::vec3& v, int su = 0, int sv = 0) {
  glm::vec3 n = glm::normalize(glm::cross(u, v));
  uint32_t base = uint32_t(s.positions.size());
  int nu = su + 1, nv = sv + 1;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      float fu = float(i) / float(nu), fv = float(j) / float(nv);
      s.positions.push_back(c + u * (fu * 2.0f - 1.0f) + v * (fv * 2.0f - 1.0f));
      s.normals.push_back(n);
      // v is flipped so that the top row of an image ends up on the +v edge.
      s.uvs.push_back({fu, 1.0f - fv});
    }
  uint32_t stride = uint32_t(nu + 1);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      uint32_t a = base + uint32_t(j) * stride + uint32_t(i);
      s.indices.insert(s.indices.end(), {a, a + 1, a + stride + 1, a, a + stride + 1, a + stride});
    }
}

}  // namespace

namespace primitives {

MeshPtr box(const glm::vec3& size) {
  Surface s;
  glm::vec3 h = size * 0.5f;
  // Each pair of directions is ordered so that its cross product points out of the box: here -z
  // cross y gives +x. Faces do not share vertices, which keeps a separate normal per side.
  face(s, {h.x, 0, 0}, {0, 0, -h.z}, {0, h.y, 0});
  face(s, {-h.x, 0, 0}, {0, 0, h.z}, {0, h.y, 0});
  face(s, {0, h.y, 0}, {h.x, 0, 0}, {0, 0, -h.z});
  face(s, {0, -h.y, 0}, {h.x, 0, 0}, {0, 0, h.z});
  face(s, {0, 0, h.z}, {h.x, 0, 0}, {0, h.y, 0});
  face(s, {0, 0, -h.z}, {-h.x, 0, 0}, {0, h.y, 0});
  return finish(std::move(s), "box");
}

MeshPtr plane(const glm::vec2& size, int sw, int sd) {
  Surface s;
  // The second direction is -z so that the plane faces up: x cross -z gives +y.
  face(s, {0, 0, 0}, {size.x * 0.5f, 0, 0}, {0, 0, -size.y * 0.5f}, std::max(0, sw), std::max(0, sd));
  return finish(std::move(s), "plane");
}

MeshPtr quad(const glm::vec2& size) {
  Surface s;
  face(s, {0, 0, 0}, {size.x * 0.5f, 0, 0}, {0, size.y * 0.5f, 0});
  return finish(std::move(s), "quad");
}

MeshPtr cylinder(float top_radius, float bottom_radius, float height, int seg, int rings, bool caps) {
  seg = std::max(3, seg);
  rings = std::max(1, rings);
  Surface s;
  std::vector<ProfileRow> rows;
  // (height, slope) is perpendicular to the side. With radii 0 and 1 and height 2, the side runs
  // along (1, -2) and the normal is (2, 1), whose dot product is 0.
  float slope = bottom_radius - top_radius;
  for (int j = 0; j <= rings; ++j) {
    float f = float(j) / float(rings);
    rows.push_back({top_radius + (bottom_radius - top_radius) * f, height * (0.5f - f), height, slope, f});
  }
  revolve(s, rows, seg);
  if (caps) {
    cap(s, top_radius, height * 0.5f, 1.0f, seg);
    cap(s, bottom_radius, -height * 0.5f, -1.0f, seg);
  }
  return finish(std::move(s), "cylinder");
}

MeshPtr disc(float radius, float thickness, int seg) {
  auto m = cylinder(radius, radius, thickness, seg, 1, true);
  m->name = "disc";
  return m;
}

MeshPtr torus(float inner_radius, float outer_radius, int rings, int ring_segments) {
  rings = std::max(3, rings);
  ring_segments = std::max(3, ring_segments);
  // R is the distance from the axis to the tube's centre and r the tube's radius: inner 1 and
  // outer 3 give R = 2 and r = 1. fabs lets the two radii be swapped.
  float R = (inner_radius + outer_radius) * 0.5f, r = std::fabs(outer_radius - inner_radius) * 0.5f;
  Surface s;
  // Both loops include the end value, which repeats the first position with a texture coordinate
  // of 1 and so closes the seam.
  for (int i = 0; i <= rings; ++i) {
    float u = 2.0f * PI * float(i) / float(rings);
    for (int j = 0; j <= ring_segments; ++j) {
      float v = 2.0f * PI * float(j) / float(ring_segments);
      glm::vec3 n(std::cos(v) * std::cos(u), std::sin(v), std::cos(v) * std::sin(u));
      s.positions.push_back(
          {(R + r * std::cos(v)) * std::cos(u), r * std::sin(v), (R + r * std::cos(v)) * std::sin(u)});
      s.normals.push_back(n);
      s.uvs.push_back({float(i) / float(rings), float(j) / float(ring_segments)});
    }
  }
  uint32_t stride = uint32_t(ring_segments + 1);
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < ring_segments; ++j) {
      uint32_t a = uint32_t(i) * stride + uint32_t(j);
      s.indices.insert(s.indices.end(), {a, a + stride, a + 1, a + 1, a + stride, a + stride + 1});
    }
  return finish(std::move(s), "torus");
}

MeshPtr sphere(float radius, int seg, int rings) {
  seg = std::max(3, seg);
  // Two rings are the least that leave a row between the poles.
  rings = std::max(2, rings);
  Surface s;
  std::vector<ProfileRow> rows;
  for (int j = 0; j <= rings; ++j) {
    float t = PI * float(j) / float(rings);
    rows.push_back({radius * std::sin(t), radius * std::cos(t), std::sin(t), std::cos(t), float(j) / float(rings)});
  }
  revolve(s, rows, seg);
  return finish(std::move(s), "sphere");
}

MeshPtr capsule(float radius, float height, int seg, int rings) {
  seg = std::max(3, seg);
  rings = std::max(1, rings);
  // The height includes both hemispheres: radius 0.5 and height 2 leave half = 0.5 for the
  // straight part. When the height is below twice the radius, half is 0 and the shape is a sphere
  // of that radius.
  float half = std::max(0.0f, height * 0.5f - radius);
  Surface s;
  std::vector<ProfileRow> rows;
  float total = height > 0.0f ? height : 1.0f;
  for (int j = 0; j <= rings; ++j) {  // top hemisphere
    float t = 0.5f * PI * float(j) / float(rings);
    float y = half + radius * std::cos(t);
    rows.push_back({radius * std::sin(t), y, std::sin(t), std::cos(t), 0.5f - y / total});
  }
  // The equator is emitted a second time, now at -half. The band between the two equal rows forms
  // the cylindrical wall, so no separate rows are needed for it.
  for (int j = 0; j <= rings; ++j) {  // bottom hemisphere
    float t = 0.5f * PI + 0.5f * PI * float(j) / float(rings);
    float y = -half + radius * std::cos(t);
    rows.push_back({radius * std::sin(t), y, std::sin(t), std::cos(t), 0.5f - y / total});
  }
  revolve(s, rows, seg);
  return finish(std::move(s), "capsule");
}

MeshPtr triangles(const std::vector<glm::vec3>& positions, const std::vector<glm::vec4>& colors) {
  Surface s;
  // Rounds down to whole triangles: 7 positions keep 6. The result has no indices and does not
  // pass through finish(), so the caller's winding stands and decides the flat normals.
  size_t n = positions.size() / 3 * 3;
  s.positions.assign(positions.begin(), positions.begin() + long(n));
  for (size_t k = 0; k < n; k += 3) {
    glm::vec3 fn = glm::cross(s.positions[k + 1] - s.positions[k], s.positions[k + 2] - s.positions[k]);
    float l = glm::length(fn);
    fn = l > 1e-12f ? fn / l : glm::vec3(0, 1, 0);
    s.normals.insert(s.normals.end(), {fn, fn, fn});
  }
  // Vertices without a given colour stay white, and surplus colours are ignored.
  s.colors.resize(n, glm::vec4(1.0f));
  for (size_t i = 0; i < n && i < colors.size(); ++i) s.colors[i] = colors[i];
  auto m = std::make_shared<Mesh>();
  m->name = "triangles";
  m->surfaces.push_back(std::move(s));
  return m;
}

}  // namespace primitives

// ---- ImmediateMesh ----------------------------------------------------------------

ImmediateMesh::ImmediateMesh() : _mesh(std::make_shared<Mesh>()) { _mesh->name = "immediate"; }

void ImmediateMesh::clear() {
  // The mesh object itself is kept, so whoever holds its pointer sees the change. A surface still
  // being built is dropped too.
  _mesh->surfaces.clear();
  _building = false;
  _open = Surface{};
  _mesh->touch();
}

// Starting again without end() discards the vertices collected so far.
void ImmediateMesh::begin(std::shared_ptr<Material> material) {
  _open = Surface{};
  _open.material = std::move(material);
  _building = true;
}

// Each vertex takes the current normal, colour and UV, so these must be set before the call.
// Appending to all four arrays together keeps them the same length.
void ImmediateMesh::add_vertex(const glm::vec3& p) {
  if (!_building) return;
  _open.positions.push_back(p);
  _open.normals.push_back(_normal);
  _open.colors.push_back(_color);
  _open.uvs.push_back(_uv);
}

void ImmediateMesh::end() {
  if (!_building) return;
  _building = false;
  // An incomplete last triangle is cut off: 8 vertices keep 6. With fewer than 3, no surface is
  // added.
  size_t n = _open.positions.size() / 3 * 3;
  _open.positions.resize(n);
  _open.normals.resize(n);
  _open.colors.resize(n);
  _open.uvs.resize(n);
  if (n > 0) _mesh->surfaces.push_back(std::move(_open));
  // The surface may have been moved from, so it is reset to a known empty state.
  _open = Surface{};
  _mesh->touch();
}

}  // namespace zel
