// Every frame's HUD feed and camera, the training walk, the system actions, the diagnostics
// panel and the performance samples.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::_on_system_action(const std::string&) {}
void TrainingSession::_cycle_anticipation() {}
glm::vec2 TrainingSession::_dancer_screen_point() { return {-1.0f, -1.0f}; }
void TrainingSession::_on_diagnostics_requested(const std::string&) {}
void TrainingSession::set_contacts_enabled(bool) {}
void TrainingSession::_setup_contacts(bool) {}
void TrainingSession::_reset_contact_samples() {}
void TrainingSession::_write_perf_report() {}
void TrainingSession::_sample_frame(double) {}
void TrainingSession::_sample_contacts() {}
void TrainingSession::_update_training_position(double) {}
void TrainingSession::_update_hud(double) {}
void TrainingSession::_performance_line() {}
void TrainingSession::_update_camera(double, double) {}

}  // namespace zel
