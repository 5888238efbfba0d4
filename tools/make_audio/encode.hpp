#pragma once
// File writers of the generator: 16-bit PCM WAV and Ogg Vorbis (libvorbisenc). Both give the
// same bytes for the same samples: the Ogg stream has a fixed serial number and no dates.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "synth.hpp"

namespace zel::make_audio {

constexpr std::uint32_t OGG_SERIAL = 0x5a4c5652;  // any fixed number: the files stay byte-stable

// The buffer as 16-bit PCM: mono takes the left side.
std::vector<std::uint8_t> encode_wav16(const synth::Buffer& audio, int channels);

// The buffer as stereo Ogg Vorbis at the given quality (-0.1 .. 1.0), with comment tags.
std::optional<std::vector<std::uint8_t>> encode_vorbis(const synth::Buffer& audio, float quality,
                                                       const std::vector<std::pair<std::string, std::string>>& tags,
                                                       std::string* error);

}  // namespace zel::make_audio
