// The mixer on the null device: positions against the virtual clock, resampling, loops, the
// Ogg seam, gains and the master bus, and the readings the music clock takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "audio_test_sounds.hpp"
#include "core/console.hpp"
#include "engine/audio/audio_output.hpp"

namespace zel {
namespace {

// Steps a null device the way the fixed-step frame loop does: frame k at round(k × 10⁶ / fps) µs.
struct NullRig {
  explicit NullRig(int rate = 48000) : device(clock, rate) { device.set_capture(&out); }
  void frames(int n, int fps = 60) {
    for (int i = 0; i < n; ++i) {
      ++frame;
      clock.set_usec(static_cast<std::int64_t>(std::llround(frame * 1e6 / fps)));
      device.update();
    }
  }
  Mixer& mixer() { return device.mixer(); }
  ManualClock clock;
  NullAudioDevice device;
  std::vector<float> out;
  std::int64_t frame = 0;
};

TEST(AudioNullDevice, SixHundredSixtiethsAreTenSecondsOfFrames) {
  NullRig rig;
  auto sound = test::constant_sound(1000, 48000, 48000 * 12);
  VoiceId v = rig.mixer().play(sound);
  rig.frames(600);
  EXPECT_EQ(rig.mixer().frames_mixed(), 480000);
  EXPECT_EQ(rig.mixer().position_frames(v), 480000.0);
  EXPECT_EQ(rig.mixer().position_s(v), 10.0);
  EXPECT_EQ(rig.out.size(), 2u * 480000u);
}

// The position runs in the sound's own frames whatever the output rate is.
struct RateCase {
  int mix_rate;
  int sound_rate;
};

class AudioResampledPosition : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioResampledPosition, FollowsTheSoundsOwnRate) {
  const RateCase c = GetParam();
  NullRig rig(c.mix_rate);
  auto sound = test::constant_sound(1000, c.sound_rate, c.sound_rate * 12);
  VoiceId v = rig.mixer().play(sound);
  for (int step : {1, 7, 60, 600}) {
    rig.frames(step == 1 ? 1 : step - static_cast<int>(rig.frame));
    const double n = static_cast<double>(rig.mixer().frames_mixed());
    EXPECT_NEAR(rig.mixer().position_frames(v), n * c.sound_rate / c.mix_rate, 1.0) << "after " << n << " frames";
  }
  EXPECT_NEAR(rig.mixer().position_s(v), 10.0, 1.0 / c.sound_rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioResampledPosition,
                         ::testing::Values(RateCase{48000, 22050}, RateCase{48000, 44100}, RateCase{44100, 48000},
                                           RateCase{48000, 96000}, RateCase{22050, 48000}));

TEST(AudioNullDevice, ReadingsAreTheLastMixsStampAndTheSetLatency) {
  NullRig rig;
  rig.device.set_output_latency(0.04);
  auto sound = test::constant_sound(1000, 48000, 48000 * 4);
  VoiceId v = rig.mixer().play(sound);
  rig.frames(30);
  EXPECT_EQ(rig.mixer().output_latency(), 0.04);
  EXPECT_EQ(rig.mixer().seconds_since_mix(), 0.0);
  EXPECT_EQ(rig.mixer().position_s(v), 0.5);
  // Time passing without a mix moves only seconds_since_mix; the position stays that mix's.
  rig.clock.advance_usec(7000);
  EXPECT_NEAR(rig.mixer().seconds_since_mix(), 0.007, 1e-12);
  EXPECT_EQ(rig.mixer().position_s(v), 0.5);
  // A rate whose frames do not fall on whole microseconds: position + time since the mix is the
  // clock's time within a microsecond.
  NullRig odd(44100);
  VoiceId w = odd.mixer().play(test::constant_sound(1000, 44100, 44100 * 4));
  odd.frames(37, 61);
  const double song = odd.mixer().position_s(w) + odd.mixer().seconds_since_mix();
  EXPECT_NEAR(song, static_cast<double>(odd.clock.usec()) / 1e6, 1e-6);
  EXPECT_GT(odd.mixer().seconds_since_mix(), 0.0);
}

TEST(AudioNullDevice, AClockThatGoesBackMixesNothing) {
  NullRig rig;
  rig.frames(10);
  const auto mixed = rig.mixer().frames_mixed();
  rig.clock.set_usec(0);
  rig.device.update();
  EXPECT_EQ(rig.mixer().frames_mixed(), mixed);
}

// ---------------------------------------------------------------------------------------------
// Loops and the seam

TEST(AudioLoop, AWavLoopsOverItsOwnFrames) {
  struct Case {
    int rate;
    std::int64_t begin, end;  // loop frames; end 0 is the whole file
  } cases[] = {{48000, 0, 0}, {44100, 0, 0}, {48000, 100, 1000}};
  for (const Case& c : cases) {
    const int n = 4410;
    std::vector<double> ramp;
    for (int i = 0; i < n; ++i) ramp.push_back((i % 30000) / 32768.0);
    auto wav = WavSound::from_bytes(test::wav_bytes(ramp, c.rate, 1, test::WavFormat::s16), "ramp.wav");
    ASSERT_TRUE(wav);
    wav->set_loop(true);
    const std::int64_t end = c.end ? c.end : n;
    if (c.end) {
      ASSERT_TRUE(wav->set_loop_frames(c.begin, c.end));
    }
    // Mixed at the file's own rate, so every output frame is one frame of the file.
    ManualClock clock;
    Mixer mixer(clock, c.rate);
    VoiceId v = mixer.play(wav);
    std::vector<float> out(2 * static_cast<std::size_t>(end + 10));
    mixer.mix(out.data(), static_cast<int>(end + 10), 1);
    mixer.refresh();
    EXPECT_EQ(mixer.position_frames(v), static_cast<double>(c.begin + 10)) << c.rate << " " << c.end;
    // The frame after the loop end is the loop start.
    EXPECT_FLOAT_EQ(out[2 * end], static_cast<float>(ramp[c.begin])) << c.rate << " " << c.end;
    EXPECT_FLOAT_EQ(out[2 * (end - 1)], static_cast<float>(ramp[end - 1]));
  }
}

TEST(AudioLoop, TheOggSeamIsGapless) {
  auto bytes = test::small_ogg(0.75);
  ASSERT_FALSE(bytes.empty());
  auto ogg = VorbisSound::from_bytes(bytes, "seam.ogg");
  ASSERT_TRUE(ogg);
  EXPECT_EQ(ogg->frame_count(), 36000);  // the exact sample count that was encoded
  EXPECT_EQ(ogg->rate(), 48000);
  // The file's own samples, decoded once.
  std::vector<float> ref(2 * 36000 + 64);
  auto stream = ogg->open(0);
  ASSERT_EQ(stream->read(ref.data(), 36000 + 32), 36000);
  ogg->set_loop(true);
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  std::vector<float> out;
  device.set_capture(&out);
  VoiceId v = device.mixer().play(ogg);
  clock.set_usec(1'000'000);  // 48000 frames: the seam and 12000 frames of the second loop
  device.update();
  ASSERT_EQ(out.size(), 2u * 48000u);
  for (int k = -3; k < 3; ++k) {
    const int src = k < 0 ? 36000 + k : k;
    EXPECT_EQ(out[2 * (36000 + k)], ref[2 * src]) << k;
    EXPECT_EQ(out[2 * (36000 + k) + 1], ref[2 * src + 1]) << k;
  }
  EXPECT_NEAR(device.mixer().position_s(v), 0.25, 1e-9);
  EXPECT_TRUE(device.mixer().is_live(v));
}

// ---------------------------------------------------------------------------------------------
// Resampling quality

TEST(AudioResample, ASineKeepsItsShapeAcrossRates) {
  for (int rate : {22050, 44100, 96000}) {
    const double hz = 997.0;
    auto tone = PcmSound::create(test::sine16(hz, rate, rate), rate);
    ManualClock clock;
    Mixer mixer(clock, 48000);
    mixer.play(tone);
    std::vector<float> out(2 * 24000);
    mixer.mix(out.data(), 24000, 1);
    double worst = 0.0;
    for (int i = 100; i < 24000; ++i) {
      const double want = 0.5 * std::sin(2.0 * M_PI * hz * i / 48000.0);
      worst = std::max(worst, std::fabs(out[2 * i] - want));
      ASSERT_EQ(out[2 * i], out[2 * i + 1]) << "mono goes to both sides";
    }
    EXPECT_LT(worst, 0.004) << rate;  // about -48 dB below the tone
  }
}

// ---------------------------------------------------------------------------------------------
// Gains and the master bus

TEST(AudioGain, GainChangesRampOverOneBufferAndMuteSilencesWhilePositionsMove) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  auto sound = test::constant_sound(16384, 48000, 48000);  // 0.5
  sound->set_loop(true);
  VoiceId v = mixer.play(sound, db_to_gain(-6.0));
  std::vector<float> out(2 * 512);
  mixer.mix(out.data(), 512, 1);
  EXPECT_NEAR(out[0] / 0.5, 0.501, 0.0005);
  EXPECT_NEAR(out[2 * 511] / 0.5, 0.501, 0.0005);

