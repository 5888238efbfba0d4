// The web build's link with its host page: the page binding, the actions the page sends, leaving
// the training for another mode, and the telemetry report.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::_bind_page() {}
void TrainingSession::_unbind_page() {}
void TrainingSession::_on_web_action(const HostAction&) {}
void TrainingSession::_navigate_mode(const std::string&) {}
void TrainingSession::_report_web() {}
void TrainingSession::_report_telemetry() {}

}  // namespace zel
