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
#include "synth.hpp"

namespace zel::test {

enum class WavFormat { u8, s16, s24, s32, f32 };

// A RIFF WAV of the given samples (interleaved, -1..1) in the given format.
inline std::vector<std::uint8_t> wav_bytes(const std::vector<double>& samples, int rate, int channels,
                                           WavFormat format) {
  const int bytes = format == WavFormat::u8 ? 1 : format == WavFormat::s16 ? 2 : format == WavFormat::s24 ? 3 : 4;
  const std::uint16_t tag = format == WavFormat::f32 ? 3 : 1;
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag4 = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  const auto data = static_cast<std::uint32_t>(samples.size() * bytes);
  tag4("RIFF");
  u32(36 + data);
  tag4("WAVE");
  tag4("fmt ");
  u32(16);
  u16(tag);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * bytes));
  u16(static_cast<std::uint16_t>(channels * bytes));
  u16(static_cast<std::uint16_t>(bytes * 8));
  tag4("data");
  u32(data);
  for (double s : samples) {
    const double c = std::fmax(-1.0, std::fmin(1.0, s));
    switch (format) {
      case WavFormat::u8: out.push_back(static_cast<std::uint8_t>(std::min(255L, std::lround(c * 128.0) + 128))); break;
      case WavFormat::s16: u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0)))); break;
      case WavFormat::s24: {
        const auto v = static_cast<std::int32_t>(std::lround(c * 8388607.0));
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        break;
      }
      case WavFormat::s32:
        u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(c * 2147483647.0))));
        break;
      case WavFormat::f32: {
        const float f = static_cast<float>(c);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
        break;
      }
    }
  }
  return out;
}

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
