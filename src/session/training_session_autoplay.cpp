// The command-line options, the autoplay demos played as synthetic key events, and the frame
// capture.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::_parse_args() {}
void TrainingSession::_send_key(int, bool) {}
void TrainingSession::_capture(double, int, int) {}
void TrainingSession::_run_autoplay(double) {}
void TrainingSession::_maybe_capture() {}

}  // namespace zel
