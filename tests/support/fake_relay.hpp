#pragma once
// The host page's battle relay for the tests: one recording page per player (fake_page.hpp)
// whose `zelvoraServices` object takes `bind`, `unbind` and `sendBattleEvent` as a real page's
// does, and a relay between them that stamps every packet (`matchId`, the sender's `uid`, a
// `sequence` counting the sender's packets from 1) and delivers them in "events" batches,
// reordered, some twice, the sender's own packets echoed back.
//
//   test::FakeRelay relay("m1");
//   auto& host = relay.join("ana");
//   auto& guest = relay.join("bia");
//   services.connect_platform(std::make_unique<WebPlayerPlatform>(host));
//   relay.send_battle("ana", config_for_ana);
//   ... the game sends packets ...
//   relay.deliver();   // between frames
//
// Delivery is deterministic for a seed. Every `duplicate_every`-th packet is delivered again
// at the next deliver(), after the rest, so a packet comes back after newer ones.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/rng.hpp"
#include "support/fake_page.hpp"

namespace zel::test {

class FakeRelay {
 public:
  struct Options {
    bool echo = true;         // the sender gets its own packets back too
    bool reorder = true;      // each delivery shuffled
    int duplicate_every = 3;  // 0: never twice
    std::uint64_t seed = 1;
  };

  explicit FakeRelay(std::string match_id) : FakeRelay(std::move(match_id), Options()) {}
  FakeRelay(std::string match_id, Options options);
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // A player's page with the services object; the same page for the same uid (a player
  // named anywhere else joins too).
  FakePage& join(const std::string& uid);
  FakePage& page(std::string_view uid);
  const std::string& match_id() const { return _match_id; }

  // Each "sendBattleEvent" of the player as it was sent (not stamped), in order; a text that
  // is not JSON is kept as a JSON string.
  const std::vector<Json>& sent(std::string_view uid) const;
  // The sent packets of one kind.
  std::vector<Json> sent_of(std::string_view uid, std::string_view kind) const;

  // The page's "battle" event (a configuration, {} for none), and its "identity", "presence"
  // and any other service event, to every callback the player's page has bound.
  void send_battle(std::string_view uid, const Json& config);
  void send_service(std::string_view uid, std::string_view kind, std::string_view json_text);

  // Everything stamped since the last delivery (and the duplicates kept from it), to every
  // player as the options say, in one or two batches each.
  void deliver();
  // A batch exactly as given to one player: a hostile page or a peer past the stamping.
  void deliver_raw(std::string_view uid, const Json& batch);

 private:
  struct Player {
    std::unique_ptr<FakePage> page;
    std::vector<Json> sent;
    std::int64_t sequence = 0;
  };
  Player& _player(std::string_view uid);
  const Player& _player(std::string_view uid) const;
  void _post(const std::string& uid, const PageValue& text);

  std::string _match_id;
  Options _options;
  Rng _rng;
  std::map<std::string, Player, std::less<>> _players;
  std::vector<Json> _pending;  // stamped, not yet delivered
  std::vector<Json> _again;    // delivered once, to be delivered again
  std::int64_t _posted = 0;
};

}  // namespace zel::test
