/*
 * Encodes both streams completely into pages held in memory, then arranges those pages into one
 * file image. Each drawn RGB frame is converted to planes and passed to the Theora encoder, whose
 * packets are gathered into Ogg pages stamped with an end time. The sound then passes through the
 * Vorbis writer, which hands back its pages through a callback. Only when both lists are complete
 * are the pages ordered and joined, so a failure in either encoder returns no bytes.
 */
#include "ogv_writer.hpp"

#include <theora/theoraenc.h>

#include <algorithm>

namespace zel::make_video {

namespace {

struct Page {
  std::vector<std::uint8_t> bytes;
  // Seconds at which the last packet finished so far in this page's stream ends; header pages keep
  // 0.
  double end_s = 0.0;
  bool header = false;
};

// libogg's page points into buffers that later stream calls reuse, so the bytes are copied at
// once.
Page copy_page(const ogg_page& p, double end_s, bool header) {
  Page out;
  out.bytes.assign(p.header, p.header + p.header_len);
  out.bytes.insert(out.bytes.end(), p.body, p.body + p.body_len);
  out.end_s = end_s;
  out.header = header;
  return out;
}

// The three planes of one frame, the picture written at its offset (the rest stays black).
struct Planes {
  // hs and vs are the chroma shifts: 4:2:0 has both at 1, so a 1280 x 720 frame gets 640 x 360
  // chroma planes.
  int fw, fh, cw, ch, hs, vs;
  std::vector<std::uint8_t> y, cb, cr;

  Planes(const VideoSpec& s, int frame_w, int frame_h)
      : fw(frame_w), fh(frame_h), hs(s.chroma == Chroma::yuv444 ? 0 : 1), vs(s.chroma == Chroma::yuv420 ? 1 : 0) {
    cw = fw >> hs;
    ch = fh >> vs;
    // Video-range black is Y' 16 with neutral chroma 128. fill writes luma only inside the
    // picture, so the border keeps this value for every frame.
    y.assign(static_cast<std::size_t>(fw) * fh, 16);
    cb.assign(static_cast<std::size_t>(cw) * ch, 128);
    cr.assign(static_cast<std::size_t>(cw) * ch, 128);
  }

  void fill(const VideoSpec& s, const std::vector<std::uint8_t>& rgb) {
    // Full-resolution chroma first, then averaged down over the samples each one covers.
    std::vector<int> full_cb(static_cast<std::size_t>(fw) * fh, 128 << 8), full_cr(full_cb);
    for (int py = 0; py < s.height; ++py) {
      for (int px = 0; px < s.width; ++px) {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(py) * s.width + px) * 3;
        const int r = p[0], g = p[1], b = p[2];
        const std::size_t at = static_cast<std::size_t>(py + s.pic_y) * fw + (px + s.pic_x);
        // White gives (220 * 255 + 128) >> 8 = 219, plus 16 = 235; black gives 16.
        y[at] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        // Chroma stays scaled by 256 until it is averaged, so rounding happens once. The 128 << 8
        // bias keeps the sums positive: the lowest value is 32768 - 112 * 255 = 4208.
        full_cb[at] = (-38 * r - 74 * g + 112 * b) + (128 << 8);
        full_cr[at] = (112 * r - 94 * g - 18 * b) + (128 << 8);
      }
    }
    const int nx = 1 << hs, ny = 1 << vs, n = nx * ny;
    for (int cy = 0; cy < ch; ++cy) {
      for (int cx = 0; cx < cw; ++cx) {
        int sb = 0, sr = 0;
        for (int dy = 0; dy < ny; ++dy) {
          for (int dx = 0; dx < nx; ++dx) {
            const std::size_t at = static_cast<std::size_t>((cy << vs) + dy) * fw + ((cx << hs) + dx);
            sb += full_cb[at];
            sr += full_cr[at];
          }
        }
        const std::size_t c = static_cast<std::size_t>(cy) * cw + cx;
        cb[c] = static_cast<std::uint8_t>(std::clamp((sb / n + 128) >> 8, 16, 240));
        cr[c] = static_cast<std::uint8_t>(std::clamp((sr / n + 128) >> 8, 16, 240));
      }
    }
  }

