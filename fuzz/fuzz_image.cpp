// libFuzzer target: any bytes through the image decoder, in both pixel layouts. A picture that
// decodes must lie within the size bounds and hold exactly the pixels its size says; anything
// else must come back as an error value with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/render/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zel::images::Channels;
  for (Channels channels : {Channels::AsStored, Channels::Rgba}) {
    std::string why;
    auto img = zel::images::decode(data, size, &why, channels);
    if (!img) {
      if (why.empty()) std::abort();
      continue;
    }
    bool layout = channels == Channels::Rgba ? img->channels == 4 : img->channels == 3 || img->channels == 4;
    bool bounded = img->width >= 1 && img->height >= 1 && img->width <= zel::images::MAX_SIDE &&
                   img->height <= zel::images::MAX_SIDE &&
                   int64_t(img->width) * img->height <= zel::images::MAX_PIXELS;
    if (!layout || !bounded || img->pixels.size() != size_t(img->width) * size_t(img->height) * size_t(img->channels))
      std::abort();
    // Reads every pixel, so memory the decoder left unwritten or freed would show.
    volatile unsigned sum = 0;
    for (uint8_t v : img->pixels) sum = sum + v;
  }
  return 0;
}
