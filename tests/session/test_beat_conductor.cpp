// The music clock on scripted audio readings (wrap, jitter, latency, stall, pause), its beat
// signal and metronome, the page as its time source, and on real outputs: a 48 kHz track on a
// 44.1 kHz null device, SDL's dummy driver, and the null device of a fixed-step frame loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/console.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/platform/frame_loop.hpp"
#include "session/beat_conductor.hpp"
#include "session_sounds.hpp"
#include "support/fake_host_page.hpp"
#include "support/test_support.hpp"
#include "support/headless_loop.hpp"

namespace zel {
namespace {

// Readings a test sets by hand: the mixer's time since its last mix and its output latency,
// and the music player's position.
class ScriptedMixer final : public Mixer {
 public:
  explicit ScriptedMixer(const Clock& clock) : Mixer(clock, 48000) {}
  double seconds_since_mix() const override { return since; }
  double output_latency() const override { return latency; }
  double since = 0.0;
  double latency = 0.0;
};

class ScriptedPlayer final : public SoundPlayer {
 public:
  double position_s() const override { return position; }
  double position = 0.0;
};

BeatMap map_at(double bpm, const std::filesystem::path& audio, double offset_s = 0.0) {
  BeatMap map = BeatMap::create(bpm, offset_s);
  map.id = "faixa_teste";
  map.audio_path = audio.string();
  return map;
}

class ScriptedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.set_clock(&clock);
    conductor = tree.root()->make_child<BeatConductor>();
    auto p = std::make_unique<ScriptedPlayer>();
    p->set_mixer(&mixer);
    player = p.get();
    conductor->use_music_player(std::move(p));
    conductor->beat.connect([this](int index, bool accent) { beats.push_back({index, accent}); });
  }
  // A track of `loop_s` seconds at `bpm`.
  void setup(double loop_s, double bpm = 60.0, double offset_s = 0.0) {
    conductor->setup(map_at(bpm, test::write_tone_wav(dir / "loop.wav", 8000, loop_s), offset_s));
    conductor->click_player()->set_mixer(&mixer);
    conductor->accent_player()->set_mixer(&mixer);
    conductor->start();
  }
  // One frame `ms` later with these readings; the song time after it.
  double frame(double position, std::int64_t ms = 16, double since = 0.0) {
    player->position = position;
    mixer.since = since;
    clock.advance_usec(ms * 1000);
    tree.process_frame(ms / 1000.0);
    return conductor->song_time();
  }

  test::TempDir dir;
  ManualClock clock{10'000'000};
  SceneTree tree;
  ScriptedMixer mixer{clock};
  BeatConductor* conductor = nullptr;
  ScriptedPlayer* player = nullptr;
  std::vector<std::pair<int, bool>> beats;
};

struct Step {
  enum class Op { Frame, Pause, Resume, Start };
  Op op = Op::Frame;
  std::int64_t ms = 16;  // the clock moves this much first
  double position = 0.0;
  double since = 0.0;
  double latency = 0.0;
  double expect = 0.0;  // the song time after the step
  bool audio = true;    // is_audio_clock after the step
};
using Op = Step::Op;

struct ClockCase {
  const char* name;
  double loop_s;
  std::vector<Step> steps;
  int warnings;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockScript : public ScriptedClock, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockScript, SongTimeFollowsTheReadings) {
  const ClockCase& c = GetParam();
  console::Capture capture;
  setup(c.loop_s);
  int n = 0;
  for (const Step& s : c.steps) {
    SCOPED_TRACE(testing::Message() << "step " << n++);
    switch (s.op) {
      case Op::Frame:
        mixer.latency = s.latency;
        EXPECT_NEAR(frame(s.position, s.ms, s.since), s.expect, 1e-9);
        break;
      case Op::Pause:
        clock.advance_usec(s.ms * 1000);
        conductor->pause_clock();
        break;
      case Op::Resume:
        clock.advance_usec(s.ms * 1000);
        conductor->resume_clock();
        break;
      case Op::Start:
        clock.advance_usec(s.ms * 1000);
        conductor->start();
        break;
    }
    EXPECT_EQ(conductor->is_audio_clock(), s.audio);
  }
  std::vector<std::string> warnings = capture.warnings();
  EXPECT_EQ(static_cast<int>(warnings.size()), c.warnings);
  for (const auto& w : warnings) EXPECT_EQ(w, BeatConductor::STALL_WARNING);
}

