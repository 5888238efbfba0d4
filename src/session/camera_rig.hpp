#pragma once
// The training camera's motion and the idle dancer's walk on the plaza, as plain math over the
// frame's beat and seconds.
//
// TrainingCamera: "segue" follows the dancer's floor focus (clamped on the plaza), "fixa" keeps
// the rest position; either way a slow sway (0.35 m × sin(0.15 × beat), one period every
// ≈ 41.9 beats) and the impact punch, which pushes the camera toward (0, 0.6, 0) by up to
// PUNCH_DISTANCE × punch² and falls linearly to 0 over PUNCH_DECAY_S. On the photo backdrop the
// backdrop places the camera and takes backdrop_sway instead.
//
// The session's _update_camera (visual beat, delta):
//   if (stage.hybrid) { stage.hybrid->set_sway(TrainingCamera::backdrop_sway(beat)); return; }
//   focus = camera.focus(followed hips ? follow.step(floor point, delta) : none, on_plaza);
//   if (on_plaza && director.state == "interlude") place at the stage's presentation camera;
//   else { CameraPose p = camera.pose(camera_base, focus, beat); cam.look_at(p.position, p.target); }
// and each frame camera.decay(delta); at an impact camera.impact().
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace zel {

struct Camera;

struct CameraPose {
  glm::vec3 position{0.0f};
  glm::vec3 target{0.0f};
};

class TrainingCamera {
 public:
  static constexpr float PUNCH_DISTANCE = 0.18f;
  static constexpr double PUNCH_DECAY_S = 0.25;
  static constexpr std::string_view FOLLOW = "segue";
  static constexpr std::string_view FIXED = "fixa";
  static constexpr float SWAY_M = 0.35f;
  static constexpr float BACKDROP_SWAY = 0.12f;
  static constexpr double SWAY_RATE = 0.15;  // radians per beat
  static constexpr glm::vec3 LOOK_POINT{0.0f, 0.6f, 0.0f};
  static constexpr float PLAZA_MIN_X = -3.25f, PLAZA_MAX_X = 3.25f, PLAZA_MIN_Z = -1.5f, PLAZA_MAX_Z = 2.0f;

  std::string mode{FOLLOW};
  double punch = 0.0;  // 0..1

  void impact() { punch = 1.0; }
  void decay(double delta_s);
  // Flips the mode; the status "Câmera: acompanha o personagem (C)" or "... fixa no centro (C)".
  std::string toggle_mode();

  // The floor focus: the origin in "fixa" or without a followed point; else (x, 0, z) of the
  // followed point, clamped to the plaza's stage when on it.
  glm::vec3 focus(std::optional<glm::vec3> followed, bool on_plaza) const;
  CameraPose pose(const glm::vec3& base, const glm::vec3& focus, double visual_beat) const;
  static glm::vec2 backdrop_sway(double visual_beat);
};

// The screen pixel of the dancer's hips for the HUD's effects: (−1, −1) without a camera,
// without a hips position (no skeleton or no "hips" bone) or when it lies behind the camera.
glm::vec2 dancer_screen_point(const Camera* camera, std::optional<glm::vec3> hips_world, glm::vec2 viewport);

// The idle dancer's walk: the held direction ("up", "down", "left", "right"; anything else
// stands still) walks at WALK_SPEED relative to the camera ("up" away from it), never farther
// than WALK_RADIUS from the stage centre; whether it walked or not the dancer turns toward
// the camera by 1 − e^(−10 Δ) of the shortest angle.
struct IdleWalk {
  static constexpr float WALK_SPEED = 2.4f;  // m/s
  static constexpr float PLAZA_RADIUS = 4.05f;
  static constexpr float WALK_RADIUS = PLAZA_RADIUS - 0.55f;
  static constexpr float TURN_RATE = 10.0f;

  glm::vec2 floor{0.0f};  // (x, z)
  float yaw = 0.0f;       // radians about the up axis; 0 faces +z

  // The stick value of a direction: "up" (0, −1), "down" (0, 1), "left" (−1, 0), "right" (1, 0).
  static std::optional<glm::vec2> stick_of(std::string_view direction);
  void step(std::string_view direction, bool floor_locked, const glm::vec3& camera_position,
            const glm::vec3& camera_right, double delta_s);
};

}  // namespace zel
