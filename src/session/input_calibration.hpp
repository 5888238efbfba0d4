#pragma once
// The player's input offset: how late the player's presses arrive, in whole milliseconds
// (-250..250). A positive offset moves every input earlier by that much before it is judged
// (compensate). It persists as [calibration] input_offset_ms of settings.cfg (SettingsFile).
//
// The training session owns one: it loads the saved offset at start-up (unless a fixed offset
// was given on the command line, which is never saved), saves it on every `changed`, keeps the
// last deviations of its judged commands and offers suggest() of them on the calibration panel.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/status.hpp"
#include "engine/scene/signal.hpp"

namespace zel {

class InputCalibration {
 public:
  static constexpr double MIN_MS = -250.0;
  static constexpr double MAX_MS = 250.0;
  static constexpr double STEP_MS = 10.0;
  static constexpr double SUGGEST_STEP_MS = 5.0;
  static constexpr std::string_view SECTION = "calibration";
  static constexpr std::string_view KEY = "input_offset_ms";

  // The offset took a new value.
  Signal<double> changed;

  double offset_ms() const { return _offset_ms; }
  // Rounds to a whole millisecond (halves away from zero; a non-finite value counts as 0),
  // clamps to MIN_MS..MAX_MS, and stores and emits `changed` only when the result differs.
  void set_offset(double value);
  void nudge(int steps) { set_offset(_offset_ms + steps * STEP_MS); }
  void reset() { set_offset(0.0); }
  // The song time with the offset taken out: song_time_s − offset / 1000.
  double compensate(double song_time_s) const { return song_time_s - _offset_ms / 1000.0; }

  // current_ms plus the mean of the deviations rounded to the nearest multiple of 5 ms (halves
  // upward), clamped; current_ms when there are none. Non-finite values count as 0.
  static double suggest(const std::vector<double>& deltas_ms, double current_ms);

  // Writes [calibration] input_offset_ms into the file, keeping every other key.
  Status save(const std::filesystem::path& path) const;
  Status save() const;
  // set_offset of the file's input_offset_ms (0 when the key is missing or not a number) when
  // the file can be read; nothing changes when it is missing or cannot be read.
  void load_saved(const std::filesystem::path& path);
  void load_saved();

 private:
  double _offset_ms = 0.0;
};

}  // namespace zel
