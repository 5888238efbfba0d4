#pragma once
// The training session's player-facing settings, applied whole whenever any source changes a
// part of them, and the touch pad's visibility rule.
//
// The record has exactly the 14 keys of KEYS; a change naming any other key is ignored. Values
// are stored as given (the page and the Android file send what they send) and read leniently
// where used: a value of the wrong type reads as the key's default, so {"touch_size": "big"}
// is scale 1.0 and {"rhythm_key": "F"} binds Space.
//
// Sources, a later one over an earlier one: the defaults; the command line (option_changes);
// Android's preferences (android_changes); the host page's settings JSON (web_changes) at the
// end of start-up and on its "settings" action; keys and panel buttons during play (the
// toggle_* helpers); the first touch seen while `touch` is "auto" (touch_detected).
//
// apply() merges a change and decides everything the session then does, in this order:
//   3 sound icon and (web, Android) the mixer's master mute;  4 the touch pad's visibility;
//   5 its layout, scale, opacity and labels;  6 the beat meter's subdivisions;
//   7 the rhythm bindings when the key or button changed;  8 the diagnostics panel;
//   9 the effects quality (`fx`, or "" deciding again each time);  10 the contact adaptation.
// The session carries the result out step by step:
//   SettingsApplied a = settings.apply(changes, context);
//   hud.set_sound_muted(a.sound_muted); if (a.master_mute) mixer.set_master_muted(a.sound_muted);
//   _set_touch(a.touch)  (release_touch() on the mapper when a.touch.changed);
//   touch.set_mode(a.touch_mode); ...; if (a.rebind) mapper.configure_rhythm(key, button); ...
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace zel {

class ComboEngine;
class MoveDefinition;
class MoveGraph;

// The touch pad's visibility.
struct TouchVisibility {
  bool full = false;         // the whole pad
  bool rhythm_only = false;  // only its two rhythm buttons, as the highway's targets
  bool visible = false;      // full or rhythm-only
  bool changed = false;      // visibility differs from before: every touch hold is released
  bool operator==(const TouchVisibility&) const = default;
};

// What the session knows when it applies the settings.
struct SettingsContext {
  bool reduced_motion = false;     // the player asks for reduced motion
  bool online_battle = false;
  bool player_turn = true;         // in an online battle: the player's turn to input
  bool assisted_training = false;  // the engine's flag
  bool chart_exists = false;       // a rhythm highway chart is live
  bool pad_visible = false;        // the pad's visibility before this application
  bool master_mute = false;        // on the web and on Android the mute goes to the mixer's master
  bool contacts_enabled = true;    // the dancer's floor-contact adaptation
};

struct SettingsApplied {
  bool sound_muted = false;
  bool master_mute = false;
  TouchVisibility touch;
  std::string touch_mode;
  double touch_size = 1.0;
  double touch_opacity = 0.8;
  bool touch_labels = false;
  bool subdivisions = false;
  std::optional<std::pair<int, int>> rebind;  // the rhythm key and button to configure
  bool diagnostics = false;
  std::string fx_quality;                     // "full", "lite" or "off"
  std::optional<bool> contacts;               // turn the adaptation on or off
};

class SessionSettings {
 public:
  static constexpr std::array<std::string_view, 14> KEYS{
      "fx",       "touch",          "touch_mode",   "touch_size",  "touch_opacity",
      "diagnostics", "contacts",    "coarse_pointer", "touch_labels", "music_muted",
      "subdivisions", "rhythm_highway", "rhythm_key", "rhythm_button"};
  static constexpr int RHYTHM_KEYS[] = {32, 70, 84};     // Space, F, T
  static constexpr int RHYTHM_BUTTONS[] = {7, 15};       // left stick click, Misc1

  static const Json& defaults();
  static bool has_key(std::string_view key);

  // ---- The record ----
  const Json& values() const { return _values; }
  // Copies every entry of an object whose key the record has; anything else is ignored.
  void merge(const Json& changes);

  std::string fx() const;
  std::string touch() const;
  std::string touch_mode() const;
  double touch_size() const;
  double touch_opacity() const;
  bool diagnostics() const;
  std::string contacts() const;
  bool coarse_pointer() const;
  bool touch_labels() const;
  bool music_muted() const;
  bool subdivisions() const;
  bool rhythm_highway() const;
  // 32, 70 or 84 (anything else 32); 7 or 15 (anything else 7).
  int rhythm_key() const;
  int rhythm_button() const;

  // ---- Application ----
  SettingsApplied apply(const Json& changes, const SettingsContext& context);
  TouchVisibility touch_visibility(const SettingsContext& context) const;
  // Sets `fx` to the value when it is "full", "lite" or "off", else "full"; the quality set.
  std::string set_fx_quality(std::string_view value);
  static std::string fx_quality_of(std::string_view value);

  // The pad reported a touch: the flag is set (never cleared); true when `touch` is "auto",
  // and the session then applies {}.
  bool touch_detected();
  bool touch_seen() const { return _touch_seen; }

  // ---- Sources ----
  // "--touch=on", "--touch=simplificado" and "--diagnostics" of the command line.
  static Json option_changes(const std::vector<std::string>& args);
  // Android's: `touch` "on", its touch_mode, rhythm_highway and music_muted as stored, and
  // `fx` "lite" when its quality is "low", else "full".
  static Json android_changes();
  // The page's settings text: the object it holds, {} for any other text.
  static Json web_changes(std::string_view text);

  // Keys and panel buttons.
  Json toggle_rhythm_highway() const;
  // "off" while the pad shows in full, else "on".
  static Json toggle_touch(const TouchVisibility& pad);
  // "Gamepad virtual ligado (V)" or "... desligado (V)", by the pad's visibility afterwards.
  static std::string touch_status(bool pad_visible);
  static Json toggle_touch_mode(std::string_view pad_mode);
  // "Controles <the pad's mode afterwards> (B)".
  static std::string touch_mode_status(std::string_view pad_mode);
  static Json toggle_diagnostics(bool panel_visible);

 private:
  Json _values = defaults();
  bool _touch_seen = false;
};

// What the touch pad asks for each frame.
struct TouchContext {
  bool empty = true;  // no engine or no current segment: {}
  std::shared_ptr<MoveGraph> graph;
  const MoveDefinition* move = nullptr;  // the engine's current move
  std::string pending;  // the pending intent's move id, or ""
  std::string pending_action;  // the last accepted command's action when its seq is the pending intent's
  bool assisted_training = false;
  std::vector<std::string> highlight;

  // The context of the engine; last_accepted is {seq, action} of the last accepted command;
  // highlight is the story director's list ([] outside a mission).
  static TouchContext of(const ComboEngine* engine, std::optional<std::pair<int, std::string>> last_accepted,
                         std::vector<std::string> highlight);
};

}  // namespace zel
