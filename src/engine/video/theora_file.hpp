#pragma once
// An Ogg Theora video file: its first Theora stream decoded frame by frame with libtheora, its
// first Vorbis stream offered as a Sound (video_sound.hpp), every other stream skipped.
//
// The file is read into memory once. Opening reads the streams' headers and the last page of
// each, which tells the frame count and the sound's length. Frames then decode strictly in
// order (each Theora frame needs the one before it), numbered from 0 as they come; to_rgba()
// converts the newest one's picture (the header's offset and size inside the coded frame) into
// RGBA with the header's chroma layout (ycbcr.hpp).
//
// Nothing on the way crashes on bad bytes. A missing, unreadable or corrupt file (no Theora
// stream, bad headers, a picture size or frame rate out of range) gives no file (null) and one
// warning line naming it. A Vorbis track whose headers do not read or describe a decoder
// libvorbis cannot set up, or with more than two channels, is left out with one warning line
// and the picture plays alone. A stream damaged
// part way (a lost page of the Theora stream, a packet the decoder refuses) ends at the last
// good frame, with broken() set.
//
// Desktop and Android builds only: the web build leaves this module out.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound.hpp"
#include "engine/video/ycbcr.hpp"

namespace zel {

class TheoraFile {
 public:
  // Pictures larger than this on either side, and frame rates outside 1..MAX_FPS, are refused.
  static constexpr int MAX_SIDE = 4096;
  static constexpr double MAX_FPS = 240.0;

  // A relative path is a packaged path under the project root.
  static std::unique_ptr<TheoraFile> open(std::string_view path);
  static std::unique_ptr<TheoraFile> from_bytes(std::vector<std::uint8_t> bytes, std::string name);
  ~TheoraFile();
  TheoraFile(const TheoraFile&) = delete;
  TheoraFile& operator=(const TheoraFile&) = delete;

  const std::string& name() const { return _name; }
  // The picture's size in pixels.
  int width() const { return _width; }
  int height() const { return _height; }
  double fps() const { return _fps; }
  // Width over height of one pixel (1 when the header leaves it open).
  double pixel_aspect() const { return _pixel_aspect; }
  ChromaLayout chroma() const { return _chroma; }
  // Frames in the stream, from its last page; 0 when that cannot be told.
  std::int64_t frame_count() const { return _frame_count; }
  // The later of the picture's end and the sound's, in seconds; 0 when neither can be told.
  double length_s() const;
  // The Vorbis track, or null.
  const SoundPtr& sound() const { return _sound; }

  // Decodes the next frame; false at the end of the stream or where it breaks (broken()).
  bool next_frame();
  // The newest decoded frame's number, from 0; -1 before the first.
  std::int64_t frame_index() const { return _index; }
  // Whether the newest frame changed the picture (a repeated frame does not).
  bool frame_changed() const { return _changed; }
  bool broken() const { return _broken; }
  bool at_end() const { return _done; }
  // The newest frame's picture as RGBA, width() x height() x 4 bytes, top row first.
  void to_rgba(std::uint8_t* out) const;

 private:
  TheoraFile() = default;
  struct Decoder;
  std::unique_ptr<Decoder> _dec;
  std::string _name;
  std::shared_ptr<const std::vector<std::uint8_t>> _bytes;
  SoundPtr _sound;
  int _width = 0, _height = 0;
  double _fps = 0.0;
  double _pixel_aspect = 1.0;
  ChromaLayout _chroma = ChromaLayout::yuv420;
  std::int64_t _frame_count = 0;
  std::int64_t _index = -1;
  bool _changed = false;
  bool _broken = false;
  bool _done = false;
};

}  // namespace zel
