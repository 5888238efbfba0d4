// Ogg Theora files decoded: the test video's frames come out in order with their colours and
// index patterns, every chroma layout and picture offset converts to the right colours at the
// right places, and the Vorbis track plays the tone and its clicks at their times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/console.hpp"
#include "encode.hpp"
#include "engine/audio/audio_output.hpp"
#include "engine/video/theora_file.hpp"
#include "video_fixture.hpp"

namespace zel {
namespace {

using test::TestVideo;

std::vector<std::uint8_t> rgba_of(const TheoraFile& f) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(f.width()) * f.height() * 4);
  f.to_rgba(px.data());
  return px;
}

bool colour_near(const std::uint8_t* px, const std::array<std::uint8_t, 3>& c, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(px[i] - c[i]) > tolerance) return false;
  return true;
}

// The left side of what the null device mixes of `sound` alone over `seconds`, frame by frame.
std::vector<float> mixed_left(const SoundPtr& sound, double seconds) {
  ManualClock clock;
  NullAudioDevice device(clock, 48000);
  std::vector<float> out;
  device.set_capture(&out);
  EXPECT_NE(device.mixer().play(sound), 0u);
  clock.advance_seconds(seconds);
  device.update();
  EXPECT_EQ(device.mixer().live_voices(), 0);
  std::vector<float> left(out.size() / 2);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
  return left;
}

// Sign changes a second of `left` over [from, to) frames.
double crossings_per_s(const std::vector<float>& left, std::size_t from, std::size_t to) {
  int crossings = 0;
  for (std::size_t i = from; i < to; ++i) crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
  return crossings * 48000.0 / static_cast<double>(to - from);
}

TEST(TheoraFile, TestVideoDecodesAllTwentyFramesInOrderWithTheirPatternsAndColours) {
  auto file = TheoraFile::from_bytes(test::test_video_bytes(), "teste.ogv");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->width(), 320);
  EXPECT_EQ(file->height(), 240);
  EXPECT_DOUBLE_EQ(file->fps(), 10.0);
  EXPECT_EQ(file->frame_count(), 20);
  EXPECT_EQ(file->chroma(), ChromaLayout::yuv420);
  EXPECT_DOUBLE_EQ(file->length_s(), 2.0);
  ASSERT_TRUE(file->sound());
  EXPECT_EQ(file->frame_index(), -1);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(file->next_frame()) << "frame " << i;
    EXPECT_EQ(file->frame_index(), i);
    const auto px = rgba_of(*file);
    EXPECT_EQ(test::read_index(px.data(), 320, 240), i);
    // The solid colour, away from the blocks.
    const std::uint8_t* corner = px.data() + (10 * 320 + 10) * 4;
    EXPECT_TRUE(colour_near(corner, test::frame_colour(i), 8))
        << "frame " << i << ": " << int(corner[0]) << "," << int(corner[1]) << "," << int(corner[2]);
    EXPECT_EQ(corner[3], 255);
  }
  EXPECT_FALSE(file->next_frame());
  EXPECT_TRUE(file->at_end());
  EXPECT_FALSE(file->broken());
  EXPECT_EQ(file->frame_index(), 19);
}

