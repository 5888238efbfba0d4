#pragma once
// The tempo map of one song and the grading of presses against its beats.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace zel {

class BeatMap {
 public:
  std::string id;
  std::string title;
  std::string audio_path;
  double bpm = 95.0;
  double offset_s = 0.0;
  int beats_per_bar = 4;
  std::vector<std::int32_t> accent_beats{0};
  double length_beats = 0.0;
  std::string license;

  static BeatMap create(double bpm, double offset_s = 0.0, int beats_per_bar = 4);
  static BeatMap from_dict(const Json& data);
  // Empty, with "BeatMap: JSON inválido em %s", when the file is missing, is not a JSON object,
  // or has a tempo the conversions cannot use (bpm not positive and finite, beats_per_bar < 1).
  static std::optional<BeatMap> load_from_file(const std::string& path);

  double seconds_per_beat() const { return 60.0 / bpm; }
  double time_to_beat(double time_s) const { return (time_s - offset_s) * bpm / 60.0; }
  double beat_to_time(double beat) const { return beat * 60.0 / bpm + offset_s; }
  double seconds_to_beats(double seconds) const { return seconds / seconds_per_beat(); }
  double beats_to_seconds(double beats) const { return beats * seconds_per_beat(); }
  double nearest_beat(double beat) const;
  double offset_ms_from_nearest(double beat) const;
  bool is_accent(double beat) const;
  bool is_phrase_start(double beat) const;
  int count_of(double beat) const;
  Json to_dict() const;
};

struct TimingJudgement {
  std::string grade;
  double delta_ms = 0.0;
};

class TimingJudge {
 public:
  static constexpr std::string_view PERFECT = "PERFECT";
  static constexpr std::string_view GOOD = "GOOD";
  static constexpr std::string_view EARLY = "EARLY";
  static constexpr std::string_view LATE = "LATE";
  static constexpr std::string_view MISS = "MISS";
  // The points of each grade.
  static constexpr std::array<std::pair<std::string_view, double>, 5> GRADE_VALUE{
      {{PERFECT, 100.0}, {GOOD, 75.0}, {EARLY, 40.0}, {LATE, 40.0}, {MISS, 0.0}}};

  double perfect_ms = 60.0;
  double good_ms = 140.0;
  double early_late_ms = 220.0;

  explicit TimingJudge(double perfect_ms = 60.0, double good_ms = 140.0, double early_late_ms = 220.0)
      : perfect_ms(perfect_ms), good_ms(good_ms), early_late_ms(early_late_ms) {}

  std::string grade(double delta_ms) const;
  TimingJudgement judge_beat(const BeatMap& beat_map, double beat) const;
  static double grade_value(std::string_view grade);
};

}  // namespace zel
