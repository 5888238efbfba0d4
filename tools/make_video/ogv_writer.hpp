#pragma once
// The video writer of the generator: Ogg Theora (libtheoraenc) with an optional Vorbis track
// (libvorbisenc), multiplexed with libogg, from RGB frames and a sound buffer made in code.
// The same input gives the same bytes: fixed quality, fixed stream serials, no dates, and the
// pages interleaved by their end times in a fixed order.
//
// Frames are converted to Y'CbCr with the BT.601 matrix in video range (Y' 16..235, Cb and Cr
// 16..240), the chroma averaged over the samples it covers (2 x 2 for 4:2:0, 2 x 1 for 4:2:2).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "encode.hpp"  // make_audio's Vorbis writer
#include "synth.hpp"

namespace zel::make_video {

constexpr std::uint32_t THEORA_SERIAL = 0x5a4c5654;  // any fixed numbers: the files stay byte-stable
constexpr std::uint32_t VORBIS_SERIAL = 0x5a4c5641;

enum class Chroma { yuv420, yuv422, yuv444 };

struct VideoSpec {
  int width = 0;   // the picture's size
  int height = 0;
  int fps = 30;
  int frames = 0;
  Chroma chroma = Chroma::yuv420;
  // Where the picture sits in the coded frame (whose sides are multiples of 16); at most 255.
  int pic_x = 0;
  int pic_y = 0;
  int quality = 48;            // Theora's quality, 0..63
  int keyframe_interval = 64;  // at most 64 frames between key frames
};

struct AudioTrack {
  const synth::Buffer* audio = nullptr;  // none: a silent video
  int channels = 2;                      // 1 takes the buffer's left side
  float quality = 0.2f;                  // Vorbis quality, -0.1..1
  make_audio::VorbisTags tags;
};

// Fills `rgb` (width x height x 3 bytes, top row first, already sized) with frame `index`.
using DrawFrame = std::function<void(int index, std::vector<std::uint8_t>& rgb)>;

// The whole file; empty with *error set when an encoder refuses the settings.
std::optional<std::vector<std::uint8_t>> encode_ogv(const VideoSpec& spec, const DrawFrame& draw,
                                                    const AudioTrack& audio, std::string* error);

}  // namespace zel::make_video
