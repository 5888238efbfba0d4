#pragma once
// Sounds made in the audio tests: WAV files of every sample format SDL reads, PCM tones, and a
// short Ogg Vorbis file encoded with the generator's encoder.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encode.hpp"
#include "engine/audio/sound.hpp"
#include "support/wav_bytes.hpp"
#include "synth.hpp"

namespace zel::test {

// A sine of `hz` at `rate`, `frames` long, as 16-bit PCM (mono).
inline std::vector<std::int16_t> sine16(double hz, int rate, int frames, double level = 0.5) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    s[i] = static_cast<std::int16_t>(std::lround(level * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate)));
  }
  return s;
}

inline std::shared_ptr<PcmSound> constant_sound(std::int16_t value, int rate, int frames) {
  return PcmSound::create(std::vector<std::int16_t>(static_cast<std::size_t>(frames), value), rate, 1, "constante");
}

// Frame i of a sound whose every frame differs: frame i holds (i mod 30000) / 32768 on the
// left and its negative on the right, so a position can be read back from the output.
inline std::shared_ptr<PcmSound> counting_sound(int rate, int frames) {
  std::vector<std::int16_t> s(2 * static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<std::int16_t>(i % 30000);
    s[2 * i + 1] = static_cast<std::int16_t>(-(i % 30000));
  }
  return PcmSound::create(s, rate, 2, "contagem");
}

// A short stereo Ogg Vorbis file: a chord with a rhythmic envelope, `seconds` long at 48 kHz.
inline std::vector<std::uint8_t> small_ogg(double seconds = 0.75) {
  const int rate = 48000;
  synth::Buffer b(rate, static_cast<std::int64_t>(seconds * rate), false);
  for (std::int64_t i = 0; i < b.frames(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = 0.5 + 0.5 * std::cos(2.0 * M_PI * 3.0 * t);
    b.add(i, 0.3 * env * std::sin(2.0 * M_PI * 220.0 * t), 0.3 * env * std::sin(2.0 * M_PI * 330.0 * t));
  }
  std::string error;
  auto bytes = make_audio::encode_vorbis(b, 0.3f, {{"TITLE", "teste"}}, &error);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

}  // namespace zel::test