Step F(double position, double expect, double since = 0.0, double latency = 0.0, std::int64_t ms = 16) {
  return {Op::Frame, ms, position, since, latency, expect, true};
}
Step FB(double position, double expect, std::int64_t ms) {  // a frame on the system clock
  return {Op::Frame, ms, position, 0.0, 0.0, expect, false};
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ClockScript,
    ::testing::Values(
        ClockCase{"WrapsOverThreeLoops",
                  4.0,
                  {F(1.0, 1.0), F(3.9, 3.9), F(0.1, 4.1), F(2.0, 6.0), F(3.95, 7.95), F(0.05, 8.05), F(2.0, 10.0),
                   F(3.99, 11.99), F(0.02, 12.02), F(1.0, 13.0)},
                  0},
        // A position or a mix stamp that jitters back holds the time; it moves on once past it.
        ClockCase{"JitterHoldsTheTime",
                  4.0,
                  {F(1.0, 1.0), F(1.02, 1.02), F(1.015, 1.02), F(1.01, 1.02, 0.004), F(1.03, 1.034, 0.004),
                   F(1.034, 1.034), F(1.05, 1.05)},
                  0},
        // The latency is taken off; a latency that grows holds the time instead of going back.
        ClockCase{"LatencyIsSubtracted",
                  4.0,
                  {F(2.0, 1.954, 0.004, 0.05), F(2.02, 1.954, 0.0, 0.08), F(2.1, 2.02, 0.0, 0.08)},
                  0},
        // A position stuck at 0 for more than 0.4 s hands over to the system clock from the time
        // reached, with one warning; only start() ends it.
        ClockCase{"StallFallsBackUntilStart",
                  4.0,
                  {F(0.0, 0.0, 0.0, 0.0, 100), F(0.0, 0.0, 0.0, 0.0, 100), F(0.0, 0.0, 0.0, 0.0, 100),
                   F(0.0, 0.0, 0.0, 0.0, 100), FB(0.0, 0.0, 100), FB(0.0, 0.1, 100), FB(0.0, 0.35, 250),
                   FB(0.0, 1.35, 1000),
                   {Op::Start, 16},
                   F(0.0, 0.0), F(0.5, 0.5)},
                  1},
        // In fallback a 1 s pause freezes the time, and it goes on from there after resume.
        ClockCase{"PausedFallbackResumesFromTheFrozenTime",
                  4.0,
                  {F(0.0, 0.0, 0.0, 0.0, 300), FB(0.0, 0.0, 300), FB(0.0, 0.2, 200),
                   {Op::Pause, 0, 0, 0, 0, 0, false},
                   FB(0.0, 0.2, 500), FB(0.0, 0.2, 500),
                   {Op::Resume, 0, 0, 0, 0, 0, false},
                   FB(0.0, 0.3, 100)},
                  1},
        // A pause freezes the audio clock too, and the stall timer waits with it.
        ClockCase{"PauseFreezesTheAudioClock",
                  4.0,
                  {F(1.0, 1.0),
                   {Op::Pause, 0},
                   F(0.0, 1.0, 0.0, 0.0, 600), F(0.0, 1.0, 0.0, 0.0, 600),
                   {Op::Resume, 0},
                   F(1.016, 1.016)},
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedClock, SignalsTheNewestWholeBeatOncePerFrame) {
  setup(20.0, 60.0);
  frame(0.0);
  frame(0.5);
  frame(3.9);
  frame(6.1);  // 3.9 -> 6.1: index 6 only
  frame(6.2);
  EXPECT_EQ(beats, (std::vector<std::pair<int, bool>>{{0, true}, {3, false}, {6, false}}));
  EXPECT_EQ(conductor->last_beat_index(), 6);
}

TEST_F(ScriptedClock, AStartAtNegativeBeatsSignalsNothingBeforeBeatZero) {
  setup(20.0, 60.0, 1.5);  // beat 0 at 1.5 s of song time
  for (double p : {0.0, 0.4, 1.0, 1.49}) frame(p);
  EXPECT_TRUE(beats.empty());
  EXPECT_LT(conductor->current_beat(), 0.0);
  frame(1.5);
  frame(2.6);
  EXPECT_EQ(beats, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));
}

TEST_F(ScriptedClock, TheMetronomeSoundsTheAccentOrTheClickBeforeTheBeatIsSignalled) {
  setup(20.0, 60.0);
  conductor->metronome_enabled = true;
  std::vector<std::string> heard;
  conductor->beat.connect([&](int index, bool accent) {
    heard.push_back(std::to_string(index) + (accent ? " acento" : " clique") +
                    (conductor->accent_player()->playing() ? " A" : "") + (conductor->click_player()->playing() ? " C" : ""));
    conductor->accent_player()->stop();
    conductor->click_player()->stop();
  });
  for (double p : {0.0, 1.0, 2.0, 3.0, 4.0}) frame(p);
  conductor->metronome_enabled = false;
  frame(5.0);
  EXPECT_EQ(heard, (std::vector<std::string>{"0 acento A", "1 clique C", "2 clique C", "3 clique C", "4 acento A", "5 clique"}));
  EXPECT_DOUBLE_EQ(conductor->accent_player()->gain_db(), BeatConductor::ACCENT_GAIN_DB);
  EXPECT_DOUBLE_EQ(conductor->click_player()->gain_db(), BeatConductor::CLICK_GAIN_DB);
  EXPECT_DOUBLE_EQ(conductor->music_player()->gain_db(), BeatConductor::MUSIC_GAIN_DB);
}

TEST_F(ScriptedClock, PressesAreTimedBackFromNowAndAnIdleClockReadsZero) {
  EXPECT_EQ(conductor->song_time(), 0.0);
  setup(20.0, 60.0);
  frame(2.0);
  EXPECT_NEAR(conductor->song_time_at(clock.usec() - 12'000), 1.988, 1e-9);
  EXPECT_NEAR(conductor->song_time_at(clock.usec() + 5'000), 2.0, 1e-9);  // never ahead of now
  conductor->pause_clock();
  clock.advance_usec(500'000);
  EXPECT_NEAR(conductor->song_time_at(clock.usec() - 510'000), 1.99, 1e-9);  // paused time does not count
  conductor->stop();
  EXPECT_EQ(conductor->song_time(), 0.0);
  EXPECT_EQ(conductor->song_time_at(clock.usec() - 1'000'000), 0.0);
  frame(5.0);
  EXPECT_EQ(beats.size(), 1u);  // a stopped clock signals nothing
}

TEST(BeatConductorPage, ThePagePlaysTheMusicAndTellsTheTime) {
  test::FakeHostPage host;
  ManualClock clock(1'000'000);
  SceneTree tree;
  tree.set_clock(&clock);
  tree.set_page(&host.page());
  auto* conductor = tree.root()->make_child<BeatConductor>();
  std::vector<int> beats;
  conductor->beat.connect([&](int index, bool) { beats.push_back(index); });
  conductor->set_web_audio(HostPage::find(tree.page()));
  console::Capture capture;
  conductor->setup(BeatMap::create(60.0));
  EXPECT_EQ(conductor->music_player(), nullptr);
  ASSERT_NE(conductor->click_player(), nullptr);

  BeatMap map = BeatMap::create(60.0);
  map.id = "heat_sao_bento";
  conductor->setup(map);
  conductor->start();
  EXPECT_EQ(host.music_started(), std::vector<std::string>{"heat_sao_bento"});
  auto tick = [&] {
    clock.advance_usec(100'000);
    tree.process_frame(0.1);
    return conductor->song_time();
  };
  auto frame = [&](double page_time) {
    host.set_song_time(page_time);
    return tick();
  };
  // A page clock that stands still is no stall: there is no fallback with a page.
  for (int i = 0; i < 10; ++i) frame(0.0);
  EXPECT_FALSE(conductor->fallen_back());
  EXPECT_TRUE(capture.warnings().empty());
  EXPECT_FALSE(conductor->is_audio_clock());
  host.set_audio_running(true);
  EXPECT_TRUE(conductor->is_audio_clock());

  EXPECT_DOUBLE_EQ(frame(3.9), 3.9);
  EXPECT_DOUBLE_EQ(frame(3.8), 3.9);  // never back
  EXPECT_DOUBLE_EQ(frame(6.1), 6.1);
  host.answer("songTime", PageValue("7"));  // not a number: lenient 0, held at 6.1
  EXPECT_DOUBLE_EQ(tick(), 6.1);
  EXPECT_EQ(beats, (std::vector<int>{0, 3, 6}));

  conductor->stop();
  EXPECT_TRUE(host.page().calls_to("zelvora", "stopMusic").empty());  // mode changes stop the page's music
}

// 48 kHz track, 44.1 kHz output: the loop wraps where the file's own frames wrap, so the song
// time stays on the time played over several loops.
TEST(BeatConductorAudio, A48kTrackOnA44kOutputStaysOnTheTimePlayed) {
  test::TempDir dir;
  ManualClock clock(2'000'000);
  NullAudioDevice device(clock, 44100);
  SceneTree tree;
  tree.set_clock(&clock);
  auto* conductor = tree.root()->make_child<BeatConductor>();
  conductor->setup(map_at(90.0, test::write_tone_wav(dir / "48k.wav", 48000, 1.5)));
  ASSERT_DOUBLE_EQ(conductor->loop_length_s(), 1.5);
  const std::int64_t t0 = clock.usec();
  conductor->start();
  double worst = 0.0;
  for (int k = 1; k <= 60 * 5; ++k) {
    clock.set_usec(t0 + (2 * std::int64_t(k) * 1000000 + 60) / 120);
    device.update();
    tree.process_frame(1.0 / 60.0);
    const double played = double(clock.usec() - t0) / 1e6;
    worst = std::max(worst, std::fabs(conductor->song_time() - played));
  }
  EXPECT_EQ(conductor->loop_count(), 3);
  EXPECT_LT(worst, 0.001);
  EXPECT_TRUE(conductor->is_audio_clock());
}

TEST(BeatConductorAudio, OnSdlsDummyDriverTwoSecondsOfPlayAdvanceTheAudioClock) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::TempDir dir;
  AudioDeviceOptions options;
  options.allow_dummy = true;
  std::string error;
  auto device = AudioDevice::open(SystemClock::instance(), options, &error);
  ASSERT_TRUE(device) << error;
  SceneTree tree;
  auto* conductor = tree.root()->make_child<BeatConductor>();
  conductor->setup(map_at(90.0, test::write_tone_wav(dir / "track.wav", 48000, 3.0)));
  console::Capture capture;
  conductor->start();
  const auto begin = std::chrono::steady_clock::now();
  double last = 0.0;
  bool monotonic = true;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    device->update();
    tree.process_frame(0.016);
    const double t = conductor->song_time();
    monotonic = monotonic && t >= last;
    last = t;
  }
  EXPECT_TRUE(monotonic);
  EXPECT_TRUE(conductor->is_audio_clock());
  EXPECT_TRUE(capture.warnings().empty());
  // The dummy driver keeps only approximate pace.
  EXPECT_GT(last, 1.6);
  EXPECT_LT(last, 2.5);
}

TEST(BeatConductorAudio, OnTheNullDeviceAtAFixedStepSongTimeIsVirtualTimeLessTheLatency) {
  auto loop = test::headless_loop();
  ASSERT_TRUE(loop);
  ASSERT_EQ(loop->audio().name(), "null");
  loop->audio().mixer().set_output_latency(0.025);
  test::TempDir dir;
  auto* conductor = loop->tree().root()->make_child<BeatConductor>();
  conductor->setup(map_at(90.0, test::write_tone_wav(dir / "track.wav", 48000, 2.0)));
  conductor->start();
  const std::int64_t t0 = loop->clock().usec();
  for (int k = 0; k < 150; ++k) {
    ASSERT_TRUE(loop->step());
    const double expected = double(loop->clock().usec() - t0) / 1e6 - 0.025;
    if (expected <= 0.0) continue;
    ASSERT_NEAR(conductor->song_time(), expected, 1.0 / 48000.0) << "frame " << k;
  }
  EXPECT_EQ(conductor->loop_count(), 1);
  EXPECT_TRUE(conductor->is_audio_clock());
}

}  // namespace
}  // namespace zel
