#pragma once
// The Android build's own preferences, android.cfg in the per-user folder: the mode menu's
// choices and the best score reached on each track.
//
//   [settings]
//   arena="hybrid_b"  dancer="student"  track="heat_sao_bento"  touch_mode="completo"
//   rhythm_highway=true  music_muted=false  quality="medium"  fps=60
//   [records]
//   heat_sao_bento=120.0
//
// All static, with no state of its own: every call reads the file again, every change writes
// it at once (atomically, keeping every other key and section). A missing or unparsable file
// reads as empty (every key its DEFAULTS value, every record 0); an unparsable one is moved
// aside ("android.cfg.bad") before the next write, so its records are not lost for good. A
// write that fails says so in one console line and changes nothing else.
//
// Android behaviour (these preferences, touch on by default, native videos, the Android stage
// pack, the crowd budget, local records) hangs on active(): an Android build, or any build
// started with "--android-preview", as the desktop runs it here.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/config_file.hpp"

namespace zel {

class Window;

class AndroidPreferences {
 public:
  static constexpr std::string_view FILE_NAME = "android.cfg";
  static constexpr std::string_view SETTINGS = "settings";
  static constexpr std::string_view RECORDS = "records";
  static constexpr std::string_view PREVIEW_OPTION = "--android-preview";

  // The value of each [settings] key the file lacks.
  static inline const std::array<std::pair<std::string_view, ConfigValue>, 8> DEFAULTS{{
      {"arena", std::string("hybrid_b")},
      {"dancer", std::string("student")},
      {"track", std::string("heat_sao_bento")},
      {"touch_mode", std::string("completo")},
      {"rhythm_highway", true},
      {"music_muted", false},
      {"quality", std::string("medium")},
      {"fps", std::int64_t{60}},
  }};

  static std::filesystem::path path();
  static bool active();

  // The stored [settings] value of the key as it is stored (texts, booleans, integers, reals),
  // else its DEFAULTS value; a key outside DEFAULTS that the file lacks reads as "".
  static ConfigValue get_value(std::string_view key);
  static void set_value(std::string_view key, ConfigValue value);
  // Stores the score as the track's record only when it is strictly above the stored one (0.0
  // when none); nothing is written otherwise.
  static void save_record(std::string_view track, double score);
  static double record(std::string_view track);

  // Caps the frame rate at the stored "fps" and sets the 3D render scale and anti-aliasing by
  // the stored "quality": "low" 0.65 and none, "high" 1.0 and 2× multisample, else 0.85 and none.
  static void apply_graphics(Window& window);
  // Crowd figures the quality allows: "low" 4, "high" 12, else 8.
  static int crowd_budget();

 private:
  static ConfigFile _load();
  static void _save(const ConfigFile& file);
  static std::string _quality();
};

}  // namespace zel
