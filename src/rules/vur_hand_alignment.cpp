/*
 * Finds which hand-alignment mode applies: a known mode is taken as asked, another gives way to
 * the default named in the data file, and a built-in fallback covers a file that names none.
 */
#include "rules/vur_hand_alignment.hpp"

#include <algorithm>

#include "core/paths.hpp"

namespace zel {

Json VurHandAlignment::load_data(std::string_view packaged_path) {
  const auto path = paths::packaged(packaged_path);
  // A missing file and an unparsable one both give an empty object, which default_mode answers
  // with the fallback.
  if (!path) return Json::object();
  auto parsed = json::load_object(*path);
  return parsed ? *parsed : Json::object();
}

Json VurHandAlignment::data() { return load_data(DATA_PATH); }

bool VurHandAlignment::is_mode(std::string_view mode) {
  return std::find(MODES.begin(), MODES.end(), mode) != MODES.end();
}

std::string VurHandAlignment::default_mode(const Json& data) {
  const Json* v = json::find(data, "default_mode");
  if (v && v->is_string()) return v->get<std::string>();
  return std::string(FALLBACK_MODE);
}

std::string VurHandAlignment::default_mode() { return default_mode(data()); }

std::string VurHandAlignment::resolve_mode(std::string_view mode, const Json& data) {
  return is_mode(mode) ? std::string(mode) : default_mode(data);
}

std::string VurHandAlignment::resolve_mode(std::string_view mode) {
  // The file is read only when the mode is not a known one.
  return is_mode(mode) ? std::string(mode) : default_mode();
}

}  // namespace zel
