#pragma once
// File writers of the generator: 16-bit PCM WAV and Ogg Vorbis (libvorbisenc). Both give the
// same bytes for the same samples: the Ogg stream has a fixed serial number and no dates.
#include <ogg/ogg.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "synth.hpp"

namespace zel::make_audio {

constexpr std::uint32_t OGG_SERIAL = 0x5a4c5652;  // any fixed number: the files stay byte-stable

// The buffer as 16-bit PCM: mono takes the left side.
std::vector<std::uint8_t> encode_wav16(const synth::Buffer& audio, int channels);

using VorbisTags = std::vector<std::pair<std::string, std::string>>;

// The buffer as stereo Ogg Vorbis at the given quality (-0.1 .. 1.0), with comment tags.
std::optional<std::vector<std::uint8_t>> encode_vorbis(const synth::Buffer& audio, float quality,
                                                       const VorbisTags& tags, std::string* error);

// The buffer as the Vorbis stream `serial` of an Ogg file, one page at a time in order (the
// headers' pages first): 1 channel (the left side) or 2. False with *error set when libvorbis
// refuses the settings. Files with other streams beside it (videos) interleave the pages.
bool encode_vorbis_pages(const synth::Buffer& audio, int channels, float quality, const VorbisTags& tags,
                         std::uint32_t serial, const std::function<void(const ogg_page&)>& page, std::string* error);

}  // namespace zel::make_audio
