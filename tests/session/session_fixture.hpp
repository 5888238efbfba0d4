#pragma once
// A training session assembled from its collaborators, without the scene's start-up: the
// fixture catalog (legacy or intent rules) on the real combo engine, presenter and technical
// dancer, a manual monotonic clock with a music clock scripted on it (song time = seconds since
// the run's origin), the input mapper fed stamped key presses, and recording HUD, stage,
// director and mastery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "dancer/dance_presenter.hpp"
#include "dancer/dancer_fixture.hpp"
#include "engine/platform/input_event.hpp"
#include "engine/platform/input_router.hpp"
#include "rules/combo_engine.hpp"
#include "rules/combo_fixture.hpp"
#include "session/input_calibration.hpp"
#include "session/input_mapper.hpp"
#include "session/response_probe.hpp"
#include "session/session_services.hpp"
#include "session/training_session.hpp"

namespace zel::test {

// Song time runs with the monotonic clock from `origin_usec`.
class ScriptedMusicClock final : public MusicClock {
 public:
  ScriptedMusicClock(const ManualClock& clock, BeatMap map, std::int64_t origin_usec)
      : _clock(clock), _map(map), _origin(origin_usec) {}
  double song_time() override { return song_time_at(_clock.usec()); }
  double song_time_at(std::int64_t usec) override { return static_cast<double>(usec - _origin) / 1e6; }
  double current_beat() override { return _map.time_to_beat(song_time()); }

 private:
  const ManualClock& _clock;
  BeatMap _map;
  std::int64_t _origin;
};

// The HUD stand-in with a log of what it was asked.
class RecordingHud : public ConsoleHud {
 public:
  void show_command(const CommandEvent& e, const MoveGraph& g) override {
    calls.push_back("show_command " + std::to_string(e.seq));
    ConsoleHud::show_command(e, g);
  }
  void show_crash() override {
    calls.emplace_back("show_crash");
    ConsoleHud::show_crash();
  }
  void show_intent(const EngineEvent& e, const MoveGraph& g) override {
    calls.push_back(std::string("show_intent ") + std::string(e.type_name()));
    ConsoleHud::show_intent(e, g);
  }
  void on_segment(const MoveStartEvent& e, const MoveGraph& g) override {
    calls.push_back("on_segment " + e.move_id);
    ConsoleHud::on_segment(e, g);
  }
  void show_hit(const std::string& name, int count, bool accent, bool phrase, const std::string& grade) override {
    calls.push_back("show_hit " + name + " " + std::to_string(count) + " " + grade);
    ConsoleHud::show_hit(name, count, accent, phrase, grade);
  }
  void set_status(const std::string& text) override {
    statuses.push_back(text);
    ConsoleHud::set_status(text);
  }
  std::vector<std::string> calls;
  std::vector<std::string> statuses;
};

constexpr double SESSION_BPM = 60.0;  // one beat a second
constexpr std::int64_t ORIGIN_USEC = 10'000'000;
constexpr std::int64_t FRAME_USEC = 16'667;

// A map at SESSION_BPM named as the free training's track, so a restart keeps it.
inline BeatMap training_track_map() {
  BeatMap map = BeatMap::create(SESSION_BPM);
  map.id = "heat_sao_bento";
  return map;
}

struct SessionRig {
  using Factory = std::function<std::unique_ptr<TrainingSession>(TrainingSession::Parts)>;

  explicit SessionRig(const std::string& rules = "", bool with_director = false, const Factory& make = {})
      : graph(MoveGraph::from_dict(combo_catalog(rules))),
        map(training_track_map()),
        engine(std::make_shared<ComboEngine>(graph, map)),
        music(clock, map, ORIGIN_USEC) {
    run.tree.set_clock(&clock);
    dancer = &run.enter();
    dancer->setup(graph, SESSION_BPM);
    presenter = std::make_shared<DancePresenter>(std::shared_ptr<const ComboEngine>(engine), dancer);
    mapper = run.tree.root()->make_child<InputMapper>();
    TrainingSession::Parts parts;
    parts.graph = graph;
    parts.beat_map = map;
    parts.engine = engine;
    parts.presenter = presenter;
    parts.dancer = dancer;
    parts.clock = &music;
    parts.input = mapper;
    parts.calibration = &calibration;
    parts.probe = &probe;
    parts.hud = &hud;
    parts.arena = &arena;
    parts.mastery = &mastery;
    if (with_director) parts.director = &director;
    session = run.tree.root()->add_child(make ? make(std::move(parts))
                                              : std::make_unique<TrainingSession>(std::move(parts)));
    // The run begins as a restart begins it: the start move's segment plays at once.
    EXPECT_TRUE(engine->reset(0.0).ok);
    session->reset_road();
    session->_process_engine_events();
    session->_flush_visual_queue(0.0);
    said.clear();
  }

  // The song second the clock stands at.
  double song_s() const { return static_cast<double>(clock.usec() - ORIGIN_USEC) / 1e6; }
  std::int64_t usec_at(double song_seconds) const {
    return ORIGIN_USEC + static_cast<std::int64_t>(std::llround(song_seconds * 1e6));
  }
  // A key pressed (and let go) at the song second; handled at the next frame's start.
  void press(KeyId key, double at_song_s, int device = 0) {
    run.tree.input().inject(DeviceEvent::key(key, true, device, usec_at(at_song_s)));
    run.tree.input().inject(DeviceEvent::key(key, false, device, usec_at(at_song_s)));
  }
  // One 60 fps frame: the clock moves, the queued input is handled, the tree runs the frame.
  void frame() {
    clock.advance_usec(FRAME_USEC);
    run.tree.input().begin_frame();
    run.tree.process_frame(FRAME_USEC / 1e6);
  }
  // Frames until the song second.
  void run_to(double song_seconds) {
    while (song_s() < song_seconds) frame();
  }

  ManualClock clock{ORIGIN_USEC};
  DancerRun run;
  console::Capture& said = run.said;
  std::shared_ptr<MoveGraph> graph;
  BeatMap map;
  std::shared_ptr<ComboEngine> engine;
  ScriptedMusicClock music;
  InputCalibration calibration;
  ResponseProbe probe;
  RecordingHud hud;
  RecordingArena arena;
  RecordingMastery mastery;
  RecordingMissionDirector director;
  DancerAnimator* dancer = nullptr;
  std::shared_ptr<DancePresenter> presenter;
  InputMapper* mapper = nullptr;
  TrainingSession* session = nullptr;
};

}  // namespace zel::test
