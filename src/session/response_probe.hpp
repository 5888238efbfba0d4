#pragma once
// The latency probe: for every submitted command, when its effect first reached the screen at
// four stages, in this order everywhere (STAGES):
//   engine      right after the engine judged it (stamped by on_command with the time given);
//   body        the first drawn frame after the dancer's anticipation moved a probe point by
//               BODY_THRESHOLD_M or more for the command (on_body);
//   transition  the first drawn frame after a segment the command caused was presented;
//   target      the first drawn frame after the command's requested move was presented.
// The last three are queued when reached and stamped together at the end of the next drawn
// frame (frame_drawn, from the renderer's drawn-frame notification); a stage is never stamped
// twice. Segments and body reports that name no kept command are ignored.
//
// summary() gives, per stage, the latencies (stage − input) of the accepted records; its p95 is
// the sorted value at index clamp(ceil(0.95 n) − 1, 0, n − 1) (the frame and contact samplers
// take floor(0.95 n): each keeps its own rule). Without values n is 0 and the rest NaN, written
// as null in the report file.
//
// The session: probe.on_command(*event, mapper.last_command_usec(), now_usec, source_move,
// anticipated) right after submit_command; probe.on_segment(segment) first on the presenter's
// segment_played; anticipation.applied.connect(probe.on_body) for every new dancer;
// probe.connect_frame_signal(renderer, clock) at start-up; probe.clear() at every restart; at quit
// report_lines() to the console and, with "--latency-report=", write_report(path).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace zel {

class Clock;
class CommandEvent;
class RenderBackend;
struct AnticipationInfo;
struct MoveSegment;

struct ProbeRecord {
  int seq = 0;
  double beat = 0.0;
  std::string action;
  std::string modifier;
  bool accepted = false;
  std::string reason_code;
  std::string requested_move;
  std::string source_move;
  std::string first_segment;  // the first bridge, else the requested move; "" when refused
  bool anticipated = false;
  std::int64_t input = 0;   // µs
  std::int64_t engine = 0;  // µs
  std::optional<std::int64_t> body, transition, target;

  // The stamp of a stage by name (engine always; none for an unknown name or an unstamped stage).
  std::optional<std::int64_t> stamp(std::string_view stage) const;
  // stage − input in ms.
  std::optional<double> latency_ms(std::string_view stage) const;
  Json to_json() const;
};

struct StageSummary {
  int n = 0;
  double mean = 0.0;
  double p95 = 0.0;
  double max = 0.0;
  Json to_json() const;  // NaN as null
};

class ResponseProbe {
 public:
  static constexpr double BODY_THRESHOLD_M = 0.02;
  static constexpr std::array<std::string_view, 4> STAGES{"engine", "body", "transition", "target"};

  ResponseProbe();
  ~ResponseProbe();
  ResponseProbe(const ResponseProbe&) = delete;
  ResponseProbe& operator=(const ResponseProbe&) = delete;

  // Starts (once) and stops stamping at the end of each frame the renderer draws, at the
  // clock's time. Both outlive nothing: a probe destroyed while connected stops by itself.
  void connect_frame_signal(RenderBackend& renderer, const Clock& clock);
  void disconnect_frame_signal();
  bool frame_signal_connected() const;

  void clear();
  void on_command(const CommandEvent& event, std::int64_t input_usec, std::int64_t engine_usec,
                  std::string source_move, bool anticipated);
  void on_segment(const MoveSegment& segment);
  void on_body(const AnticipationInfo& info);
  // The end of a drawn frame: every queued stage takes this time.
  void frame_drawn(std::int64_t usec);

  std::vector<std::pair<std::string, StageSummary>> summary() const;
  static StageSummary summarize(std::vector<double> values);
  std::vector<std::string> report_lines() const;
  Json to_dict() const;
  // The report as two-space JSON with a final newline; false (nothing written) when the file
  // cannot be opened.
  bool write_report(const std::filesystem::path& path) const;
  // The live latency status: "Último comando (<source>→<requested or rejeitado>): <stages>";
  // none before the first record.
  std::optional<std::string> last_latency_text() const;

  const std::vector<ProbeRecord>& records() const { return _records; }
  bool pending(int seq, std::string_view stage) const;

 private:
  ProbeRecord* _find(int seq);
  void _queue(ProbeRecord& record, int stage_index);

  std::vector<ProbeRecord> _records;
  std::unordered_map<int, std::size_t> _by_seq;
  struct Pending {
    int seq;
    int stage;
  };
  std::vector<Pending> _pending;
  std::shared_ptr<bool> _listening;  // shared with the renderer's callback
};

}  // namespace zel
