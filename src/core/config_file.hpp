#pragma once
// Sectioned key-value settings files (settings.cfg, android.cfg, ...):
//
//   [calibration]
//   input_offset_ms=-12.5
//   [avatar]
//   rig="default"
//
// Values are texts (quoted), booleans, integers or reals. Reading and writing keep every
// section and key, including those this build does not know.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/status.hpp"

namespace zel {

using ConfigValue = std::variant<std::string, bool, std::int64_t, double>;

class ConfigFile {
 public:
  // Parses text; a failure leaves the file empty.
  Status parse(std::string_view text);
  // Loads a file. A missing file is ok and empty; an unparsable one is an error, and the file
  // remembers it so that save() moves it aside ("<file>.bad") before writing.
  Status load(const std::filesystem::path& path);
  // Writes atomically. When the file on disk cannot be parsed, it is first moved aside.
  Status save(const std::filesystem::path& path) const;
  std::string to_text() const;

  bool has_section(std::string_view section) const;
  bool has(std::string_view section, std::string_view key) const;
  std::optional<ConfigValue> get(std::string_view section, std::string_view key) const;
  std::string get_str(std::string_view section, std::string_view key, std::string_view def = "") const;
  bool get_bool(std::string_view section, std::string_view key, bool def = false) const;
  std::int64_t get_int(std::string_view section, std::string_view key, std::int64_t def = 0) const;
  double get_num(std::string_view section, std::string_view key, double def = 0.0) const;  // ints too

  void set(std::string_view section, std::string_view key, ConfigValue value);
  void erase(std::string_view section, std::string_view key);
  void erase_section(std::string_view section);
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;
  void clear() { _sections.clear(); }

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, ConfigValue>> values;
  };
  Section* _find(std::string_view name);
  const Section* _find(std::string_view name) const;
  std::vector<Section> _sections;
};

}  // namespace zel
