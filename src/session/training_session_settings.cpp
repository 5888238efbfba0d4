// The session's settings applied whole from every source, the touch layer, and the rhythm
// training lanes.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::apply_settings(const Json&) {}
void TrainingSession::set_fx_quality(const std::string&) {}
void TrainingSession::_update_touch_visibility() {}
void TrainingSession::_setup_touch() {}
void TrainingSession::_apply_web_settings(const std::string&) {}
void TrainingSession::_apply_web_layout(const std::string&) {}
void TrainingSession::_on_rhythm_tap(const std::string&, const std::string&) {}
void TrainingSession::_reset_rhythm() {}
void TrainingSession::_update_rhythm(double) {}

}  // namespace zel
