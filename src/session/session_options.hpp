#pragma once
// The training scene's command-line options, read once when the scene starts up: the autoplay
// demos and their scripts, the catalog, chapter, camera and stage choices, frame capture, the
// quit beat, the reports, and the settings fixed from the command line.
//
// Each option is one user argument; an option given twice takes its last value, an option that
// is not recognised is ignored, and a number that does not read as one is 0. A script with a
// capture list of its own brings it unless "--capture-beats=" is given, in any order.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// One scripted press: at `beat` (visual beats) the keys are pressed together in their order
// and released on the next frame. Keys are physical key codes (upper-case letters).
struct AutoplayEntry {
  double beat = 0.0;
  std::vector<int> keys;
};

using AutoplayScript = std::vector<AutoplayEntry>;

struct SessionOptions {
  // Script names, as given after "--autoplay=" ("" for plain "--autoplay").
  static constexpr std::string_view SCRIPT_DEFAULT = "";
  static constexpr std::string_view SCRIPT_ANTICIPATED = "anticipated";
  static constexpr std::string_view SCRIPT_LIBRARY = "library";
  static constexpr std::string_view SCRIPT_CAPTURED = "capturados";
  static constexpr std::string_view SCRIPT_RESPONSIVE = "responsivo";
  static constexpr std::string_view SCRIPT_CHAPTER = "capitulo1";
  static constexpr std::string_view SCRIPT_CRASH = "crash";
  static constexpr std::string_view SCRIPT_COMPLETE = "completo";

  // The script of a name, or an empty script for a name that is none of the eight.
  static const AutoplayScript& script(std::string_view name);
  static bool known_script(std::string_view name);
  // The capture beat lists.
  static const std::vector<double>& default_capture_beats();
  static const std::vector<double>& captured_capture_beats();
  static const std::vector<double>& library_capture_beats();
  static const std::vector<double>& chapter_capture_beats();
  static const std::vector<double>& crash_capture_beats();
  // The capture list a script brings with it (the default list for the scripts without one).
  static const std::vector<double>& capture_beats_of(std::string_view script);

  // A number read leniently: the longest prefix that reads as one, else 0 (also for infinities
  // and NaN).
  static double lenient_number(std::string_view text);
  // Reads the options from the user arguments.
  static SessionOptions parse(const std::vector<std::string>& args);

  bool autoplay = false;
  std::string autoplay_script{SCRIPT_DEFAULT};
  std::string catalog_key;   // "" = chosen at start-up
  std::string chapter_path;  // "" = chosen at start-up
  std::string camera_mode = "segue";
  std::string arena_variant;  // "" = not given on the command line
  std::string capture_dir;    // "" = no capture
  double capture_step = 0.0;  // 0 = use the list
  std::vector<double> capture_beats = default_capture_beats();
  double quit_at_beat = std::numeric_limits<double>::infinity();
  double calibration_ms = std::numeric_limits<double>::quiet_NaN();  // NaN = the saved value
  std::string perf_report;
  std::string latency_report;
  bool anticipation = true;
  bool touch_on = false;
  std::string touch_mode;  // "completo" or "simplificado" with touch_on
  bool diagnostics = false;
  bool train_tavico = false;
  bool final_track = false;  // "--rhythm-track=final_freeze_frame"
  // "--avatar=" given, or any option beginning "--autoplay": the dancer keeps the scene's body.
  bool keeps_scene_body = false;

  bool has_calibration() const { return calibration_ms == calibration_ms; }
  bool has_quit_beat() const { return quit_at_beat < std::numeric_limits<double>::infinity(); }
  // The autoplay script in use (empty without autoplay).
  const AutoplayScript& active_script() const;
  // The demonstration's end beat: the last entry's beat + 1 (−∞ without autoplay).
  double demo_end_beat() const;
};

}  // namespace zel
