/*
 * Turns two kinds of declaration into one table of support windows per clip, then answers point
 * queries against it. The build walks a built clip's parts in order, keeping a running beat
 * position, and converts key ranges from the source reports into that clip's beats; clips that
 * were not built get their windows from the procedural file. Covered spans are stored beside the
 * windows and checked first, so a covered moment without a window means a declared absence of
 * support, while an uncovered one leaves the decision to the caller.
 */
#include "dancer/hand_support_schedule.hpp"

#include <cmath>
#include <filesystem>
#include <optional>

#include "core/paths.hpp"
#include "core/strf.hpp"
#include "dancer/move_library.hpp"

namespace zel {

// A value that is not an array yields no windows. An entry needs two leading numbers and is
// dropped otherwise; a missing third element leaves the kind empty, so [2, 3.5] becomes a window
// from 2 to 3.5 with no kind.
std::vector<SupportWindow> HandSupportSchedule::read_windows(const Json& list) {
  std::vector<SupportWindow> out;
  if (!list.is_array()) return out;
  for (const Json& w : list) {
    if (!w.is_array() || w.size() < 2 || !json::is_number(w[0]) || !json::is_number(w[1])) continue;
    SupportWindow win;
    win.start = json::as_num(w[0]);
    win.end = json::as_num(w[1]);
    win.kind = w.size() > 2 ? json::as_str(w[2]) : std::string();
    out.push_back(std::move(win));
  }
  return out;
}

namespace {

constexpr std::string_view DEFAULT_KIND = "sustentação";

// The packaged or developer file a manifest path names, as the clip builder resolves sources.
std::optional<std::filesystem::path> resolve(const std::string& path) {
  return path.rfind("../", 0) == 0 ? paths::developer_file(path) : paths::packaged(path);
}

// Reports read once per source path for the whole build; a missing or malformed one is {}.
class ReportCache {
 public:
  // Failed reads are cached as empty objects too, so a bad path is not tried again for later
  // parts. The returned reference stays valid as more reports are added, because std::map does not
  // move its elements.
  const Json& get(const std::string& source_path) {
    auto it = _reports.find(source_path);
    if (it != _reports.end()) return it->second;
    Json report = Json::object();
    if (!source_path.empty()) {
      auto file = resolve(HandSupportSchedule::report_path(source_path));
      if (file) {
        if (auto loaded = json::load_object(*file)) report = std::move(*loaded);
      }
    }
    return _reports.emplace(source_path, std::move(report)).first->second;
  }

