#pragma once
// The player services of the training scene: the one entry point to the platform's identity,
// presence list and online battle (PlayerPlatform). The scene creates one with itself,
// connects `battle_changed` and `battle_events_received`, then calls connect_platform() during
// its start-up; it sends battle packets through send_battle_event() and calls
// disconnect_platform() when it leaves.
//
// Service events. The platform calls the handler with the page's argument list: a kind (text)
// and a JSON text (ServiceEvent). A list with fewer than two entries is ignored; the text is
// parsed as JSON (anything but a text reads as malformed), then by kind:
//   "identity"  an object becomes `identity`; then identity_changed
//   "battle"    an object (a battle configuration, or {} when no battle is on) becomes
//               `battle`; then battle_changed
//   "events"    a list of battle packets: battle_events_received with the list
//   "presence"  always fed to `presence` (the board sanitises and caps it; a malformed text
//               clears it); then presence_changed
// Anything else, and an "identity", "battle" or "events" value of the wrong shape or a
// malformed text, is ignored. Signals are emitted at once, on the main thread, between frames
// (page callbacks never run inside a frame), so a packet batch reaches the battle before the
// next frame's battle step.
//
// Nothing in the game listens to identity_changed or presence_changed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/platform/page_value.hpp"
#include "engine/scene/signal.hpp"
#include "rules/presence_board.hpp"
#include "session/player_platform.hpp"

namespace zel {

class PageBridge;

// One call of the platform's service callback.
struct ServiceEvent {
  static constexpr std::string_view IDENTITY = "identity";
  static constexpr std::string_view BATTLE = "battle";
  static constexpr std::string_view EVENTS = "events";
  static constexpr std::string_view PRESENCE = "presence";

  std::string kind;
  std::optional<Json> value;  // none when the text was not JSON

  // None for a list with fewer than two entries. The kind is the first entry's text ("" when
  // it is not a text); the value is the second entry parsed as JSON text.
  static std::optional<ServiceEvent> from_args(const std::vector<PageValue>& args);
};

class PlayerServices {
 public:
  PlayerServices();
  // Disconnects the platform, so the page keeps no callback into a freed object.
  ~PlayerServices();
  PlayerServices(const PlayerServices&) = delete;
  PlayerServices& operator=(const PlayerServices&) = delete;

  Signal<const Json&> identity_changed;
  Signal<const Json&> battle_changed;
  Signal<const Json&> battle_events_received;  // a list of packets
  Signal<const PresenceBoard&> presence_changed;

  // {uid "", nickname "", avatar "tavico"} until the page sends one.
  Json identity;
  // The last battle record the page sent; empty when there is none.
  Json battle = Json::object();
  PresenceBoard presence;

  // The build's platform (PlayerPlatform::for_build over the page), connected with the
  // services' own handler.
  void connect_platform(PageBridge& page);
  // The same with a platform of the caller's choice (tests, tools).
  void connect_platform(std::unique_ptr<PlayerPlatform> platform);
  // Hands the packet to the platform only when one is connected and `battle` is not empty;
  // otherwise drops it.
  void send_battle_event(const Json& event);
  // The platform's disconnect_session when connected, then forgets it.
  void disconnect_platform();
  bool connected() const { return _platform != nullptr; }

  // The handler given to the platform, public for tests: the page's argument list.
  void handle_service_args(const std::vector<PageValue>& args);
  void handle_service_event(const ServiceEvent& event);

 private:
  std::unique_ptr<PlayerPlatform> _platform;
};

}  // namespace zel
