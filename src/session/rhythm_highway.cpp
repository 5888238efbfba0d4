/*
 * Turns a loop of note times into a two-lane stream and the player's hits into a small speed
 * boost. load_chart reads the tuning and the track's times, and the constructor filters and sorts
 * them. From then on advance releases notes into the shared list and drops late ones, while tap
 * removes the note it hits. Call advance for the same moment before tap, because tap neither
 * releases nor expires notes. Hits raise charge, time lowers it, speed_limit turns it into a
 * playback speed, and motion_phase applies a speed to a move. RhythmTaps is independent of all
 * this and keeps its own counters.
 */
#include "session/rhythm_highway.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/numbers.hpp"
#include "core/paths.hpp"
#include "rules/move_definition.hpp"

namespace zel {

namespace {

// The finite check matters because std::clamp passes a NaN through, so the clamped accessors could
// not repair one later.
double num_or(const Json& data, std::string_view key, double def) {
  const Json* v = json::find(data, key);
  if (!v || !json::is_number(*v)) return def;
  double x = json::as_num(*v, def);
  return std::isfinite(x) ? x : def;
}

std::optional<Json> load_packaged_object(std::string_view relative) {
  auto path = paths::packaged(relative);
  if (!path) return std::nullopt;
  return json::load_object(*path);
}

}  // namespace

// ---- RhythmTrainingConfig ----

RhythmTrainingConfig RhythmTrainingConfig::from_dict(const Json& data) {
  // Each fallback is the field's own initial value, so the defaults live in one place, the
  // struct's declaration.
  RhythmTrainingConfig c;
  c.lookahead_beats = num_or(data, "lookahead_beats", c.lookahead_beats);
  c.perfect_ms = num_or(data, "perfect_ms", c.perfect_ms);
  c.good_ms = num_or(data, "good_ms", c.good_ms);
  c.decay_per_second = num_or(data, "decay_per_second", c.decay_per_second);
  c.charge_per_hit = num_or(data, "charge_per_hit", c.charge_per_hit);
  c.flow_per_hit = num_or(data, "flow_per_hit", c.flow_per_hit);
  c.balance_per_hit = num_or(data, "balance_per_hit", c.balance_per_hit);
  c.maximum_speed = num_or(data, "maximum_speed", c.maximum_speed);
  c.input_offset_ms = num_or(data, "input_offset_ms", c.input_offset_ms);
  c.note_opacity = num_or(data, "note_opacity", c.note_opacity);
  return c;
}

Json RhythmTrainingConfig::to_json() const {
  return Json{{"lookahead_beats", lookahead_beats}, {"perfect_ms", perfect_ms},
              {"good_ms", good_ms},                 {"decay_per_second", decay_per_second},
              {"charge_per_hit", charge_per_hit},   {"flow_per_hit", flow_per_hit},
              {"balance_per_hit", balance_per_hit}, {"maximum_speed", maximum_speed},
              {"input_offset_ms", input_offset_ms}, {"note_opacity", note_opacity}};
}

double RhythmTrainingConfig::clamped_lookahead_beats() const {
  return std::clamp(lookahead_beats, MIN_LOOKAHEAD_BEATS, MAX_LOOKAHEAD_BEATS);
}
double RhythmTrainingConfig::clamped_maximum_speed() const { return std::clamp(maximum_speed, 1.0, MAX_SPEED); }
double RhythmTrainingConfig::clamped_input_offset_ms() const {
  return std::clamp(input_offset_ms, -MAX_INPUT_OFFSET_MS, MAX_INPUT_OFFSET_MS);
}

// ---- HighwayHit ----

Json HighwayHit::to_json() const {
  return Json{{"grade", grade},           {"at", at},       {"counted", counted},
              {"delta_ms", delta_ms},     {"visual_beat", visual_beat},
              {"target_s", target_s},     {"flow", flow},   {"balance", balance}};
}

// ---- RhythmHighwayState ----

RhythmHighwayState::RhythmHighwayState(BeatMap map, TimingJudge judge_, std::vector<double> chart_times,
                                       double loop_s, RhythmTrainingConfig tuning, double start_s)
    : beat_map(std::move(map)), judge(judge_), config(tuning) {
  lead_s = beat_map.beats_to_seconds(config.clamped_lookahead_beats());
  double beat_s = beat_map.seconds_per_beat();
  // With half-second beats and a start at 10 s, notes are allowed from 10.5 s and the introduction
  // ends at 12.5 s; a note exactly at 12.5 s is already past it.
  double first = start_s + beat_s;
  _intro_end_s = first + INTRODUCTION_BEATS * beat_s;
  _last_advance = start_s;
  // A tempo the conversions cannot use would release notes without end: no chart.
  if (!(std::isfinite(beat_s) && beat_s > 0.0)) return;
  // The comparisons are negated so that a NaN also ends here, leaving the chart empty and _loop_s
  // at 0.
  if (!(std::isfinite(loop_s) && loop_s > 0.0) || !std::isfinite(start_s)) return;
  // A time equal to loop_s is dropped because that moment is already time 0 of the next loop.
  for (double t : chart_times)
    if (std::isfinite(t) && t >= 0.0 && t < loop_s) _chart.push_back(t);
  // note_time rises with its index only if the chart is ascending, and the release loop in advance
  // relies on that to stop.
  std::sort(_chart.begin(), _chart.end());
  if (_chart.empty()) return;
  _loop_s = loop_s;
  auto size = static_cast<std::int64_t>(_chart.size());
  // Starts at the first note of the loop that contains `first`, then steps forward. With a loop of
  // 8 s, notes at 0, 2, 4 and 6 and first = 10.5, it starts at index 4 (8 s) and stops at index 6
  // (12 s).
  _next = static_cast<std::int64_t>(std::floor(first / _loop_s)) * size;
  while (note_time(_next) < first) ++_next;
}

std::optional<RhythmHighwayState> RhythmHighwayState::load_chart(const BeatMap& map, double start_s) {
  auto tuning = load_packaged_object(CONFIG_PATH);
  auto map_file = load_packaged_object(std::string(BEAT_MAP_DIR) + map.id + ".json");
  if (!tuning || !map_file) return std::nullopt;
  Json rhythm = json::get_object(*map_file, "rhythm");
  double loop_s = num_or(rhythm, "loop_s", 0.0);
  if (!(loop_s > 0.0)) return std::nullopt;
  std::vector<double> times;
  for (const Json& t : json::get_array(rhythm, "note_times"))
    if (json::is_number(t)) times.push_back(json::as_num(t));
  // The beats stand in only when the file lists no numeric time at all; listed times that all fall
  // outside the loop give no chart instead.
  if (times.empty()) {
    // Beat times rise with the beat (the map's tempo is positive), so the loop ends at the
    // first beat past the loop.
    for (double b = 0.0; b <= map.length_beats - 1.0; b += 1.0) {
      double t = map.beat_to_time(b);
      if (!(t < loop_s)) break;
      if (t >= 0.0) times.push_back(t);
    }
  }
  RhythmTrainingConfig config = RhythmTrainingConfig::from_dict(*tuning);
  RhythmHighwayState chart(map, TimingJudge(config.perfect_ms, config.good_ms, config.good_ms), std::move(times),
                           loop_s, config, start_s);
  if (chart.empty()) return std::nullopt;
  return chart;
}

double RhythmHighwayState::note_time(std::int64_t index) const {
  if (_chart.empty()) return 0.0;
  auto size = static_cast<std::int64_t>(_chart.size());
  // Integer division truncates towards zero, so negative indices need their own rounding down.
  // With four notes, index -1 gives loop -1 and slot 3, the last note of the loop before time 0.
  std::int64_t loop = index >= 0 ? index / size : -((-index + size - 1) / size);
  return static_cast<double>(loop) * _loop_s + _chart[static_cast<std::size_t>(index - loop * size)];
}

// A repeated time is accepted and decays nothing. A forward jump releases every note in the gap
// and counts those already too old as misses in the same call.
void RhythmHighwayState::advance(double song_s, double input_delay_s) {
  if (_chart.empty() || !std::isfinite(song_s) || song_s < _last_advance) return;
  // The decay is linear: at 0.09 per second a charge of 0.28 is gone after about 3.1 s.
  charge = std::max(0.0, charge - (song_s - _last_advance) * config.decay_per_second);
  _last_advance = song_s;
  for (double at = note_time(_next); at <= song_s + lead_s; at = note_time(++_next)) {
    // The index runs on across loops, so the lane pattern restarts with the loop only when the
    // chart size is a multiple of 8. After the introduction, index 5 goes right, 6 left and 7 to
    // both lanes, as two separate notes that can be missed separately.
    std::int64_t phase = _next % 8;
    bool intro = introduction(at);
    if (intro || phase % 2 == 0 || phase == 7) notes.push_back({at, std::string(LEFT)});
    if (!intro && phase % 2 == 1) notes.push_back({at, std::string(RIGHT)});
  }
  // A tap's calibrated time lies behind song_s by the input delay, so notes wait that much longer.
  // With a 140 ms window and a 30 ms delay, a note at 10 s goes once song_s passes 10.17. A
  // negative delay does not shorten the wait.
  double late_s = judge.early_late_ms / 1000.0 + std::max(input_delay_s, 0.0);
  while (!notes.empty() && notes.front().at + late_s < song_s) {
    notes.erase(notes.begin());
    ++misses;
    streak = 0;
  }
}

std::optional<HighwayHit> RhythmHighwayState::tap(std::string_view lane, double compensated_s, double visual_s) {
  if (lane != LEFT && lane != RIGHT) return std::nullopt;
  auto best = notes.end();
  for (auto it = notes.begin(); it != notes.end(); ++it) {
    if (it->lane != lane) continue;
    // The strict comparison keeps the earlier note when two are equally near.
    if (best == notes.end() || std::fabs(compensated_s - it->at) < std::fabs(compensated_s - best->at)) best = it;
  }
  if (best == notes.end()) return std::nullopt;
  double delta_ms = (compensated_s - best->at) * 1000.0;
  std::string grade = judge.grade(delta_ms);
  // A stray tap leaves the note in place for another try and does not break the streak; only a
  // note expiring in advance does.
  if (grade != TimingJudge::PERFECT && grade != TimingJudge::GOOD) return std::nullopt;
  double quality = TimingJudge::grade_value(grade) / 100.0;
  HighwayHit hit;
  hit.grade = grade;
  hit.at = visual_s;
  // Rounded for reporting only; the grade was taken from the exact value.
  hit.delta_ms = snap(delta_ms, 0.01);
  hit.visual_beat = beat_map.time_to_beat(visual_s);
  hit.target_s = best->at;
  hit.flow = quality * config.flow_per_hit;
  hit.balance = quality * config.balance_per_hit;
  // This invalidates best, so the note's time has to be copied into the hit before it.
  notes.erase(best);
  ++hits;
  ++streak;
  // At full quality and 0.28 per hit, the fourth hit in quick succession reaches the cap of 1.
  charge = std::clamp(charge + quality * config.charge_per_hit, 0.0, 1.0);
  feedback.insert_or_assign(std::string(lane), hit);
  return hit;
}

double RhythmHighwayState::speed_limit() const { return 1.0 + charge * (config.clamped_maximum_speed() - 1.0); }

// The slope is 1 + (s - 1) cos(TAU x), at s = 1.15 between 1.15 at the ends and 0.85 in the
// middle. It stays positive, so the motion never runs backwards; 0.25 maps to about 0.274.
double RhythmHighwayState::clip_phase(double elapsed, double speed) {
  double s = std::clamp(speed, 1.0, RhythmTrainingConfig::MAX_SPEED);
  constexpr double TAU = 2.0 * std::numbers::pi;
  return elapsed + (s - 1.0) * std::sin(TAU * elapsed) / TAU;
}

// Narrows [lower, upper] to the nearest fixed points around the phase and warps only between them,
// so every fixed point keeps its time.
double RhythmHighwayState::motion_phase(const MoveDefinition& move, double phase, double length, double entry,
                                        double speed) {
  if (move.family != "toprock" || !move.loopable || move.has_impact() || !(speed > 1.0) || !std::isfinite(phase))
    return phase;
  // On a whole beat both bounds are equal, and the final width test returns the phase unchanged.
  double lower = std::floor(phase);
  double upper = std::min(std::ceil(phase), length);
  // Returns true when the phase is inside the window, edges included, which stops all warping
  // there; otherwise the nearer edge becomes a bound.
  auto window = [&](const BeatWindow& w) {
    if (phase >= w.start && phase <= w.end) return true;
    if (w.end < phase)
      lower = std::max(lower, w.end);
    else
      upper = std::min(upper, w.start);
    return false;
  };
  for (const BeatWindow& w : move.cancel_windows_beats)
    if (window(w)) return phase;
  for (const auto& [target, windows] : move.exit_ports)
    for (const BeatWindow& w : windows)
      if (window(w)) return phase;
  auto anchor = [&](double a) {
    if (a <= phase)
      lower = std::max(lower, a);
    else
      upper = std::min(upper, a);
  };
  for (double m : move.timing_markers_beats) anchor(m);
  anchor(entry);
  for (const auto& [target, doors] : move.exit_doors)
    for (const ExitDoor& door : doors) anchor(door.phase);
  // With bounds 2 and 2.5, phase 2.125 is a quarter of the way, so at speed 1.15 it becomes about
  // 2.137. The width test also keeps the division away from zero.
  if (upper - lower > 0.0001) return lower + (upper - lower) * clip_phase((phase - lower) / (upper - lower), speed);
  return phase;
}

// ---- RhythmTaps ----

Json RhythmTapResult::to_json() const {
  return Json{{"target", target},   {"grade", grade},     {"delta_ms", delta_ms},
              {"duplicate", duplicate}, {"counted", counted}, {"source", source},
              {"control", control}, {"visual_beat", visual_beat}};
}

RhythmTapResult RhythmTaps::tap(const BeatMap& map, const TimingJudge& judge, double beat, double visual_beat,
                                std::string source, std::string control) {
  RhythmTapResult r;
  r.source = std::move(source);
  r.control = std::move(control);
  r.visual_beat = visual_beat;
  constexpr double LIMIT = 9.0e15;  // whole beats stay exact in a double and in 64 bits
  if (std::isfinite(beat) && std::fabs(beat) < LIMIT) {
    TimingJudgement j = judge.judge_beat(map, beat);
    r.grade = j.grade;
    r.delta_ms = j.delta_ms;
    r.target = static_cast<std::int64_t>(round_half_away(beat));
    // Beats before the last hit count as duplicates too: after a hit on beat 8, taps at 8.4 and
    // 7.9 are both refused. The initial -1 likewise refuses taps that round below beat 0.
    r.duplicate = r.target <= last_hit_beat;
  } else {
    r.grade = std::string(TimingJudge::MISS);
    // Duplicate stays false here, so an unusable beat still adds an attempt.
    r.target = last_hit_beat;
  }
  r.counted = !r.duplicate && r.grade != TimingJudge::MISS;
  if (!r.duplicate) ++attempts;
  // A miss does not take its beat, so a later tap on the same beat can still count.
  if (r.counted) {
    last_hit_beat = r.target;
    ++hits;
  }
  last = r;
  return r;
}

Json RhythmTaps::to_json() const {
  return Json{{"hits", hits}, {"attempts", attempts}, {"last", last ? last->to_json() : Json::object()}};
}

}  // namespace zel
