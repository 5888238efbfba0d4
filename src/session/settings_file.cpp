/*
 * Reads the settings file and changes single keys in it through ConfigFile, keeping nothing in
 * memory between calls, so every write starts from what is on disk.
 */
#include "session/settings_file.hpp"

#include "core/files.hpp"
#include "core/paths.hpp"

namespace zel {

std::filesystem::path SettingsFile::default_path() { return paths::user_dir() / FILE_NAME; }

std::optional<ConfigFile> SettingsFile::read(const std::filesystem::path& path) {
  if (!files::exists(path)) return std::nullopt;
  ConfigFile file;
  // A failed load gives none, so callers never receive partly loaded contents.
  if (!file.load(path).ok) return std::nullopt;
  return file;
}

Status SettingsFile::write_value(const std::filesystem::path& path, std::string_view section, std::string_view key,
                                 ConfigValue value) {
  ConfigFile file;
  (void)file.load(path);  // a failed load leaves it empty; save() sets the unparsable file aside
  file.set(section, key, std::move(value));
  return file.save(path);
}

}  // namespace zel
