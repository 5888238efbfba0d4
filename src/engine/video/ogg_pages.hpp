#pragma once
// The Ogg pages of a file held in memory, read in order with libogg: the video's own demuxer
// and each voice of its sound track walk the same bytes with one reader each, every reader
// keeping the pages of its own stream and skipping the rest. Internal to the video module.
#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>

namespace zel::video_detail {

class OggPages {
 public:
  // Reads data[from, size); the bytes must outlive the reader.
  OggPages(const std::uint8_t* data, std::size_t size, std::size_t from = 0);
  ~OggPages();
  OggPages(const OggPages&) = delete;
  OggPages& operator=(const OggPages&) = delete;

  // The next whole page whose checksum holds; false once the bytes run out (a page cut short
  // at the end is never returned). Bytes that are no page (damage) are skipped: a stream that
  // lost a page sees the hole in its page numbers (ogg_stream_packetout gives -1).
  bool next(ogg_page& page);

 private:
  ogg_sync_state _sync;
  const std::uint8_t* _data;
  std::size_t _size;
  std::size_t _pos;
};

// The granule position of the last page of stream `serial` in the file, found from its end;
// -1 when the stream has no page with one.
std::int64_t last_granule(const std::uint8_t* data, std::size_t size, int serial);

}  // namespace zel::video_detail