 private:
  std::map<std::string, Json> _reports;
};

// The entry of a built clip from its parts' source reports.
ClipSupportEntry entry_from_parts(const MoveLibrary& library, const Json& spec, ReportCache& reports) {
  ClipSupportEntry entry;
  const Json sources = json::get_object(library.manifest(), "sources");
  double t = 0.0;
  for (const Json& part : json::get_array(spec, "parts")) {
    const Json resolved = library.part_source(part);
    const std::string source_id = json::get_str(resolved, "source_id");
    const std::string clip_name = json::get_str(resolved, "clip");
    const Json version = json::get_object(resolved, "version");
    const Json source = json::get_object(sources, source_id);
    const Json& report = reports.get(json::get_str(source, "path"));
    const Json* report_clips = json::find(report, "clips");
    const Json* rclip = report_clips && report_clips->is_object() ? json::find(*report_clips, clip_name) : nullptr;
    const Json clip = rclip && rclip->is_object() ? *rclip : Json::object();
    // -1 marks an unknown length. Such a part can still advance the clip when it states its own
    // beats, but it gets no windows and no covered span.
    const double length = rclip && rclip->is_object() && json::find(clip, "beats") ? json::get_num(clip, "beats", -1.0) : -1.0;
    // "end" is not the clip's length here, unlike in the clip builder: it is looked up among the
    // version's named times like any other text (so it falls back to the default).
    const double t0 = MoveLibrary::time_of(part.value("from", Json(0.0)), version, 0.0);
    const double t1 = MoveLibrary::time_of(part.value("to", Json(length)), version, length);
    const Json* part_beats = json::find(part, "beats");
    const bool has_beats = part_beats && json::is_number(*part_beats);
    const double beats = has_beats ? json::as_num(*part_beats) : (length >= 0.0 ? std::fabs(t1 - t0) : -1.0);
    // Without a length in beats nothing after this part can be placed, so the walk stops and keeps
    // what earlier parts declared; the rest of the clip stays uncovered.
    if (beats < 0.0 || !std::isfinite(beats) || (!has_beats && json::get_str(source, "unit", "beats") == "seconds")) break;
    const double keys = json::get_num(clip, "keys", 1.0);
    // A report of fewer than two keys has no key rate: its windows, and the span it would cover,
    // are left to the fallback test, as for a report that cannot be read.
    if (rclip && length > 0.0 && std::fabs(t1 - t0) > 0.0001 && keys >= 2.0) {
      // Keys are taken as evenly spaced with one at each end: 33 keys over 8 beats give 4 keys per
      // beat, so key 8 lies at beat 2.
      const double keys_per_beat = (keys - 1.0) / length;
      const Json* build = json::find(clip, "build");
      const Json* lock = build && build->is_object() && json::find(*build, "support_lock") ? json::find(*build, "support_lock")
                                                                                        : json::find(clip, "support_lock");
      const double lo_t = std::min(t0, t1), hi_t = std::max(t0, t1);
      // Maps a source beat linearly onto the part's place in the built clip. The signed divisor
      // also handles a part played backwards: with from 8, to 0 and 8 beats, source beat 2 lands 6
      // beats after the part's start. The span test above keeps the divisor away from zero.
      auto place = [&](double x) { return t + (x - t0) / (t1 - t0) * beats; };
      for (const auto& [chain, side] : HandSupportSchedule::CHAINS) {
        const Json* items = lock && lock->is_object() ? json::find(*lock, chain) : nullptr;
        if (!items || !items->is_array()) continue;
        for (const Json& item : *items) {
          const Json* k = json::find(item, "keys");
          if (!k || !k->is_array() || k->size() != 2 || !json::is_number((*k)[0]) || !json::is_number((*k)[1])) continue;
          const double a = json::as_num((*k)[0]) / keys_per_beat, b = json::as_num((*k)[1]) / keys_per_beat;
          const std::string kind = json::get_str(item, "tipo", DEFAULT_KIND);
          std::vector<std::array<double, 2>> spans;
          // With 4 keys per beat and 8 beats, keys [28, 4] give a = 7 and b = 1, which become the
          // spans 7 to 8 and 0 to 1.
          if (a <= b)
            spans.push_back({a, b});
          else
            spans = {{a, length}, {0.0, b}};
          for (const auto& [x0, x1] : spans) {
            const double lo = std::max(x0, lo_t), hi = std::min(x1, hi_t);
            if (lo > hi) continue;
            const double p0 = place(lo), p1 = place(hi);
            entry.side(side).push_back({std::min(p0, p1), std::max(p0, p1), kind});
          }
        }
      }
      // Recorded even when no window was found, so that a readable report without locks declares
      // the hand free instead of leaving it to the fallback test.
      entry.covered.push_back({t, t + beats});
      entry.sources.push_back(strf("%s:%s", source_id.c_str(), clip_name.c_str()));
    }
    t += beats;
  }
  return entry;
}

}  // namespace

std::string HandSupportSchedule::report_path(std::string_view source_path) {
  std::filesystem::path p{std::string(source_path)};
  p.replace_extension();
  return p.generic_string() + "_report.json";
}

HandSupportSchedule HandSupportSchedule::build(const MoveLibrary& library, const BuildReport& report,
                                               std::string_view procedural_path) {
  HandSupportSchedule out;
  ReportCache reports;
  const Json clips = json::get_object(library.manifest(), "clips");
  for (const auto& [id, spec] : clips.items()) {
    if (report.status_of(id) != "built") continue;
    ClipSupportEntry entry = entry_from_parts(library, library.spec_for(id), reports);
    if (!entry.covered.empty()) out.clips[id] = std::move(entry);
  }
  auto file = paths::packaged(procedural_path);
  const std::optional<Json> procedural = file ? json::load_object(*file) : std::nullopt;
  if (procedural) {
    const Json entries = json::get_object(*procedural, "clips");
    for (const auto& [id, windows] : entries.items()) {
      // Built clips are skipped even if their reports gave no entry, so procedural windows are not
      // applied to a clip assembled from sources.
      if (report.status_of(id) == "built") continue;
      ClipSupportEntry entry;
      entry.left = read_windows(json::get_array(windows, "L"));
      entry.right = read_windows(json::get_array(windows, "R"));
      entry.covered = {{0.0, COVERED_END}};
      entry.sources = {std::string(PROCEDURAL_SOURCE)};
      out.clips[id] = std::move(entry);
    }
  }
  return out;
}

DeclaredSupport HandSupportSchedule::query(std::string_view clip, double time, std::string_view side, double) const {
  DeclaredSupport out;
  auto it = clips.find(clip);
  if (it == clips.end()) return out;
  const ClipSupportEntry& entry = it->second;
  bool covered = false;
  for (const auto& span : entry.covered) {
    if (time >= span[0] - 0.001 && time <= span[1] + 0.001) {
      covered = true;
      break;
    }
  }
  if (!covered) return out;
  out.covered = true;
  for (const SupportWindow& w : entry.side(side)) {
    // Both ends are inclusive, and where windows overlap the first in list order supplies the
    // kind.
    if (w.start <= time && time <= w.end) {
      out.support = true;
      out.kind = w.kind;
      break;
    }
  }
  return out;
}

}  // namespace zel
