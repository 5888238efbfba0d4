#include "dancer/hand_support_schedule.hpp"

namespace zel {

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
    if (w.start <= time && time <= w.end) {
      out.support = true;
      out.kind = w.kind;
      break;
    }
  }
  return out;
}

}  // namespace zel
