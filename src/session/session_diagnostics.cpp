/*
 * Turns per-frame measurements into summaries for the report file and the diagnostics panel.
 * `FrameTimes` and `ContactSampler` keep bounded windows that drop their oldest value, while
 * `PerfSamples` grows for as long as it is fed. Sorting is left to the moment a summary is asked
 * for, so taking a sample stays cheap. `PerfReport` joins the performance samples with the frame
 * window, and `diagnostic_lines` only formats a state gathered beforehand.
 */
#include "session/session_diagnostics.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/files.hpp"
#include "core/numbers.hpp"
#include "core/strf.hpp"
#include "engine/render/renderer.hpp"

namespace zel {

namespace {

constexpr double MIB = 1048576.0;

// The sorted value at index floor(fraction × n), within the list.
double at_fraction(std::vector<double> values, double fraction) {
  // The vector is taken by value because it is sorted here; the caller's samples keep their order.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<std::size_t>(std::floor(fraction * static_cast<double>(values.size())));
  // The clamp matters for a fraction of 1, where the index would equal the size. Four values give
  // median index 2, the upper of the middle pair, with no averaging; ten values give p95 index
  // floor(9.5) = 9, the largest.
  return values[std::min(index, values.size() - 1)];
}

double max_of(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// `std::lround` has no defined result for NaN or infinity, so those become 0. Halves round away
// from zero: 2.5 gives 3.
int whole(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(v)) : 0; }

}  // namespace

double median_of(std::vector<double> values) { return at_fraction(std::move(values), 0.5); }

// ---- Frame times ----

Json FrameStats::to_json() const { return Json{{"median", median}, {"p95", p95}, {"max", max}}; }

void FrameTimes::push(double ms) {
  // A NaN in the window would break the ordering that `std::sort` relies on in the statistics.
  if (!std::isfinite(ms)) return;
  _ms.push_back(ms);
  if (_ms.size() > CAPACITY) _ms.pop_front();
}

std::optional<FrameStats> FrameTimes::stats() const {
  if (_ms.empty()) return std::nullopt;
  std::vector<double> v(_ms.begin(), _ms.end());
  FrameStats s;
  s.median = snap(at_fraction(v, 0.5), 0.01);
  s.p95 = snap(at_fraction(v, 0.95), 0.01);
  s.max = snap(max_of(v), 0.01);
  return s;
}

Json FrameTimes::to_json() const {
  auto s = stats();
  return s ? s->to_json() : Json::object();
}

// ---- Contacts ----

Json ContactStats::to_json() const {
  return Json{{"enabled", enabled}, {"available", available}, {"frames", frames},  {"mean_us", mean_us},
              {"p95_us", p95_us},   {"max_us", max_us},       {"warmup_us", warmup_us}};
}

bool ContactSampler::set_enabled(bool on, bool available) {
  _available = available;
  _enabled = on && available;
  // Each switch-on sets the next accepted time apart as a new warm-up, even if the sampler was
  // already on.
  _warmup_next = _enabled;
  _us.clear();
  return _enabled;
}

void ContactSampler::sample(std::optional<double> us) {
  // Zero stands for no report, so it does not use up the warm-up slot either.
  if (!_enabled || !us || !std::isfinite(*us) || *us == 0.0) return;
  if (_warmup_next) {
    _warmup_us = *us;
    _warmup_next = false;
    return;
  }
  _us.push_back(*us);
  if (_us.size() > CAPACITY) _us.pop_front();
}

ContactStats ContactSampler::stats() const {
  ContactStats s;
  s.enabled = _enabled;
  s.available = _available;
  // The warm-up is not counted: after just one accepted time, `frames` is 0 and only `warmup_us`
  // is filled.
  s.frames = static_cast<int>(_us.size());
  s.warmup_us = _warmup_us;
  if (_us.empty()) return s;
  std::vector<double> v(_us.begin(), _us.end());
  s.mean_us = std::round(std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()));
  s.p95_us = at_fraction(v, 0.95);
  s.max_us = max_of(v);
  return s;
}

// ---- Performance ----

void PerfSamples::sample(double visual_beat, double delta_s, const RenderStats& stats) {
  // Written as a negated comparison so that a NaN beat is rejected too. Beat 4.0 itself is still
  // left out.
  if (!(visual_beat > FROM_BEAT)) return;
  ++frames;
  seconds += delta_s;
  // Time and frame count grow on every accepted frame, the counters only on frames 15, 30 and so
  // on. A run of fewer than 15 leaves the vectors empty, and their medians and maximum are
  // reported as 0.
  if (frames % COUNTER_EVERY != 0) return;
  draw_calls.push_back(static_cast<double>(stats.draw_calls));
  primitives.push_back(static_cast<double>(stats.primitives));
  video_memory.push_back(static_cast<double>(stats.video_memory));
  texture_memory.push_back(static_cast<double>(stats.texture_memory));
}

