#pragma once
// The Android build's player platform: no services there (no identity, presence or online
// battle), so it only names itself.
#include <string>

#include "session/player_platform.hpp"

namespace zel {

class AndroidPlayerPlatform final : public PlayerPlatform {
 public:
  std::string platform_id() const override { return "android"; }
};

}  // namespace zel
