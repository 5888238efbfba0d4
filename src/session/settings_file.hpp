#pragma once
// settings.cfg in the per-user folder: the player's settings that outlive a run, shared by
// two writers, each owning one key:
//
//   [calibration]
//   input_offset_ms=40.0     the player's input offset (InputCalibration), default 0.0
//   [avatar]
//   rig="anatomico_v2"       the mentor's rig variant (the dancer's rig choice)
//
// Every writer loads the whole file, sets its one key and writes the whole file back
// atomically, so the other writer's section (and anything this build does not know) survives.
// A file that cannot be parsed counts as empty for reading, and is moved aside
// ("settings.cfg.bad") before the new one is written, so nothing in it is lost for good.
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/config_file.hpp"
#include "core/status.hpp"

namespace zel {

class SettingsFile {
 public:
  static constexpr std::string_view FILE_NAME = "settings.cfg";

  // settings.cfg in the per-user folder.
  static std::filesystem::path default_path();
  // The file's contents; none when it is missing or cannot be read or parsed.
  static std::optional<ConfigFile> read(const std::filesystem::path& path);
  // Loads the whole file (missing or unparsable: empty), sets [section] key and writes it back.
  static Status write_value(const std::filesystem::path& path, std::string_view section, std::string_view key,
                            ConfigValue value);
};

}  // namespace zel
