// The mixer's work for one 10 ms buffer at 48 kHz stereo: 16 voices, the way a training run
// sounds at its busiest. One is the chapter track (Ogg Vorbis, decoded as it plays); fifteen
// are PCM sounds in memory: clicks, hits and chimes, seven of them at 22050 Hz (resampled),
// mono and stereo, at assorted gains, all looping so every buffer mixes all sixteen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/clock.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/audio/sound.hpp"

namespace {

using namespace zel;

SoundPtr tone(int rate, int channels, double hz, double seconds) {
  const int frames = static_cast<int>(rate * seconds);
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames * channels));
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      s[static_cast<std::size_t>(i * channels + c)] =
          static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * hz * (c + 1) * i / rate) * std::exp(-4.0 * i / frames));
    }
  }
  auto sound = PcmSound::create(s, rate, channels);
  sound->set_loop(true);
  return sound;
}

void BM_MixTenMillisecondsSixteenVoices(benchmark::State& state) {
  ManualClock clock;
  Mixer mixer(clock, 48000);
  SoundPtr track = load_sound("game/assets/music/heat_sao_bento.ogg");
  if (!track) {
    state.SkipWithError("heat_sao_bento.ogg is missing");
    return;
  }
  track->set_loop(true);
  mixer.play(track, db_to_gain(-2.0));
  for (int i = 0; i < 15; ++i) {
    const bool low_rate = i % 2 == 1;  // seven at 22050 Hz
    mixer.play(tone(low_rate ? 22050 : 48000, i % 3 == 0 ? 2 : 1, 300.0 + 97.0 * i, 0.3 + 0.05 * i),
               db_to_gain(-3.0 - i), 0.01 * i);
  }
  std::vector<float> out(2 * 480);
  std::int64_t stamp = 0;
  for (auto _ : state) {
    mixer.mix(out.data(), 480, ++stamp);
    benchmark::DoNotOptimize(out.data());
  }
  mixer.refresh();
  state.counters["voices"] = mixer.live_voices();
}
BENCHMARK(BM_MixTenMillisecondsSixteenVoices)->Unit(benchmark::kMicrosecond);

}  // namespace
