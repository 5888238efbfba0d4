/*
 * Takes the platform's service calls, turns each argument list into a ServiceEvent and passes it
 * by kind to the stored state and its signal. Identity and battle are stored before their signals
 * go out, so a listener reading the member finds the new value. The stored battle also decides
 * whether outgoing packets are sent.
 */
#include "session/player_services.hpp"

#include <utility>

#include "engine/platform/page_bridge.hpp"

namespace zel {

std::optional<ServiceEvent> ServiceEvent::from_args(const std::vector<PageValue>& args) {
  if (args.size() < 2) return std::nullopt;
  ServiceEvent out;
  out.kind = args[0].text();
  if (args[1].is_text()) out.value = json::parse(args[1].text());
  return out;
}

PlayerServices::PlayerServices() : identity({{"uid", ""}, {"nickname", ""}, {"avatar", "tavico"}}) {}

PlayerServices::~PlayerServices() { disconnect_platform(); }

void PlayerServices::connect_platform(PageBridge& page) { connect_platform(PlayerPlatform::for_build(page)); }

// The old platform is disconnected first, even when the new one is null, which leaves the services
// unconnected. The handler captures this, so the platform must be told to stop before the object
// goes.
void PlayerServices::connect_platform(std::unique_ptr<PlayerPlatform> platform) {
  disconnect_platform();
  if (!platform) return;
  _platform = std::move(platform);
  _platform->connect_session([this](const std::vector<PageValue>& args) { handle_service_args(args); });
}

void PlayerServices::send_battle_event(const Json& event) {
  if (_platform && !battle.empty()) _platform->send_battle_event(event);
}

void PlayerServices::disconnect_platform() {
  if (!_platform) return;
  // Forgotten before it is told, so a service event it delivers on the way out finds none.
  std::unique_ptr<PlayerPlatform> platform = std::move(_platform);
  platform->disconnect_session();
}

void PlayerServices::handle_service_args(const std::vector<PageValue>& args) {
  if (auto event = ServiceEvent::from_args(args)) handle_service_event(*event);
}

void PlayerServices::handle_service_event(const ServiceEvent& event) {
  const Json* value = event.value ? &*event.value : nullptr;
  if (event.kind == ServiceEvent::IDENTITY) {
    if (!value || !value->is_object()) return;
    identity = *value;
    identity_changed.emit(identity);
  } else if (event.kind == ServiceEvent::BATTLE) {
    if (!value || !value->is_object()) return;
    battle = *value;
    battle_changed.emit(battle);
  } else if (event.kind == ServiceEvent::EVENTS) {
    if (!value || !value->is_array()) return;
    battle_events_received.emit(*value);
  } else if (event.kind == ServiceEvent::PRESENCE) {
    // A missing value becomes a null Json, so the feed is replaced even by malformed text.
    presence.set_feed(value ? *value : Json());
    presence_changed.emit(presence);
  }
}

}  // namespace zel
