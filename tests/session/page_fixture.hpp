#pragma once
// A training session bound to a scripted host page: the session fixture's session with a music
// clock that stands still while paused and logs what the page's actions ask of it, the page's
// restarts and stage choices counted, a recording mode navigation, and the scenes the page's
// flags lead to registered (so the tree keeps the asked switch).
//
//   PageRig rig;            // bound to the page, waiting for its "start"
//   rig.host.send({"start"});
//   rig.frames(4, 30'000);  // four 30 ms frames
//   EXPECT_EQ(rig.reports().size(), 1u);
#include <memory>
#include <string>
#include <vector>

#include "session/mode_navigation.hpp"
#include "session/telemetry_report.hpp"
#include "session_fixture.hpp"
#include "support/fake_host_page.hpp"

namespace zel::test {

// The fixture's song time, frozen while the clock is paused and resumed where it stood.
class PausingMusicClock final : public MusicClock {
 public:
  MusicClock* inner = nullptr;  // the fixture's clock, once it stands
  std::vector<std::string> calls;
  bool web_audio = false;

  double song_time() override { return _paused ? _frozen : _raw() - _gap; }
  double song_time_at(std::int64_t usec) override { return inner ? inner->song_time_at(usec) - _gap : 0.0; }
  double current_beat() override { return song_time() * SESSION_BPM / 60.0; }
  void pause_clock() override {
    calls.emplace_back("pause");
    if (_paused) return;
    _frozen = song_time();
    _paused = true;
  }
  void resume_clock() override {
    calls.emplace_back("resume");
    if (!_paused) return;
    _gap = _raw() - _frozen;
    _paused = false;
  }
  void stop() override { calls.emplace_back("stop"); }
  void set_web_audio(std::optional<HostPage> page) override { web_audio = page.has_value(); }

 private:
  double _raw() { return inner ? inner->song_time() : 0.0; }
  bool _paused = false;
  double _frozen = 0.0;
  double _gap = 0.0;
};

// The page's asks of the run, counted.
class PageSession : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;
  void _page_restart() override {
    ++restarts;
    TrainingSession::_page_restart();
  }
  void _page_choose_plaza() override {
    ++plazas;
    TrainingSession::_page_choose_plaza();
  }
  int restarts = 0;
  int plazas = 0;
};

struct PageRig {
  // `with_page` false: the session as on the desktop (the tree's page offers no `zelvora`).
  explicit PageRig(bool with_page = true, bool diagnostics = false) {
    if (diagnostics) host.set_property("diagnostics", true);
    rig = std::make_unique<SessionRig>("", false, [this](TrainingSession::Parts parts) {
      parts.clock = &clock;
      return std::make_unique<PageSession>(std::move(parts));
    });
    clock.inner = &rig->music;
    if (with_page) rig->run.tree.set_page(&host.page());
    for (std::string_view path : {ModeNavigation::STUDIO_SCENE, ModeNavigation::MENU_SCENE, ModeNavigation::MAIN_SCENE,
                                  ModeNavigation::MOVES, ModeNavigation::HUB}) {
      rig->run.tree.scenes().add(std::string(path), [] { return std::make_unique<Node>("Scene"); });
    }
    session().navigation = &navigation;
    session()._bind_page();
    session()._start_page_run(false);
  }

  PageSession& session() { return static_cast<PageSession&>(*rig->session); }
  SceneTree& tree() { return rig->run.tree; }
  // Frames of `usec` each (the monotonic clock moves, then the tree runs the frame).
  void frames(int count, std::int64_t usec = FRAME_USEC) {
    for (int i = 0; i < count; ++i) {
      rig->clock.advance_usec(usec);
      rig->run.tree.input().begin_frame();
      rig->run.tree.process_frame(static_cast<double>(usec) / 1e6);
    }
  }
  // The reports the page received, parsed.
  std::vector<Json> reports() {
    std::vector<Json> out;
    for (const std::string& text : host.texts_sent("telemetry")) out.push_back(json::parse(text).value_or(Json()));
    return out;
  }
  int page_calls(std::string_view method) {
    return static_cast<int>(host.page().calls_to(HostPage::OBJECT, method).size());
  }

  FakeHostPage host;  // outlives the tree that reads it
  PausingMusicClock clock;
  StandInModeNavigation navigation;
  std::unique_ptr<SessionRig> rig;
};

}  // namespace zel::test
