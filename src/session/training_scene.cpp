/*
 * Assembles the training scene as a node tree and supplies its default stage. create() gives a
 * session made from empty Parts its children, which pass into its ownership, and register_scene()
 * stores a factory around create(). LitStage passes beats and flashes on to the room it owns as a
 * child, and does nothing with them before build().
 */
#include "session/training_scene.hpp"

#include "dancer/dancer_animator.hpp"
#include "dancer/lit_arena.hpp"
#include "engine/render/nodes.hpp"
#include "engine/scene/scene_registry.hpp"
#include "session/beat_conductor.hpp"
#include "session/input_mapper.hpp"
#include "session/training_session.hpp"

namespace zel {

void LitStage::build(bool plaza_choice) {
  // The old room's pulse is read before its removal and replayed on the new one, so a rebuild
  // keeps the light lit: 0.4 comes back as a plain beat, 1.0 as an accent, 0 as none.
  float pulse = 0.0f;
  if (_room) {
    pulse = _room->pulse();
    remove_child(_room);
  }
  _room = make_child<LitArena>(LitArenaOptions{}, "Room");
  _room->own_beat = false;
  if (pulse > 0.0f) _room->on_beat(0, pulse >= 1.0f);
  plaza = plaza_choice;
  assembled = true;
  ++builds;
}

// Agrees with the room because build() uses the same default options.
int LitStage::crowd_count() const { return _room ? LitArenaOptions{}.crowd : 0; }

void LitStage::flash(const glm::vec3&) {
  if (_room) _room->on_beat(0, true);
}

void LitStage::on_beat(int index, bool accent) {
  if (_room) _room->on_beat(index, accent);
}

std::unique_ptr<TrainingSession> TrainingScene::create(std::unique_ptr<Node3D> body, std::unique_ptr<ArenaBuilder> stage) {
  auto session = std::make_unique<TrainingSession>(TrainingSession::Parts{});
  std::unique_ptr<DancerAnimator> dancer;
  if (body) {
    dancer = std::make_unique<DancerAnimator>();
    body->set_name(std::string(DancerAnimator::MODEL_NAME));
    dancer->add_child(std::move(body));
  } else {
    dancer = DancerAnimator::create();
  }
  dancer->set_name("Dancer");
  session->add_child(std::move(dancer));
  if (!stage) stage = std::make_unique<LitStage>("Arena");
  stage->set_name("Arena");
  session->add_child(std::move(stage));
  session->make_child<InputMapper>();
  session->make_child<BeatConductor>();
  session->make_child<ConsoleHud>("Hud");
  auto* camera = session->make_child<Camera3D>("Camera");
  camera->camera.fov = CAMERA_FOV;
  camera->current = true;
  camera->look_at_from(CAMERA_EYE, CAMERA_TARGET);
  return session;
}

void TrainingScene::register_scene(SceneRegistry& registry) {
  registry.add(std::string(SCENE_PATH), [] { return std::unique_ptr<Node>(create()); });
  DancerAnimator::register_scene(registry);
}

}  // namespace zel
