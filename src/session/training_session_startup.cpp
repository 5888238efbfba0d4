// The training scene's start-up: the body choice, the catalogs and the track, the stage and the
// mentor's idle figure; the run's lifecycle: restart, the practice sequence, replays, the
// desktop pause, the notifications and quitting.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::restart() {}
std::string TrainingSession::save_replay() { return {}; }
void TrainingSession::_set_arena(bool) {}
void TrainingSession::_load_catalog(const std::string&) {}
void TrainingSession::_set_help() {}
std::string TrainingSession::_library_status() { return {}; }
void TrainingSession::_on_pause_requested() {}
void TrainingSession::_set_desktop_paused(bool) {}
void TrainingSession::_quit() { quitting = true; }
void TrainingSession::_update_practice(const MoveStartEvent&) {}

void TrainingSession::_check_quit(double visual_beat) {
  if (quit_at_beat && visual_beat >= *quit_at_beat) quitting = true;
}

}  // namespace zel
