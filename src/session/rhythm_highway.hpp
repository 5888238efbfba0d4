#pragma once
// Free training's two rhythm exercises.
//
// The rhythm highway ("Rhythm Flow", RhythmHighwayState): a two-lane note chart looping over
// the track. Notes are shown `lead_s` before their time; during the introduction (the four
// beats after the first allowed note) every note comes on the left lane, after it notes
// alternate left and right and every eighth note (index mod 8 == 7) comes on both lanes. A tap
// on a lane hits the nearest note of that lane when the judge grades it PERFECT or GOOD; a note
// left more than `good_ms` behind is a miss. Each hit charges a speed boost that decays over
// time and lets a looping toprock play up to `maximum_speed` faster (motion_phase), and gives
// the combo engine flow and balance.
//
// Plain rhythm taps (RhythmTaps), used without a highway: each tap is judged against the
// nearest whole beat and at most one tap counts per beat.
//
// Both are plain objects taking song times and beats as arguments; the training session owns
// them through RhythmTraining (rhythm_training.hpp).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "rules/beat_map.hpp"

namespace zel {

class MoveDefinition;

// The lanes' tuning file. Values are kept as read (a missing key, or one of another type or not
// finite, reads as its default); the clamped accessors give what the lanes use.
struct RhythmTrainingConfig {
  double lookahead_beats = 2.0;
  double perfect_ms = 70.0;
  double good_ms = 140.0;
  double decay_per_second = 0.09;
  double charge_per_hit = 0.28;
  double flow_per_hit = 4.0;
  double balance_per_hit = 6.0;
  double maximum_speed = 1.15;
  double input_offset_ms = 0.0;
  double note_opacity = 0.32;

  static constexpr double MIN_LOOKAHEAD_BEATS = 1.0;
  static constexpr double MAX_LOOKAHEAD_BEATS = 4.0;
  static constexpr double MAX_SPEED = 1.15;
  static constexpr double MAX_INPUT_OFFSET_MS = 100.0;

  static RhythmTrainingConfig from_dict(const Json& data);
  Json to_json() const;

  double clamped_lookahead_beats() const;
  double clamped_maximum_speed() const;
  double clamped_input_offset_ms() const;
};

// A note on screen.
struct HighwayNote {
  double at = 0.0;   // song seconds
  std::string lane;  // RhythmHighwayState::LEFT or RIGHT
  bool operator==(const HighwayNote&) const = default;
};

// One hit of a lane.
struct HighwayHit {
  std::string grade;        // "PERFECT" or "GOOD"
  double at = 0.0;          // uncalibrated song seconds of the tap
  bool counted = true;
  double delta_ms = 0.0;    // calibrated tap time − note time, 0.01 ms; negative is early
  double visual_beat = 0.0; // `at` in beats
  double target_s = 0.0;    // the note's time
  double flow = 0.0;        // quality × flow_per_hit
  double balance = 0.0;     // quality × balance_per_hit

  Json to_json() const;
};

class RhythmHighwayState {
 public:
  static constexpr std::string_view LEFT = "rhythm_left";
  static constexpr std::string_view RIGHT = "rhythm_right";
  static constexpr std::array<std::string_view, 2> LANES{LEFT, RIGHT};
  static constexpr std::string_view CONFIG_PATH = "game/resources/beatmaps/rhythm_training.json";
  static constexpr std::string_view BEAT_MAP_DIR = "game/resources/beatmaps/";
  static constexpr int INTRODUCTION_BEATS = 4;

  // The chart of one loop (song seconds inside [0, loop_s), ascending; others are dropped),
  // started at song time start_s: the first note allowed lies one beat after it. No chart
  // times or a loop length that is not positive leave it empty: it never releases a note.
  RhythmHighwayState(BeatMap map, TimingJudge judge, std::vector<double> chart_times, double loop_s,
                     RhythmTrainingConfig tuning, double start_s = 0.0);

  // The chart of the map's track from its beat map file's "rhythm" block (`loop_s`, above 0,
  // and `note_times`; without note times the map's whole beats inside the first loop) with
  // the tuning of CONFIG_PATH and a judge of (perfect_ms, good_ms, good_ms). None when either
  // file is missing or not a JSON object, or the block gives no loop or no notes.
  static std::optional<RhythmHighwayState> load_chart(const BeatMap& map, double start_s);

  bool introduction(double song_s) const { return song_s < _intro_end_s; }
  // Releases the notes due by song_s + lead_s and drops, as misses, those more than the
  // judge's early/late window (plus a positive input delay) behind song_s. An earlier time
  // than the last advance does nothing.
  void advance(double song_s, double input_delay_s = 0.0);
  // Hits the lane's note nearest to the calibrated time when the judge grades it PERFECT or
  // GOOD; none (and nothing changes) otherwise, or for a lane that is not one of the two.
  std::optional<HighwayHit> tap(std::string_view lane, double compensated_s, double visual_s);
  // 1 + charge × (clamped maximum_speed − 1).
  double speed_limit() const;

  // A warp of one unit of time that keeps 0, ½ and 1 in place, faster near the ends.
  static double clip_phase(double elapsed, double speed);
  // The warped phase (beats) of a looping toprock without an impact at `speed`: whole beats,
  // window edges, markers, the entry offset and exit doors stay in place.
  static double motion_phase(const MoveDefinition& move, double phase, double length, double entry, double speed);

  // Song time of a note index counted over every loop (0 without a chart).
  double note_time(std::int64_t index) const;

  BeatMap beat_map;
  TimingJudge judge;
  RhythmTrainingConfig config;
  std::vector<HighwayNote> notes;  // on screen, in time order
  std::map<std::string, HighwayHit, std::less<>> feedback;  // the last hit of each lane
  int streak = 0;
  int hits = 0;
  int misses = 0;
  double charge = 0.0;
  double lead_s = 0.0;

  const std::vector<double>& chart_times() const { return _chart; }
  double loop_s() const { return _loop_s; }
  std::int64_t next_index() const { return _next; }
  double last_advance_s() const { return _last_advance; }
  double introduction_end_s() const { return _intro_end_s; }
  bool empty() const { return _chart.empty(); }

 private:
  std::vector<double> _chart;
  double _loop_s = 0.0;
  std::int64_t _next = 0;
  double _last_advance = 0.0;
  double _intro_end_s = 0.0;
};

// The verdict of one plain rhythm tap.
struct RhythmTapResult {
  std::int64_t target = 0;  // the tap's beat rounded, halves away from zero
  std::string grade;
  double delta_ms = 0.0;
  bool duplicate = false;   // target ≤ last_hit_beat
  bool counted = false;     // not a duplicate and not "MISS"
  std::string source;
  std::string control;
  double visual_beat = 0.0;

  Json to_json() const;
};

class RhythmTaps {
 public:
  std::int64_t last_hit_beat = -1;
  int hits = 0;
  int attempts = 0;
  std::optional<RhythmTapResult> last;

  void reset() { *this = RhythmTaps(); }
  // Judges the beat against the nearest whole beat. A tap that is not a duplicate is an
  // attempt; a counted one takes its beat. A beat that is not finite is a "MISS" on no beat.
  RhythmTapResult tap(const BeatMap& map, const TimingJudge& judge, double beat, double visual_beat,
                      std::string source, std::string control);
  // {hits, attempts, last} ({} for last before the first tap).
  Json to_json() const;
};

}  // namespace zel
