/*
 * Relays packets between the fake pages of the joined players. A page's "sendBattleEvent" call
 * lands in _post, which records the packet as sent and queues a stamped copy in _pending. Nothing
 * queued reaches a page until deliver() empties that queue, mixes in the duplicates held in _again
 * and sends the result to the players. Players are created on first use.
 */
#include "support/fake_relay.hpp"

#include <utility>

namespace zel::test {

FakeRelay::FakeRelay(std::string match_id, Options options)
    : _match_id(std::move(match_id)), _options(options), _rng(options.seed) {}

FakePage& FakeRelay::join(const std::string& uid) {
  Player& p = _players[uid];
  if (!p.page) {
    p.page = std::make_unique<FakePage>();
    // The callback holds this relay's address and its own copy of uid, so the relay must outlive
    // the calls its pages make.
    p.page->add_object("zelvoraServices").method("sendBattleEvent", [this, uid](const PageArgs& args) {
      _post(uid, args.empty() ? PageValue() : args[0].value());
      return PageValue();
    });
  }
  return *p.page;
}

FakeRelay::Player& FakeRelay::_player(std::string_view uid) {
  // Joining first means the find below cannot miss.
  join(std::string(uid));
  return _players.find(uid)->second;
}

const FakeRelay::Player& FakeRelay::_player(std::string_view uid) const {
  // A const call cannot join anybody, so an unknown uid reads as one shared player with nothing
  // sent.
  static const Player none;
  auto it = _players.find(uid);
  return it == _players.end() ? none : it->second;
}

FakePage& FakeRelay::page(std::string_view uid) { return join(std::string(uid)); }

const std::vector<Json>& FakeRelay::sent(std::string_view uid) const { return _player(uid).sent; }

std::vector<Json> FakeRelay::sent_of(std::string_view uid, std::string_view kind) const {
  std::vector<Json> out;
  for (const Json& p : sent(uid)) {
    if (json::get_str(p, "kind") == kind) out.push_back(p);
  }
  return out;
}

void FakeRelay::_post(const std::string& uid, const PageValue& text) {
  Player& p = _player(uid);
  auto parsed = json::parse(text.text());
  p.sent.push_back(parsed ? *parsed : Json(text.text()));
  Json stamped = p.sent.back();
  // Text or a bare number stays in sent but uses up no sequence number, so the stamped numbers
  // have no gaps.
  if (!stamped.is_object()) return;  // the relay passes on records only
  stamped["matchId"] = _match_id;
  stamped["uid"] = uid;
  stamped["sequence"] = ++p.sequence;
  _pending.push_back(std::move(stamped));
}

void FakeRelay::send_battle(std::string_view uid, const Json& config) { send_service(uid, "battle", json::dump(config)); }

void FakeRelay::send_service(std::string_view uid, std::string_view kind, std::string_view json_text) {
  _player(uid).page->send("zelvoraServices", {PageValue(kind), PageValue(json_text)});
}

void FakeRelay::deliver() {
  std::vector<Json> batch = std::move(_pending);
  _pending.clear();
  if (_options.reorder) {
    for (std::size_t i = batch.size(); i > 1; --i) {
      std::swap(batch[i - 1], batch[static_cast<std::size_t>(_rng.randi_range(0, static_cast<std::int64_t>(i) - 1))]);
    }
  }
  std::vector<Json> again;
  if (_options.duplicate_every > 0) {
    for (const Json& p : batch) {
      // _posted runs on across deliveries: with 3, two batches of two packets repeat the first
      // packet of the second batch, in shuffled order.
      if (++_posted % _options.duplicate_every == 0) again.push_back(p);
    }
  }
  // Added after the count above, so a repeated packet is not picked again.
  batch.insert(batch.end(), _again.begin(), _again.end());
  _again = std::move(again);
  if (batch.empty()) return;

  for (auto& [uid, player] : _players) {
    Json mine = Json::array();
    for (const Json& p : batch) {
      if (_options.echo || json::get_str(p, "uid") != uid) mine.push_back(p);
    }
    if (mine.empty()) continue;
    // Two batches when there is enough, so packets also meet across batches.
    const std::size_t half = mine.size() > 3 ? mine.size() / 2 : mine.size();
    // Five packets split into 2 and 3; three stay together and leave rest empty.
    Json first(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(half));
    Json rest(mine.begin() + static_cast<std::ptrdiff_t>(half), mine.end());
    deliver_raw(uid, first);
    if (!rest.empty()) deliver_raw(uid, rest);
  }
}

void FakeRelay::deliver_raw(std::string_view uid, const Json& batch) {
  _player(uid).page->send("zelvoraServices", {PageValue("events"), PageValue(json::dump(batch))});
}

}  // namespace zel::test