  // The buffers borrow the plane vectors, so they are valid only while this object lives and its
  // vectors keep their size.
  void describe(th_ycbcr_buffer buf) {
    buf[0] = {fw, fh, fw, y.data()};
    buf[1] = {cw, ch, cw, cb.data()};
    buf[2] = {cw, ch, cw, cr.data()};
  }
};

// Smallest shift whose power of two reaches the interval: 30 gives 5 and 64 gives 6. The granule
// position's low bits count frames since the last key frame, so they must hold interval - 1.
int granule_shift(int interval) {
  int shift = 0;
  while ((1 << shift) < interval && shift < 6) ++shift;
  return shift;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_ogv(const VideoSpec& spec, const DrawFrame& draw,
                                                    const AudioTrack& audio, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::nullopt;
  };
  // These values are rejected, while quality and key frame interval are clamped further down.
  if (spec.width <= 0 || spec.height <= 0 || spec.fps <= 0 || spec.frames <= 0 || spec.pic_x < 0 || spec.pic_y < 0 ||
      spec.pic_x > 255 || spec.pic_y > 255) {
    return fail("parâmetros de vídeo inválidos");
  }
  // Rounds up to whole 16-pixel blocks: a 1080-line picture at offset 0 gets a 1088-line frame. It
  // also keeps the chroma shifts exact.
  const int frame_w = (spec.pic_x + spec.width + 15) / 16 * 16;
  const int frame_h = (spec.pic_y + spec.height + 15) / 16 * 16;

  th_info ti;
  th_info_init(&ti);
  ti.frame_width = static_cast<ogg_uint32_t>(frame_w);
  ti.frame_height = static_cast<ogg_uint32_t>(frame_h);
  ti.pic_width = static_cast<ogg_uint32_t>(spec.width);
  ti.pic_height = static_cast<ogg_uint32_t>(spec.height);
  ti.pic_x = static_cast<ogg_uint32_t>(spec.pic_x);
  ti.pic_y = static_cast<ogg_uint32_t>(spec.pic_y);
  ti.fps_numerator = static_cast<ogg_uint32_t>(spec.fps);
  ti.fps_denominator = 1;
  ti.aspect_numerator = 1;
  ti.aspect_denominator = 1;
  ti.colorspace = TH_CS_ITU_REC_470BG;
  ti.pixel_fmt = spec.chroma == Chroma::yuv420 ? TH_PF_420 : spec.chroma == Chroma::yuv422 ? TH_PF_422 : TH_PF_444;
  ti.target_bitrate = 0;
  ti.quality = std::clamp(spec.quality, 0, 63);
  ti.keyframe_granule_shift = granule_shift(std::clamp(spec.keyframe_interval, 1, 64));
  th_enc_ctx* enc = th_encode_alloc(&ti);
  th_info_clear(&ti);
  if (!enc) return fail("th_encode_alloc recusou os parâmetros");
  // Clamped just as for the granule shift, so the forced key frame distance fits its bits.
  ogg_uint32_t keyframes = static_cast<ogg_uint32_t>(std::clamp(spec.keyframe_interval, 1, 64));
  th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyframes, sizeof(keyframes));

  std::vector<Page> video, sound;
  ogg_stream_state os;
  ogg_stream_init(&os, static_cast<int>(THEORA_SERIAL));
  ogg_page page;
  ogg_packet op;
  th_comment tc;
  th_comment_init(&tc);
  // The identification header alone on the first page, the other two after it.
  bool first = true;
  while (th_encode_flushheader(enc, &tc, &op) > 0) {
    ogg_stream_packetin(&os, &op);
    if (first) {
      while (ogg_stream_flush(&os, &page) != 0) video.push_back(copy_page(page, 0.0, true));
      first = false;
    }
  }
  while (ogg_stream_flush(&os, &page) != 0) video.push_back(copy_page(page, 0.0, true));
  th_comment_clear(&tc);

