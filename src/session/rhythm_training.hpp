#pragma once
// The training session's rhythm handling: when the highway runs, its chart's life over the
// frames, the lanes' input time, what a rhythm tap does (a highway hit feeds the combo engine's
// flow and balance; without a highway the tap is judged against the nearest beat), the chime of
// a hit and the telemetry block.
//
// The session calls, each frame right after reading the visual beat:
//   RhythmFrame f = rhythm.update(conditions, clock.beat_map(), calibration, clock.song_time());
//   if (f.chart_changed) _update_touch_visibility();
//   dancer.training_rhythm_speed = f.speed_limit;
//   if (f.on) { view.set_chart(*rhythm.chart(), song_s, touch.rhythm_targets()); view.show(); }
//   else view.hide();
// and, for the input mapper's rhythm_tapped (and the story's auto player, source "autoplay",
// control "rhythm_left", with the song time of now):
//   auto out = rhythm.on_tap(guards, source, control, clock.song_time_at(mapper.last_tap_usec()),
//                            input_beat, visual_beat, calibration, engine);
//   if (out.hit) chime.play(settings.music_muted(), page);
//   if (out.result) { touch.show_rhythm_feedback(control, ...); beat_meter...; hud.on_rhythm(...); }
// At every restart: rhythm.reset().
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "session/rhythm_highway.hpp"

namespace zel {

class ComboEngine;
class HostPage;
class InputCalibration;
class SoundPlayer;

// What decides, each frame, whether the highway may run.
struct RhythmHighwayConditions {
  bool rhythm_highway = false;    // the settings' wish
  bool autoplay = false;          // the scene runs an autoplay demo
  bool story_mission = false;
  bool online_battle = false;
  bool page_online_match = false; // the host page reports an online match
  std::string beat_map_id;
};

// Why a rhythm tap is ignored.
struct RhythmTapGuards {
  bool opponent_turn = false;       // an online battle in which it is not the player's turn
  bool paused = false;              // by the page or by the desktop pause
  bool before_page_start = false;   // on the web, before the page's start
};

struct RhythmFrame {
  bool on = false;             // the highway runs and has a chart: show and redraw its view
  bool chart_changed = false;  // a chart was made or dropped: re-evaluate the touch pad
  double speed_limit = 1.0;    // the dancer's training rhythm speed
};

struct RhythmTapOutcome {
  enum class Kind { Ignored, Highway, Plain };
  Kind kind = Kind::Ignored;
  std::optional<HighwayHit> hit;          // Highway: the hit (none for a stray tap)
  std::optional<RhythmTapResult> result;  // Plain: the verdict for the pad, beat meter and HUD
};

class RhythmTraining {
 public:
  static constexpr std::array<std::string_view, 2> HIGHWAY_TRACKS{"heat_sao_bento", "final_freeze_frame"};

  static bool highway_on(const RhythmHighwayConditions& c);

  // The highway's frame: off drops the chart; on loads it once (again each frame while none
  // can be made), then advances it with the lanes' input delay.
  RhythmFrame update(const RhythmHighwayConditions& conditions, const BeatMap& map,
                     const InputCalibration& calibration, double song_s);

  // The calibration's compensate(song_s) less the chart's clamped input offset.
  double input_time(const InputCalibration& calibration, double song_s) const;

  // One rhythm tap pressed at song time song_s; input_beat is the calibrated beat of the
  // press, visual_beat the beat drawn. With a chart the tap goes to the lane (control, or the
  // left lane when empty) and a hit feeds apply_training_rhythm; without one, a "rhythm_right"
  // tap from anything but the touch pad is ignored and others are judged by RhythmTaps with
  // the engine's judge.
  RhythmTapOutcome on_tap(const RhythmTapGuards& guards, std::string_view source, std::string_view control,
                          double song_s, double input_beat, double visual_beat, const InputCalibration& calibration,
                          ComboEngine& engine);

  // A restart: no chart, the plain taps from the start.
  void reset();

  // The telemetry's "rhythm_highway" block: {} without a chart.
  Json telemetry(const Json& targets, double flow, double balance, double song_s) const;
  // The telemetry's "rhythm" block.
  Json taps_report() const;

  const std::optional<RhythmHighwayState>& chart() const { return _chart; }
  std::optional<RhythmHighwayState>& chart() { return _chart; }
  bool has_chart() const { return _chart.has_value(); }

  RhythmTaps taps;

 private:
  std::optional<RhythmHighwayState> _chart;
};

// The short sound of a highway hit: 16-bit mono PCM at 22050 Hz, 0.12 s, made once.
class RhythmChime {
 public:
  static constexpr int RATE = 22050;
  static constexpr double LENGTH_S = 0.12;
  static constexpr double GAIN_DB = -25.0;
  static constexpr int VOICES = 2;

  static const std::vector<std::int16_t>& samples();
  // The value of sample i by the chime's formula.
  static std::int16_t sample(int i);
  // A player of the chime at GAIN_DB with at most VOICES at once, for the session to keep as
  // its child.
  static std::unique_ptr<SoundPlayer> make_player(std::string name = "RhythmChime");
  // Nothing when muted; the page's rhythmChime() with a page; else the player plays.
  static void play(bool music_muted, HostPage* page, SoundPlayer* player);
};

}  // namespace zel
