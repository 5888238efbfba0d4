#pragma once
// The web build's player platform: the host page's services object `zelvoraServices`, reached
// through the page bridge.
//
//   connect_session(receiver)  looks the object up; when the page has it, makes a page callback
//                              from the receiver and calls the object's `bind` with it. Without
//                              the object nothing is connected and every later call does
//                              nothing. Connecting again first disconnects.
//   disconnect_session()       when connected, `unbind` with the same callback; then forgets
//                              the object and frees the callback (a call the page still makes
//                              to it does nothing).
//   send_battle_event(event)   when connected, `sendBattleEvent` with the event as JSON text.
//
// The packet reaches the page only as a call argument, never inside evaluated code.
#include <memory>
#include <string>
#include <string_view>

#include "engine/platform/page_bridge.hpp"
#include "engine/platform/page_callback.hpp"
#include "session/player_platform.hpp"

namespace zel {

class WebPlayerPlatform final : public PlayerPlatform {
 public:
  static constexpr std::string_view OBJECT = "zelvoraServices";

  explicit WebPlayerPlatform(PageBridge& page) : _page(&page) {}
  ~WebPlayerPlatform() override { disconnect_session(); }
  WebPlayerPlatform(const WebPlayerPlatform&) = delete;
  WebPlayerPlatform& operator=(const WebPlayerPlatform&) = delete;

  void connect_session(Receiver receiver) override;
  void disconnect_session() override;
  void send_battle_event(const Json& event) override;
  std::string platform_id() const override { return "web"; }

  bool connected() const { return _services != nullptr; }

 private:
  PageBridge* _page;
  std::shared_ptr<PageObject> _services;  // none until connected
  PageCallback _callback;                 // the page callback made from the receiver
};

}  // namespace zel
