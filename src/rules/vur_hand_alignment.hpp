#pragma once
// The hand-alignment modes of the clip builder's fixed hand corrections, and the data file
// that names the default mode. The rules need only the modes (the chapter options resolve them);
// the corrections themselves are applied by the dancer's clip builder.
#include <array>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace zel {

class VurHandAlignment {
 public:
  static constexpr std::string_view DATA_PATH = "game/data/rig/vur_hand_alignment_v1.json";
  static constexpr std::array<std::string_view, 3> MODES = {"off", "aim", "anatomico"};
  static constexpr std::string_view FALLBACK_MODE = "anatomico";

  // The parsed data file; an empty object when it cannot be read as a JSON object. Read on
  // each call (the rules keep no global state); callers that ask often keep the result.
  static Json data();
  static Json load_data(std::string_view packaged_path);

  // "default_mode" of the data ("anatomico" when absent).
  static std::string default_mode();
  static std::string default_mode(const Json& data);
  // The mode itself when it is one of MODES, else the default mode.
  static std::string resolve_mode(std::string_view mode);
  static std::string resolve_mode(std::string_view mode, const Json& data);
  static bool is_mode(std::string_view mode);
};

}  // namespace zel
