/*
 * Keeps the player's settings as one JSON record and derives from it everything the session has to
 * do. Sources such as the command line, Android's preferences, the page text and the toggles only
 * build change objects; apply() merges one of them and then works out the results from the merged
 * record plus the context the caller passes. The getters check a value's type on reading, so
 * merge() can store values unchecked. Beside the record, the one piece of state is the touch-seen
 * flag, which touch_visibility() consults while touch is "auto". TouchContext::of() stands apart
 * and copies the combo engine's state for the pad.
 */
#include "session/session_settings.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/strf.hpp"
#include "rules/combo_engine.hpp"
#include "session/android_preferences.hpp"

namespace zel {

namespace {

// The record always holds every key (the defaults, then merged changes of known keys only).
const Json& value_of(const Json& values, std::string_view key) {
  // The second lookup is dereferenced unchecked, so the key must be one that defaults() holds. The
  // result refers into the record or into the static defaults and is not a copy.
  const Json* v = json::find(values, key);
  return v ? *v : *json::find(SessionSettings::defaults(), key);
}

std::string text_or_default(const Json& values, std::string_view key) {
  const Json& v = value_of(values, key);
  return v.is_string() ? v.get<std::string>() : SessionSettings::defaults()[std::string(key)].get<std::string>();
}

bool bool_or_default(const Json& values, std::string_view key) {
  const Json& v = value_of(values, key);
  return v.is_boolean() ? v.get<bool>() : SessionSettings::defaults()[std::string(key)].get<bool>();
}

double number_or_default(const Json& values, std::string_view key) {
  const Json& v = value_of(values, key);
  double def = SessionSettings::defaults()[std::string(key)].get<double>();
  // Infinity and NaN count as unusable, like a wrong type. No range is applied here: a touch_size
  // of 3.5 reads as 3.5.
  if (!json::is_number(v)) return def;
  double x = json::as_num(v, def);
  return std::isfinite(x) ? x : def;
}

// A whole number of the allowed ones, else the first of them.
template <std::size_t N>
int choice_or_first(const Json& values, std::string_view key, const int (&allowed)[N]) {
  const Json& v = value_of(values, key);
  // The fallback is the list's first entry, not defaults(), so the two have to agree: 32 and 7
  // stand in both places.
  if (!json::is_number(v)) return allowed[0];
  double x = json::as_num(v);
  // Compared as doubles, without rounding: 70.0 gives 70, while 70.5 matches nothing and gives 32.
  for (int a : allowed)
    if (x == a) return a;
  return allowed[0];
}

Json config_to_json(const ConfigValue& value) {
  return std::visit([](const auto& v) { return Json(v); }, value);
}

}  // namespace

// Built once, on the first call, and copied into each new SessionSettings. Every name in KEYS
// needs an entry here, and the entry's type must be the one its getter asks for, since the
// fallback reads it with no check.
const Json& SessionSettings::defaults() {
  static const Json d = Json{{"fx", ""},
                             {"touch", "auto"},
                             {"touch_mode", "completo"},
                             {"touch_size", 1.0},
                             {"touch_opacity", 0.8},
                             {"diagnostics", false},
                             {"contacts", ""},
                             {"coarse_pointer", false},
                             {"touch_labels", false},
                             {"music_muted", false},
                             {"subdivisions", false},
                             {"rhythm_highway", false},
                             {"rhythm_key", 32},
                             {"rhythm_button", 7}};
  return d;
}

bool SessionSettings::has_key(std::string_view key) {
  return std::find(KEYS.begin(), KEYS.end(), key) != KEYS.end();
}

void SessionSettings::merge(const Json& changes) {
  if (!changes.is_object()) return;
  // A value of the wrong type still replaces a good one: after touch_size 1.5, merging "big" makes
  // it read as 1.0, not 1.5. A null likewise brings the default back.
  for (const auto& [key, value] : changes.items())
    if (has_key(key)) _values[key] = value;
}

std::string SessionSettings::fx() const { return text_or_default(_values, "fx"); }
std::string SessionSettings::touch() const { return text_or_default(_values, "touch"); }
std::string SessionSettings::touch_mode() const { return text_or_default(_values, "touch_mode"); }
double SessionSettings::touch_size() const { return number_or_default(_values, "touch_size"); }
double SessionSettings::touch_opacity() const { return number_or_default(_values, "touch_opacity"); }
bool SessionSettings::diagnostics() const { return bool_or_default(_values, "diagnostics"); }
std::string SessionSettings::contacts() const { return text_or_default(_values, "contacts"); }
bool SessionSettings::coarse_pointer() const { return bool_or_default(_values, "coarse_pointer"); }
bool SessionSettings::touch_labels() const { return bool_or_default(_values, "touch_labels"); }
bool SessionSettings::music_muted() const { return bool_or_default(_values, "music_muted"); }
bool SessionSettings::subdivisions() const { return bool_or_default(_values, "subdivisions"); }
bool SessionSettings::rhythm_highway() const { return bool_or_default(_values, "rhythm_highway"); }
int SessionSettings::rhythm_key() const { return choice_or_first(_values, "rhythm_key", RHYTHM_KEYS); }
int SessionSettings::rhythm_button() const { return choice_or_first(_values, "rhythm_button", RHYTHM_BUTTONS); }

TouchVisibility SessionSettings::touch_visibility(const SettingsContext& c) const {
  TouchVisibility v;
  std::string mode = touch();
  bool wanted = mode == "on" || (mode == "auto" && (coarse_pointer() || _touch_seen));
  // In an online battle the full pad shows only on the player's turn. With a live chart the rhythm
  // buttons take its place meanwhile, and they show even when touch is "off".
  v.full = wanted && (!c.online_battle || c.player_turn);
  v.rhythm_only = !v.full && c.chart_exists;
  v.visible = v.full || v.rhythm_only;
  // Compares only whether anything shows, so going from the full pad to the rhythm buttons alone
  // is not a change.
  v.changed = v.visible != c.pad_visible;
  return v;
}

std::string SessionSettings::fx_quality_of(std::string_view value) {
  if (value == "full" || value == "lite" || value == "off") return std::string(value);
  return "full";
}

std::string SessionSettings::set_fx_quality(std::string_view value) {
  std::string quality = fx_quality_of(value);
  _values["fx"] = quality;
  return quality;
}

// An empty object is a valid change: nothing is merged, but everything is decided again from the
// current context, as needed after touch_detected().
SettingsApplied SessionSettings::apply(const Json& changes, const SettingsContext& c) {
  SettingsApplied a;
  // Read before merge(), which overwrites the old bindings.
  const int key_before = rhythm_key();
  const int button_before = rhythm_button();
  merge(changes);
  a.sound_muted = music_muted();
  a.master_mute = c.master_mute;
  a.touch = touch_visibility(c);
  a.touch_mode = touch_mode();
  a.touch_size = touch_size();
  a.touch_opacity = touch_opacity();
  a.touch_labels = touch_labels() || c.assisted_training;
  // The battle only suppresses the result; the stored setting stays and takes effect again
  // afterwards.
  a.subdivisions = subdivisions() && !c.online_battle;
  // Compares the bindings as read, not as stored: going from 32 to "F" reads as 32 both times and
  // asks for no rebind.
  if (rhythm_key() != key_before || rhythm_button() != button_before) a.rebind = {rhythm_key(), rhythm_button()};
  a.diagnostics = diagnostics();
  // "" (or any other text) stays as stored: "" is decided again at every application.
  const Json kept = _values["fx"];
  std::string fx_value = fx();
  // Reduced motion counts only while no quality is chosen; a stored "full" stays "full" even then.
  a.fx_quality = set_fx_quality(fx_value.empty() ? (c.reduced_motion ? "lite" : "full") : fx_value);
  // Without this the decided "lite" or "full" would stay as if chosen, and a later change of
  // reduced motion would have no effect.
  _values["fx"] = kept;
  std::string contacts_value = contacts();
  // Set only when the adaptation must switch: "on" while it is already on leaves the optional
  // empty, as does any text other than "on" and "off".
  if (contacts_value == "on" && !c.contacts_enabled) a.contacts = true;
  if (contacts_value == "off" && c.contacts_enabled) a.contacts = false;
  return a;
}

// Applies nothing itself. It returns true on every touch while touch is "auto", not just on the
// first.
bool SessionSettings::touch_detected() {
  _touch_seen = true;
  return touch() == "auto";
}

Json SessionSettings::option_changes(const std::vector<std::string>& args) {
  Json out = Json::object();
  // Later arguments win: "--touch=on" followed by "--touch=simplificado" ends as simplificado.
  // Arguments must match exactly, and others are skipped.
  for (const std::string& arg : args) {
    if (arg == "--touch=on") {
      out["touch"] = "on";
      out["touch_mode"] = "completo";
    } else if (arg == "--touch=simplificado") {
      out["touch"] = "on";
      out["touch_mode"] = "simplificado";
    } else if (arg == "--diagnostics") {
      out["diagnostics"] = true;
    }
  }
  return out;
}

Json SessionSettings::android_changes() {
  Json out = Json::object();
  out["touch"] = "on";
  for (std::string_view key : {"touch_mode", "rhythm_highway", "music_muted"})
    out[std::string(key)] = config_to_json(AndroidPreferences::get_value(key));
  // Kept in a local because q points into it. A quality that is not text leaves q null and gives
  // "full".
  ConfigValue quality = AndroidPreferences::get_value("quality");
  const std::string* q = std::get_if<std::string>(&quality);
  out["fx"] = q && *q == "low" ? "lite" : "full";
  return out;
}

Json SessionSettings::web_changes(std::string_view text) {
  auto parsed = json::parse(text);
  // Unknown keys are let through here; merge() drops them.
  if (parsed && parsed->is_object()) return *parsed;
  return Json::object();
}

// Like the other toggles, this only returns the change; the setting moves once apply() merges it.
Json SessionSettings::toggle_rhythm_highway() const { return Json{{"rhythm_highway", !rhythm_highway()}}; }

Json SessionSettings::toggle_touch(const TouchVisibility& pad) {
  // Goes by what is on screen, not by the stored text, so a pad shown through "auto" turns "off"
  // and one showing only its rhythm buttons turns "on". The result is never "auto".
  return Json{{"touch", pad.visible && !pad.rhythm_only ? "off" : "on"}};
}

std::string SessionSettings::touch_status(bool pad_visible) {
  return strf("Gamepad virtual %s (V)", pad_visible ? "ligado" : "desligado");
}

Json SessionSettings::toggle_touch_mode(std::string_view pad_mode) {
  return Json{{"touch_mode", pad_mode == "simplificado" ? "completo" : "simplificado"}};
}

std::string SessionSettings::touch_mode_status(std::string_view pad_mode) {
  return strf("Controles %s (B)", std::string(pad_mode).c_str());
}

Json SessionSettings::toggle_diagnostics(bool panel_visible) { return Json{{"diagnostics", !panel_visible}}; }

TouchContext TouchContext::of(const ComboEngine* engine, std::optional<std::pair<int, std::string>> last_accepted,
                              std::vector<std::string> highlight) {
  TouchContext c;
  // The highlight list is dropped here too, so an empty context carries nothing from the caller.
  if (!engine || !engine->current) return c;
  c.empty = false;
  c.graph = engine->graph;
  c.move = engine->current_move();
  if (auto pending = engine->pending_intent()) {
    c.pending = pending->move_id;
    // The sequence numbers must match: with 7 accepted last and 8 pending, the action stays blank
    // instead of describing an older command.
    if (last_accepted && last_accepted->first == pending->seq) c.pending_action = last_accepted->second;
  }
  c.assisted_training = engine->assisted_training;
  c.highlight = std::move(highlight);
  return c;
}

}  // namespace zel
