/*
 * Converts between song time and beats, places a beat within its bar and two-bar phrase, and
 * grades a press by its distance from the nearest beat. A BeatMap supplies the tempo and the
 * signed offset in milliseconds; TimingJudge turns that offset into a grade, and grade_value turns
 * the grade into points. Only load_from_file refuses an unusable tempo, so maps from create or
 * from_dict carry whatever they were given.
 */
#include "rules/beat_map.hpp"

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"

namespace zel {

namespace {
// Both are in beats: at 95 BPM a beat lasts about 631.6 ms, so the tolerance is about 0.63 ms.
constexpr double WHOLE_TOLERANCE = 0.001;
constexpr double COUNT_LEAD = 0.0001;

// Bar and phrase positions are taken on doubles: fmod is exact on whole values, so any finite
// beat works, however far it lies from zero.
bool whole_beat(double beat, double& w) {
  if (!std::isfinite(beat)) return false;
  w = std::round(beat);
  return std::fabs(beat - w) <= WHOLE_TOLERANCE;
}
}  // namespace

BeatMap BeatMap::create(double bpm, double offset_s, int beats_per_bar) {
  BeatMap map;
  map.bpm = bpm;
  map.offset_s = offset_s;
  map.beats_per_bar = beats_per_bar;
  return map;
}

BeatMap BeatMap::from_dict(const Json& data) {
  BeatMap map;
  map.id = json::get_str(data, "id");
  map.title = json::get_str(data, "title");
  map.audio_path = json::get_str(data, "audio");
  map.bpm = json::get_num(data, "bpm", 95.0);
  map.offset_s = json::get_num(data, "offset_s", 0.0);
  // Saturated, not wrapped: a bar count beyond int must not turn into a small or positive one.
  map.beats_per_bar = static_cast<int>(std::clamp<std::int64_t>(json::get_int(data, "beats_per_bar", 4),
                                                                INT32_MIN, INT32_MAX));
  // A missing list keeps the default accent on position 0, while an empty list clears it and
  // leaves no accents.
  if (const Json* accents = json::find(data, "accent_beats"); accents && accents->is_array()) {
    map.accent_beats.clear();
    for (const auto& a : *accents) {
      if (!json::is_number(a)) continue;
      // A value no 32-bit integer holds can never name a position in the bar.
      double v = std::trunc(json::as_num(a));
      // NaN fails both comparisons and is dropped as well.
      if (v >= INT32_MIN && v <= INT32_MAX) map.accent_beats.push_back(static_cast<std::int32_t>(v));
    }
  }
  // Needs beats_per_bar to be set already: 8 bars of 4 give 32 beats.
  map.length_beats = json::get_num(data, "length_bars", 0.0) * map.beats_per_bar;
  map.license = json::get_str(data, "license");
  return map;
}

std::optional<BeatMap> BeatMap::load_from_file(const std::string& path) {
  auto data = json::load_object(path);
  if (data) {
    BeatMap map = from_dict(*data);
    if (std::isfinite(map.bpm) && map.bpm > 0.0 && map.beats_per_bar >= 1) return map;
  }
  console::warn(strf("BeatMap: JSON inválido em %s", path.c_str()));
  return std::nullopt;
}

double BeatMap::nearest_beat(double beat) const { return round_half_away(beat); }

double BeatMap::offset_ms_from_nearest(double beat) const {
  // Negative means before the beat. At 95 BPM, beat 3.9 gives -0.1 * 631.6, about -63.2 ms.
  return (beat - nearest_beat(beat)) * seconds_per_beat() * 1000.0;
}

bool BeatMap::is_accent(double beat) const {
  double w = 0.0;
  if (!whole_beat(beat, w) || beats_per_bar < 1) return false;
  double pos = fposmod(w, beats_per_bar);
  for (std::int32_t a : accent_beats) {
    // Both sides are whole, so exact comparison works. An accent at or beyond beats_per_bar never
    // matches.
    if (a == pos) return true;
  }
  return false;
}

bool BeatMap::is_phrase_start(double beat) const {
  double w = 0.0;
  if (!whole_beat(beat, w) || beats_per_bar < 1) return false;
  // A phrase is two bars, so with 4 beats per bar it starts on beats 0, 8 and 16.
  return fposmod(w, 2.0 * beats_per_bar) == 0.0;
}

int BeatMap::count_of(double beat) const {
  if (!std::isfinite(beat) || beats_per_bar < 1) return 1;
  // The lead keeps a beat computed just short of a whole one from showing the previous count: with
  // 4 beats per bar, 7.99995 becomes 8.00005, floors to 8, wraps to 0 and counts as 1.
  const double pos = fposmod(std::floor(beat + COUNT_LEAD), 2.0 * beats_per_bar);
  return pos < INT32_MAX ? static_cast<int>(pos) + 1 : INT32_MAX;  // only bars of over 2^30 beats reach it
}

Json BeatMap::to_dict() const {
  Json out = Json::object();
  out["id"] = id;
  out["bpm"] = bpm;
  out["offset_s"] = offset_s;
  out["beats_per_bar"] = beats_per_bar;
  return out;
}

std::string TimingJudge::grade(double delta_ms) const {
  double d = std::fabs(delta_ms);
  // The limits are inclusive and tested from narrow to wide, so they must not decrease. The sign
  // matters only in the last window, and NaN fails every test and ends as MISS.
  if (d <= perfect_ms) return std::string(PERFECT);
  if (d <= good_ms) return std::string(GOOD);
  if (d <= early_late_ms) return std::string(delta_ms < 0 ? EARLY : LATE);
  return std::string(MISS);
}

TimingJudgement TimingJudge::judge_beat(const BeatMap& beat_map, double beat) const {
  double delta = beat_map.offset_ms_from_nearest(beat);
  // The grade comes from the unrounded offset: 60.004 ms is GOOD under the default windows, even
  // though it is reported as 60.
  return {grade(delta), snap(delta, 0.01)};
}

double TimingJudge::grade_value(std::string_view grade) {
  for (const auto& [name, value] : GRADE_VALUE) {
    if (name == grade) return value;
  }
  return 0.0;
}

}  // namespace zel
