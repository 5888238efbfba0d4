#pragma once
// CPU images: decoding (PNG through libpng, JPEG through libjpeg-turbo, WebP through libwebp;
// SVG through the PNG rasterised beside it at build time), PNG writing, bilinear resizing and
// mipmap chains.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/status.hpp"

namespace zel {

// 8-bit image, tightly packed rows, top row first.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;  // 1, 3 or 4
  std::vector<uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  static Image make(int w, int h, int channels, uint8_t fill = 0);
  uint8_t* at(int x, int y) { return pixels.data() + (size_t(y) * width + x) * channels; }
  const uint8_t* at(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * channels; }
  Image to_rgba() const;
  Image resized_bilinear(int w, int h) const;
  // Half-size chain down to 1x1 (box filter); the first level is this image.
  std::vector<Image> mip_chain() const;
};

namespace images {
// The largest picture decoded: each side from 1 to MAX_SIDE pixels, at most MAX_PIXELS in all.
// The size a file declares is checked before anything is allocated for its pixels.
constexpr int MAX_SIDE = 8192;
constexpr int64_t MAX_PIXELS = int64_t(32) << 20;

// How decoded pixels are laid out: as the file holds them (grey as RGB, alpha only when the file
// has it: 3 or 4 channels), or always RGBA (what textures upload), decoded straight into it.
enum class Channels { AsStored, Rgba };

// Decodes PNG, JPEG or WebP, told apart by their signature (never by a file name); any other
// format, a declared size outside the bounds above or data that fails to decode anywhere gives
// std::nullopt with *error set to the reason. Never a partial or empty image.
std::optional<Image> decode(const uint8_t* data, size_t size, std::string* error = nullptr,
                            Channels channels = Channels::AsStored);
std::optional<Image> decode(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// Reads a file and decodes it as above; "x.svg" reads the "x.png" made beside it at build time.
// A missing or undecodable file gives std::nullopt and one warning line naming it.
std::optional<Image> load(const std::string& path);
Status save_png(const Image& img, const std::string& path);
std::vector<uint8_t> encode_png(const Image& img);
}  // namespace images

// A texture: an image (with or without mipmaps) or the colour output of a render target.
// The renderer uploads it once and again whenever version changes.
struct Texture {
  Image image;
  bool mipmaps = true;
  bool filter = true;
  bool repeat = true;
  int render_target = -1;  // >= 0: the colour buffer of that render target
  uint64_t version = 1;
  std::string path;

  int width() const;
  int height() const;
  static std::shared_ptr<Texture> from_image(Image img, bool mipmaps = true);
  static std::shared_ptr<Texture> load(const std::string& path, bool mipmaps = true);
};
using TexturePtr = std::shared_ptr<Texture>;

}  // namespace zel
