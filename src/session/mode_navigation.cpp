/*
 * Turns a mode name into a scene path and carries the game there. The page hears what comes next
 * before the scene switch is requested.
 */
#include "session/mode_navigation.hpp"

#include "engine/scene/node.hpp"
#include "engine/scene/tree.hpp"

namespace zel {

std::string_view ModeNavigation::target(std::string_view mode, bool with_page) {
  if (mode == "story") return MENU_SCENE;
  if (mode == "training" || mode == "online") return MAIN_SCENE;
  if (mode == "moves") return MOVES;
  if (mode == "character") return STUDIO_SCENE;
  // With a page present, show_menu brings up the page's menu, so the tree goes to MAIN_SCENE
  // instead of HUB.
  if (mode == "menu") return with_page ? MAIN_SCENE : HUB;
  return {};
}

void StandInModeNavigation::go(Node& scene, const std::string& mode, std::optional<HostPage> web) {
  const std::string_view path = target(mode, web.has_value());
  // An unknown mode stops here, before the ask is kept or the pause lifted.
  if (path.empty()) return;
  asks.push_back({mode, web.has_value()});
  SceneTree* tree = scene.tree();
  if (tree) tree->set_paused(false);
  if (web) {
    web->stop_music();
    if (mode == "menu") {
      web->show_menu();
    } else {
      web->object().set("studioReturn", mode == "training" || mode == "online");
    }
  }
  if (tree) tree->switch_scene(path);
}

ModeNavigation& StandInModeNavigation::shared() {
  static StandInModeNavigation navigation;
  return navigation;
}

}  // namespace zel