Json PerfReport::to_json(const PerfSamples& samples, const FrameTimes& frames) const {
  Json j = Json::object();
  j["arena"] = arena;
  j["renderer"] = renderer;
  j["viewport"] = Json::array({viewport_width, viewport_height});
  j["arena_setup_ms"] = arena_setup_ms;
  j["primitives_median"] = median_of(samples.primitives);
  // Total frames over total time, not a mean of per-frame rates: 300 frames in 5 s give 60.0. The
  // 0.001 floor prevents a division by zero when nothing was sampled.
  j["fps_avg"] = snap(samples.frames / std::max(samples.seconds, 0.001), 0.1);
  // This covers a different span from the values around it: the last 240 durations pushed, which
  // may include frames from before the sampling beat.
  j["frame_ms"] = frames.to_json();
  j["draw_calls_median"] = median_of(samples.draw_calls);
  j["draw_calls_max"] = max_of(samples.draw_calls);
  j["video_mem_mib"] = snap(median_of(samples.video_memory) / MIB, 0.1);
  j["texture_mem_mib"] = snap(median_of(samples.texture_memory) / MIB, 0.1);
  j["static_mem_mib"] = snap(static_memory_bytes / MIB, 0.1);
  j["crowd"] = crowd;
  return j;
}

bool PerfReport::write(const std::filesystem::path& path, const PerfSamples& samples, const FrameTimes& frames) const {
  return files::write_atomic(path, json::dump(to_json(samples, frames), 2) + "\n").ok;
}

std::optional<std::string> ArenaDevLine::line(std::int64_t now_ms, const Json& fields) {
  if (!due(now_ms)) return std::nullopt;
  // Only a written line restarts the interval. After one at 5000 ms, a call at 5999 is refused
  // without delaying the next, which passes at 6000.
  _last_ms = now_ms;
  return "ARENA_DEV " + json::dump(fields);
}

// ---- The panel ----

std::vector<std::string> diagnostic_lines(const DiagnosticState& s) {
  std::vector<std::string> lines;
  // Without frame statistics the panel shows zeros, so its first line is present from the start.
  FrameStats frame = s.frame.value_or(FrameStats{});
  lines.push_back(strf("FPS %d · quadro mediano %.1f ms · p95 %.1f ms · memória %.1f MiB", s.fps, frame.median,
                       frame.p95, s.static_memory_bytes / MIB));
  const char* contacts = s.contacts.enabled ? "variante C" : s.contacts.available ? "desligada (A)" : "indisponível";
  lines.push_back(strf("Contatos: %s · %d µs médio · p95 %d µs · máx %d µs · aquecimento %d µs", contacts,
                       whole(s.contacts.mean_us), whole(s.contacts.p95_us), whole(s.contacts.max_us),
                       whole(s.contacts.warmup_us)));
  lines.push_back(strf("Touch: %s · %s · dedos %d · mod %s · dir %s · toques %d", s.touch_visible ? "visível" : "oculto",
                       s.touch_mode.c_str(), s.touch_fingers, s.touch_modifier.empty() ? "—" : s.touch_modifier.c_str(),
                       s.touch_direction.c_str(), s.touch_presses));
  // This line and the version line are optional, so the panel has seven to nine lines and those
  // after this point have no fixed index.
  if (s.last_command) {
    const auto& c = *s.last_command;
    std::string mod = c.modifier.empty() ? "" : "+" + c.modifier;
    lines.push_back(strf("Último comando: %s %s%s → %s %s (%s, %.1f ms até o julgamento)", c.source.c_str(),
                         c.action.c_str(), mod.c_str(), c.requested_move.c_str(), c.accepted ? "aceito" : "recusado",
                         c.grade.c_str(), c.judge_delay_ms));
  }
  lines.push_back(strf("Pontuação: %s", s.score_line.c_str()));
  lines.push_back(strf("Combo atual %d · melhor %d (só exibição)", s.combo, s.combo_best));
  lines.push_back(s.clip_status);
  if (s.web_version) lines.push_back(strf("Versão %s", s.web_version->c_str()));
  lines.push_back(strf("Tela %d×%d un · %.2f un/dp · seguro %d/%d/%d/%d", s.view_width, s.view_height, s.units_per_dp,
                       s.safe_left, s.safe_top, s.safe_right, s.safe_bottom));
  return lines;
}

}  // namespace zel
