// Sounds: WAV files of every format, PCM made in memory, Ogg Vorbis, the packaged loader, and
// files that are missing, wrong or damaged (these must play or fail cleanly, never crash).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "audio_test_sounds.hpp"
#include "core/console.hpp"
#include "core/rng.hpp"
#include "engine/audio/audio_output.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

using namespace std::string_literals;

std::vector<float> read_all(const Sound& s) {
  std::vector<float> out(2 * static_cast<std::size_t>(s.frame_count()) + 64);
  auto stream = s.open(0);
  if (!stream) return {};
  out.resize(2 * static_cast<std::size_t>(stream->read(out.data(), static_cast<int>(s.frame_count()) + 32)));
  return out;
}

struct WavCase {
  test::WavFormat format;
  int rate;
  int channels;
  double tolerance;  // one step of the format
};

class WavFormats : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavFormats, ReadAtTheirOwnRateAndChannels) {
  const WavCase c = GetParam();
  const int frames = 300;
  std::vector<double> samples;
  for (int i = 0; i < frames; ++i) {
    for (int ch = 0; ch < c.channels; ++ch) samples.push_back(std::sin(0.05 * i + ch) * 0.8);
  }
  auto wav = WavSound::from_bytes(test::wav_bytes(samples, c.rate, c.channels, c.format), "f.wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->rate(), c.rate);
  EXPECT_EQ(wav->channels(), c.channels);
  EXPECT_EQ(wav->frame_count(), frames);
  EXPECT_DOUBLE_EQ(wav->length_s(), static_cast<double>(frames) / c.rate);
  const auto out = read_all(*wav);
  ASSERT_EQ(out.size(), 2u * frames);
  for (int i = 0; i < frames; ++i) {
    for (int side = 0; side < 2; ++side) {
      const double want = samples[static_cast<std::size_t>(i * c.channels + (c.channels == 2 ? side : 0))];
      ASSERT_NEAR(out[2 * i + side], want, c.tolerance) << i << " " << side;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormats,
    ::testing::Values(WavCase{test::WavFormat::u8, 8000, 1, 1.0 / 100}, WavCase{test::WavFormat::s16, 22050, 1, 1e-4},
                      WavCase{test::WavFormat::s16, 44100, 2, 1e-4}, WavCase{test::WavFormat::s24, 48000, 2, 1e-6},
                      WavCase{test::WavFormat::s32, 96000, 1, 1e-6}, WavCase{test::WavFormat::f32, 11025, 2, 1e-7}));

TEST(Sounds, PcmMadeInMemory) {
  auto mono = PcmSound::create({0, 16384, -32768, 32767}, 22050);
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->frame_count(), 4);
  const auto out = read_all(*mono);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_EQ(out[3], 0.5f);
  EXPECT_EQ(out[4], -1.0f);
  auto stereo = PcmSound::create({1, 2, 3, 4}, 48000, 2);
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->frame_count(), 2);
  // Refused: odd stereo data, three channels, rates out of range; each with one warning.
  console::Capture capture;
  EXPECT_FALSE(PcmSound::create({1, 2, 3}, 48000, 2));
  EXPECT_FALSE(PcmSound::create({1, 2, 3}, 48000, 3));
  EXPECT_FALSE(PcmSound::create({1}, 10, 1));
  EXPECT_FALSE(PcmSound::create({1}, 1'000'000, 1));
  EXPECT_EQ(capture.warnings().size(), 4u);
}

TEST(Sounds, OggVorbisKnowsItsLengthAndPlaysFromAnyPoint) {
  auto bytes = test::small_ogg(0.75);
  auto ogg = VorbisSound::from_bytes(bytes, "t.ogg");
  ASSERT_TRUE(ogg);
  EXPECT_EQ(ogg->channels(), 2);
  EXPECT_DOUBLE_EQ(ogg->length_s(), 0.75);
  const auto all = read_all(*ogg);
  ASSERT_EQ(all.size(), 2u * 36000u);
  // A stream opened part way gives the same samples as the whole decode from there on.
  auto part = ogg->open(20000);
  ASSERT_TRUE(part);
  std::vector<float> tail(2 * 16000 + 16);
  ASSERT_EQ(part->read(tail.data(), 16008), 16000);
  for (int i = 0; i < 16000; i += 97) ASSERT_NEAR(tail[2 * i], all[2 * (20000 + i)], 1e-6) << i;
  // Played from its end (or past it), a sound that does not loop is over at once, quietly.
  console::Capture capture;
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  int ended = 0;
  auto link = device.mixer().voice_ended.connect([&](VoiceId) { ++ended; });
  ASSERT_NE(device.mixer().play(ogg, 1.0, 0.75), 0u);
  ASSERT_NE(device.mixer().play(ogg, 1.0, 9.0), 0u);
  clock.advance_usec(20000);
  device.update();
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(Sounds, ThePackagedLoaderTellsFormatsByTheirBytes) {
  test::TempDir dir;
  const auto wav_bytes = test::wav_bytes({0.1, 0.2, 0.3}, 48000, 1, test::WavFormat::s16);
  const auto ogg_bytes = test::small_ogg(0.2);
  // Named against their contents on purpose: the first bytes decide.
  auto wav = dir.write("really_a_wav.ogg", std::string(wav_bytes.begin(), wav_bytes.end()));
  auto ogg = dir.write("really_an_ogg.wav", std::string(ogg_bytes.begin(), ogg_bytes.end()));
  EXPECT_TRUE(std::dynamic_pointer_cast<WavSound>(load_sound(wav.string())));
  EXPECT_TRUE(std::dynamic_pointer_cast<VorbisSound>(load_sound(ogg.string())));
}

TEST(Sounds, MissingUnreadableAndWrongFilesGiveNoSoundAndOneWarningNamingThem) {
  test::TempDir dir;
  auto empty = dir.write("vazio.wav", "");
  auto text = dir.write("texto.ogg", "isto não é som");
  auto fake_riff = dir.write("falso.wav", "RIFF\x10\0\0\0WAVEjunkjunkjunk"s);
  auto fake_ogg = dir.write("falso.ogg", "OggS\0\2\0\0\0\0\0\0\0\0garbage garbage garbage"s);
  const std::vector<std::string> paths = {(dir / "nao_existe.wav").string(), empty.string(), text.string(),
                                          fake_riff.string(), fake_ogg.string(), dir.path().string(),
                                          "game/../../fora.wav"};
  for (const std::string& path : paths) {
    console::Capture capture;
    EXPECT_FALSE(load_sound(path)) << path;
    ASSERT_EQ(capture.warnings().size(), 1u) << path;
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_NE(capture.warnings()[0].find(name), std::string::npos) << capture.warnings()[0];
  }
  console::Capture capture;
  EXPECT_FALSE(WavSound::load(dir / "nao_existe.wav"));
  EXPECT_FALSE(VorbisSound::load(dir / "nao_existe.ogg"));
  EXPECT_EQ(capture.warnings().size(), 2u);
}

// Plays a sound through a null device for up to `seconds`; returns the furthest frame it reached
// when it ended by then, else -1.
double play_through(const SoundPtr& sound, double seconds) {
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  VoiceId v = device.mixer().play(sound);
  double last = 0.0;
  for (int i = 0; i < seconds * 50 && device.mixer().is_live(v); ++i) {
    clock.advance_usec(20000);
    device.update();
    last = std::max(last, device.mixer().position_frames(v));
  }
  return device.mixer().is_live(v) ? -1.0 : last;
}

TEST(Sounds, AnOggDamagedHalfwayPlaysToTheBreakAndEnds) {
  auto bytes = test::small_ogg(3.0);
  // Cut a run of bytes out of the middle, keeping the last page: it still tells the full length.
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t last_page = text.rfind("OggS");
  ASSERT_GT(last_page, bytes.size() / 2);
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
  cut.insert(cut.end(), bytes.begin() + static_cast<long>(last_page), bytes.end());
  auto ogg = VorbisSound::from_bytes(cut, "cortado.ogg");
  ASSERT_TRUE(ogg);
  console::Capture capture;
  const double played = play_through(ogg, 4.0);
  EXPECT_GT(played, 1000.0);
  EXPECT_LT(played, static_cast<double>(ogg->frame_count()));
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_NE(capture.warnings()[0].find("cortado.ogg"), std::string::npos);
}

// Mutated copies of valid files (flipped bytes, zeroed runs, cuts, huge header fields) either
// load and play to an end, or give no sound; under the sanitizers nothing reads out of bounds.
TEST(Sounds, MutatedWavAndOggBytesPlayOrFailCleanly) {
  std::vector<double> samples;
  for (int i = 0; i < 2000; ++i) samples.push_back(std::sin(i * 0.03) * 0.5);
  const std::vector<std::vector<std::uint8_t>> valid = {
      test::wav_bytes(samples, 22050, 2, test::WavFormat::s16),
      test::wav_bytes(samples, 44100, 1, test::WavFormat::f32),
      test::small_ogg(0.3)};
  Rng rng(17);
  console::Capture capture;
  int loaded = 0, refused = 0;
  for (const auto& original : valid) {
    for (int round = 0; round < 120; ++round) {
      std::vector<std::uint8_t> b = original;
      const int kind = round % 4;
      const auto at = static_cast<std::size_t>(rng.randi_range(0, static_cast<std::int64_t>(b.size()) - 1));
      if (kind == 0) {
        for (int k = 0; k < 1 + round % 8; ++k) {
          b[static_cast<std::size_t>(rng.randi_range(0, static_cast<std::int64_t>(b.size()) - 1))] ^=
              static_cast<std::uint8_t>(1 + rng.randi_range(0, 254));
        }
      } else if (kind == 1) {
        std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(std::min(b.size(), at + 64)), 0);
      } else if (kind == 2) {
        b.resize(at);
      } else {
        // A header field (sizes, rates, channel counts) set to something huge.
        const auto field = static_cast<std::size_t>(rng.randi_range(4, 60));
        for (std::size_t k = field; k < std::min(b.size(), field + 4); ++k) b[k] = 0xff;
      }
      SoundPtr s = b.size() >= 4 && b[0] == 'O' ? SoundPtr(VorbisSound::from_bytes(b, "mutado.ogg"))
                                                : SoundPtr(WavSound::from_bytes(b, "mutado.wav"));
      if (!s) {
        ++refused;
        continue;
      }
      ++loaded;
      EXPECT_GE(s->frame_count(), 1);
      s->set_loop(round % 3 == 0);
      play_through(s, 0.5);
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace zel
