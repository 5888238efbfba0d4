#include "app/game_loop.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/console.hpp"
#include "core/strf.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/platform/frame_loop.hpp"
#include "engine/render/showcase.hpp"

namespace zel {

namespace {

// The indoor arena under its stage lights, as the start scene until the training scene
// stands: the arena's nodes move from the showcase's own tree into this scene, so the frame
// loop's tree runs their clip players, and the showcase keeps pulsing its spots on the beat.
class ArenaPreview : public Node {
 public:
  ArenaPreview() : Node("ArenaPreview"), _show(std::make_unique<Showcase>()) {
    Node& from = *_show->tree().root();
    while (from.child_count() > 0) add_child(from.remove_child(from.child(0)));
  }
  void process(double delta) override {
    _time += delta;
    _show->frame_at(float(_time));  // the spots' pulse; the showcase's own tree is empty now
  }

 private:
  std::unique_ptr<Showcase> _show;
  double _time = 0.0;
};

}  // namespace

void register_game_scenes(SceneRegistry& registry) {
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