// Chroma layouts, pictures smaller than their coded frame and offsets inside it: four colour
// quadrants must come back in their places, to the pixel.
struct LayoutCase {
  const char* name;
  make_video::Chroma chroma;
  ChromaLayout layout;
  int width, height, pic_x, pic_y;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class TheoraLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TheoraLayouts, QuadrantColoursComeBackInPlace) {
  const LayoutCase& c = GetParam();
  const std::array<std::array<std::uint8_t, 3>, 4> quad = {{{230, 40, 40}, {40, 200, 60}, {50, 60, 220}, {240, 200, 30}}};
  make_video::VideoSpec spec;
  spec.width = c.width;
  spec.height = c.height;
  spec.fps = 5;
  spec.frames = 2;
  spec.chroma = c.chroma;
  spec.pic_x = c.pic_x;
  spec.pic_y = c.pic_y;
  spec.quality = 56;
  std::string error;
  auto bytes = make_video::encode_ogv(
      spec,
      [&](int, std::vector<std::uint8_t>& rgb) {
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) {
            const auto& q = quad[(y >= c.height / 2) * 2 + (x >= c.width / 2)];
            std::memcpy(&rgb[(static_cast<std::size_t>(y) * c.width + x) * 3], q.data(), 3);
          }
      },
      {}, &error);
  ASSERT_TRUE(bytes) << error;
  auto file = TheoraFile::from_bytes(std::move(*bytes), c.name);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->width(), c.width);
  EXPECT_EQ(file->height(), c.height);
  EXPECT_EQ(file->chroma(), c.layout);
  EXPECT_FALSE(file->sound());
  ASSERT_TRUE(file->next_frame());
  const auto px = rgba_of(*file);
  // Every pixel but those within 3 of a quadrant's border (where the codec blurs the edge).
  int checked = 0, right = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (std::abs(x - c.width / 2) < 3 || std::abs(y - c.height / 2) < 3) continue;
      const std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
      ++checked;
      right += colour_near(p, quad[(y >= c.height / 2) * 2 + (x >= c.width / 2)], 16);
    }
  }
  EXPECT_GE(right, checked * 995 / 1000) << right << " of " << checked;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TheoraLayouts,
    ::testing::Values(LayoutCase{"yuv420", make_video::Chroma::yuv420, ChromaLayout::yuv420, 320, 240, 0, 0},
                      LayoutCase{"yuv420_offset", make_video::Chroma::yuv420, ChromaLayout::yuv420, 250, 130, 6, 10},
                      LayoutCase{"yuv422_offset", make_video::Chroma::yuv422, ChromaLayout::yuv422, 250, 130, 16, 2},
                      LayoutCase{"yuv444_odd_offset", make_video::Chroma::yuv444, ChromaLayout::yuv444, 251, 131, 3, 5}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(TheoraFile, BlackAndWhiteSpanTheWholeRangeThroughTheVideoRange) {
  // Y' 16 and 235 are black and white: a converter that ignored the range would give grey.
  make_video::VideoSpec spec;
  spec.width = 64;
  spec.height = 32;
  spec.fps = 5;
  spec.frames = 1;
  spec.quality = 60;
  auto bytes = make_video::encode_ogv(
      spec,
      [](int, std::vector<std::uint8_t>& rgb) {
        for (int y = 0; y < 32; ++y) std::memset(&rgb[static_cast<std::size_t>(y) * 64 * 3 + 32 * 3], 255, 32 * 3);
      },
      {}, nullptr);
  ASSERT_TRUE(bytes);
  auto file = TheoraFile::from_bytes(std::move(*bytes), "preto_e_branco.ogv");
  ASSERT_TRUE(file && file->next_frame());
  const auto px = rgba_of(*file);
  const std::uint8_t* black = px.data() + (16 * 64 + 8) * 4;
  const std::uint8_t* white = px.data() + (16 * 64 + 56) * 4;
  EXPECT_TRUE(colour_near(black, {0, 0, 0}, 3)) << int(black[0]);
  EXPECT_TRUE(colour_near(white, {255, 255, 255}, 3)) << int(white[0]);
}

// The sound track through the mixer on the null device: exactly 2 s, the tone at 1 kHz and a
// click at every half second, where the picture's frames 0, 5, 10 and 15 begin.
TEST(TheoraFile, SoundTrackPlaysTheToneAndItsClicksOnTime) {
  for (int channels : {1, 2}) {
    TestVideo v;
    v.channels = channels;
    auto file = TheoraFile::from_bytes(test::test_video_bytes(v), "teste.ogv");
    ASSERT_TRUE(file && file->sound());
    const SoundPtr& s = file->sound();
    EXPECT_EQ(s->channels(), channels);
    EXPECT_EQ(s->rate(), 48000);
    EXPECT_EQ(s->frame_count(), 96000);
    // Nothing after the sound's last frame.
    const auto left = mixed_left(s, 2.5);
    ASSERT_EQ(left.size(), 120000u);
    EXPECT_LT(*std::max_element(left.begin() + 96000, left.end()), 1e-6f);
    // Clicks: the first sample past 0.6 after each half second.
    for (int k = 1; k < 4; ++k) {
      const auto from = left.begin() + (k * 24000 - 2400);
      const auto hit = std::find_if(from, from + 4800, [](float x) { return x > 0.6f; });
      ASSERT_NE(hit, from + 4800) << "click " << k << " (" << channels << " canais)";
      EXPECT_NEAR(static_cast<double>(hit - left.begin()) / 48000.0, k * 0.5, 0.003) << "click " << k;
    }
    // The tone between the first two clicks: 2000 sign changes a second.
    EXPECT_NEAR(crossings_per_s(left, 4800, 19200), 2000.0, 20.0);
  }
}

// The test video with two more streams multiplexed in: one no decoder knows, whose first page
// comes ahead of all others, and a second Vorbis track (stereo, 1 s of 3 kHz) begun after the
// first one. Their pages are spread between the video's own.
std::vector<std::uint8_t> with_other_streams() {
  const auto video = test::test_video_bytes();
  std::vector<std::vector<std::uint8_t>> foreign;
  ogg_stream_state os;
  ogg_stream_init(&os, 0x0f0f0f0f);
  for (int i = 0; i < 12; ++i) {
    std::vector<unsigned char> body(300, static_cast<unsigned char>(0x80 + i));
    ogg_packet op{};
    op.packet = body.data();
    op.bytes = static_cast<long>(body.size());
    op.b_o_s = i == 0;
    op.e_o_s = i == 11;
    op.granulepos = i;
    op.packetno = i;
    ogg_stream_packetin(&os, &op);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) {
      auto& out = foreign.emplace_back(page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  }
  ogg_stream_clear(&os);

  synth::Buffer high(test::SOUND_RATE, test::SOUND_RATE, false);
  for (std::int64_t i = 0; i < high.frames(); ++i) {
    const double v = 0.5 * std::sin(2.0 * M_PI * 3000.0 * static_cast<double>(i) / test::SOUND_RATE);
    high.add(i, v, -v);
  }
  const auto second = make_audio::encode_vorbis(high, 0.3f, {}, nullptr);
  EXPECT_TRUE(second);
  const auto second_pages = test::ogg_pages(*second);

  const auto pages = test::ogg_pages(video);
  auto copy = [](std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& from, const test::PageSpan& p) {
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(p.offset),
               from.begin() + static_cast<std::ptrdiff_t>(p.offset + p.size));
  };
  std::vector<std::uint8_t> out(foreign[0]);
  std::size_t next_foreign = 1, next_second = 1;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    copy(out, video, pages[i]);
    if (i == 1) copy(out, *second, second_pages[0]);  // the last of the streams' first pages
    if (i < 1) continue;
    if (next_second < second_pages.size()) copy(out, *second, second_pages[next_second++]);
    if (next_foreign < foreign.size()) {
      out.insert(out.end(), foreign[next_foreign].begin(), foreign[next_foreign].end());
      ++next_foreign;
    }
  }
  for (; next_foreign < foreign.size(); ++next_foreign) {
    out.insert(out.end(), foreign[next_foreign].begin(), foreign[next_foreign].end());
  }
  for (; next_second < second_pages.size(); ++next_second) copy(out, *second, second_pages[next_second]);
  return out;
}

TEST(TheoraFile, OtherStreamsAreSkippedAndTheFirstVorbisTrackIsTheSound) {
  console::Capture capture;
  auto file = TheoraFile::from_bytes(with_other_streams(), "tres_fluxos.ogv");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->width(), 320);
  EXPECT_EQ(file->frame_count(), 20);
  EXPECT_DOUBLE_EQ(file->length_s(), 2.0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(file->next_frame()) << "frame " << i;
    EXPECT_EQ(test::read_index(rgba_of(*file).data(), 320, 240), i);
  }
  EXPECT_FALSE(file->next_frame());
  EXPECT_FALSE(file->broken());
  // The test video's own mono 1 kHz track, not the stereo 3 kHz one.
  const SoundPtr& s = file->sound();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels(), 1);
  EXPECT_EQ(s->frame_count(), 96000);
  const auto left = mixed_left(s, 2.0);
  ASSERT_EQ(left.size(), 96000u);
  EXPECT_NEAR(crossings_per_s(left, 4800, 19200), 2000.0, 20.0);
  EXPECT_TRUE(capture.warnings().empty()) << capture.warnings()[0];
}

}  // namespace
}  // namespace zel
