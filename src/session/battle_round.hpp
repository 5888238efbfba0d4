#pragma once
// One online battle between two players of the web build, as this game holds it: the accepted
// configuration, every packet received, the opponent's segments waiting to be played on the
// local dancer, and the rebuild of either player's round from that player's own requests.
//
// The battle runs in two rounds on one track, catalog and rules: the host dances round 0
// (beats 0..round_beats), the guest round 1 (round_beats..2 × round_beats); index 2 means it
// is over. Each game plays the opponent's round on its own dancer from the opponent's
// "segment" packets, buffer_beats behind the music, and recomputes the opponent's score from
// the opponent's "request" packets through a fresh engine (replay_for); who wins is the page's
// call.
//
// What comes in is checked before it reaches the dancer or the score, so that neither a
// hostile peer nor a hostile page can crash the game or steer its playback:
// - configure() refuses a record failing any check of BattleConfig (no battle; nothing said);
// - add() drops, each with one console line "[batalha] pacote recusado: %s" (who, which
//   sequence, why), a packet that is not an object, of another match (`matchId` against the
//   configuration's id), of a uid that is neither player's, without a whole `sequence` of
//   1..9999, that claims this player's uid but matches nothing this player sent, that repeats
//   a stored key with other content, a "segment" whose `beat` is not finite or lies outside
//   the opponent's round or whose `entry` or `blend` is not finite, and a "request" whose
//   `beat` or `timeMs` is not finite. Two packets are dropped silently: the relay's echo of
//   this player's own packets and a packet identical to one already stored (the relay may
//   deliver twice). The battle goes on either way, and a normal match prints nothing.
// - The relay may reorder packets: sequences need not arrive in order. The opponent's segments
//   are played in sequence order; a segment whose sequence is not above the last one played,
//   or whose move the local graph lacks, is skipped; `entry` and `blend` are clamped to
//   0..the move's length when played.
//
// Own packets. The player's packets come back from the relay too, but are never taken from
// it: the training scene hands each packet it sends to keep_sent(), which stamps it locally
// (this player's uid, the match id, its own count from 1) and stores it under its key. The
// rebuild of a round re-entered late (after a restart) replays those; they count as received.
//
// The training scene drives it (one BattleRound per accepted configuration; none when there is
// no battle). Its battle state: the round index (−1 before the first round, 0, 1, 2 = over),
// the next snapshot beat and the opponent's recomputed score.
// - `_on_battle_changed(config)` (battle_changed): drops the current battle; an empty record
//   leaves none; otherwise a new BattleRound configured with the scene's graph and beat map
//   becomes the battle only when configure() accepts it. The round index is not touched.
// - battle_events_received: add(batch) on the battle, when there is one.
// - `_battle_can_input()`: a battle, round index 0 or 1 with is_mine(index), the page not
//   waiting, and the visual beat before round_end(index).
// - `_round_input_beat()`: the calibrated input beat, capped at round_end(index) while a
//   battle is configured (beat 0 before the first round).
// - `_send_battle_command(event, action, modifier, direction)`: BattlePacket::request, then
//   (not for a cancel) BattlePacket::decision, each sent through PlayerServices and kept with
//   keep_sent(); each segment the presenter plays while the player may input is sent the same
//   way as BattlePacket::segment.
// - `_process_battle(visual beat, frame seconds)`: round_at(visual beat) against the round
//   index; at a change, a finished own round sends one BattlePacket::result with the engine's
//   score after advancing to round_end; at 2 the opponent's score is replay_for(other uid,
//   graph, map, 2 × round_beats)'s total; otherwise `_enter_battle_round`. In the player's
//   round a BattlePacket::snapshot every SNAPSHOT_SECONDS; in the opponent's round (and
//   before the first) the records of pull_segments(max(round_start, visual − buffer_beats))
//   whose beat is at or after round_start go to the presenter, without the engine advancing.
// - `_enter_battle_round(visual beat)`: resets input, presenter, dancer, HUD and engine at
//   round_start; shows avatar_for_round / appearance_for_round (`_show_battle_avatar`); in the
//   player's own round re-entered more than half a beat late with has_packets(), the engine
//   becomes replay_for(own uid, graph, map, visual beat).
// - The telemetry's `battle` block: report(round index, whether the player may input, the
//   opponent's recomputed score, the page's onlineDriftMs).
// - The mode line: mode_text(bpm, round index, is_mine(index), the page's onlineCountdown).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "rules/avatar_config.hpp"
#include "rules/beat_map.hpp"
#include "rules/combo_engine.hpp"
#include "rules/engine_events.hpp"
#include "rules/move_graph.hpp"
#include "session/battle_config.hpp"
#include "session/battle_packet.hpp"

