// The online battle inside the training scene: rounds, packets, the opponent's dancer and the
// input guards.
#include "session/training_session.hpp"

namespace zel {

void TrainingSession::_connect_online_services() {}
void TrainingSession::_disconnect_online_services() {}
void TrainingSession::_reset_battle() {}
bool TrainingSession::_process_battle(double, double) { return false; }
double TrainingSession::_round_input_beat(double beat) { return beat; }
bool TrainingSession::_battle_player_may_input() const { return true; }

}  // namespace zel