  mixer.set_gain(v, 1.0);
  mixer.mix(out.data(), 512, 2);
  EXPECT_NEAR(out[0], 0.5 * 0.501, 0.002);  // starts where it was...
  EXPECT_NEAR(out[2 * 511], 0.5, 0.002);    // ...and reaches the new gain by the buffer's end
  for (int i = 1; i < 512; ++i) ASSERT_GE(out[2 * i], out[2 * (i - 1)]);

  mixer.set_master_muted(true);
  mixer.mix(out.data(), 512, 3);  // the fade
  EXPECT_NEAR(out[2 * 511], 0.0, 0.002);
  mixer.mix(out.data(), 512, 4);
  for (float s : out) ASSERT_EQ(s, 0.0f);
  mixer.refresh();
  EXPECT_EQ(mixer.position_frames(v), 2048.0);  // still moving under the mute
  EXPECT_TRUE(mixer.master_muted());
  mixer.set_master_muted(false);
  mixer.mix(out.data(), 512, 5);
  mixer.mix(out.data(), 512, 6);
  EXPECT_NEAR(out[0], 0.5, 1e-6);

  mixer.set_master_gain_db(-6.0);
  mixer.mix(out.data(), 512, 7);
  mixer.mix(out.data(), 512, 8);
  EXPECT_NEAR(out[0], 0.5 * 0.501, 0.0003);
}

TEST(AudioGain, TheSumIsClampedOnOutput) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  auto loud = test::constant_sound(24000, 48000, 4800);
  for (int i = 0; i < 3; ++i) mixer.play(loud);
  std::vector<float> out(2 * 256);
  mixer.mix(out.data(), 256, 1);
  EXPECT_EQ(out[0], 1.0f);
  auto low = test::constant_sound(-24000, 48000, 4800);
  Mixer m2(clock, 48000);
  for (int i = 0; i < 3; ++i) m2.play(low);
  m2.mix(out.data(), 256, 1);
  EXPECT_EQ(out[0], -1.0f);
}

