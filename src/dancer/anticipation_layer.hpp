#pragma once
// The timing half of the body's anticipation: between an accepted command and the beat of its
// move the dancer prepares for it, and this layer says how strongly, frame by frame.
//
// One prep per prepared command. Its weight rises with a short attack and builds from
// `initial_level` to 1 toward the command's exit beat; it fades when the move's segment starts
// (hand-off), when the command is superseded, when the dancer crashes, or when nothing happened
// `timeout_beats` after the exit beat. A command whose exit lies further ahead than
// `max_build_beats` (plus a pulse) plays a short acknowledgement at once and starts its build
// later; a repeat of the current move too close to its exit for a build plays an accent pulse.
// The anticipation modifier reads `mix` once per frame and poses the body from it.
//
// Every time here is a beat of the visual beat clock; seconds become beats through
// `seconds_per_beat`. The layer is a plain object: no scene presence, no skeleton.
//
// Callers, in their order within a frame:
//   1. the dance presenter, per engine event drained this frame: on an accepted "command",
//      `profile_key(first segment, exit stance of the move left, repeat)` then `begin(seq, key,
//      visual beat, exit beat)`; on "superseded", `release(seq, "superseded", visual beat)`; on
//      "crash", `release_all("crash", crash beat)`;
//   2. the presenter, per segment it plays, right after the clip starts:
//      `on_segment_played(cause seq, visual beat)`;
//   3. the presenter: `update(visual beat, frame seconds)`;
//   4. the skeleton's modifier pass: `mix`, `active_seqs`, `total_weight`.
// The presenter's reset and the dancer's pose reset call `clear`. Switching anticipation off
// sets `enabled` false and calls `clear`.
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace zel {

// How a profile moves the body; the anticipation rig gives the numbers their meaning. Angles in
// degrees, lengths in metres; every number missing from the catalog is 0.
struct AnticipationProfile {
  struct Torso {
    std::string bone;
    double flex = 0.0;
    double twist = 0.0;
    double twist_spin = 0.0;  // twist that follows the windmill's direction of spin
    double side = 0.0;
  };
  std::vector<Torso> torso;  // catalog order
  double legs_gather = 0.0;
  double legs_bend = 0.0;
  double arms_reach = 0.0;
  double arms_bend = 0.0;
  double hips_drop = 0.0;

  // {"torso": {bone: {"flex", "twist", "twist_spin", "side"}}, "legs": {"gather", "bend"},
  //  "arms": {"reach", "bend"}, "hips_drop"}; anything else is ignored.
  static AnticipationProfile from_json(const Json& j);
};
using AnticipationProfilePtr = std::shared_ptr<const AnticipationProfile>;

struct AnticipationPrep {
  static constexpr double LIVE = std::numeric_limits<double>::infinity();

  std::int64_t seq = 0;
  std::string key;
  AnticipationProfilePtr profile;
  double attack_beat = 0.0;
  double build_beat = 0.0;
  double exit_beat = 0.0;
  double weight = 0.0;
  double scale = 1.0;         // `ack_level` on acknowledgement pulses, else 1
  double fade_start = LIVE;   // +infinity while live
  double fade_len = 1.0;      // beats, never below EPSILON
  double fade_from = -1.0;    // weight when the fade began; -1 until then
  std::string reason;         // "", "ack", "pulse", "handoff", "superseded", "crash", "timeout"

  bool live() const { return fade_start == LIVE; }
};

// A build waiting for its start beat `at`.
struct DeferredPrep {
  std::int64_t seq = 0;
  std::string key;
  double at = 0.0;
  double exit_beat = 0.0;
};

// One decision of the layer: "skip", "retarget", "ack", "pulse", "begin" or "release" (with
// its reason).
struct AnticipationTrailEntry {
  std::string event;
  std::int64_t seq = 0;
  std::string key;
  double beat = 0.0;
  std::string reason;
};

struct AnticipationMixEntry {
  AnticipationProfilePtr profile;
  double weight = 0.0;  // prep weight x intensity x scale
};
using AnticipationMix = std::vector<AnticipationMixEntry>;

class AnticipationLayer {
 public:
  static constexpr std::string_view DEFAULT_PATH = "game/resources/anticipation/anticipation_v1.json";
  static constexpr double EPSILON = 0.0001;
  // Preps at or below this weight stay out of the mix.
  static constexpr double MIX_THRESHOLD = 0.0005;
  // The trail keeps only its latest entries; nothing reads it.
  static constexpr std::size_t HISTORY_LIMIT = 256;

  std::string version;
  std::unordered_map<std::string, AnticipationProfilePtr> profiles;
  double attack_s = 0.12;
  double initial_level = 0.6;
  double handoff_beats = 0.35;
  double supersede_s = 0.12;
  double cancel_s = 0.18;
  double timeout_beats = 1.0;
  double pulse_beats = 0.3;
  double max_build_beats = 0.0;
  double ack_level = 0.6;
  double intensity = 1.0;
  // Written from outside: the dancer sets 60 / bpm, the session cycles `intensity` and
  // `enabled`.
  double seconds_per_beat = 60.0 / 95.0;
  bool enabled = true;

  std::vector<AnticipationPrep> preps;   // creation order
  std::vector<DeferredPrep> deferred;    // creation order
  std::deque<AnticipationTrailEntry> history;

  // A new layer with its defaults, then `configure(path)`.
  static AnticipationLayer load_from_file(std::string_view path = DEFAULT_PATH);

  // Reads an anticipation catalog. A number missing from the file keeps the layer's current
  // value, except "max_build_beats" (0, deferral off) and "ack_level" (0.6); a missing
  // "version" is "" and missing "profiles" are none. A file that cannot be read or is not a JSON
  // object gives the error line "AnticipationLayer: catálogo inválido em <path>" and changes
  // nothing. A relative path is a packaged path under the project root. Returns whether the
  // file was read.
  bool configure(std::string_view path = DEFAULT_PATH);
  // The same from catalog data in memory (`where` names it in the error line).
  bool configure_from(const Json& catalog, std::string_view where);

  // The key of a command's preparation: base "accent" for a repeat, else the first segment's id;
  // "base@from_stance" when the profiles hold it, else the base when they hold it, else "".
  std::string profile_key(std::string_view first_segment, std::string_view from_stance, bool repeat) const;

  // Prepares an accepted command whose move starts at `exit_beat`. True when a prep was
  // started, retargeted, deferred or pulsed; false when skipped (disabled layer, empty or
  // unknown key, or a non-accent command whose exit has come).
  bool begin(std::int64_t seq, const std::string& key, double beat_now, double exit_beat);
  // The segment caused by command `cause_seq` has started: its build hands off. Segments no
  // command caused carry 0 and match nothing; a negative seq drops every deferred build.
  void on_segment_played(std::int64_t cause_seq, double beat_now);
  // Fades the command's prep over `supersede_s` (a negative seq drops every deferred build).
  void release(std::int64_t seq, const std::string& reason, double beat_now);
  // Fades every live prep from `at_beat` over `cancel_s` and drops every deferred build. A beat
  // ahead of the visual beat keeps the envelopes running until it is reached.
  void release_all(const std::string& reason, double at_beat);
  // Drops every prep and deferred build at once.
  void clear();
  // Advances to the visual beat; `lead_s` is the look-ahead in seconds (the frame's duration).
  void update(double beat_now, double lead_s = 0.0);

  AnticipationMix mix() const;
  // The same into a buffer the caller keeps (no allocation once it has grown).
  void mix_into(AnticipationMix& out) const;
  // Sum of the prep weights, before intensity and scale.
  double total_weight() const;
  // Seqs of the live preps and acknowledgements, in prep order.
  std::vector<std::int64_t> active_seqs() const;
  double weight_of(std::int64_t seq) const;

  // Progress of a prep's build at a beat (0-1), and its envelope weight.
  static double progress(const AnticipationPrep& prep, double beat);
  double envelope(const AnticipationPrep& prep, double beat, double lead_s) const;

 private:
  AnticipationProfilePtr _profile(const std::string& key) const;
  void _trail(std::string_view event, std::int64_t seq, const std::string& key, double beat,
              std::string_view reason = "");
  void _release(AnticipationPrep& prep, const std::string& reason, double beat, double length);
  void _drop_deferred(std::int64_t seq);
  AnticipationPrep _pulse(std::int64_t seq, const std::string& key, double beat_now, const std::string& reason) const;
};

}  // namespace zel
