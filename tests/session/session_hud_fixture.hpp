#pragma once
// The assembled session of session_fixture.hpp with what its presentation side drives: a scene
// camera at a known rest position, the touch pad, the heel trail, screen metrics, and a photo
// backdrop that records its sway. OpenSession opens the frame's protected steps so a test can
// run one step at a chosen beat.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/nodes.hpp"
#include "session/scene_companions.hpp"
#include "session_fixture.hpp"

namespace zel::test {

class OpenSession : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;
  using TrainingSession::_sample_contacts;
  using TrainingSession::_sample_frame;
  using TrainingSession::_update_camera;
  using TrainingSession::_update_hud;
  using TrainingSession::_update_training_position;
};

class RecordingBackdrop : public HybridBackdrop {
 public:
  void set_sway(glm::vec2 offset) override { sways.push_back(offset); }
  std::vector<glm::vec2> sways;
};

// Where the stage camera rests: behind the stage centre, looking at it.
inline constexpr glm::vec3 CAMERA_BASE{0.0f, 1.6f, 4.0f};

struct HudRig {
  explicit HudRig(const std::string& rules = "", bool with_director = false)
      : rig(rules, with_director, [](TrainingSession::Parts parts) {
          return std::make_unique<OpenSession>(std::move(parts));
        }) {
    session = static_cast<OpenSession*>(rig.session);
    camera = rig.run.tree.root()->make_child<Camera3D>();
    camera->look_at_from(CAMERA_BASE, TrainingCamera::LOOK_POINT);
    session->camera = camera;
    session->_camera_base = CAMERA_BASE;
    session->touch = &touch;
    session->heel_trail = &trail;
    session->ui_metrics = &metrics;
    touch.input = rig.mapper;
  }

  SessionRig rig;
  OpenSession* session = nullptr;
  Camera3D* camera = nullptr;
  TouchControls touch;
  HeelTrail trail;
  UiMetrics metrics;
  RecordingBackdrop backdrop;
};

}  // namespace zel::test
