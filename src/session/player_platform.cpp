/*
 * Supplies the do-nothing desktop platform and chooses the build's variant by tag.
 */
#include "session/player_platform.hpp"

#include "engine/platform/platform_tags.hpp"
#include "session/android_player_platform.hpp"
#include "session/web_player_platform.hpp"

namespace zel {

void PlayerPlatform::connect_session(Receiver) {}
void PlayerPlatform::disconnect_session() {}
void PlayerPlatform::send_battle_event(const Json&) {}
std::string PlayerPlatform::platform_id() const { return "desktop"; }

// The web tag is tested before the android one, so it wins where both are set; only the web
// platform uses the page.
std::unique_ptr<PlayerPlatform> PlayerPlatform::for_build(PageBridge& page) {
  if (has_tag("web")) return std::make_unique<WebPlayerPlatform>(page);
  if (has_tag("android")) return std::make_unique<AndroidPlayerPlatform>();
  return std::make_unique<PlayerPlatform>();
}

}  // namespace zel
