/*
 * Measures how long a command takes to show on screen. on_command opens a record with the input
 * and engine times; on_body and on_segment then queue the later stages, and the next frame_drawn
 * stamps whatever is queued. A stage's latency therefore runs to the drawn frame, not to the
 * moment the game decided it. Summaries, report lines and JSON are all worked out from the kept
 * records.
 */
#include "session/response_probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/clock.hpp"
#include "core/files.hpp"
#include "core/strf.hpp"
#include "dancer/anticipation_modifier.hpp"
#include "engine/render/renderer.hpp"
#include "rules/engine_events.hpp"

namespace zel {

namespace {

// These values index ResponseProbe::STAGES in pending(), so they must keep its order.
constexpr int ENGINE = 0, BODY = 1, TRANSITION = 2, TARGET = 3;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// JSON has no NaN or infinity; the figures of a stage without samples are written as null.
Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// The engine stage has no slot, as on_command fills it directly. _queue and frame_drawn
// dereference the result unchecked, so ENGINE must not be queued.
std::optional<std::int64_t>* slot(ProbeRecord& r, int stage) {
  switch (stage) {
    case BODY: return &r.body;
    case TRANSITION: return &r.transition;
    case TARGET: return &r.target;
    default: return nullptr;
  }
}

std::string join_stages(const ProbeRecord& r, const char* format) {
  std::string out;
  for (std::string_view stage : ResponseProbe::STAGES) {
    if (!out.empty()) out += " · ";
    auto ms = r.latency_ms(stage);
    out += std::string(stage) + " " + (ms ? strf(format, *ms) : std::string("—"));
  }
  return out;
}

}  // namespace

std::optional<std::int64_t> ProbeRecord::stamp(std::string_view stage) const {
  if (stage == "engine") return engine;
  if (stage == "body") return body;
  if (stage == "transition") return transition;
  if (stage == "target") return target;
  return std::nullopt;
}

std::optional<double> ProbeRecord::latency_ms(std::string_view stage) const {
  auto s = stamp(stage);
  if (!s) return std::nullopt;
  // Microseconds to milliseconds: input 1000000 and stamp 1016700 give 16.7.
  return static_cast<double>(*s - input) / 1000.0;
}

Json ProbeRecord::to_json() const {
  Json j{{"seq", seq},
         {"beat", beat},
         {"action", action},
         {"modifier", modifier},
         {"accepted", accepted},
         {"reason_code", reason_code},
         {"requested_move", requested_move},
         {"source_move", source_move},
         {"first_segment", first_segment},
         {"anticipated", anticipated},
         {"input", input},
         {"engine", engine}};
  // A stage not reached leaves its key out instead of writing null.
  if (body) j["body"] = *body;
  if (transition) j["transition"] = *transition;
  if (target) j["target"] = *target;
  return j;
}

Json StageSummary::to_json() const {
  return Json{{"n", n}, {"mean", number_or_null(mean)}, {"p95", number_or_null(p95)}, {"max", number_or_null(max)}};
}

ResponseProbe::ResponseProbe() = default;

ResponseProbe::~ResponseProbe() { disconnect_frame_signal(); }

// A second call while listening does nothing. The renderer's callback holds only a weak token and
// checks it before touching the probe, so a callback outliving the connection does nothing. The
// clock is kept by address and must last as long as the connection.
void ResponseProbe::connect_frame_signal(RenderBackend& renderer, const Clock& clock) {
  if (_listening && *_listening) return;
  _listening = std::make_shared<bool>(true);
  std::weak_ptr<bool> token = _listening;
  const Clock* c = &clock;
  renderer.on_frame_drawn([this, token, c](std::uint64_t) {
    auto live = token.lock();
    if (live && *live) frame_drawn(c->usec());
  });
}

void ResponseProbe::disconnect_frame_signal() {
  // Set to false before the release, so a callback that already holds the token sees the end too.
  if (_listening) *_listening = false;
  _listening.reset();
}

bool ResponseProbe::frame_signal_connected() const { return _listening && *_listening; }

// _by_seq holds positions in _records, so the two must be emptied together.
void ResponseProbe::clear() {
  _records.clear();
  _by_seq.clear();
  _pending.clear();
}

ProbeRecord* ResponseProbe::_find(int seq) {
  auto it = _by_seq.find(seq);
  return it == _by_seq.end() ? nullptr : &_records[it->second];
}

bool ResponseProbe::pending(int seq, std::string_view stage) const {
  for (const Pending& p : _pending)
    if (p.seq == seq && STAGES[static_cast<std::size_t>(p.stage)] == stage) return true;
  return false;
}

// The first sighting wins: a stage already stamped or already waiting is not queued again.
void ResponseProbe::_queue(ProbeRecord& record, int stage) {
  if (*slot(record, stage)) return;
  for (const Pending& p : _pending)
    if (p.seq == record.seq && p.stage == stage) return;
  _pending.push_back({record.seq, stage});
}

void ResponseProbe::on_command(const CommandEvent& event, std::int64_t input_usec, std::int64_t engine_usec,
                               std::string source_move, bool anticipated) {
  ProbeRecord r;
  r.seq = event.seq;
  r.beat = event.beat;
  r.action = event.action;
  r.modifier = event.modifier;
  r.accepted = event.accepted;
  r.reason_code = event.reason_code;
  r.requested_move = event.requested_move;
  r.source_move = std::move(source_move);
  // The first segment is the first bridge if there is one, else the requested move itself; a
  // rejected command leaves it unset.
  if (event.accepted)
    r.first_segment = event.bridges && !event.bridges->empty() ? event.bridges->front() : event.requested_move;
  r.anticipated = anticipated;
  r.input = input_usec;
  r.engine = engine_usec;
  // A seq seen again (never within one run) replaces the index, and its queued stages go.
  std::erase_if(_pending, [&](const Pending& p) { return p.seq == r.seq; });
  // The size before the append is the new record's position. An older record with the same seq
  // stays in _records and still counts in the summary.
  _by_seq[r.seq] = _records.size();
  _records.push_back(std::move(r));
}

// Any segment caused by the command marks the transition, but only the requested move marks the
// target. With a bridge the target comes at a later segment; without one both are queued together
// and get the same frame time.
void ResponseProbe::on_segment(const MoveSegment& segment) {
  ProbeRecord* r = _find(segment.cause_seq);
  if (!r) return;
  _queue(*r, TRANSITION);
  if (segment.move_id == r->requested_move) _queue(*r, TARGET);
}

void ResponseProbe::on_body(const AnticipationInfo& info) {
  // Written as a negation so that a NaN offset is turned away as well.
  if (!(info.offset_m >= BODY_THRESHOLD_M)) return;
  for (std::int64_t seq : info.seqs) {
    // Records are keyed by int; a wider seq would be narrowed by the cast and could match another
    // command.
    if (seq < std::numeric_limits<int>::min() || seq > std::numeric_limits<int>::max()) continue;
    if (ProbeRecord* r = _find(static_cast<int>(seq))) _queue(*r, BODY);
  }
}

// Everything queued since the last frame gets the same time, and the queue is then emptied.
void ResponseProbe::frame_drawn(std::int64_t usec) {
  for (const Pending& p : _pending)
    if (ProbeRecord* r = _find(p.seq)) {
      auto* s = slot(*r, p.stage);
      if (!*s) *s = usec;
    }
  _pending.clear();
}

// Taken by value because it is sorted here. The p95 is the value at rank ceil(0.95 n), with no
// interpolation: 30 values give rank 29, index 28, the second largest, while 10 values give index
// 9, the maximum.
StageSummary ResponseProbe::summarize(std::vector<double> values) {
  StageSummary s;
  s.n = static_cast<int>(values.size());
  if (values.empty()) {
    s.mean = s.p95 = s.max = NaN;
    return s;
  }
  std::sort(values.begin(), values.end());
  s.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  auto n = static_cast<std::int64_t>(values.size());
  auto index = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(0.95 * static_cast<double>(n))) - 1, 0, n - 1);
  s.p95 = values[static_cast<std::size_t>(index)];
  s.max = values.back();
  return s;
}

