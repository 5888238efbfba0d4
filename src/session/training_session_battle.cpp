// The online battle inside the training scene: the services' battle signals, the round the
// music is in, who may input, the packets the scene sends, the opponent's round played on the
// local dancer behind the buffer, each round's dancer and engine, and the battle's end with the
// opponent's score recomputed from the opponent's own requests.
//
// What the battle takes in is checked by BattleRound (battle_round.hpp): the scene only hands
// it the configuration and the batches. Every packet the scene sends is also kept by the
// battle (keep_sent), stamped here, so the player's own round is rebuilt from what this game
// sent, never from what the relay gives back.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "dancer/anticipation_modifier.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_animator.hpp"
#include "engine/scene/tree.hpp"
#include "rules/avatar_config.hpp"
#include "rules/combo_engine.hpp"
#include "rules/move_graph.hpp"
#include "session/battle_packet.hpp"
#include "session/battle_round.hpp"
#include "session/input_mapper.hpp"
#include "session/player_platform.hpp"
#include "session/player_services.hpp"
#include "session/response_probe.hpp"
#include "session/training_session.hpp"

namespace zel {

// Runs an online battle inside the scene's frame step. A configuration from the services creates
// _battle, incoming batches feed it, and _process_battle compares the round at the visual beat
// with _battle_round: -1 is before the start, 0 and 1 are played, 2 ends the battle. In the
// player's own round the frame is left to the caller and packets go out; otherwise received
// segments drive the dancer. _enter_battle_round resets the engine, presenter and dancer that both
// rounds share.
PlayerServices& TrainingSession::player_services() {
  if (!_player_services) _player_services = std::make_shared<PlayerServices>();
  return *_player_services;
}

// ---- Services -----------------------------------------------------------------------------

void TrainingSession::_connect_online_services() {
  if (!tree()) {
    _connect_online_services(std::make_unique<PlayerPlatform>());
    return;
  }
  _connect_online_services(PlayerPlatform::for_build(tree()->page()));
}

void TrainingSession::_connect_online_services(std::unique_ptr<PlayerPlatform> platform) {
  PlayerServices& services = player_services();
  _battle_changed_connection = services.battle_changed.connect([this](const Json& config) { _on_battle_changed(config); });
  _battle_events_connection = services.battle_events_received.connect([this](const Json& batch) {
    if (_battle) _battle->add(batch);
  });
  // Connected last, so that whatever the platform reports while connecting already finds both
  // handlers in place.
  services.connect_platform(std::move(platform));
}

void TrainingSession::_disconnect_online_services() {
  // Tests the member itself, since player_services() would create the services just to disconnect
  // them.
  if (_player_services) _player_services->disconnect_platform();
  _battle_changed_connection.disconnect();
  _battle_events_connection.disconnect();
}

void TrainingSession::_reset_battle() {
  _battle_round = -1;
  _battle_remote_score = 0.0;
}

void TrainingSession::_on_battle_changed(const Json& config) {
  // The old battle goes before the configuration is read, so an empty or refused one also ends it.
  _battle.reset();
  online_battle = false;
  if (!config.is_object() || config.empty()) return;
  auto battle = std::make_shared<BattleRound>();
  if (!battle->configure(config, *graph, beat_map)) return;  // it plays as training
  _battle = std::move(battle);
  online_battle = true;
}

// ---- Input guards -------------------------------------------------------------------------

bool TrainingSession::_battle_waiting() const {
  if (!_web) return false;
  HostPage page = *_web;  // the page's members are calls; the copy names the same object
  return page.online_waiting();
}

bool TrainingSession::_battle_player_may_input() const {
  if (!_battle) return false;
  // Rounds -1 and 2 have no player, so they are ruled out before is_mine is asked.
  if (_battle_round != 0 && _battle_round != 1) return false;
  if (!_battle->is_mine(_battle_round) || _battle_waiting()) return false;
  // The end is exclusive: input at exactly the round's last beat is refused.
  return clock->current_beat() < _battle->round_end(_battle_round);
}

double TrainingSession::_round_input_beat(double beat) {
  if (!_battle) return beat;
  // Input cannot land past the round it belongs to: with a round ending at 32, beat 32.3 becomes
  // 32. Before the first round the cap is 0, so beat 1.5 becomes 0 while -2 stays as it is.
  const double cap = _battle_round < 0 ? 0.0 : _battle->round_end(_battle_round);
  return std::min(beat, cap);
}

// ---- Packets ------------------------------------------------------------------------------

void TrainingSession::_send_battle_packet(const Json& packet) {
  if (!_battle) return;
  player_services().send_battle_event(packet);
  _battle->keep_sent(packet);
}

void TrainingSession::_send_battle_command(const EngineEvent& event, const std::string& action,
                                           const std::string& modifier, const std::string& direction) {
  if (!_battle) return;
  _send_battle_packet(BattlePacket::request(event, action, modifier, direction, clock->song_time()));
  // A cancel goes out as a request alone. For other actions the engine's decision follows its
  // request, and only when the event is a CommandEvent.
  if (action == BattlePacket::CANCEL_ACTION) return;
  if (const auto* command = event_as<CommandEvent>(event)) _send_battle_packet(BattlePacket::decision(*command));
}

void TrainingSession::_send_battle_segment(const MoveStartEvent& event) {
  if (_battle && _battle_round >= 0 && _battle_player_may_input()) _send_battle_packet(BattlePacket::segment(event));
}

// ---- The battle step ----------------------------------------------------------------------

bool TrainingSession::_process_battle(double visual_beat, double delta) {
  // False leaves the frame to the caller, without a battle or in the player's own round; true
  // means the frame was handled here.
  if (!_battle) return false;
  if (_battle_waiting()) {  // 1
    _update_hud(0.0);
    _report_telemetry();
    return true;
  }
  const int current = _battle->round_at(visual_beat);  // 2
  if (current != _battle_round) {                      // 3
    // Closes the player's round while the engine still holds its score, because entering the next
    // round resets it. Advancing to the round's end first makes the total cover the whole round,
    // whichever beat this frame landed on.
    if (_battle_round >= 0 && _battle->is_mine(_battle_round)) {
      engine->advance(_battle->round_end(_battle_round));
      _send_battle_packet(BattlePacket::result(engine->score().total));
    }
    _battle_round = current;
    if (current == 2) {
      const auto replay =
          _battle->replay_for(_battle->config.other_uid, graph, beat_map, 2.0 * _battle->round_beats);
      // Stored before the reports below, since _battle_report reads it.
      _battle_remote_score = replay->score().total;
      if (_web) _web->battle_finished();
      _report_web();
      set_process_enabled(false);
      return true;
    }
    _enter_battle_round(visual_beat);
  }

  if (_battle->is_mine(current)) {  // 4
    if (visual_beat >= _battle_next_snapshot) {
      _send_battle_packet(BattlePacket::snapshot(visual_beat));
      // Counted from this beat and not from the missed deadline, so a long frame is not followed
      // by a burst of snapshots.
      _battle_next_snapshot = visual_beat + beat_map.seconds_to_beats(BattleRound::SNAPSHOT_SECONDS);
    }
    return false;
  }

  // 5: the opponent's round, or before the first one.
  const double start = current * _battle->round_beats;
  // Playback runs behind by the buffer but never before the round. With start 32 and a buffer of
  // 4, beat 33 gives 32 and beat 40 gives 36.
  const double remote = std::max(start, visual_beat - _battle->buffer_beats);
  for (const Ref<MoveStartEvent>& segment : _battle->pull_segments(remote, *graph)) {
    // Segments that begin before this round are pulled but not shown.
    if (segment->beat >= start) presenter->handle_event(segment, remote);
  }
  presenter->flush(remote);
  // The dancer follows the delayed beat, while the camera and HUD below stay on the visual beat.
  _sync_dancer(remote);
  _update_camera(visual_beat, delta);
  _update_hud(visual_beat);
  _report_telemetry();
  return true;
}

void TrainingSession::_enter_battle_round(double visual_beat) {
  const int round = _battle_round;
  // 1
  if (input) input->clear_held_actions();
  // Held input is let go before the engine changes, so a key or touch from the last round does not
  // carry on into this one.
  if (touch) touch->release_all();
  apply_settings(Json::object());
  presenter->reset();
  // 2
  const std::optional<AvatarLook> look = _battle->appearance_for_round(round);
  // A null look means that no appearance came for this round; the avatar id still decides the
  // mode.
  _show_battle_avatar(_battle->avatar_for_round(round), look ? &*look : nullptr);
  // 3
  if (dancer) dancer->reset_pose(true);
  _follow.reset();
  if (hud) hud->clear_history();
  combo = 0;
  _combo_last.clear();
  _pending_impact = nullptr;
  _last_segment = {};
  // 4
  const double start = _battle->round_start(round);
  // A late entry counts from now. With start 32, entry at 40 and an interval of 2 beats, the next
  // snapshot is due at 42, not 34.
  _battle_next_snapshot = std::max(start, visual_beat) + beat_map.seconds_to_beats(BattleRound::SNAPSHOT_SECONDS);
  // 5
  engine->reset(start);
  // 6
  if (_battle->is_mine(round) && visual_beat > start + 0.5 && _battle->has_packets()) {
    std::shared_ptr<ComboEngine> rebuilt = _battle->replay_for(_battle->config.uid, graph, beat_map, visual_beat);
    engine = rebuilt;
    // The presenter keeps its own reference to the engine, so both have to be switched together.
    presenter->set_engine(rebuilt);
    Ref<MoveStartEvent> last;
    // The rebuilt events are drained without being shown again; only the last move is kept, to put
    // the dancer in the right place within it.
    for (const EngineEventPtr& event : engine->drain_events()) {
      if (event->type() == EventType::MoveStart) last = std::static_pointer_cast<MoveStartEvent>(event);
    }
    if (last && dancer) dancer->play_segment(last, visual_beat);
    return;
  }
  // On a normal start, whatever the reset engine has queued is shown at the round's first beat.
  _process_engine_events();
  _flush_visual_queue(start);
}

void TrainingSession::_show_battle_avatar(const std::string& id, const AvatarLook* look) {
  const bool mentor = id == BattleRound::MENTOR;
  const std::optional<AvatarLook> wanted = look ? std::optional<AvatarLook>(*look) : std::nullopt;
  // Keeps the current body when its look already matches. The mentor must also be in "meshy" mode,
  // because a body without a look could be in either mode.
  if (dancer && dancer->avatar_config == wanted && (!mentor || dancer->avatar == "meshy")) return;

  std::unique_ptr<DancerAnimator> fresh = battle_dancer_scene ? battle_dancer_scene() : DancerAnimator::create();
  if (!fresh) return;  // no body can be built: the current dancer stays
  fresh->avatar_mode = mentor ? "meshy" : "custom";
  fresh->avatar_config = wanted;
  // Read from the old dancer before it is replaced, so the setting carries over to the new one.
  const bool anticipated = dancer ? dancer->is_anticipation_enabled() : true;

  // The new body takes the old one's place in the tree, or hangs under the session when there was
  // none.
  Node* parent = dancer && dancer->parent() ? dancer->parent() : static_cast<Node*>(this);
  std::shared_ptr<Node> old;
  // Shared ownership lets the deferred call at the end hold the removed node.
  if (dancer && dancer->parent()) old = std::shared_ptr<Node>(dancer->parent()->remove_child(dancer));
  fresh->set_name("Dancer");
  DancerAnimator* added = parent->add_child(std::move(fresh));
  added->setup(graph, beat_map.bpm);
  added->set_anticipation_enabled(anticipated);
  // Dropped even when the new body has no modifier, so the probe no longer listens to the old one.
  _battle_body_connection.disconnect();
  if (probe && added->modifier()) {
    _battle_body_connection = added->modifier()->applied.connect([this](const AnticipationInfo& info) {
      if (probe) probe->on_body(info);
    });
  }
  // The session, presenter and heel trail hold plain pointers to the dancer, so each must move to
  // the new body before the old one is freed.
  dancer = added;
  presenter->dancer = added;
  if (heel_trail) {
    heel_trail->dancer = added;
    heel_trail->clear();
  }
  // The old dancer is freed at the end of the frame: the frame may still be walking it.
  if (old && !call_deferred([old] {})) old.reset();
}

// ---- Texts and report ---------------------------------------------------------------------

std::string TrainingSession::_battle_mode_text() {
  if (!_battle) return {};
  // Without a web page the countdown is 0, and the text is still built.
  const double countdown = _web ? _web->online_countdown() : 0.0;
  return BattleRound::mode_text(beat_map.bpm, _battle_round, _battle->is_mine(_battle_round), countdown);
}

Json TrainingSession::_battle_report() {
  // Without a battle the report is an empty object, not null.
  if (!_battle) return Json::object();
  const double drift = _web ? _web->online_drift_ms() : 0.0;
  return _battle->report(_battle_round, _battle_player_may_input(), _battle_remote_score, drift);
}

}  // namespace zel
