/*
 * Turns the bytes of an Ogg file into Theora pictures pulled one at a time, and offers the sound
 * track as a separate object over the same bytes. from_bytes() sorts the streams by their first
 * packets, reads and checks the remaining headers, and only then allocates the decoder.
 * next_frame() moves packets from the pages through the Ogg stream state into the decoder, and
 * to_rgba() converts the picture the decoder holds. Opening and decoding share one page reader, so
 * data that arrives behind the headers has to stay queued for the first next_frame().
 */
#include "engine/video/theora_file.hpp"

#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/paths.hpp"
#include "core/strf.hpp"
#include "engine/video/ogg_pages.hpp"
#include "engine/video/video_sound.hpp"

namespace zel {

using video_detail::OggPages;

struct TheoraFile::Decoder {
  std::unique_ptr<OggPages> pages;
  ogg_stream_state os{};
  bool os_open = false;
  th_dec_ctx* ctx = nullptr;
  int serial = 0;
  int pic_x = 0, pic_y = 0;
  bool eos = false;  // the stream's last page was read

  ~Decoder() {
    if (ctx) th_decode_free(ctx);
    if (os_open) ogg_stream_clear(&os);
  }

  // The next page of the Theora stream into its stream state; false when the file has no more.
  bool next_page() {
    ogg_page page;
    while (pages->next(page)) {
      if (ogg_page_serialno(&page) != serial) continue;
      // The page still points into the reader's buffer; pagein copies its contents, so the reader
      // can go on to overwrite them.
      ogg_stream_pagein(&os, &page);
      if (ogg_page_eos(&page)) eos = true;
      return true;
    }
    return false;
  }
};

namespace {

// The header readers' state while a file opens, released however opening ends.
struct Headers {
  th_info ti;
  th_comment tc;
  th_setup_info* setup = nullptr;
  vorbis_info vi;
  vorbis_comment vc;
  ogg_stream_state vos{};
  bool has_vorbis = false;

  Headers() {
    th_info_init(&ti);
    th_comment_init(&tc);
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  ~Headers() {
    th_setup_free(setup);
    th_comment_clear(&tc);
    th_info_clear(&ti);
    drop_vorbis();
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
  }
  void reset_theora() {
    th_setup_free(setup);
    setup = nullptr;
    th_comment_clear(&tc);
    th_info_clear(&ti);
    th_info_init(&ti);
    th_comment_init(&tc);
  }
  void reset_vorbis() {
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    vorbis_info_init(&vi);
    vorbis_comment_init(&vc);
  }
  void drop_vorbis() {
    if (has_vorbis) ogg_stream_clear(&vos);
    has_vorbis = false;
  }
};

// A Vorbis identification packet starts with the type byte 1 and the six letters, hence the
// minimum of seven bytes before anything is compared.
bool is_vorbis_id(const ogg_packet& op) {
  return op.bytes >= 7 && op.packet[0] == 0x01 && std::memcmp(op.packet + 1, "vorbis", 6) == 0;
}

}  // namespace

// Defined here because destroying the unique_ptr needs the complete Decoder type.
TheoraFile::~TheoraFile() = default;

std::unique_ptr<TheoraFile> TheoraFile::open(std::string_view path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    auto resolved = paths::packaged(path);
    if (!resolved) {
      console::warn(strf("TheoraFile: caminho inválido: %.*s", static_cast<int>(path.size()), path.data()));
      return nullptr;
    }
    p = *resolved;
  }
  auto bytes = files::read_bytes(p);
  if (!bytes) {
    console::warn(strf("TheoraFile: arquivo ausente ou ilegível: %s", p.string().c_str()));
    return nullptr;
  }
  return from_bytes(std::move(*bytes), p.string());
}

std::unique_ptr<TheoraFile> TheoraFile::from_bytes(std::vector<std::uint8_t> raw, std::string name) {
  auto refuse = [&name](const char* why) {
    console::warn(strf("TheoraFile: %s em %s", why, name.c_str()));
    return nullptr;
  };
  if (raw.size() < 4 || std::memcmp(raw.data(), "OggS", 4) != 0) return refuse("não é um arquivo Ogg");

  std::unique_ptr<TheoraFile> file(new TheoraFile());
  file->_name = name;
  // The page reader keeps a raw pointer into this vector, so that pointer is taken after the move.
  // Shared ownership lets the sound track outlive the TheoraFile.
  file->_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(raw));
  const std::uint8_t* data = file->_bytes->data();
  const std::size_t size = file->_bytes->size();
  file->_dec = std::make_unique<Decoder>();
  Decoder& dec = *file->_dec;
  dec.pages = std::make_unique<OggPages>(data, size);

