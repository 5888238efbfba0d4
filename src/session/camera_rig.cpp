/*
 * Computes where the training camera stands and looks, and where the idle dancer walks and faces,
 * from values the caller passes in each frame. The camera keeps only its mode and its punch, the
 * walker only its floor point and yaw. pose reads the punch without lowering it, so decay has to
 * run each frame as well.
 */
#include "session/camera_rig.hpp"

#include <algorithm>
#include <cmath>

#include "engine/math/rotation.hpp"
#include "engine/render/camera.hpp"

namespace zel {

void TrainingCamera::decay(double delta_s) {
  // Written as a negation so that a NaN delta is ignored along with zero and negative ones.
  if (!(delta_s > 0.0)) return;
  punch = std::max(0.0, punch - delta_s / PUNCH_DECAY_S);
}

std::string TrainingCamera::toggle_mode() {
  mode = std::string(mode == FOLLOW ? FIXED : FOLLOW);
  return mode == FOLLOW ? "Câmera: acompanha o personagem (C)" : "Câmera: fixa no centro (C)";
}

glm::vec3 TrainingCamera::focus(std::optional<glm::vec3> followed, bool on_plaza) const {
  if (mode != FOLLOW || !followed) return glm::vec3(0.0f);
  glm::vec3 f(followed->x, 0.0f, followed->z);
  if (on_plaza) {
    f.x = std::clamp(f.x, PLAZA_MIN_X, PLAZA_MAX_X);
    f.z = std::clamp(f.z, PLAZA_MIN_Z, PLAZA_MAX_Z);
  }
  return f;
}

CameraPose TrainingCamera::pose(const glm::vec3& base, const glm::vec3& focus, double visual_beat) const {
  glm::vec3 toward = LOOK_POINT - base;
  float length = glm::length(toward);
  // A base on the look point has no direction, so the punch then moves nothing instead of dividing
  // by zero.
  glm::vec3 d = length > 1e-6f ? toward / length : glm::vec3(0.0f);
  float sway = SWAY_M * static_cast<float>(std::sin(SWAY_RATE * visual_beat));
  auto p = static_cast<float>(punch);
  CameraPose pose;
  // The sway shifts the position but not the target, so the view swings around the dancer.
  // Squaring softens the end of the punch: halfway through the decay p is 0.5 and the push 0.18 ×
  // 0.25 = 0.045 m.
  pose.position = base + focus + glm::vec3(sway, 0.0f, 0.0f) + d * PUNCH_DISTANCE * p * p;
  pose.target = LOOK_POINT + focus;
  return pose;
}

glm::vec2 TrainingCamera::backdrop_sway(double visual_beat) {
  return {BACKDROP_SWAY * static_cast<float>(std::sin(SWAY_RATE * visual_beat)), 0.0f};
}

glm::vec2 dancer_screen_point(const Camera* camera, std::optional<glm::vec3> hips_world, glm::vec2 viewport) {
  if (!camera || !hips_world || camera->is_position_behind(*hips_world)) return {-1.0f, -1.0f};
  return camera->unproject_position(*hips_world, viewport);
}

std::optional<glm::vec2> IdleWalk::stick_of(std::string_view direction) {
  if (direction == "up") return glm::vec2(0.0f, -1.0f);
  if (direction == "down") return glm::vec2(0.0f, 1.0f);
  if (direction == "left") return glm::vec2(-1.0f, 0.0f);
  if (direction == "right") return glm::vec2(1.0f, 0.0f);
  return std::nullopt;
}

void IdleWalk::step(std::string_view direction, bool floor_locked, const glm::vec3& camera_position,
                    const glm::vec3& camera_right, double delta_s) {
  if (!(delta_s > 0.0)) return;
  const auto dt = static_cast<float>(delta_s);
  auto stick = stick_of(direction);
  glm::vec3 right(camera_right.x, 0.0f, camera_right.z);
  if (stick && !floor_locked && glm::length(right) > 1e-6f) {
    right = glm::normalize(right);
    // This vector points toward the camera: right (1, 0, 0) gives (0, 0, 1). That is why "up" has
    // a stick y of −1.
    glm::vec3 forward = glm::cross(right, glm::vec3(0.0f, 1.0f, 0.0f));
    glm::vec3 s = (right * stick->x + forward * stick->y) * WALK_SPEED * dt;
    glm::vec2 target = floor + glm::vec2(s.x, s.z);
    float r = glm::length(target);
    if (r > WALK_RADIUS) target *= WALK_RADIUS / r;
    glm::vec2 move = target - floor;
    float limit = WALK_SPEED * dt;
    float m = glm::length(move);
    // Pulling the target back to the circle can ask for more than one step, so a dancer who starts
    // outside it returns at walking speed instead of jumping.
    if (m > limit) move *= limit / m;
    floor += move;
  }
  float dx = camera_position.x - floor.x;
  float dz = camera_position.z - floor.y;
  if (dx == 0.0f && dz == 0.0f) return;
  auto facing = static_cast<float>(std::atan2(dx, dz));
  auto turn = static_cast<float>(wrap_angle(facing - yaw));
  // The exponential makes the turn independent of the frame rate; at 60 frames a second each frame
  // covers about 15% of the remaining angle.
  yaw = static_cast<float>(wrap_angle(yaw + turn * (1.0f - std::exp(-TURN_RATE * dt))));
}

}  // namespace zel
