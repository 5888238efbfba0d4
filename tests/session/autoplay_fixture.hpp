#pragma once
// A training session read from command-line options, as the scene's start-up reads them: the
// options parsed from the given arguments, the demonstration set up from the script, a null
// renderer whose drawn frames the captures read, and a music clock that a restart sends back to
// beat 0 (one beat a second, as the session fixture's).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/host_info.hpp"
#include "engine/render/renderer.hpp"
#include "session_fixture.hpp"

namespace zel::test {

// Song time runs from an origin a restart moves to the present.
class RestartableMusicClock final : public MusicClock {
 public:
  void attach(const ManualClock& clock, std::int64_t origin_usec) {
    _clock = &clock;
    _origin = origin_usec;
  }
  void restart() { _origin = _clock->usec(); }
  double song_time() override { return song_time_at(_clock->usec()); }
  double song_time_at(std::int64_t usec) override { return static_cast<double>(usec - _origin) / 1e6; }
  double current_beat() override { return song_time() * SESSION_BPM / 60.0; }

 private:
  const ManualClock* _clock = nullptr;
  std::int64_t _origin = 0;
};

// The frame's capture step, reachable from the tests.
class OptionsSession : public TrainingSession {
 public:
  using TrainingSession::TrainingSession;
  using TrainingSession::_maybe_capture;
};

struct SongClockHolder {
  RestartableMusicClock song;
};

struct OptionsRig : SongClockHolder, SessionRig {
  static constexpr int DRAWN_WIDTH = 320;
  static constexpr int DRAWN_HEIGHT = 180;

  OptionsRig()
      : SessionRig("", false, [this](TrainingSession::Parts parts) {
          song.attach(clock, ORIGIN_USEC);
          parts.clock = &song;
          return std::make_unique<OptionsSession>(std::move(parts));
        }) {
    RenderSettings drawn;
    drawn.width = DRAWN_WIDTH;
    drawn.height = DRAWN_HEIGHT;
    renderer = make_null_backend(drawn);
    session->set_capture_renderer(renderer.get());
  }

  OptionsSession& options_session() { return static_cast<OptionsSession&>(*session); }

  // The options read from these arguments, and the demonstration a script sets up at start-up.
  void start(std::vector<std::string> args) {
    HostInfo host;
    host.user_args = std::move(args);
    ScopedHostInfo scoped(host);
    session->_parse_args();
    if (session->options.autoplay) session->demonstration = {true, session->options.demo_end_beat()};
  }

  double beat() { return song.current_beat(); }
  // One frame of `seconds`, drawn.
  void step(double seconds) {
    clock.advance_usec(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
    run.tree.input().begin_frame();
    run.tree.process_frame(seconds);
    draw();
  }
  // Frames of `seconds` until the beat is reached.
  void step_to(double target_beat, double seconds = 0.05) {
    while (beat() < target_beat && !session->quitting) step(seconds);
  }
  void draw() { renderer->render(FrameDescription{}); }
  // A new run as a restart begins it: beat 0 again, the engine and the road reset.
  void restart_run() {
    song.restart();
    EXPECT_TRUE(engine->reset(0.0).ok);
    session->reset_road();
    session->_process_engine_events();
    session->_flush_visual_queue(0.0);
  }
  // A key of the player's keyboard, pressed and let go now.
  void human_press(KeyId key) {
    run.tree.input().inject(DeviceEvent::key(key, true, 0));
    run.tree.input().inject(DeviceEvent::key(key, false, 0));
  }

  std::unique_ptr<RenderBackend> renderer;
};

}  // namespace zel::test
