#pragma once
// The Ogg Vorbis decoder behind VorbisSound: stb_vorbis over bytes in memory, compiled into this
// library under our own names (so it is built with our sanitizers and never clashes with the
// system's copy). Internal to the audio module.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zel::audio_detail {

class VorbisDecoder {
 public:
  VorbisDecoder() = default;
  ~VorbisDecoder();
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  // All the decoder's memory comes from one arena of this size: the files of any encoder
  // setting need about 180 to 220 KB, and a damaged setup header that asks for more fails at
  // once instead of allocating and filling hundreds of megabytes.
  static constexpr std::size_t ARENA_BYTES = 1u << 20;

  // Opens the stream over bytes that must outlive the decoder; false (with error() set) when
  // they are not a readable Ogg Vorbis stream.
  bool open(const std::uint8_t* data, std::size_t size);
  int error() const { return _error; }
  int rate() const { return _rate; }
  int channels() const { return _channels; }
  // The stream's sample count from its last page; 0 when it cannot be told.
  std::int64_t length() const;

  // Decodes up to `frames` frames as interleaved stereo floats; a mono stream is copied to both
  // sides. Returns the frames decoded: 0 at the end of the stream or where it is damaged.
  int read_stereo(float* out, int frames);
  // Sample-exact seek; false when the stream cannot seek there.
  bool seek(std::int64_t frame);
  bool rewind();

 private:
  struct Handle;
  Handle* _h = nullptr;
  std::unique_ptr<char[]> _arena;
  int _error = 0;
  int _rate = 0;
  int _channels = 0;
};

}  // namespace zel::audio_detail
