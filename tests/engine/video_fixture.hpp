#pragma once
// The test video, written by the tests with the generator's writer: 2 s at 320 x 240, 10
// frames a second, each frame a solid colour of its own with five blocks across its middle
// that spell the frame's index in binary (white for a set bit, black for a clear one, the
// lowest bit on the left), and a 1 kHz tone with a click every half second. Also Ogg page
// surgery for the damage tests.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ogv_writer.hpp"
#include "synth.hpp"

namespace zel::test {

struct TestVideo {
  int width = 320;
  int height = 240;
  int fps = 10;
  int frames = 20;
  make_video::Chroma chroma = make_video::Chroma::yuv420;
  int pic_x = 0;
  int pic_y = 0;
  bool sound = true;
  int channels = 1;
};

constexpr int INDEX_BITS = 5;
constexpr int SOUND_RATE = 48000;
constexpr double TONE_HZ = 1000.0;
constexpr double TONE_LEVEL = 0.25;
constexpr double CLICK_EVERY_S = 0.5;
constexpr double CLICK_LEVEL = 0.9;

// Frame i's own colour: every channel inside 40..220, so the blocks stand out against it.
inline std::array<std::uint8_t, 3> frame_colour(int i) {
  return {static_cast<std::uint8_t>(40 + (i * 53) % 181), static_cast<std::uint8_t>(40 + (i * 97 + 60) % 181),
          static_cast<std::uint8_t>(40 + (i * 31 + 120) % 181)};
}

// Block k of the index pattern in a picture of that size: x, y, side.
inline std::array<int, 3> index_block(int k, int width, int height) {
  const int side = width / (2 * INDEX_BITS + 1);
  return {side + 2 * k * side, height / 2 - side / 2, side};
}

inline void draw_test_frame(int i, int width, int height, std::vector<std::uint8_t>& rgb) {
  const auto c = frame_colour(i);
  for (std::size_t p = 0; p < rgb.size(); p += 3) std::memcpy(&rgb[p], c.data(), 3);
  for (int k = 0; k < INDEX_BITS; ++k) {
    const auto [bx, by, side] = index_block(k, width, height);
    const std::uint8_t v = (i >> k) & 1 ? 255 : 0;
    for (int y = by; y < by + side; ++y)
      for (int x = bx; x < bx + side; ++x) std::memset(&rgb[(static_cast<std::size_t>(y) * width + x) * 3], v, 3);
  }
}

// The index a picture (RGBA) spells, read at the blocks' centres.
inline int read_index(const std::uint8_t* rgba, int width, int height) {
  int index = 0;
  for (int k = 0; k < INDEX_BITS; ++k) {
    const auto [bx, by, side] = index_block(k, width, height);
    const std::uint8_t* p = rgba + (static_cast<std::size_t>(by + side / 2) * width + bx + side / 2) * 4;
    if (p[0] + p[1] + p[2] > 3 * 128) index |= 1 << k;
  }
  return index;
}

// The tone with its clicks: a 2 ms burst at every half second, the first at 0.
inline synth::Buffer test_tone(double seconds) {
  synth::Buffer b(SOUND_RATE, static_cast<std::int64_t>(std::lround(seconds * SOUND_RATE)), false);
  const std::int64_t every = static_cast<std::int64_t>(CLICK_EVERY_S * SOUND_RATE), burst = SOUND_RATE / 500;
  for (std::int64_t i = 0; i < b.frames(); ++i) {
    double v = TONE_LEVEL * std::sin(2.0 * M_PI * TONE_HZ * static_cast<double>(i) / SOUND_RATE);
    if (i % every < burst) v = CLICK_LEVEL;
    b.add(i, v, v);
  }
  return b;
}

inline std::vector<std::uint8_t> test_video_bytes(const TestVideo& v = {}) {
  make_video::VideoSpec spec;
  spec.width = v.width;
  spec.height = v.height;
  spec.fps = v.fps;
  spec.frames = v.frames;
  spec.chroma = v.chroma;
  spec.pic_x = v.pic_x;
  spec.pic_y = v.pic_y;
  spec.quality = 48;
  const synth::Buffer tone = test_tone(static_cast<double>(v.frames) / v.fps);
  make_video::AudioTrack track;
  if (v.sound) track.audio = &tone;
  track.channels = v.channels;
  track.quality = 0.3f;
  std::string error;
  auto bytes = make_video::encode_ogv(
      spec, [&v](int i, std::vector<std::uint8_t>& rgb) { draw_test_frame(i, v.width, v.height, rgb); }, track, &error);
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// ---- Ogg pages ----

struct PageSpan {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::uint32_t serial = 0;
  bool bos = false;
};

// The pages of a well-formed file, in order.
inline std::vector<PageSpan> ogg_pages(const std::vector<std::uint8_t>& b) {
  std::vector<PageSpan> out;
  std::size_t at = 0;
  while (at + 27 <= b.size() && std::memcmp(&b[at], "OggS", 4) == 0) {
    const int segments = b[at + 26];
    if (at + 27 + segments > b.size()) break;
    std::size_t body = 0;
    for (int s = 0; s < segments; ++s) body += b[at + 27 + s];
    PageSpan p;
    p.offset = at;
    p.size = 27 + segments + body;
    std::memcpy(&p.serial, &b[at + 14], 4);
    p.bos = (b[at + 5] & 2) != 0;
    out.push_back(p);
    at += p.size;
  }
  return out;
}

// Recomputes every page's checksum, so damage inside a page reaches the decoders instead of
// being dropped by the page reader.
inline void reseal_pages(std::vector<std::uint8_t>& b) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  for (const PageSpan& p : ogg_pages(b)) {
    std::memset(&b[p.offset + 22], 0, 4);
    std::uint32_t crc = 0;
    for (std::size_t i = p.offset; i < p.offset + p.size; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xff) ^ b[i]];
    std::memcpy(&b[p.offset + 22], &crc, 4);
  }
}

}  // namespace zel::test
