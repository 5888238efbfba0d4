/*
 * Compiles stb_vorbis into this library and wraps it as a decoder that callers pull frames from.
 * open() has to succeed first: until then there is no handle, so length() and read_stereo() return
 * 0 and the seeks return false. The decoder's state lives in the arena and the encoded bytes stay
 * with the caller, so both must last as long as the handle.
 */
#include "engine/audio/vorbis_decoder.hpp"

// The decoder's own includes, taken here first so that its includes below find them done.
#include <alloca.h>
#include <assert.h>
#include <limits.h>
#include <malloc.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>

// Our copy of the decoder exports its functions under zel_ names.
#define stb_vorbis_close zel_stb_vorbis_close
#define stb_vorbis_decode_memory zel_stb_vorbis_decode_memory
#define stb_vorbis_get_comment zel_stb_vorbis_get_comment
#define stb_vorbis_get_error zel_stb_vorbis_get_error
#define stb_vorbis_get_file_offset zel_stb_vorbis_get_file_offset
#define stb_vorbis_get_frame_float zel_stb_vorbis_get_frame_float
#define stb_vorbis_get_frame_short zel_stb_vorbis_get_frame_short
#define stb_vorbis_get_frame_short_interleaved zel_stb_vorbis_get_frame_short_interleaved
#define stb_vorbis_get_info zel_stb_vorbis_get_info
#define stb_vorbis_get_sample_offset zel_stb_vorbis_get_sample_offset
#define stb_vorbis_get_samples_float zel_stb_vorbis_get_samples_float
#define stb_vorbis_get_samples_float_interleaved zel_stb_vorbis_get_samples_float_interleaved
#define stb_vorbis_get_samples_short zel_stb_vorbis_get_samples_short
#define stb_vorbis_get_samples_short_interleaved zel_stb_vorbis_get_samples_short_interleaved
#define stb_vorbis_open_memory zel_stb_vorbis_open_memory
#define stb_vorbis_seek zel_stb_vorbis_seek
#define stb_vorbis_seek_frame zel_stb_vorbis_seek_frame
#define stb_vorbis_seek_start zel_stb_vorbis_seek_start
#define stb_vorbis_stream_length_in_samples zel_stb_vorbis_stream_length_in_samples
#define stb_vorbis_stream_length_in_seconds zel_stb_vorbis_stream_length_in_seconds
#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_NO_PUSHDATA_API 1
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wconversion"
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop

namespace zel::audio_detail {

// Defined here so that the header only names it and its includers never see the stb_vorbis types.
struct VorbisDecoder::Handle {
  stb_vorbis* v = nullptr;
};

VorbisDecoder::~VorbisDecoder() {
  if (_h) {
    // The destructor's body runs before the members are destroyed, so the stream is closed while
    // its arena still exists.
    if (_h->v) stb_vorbis_close(_h->v);
    delete _h;
  }
}

bool VorbisDecoder::open(const std::uint8_t* data, std::size_t size) {
  // stb_vorbis takes the length as an int, so a larger size would turn into a wrong or negative
  // one in the cast.
  if (!data || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    _error = VORBIS_unexpected_eof;
    return false;
  }
  int err = 0;
  if (!_arena) _arena.reset(new char[ARENA_BYTES]);
  stb_vorbis_alloc arena{_arena.get(), static_cast<int>(ARENA_BYTES)};
  stb_vorbis* v = stb_vorbis_open_memory(data, static_cast<int>(size), &err, &arena);
  if (!v) {
    // A failure that left err at 0 still gets a code, so error() is not 0 after a failed open.
    _error = err ? err : VORBIS_invalid_stream;
    return false;
  }
  stb_vorbis_info info = stb_vorbis_get_info(v);
  _h = new Handle{v};
  _rate = static_cast<int>(std::min<unsigned>(info.sample_rate, std::numeric_limits<int>::max()));
  _channels = info.channels;
  return true;
}

std::int64_t VorbisDecoder::length() const {
  if (!_h) return 0;
  return static_cast<std::int64_t>(stb_vorbis_stream_length_in_samples(_h->v));
}

int VorbisDecoder::read_stereo(float* out, int frames) {
  if (!_h || frames <= 0) return 0;
  if (_channels >= 2) {
    // The last argument counts floats, not frames, while the result counts frames: 512 frames ask
    // for 1024 floats and return at most 512.
    return stb_vorbis_get_samples_float_interleaved(_h->v, 2, out, frames * 2);
  }
  // Mono: decode into the first half, then spread to both sides from the back.
  int got = stb_vorbis_get_samples_float_interleaved(_h->v, 1, out, frames);
  // Going backwards keeps unread samples intact. With 3 frames, sample 2 goes to slots 5 and 4,
  // then sample 1 to 3 and 2; going forwards, sample 0 would overwrite slot 1 before it was read.
  for (int i = got - 1; i >= 0; --i) {
    out[2 * i + 1] = out[i];
    out[2 * i] = out[i];
  }
  return got;
}

bool VorbisDecoder::seek(std::int64_t frame) {
  // The seek takes an unsigned position, so a frame outside that range is refused here rather than
  // cut down to a different one.
  if (!_h || frame < 0 || frame > std::numeric_limits<unsigned>::max()) return false;
  return stb_vorbis_seek(_h->v, static_cast<unsigned>(frame)) != 0;
}

bool VorbisDecoder::rewind() { return _h && stb_vorbis_seek_start(_h->v) != 0; }

}  // namespace zel::audio_detail
