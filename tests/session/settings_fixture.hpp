#pragma once
// A training session on one of the shipped tracks (its beat map drives the engine, the music
// clock and the rhythm chart), with the touch layer set up, the input mapper's rhythm taps
// connected as the start-up connects them, and a mixer of its own as the main one (for the
// chime and the master mute).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/paths.hpp"
#include "engine/audio/mixer.hpp"
#include "session_fixture.hpp"

namespace zel::test {

// Built before the session rig, so the rig's factory can hand the session these.
struct TrackParts {
  explicit TrackParts(const std::string& track)
      : track_map(BeatMap::load_from_file(
                (paths::project_root() / "game/resources/beatmaps" / (track + ".json")).string())
                .value_or(BeatMap::create(SESSION_BPM))) {
    if (!Mixer::main()) Mixer::set_main(&mixer);
  }

  BeatMap track_map;
  ManualClock mixer_clock{0};
  Mixer mixer{mixer_clock, 48000};
  std::shared_ptr<ComboEngine> track_engine;
  std::shared_ptr<DancePresenter> track_presenter;
  std::unique_ptr<ScriptedMusicClock> track_music;
};

struct TrackRig : TrackParts, SessionRig {
  explicit TrackRig(const std::string& track = "heat_sao_bento", bool with_director = false,
                    const Factory& make = {})
      : TrackParts(track), SessionRig("", with_director, [this, make](TrainingSession::Parts parts) {
          track_engine = std::make_shared<ComboEngine>(parts.graph, track_map);
          track_presenter =
              std::make_shared<DancePresenter>(std::shared_ptr<const ComboEngine>(track_engine), parts.dancer);
          track_music = std::make_unique<ScriptedMusicClock>(clock, track_map, ORIGIN_USEC);
          parts.beat_map = track_map;
          parts.engine = track_engine;
          parts.presenter = track_presenter;
          parts.clock = track_music.get();
          parts.heel_trail = &heel_trail;
          return make ? make(std::move(parts)) : std::make_unique<TrainingSession>(std::move(parts));
        }) {
    EXPECT_TRUE(track_engine->reset(0.0).ok);
    session->reset_road();
    session->_process_engine_events();
    session->_flush_visual_queue(0.0);
    session->_setup_touch();
    taps = mapper->rhythm_tapped.connect(
        [this](const std::string& source, const std::string& control) { session->_on_rhythm_tap(source, control); });
    said.clear();
  }
  ~TrackRig() {
    if (Mixer::main() == &mixer) Mixer::set_main(nullptr);
  }

  ComboEngine& eng() { return *session->engine; }
  TouchControls& pad() { return *session->touch; }

  HeelTrail heel_trail;
  ScopedConnection taps;
};

}  // namespace zel::test