  double last_s = 0.0;
  auto take_video_page = [&](const ogg_page& p) {
    const ogg_int64_t g = ogg_page_granulepos(&p);
    // A position of -1 means no packet ends on this page, so it keeps the previous time. The
    // conversion needs the encoder, which is freed only after the last page is taken.
    if (g >= 0) last_s = th_granule_time(enc, g);
    video.push_back(copy_page(p, last_s, false));
  };
  Planes planes(spec, frame_w, frame_h);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(spec.width) * spec.height * 3);
  bool ok = true;
  for (int i = 0; i < spec.frames && ok; ++i) {
    // Clears the previous frame, so pixels that draw leaves untouched are black.
    std::fill(rgb.begin(), rgb.end(), 0);
    draw(i, rgb);
    planes.fill(spec, rgb);
    th_ycbcr_buffer buf;
    planes.describe(buf);
    if (th_encode_ycbcr_in(enc, buf) != 0) {
      ok = false;
      break;
    }
    // The flag is true only for the last frame and marks the end of the stream.
    while (th_encode_packetout(enc, i == spec.frames - 1, &op) > 0) {
      ogg_stream_packetin(&os, &op);
      while (ogg_stream_pageout(&os, &page) != 0) take_video_page(page);
    }
  }
  while (ok && ogg_stream_flush(&os, &page) != 0) take_video_page(page);
  // A refused frame leaves the loop by break, not return, so both paths release the stream and the
  // encoder here.
  ogg_stream_clear(&os);
  th_encode_free(enc);
  if (!ok) return fail("th_encode_ycbcr_in recusou um quadro");

  if (audio.audio) {
    const double rate = audio.audio->rate();
    bool in_headers = true;
    double audio_s = 0.0;
    auto take_sound_page = [&](const ogg_page& p) {
      const ogg_int64_t g = ogg_page_granulepos(&p);
      // Vorbis header pages have position 0; the first page with another value, even -1, ends the
      // header run for good.
      if (g != 0) in_headers = false;
      // The position counts samples, so 48000 at a 48000 Hz rate is 1 second.
      if (g > 0) audio_s = static_cast<double>(g) / rate;
      sound.push_back(copy_page(p, audio_s, in_headers));
    };
    if (!make_audio::encode_vorbis_pages(*audio.audio, audio.channels, audio.quality, audio.tags, VORBIS_SERIAL,
                                         take_sound_page, error)) {
      return std::nullopt;
    }
  }

  // Every stream's first page, then the rest of the headers, then the data by end time (the
  // picture's page first when two end together).
  std::vector<const Page*> order;
  order.push_back(&video.front());
  if (!sound.empty()) order.push_back(&sound.front());
  for (std::size_t i = 1; i < video.size() && video[i].header; ++i) order.push_back(&video[i]);
  for (std::size_t i = 1; i < sound.size() && sound[i].header; ++i) order.push_back(&sound[i]);
  std::vector<const Page*> data;
  for (const Page& p : video) {
    if (!p.header) data.push_back(&p);
  }
  for (const Page& p : sound) {
    if (!p.header) data.push_back(&p);
  }
  // Stability also keeps pages of one stream in sequence when they share an end time, as a page
  // without a finished packet does with the one before it.
  std::stable_sort(data.begin(), data.end(), [](const Page* a, const Page* b) { return a->end_s < b->end_s; });
  order.insert(order.end(), data.begin(), data.end());

  std::vector<std::uint8_t> out;
  for (const Page* p : order) out.insert(out.end(), p->bytes.begin(), p->bytes.end());
  return out;
}

}  // namespace zel::make_video
