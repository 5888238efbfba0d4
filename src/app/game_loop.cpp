/*
 * Carries one run of the game from its arguments to an exit status. The arguments give the frame
 * limit, and the opened loop supplies the window and the scene tree. The session's shared run
 * context receives the clock mode and the renderer before the start scene is instanced.
 */
#include "app/game_loop.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "engine/platform/frame_loop.hpp"
#include "session/android_preferences.hpp"
#include "session/training_scene.hpp"
#include "session/training_session.hpp"

namespace zel {

void register_game_scenes(SceneRegistry& registry) {
  TrainingScene::register_scene(registry);
  for (const char* path : PENDING_SCENES) {
    registry.add(path, [path]() -> std::unique_ptr<Node> {
      console::tagged("zelvora", strf("cena %s ainda não existe; recarregando o treino", path));
      return TrainingScene::create();
    });
  }
}

int run_game_loop(const std::vector<std::string>& args) {
  FrameLoopConfig config = FrameLoopConfig::from_args(args);
  int frames = -1;
  bool ends_itself = false;
  for (const auto& a : args) {
    // The number begins after the nine characters of the prefix. "--frames=0" or a non-numeric
    // text gives 1, so -1 keeps meaning that no limit was given.
    if (a.rfind("--frames=", 0) == 0) frames = std::max(1, std::atoi(a.c_str() + 9));
    if (a.rfind("--quit-at-beat=", 0) == 0) ends_itself = true;
  }
  std::string error;
  auto loop = FrameLoop::open(config, &error);
  if (!loop) {
    console::tagged("zelvora", "não foi possível abrir a janela: " + error);
    return 1;
  }
  TrainingSession::run_context().fixed_time = loop->fixed_fps() > 0;
  TrainingSession::run_context().renderer = &loop->window().renderer();
  if (AndroidPreferences::active()) AndroidPreferences::apply_graphics(loop->window());
  Window& window = loop->window();
  // An explicit limit wins; 0 hands the loop no limit.
  if (frames < 0) frames = window.has_display() || ends_itself ? 0 : 120;
  SceneTree& tree = loop->tree();
  register_game_scenes(tree.scenes());
  tree.set_current_scene(tree.scenes().instance(START_SCENE));
  int code = loop->run(std::uint64_t(frames));
  // The context outlives the loop, which goes out of scope on return, so it must not keep a
  // pointer to that window's renderer.
  TrainingSession::run_context().renderer = nullptr;
  console::tagged("zelvora", strf("treino: %llu quadros, renderizador %s, %s", (unsigned long long)loop->frame_count(),
                                  window.renderer().name().c_str(),
                                  window.has_display() ? "na tela"
                                                       : (window.renderer().draws_pixels() ? "fora da tela" : "sem GL")));
  return code;
}

}  // namespace zel
