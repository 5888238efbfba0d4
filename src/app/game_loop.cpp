#include "app/game_loop.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "dancer/dancer_animator.hpp"
#include "dancer/lit_arena.hpp"
#include "engine/platform/frame_loop.hpp"

namespace zel {

void register_game_scenes(SceneRegistry& registry) {
  // The lit arena with the technical dancer, until the training scene stands.
  registry.add(START_SCENE, [] { return std::make_unique<ArenaPreview>(); });
  DancerAnimator::register_scene(registry);
}

int run_game_loop(const std::vector<std::string>& args) {
  FrameLoopConfig config = FrameLoopConfig::from_args(args);
  int frames = -1;
  for (const auto& a : args) {
    if (a.rfind("--frames=", 0) == 0) frames = std::max(1, std::atoi(a.c_str() + 9));
  }
  std::string error;
  auto loop = FrameLoop::open(config, &error);
  if (!loop) {
    console::tagged("zelvora", "não foi possível abrir a janela: " + error);
    return 1;
  }
  Window& window = loop->window();
  if (frames < 0) frames = window.has_display() ? 0 : 120;
  SceneTree& tree = loop->tree();
  register_game_scenes(tree.scenes());
  tree.set_current_scene(tree.scenes().instance(START_SCENE));
  int code = loop->run(std::uint64_t(frames));
  console::tagged("zelvora", strf("arena: %llu quadros, renderizador %s, %s", (unsigned long long)loop->frame_count(),
                                  window.renderer().name().c_str(),
                                  window.has_display() ? "na tela"
                                                       : (window.renderer().draws_pixels() ? "fora da tela" : "sem GL")));
  return code;
}

}  // namespace zel
