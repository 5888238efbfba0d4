/*
 * Keeps the Android settings and best scores in one config file and turns the settings into window
 * and crowd limits. No values are cached: each read loads the file again, and each write loads it,
 * changes one key and saves the whole, so the other entries read are carried along.
 */
#include "session/android_preferences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/console.hpp"
#include "core/paths.hpp"
#include "engine/platform/platform_tags.hpp"
#include "engine/platform/user_args.hpp"
#include "engine/platform/window.hpp"

namespace zel {

std::filesystem::path AndroidPreferences::path() { return paths::user_dir() / FILE_NAME; }

// The user argument turns this on for a run without the android tag.
bool AndroidPreferences::active() { return has_tag("android") || has_user_arg(PREVIEW_OPTION); }

ConfigFile AndroidPreferences::_load() {
  ConfigFile file;
  (void)file.load(path());  // missing or unparsable: empty
  return file;
}

void AndroidPreferences::_save(const ConfigFile& file) {
  Status st = file.save(path());
  if (!st.ok) console::warn("AndroidPreferences: não foi possível gravar " + path().string() + ": " + st.error);
}

// The stored value wins, then the default for that key; a key with neither gives an empty string.
ConfigValue AndroidPreferences::get_value(std::string_view key) {
  if (auto v = _load().get(SETTINGS, key)) return *v;
  for (const auto& [k, v] : DEFAULTS) {
    if (k == key) return v;
  }
  return std::string();
}

void AndroidPreferences::set_value(std::string_view key, ConfigValue value) {
  ConfigFile file = _load();
  file.set(SETTINGS, key, std::move(value));
  _save(file);
}

void AndroidPreferences::save_record(std::string_view track, double score) {
  ConfigFile file = _load();
  // Written as a negated "greater" so that a NaN score is turned away too. A track without a
  // record counts as 0, so only a score above 0 is stored.
  if (!(score > file.get_num(RECORDS, track, 0.0))) return;
  file.set(RECORDS, track, score);
  _save(file);
}

double AndroidPreferences::record(std::string_view track) { return _load().get_num(RECORDS, track, 0.0); }

std::string AndroidPreferences::_quality() {
  ConfigValue v = get_value("quality");
  const auto* s = std::get_if<std::string>(&v);
  return s ? *s : std::string("medium");
}

void AndroidPreferences::apply_graphics(Window& window) {
  ConfigValue fps = get_value("fps");
  int cap = 60;
  if (const auto* i = std::get_if<std::int64_t>(&fps)) {
    // Clamped while still 64-bit, because narrowing first could turn a huge stored number into a
    // different one. A value that is no finite number leaves the cap at 60.
    cap = static_cast<int>(std::clamp<std::int64_t>(*i, 0, std::numeric_limits<int>::max()));
  } else if (const auto* d = std::get_if<double>(&fps); d && std::isfinite(*d)) {
    cap = static_cast<int>(std::clamp(*d, 0.0, double(std::numeric_limits<int>::max())));
  }
  window.set_fps_cap(cap);
  const std::string quality = _quality();
  if (quality == "low") {
    window.set_render_scale(0.65f);
    window.set_msaa(0);
  } else if (quality == "high") {
    window.set_render_scale(1.0f);
    window.set_msaa(2);
  } else {
    window.set_render_scale(0.85f);
    window.set_msaa(0);
  }
}

// An unrecognised quality gets the middle budget, in step with the last branch of apply_graphics.
int AndroidPreferences::crowd_budget() {
  const std::string quality = _quality();
  if (quality == "low") return 4;
  if (quality == "high") return 12;
  return 8;
}

}  // namespace zel
