#pragma once
// Mesh data: surfaces with vertex attributes, skin attributes and blend shapes,
// axis-aligned bounds, and meshes built in code.
#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

namespace zel {

struct Material;

// Axis-aligned box. An empty box (no point added yet) has size < 0.
struct Aabb {
  glm::vec3 position{0.0f};  // minimum corner
  glm::vec3 size{-1.0f};

  static Aabb from_min_max(const glm::vec3& lo, const glm::vec3& hi);
  bool empty() const { return size.x < 0.0f || size.y < 0.0f || size.z < 0.0f; }
  glm::vec3 end() const { return position + size; }
  glm::vec3 center() const { return position + size * 0.5f; }
  void expand(const glm::vec3& p);
  Aabb merged(const Aabb& other) const;
  // Box around this box after an affine transform (all eight corners).
  Aabb transformed(const glm::mat4& m) const;
  bool contains(const glm::vec3& p) const;
  // How far a point lies from the box (0 inside it).
  float distance_to(const glm::vec3& p) const;
};

struct BlendShape {
  std::string name;
  std::vector<glm::vec3> position_deltas;  // one per vertex of the surface
  std::vector<glm::vec3> normal_deltas;    // empty or one per vertex
};

constexpr int BONES_PER_VERTEX = 4;

struct Surface {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> tangents;  // xyz tangent, w handedness
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec4> colors;
  std::vector<uint32_t> indices;  // empty: positions are a triangle list
  std::vector<std::array<uint16_t, BONES_PER_VERTEX>> bone_indices;
  std::vector<glm::vec4> bone_weights;
  std::vector<BlendShape> blend_shapes;
  std::shared_ptr<Material> material;

  size_t vertex_count() const { return positions.size(); }
  size_t triangle_count() const;
  bool skinned() const { return !bone_indices.empty() && bone_weights.size() == bone_indices.size(); }
  Aabb bounds() const;
  // Smooth normals from the triangles (area-weighted).
  void generate_normals();
  // Tangents from UVs and normals; needs uvs and normals.
  void generate_tangents();
  // Checks that every attribute array matches the vertex count and every index is in range.
  bool valid(std::string* why = nullptr) const;
};

class Mesh {
 public:
  std::string name;
  std::vector<Surface> surfaces;
  // Bounds used for culling instead of the computed ones, when not empty.
  Aabb custom_aabb;

  Aabb bounds() const;  // custom bounds when set, else the union of the surfaces
  int blend_shape_count() const;
  std::vector<std::string> blend_shape_names() const;
  int find_blend_shape(const std::string& n) const;
  size_t triangle_count() const;
  // The most bones with a non-zero weight at any one vertex of a surface (0 when it is not
  // skinned): its vertices are skinned by that many influences.
  int skin_influences(size_t surface) const;
  // The rest-pose bounds of what each bone of a skinned surface moves: box b holds every vertex
  // with a non-zero weight on bone b (each blend shape applied in full included), empty when no
  // vertex has one. Skinned, a vertex is a blend of its bones' matrices applied to it, so it lies
  // inside the union of its bones' boxes carried by their matrices. Nothing (an empty list) for a
  // surface that is not skinned or has a vertex whose weights are negative or do not add up to 1:
  // such a vertex may leave that union.
  const std::vector<Aabb>& bone_bounds(size_t surface) const;
  // Bumped by every edit that must reach the GPU (see touch()).
  uint64_t version() const { return _version; }
  void touch() {
    ++_version;
    _bounds_valid = false;
    _influences_valid = false;
    _bone_bounds_valid = false;
  }
  uint64_t id() const { return _id; }

  Mesh();
  Mesh(const Mesh& o);
  Mesh& operator=(const Mesh& o);

 private:
  uint64_t _id;
  uint64_t _version = 1;
  mutable bool _bounds_valid = false;
  mutable Aabb _bounds;
  mutable bool _influences_valid = false;
  mutable std::vector<int> _influences;  // per surface
  mutable bool _bone_bounds_valid = false;
  mutable std::vector<std::vector<Aabb>> _bone_bounds;  // per surface
};

using MeshPtr = std::shared_ptr<Mesh>;

// Meshes built in code. All are centred on the origin unless noted, y up,
// counter-clockwise front faces, with normals and UVs.
namespace primitives {
MeshPtr box(const glm::vec3& size);
// Plane in x/z facing +y.
MeshPtr plane(const glm::vec2& size, int subdivide_w = 0, int subdivide_d = 0);
// Quad in x/y facing +z.
MeshPtr quad(const glm::vec2& size);
// Cylinder along y; top and bottom radius may differ (0 gives a cone); caps when radius > 0.
MeshPtr cylinder(float top_radius, float bottom_radius, float height, int radial_segments = 64, int rings = 1,
                 bool caps = true);
// Thin tapered disc: a cylinder with the given segment count, used for mats and tables.
MeshPtr disc(float radius, float thickness, int radial_segments = 64);
// Torus in x/z around y; inner/outer radius of the tube's span.
MeshPtr torus(float inner_radius, float outer_radius, int rings = 64, int ring_segments = 32);
// Capsule along y, total height including the hemispheres.
MeshPtr capsule(float radius, float height, int radial_segments = 64, int rings = 8);
MeshPtr sphere(float radius, int radial_segments = 64, int rings = 32);
// Triangle list (3 positions per triangle) with vertex colours; flat normals from the winding.
MeshPtr triangles(const std::vector<glm::vec3>& positions, const std::vector<glm::vec4>& colors);
}  // namespace primitives

// A mesh rebuilt from scratch every frame (ribbons, trails): begin, add vertices, end.
class ImmediateMesh {
 public:
  ImmediateMesh();
  void clear();
  void begin(std::shared_ptr<Material> material);
  void set_color(const glm::vec4& c) { _color = c; }
  void set_normal(const glm::vec3& n) { _normal = n; }
  void set_uv(const glm::vec2& uv) { _uv = uv; }
  void add_vertex(const glm::vec3& p);
  void end();
  const MeshPtr& mesh() const { return _mesh; }

 private:
  MeshPtr _mesh;
  Surface _open;
  bool _building = false;
  glm::vec4 _color{1.0f};
  glm::vec3 _normal{0.0f, 1.0f, 0.0f};
  glm::vec2 _uv{0.0f};
};

}  // namespace zel
