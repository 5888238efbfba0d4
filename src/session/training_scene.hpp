#pragma once
// The gameplay scene game/scenes/main, built in code: the training session on its root with the
// scene's children "Dancer" (the dancer scene), "Arena" (the stage), "InputMapper",
// "BeatConductor", "Hud" and the stage camera "Camera", whose placement is the camera's rest pose.
//
// Until the stage module lands the stage is LitStage: the lit indoor arena behind the session's
// ArenaBuilder interface (the mat arena; the plaza choice is kept but builds the same room), its
// lights pulsing on the music clock's beats. Until the interface module lands the HUD is the
// ConsoleHud stand-in.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "session/session_services.hpp"

namespace zel {

class LitArena;
class SceneRegistry;
class TrainingSession;

class LitStage : public ArenaBuilder {
 public:
  using ArenaBuilder::ArenaBuilder;
  std::string_view type_name() const override { return "LitStage"; }

  void build(bool plaza) override;
  // The ring light at full pulse (the arena's ring keeps its own colour).
  void flash(const glm::vec3& color) override;
  // The lit room's spectators do not react yet.
  void crowd_react(CrowdReactIntensity) override {}
  void on_beat(int index, bool accent) override;
  // The room's standing spectators.
  int crowd_count() const override;

  LitArena* room() const { return _room; }
  int builds = 0;

 private:
  LitArena* _room = nullptr;
};

struct TrainingScene {
  static constexpr std::string_view SCENE_PATH = "game/scenes/main";
  static constexpr glm::vec3 CAMERA_EYE{0.0f, 2.6f, 7.5f};
  static constexpr glm::vec3 CAMERA_TARGET{0.0f, 0.9f, -0.8f};
  static constexpr float CAMERA_FOV = 60.0f;

  // A new training scene, its session not yet in a tree (entering one runs the body choice, then
  // the start-up once every child has set itself up). The dancer's "Model" is the technical body
  // as the dancer scene makes it, or `body` when given; the stage is a LitStage, or `stage` (tests
  // hand the shipped model and the recording stage, which build without the clip generator).
  static std::unique_ptr<TrainingSession> create(std::unique_ptr<Node3D> body = nullptr,
                                                 std::unique_ptr<ArenaBuilder> stage = nullptr);
  // Registers SCENE_PATH with create(), and the dancer scene.
  static void register_scene(SceneRegistry& registry);
};

}  // namespace zel
