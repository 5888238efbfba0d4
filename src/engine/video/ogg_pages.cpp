#include "engine/video/ogg_pages.hpp"

#include <algorithm>
#include <cstring>

namespace zel::video_detail {

namespace {
constexpr std::size_t CHUNK = 4096;  // bytes handed to libogg at a time
}

OggPages::OggPages(const std::uint8_t* data, std::size_t size, std::size_t from)
    : _data(data), _size(size), _pos(std::min(from, size)) {
  ogg_sync_init(&_sync);
}

OggPages::~OggPages() { ogg_sync_clear(&_sync); }

bool OggPages::next(ogg_page& page) {
  for (;;) {
    const int r = ogg_sync_pageout(&_sync, &page);
    if (r == 1) return true;
    if (r < 0) continue;  // skipped bytes that were no page
    if (_pos >= _size) return false;
    const std::size_t n = std::min(CHUNK, _size - _pos);
    char* buf = ogg_sync_buffer(&_sync, static_cast<long>(n));
    if (!buf) return false;
    std::memcpy(buf, _data + _pos, n);
    ogg_sync_wrote(&_sync, static_cast<long>(n));
    _pos += n;
  }
}

std::int64_t last_granule(const std::uint8_t* data, std::size_t size, int serial) {
  // Pages are at most 64 KB long: look at the file's end first, then at more of it.
  for (std::size_t window = 1u << 16;; window *= 4) {
    const std::size_t from = size > window ? size - window : 0;
    OggPages pages(data, size, from);
    ogg_page page;
    std::int64_t granule = -1;
    while (pages.next(page)) {
      if (ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) >= 0) granule = ogg_page_granulepos(&page);
    }
    if (granule >= 0 || from == 0) return granule;
  }
}

}  // namespace zel::video_detail
