/*
 * Turns a synth::Buffer into complete file bytes in memory, by two independent routes. The WAV
 * route writes a fixed 44-byte header field by field through the small put helpers, then the
 * rounded samples. The Vorbis route pushes the samples through libvorbis in chunks, packs the
 * packets into Ogg pages and hands each page to a callback; encode_vorbis is that same route with
 * a callback that gathers the pages into one vector.
 */
#include "encode.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel::make_audio {

namespace {

// Shifting out the low byte first gives little-endian order whatever the host's own order:
// 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Copies exactly four characters and no terminator, which is why "fmt " carries a trailing space.
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::int16_t to_s16(float v) {
  const double x = std::clamp(static_cast<double>(v), -1.0, 1.0) * 32767.0;
  return static_cast<std::int16_t>(std::floor(x + 0.5));
}

}  // namespace

std::vector<std::uint8_t> encode_wav16(const synth::Buffer& audio, int channels) {
  // Any count other than 2 becomes mono here, whereas encode_vorbis_pages turns any count other
  // than 1 into stereo.
  channels = channels == 2 ? 2 : 1;
  const auto frames = static_cast<std::uint32_t>(audio.frames());
  const std::uint32_t data_bytes = frames * 2u * static_cast<std::uint32_t>(channels);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  put_tag(out, "RIFF");
  // The RIFF size leaves out its own 8 bytes of tag and length: 100 stereo frames make 400 data
  // bytes, 436 here and a 444-byte file.
  put_u32(out, 36 + data_bytes);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, static_cast<std::uint16_t>(channels));
  put_u32(out, static_cast<std::uint32_t>(audio.rate()));
  put_u32(out, static_cast<std::uint32_t>(audio.rate() * 2 * channels));
  put_u16(out, static_cast<std::uint16_t>(2 * channels));
  put_u16(out, 16);
  put_tag(out, "data");
  put_u32(out, data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    put_u16(out, static_cast<std::uint16_t>(to_s16(audio.left(i))));
    if (channels == 2) put_u16(out, static_cast<std::uint16_t>(to_s16(audio.right(i))));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_vorbis(const synth::Buffer& audio, float quality,
                                                       const VorbisTags& tags, std::string* error) {
  std::vector<std::uint8_t> out;
  auto write_page = [&out](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  // Failure is reported before the first page is written, so no partial stream is lost here.
  if (!encode_vorbis_pages(audio, 2, quality, tags, OGG_SERIAL, write_page, error)) return std::nullopt;
  return out;
}

bool encode_vorbis_pages(const synth::Buffer& audio, int channels, float quality, const VorbisTags& tags,
                         std::uint32_t serial, const std::function<void(const ogg_page&)>& write_page,
                         std::string* error) {
  channels = channels == 1 ? 1 : 2;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, audio.rate(), quality) != 0) {
    vorbis_info_clear(&vi);
    if (error) *error = "vorbis_encode_init_vbr falhou";
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const auto& [key, value] : tags) vorbis_comment_add_tag(&vc, key.c_str(), value.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, static_cast<int>(serial));

  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&vd, &vc, &header, &header_comment, &header_code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &header_comment);
  ogg_stream_packetin(&os, &header_code);
  // A page points into memory owned by the stream, so write_page must use or copy it before
  // returning. Flushing here makes the audio start on a fresh page, as Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) write_page(page);

  constexpr int CHUNK = 1024;
  const std::int64_t frames = audio.frames();
  bool eos = false, ended = false;
  std::int64_t pos = 0;
  while (!eos) {
    if (pos < frames) {
      const int n = static_cast<int>(std::min<std::int64_t>(CHUNK, frames - pos));
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) {
        buf[0][i] = audio.left(pos + i);
        if (channels == 2) buf[1][i] = audio.right(pos + i);
      }
      vorbis_analysis_wrote(&vd, n);
      pos += n;
    } else if (!ended) {
      // Writing zero samples marks the end of input; libvorbis then flags the last packet, whose
      // page ends the outer loop. 2500 frames go in as 1024, 1024, 452 and then 0.
      vorbis_analysis_wrote(&vd, 0);
      ended = true;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
        ogg_stream_packetin(&os, &packet);
        while (!eos && ogg_stream_pageout(&os, &page) != 0) {
          write_page(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // Tear-down runs against the set-up order, since the block and the analysis state still refer to
  // vi.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

}  // namespace zel::make_audio
