#pragma once
// The common road from one mode of the game to another, as the training scene uses it: go()
// ends the story mission, drops the practice hand-off unless the player goes to training,
// unpauses and, on the web, stops the page's music and tells the page what comes next, then
// changes scene. The interface module gives the full navigation; until it lands the stand-in
// here does the page's calls, the unpause and the scene change, and keeps every ask.
//
// Modes: "story", "training", "online", "moves", "character", "menu"; any other changes nothing.
// The scene change is deferred to the frame's end (SceneTree::switch_scene), so a page callback
// or a button handler may call go() and keep running.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/host_page.hpp"

namespace zel {

class Node;

class ModeNavigation {
 public:
  static constexpr std::string_view HUB = "game/scenes/mode_menu";
  static constexpr std::string_view MOVES = "game/scenes/move_studio";
  // The story hub and the training scene.
  static constexpr std::string_view MENU_SCENE = "game/scenes/story_menu";
  static constexpr std::string_view MAIN_SCENE = "game/scenes/main";
  static constexpr std::string_view STUDIO_SCENE = "game/scenes/character_studio";

  virtual ~ModeNavigation() = default;

  // Leaves the scene `scene` belongs to for the mode; `web` is the bound page, none off the web.
  virtual void go(Node& scene, const std::string& mode, std::optional<HostPage> web) = 0;

  // The scene of a mode, "" for a mode that is not one.
  static std::string_view target(std::string_view mode, bool with_page);
};

// The navigation until the interface module's: the page's stopMusic and showMenu or
// studioReturn, the tree unpaused and its scene switched. Each ask is kept, with whether a page
// came with it.
class StandInModeNavigation : public ModeNavigation {
 public:
  struct Ask {
    std::string mode;
    bool with_page = false;
    bool operator==(const Ask&) const = default;
  };

  void go(Node& scene, const std::string& mode, std::optional<HostPage> web) override;

  std::vector<Ask> asks;

  // The process's navigation (the stand-in), for scenes given none.
  static ModeNavigation& shared();
};

}  // namespace zel
