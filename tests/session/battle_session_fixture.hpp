#pragma once
// Training sessions in an online battle: each player is a whole session (session_fixture.hpp)
// whose services talk to its own page of the fake relay (fake_relay.hpp), with a `zelvora`
// object answering the battle's members. One fixture catalog and beat map (60 bpm, a beat a
// second), a fixed 60 fps step on each session's own manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dancer/shipped_body.hpp"
#include "battle_fixture.hpp"
#include "session/battle_round.hpp"
#include "session/player_services.hpp"
#include "session/web_player_platform.hpp"
#include "session_fixture.hpp"
#include "support/fake_relay.hpp"

namespace zel::test {

// One player's session in the battle.
struct BattlePlayer {
  BattlePlayer(FakeRelay& relay, const std::string& player_uid, const std::string& rules = "")
      : rig(rules), uid(player_uid), page(relay.join(player_uid)) {
    TrainingSession& s = session();
    // Each round's dancer carries the shipped technical body, as the fixture's first one does.
    s.battle_dancer_scene = [] {
      auto d = std::make_unique<DancerAnimator>();
      d->add_child(shipped_body());
      return d;
    };
    FakePageObject& zelvora = page.add_object("zelvora");
    zelvora.method("onlineWaiting", [this](const PageArgs&) { return PageValue(waiting); });
    zelvora.method("onlineCountdown", [this](const PageArgs&) { return PageValue(countdown); });
    zelvora.method("onlineDriftMs", PageValue(12.0));
    zelvora.method("battleFinished", PageValue());
    s._web = HostPage::find(page);
    s._connect_online_services(std::make_unique<WebPlayerPlatform>(page));
  }

  TrainingSession& session() { return *rig.session; }
  // A key pressed at the song second: put in once the clock has passed it, so the next frame
  // handles it (as a press is handled after it happens).
  void press_at(KeyId key, double song_s) { _presses.emplace_back(key, song_s); }
  // One frame, then the presses that are due.
  void frame() {
    rig.frame();
    for (auto it = _presses.begin(); it != _presses.end();) {
      if (it->second <= rig.song_s()) {
        rig.press(it->first, it->second);
        it = _presses.erase(it);
      } else {
        ++it;
      }
    }
  }
  void run_to(double song_s) {
    while (rig.song_s() < song_s) frame();
  }
  BattleRound* battle() { return session()._battle.get(); }
  int finished_calls() const { return static_cast<int>(page.calls_to("zelvora", "battleFinished").size()); }

  // What a restart does to the run and the battle (the run's own part stands in the start-up).
  void restart() {
    TrainingSession& s = session();
    ASSERT_TRUE(s.engine->reset(0.0).ok);
    s.reset_road();
    s.presenter->reset();
    s._reset_battle();
    s._process_engine_events();
    s._flush_visual_queue(0.0);
  }

  SessionRig rig;
  std::string uid;
  FakePage& page;
  bool waiting = false;
  double countdown = 3.0;

 private:
  std::vector<std::pair<KeyId, double>> _presses;
};

// The dancers of the two rounds: modular bodies, built from parts in a moment (the mentor's
// imported model takes far longer to load).
inline const Json MODULAR_AVATARS = {{"hostAvatar", "bboy_modular"}, {"guestAvatar", "bgirl_modular"}};

// Configurations for a match between `host` and `guest` on the rig's catalog and track, with
// `extra` keys over them.
inline Json session_battle_config(const SessionRig& rig, const std::string& uid, const std::string& other,
                                  const std::string& host, double round_ms, const Json& extra = MODULAR_AVATARS) {
  Json config = battle_config(BattleWorld{rig.graph, rig.map}, uid, other, host, round_ms);
  config.update(extra);
  return config;
}

// Every console line of the battle's tag.
inline std::vector<std::string> battle_lines(const console::Capture& capture) {
  std::vector<std::string> out;
  for (const std::string& line : capture.lines()) {
    if (line.find("[batalha]") != std::string::npos) out.push_back(line);
  }
  return out;
}

}  // namespace zel::test