// Rejected commands are left out, and a record counts only for the stages it reached, so n can
// differ between stages.
std::vector<std::pair<std::string, StageSummary>> ResponseProbe::summary() const {
  std::vector<std::pair<std::string, StageSummary>> out;
  std::vector<double> values;
  values.reserve(_records.size());
  for (std::string_view stage : STAGES) {
    values.clear();
    for (const ProbeRecord& r : _records) {
      if (!r.accepted) continue;
      if (auto ms = r.latency_ms(stage)) values.push_back(*ms);
    }
    out.emplace_back(std::string(stage), summarize(values));
  }
  return out;
}

std::vector<std::string> ResponseProbe::report_lines() const {
  std::vector<std::string> lines;
  for (const auto& [stage, s] : summary())
    lines.push_back(strf("[latência] input→%-10s n=%2d  média %7.1f ms  p95 %7.1f ms  máx %7.1f ms", stage.c_str(), s.n,
                         s.mean, s.p95, s.max));
  // Unlike the summary, this lists rejected commands too, in the order they were added.
  for (const ProbeRecord& r : _records) {
    std::string mod = r.modifier.empty() ? "" : "+" + r.modifier;
    lines.push_back(strf("[latência] #%d %s%s beat %.2f %s→%s %s | %s", r.seq, r.action.c_str(), mod.c_str(), r.beat,
                         r.source_move.c_str(), r.requested_move.c_str(), r.accepted ? "ACEITO" : "REJEITADO",
                         join_stages(r, "%.1f").c_str()));
  }
  return lines;
}

Json ResponseProbe::to_dict() const {
  Json summary_ms = Json::object();
  for (const auto& [stage, s] : summary()) summary_ms[stage] = s.to_json();
  Json records = Json::array();
  for (const ProbeRecord& r : _records) records.push_back(r.to_json());
  return Json{{"body_threshold_m", BODY_THRESHOLD_M}, {"summary_ms", summary_ms}, {"records", records}};
}

bool ResponseProbe::write_report(const std::filesystem::path& path) const {
  return files::write_atomic(path, json::dump(to_dict(), 2) + "\n").ok;
}

// Reads the newest record even if its later stages are still unstamped; those show as a dash until
// a frame is drawn.
std::optional<std::string> ResponseProbe::last_latency_text() const {
  if (_records.empty()) return std::nullopt;
  const ProbeRecord& r = _records.back();
  return strf("Último comando (%s→%s): %s", r.source_move.c_str(), r.accepted ? r.requested_move.c_str() : "rejeitado",
              join_stages(r, "%.0f ms").c_str());
}

}  // namespace zel
