#pragma once
// The zelvora executable's frame loop: the registered scenes, the start scene, and the run on
// FrameLoop in a window, offscreen, or with no GL at all ("--renderer=null"). "--frames=N"
// ends the run after N frames (without a display it ends after 120); "--fixed-fps=N" runs on
// the virtual clock at N frames a second.
#include <string>
#include <vector>

namespace zel {

class SceneRegistry;

// The path of the scene the executable starts with.
inline constexpr const char* START_SCENE = "game/scenes/arena_preview";

// Registers every scene the executable can show.
void register_game_scenes(SceneRegistry& registry);

// Runs the game from its start scene; the exit status (1 when no window could be opened).
int run_game_loop(const std::vector<std::string>& args);

}  // namespace zel
