// The SDL device on SDL's dummy driver (a test only: the game never plays on it), and the
// choice of output.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio_test_sounds.hpp"
#include "core/console.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/audio/sound_player.hpp"
#include "engine/platform/frame_loop.hpp"
#include "support/headless_loop.hpp"

namespace zel {
namespace {

class AudioSdl : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

TEST_F(AudioSdl, TheDummyDriverOpensMixesInTheCallbackAndCountsFramesAsPositions) {
  AudioDeviceOptions options;
  options.allow_dummy = true;
  std::string error;
  auto device = AudioDevice::open(SystemClock::instance(), options, &error);
  ASSERT_TRUE(device) << error;
  EXPECT_EQ(device->name(), "sdl:dummy");
  Mixer& mixer = device->mixer();
  ASSERT_GT(mixer.mix_rate(), 0);
  EXPECT_GT(device->buffer_frames(), 0);
  EXPECT_DOUBLE_EQ(mixer.output_latency(), static_cast<double>(device->buffer_frames()) / mixer.mix_rate());

  // Hold the callback, start a voice at the mix rate, let the callback run, hold it again.
  device->set_paused(true);
  device->update();
  const std::int64_t before = mixer.frames_mixed();
  auto sound = test::constant_sound(1000, mixer.mix_rate(), mixer.mix_rate() * 30);
  VoiceId v = mixer.play(sound);
  device->set_paused(false);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device->update();
  } while (mixer.frames_mixed() - before < 4 * device->buffer_frames() && std::chrono::steady_clock::now() < until);
  device->set_paused(true);  // returns once no callback runs
  device->update();
  const std::int64_t mixed = mixer.frames_mixed() - before;
  EXPECT_GE(mixed, 4 * device->buffer_frames());
  EXPECT_EQ(mixer.position_frames(v), static_cast<double>(mixed));
  // The stamp is the system clock's, taken by the callback.
  EXPECT_GE(mixer.seconds_since_mix(), 0.0);
  EXPECT_LT(mixer.seconds_since_mix(), 5.0);
  EXPECT_LE(mixer.mix_stamp_usec(), SystemClock::instance().usec());
}

TEST_F(AudioSdl, TheGameNeverPlaysOnTheDummyDriverAndSaysSoOnce) {
  console::Capture capture;
  auto output = open_audio_output(SystemClock::instance());
  ASSERT_TRUE(output);
  EXPECT_EQ(output->name(), "null");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("[audio]"), std::string::npos);
  EXPECT_NE(capture.lines()[0].find("dummy"), std::string::npos);
  // A fixed-step run takes the null device on its own clock, with nothing to say.
  capture.clear();
  ManualClock clock(5'000'000);
  AudioOutputOptions fixed;
  fixed.null_only = true;
  auto null = open_audio_output(clock, fixed);
  EXPECT_EQ(null->name(), "null");
  EXPECT_TRUE(capture.lines().empty());
  clock.advance_usec(1'000'000);
  null->update();
  EXPECT_EQ(null->mixer().frames_mixed(), 48000);
}

// The frame loop owns the output and updates it at the start of every frame: under a fixed step a
// player's position is the virtual time, to the frame.
TEST_F(AudioSdl, AFixedStepLoopPlaysOnTheNullDeviceInVirtualTime) {
  auto loop = test::headless_loop();
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->audio().name(), "null");
  EXPECT_EQ(Mixer::main(), &loop->audio().mixer());
  auto* music = loop->tree().root()->make_child<SoundPlayer>("Music");
  auto sound = test::constant_sound(1000, 48000, 48000 * 4);
  sound->set_loop(true);
  music->set_sound(sound);
  music->play();
  double seen_in_frame = -1.0;
  struct Probe : Node {
    SoundPlayer* player;
    double* seen;
    Probe(SoundPlayer* p, double* s) : Node("Probe"), player(p), seen(s) {}
    void process(double) override { *seen = player->position_s() + player->mixer()->seconds_since_mix(); }
  };
  loop->tree().root()->make_child<Probe>(music, &seen_in_frame);
  for (int i = 0; i < 90; ++i) loop->step();
  EXPECT_EQ(loop->audio().mixer().frames_mixed(), 72000);
  EXPECT_DOUBLE_EQ(seen_in_frame, 1.5);
}

}  // namespace
}  // namespace zel