  // The first pages begin the streams: keep the first Theora and the first Vorbis one.
  Headers h;
  bool has_theora = false, vorbis_bad = false;
  int vserial = 0;
  ogg_page page;
  bool pending = false;
  while (dec.pages->next(page)) {
    // Ogg groups the beginning pages ahead of the others. The first other page ends the search but
    // already carries headers or data, so `pending` saves it for the loop below.
    if (!ogg_page_bos(&page)) {
      pending = true;
      break;
    }
    const int serial = ogg_page_serialno(&page);
    ogg_stream_state test;
    ogg_stream_init(&test, serial);
    ogg_stream_pagein(&test, &page);
    ogg_packet op;
    bool kept = false;
    if (ogg_stream_packetout(&test, &op) == 1) {
      if (!has_theora && th_decode_headerin(&h.ti, &h.tc, &h.setup, &op) > 0) {
        has_theora = kept = true;
        // A plain struct copy hands over the buffers inside `test`. From here `dec.os` owns them,
        // which is why only streams not kept are cleared at the end of the turn.
        dec.os = test;
        dec.os_open = true;
        dec.serial = serial;
      } else if (!has_theora) {
        h.reset_theora();
      }
      if (!kept && !h.has_vorbis && !vorbis_bad && is_vorbis_id(op)) {
        if (vorbis_synthesis_headerin(&h.vi, &h.vc, &op) == 0) {
          h.has_vorbis = kept = true;
          h.vos = test;
          vserial = serial;
        } else {
          vorbis_bad = true;
          h.reset_vorbis();
        }
      }
    }
    if (!kept) ogg_stream_clear(&test);
  }
  if (!has_theora) return refuse("nenhum vídeo Theora legível");

  // The rest of both streams' headers (two more packets each), from the pages that follow.
  int theora_headers = 1, vorbis_headers = h.has_vorbis ? 1 : 0;
  auto waiting = [&] { return theora_headers < 3 || (h.has_vorbis && vorbis_headers < 3); };
  while (waiting()) {
    ogg_packet op;
    while (theora_headers < 3) {
      const int r = ogg_stream_packetout(&dec.os, &op);
      if (r == 0) break;
      // A result of 0 means a video data packet where a header was due, so it is refused along
      // with the negative error codes.
      if (r < 0 || th_decode_headerin(&h.ti, &h.tc, &h.setup, &op) <= 0) return refuse("cabeçalho Theora inválido");
      ++theora_headers;
    }
    while (h.has_vorbis && vorbis_headers < 3) {
      const int r = ogg_stream_packetout(&h.vos, &op);
      if (r == 0) break;
      if (r < 0 || vorbis_synthesis_headerin(&h.vi, &h.vc, &op) != 0) {
        // Bad sound headers cost only the sound: the stream is dropped, waiting() stops asking for
        // it and the picture goes on.
        h.drop_vorbis();
        vorbis_bad = true;
        break;
      }
      ++vorbis_headers;
    }
    if (!waiting()) break;
    // The page held back by the first loop is used before a new one is read. Theora pages met
    // while Vorbis headers are still due go into `dec.os` too, so no early video packet is lost.
    if (!pending && !dec.pages->next(page)) {
      if (theora_headers < 3) return refuse("cabeçalho Theora incompleto");
      h.drop_vorbis();
      vorbis_bad = true;
      break;
    }
    pending = false;
    const int serial = ogg_page_serialno(&page);
    if (serial == dec.serial) {
      ogg_stream_pagein(&dec.os, &page);
      if (ogg_page_eos(&page)) dec.eos = true;
    } else if (h.has_vorbis && serial == vserial) {
      ogg_stream_pagein(&h.vos, &page);
    }
  }
  // Data packets read with the last headers wait in the stream state; the pages after them
  // come from the same reader.
  const th_info& ti = h.ti;
  // The coded frame is padded to multiples of 16, so a 1920x1080 picture sits in a 1920x1088
  // frame. The picture rectangle must lie inside it, because to_rgba() reads the planes at that
  // offset.
  if (ti.pic_width == 0 || ti.pic_height == 0 || ti.pic_width > MAX_SIDE || ti.pic_height > MAX_SIDE ||
      ti.frame_width > MAX_SIDE + 16 || ti.frame_height > MAX_SIDE + 16 || ti.pic_x + ti.pic_width > ti.frame_width ||
      ti.pic_y + ti.pic_height > ti.frame_height) {
    return refuse("tamanho de imagem fora dos limites");
  }
  if (ti.fps_numerator == 0 || ti.fps_denominator == 0) return refuse("taxa de quadros inválida");
  const double fps = static_cast<double>(ti.fps_numerator) / ti.fps_denominator;
  if (!(fps >= 1.0 && fps <= MAX_FPS)) return refuse("taxa de quadros fora dos limites");
  ChromaLayout chroma;
  switch (ti.pixel_fmt) {
    case TH_PF_420: chroma = ChromaLayout::yuv420; break;
    case TH_PF_422: chroma = ChromaLayout::yuv422; break;
    case TH_PF_444: chroma = ChromaLayout::yuv444; break;
    default: return refuse("formato de cor desconhecido");
  }
  // The decoder keeps what it needs from the setup data, so Headers may free it on return.
  dec.ctx = th_decode_alloc(&ti, h.setup);
  if (!dec.ctx) return refuse("decodificador Theora recusou o cabeçalho");

