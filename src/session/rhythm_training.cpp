/*
 * Decides each frame whether the note highway runs, and routes rhythm taps either to its chart or
 * to the plain beat judge. The optional _chart is the switch between the two: update creates,
 * advances and drops it, and on_tap and telemetry follow whether it exists. Both update and on_tap
 * derive the input delay from input_time, so notes expire on the same clock that taps are judged
 * by. RhythmChime is separate and stateless apart from its cached samples and sound.
 */
#include "session/rhythm_training.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/sound.hpp"
#include "engine/audio/sound_player.hpp"
#include "rules/combo_engine.hpp"
#include "session/host_page.hpp"
#include "session/input_calibration.hpp"

namespace zel {

bool RhythmTraining::highway_on(const RhythmHighwayConditions& c) {
  if (!c.rhythm_highway || c.autoplay || c.story_mission || c.online_battle || c.page_online_match) return false;
  return std::find(HIGHWAY_TRACKS.begin(), HIGHWAY_TRACKS.end(), c.beat_map_id) != HIGHWAY_TRACKS.end();
}

double RhythmTraining::input_time(const InputCalibration& calibration, double song_s) const {
  // A positive offset moves the tap earlier: if compensate gives 9.98 s and the offset is 20 ms,
  // the result is 9.96 s. Without a chart the default offset of 0 applies.
  double offset_ms = _chart ? _chart->config.clamped_input_offset_ms() : RhythmTrainingConfig().clamped_input_offset_ms();
  return calibration.compensate(song_s) - offset_ms / 1000.0;
}

RhythmFrame RhythmTraining::update(const RhythmHighwayConditions& conditions, const BeatMap& map,
                                   const InputCalibration& calibration, double song_s) {
  RhythmFrame frame;
  if (!highway_on(conditions)) {
    // True only on the frame that drops a chart. Its notes, streak and charge go with it, so
    // switching back on starts afresh.
    frame.chart_changed = _chart.has_value();
    _chart.reset();
    return frame;
  }
  if (!_chart) {
    // The current song time becomes the chart's start, so a highway switched on mid-track gets its
    // own introduction.
    _chart = RhythmHighwayState::load_chart(map, song_s);
    frame.chart_changed = true;  // re-evaluated on every try, as the pad may have changed meanwhile
    if (!_chart) return frame;
  }
  _chart->advance(song_s, song_s - input_time(calibration, song_s));
  frame.on = true;
  frame.speed_limit = _chart->speed_limit();
  return frame;
}

RhythmTapOutcome RhythmTraining::on_tap(const RhythmTapGuards& guards, std::string_view source,
                                        std::string_view control, double song_s, double input_beat,
                                        double visual_beat, const InputCalibration& calibration, ComboEngine& engine) {
  RhythmTapOutcome out;
  // Returns before any state is touched, so a guarded tap is neither an attempt nor a stray.
  if (guards.opponent_turn || guards.paused || guards.before_page_start) return out;
  if (_chart) {
    out.kind = RhythmTapOutcome::Kind::Highway;
    std::string_view lane = control.empty() ? RhythmHighwayState::LEFT : control;
    double calibrated = input_time(calibration, song_s);
    // Brings the notes up to the moment of the press before judging it. If a frame has already
    // advanced past that moment, this does nothing and the tap meets the notes as that frame left
    // them.
    _chart->advance(song_s, song_s - calibrated);
    out.hit = _chart->tap(lane, calibrated, song_s);
    if (out.hit) engine.apply_training_rhythm(input_beat, out.hit->flow, out.hit->balance);
    return out;
  }
  if (control == RhythmHighwayState::RIGHT && source != "touch") return out;
  out.kind = RhythmTapOutcome::Kind::Plain;
  out.result = taps.tap(engine.beat_map, engine.judge, input_beat, visual_beat, std::string(source), std::string(control));
  return out;
}

void RhythmTraining::reset() {
  _chart.reset();
  taps.reset();
}

Json RhythmTraining::telemetry(const Json& targets, double flow, double balance, double song_s) const {
  if (!_chart) return Json::object();
  Json notes = Json::array();
  for (const HighwayNote& n : _chart->notes) notes.push_back(Json{{"at", n.at}, {"lane", n.lane}});
  Json feedback = Json::object();
  for (const auto& [lane, hit] : _chart->feedback) feedback[lane] = hit.to_json();
  return Json{{"notes", notes},
              {"streak", _chart->streak},
              {"hits", _chart->hits},
              {"misses", _chart->misses},
              {"targets", targets},
              {"speed_limit", _chart->speed_limit()},
              {"feedback", feedback},
              {"flow", flow},
              {"balance", balance},
              {"intro", _chart->introduction(song_s)}};
}

Json RhythmTraining::taps_report() const { return taps.to_json(); }

// ---- RhythmChime ----

std::int16_t RhythmChime::sample(int i) {
  constexpr double TAU = 2.0 * std::numbers::pi;
  double t = static_cast<double>(i) / RATE;
  // Rises over the first 4 ms, decays exponentially and fades to zero over the last 20 ms, so the
  // sound starts and ends without a click. The tone weights sum to 1 and the envelope stays within
  // 1, so the result fits 16 bits.
  double envelope = std::min(1.0, t / 0.004) * std::exp(-30.0 * t) * std::min(1.0, (LENGTH_S - t) / 0.02);
  double tone = 0.7 * std::sin(TAU * 1318.51 * t) + 0.3 * std::sin(TAU * 1975.53 * t);
  return static_cast<std::int16_t>(std::lround(32767.0 * envelope * tone));
}

const std::vector<std::int16_t>& RhythmChime::samples() {
  static const std::vector<std::int16_t> made = [] {
    // 22050 × 0.12 gives 2646 samples.
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::lround(RATE * LENGTH_S)));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = sample(static_cast<int>(i));
    return out;
  }();
  return made;
}

std::unique_ptr<SoundPlayer> RhythmChime::make_player(std::string name) {
  // Built on the first call and shared by every player made here.
  static const SoundPtr sound = PcmSound::create(samples(), RATE, 1, "rhythm_chime");
  auto player = std::make_unique<SoundPlayer>(std::move(name));
  player->set_sound(sound);
  player->set_gain_db(GAIN_DB);
  player->set_voice_limit(VOICES);
  return player;
}

void RhythmChime::play(bool music_muted, HostPage* page, SoundPlayer* player) {
  // Tested first so that muting silences the page's chime as well; with a page the local player is
  // not used.
  if (music_muted) return;
  if (page) {
    page->rhythm_chime();
    return;
  }
  if (player) player->play();
}

}  // namespace zel
