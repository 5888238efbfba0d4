/*
 * Ties the game session to an object on the host page; a held `_services` is what counts as
 * connected.
 */
#include "session/web_player_platform.hpp"

#include <utility>

namespace zel {

void WebPlayerPlatform::connect_session(Receiver receiver) {
  // Comes before the lookup, so a failed reconnect still ends the old session.
  disconnect_session();
  auto services = _page->object(OBJECT);
  if (!services || !receiver) return;
  _services = std::move(services);
  _callback = PageCallback(std::move(receiver));
  _services->call("bind", {_callback});
}

void WebPlayerPlatform::disconnect_session() {
  if (_services) _services->call("unbind", {_callback});
  _services.reset();
  _callback.reset();
}

void WebPlayerPlatform::send_battle_event(const Json& event) {
  if (_services) _services->call("sendBattleEvent", {json::dump(event)});
}

}  // namespace zel
