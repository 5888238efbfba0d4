/*
 * Plays the Vorbis stream of an in-memory Ogg file by decoding it a little at a time. VideoSound
 * holds the shared bytes and the stream number; its open() builds a VideoSoundStream with its own
 * page reader and decoder, so voices do not disturb one another. start() must succeed before
 * read(): it parses the headers and reaches the wanted frame by decoding from the beginning, and
 * looping goes through it again. Packets travel from the pages to the decoder and leave as clamped
 * stereo floats, while _pos counts the frames decoded since the stream's start.
 */
#include "engine/video/video_sound.hpp"

#include <vorbis/codec.h>

#include <algorithm>

#include "engine/video/ogg_pages.hpp"

namespace zel {

namespace {

using video_detail::OggPages;

class VideoSoundStream final : public SoundStream {
 public:
  VideoSoundStream(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int serial, std::int64_t frames,
                   bool loop, std::int64_t loop_begin, std::int64_t loop_end)
      : _bytes(std::move(bytes)), _serial(serial), _limit(frames), _loop(loop), _loop_begin(loop_begin),
        _loop_end(loop_end) {}

  ~VideoSoundStream() override { _close(); }

  // Reads the headers and skips to frame `from`; false when the stream cannot be read there.
  bool start(std::int64_t from) {
    _close();
    _pages = std::make_unique<OggPages>(_bytes->data(), _bytes->size());
    ogg_stream_init(&_os, _serial);
    vorbis_info_init(&_vi);
    vorbis_comment_init(&_vc);
    // Set as soon as the libraries' structures are initialised, so _close() also releases them
    // after a start() that failed in the headers.
    _open = true;
    ogg_packet op;
    for (int headers = 0; headers < 3;) {
      const int r = ogg_stream_packetout(&_os, &op);
      if (r < 0) return false;
      if (r == 0) {
        if (!_next_page()) return false;
        continue;
      }
      if (vorbis_synthesis_headerin(&_vi, &_vc, &op) != 0) return false;
      ++headers;
    }
    if (_vi.channels < 1 || _vi.channels > 2 || vorbis_synthesis_init(&_vd, &_vi) != 0) return false;
    vorbis_block_init(&_vd, &_vb);
    _dsp = true;
    _decoding = true;
    _pos = 0;
    // Frames before `from` are decoded and dropped.
    float scratch[2 * 256];
    // With `from` at 600, each call asks for at most 256 frames until _pos is 600. A stream that
    // ends earlier makes start() fail.
    while (_pos < from) {
      const int n = _decode(scratch, static_cast<int>(std::min<std::int64_t>(256, from - _pos)));
      if (n == 0) return _pos == from;
    }
    return true;
  }

  int read(float* out, int frames) override {
    int done = 0;
    while (done < frames) {
      std::int64_t want = frames - done;
      // Stops a request at the loop's end: with _loop_end 1000 and _pos 900, a request for 256
      // frames gets 100, then start() goes back to _loop_begin for the other 156.
      if (_loop) want = std::min(want, _loop_end - _pos);
      const int n = want > 0 ? _decode(out + 2 * done, static_cast<int>(want)) : 0;
      done += n;
      if (n > 0) continue;
      if (!_loop || _broken || !start(_loop_begin)) break;
    }
    return done;
  }

  bool broken() const override { return _broken; }

 private:
  bool _next_page() {
    ogg_page page;
    while (_pages->next(page)) {
      if (ogg_page_serialno(&page) != _serial) continue;
      ogg_stream_pagein(&_os, &page);
      return true;
    }
    return false;
  }

  // Decodes up to `frames` stereo frames; 0 at the end of the stream or where it breaks.
  int _decode(float* out, int frames) {
    if (!_decoding) return 0;
    // A limit of 0 means the length is unknown and decoding runs to the end of the file.
    // Otherwise, limit 1000 and _pos 990 leave 10 frames, whatever the last block still holds.
    if (_limit > 0) frames = static_cast<int>(std::min<std::int64_t>(frames, _limit - _pos));
    while (frames > 0) {
      float** pcm = nullptr;
      const int ready = vorbis_synthesis_pcmout(&_vd, &pcm);
      if (ready > 0) {
        const int n = std::min(ready, frames);
        const float* left = pcm[0];
        const float* right = _vi.channels > 1 ? pcm[1] : pcm[0];
        for (int i = 0; i < n; ++i) {
          out[2 * i] = std::clamp(left[i], -1.0f, 1.0f);
          out[2 * i + 1] = std::clamp(right[i], -1.0f, 1.0f);
        }
        vorbis_synthesis_read(&_vd, n);
        _pos += n;
        return n;
      }
      ogg_packet op;
      const int r = ogg_stream_packetout(&_os, &op);
      if (r < 0) return _fail();  // a page of this stream is missing
      if (r == 0) {
        if (!_next_page()) return 0;  // the end of the file
        continue;
      }
      // The first audio packet only primes the overlap with the next one and yields no samples, so
      // the loop may turn several times before any are ready.
      if (vorbis_synthesis(&_vb, &op) != 0) return _fail();
      vorbis_synthesis_blockin(&_vd, &_vb);
    }
    return 0;
  }

  int _fail() {
    _broken = true;
    _decoding = false;
    return 0;
  }

  void _close() {
    if (!_open) return;
    if (_dsp) {
      // The decoder state refers to _vi, so block and decoder go before the info.
      vorbis_block_clear(&_vb);
      vorbis_dsp_clear(&_vd);
    }
    vorbis_comment_clear(&_vc);
    vorbis_info_clear(&_vi);
    ogg_stream_clear(&_os);
    _pages.reset();
    _open = false;
    _dsp = false;
    _decoding = false;
  }

  std::shared_ptr<const std::vector<std::uint8_t>> _bytes;
  int _serial;
  std::int64_t _limit;
  bool _loop;
  std::int64_t _loop_begin, _loop_end;
  std::unique_ptr<OggPages> _pages;
  ogg_stream_state _os{};
  vorbis_info _vi{};
  vorbis_comment _vc{};
  vorbis_dsp_state _vd{};
  vorbis_block _vb{};
  bool _open = false;
  bool _dsp = false;  // the decoder and its block are set up
  bool _decoding = false;
  bool _broken = false;
  std::int64_t _pos = 0;
};

}  // namespace

VideoSound::VideoSound(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, int serial, int rate,
                       int channels, std::int64_t frames)
    : Sound(std::move(name), rate, channels, frames), _bytes(std::move(bytes)), _serial(serial) {}

std::unique_ptr<SoundStream> VideoSound::open(std::int64_t from) const {
  // Looping needs a known length and a non-empty range; with an empty one read() would restart
  // without ever gaining a frame.
  const bool looping = loop() && loop_end() > loop_begin() && frame_count() > 0;
  auto stream = std::make_unique<VideoSoundStream>(_bytes, _serial, frame_count(), looping, loop_begin(), loop_end());
  if (!stream->start(wrap_frame(from, looping))) return nullptr;
  return stream;
}

}  // namespace zel