TEST(AudioVoices, StopFadesOutAndEndsDoNotFireForStops) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  auto sound = test::constant_sound(16384, 48000, 1000);
  std::vector<VoiceId> ended;
  auto link = mixer.voice_ended.connect([&](VoiceId id) { ended.push_back(id); });
  VoiceId a = mixer.play(sound);
  VoiceId b = mixer.play(sound);
  std::vector<float> out(2 * 256);
  mixer.mix(out.data(), 256, 1);
  mixer.stop(b);
  EXPECT_FALSE(mixer.is_live(b));
  mixer.mix(out.data(), 256, 2);
  EXPECT_NEAR(out[0], 1.0, 0.01);        // both voices at the start of the fade
  EXPECT_NEAR(out[2 * 255], 0.5, 0.01);  // one left at its end
  for (int i = 0; i < 4; ++i) mixer.mix(out.data(), 256, 3 + i);
  mixer.refresh();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], a);
  EXPECT_EQ(mixer.live_voices(), 0);
  // A stopped id stays dead for every call, even once its slot is reused.
  VoiceId c = mixer.play(sound);
  mixer.set_gain(b, 0.0);
  mixer.stop(b);
  EXPECT_TRUE(mixer.is_live(c));
  EXPECT_EQ(mixer.position_s(a), 0.0);
}

TEST(AudioVoices, EveryVoiceInUseRefusesOneMoreWithAWarning) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  auto sound = test::constant_sound(100, 48000, 480);
  for (int i = 0; i < Mixer::MAX_VOICES; ++i) ASSERT_NE(mixer.play(sound), 0u);
  console::Capture capture;
  EXPECT_EQ(mixer.play(sound), 0u);
  EXPECT_EQ(capture.warnings().size(), 1u);
  // Voices stopped before any mix took them come back at once.
  Mixer other(clock, 48000);
  VoiceId first = 0;
  for (int i = 0; i < Mixer::MAX_VOICES; ++i) first = first ? first : other.play(sound);
  other.stop(first);
  EXPECT_NE(other.play(sound), 0u);
}

// The mix publishes each voice's position with its own stamp: a reader on another thread never
// sees one mix's position with another's frame count.
TEST(AudioThreads, PositionsAndStampsArriveAsOnePair) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  auto sound = test::counting_sound(48000, 48000);
  sound->set_loop(true);
  VoiceId v = mixer.play(sound);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> out(2 * 97);
    for (std::int64_t mix = 1; !stop.load(); ++mix) mixer.mix(out.data(), 97, mix);
  });
  int checked = 0;
  for (int i = 0; i < 20000 || checked < 100; ++i) {
    mixer.refresh();
    const std::int64_t stamp = mixer.mix_stamp_usec();
    if (stamp <= 0) continue;
    ASSERT_EQ(mixer.frames_mixed(), stamp * 97);
    ASSERT_EQ(mixer.position_frames(v), static_cast<double>((stamp * 97) % 48000));
    ++checked;
  }
  stop = true;
  audio.join();
}

}  // namespace
}  // namespace zel