namespace zel {

class BattleRound {
 public:
  static constexpr double DEFAULT_ROUND_BEATS = 45.0;
  static constexpr double DEFAULT_BUFFER_BEATS = 0.975;
  static constexpr double SNAPSHOT_SECONDS = 5.0;
  // The avatar id of the mentor's own model.
  static constexpr std::string_view MENTOR = "tavico";
  static constexpr std::string_view TAG = "batalha";

  BattleRound() = default;
  BattleRound(const BattleRound&) = delete;  // `segments` points into `packets`
  BattleRound& operator=(const BattleRound&) = delete;
  BattleRound(BattleRound&&) = default;
  BattleRound& operator=(BattleRound&&) = default;

  BattleConfig config;  // empty until accepted
  double round_beats = DEFAULT_ROUND_BEATS;
  double buffer_beats = DEFAULT_BUFFER_BEATS;
  // Every accepted packet of both players, under BattlePacket::key.
  std::map<std::string, BattlePacket, std::less<>> packets;
  // The opponent's segments not yet played, in sequence order.
  std::deque<const BattlePacket*> segments;
  std::int64_t last_sequence = 0;
  int remote_applied = 0;

  // Accepts the configuration when every check holds (BattleConfig::accept): then round_beats
  // and buffer_beats are the beat map's beats in roundMs and bufferMs.
  bool configure(const Json& value, const MoveGraph& graph, const BeatMap& map);
  bool configured() const { return !config.empty(); }

  // A batch of packets from the relay (a list; anything else is ignored).
  void add(const Json& batch);
  // Keeps a packet this player sends, stamped locally; the stored packet, or null when the
  // battle is not configured or its own count passed BattlePacket::MAX_SEQUENCE.
  const BattlePacket* keep_sent(const Json& packet);
  // Whether any packet was received or kept.
  bool has_packets() const { return !packets.empty(); }

  // Round 0 is the host's, round 1 the guest's; false for every other index and before the
  // battle is configured.
  bool is_mine(int round) const;
  // The round the music is in: the smaller of 2 and floor(visual beat / round_beats); −1
  // before beat 0 (and for a beat that is not a number).
  int round_at(double visual_beat) const;
  double round_start(int round) const { return round * round_beats; }
  double round_end(int round) const { return (round + 1) * round_beats; }

  // The avatar base of the round's dancer: hostAvatar for round 0, else guestAvatar ("tavico"
  // when absent), made canonical; MENTOR when that is not a public base.
  std::string avatar_for_round(int round) const;
  // None for the mentor; the base's default look for a premade base; for another base the
  // round's look (hostLook, guestLook) sanitised when it is an object of that base, else the
  // base's default look.
  std::optional<AvatarLook> appearance_for_round(int round) const;

  // Takes the waiting segments whose beat is at or before the view beat, in sequence order
  // (a later beat at the head holds back the ones behind it), and gives the move starts of
  // those to play.
  std::vector<Ref<MoveStartEvent>> pull_segments(double view_beat, const MoveGraph& graph);

  // A new engine holding that player's round: reset at its start (0 for the host, round_beats
  // for the guest), fed that player's stored "request" packets in key order, each beat raised
  // to the previous one and capped at the end beat (itself clamped into the round), then
  // advanced to the end beat.
  std::unique_ptr<ComboEngine> replay_for(std::string_view uid, std::shared_ptr<MoveGraph> graph,
                                          const BeatMap& map, double end_beat) const;

  // The mode line of a battle: "%d BPM · INÍCIO EM %d" before the first round (round < 0; the
  // bpm to the nearest whole number, the countdown cut to a whole number), else
  // "%d BPM · %d/2 · %s" with the round number and "SEU ROUND" or "ROUND DO ADVERSÁRIO".
  static std::string mode_text(double bpm, int round, bool mine, double countdown);
  // The telemetry report's `battle` block: {round, mine, remote_segments (remote_applied),
  // remote_replay_score, drift_ms}.
  Json report(int round, bool mine, double remote_replay_score, double drift_ms) const;

 private:
  enum class Outcome { Stored, Silent, Refused };
  Outcome _admit(const Json& packet, std::string& reason);
  bool _is_echo(const std::string& key, const Json& record) const;
  double _opponent_start() const;
  void _refuse(const Json& packet, std::string_view reason) const;

  std::int64_t _sent_count = 0;
};

}  // namespace zel
