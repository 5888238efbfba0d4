/*
 * Builds a camera's view and projection matrices and answers visibility questions with them.
 * Screen mapping and frustum tests both go through projection times view, so they follow the same
 * mode, offset and planes. Frustum keeps six planes facing inwards, and a point is inside when
 * none gives it a negative distance.
 */
#include "engine/render/camera.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace zel {

glm::mat4 Camera::view() const {
  // Multiplied on the right, the offset moves along the camera's own x and y axes, not the
  // world's.
  glm::mat4 t = glm::translate(transform, glm::vec3(offset, 0.0f));
  return glm::inverse(t);
}

glm::mat4 Camera::projection(float aspect) const {
  aspect = aspect > 0.0f ? aspect : 1.0f;
  switch (mode) {
    case ProjectionMode::Frustum: {
      // size is the full height, at the near plane here: size 2 with aspect 1.5 gives hh = 1 and
      // hw = 1.5.
      float hh = size * 0.5f, hw = hh * aspect;
      return glm::frustum(frustum_offset.x - hw, frustum_offset.x + hw, frustum_offset.y - hh, frustum_offset.y + hh,
                          near, far);
    }
    case ProjectionMode::Orthogonal: {
      float hh = size * 0.5f, hw = hh * aspect;
      return glm::ortho(-hw, hw, -hh, hh, near, far);
    }
    case ProjectionMode::Perspective:
    default:
      return glm::perspective(glm::radians(fov), aspect, near, far);
  }
}

glm::vec2 Camera::unproject_position(const glm::vec3& world, const glm::vec2& viewport) const {
  float aspect = viewport.y > 0.0f ? viewport.x / viewport.y : 1.0f;
  glm::vec4 c = projection(aspect) * view() * glm::vec4(world, 1.0f);
  // Keeps the division finite for a point in the camera's plane. Points behind a perspective
  // camera still yield a mirrored position, so check is_position_behind too.
  float w = std::fabs(c.w) > 1e-12f ? c.w : 1e-12f;
  glm::vec2 ndc(c.x / w, c.y / w);
  // Screen y grows downwards: ndc y = 1 maps to 0, the top edge.
  return {(ndc.x * 0.5f + 0.5f) * viewport.x, (0.5f - ndc.y * 0.5f) * viewport.y};
}

bool Camera::is_position_behind(const glm::vec3& world) const {
  glm::vec3 to = world - position();
  // Anything short of the near plane counts as behind, even slightly in front of the eye.
  return glm::dot(to, forward()) < near;
}

bool Camera::is_position_in_frustum(const glm::vec3& world, float aspect) const {
  return Frustum::from_matrix(projection(aspect) * view()).contains(world);
}

void Camera::look_at(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
  glm::vec3 f = target - eye;
  if (glm::length(f) < 1e-9f) {
    transform = glm::translate(glm::mat4(1.0f), eye);
    return;
  }
  // An up vector nearly parallel to the view direction leaves lookAt without a usable side axis,
  // so Z stands in.
  glm::vec3 u = std::fabs(glm::dot(glm::normalize(f), glm::normalize(up))) > 0.999f ? glm::vec3(0, 0, 1) : up;
  transform = glm::inverse(glm::lookAt(eye, target, u));
}

Frustum Frustum::from_matrix(const glm::mat4& m) {
  Frustum f;
  glm::vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
  glm::vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
  glm::vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
  glm::vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
  // Left, right, bottom, top, near and far, from clip space's -w <= x, y, z <= w.
  f.planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  for (auto& p : f.planes) {
    float l = glm::length(glm::vec3(p));
    if (l > 0.0f) p /= l;
  }
  return f;
}

bool Frustum::contains(const glm::vec3& p) const {
  for (const auto& pl : planes)
    if (glm::dot(glm::vec3(pl), p) + pl.w < 0.0f) return false;
  return true;
}

bool Frustum::intersects(const Aabb& box) const {
  if (box.empty()) return true;  // nothing to test against: never culled
  glm::vec3 lo = box.position, hi = box.end();
  for (const auto& pl : planes) {
    glm::vec3 n(pl);
    // The corner furthest along the normal; if even that is outside, the whole box is. A box near
    // a frustum edge may still pass while out of view.
    glm::vec3 far(n.x >= 0 ? hi.x : lo.x, n.y >= 0 ? hi.y : lo.y, n.z >= 0 ? hi.z : lo.z);
    if (glm::dot(n, far) + pl.w < 0.0f) return false;
  }
  return true;
}

}  // namespace zel
