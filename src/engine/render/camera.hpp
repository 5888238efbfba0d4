#pragma once
// Camera projections: perspective with a field of view, frustum shifts and off-axis frustums,
// world-to-screen projection and frustum tests.
#include <array>
#include <glm/glm.hpp>

#include "engine/render/mesh.hpp"

namespace zel {

enum class ProjectionMode { Perspective, Frustum, Orthogonal };

struct Camera {
  glm::mat4 transform{1.0f};  // camera to world; looks along its local -z
  ProjectionMode mode = ProjectionMode::Perspective;
  float fov = 75.0f;               // vertical field of view, degrees (Perspective)
  float size = 10.0f;              // Frustum: the near plane's height; Orthogonal: view height
  glm::vec2 frustum_offset{0.0f};  // Frustum: offset of the near plane's centre, metres
  glm::vec2 offset{0.0f};          // sideways (h) and upward (v) shift of the view, metres, camera space
  float near = 0.05f;
  float far = 4000.0f;

  glm::vec3 position() const { return glm::vec3(transform[3]); }
  glm::vec3 forward() const { return -glm::normalize(glm::vec3(transform[2])); }
  glm::mat4 view() const;
  glm::mat4 projection(float aspect) const;
  // Screen pixel of a world point in a view of the given size (top-left origin).
  glm::vec2 unproject_position(const glm::vec3& world, const glm::vec2& viewport) const;
  bool is_position_behind(const glm::vec3& world) const;
  bool is_position_in_frustum(const glm::vec3& world, float aspect) const;
  // Points the camera from `eye` at `target`.
  void look_at(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up = {0, 1, 0});
};

// Six planes (ax + by + cz + d >= 0 inside) from a view-projection matrix.
struct Frustum {
  std::array<glm::vec4, 6> planes{};
  static Frustum from_matrix(const glm::mat4& view_proj);
  bool contains(const glm::vec3& p) const;
  bool intersects(const Aabb& box) const;
};

}  // namespace zel
