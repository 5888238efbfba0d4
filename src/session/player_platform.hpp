#pragma once
// The platform the player services talk through (PlayerServices): where the player's identity,
// the presence list and the online battle come from, and where battle packets go. The desktop
// build has none of it: every operation of this base class does nothing.
//
// Overridable operations, in this order:
//   connect_session(receiver)   start taking the platform's service events; the receiver gets
//                               each one as the page's argument list (kind, JSON text)
//   disconnect_session()        stop taking them
//   send_battle_event(event)    hand one battle packet to the platform's relay
//   platform_id()               "desktop" here, "android" and "web" in the variants
//
// for_build() gives the build's own platform: WebPlayerPlatform over the page bridge in the web
// build, AndroidPlayerPlatform on Android, this base class elsewhere. Tests construct the web
// platform over a fake page directly.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "engine/platform/page_value.hpp"

namespace zel {

class PageBridge;

class PlayerPlatform {
 public:
  using Receiver = std::function<void(const std::vector<PageValue>& args)>;

  virtual ~PlayerPlatform() = default;

  virtual void connect_session(Receiver receiver);
  virtual void disconnect_session();
  virtual void send_battle_event(const Json& event);
  virtual std::string platform_id() const;

  static std::unique_ptr<PlayerPlatform> for_build(PageBridge& page);
};

}  // namespace zel
