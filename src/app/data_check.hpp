#pragma once
// The check of the packaged data the game stands on, run by the executable at start-up: beat
// maps and their tracks, the legacy move catalogs, the chapter and its graph, the story and its cutscenes with
// their image descriptions, the roster, the avatar parts, the standard rig, the procedural
// clips and the hand-alignment data. Each file is read by the loader the game uses; every
// failure is told on the console in one line naming the file and the reason, and what passes is
// listed as valid.

namespace zel::app {

// True when every data set loaded and is consistent.
bool check_data();

}  // namespace zel::app
