#pragma once
// Tracks for the music clock's tests: a quiet 16-bit mono WAV tone of a given rate and length,
// written into a test folder.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/wav_bytes.hpp"

namespace zel::test {

inline std::filesystem::path write_tone_wav(const std::filesystem::path& path, int rate, double seconds) {
  std::vector<double> samples(static_cast<std::size_t>(std::llround(seconds * rate)));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.2 * std::sin(2.0 * M_PI * 220.0 * double(i) / rate);
  const std::vector<std::uint8_t> bytes = wav_bytes(samples, rate, 1, WavFormat::s16);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

}  // namespace zel::test
