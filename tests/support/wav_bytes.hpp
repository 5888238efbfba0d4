/*
 * Builds a whole WAV file as bytes: a 44-byte header, then each sample converted to the chosen
 * format. The small lambdas append to one buffer, so the order of the calls is the file's layout.
 * Samples count single values, not frames, so stereo input needs an even number.
 */
#pragma once
// RIFF WAV files made in memory for the audio tests, in every sample format SDL reads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zel::test {

enum class WavFormat { u8, s16, s24, s32, f32 };

// A RIFF WAV of the given samples (interleaved, -1..1) in the given format.
inline std::vector<std::uint8_t> wav_bytes(const std::vector<double>& samples, int rate, int channels,
                                           WavFormat format) {
  const int bytes = format == WavFormat::u8 ? 1 : format == WavFormat::s16 ? 2 : format == WavFormat::s24 ? 3 : 4;
  // Format code 3 is IEEE float, 1 is integer PCM.
  const std::uint16_t tag = format == WavFormat::f32 ? 3 : 1;
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    // Lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto tag4 = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  const auto data = static_cast<std::uint32_t>(samples.size() * bytes);
  tag4("RIFF");
  // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk, 8 for the data
  // chunk's header, then the samples.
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
      // Silence is 128 and -1 gives 0; +1 would give 256, which wraps to 0 in a byte, hence the
      // cap at 255.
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

}  // namespace zel::test
