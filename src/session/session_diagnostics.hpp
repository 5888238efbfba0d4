#pragma once
// The training scene's self-measurement besides the latency probe: frame times, the floor
// contact solver's cost, the performance samples of "--perf-report=" and the report file, the
// throttled "ARENA_DEV " line of Android debug builds, and the diagnostics panel's lines.
//
// Percentiles: the samplers here take the sorted value at index floor(0.95 n) (the latency
// probe's summary takes ceil(0.95 n) − 1: each keeps its own rule); medians index floor(n / 2).
//
// The session, each frame: right after the battle step (unless it ended the frame)
// frame_times.push(delta_ms); contacts.sample(dancer's last solver µs); while "--perf-report="
// is given perf.sample(visual_beat, delta_s, renderer.stats()). At quit
// write_perf_report(path, PerfReport::build(...)).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace zel {

struct RenderStats;

struct FrameStats {
  double median = 0.0;  // ms, each rounded to 0.01
  double p95 = 0.0;
  double max = 0.0;
  Json to_json() const;
};

// The last CAPACITY frame durations.
class FrameTimes {
 public:
  static constexpr std::size_t CAPACITY = 240;
  void push(double ms);
  std::size_t size() const { return _ms.size(); }
  // None without samples.
  std::optional<FrameStats> stats() const;
  // The stats as JSON, {} without samples.
  Json to_json() const;

 private:
  std::deque<double> _ms;
};

struct ContactStats {
  bool enabled = false;
  bool available = false;
  int frames = 0;
  double mean_us = 0.0;  // rounded to a whole µs
  double p95_us = 0.0;
  double max_us = 0.0;
  double warmup_us = 0.0;
  Json to_json() const;
};

// The contact adaptation's solver times: the first after switching on is the warm-up, kept
// apart; the last CAPACITY after it are the samples.
class ContactSampler {
 public:
  static constexpr std::size_t CAPACITY = 600;
  // On only with a configuration; the samples are cleared either way. Returns whether on.
  bool set_enabled(bool on, bool available);
  bool enabled() const { return _enabled; }
  bool available() const { return _available; }
  void clear() { _us.clear(); }
  // A frame's solver time; nothing while off or for 0 / no report.
  void sample(std::optional<double> us);
  ContactStats stats() const;

 private:
  bool _enabled = false;
  bool _available = false;
  bool _warmup_next = false;
  double _warmup_us = 0.0;
  std::deque<double> _us;
};

// The performance samples of one scene: frames past beat 4.0, with the render counters on
// every 15th.
class PerfSamples {
 public:
  static constexpr double FROM_BEAT = 4.0;
  static constexpr int COUNTER_EVERY = 15;
  void sample(double visual_beat, double delta_s, const RenderStats& stats);
  int frames = 0;
  double seconds = 0.0;
  std::vector<double> draw_calls, primitives, video_memory, texture_memory;
};

struct PerfReport {
  std::string arena = "3d";  // the arena variant of a photo backdrop, else "3d"
  std::string renderer;
  int viewport_width = 0, viewport_height = 0;
  double arena_setup_ms = 0.0;
  double static_memory_bytes = 0.0;
  int crowd = 0;

  // The 13 keys in order: arena, renderer, viewport, arena_setup_ms, primitives_median,
  // fps_avg, frame_ms, draw_calls_median, draw_calls_max, video_mem_mib, texture_mem_mib,
  // static_mem_mib, crowd.
  Json to_json(const PerfSamples& samples, const FrameTimes& frames) const;
  // Two-space JSON with a final newline; false (nothing written) when it cannot be opened.
  bool write(const std::filesystem::path& path, const PerfSamples& samples, const FrameTimes& frames) const;
};

// The sorted value at index floor(n / 2) (0 without values).
double median_of(std::vector<double> values);

// "ARENA_DEV " and the JSON at most once per INTERVAL_MS of monotonic time.
class ArenaDevLine {
 public:
  static constexpr std::int64_t INTERVAL_MS = 1000;
  // Whether a line would be written now (so the fields need gathering only then).
  bool due(std::int64_t now_ms) const { return !_last_ms || now_ms - *_last_ms >= INTERVAL_MS; }
  std::optional<std::string> line(std::int64_t now_ms, const Json& fields);

 private:
  std::optional<std::int64_t> _last_ms;
};

// What the diagnostics panel shows, gathered by the session.
struct DiagnosticState {
  int fps = 0;
  std::optional<FrameStats> frame;
  double static_memory_bytes = 0.0;
  ContactStats contacts;
  bool touch_visible = false;
  std::string touch_mode;
  int touch_fingers = 0;
  std::string touch_modifier;  // "" shows "—"
  std::string touch_direction;
  int touch_presses = 0;
  struct LastCommand {
    std::string source, action, modifier, requested_move, grade;
    bool accepted = false;
    double judge_delay_ms = 0.0;
  };
  std::optional<LastCommand> last_command;  // once a command was submitted in the run
  std::string score_line;
  int combo = 0, combo_best = 0;
  std::string clip_status;
  std::optional<std::string> web_version;  // on the web only
  int view_width = 0, view_height = 0;
  double units_per_dp = 1.0;
  int safe_left = 0, safe_top = 0, safe_right = 0, safe_bottom = 0;
};

std::vector<std::string> diagnostic_lines(const DiagnosticState& state);

}  // namespace zel