  file->_width = static_cast<int>(ti.pic_width);
  file->_height = static_cast<int>(ti.pic_height);
  dec.pic_x = static_cast<int>(ti.pic_x);
  dec.pic_y = static_cast<int>(ti.pic_y);
  file->_fps = fps;
  file->_chroma = chroma;
  if (ti.aspect_numerator > 0 && ti.aspect_denominator > 0) {
    file->_pixel_aspect = std::clamp(static_cast<double>(ti.aspect_numerator) / ti.aspect_denominator, 0.1, 10.0);
  }
  const std::int64_t last = video_detail::last_granule(data, size, dec.serial);
  // Frame numbers start at 0, so a last page ending on frame 299 makes 300 frames. Without a
  // usable position the count stays 0.
  if (last >= 0) file->_frame_count = std::max<std::int64_t>(0, th_granule_frame(dec.ctx, last) + 1);

  if (h.has_vorbis && vorbis_headers == 3) {
    // Headers that parse can still describe a decoder libvorbis cannot set up.
    vorbis_dsp_state vd;
    if (vorbis_synthesis_init(&vd, &h.vi) == 0) {
      vorbis_dsp_clear(&vd);
    } else {
      h.drop_vorbis();
      vorbis_bad = true;
    }
  }
  if (h.has_vorbis && vorbis_headers == 3) {
    if (h.vi.channels < 1 || h.vi.channels > 2 || h.vi.rate < Sound::MIN_RATE || h.vi.rate > Sound::MAX_RATE) {
      console::warn(strf("TheoraFile: trilha de som com %d canais a %ld Hz não suportada em %s; o vídeo segue sem som",
                         h.vi.channels, h.vi.rate, name.c_str()));
    } else {
      // An unknown length comes back as -1 and becomes 0, which the voices take as no limit.
      const std::int64_t frames = std::max<std::int64_t>(0, video_detail::last_granule(data, size, vserial));
      file->_sound = std::make_shared<VideoSound>(name, file->_bytes, vserial, static_cast<int>(h.vi.rate),
                                                  h.vi.channels, frames);
    }
  } else if (vorbis_bad) {
    console::warn(strf("TheoraFile: trilha de som ilegível em %s; o vídeo segue sem som", name.c_str()));
  }
  return file;
}

double TheoraFile::length_s() const {
  // 300 frames at 25 fps last 12 s; with a sound track of 12.5 s the result is 12.5.
  const double picture = _fps > 0.0 ? static_cast<double>(_frame_count) / _fps : 0.0;
  return std::max(picture, _sound ? _sound->length_s() : 0.0);
}

bool TheoraFile::next_frame() {
  if (_done) return false;
  Decoder& dec = *_dec;
  for (;;) {
    ogg_packet op;
    const int r = ogg_stream_packetout(&dec.os, &op);
    if (r < 0) {  // a page of the stream is missing: what follows would build on nothing
      _broken = _done = true;
      return false;
    }
    if (r == 0) {
      // A page may complete no packet, so the loop asks the stream state again after each one.
      if (dec.next_page()) continue;
      // The end of the file: a stream cut short never reached its last page.
      _broken = !dec.eos;
      _done = true;
      return false;
    }
    ogg_int64_t granule = -1;
    const int d = th_decode_packetin(dec.ctx, &op, &granule);
    // TH_DUPFRAME is a success: the frame counts and advances the index, but the picture stays as
    // it was, so `_changed` becomes false.
    if (d != 0 && d != TH_DUPFRAME) {
      _broken = _done = true;
      return false;
    }
    ++_index;
    _changed = d == 0;
    return true;
  }
}

void TheoraFile::to_rgba(std::uint8_t* out) const {
  th_ycbcr_buffer buf;
  // The planes belong to the decoder and show the last packet it took. If they cannot be had, the
  // output is cleared to transparent black.
  if (th_decode_ycbcr_out(_dec->ctx, buf) != 0) {
    std::memset(out, 0, static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height) * 4);
    return;
  }
  const YCbCrPlane planes[3] = {{buf[0].data, buf[0].stride}, {buf[1].data, buf[1].stride}, {buf[2].data, buf[2].stride}};
  ycbcr_to_rgba(planes, _chroma, _dec->pic_x, _dec->pic_y, _width, _height, out);
}

}  // namespace zel
