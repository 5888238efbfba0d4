// The sound player node: voices and their limit, gain in dB, pause by hand and with the tree,
// the end signal, and the default mixer.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_test_sounds.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/audio/sound_player.hpp"
#include "engine/scene/tree.hpp"

namespace zel {
namespace {

// The chime of the rhythm lanes: 16-bit mono PCM at 22050 Hz, 0.12 s.
SoundPtr chime() {
  const int n = static_cast<int>(std::lround(22050 * 0.12));
  std::vector<std::int16_t> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = i / 22050.0;
    const double env = std::min(1.0, t / 0.004) * std::exp(-30 * t) * std::min(1.0, (0.12 - t) / 0.02);
    const double tone = 0.7 * std::sin(2 * M_PI * 1318.51 * t) + 0.3 * std::sin(2 * M_PI * 1975.53 * t);
    s[i] = static_cast<std::int16_t>(std::lround(32767 * env * tone));
  }
  return PcmSound::create(s, 22050, 1, "chime");
}

class SoundPlayerTest : public ::testing::Test {
 protected:
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      clock.advance_usec(20000);  // 960 frames
      device.update();
      tree.process_frame(0.02);
    }
  }
  SoundPlayer* player(SoundPtr sound) {
    auto* p = tree.root()->make_child<SoundPlayer>("Player");
    p->set_mixer(&device.mixer());
    p->set_sound(std::move(sound));
    return p;
  }
  ManualClock clock;
  NullAudioDevice device{clock, 48000};
  SceneTree tree;
};

TEST_F(SoundPlayerTest, VoiceLimitTwoKeepsTwoChimesAndCutsTheOldest) {
  SoundPlayer* p = player(chime());
  p->set_voice_limit(2);
  p->set_gain_db(-25.0);
  p->play();
  frames(1);
  p->play();
  EXPECT_EQ(device.mixer().live_voices(), 2);
  p->play();  // a third: the first is cut
  EXPECT_EQ(device.mixer().live_voices(), 2);
  EXPECT_DOUBLE_EQ(p->position_s(), 0.0);  // the newest voice, not yet mixed
  frames(1);
  EXPECT_NEAR(p->position_s(), 960.0 * 22050 / 48000 / 22050, 1.0 / 22050);
  // With the default limit of one, every play restarts the sound.
  SoundPlayer* q = player(chime());
  q->play();
  q->play();
  EXPECT_EQ(device.mixer().live_voices(), 3);
}

TEST_F(SoundPlayerTest, MinusSixDecibelsScaleSamplesByPoint501) {
  std::vector<float> out;
  device.set_capture(&out);
  SoundPlayer* p = player(test::constant_sound(16384, 48000, 48000));
  p->set_gain_db(-6.0);
  p->play();
  frames(1);
  ASSERT_FALSE(out.empty());
  EXPECT_NEAR(out[0] / 0.5, 0.501, 0.0005);
  EXPECT_NEAR(out.back() / 0.5, 0.501, 0.0005);
}

TEST_F(SoundPlayerTest, PausedAndAPausedTreeBothHoldThePosition) {
  auto sound = test::constant_sound(1000, 48000, 48000 * 10);
  SoundPlayer* p = player(sound);
  p->play();
  frames(5);
  struct Hold {
    const char* what;
    std::function<void()> hold, release;
  } holds[] = {
      {"paused", [&] { p->set_paused(true); }, [&] { p->set_paused(false); }},
      {"tree", [&] { tree.set_paused(true); }, [&] { tree.set_paused(false); }},
  };
  for (const Hold& h : holds) {
    h.hold();
    frames(1);  // the fade to silence
    const double held = p->position_s();
    frames(10);
    EXPECT_EQ(p->position_s(), held) << h.what;
    EXPECT_TRUE(p->playing()) << h.what;
    h.release();
    frames(1);
    EXPECT_GT(p->position_s(), held) << h.what;
  }
  EXPECT_FALSE(p->paused());
  // A player that always runs keeps playing in a paused tree; one that enters a paused tree is
  // held at once.
  p->set_pause_rule(PauseRule::Always);
  tree.set_paused(true);
  const double before = p->position_s();
  frames(3);
  EXPECT_GT(p->position_s(), before);
  auto* late = tree.root()->make_child<SoundPlayer>("Late");
  late->set_mixer(&device.mixer());
  late->set_sound(sound);
  late->play();
  frames(3);
  EXPECT_EQ(late->position_s(), 0.0);
  EXPECT_TRUE(late->playing());
  tree.set_paused(false);
}

TEST_F(SoundPlayerTest, EndedFiresOnceForANonLoopingEndOnly) {
  auto once = test::constant_sound(1000, 48000, 1500);
  SoundPlayer* p = player(once);
  int ended = 0;
  auto link = p->ended.connect([&] { ++ended; });
  p->play();
  frames(3);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(p->playing());
  EXPECT_EQ(p->position_s(), 0.0);
  // A looping sound never ends; stopping it is no end either.
  auto loop = test::constant_sound(1000, 48000, 1500);
  loop->set_loop(true);
  p->set_sound(loop);
  EXPECT_EQ(p->length_s(), 1500.0 / 48000);
  p->play();
  frames(5);
  EXPECT_TRUE(p->playing());
  EXPECT_NEAR(p->position_s(), (5 * 960 % 1500) / 48000.0, 1e-9);
  p->stop();
  frames(2);
  EXPECT_EQ(ended, 1);
  // Playing from a point wraps it into the loop.
  p->play(0.515625);  // frame 24750 of a 1500-frame loop
  EXPECT_NEAR(p->position_s(), 750.0 / 48000, 1e-12);
  frames(1);
  EXPECT_NEAR(p->position_s(), (750.0 + 960.0 - 1500.0) / 48000, 1e-12);
}

TEST_F(SoundPlayerTest, ReplacingTheSoundOrLeavingTheTreeStops) {
  SoundPlayer* p = player(test::constant_sound(1000, 48000, 48000));
  p->play();
  frames(1);
  p->set_sound(test::constant_sound(2000, 48000, 48000));
  EXPECT_FALSE(p->playing());
  p->play();
  EXPECT_TRUE(p->playing());
  auto owned = tree.root()->remove_child(p);
  EXPECT_FALSE(static_cast<SoundPlayer*>(owned.get())->playing());
  frames(2);
  EXPECT_EQ(device.mixer().live_voices(), 0);
}

TEST(SoundPlayerMixer, TheOpenDevicesMixerIsTheDefaultAndOutlivingItIsSafe) {
  ManualClock clock;
  auto sound = test::constant_sound(1000, 48000, 48000);
  SoundPlayer p;
  p.set_sound(sound);
  p.play();  // no mixer at all: nothing plays
  EXPECT_FALSE(p.playing());
  {
    NullAudioDevice device(clock, 48000);
    ASSERT_EQ(Mixer::main(), &device.mixer());
    p.play();
    EXPECT_TRUE(p.playing());
    EXPECT_EQ(p.mixer(), &device.mixer());
  }
  EXPECT_EQ(Mixer::main(), nullptr);
  EXPECT_FALSE(p.playing());
  EXPECT_EQ(p.position_s(), 0.0);
  p.stop();
}

}  // namespace
}  // namespace zel
