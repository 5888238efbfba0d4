/*
 * Keeps the input offset within its range by passing each change through set_offset, loaded values
 * included, so `changed` fires only for a real change.
 */
#include "session/input_calibration.hpp"

#include <algorithm>
#include <cmath>

#include "core/numbers.hpp"
#include "session/settings_file.hpp"

namespace zel {

namespace {
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

void InputCalibration::set_offset(double value) {
  // Adding 0.0 turns a negative zero into plain zero: -0.4 rounds to -0 and is stored as 0.
  const double v = std::clamp(round_half_away(finite_or_zero(value)), MIN_MS, MAX_MS) + 0.0;  // no -0
  if (v == _offset_ms) return;
  _offset_ms = v;
  changed.emit(v);
}

double InputCalibration::suggest(const std::vector<double>& deltas_ms, double current_ms) {
  const double current = finite_or_zero(current_ms);
  if (deltas_ms.empty()) return current;
  double sum = 0.0;
  for (double d : deltas_ms) sum += finite_or_zero(d);
  const double mean = sum / static_cast<double>(deltas_ms.size());
  // Deviations of 10, 20 and 6 have a mean of 12, which snaps to 10, so a current offset of 30
  // gives 40. The result is only returned; the caller has to apply it.
  return std::clamp(current + snap(mean, SUGGEST_STEP_MS), MIN_MS, MAX_MS) + 0.0;
}

Status InputCalibration::save(const std::filesystem::path& path) const {
  return SettingsFile::write_value(path, SECTION, KEY, _offset_ms);
}
Status InputCalibration::save() const { return save(SettingsFile::default_path()); }

void InputCalibration::load_saved(const std::filesystem::path& path) {
  auto file = SettingsFile::read(path);
  if (!file) return;
  set_offset(file->get_num(SECTION, KEY, 0.0));
}
void InputCalibration::load_saved() { load_saved(SettingsFile::default_path()); }

}  // namespace zel
