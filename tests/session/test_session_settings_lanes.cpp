// The rhythm lanes on a running session: when the highway runs (and the pad turns rhythm-only),
// a played-through chart whose hits feed flow and balance through the engine and resimulate from
// the replay, plain taps judged against the nearest beat at the press, the taps' guards, the
// chime, and the restart's reset.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "engine/audio/sound_player.hpp"
#include "rules/replay_log.hpp"
#include "settings_fixture.hpp"

namespace zel::test {
namespace {

int training_rhythm_events(const ComboEngine& engine) {
  int n = 0;
  for (const EngineEventPtr& e : engine.event_log) n += e->type() == EventType::TrainingRhythm;
  return n;
}

// Presses the lane's key (Space left, G right) at each released note's time, as soon as the
// frame has passed it, until the song second; the press is handled at the next frame's start.
int play_the_notes(TrackRig& rig, double until_s) {
  std::set<std::pair<long long, std::string>> pressed;
  int presses = 0;
  while (rig.song_s() < until_s) {
    rig.frame();
    const auto& chart = rig.session->_rhythm.chart();
    if (!chart) continue;
    for (const HighwayNote& note : chart->notes) {
      if (note.at > rig.song_s() || !pressed.emplace(std::llround(note.at * 1e6), note.lane).second) continue;
      rig.press(note.lane == RhythmHighwayState::LEFT ? KeyId::Space : KeyId::G, note.at);
      ++presses;
    }
  }
  rig.frame();
  return presses;
}

TEST(SessionRhythmHighway, RunsOnItsTrackWithARhythmOnlyPadAndTheDancersSpeed) {
  TrackRig rig;
  rig.session->apply_settings(Json{{"rhythm_highway", true}});
  rig.frame();
  const auto& chart = rig.session->_rhythm.chart();
  ASSERT_TRUE(chart);
  auto* view = dynamic_cast<RhythmHighway*>(rig.session->find_child("TouchLayer")->find_child("RhythmHighway"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->visible());
  EXPECT_EQ(view->chart, &*chart);
  EXPECT_DOUBLE_EQ(view->song_s, rig.song_s());
  EXPECT_TRUE(rig.pad().visible());
  EXPECT_TRUE(rig.pad().rhythm_only());
  EXPECT_DOUBLE_EQ(rig.dancer->training_rhythm_speed, chart->speed_limit());
  EXPECT_TRUE(rig.dancer->phase_warp);
  // The chart starts at the song time of its first frame: no note before one beat after it.
  ASSERT_FALSE(chart->notes.empty());
  for (const HighwayNote& note : chart->notes) EXPECT_GE(note.at, view->song_s + 60.0 / rig.track_map.bpm - 1e-9);
}

TEST(SessionRhythmHighway, StaysOffUnderAutoplayInAMissionInABattleAndOnOtherTracks) {
  struct Case {
    const char* name;
    const char* track;
    bool director;
    void (*set)(TrainingSession&);
  } cases[] = {
      {"autoplay", "heat_sao_bento", false, [](TrainingSession& s) { s.demonstration.configured = true; }},
      {"autoplay option", "heat_sao_bento", false, [](TrainingSession& s) { s.options.autoplay = true; }},
      {"story mission", "heat_sao_bento", true, [](TrainingSession&) {}},
      {"online battle", "heat_sao_bento", false, [](TrainingSession& s) { s.online_battle = true; }},
      {"practice loop", "practice_loop_95", false, [](TrainingSession&) {}},
      {"final track", "final_freeze_frame", false, nullptr},  // the other track it runs on
  };
  for (const Case& c : cases) {
    TrackRig rig(c.track, c.director);
    if (c.set) c.set(*rig.session);
    rig.session->apply_settings(Json{{"rhythm_highway", true}});
    rig.frame();
    const bool on = c.set == nullptr;
    EXPECT_EQ(rig.session->_rhythm.has_chart(), on) << c.name;
    EXPECT_EQ(rig.pad().visible(), on) << c.name;
    EXPECT_DOUBLE_EQ(rig.dancer->training_rhythm_speed, 1.0) << c.name;
  }
}

TEST(SessionRhythmHighway, EveryNotePressedInItsLaneIsAHitThatFeedsTheEngineAndTheReplay) {
  TrackRig rig;
  rig.session->apply_settings(Json{{"rhythm_highway", true}});
  const double flow_before = rig.eng().flow;
  const int presses = play_the_notes(rig, 32 * 60.0 / rig.track_map.bpm);

  const auto& chart = rig.session->_rhythm.chart();
  ASSERT_TRUE(chart);
  EXPECT_GT(presses, 32);  // both tracks' charts are denser than the beat
  EXPECT_EQ(chart->hits, presses);
  EXPECT_EQ(chart->misses, 0);
  EXPECT_EQ(chart->streak, chart->hits);
  EXPECT_EQ(training_rhythm_events(rig.eng()), chart->hits);
  EXPECT_GT(rig.eng().flow, flow_before);
  EXPECT_GT(rig.dancer->training_rhythm_speed, 1.0);
  EXPECT_EQ(rig.session->_rhythm.taps.attempts, 0);  // with a chart no tap is a plain tap

  // The saved run rebuilds the same score only when its rhythm hits are replayed ("training").
  const ReplayLog saved = ReplayLog::from_engine(rig.eng(), Json{{"mode", "training"}});
  const auto read = ReplayLog::from_json(saved.to_json());
  ASSERT_TRUE(read);
  const auto again = read->resimulate(rig.session->graph, rig.track_map, read->header.value("mode", "") == "training");
  ASSERT_TRUE(again);
  EXPECT_DOUBLE_EQ(again->score().total, rig.eng().score().total);
  EXPECT_DOUBLE_EQ(again->flow, rig.eng().flow);
  EXPECT_EQ(training_rhythm_events(*again), chart->hits);
}

TEST(SessionRhythmHighway, HitsChimeUnlessMutedAndStillFeedTheEngine) {
  for (const bool muted : {false, true}) {
    TrackRig rig;
    rig.session->apply_settings(Json{{"rhythm_highway", true}, {"music_muted", muted}});
    play_the_notes(rig, 3.0);
    ASSERT_GT(rig.session->_rhythm.chart()->hits, 0) << muted;
    EXPECT_EQ(training_rhythm_events(rig.eng()), rig.session->_rhythm.chart()->hits) << muted;
    auto* chime = dynamic_cast<SoundPlayer*>(rig.session->find_child("RhythmChime"));
    EXPECT_EQ(chime != nullptr, !muted) << muted;
    if (chime) {
      EXPECT_NEAR(chime->gain_db(), RhythmChime::GAIN_DB, 1e-9);
      EXPECT_TRUE(chime->playing());
    }
  }
}

TEST(SessionRhythmTaps, WithoutAChartTapsAreJudgedAtTheirPressAgainstTheNearestBeat) {
  TrackRig rig("practice_loop_95");
  const double beat_s = 60.0 / rig.track_map.bpm;
  rig.run_to(2.5 * beat_s);
  // Pressed exactly on beat 3, handled a frame or two later.
  rig.press(KeyId::Space, 3.0 * beat_s);
  rig.run_to(3.0 * beat_s + 0.03);
  const RhythmTaps& taps = rig.session->_rhythm.taps;
  ASSERT_TRUE(taps.last);
  EXPECT_EQ(taps.last->target, 3);
  EXPECT_EQ(taps.last->grade, "PERFECT");
  EXPECT_NEAR(taps.last->delta_ms, 0.0, 0.5);
  EXPECT_EQ(taps.last->source, "teclado");
  EXPECT_EQ(taps.hits, 1);
  // The verdict reaches the pad, the beat meter and the HUD.
  ASSERT_TRUE(rig.hud.beat_meter.rhythm_feedback);
  EXPECT_EQ(rig.hud.beat_meter.rhythm_feedback->target, 3);
  ASSERT_EQ(rig.hud.rhythm_effects.size(), 1u);
  EXPECT_EQ(rig.pad().rhythm_feedback().count(""), 1u);

  // G (the right rhythm key) is ignored without a chart; the pad's right button is judged.
  rig.press(KeyId::G, 5.0 * beat_s);
  rig.run_to(5.0 * beat_s + 0.03);
  EXPECT_EQ(taps.attempts, 1);
  rig.mapper->touch_rhythm("rhythm_right", rig.usec_at(6.0 * beat_s));
  EXPECT_EQ(taps.attempts, 2);
  EXPECT_EQ(taps.last->control, "rhythm_right");
  EXPECT_EQ(taps.last->target, 6);
  EXPECT_EQ(rig.pad().rhythm_feedback().count("rhythm_right"), 1u);
  EXPECT_EQ(training_rhythm_events(rig.eng()), 0);  // plain taps do not feed the engine
}

TEST(SessionRhythmTaps, InAStoryMissionTheDirectorHearsTheSourceAndTheVerdict) {
  TrackRig rig("heat_sao_bento", true);
  rig.session->_on_rhythm_tap("autoplay", "rhythm_left");  // the director's auto player taps now
  ASSERT_EQ(rig.director.rhythm.size(), 1u);
  EXPECT_EQ(rig.director.rhythm[0].source, "autoplay");
  ASSERT_FALSE(rig.director.inputs.empty());
  EXPECT_EQ(rig.director.inputs.back(), "autoplay");
}

TEST(SessionRhythmTaps, NothingWhilePausedOrBeforeThePagesStart) {
  struct Case {
    const char* name;
    void (*set)(TrackRig&);
  } cases[] = {
      {"scene paused", [](TrackRig& r) { r.run.tree.set_paused(true); }},
      {"desktop pause", [](TrackRig& r) { r.session->_desktop_paused = true; }},
      {"before the page's start",
       [](TrackRig& r) {
         r.session->host_page = true;
         r.session->run_started = false;
       }},
  };
  for (const bool highway : {false, true}) {
    for (const Case& c : cases) {
      TrackRig rig;
      rig.session->apply_settings(Json{{"rhythm_highway", highway}});
      rig.run_to(1.0);
      c.set(rig);
      rig.session->_on_rhythm_tap("teclado", "");
      rig.session->_on_rhythm_tap("touch", "rhythm_right");
      EXPECT_EQ(rig.session->_rhythm.taps.attempts, 0) << c.name;
      EXPECT_FALSE(rig.session->_rhythm.taps.last) << c.name;
      EXPECT_TRUE(rig.pad().rhythm_feedback().empty()) << c.name;
      if (highway) {
        ASSERT_TRUE(rig.session->_rhythm.chart()) << c.name;
        EXPECT_EQ(rig.session->_rhythm.chart()->hits, 0) << c.name;
      }
    }
  }
}

TEST(SessionRhythmReset, ARestartDropsTheChartTheTapsAndTheFeedback) {
  TrackRig rig;
  rig.session->apply_settings(Json{{"rhythm_highway", true}});
  play_the_notes(rig, 3.0);
  ASSERT_GT(rig.session->_rhythm.chart()->hits, 0);
  rig.session->apply_settings(Json{{"rhythm_highway", false}});
  rig.frame();
  rig.session->_on_rhythm_tap("touch", "rhythm_right");
  ASSERT_TRUE(rig.session->_rhythm.taps.last);
  ASSERT_FALSE(rig.pad().rhythm_feedback().empty());
  rig.session->apply_settings(Json{{"rhythm_highway", true}});
  rig.frame();
  ASSERT_TRUE(rig.session->_rhythm.chart());

  rig.session->_reset_rhythm();
  EXPECT_FALSE(rig.session->_rhythm.chart());
  EXPECT_FALSE(rig.session->_rhythm.taps.last);
  EXPECT_EQ(rig.session->_rhythm.taps.attempts, 0);
  EXPECT_TRUE(rig.pad().rhythm_feedback().empty());
  EXPECT_FALSE(rig.hud.beat_meter.rhythm_feedback);
  auto* view = dynamic_cast<RhythmHighway*>(rig.session->find_child("TouchLayer")->find_child("RhythmHighway"));
  EXPECT_EQ(view->chart, nullptr);

  // The next frame starts a fresh chart from its own song time.
  rig.frame();
  const auto& chart = rig.session->_rhythm.chart();
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->hits, 0);
  EXPECT_DOUBLE_EQ(chart->last_advance_s(), rig.song_s());
  EXPECT_GT(chart->introduction_end_s(), rig.song_s() + 4.0 * 60.0 / rig.track_map.bpm);
}

}  // namespace
}  // namespace zel::test
