#pragma once
// The zelvora executable's frame loop: the registered scenes, the start scene, and the run on
// FrameLoop in a window, offscreen, or with no GL at all ("--renderer=null"). "--frames=N"
// ends the run after N frames; "--fixed-fps=N" runs on the virtual clock at N frames a second,
// and every time the training session reads (its monotonic stamps, the replay's date and name)
// is virtual too, so two runs write the same bytes. Without a display and without "--frames=",
// "--quit-at-beat=" or autoplay, the run ends after 120 frames.
#include <string>
#include <vector>

namespace zel {

class SceneRegistry;

// The path of the scene the executable starts with: the training scene.
inline constexpr const char* START_SCENE = "game/scenes/main";

// The scenes of modes that are not built yet; changing to one reloads the training scene.
inline constexpr const char* PENDING_SCENES[] = {"game/scenes/mode_menu", "game/scenes/story_menu",
                                                 "game/scenes/move_studio", "game/scenes/character_studio"};

// Registers every scene the executable can show.
void register_game_scenes(SceneRegistry& registry);

// Runs the game from its start scene; the exit status (1 when no window could be opened).
int run_game_loop(const std::vector<std::string>& args);

}  // namespace zel
