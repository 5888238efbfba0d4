#pragma once
// Well-formed pictures of every kind the image decoder takes, each with the pixels it must decode
// to. The PNG files are written chunk by chunk here (so bit depth, palette and interlacing are
// ours to choose); JPEG and WebP come from the libraries' own encoders. The decoding tests check
// them, and the image fuzzer starts from them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/render/image.hpp"

namespace zel::test {

struct ImageSample {
  std::string file;  // a file name for it, extension included ("rgba.png")
  std::vector<uint8_t> bytes;
  Image expected;     // as decoded with the channels the file holds
  int tolerance = 0;  // largest difference allowed in any channel (lossy formats)
};

std::vector<ImageSample> image_samples();

// The largest difference between two images' channel values (laid out alike).
int largest_difference(const Image& a, const Image& b);

// A PNG of only its signature and header chunk, declaring any size.
std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height);

}  // namespace zel::test
