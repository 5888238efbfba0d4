/*
 * Produces encoded pictures together with the pixels they stand for. Small formulas give each
 * pixel's colour, and the same formulas feed both the encoder and the expected image, so the two
 * cannot drift apart. PNG files are put together from chunks around a zlib stream, while JPEG and
 * WebP go through their libraries from an Image made by pattern. image_samples gathers the
 * results, leaving the tolerance at 0 for the lossless ones.
 */
#include "image_samples.hpp"

// jpeglib.h needs the standard types declared before it.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace zel::test {

namespace {

constexpr int W = 7, H = 5;  // odd sizes: every interlace pass has pixels, no side fills a block

// Over the 7x5 picture these stay within a byte without wrapping: red runs 20 to 218, green 10 to
// 190, grey 15 to 237.
uint8_t red(int x, int) { return uint8_t(20 + 33 * x); }
uint8_t green(int, int y) { return uint8_t(10 + 45 * y); }
// The one formula that wraps: at (6, 4) it gives 413, stored as 157.
uint8_t blue(int x, int y) { return uint8_t((x * y * 17 + 5) & 0xFF); }
// Lowest at (6, 4), where it is 31, so no pixel is fully transparent.
uint8_t alpha(int x, int y) { return uint8_t(255 - 30 * x - 11 * y); }
uint8_t grey(int x, int y) { return uint8_t(15 + 31 * x + 9 * y); }

// PNG integers go most significant byte first.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers type and data but not the length; hence
// `start` is taken after the length is written. An empty chunk such as IEND still takes 12 bytes.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

std::vector<uint8_t> signature_and_header(uint32_t w, uint32_t h, int depth, int type, bool interlaced) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // The two zeros are the compression and filter methods, for which PNG defines no other value.
  ihdr.insert(ihdr.end(), {uint8_t(depth), uint8_t(type), 0, 0, uint8_t(interlaced ? 1 : 0)});
  chunk(out, "IHDR", ihdr);
  return out;
}

struct PngSpec {
  int depth = 8;
  int type = 2;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA
  bool interlaced = false;
  // Returns whole bytes, as many as depth and type call for (6 for 16-bit RGB), so depths under 8
  // bits cannot be expressed.
  std::function<std::vector<uint8_t>(int x, int y)> pixel;  // the stored bytes of one pixel
  // Three bytes per palette entry, and one alpha per entry from the first on; when empty, the
  // chunk is left out.
  std::vector<uint8_t> palette, transparency;
};

// Rows unfiltered, interlaced in the seven passes of Adam7 when asked.
std::vector<uint8_t> png_file(const PngSpec& spec) {
  struct Pass {
    int x0, y0, dx, dy;
  };
  static const Pass whole[] = {{0, 0, 1, 1}};
  // On 7x5 the passes hold 1, 1, 2, 4, 4, 9 and 14 pixels, 35 in all, so each pixel is written
  // exactly once.
  static const Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<uint8_t> raw;
  auto emit = [&](const Pass* passes, size_t n) {
    for (size_t p = 0; p < n; ++p) {
      const Pass& s = passes[p];
      // Without this, a picture 4 wide would get a stray filter byte from the second pass, which
      // starts at x = 4.
      if (s.x0 >= W || s.y0 >= H) continue;  // an empty pass has no rows at all
      for (int y = s.y0; y < H; y += s.dy) {
        // Each row, in each pass, opens with its filter type; 0 means none.
        raw.push_back(0);
        for (int x = s.x0; x < W; x += s.dx) {
          auto px = spec.pixel(x, y);
          raw.insert(raw.end(), px.begin(), px.end());
        }
      }
    }
  };
  if (spec.interlaced) emit(adam7, 7);
  else emit(whole, 1);
  std::vector<uint8_t> out = signature_and_header(W, H, spec.depth, spec.type, spec.interlaced);
  // PNG requires PLTE before tRNS, and both before IDAT.
  if (!spec.palette.empty()) chunk(out, "PLTE", spec.palette);
  if (!spec.transparency.empty()) chunk(out, "tRNS", spec.transparency);
  // packed_size goes in as the room available and comes back as the bytes used, which the resize
  // then trims to.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9);
  packed.resize(packed_size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

// `pixel` must return exactly `channels` bytes, since they are copied straight into the pixel's
// place.
Image pattern(int w, int h, int channels, const std::function<std::vector<uint8_t>(int, int)>& pixel) {
  Image img = Image::make(w, h, channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto px = pixel(x, y);
      std::copy(px.begin(), px.end(), img.at(x, y));
    }
  return img;
}

std::vector<uint8_t> rgb(int x, int y) { return {red(x, y), green(x, y), blue(x, y)}; }
std::vector<uint8_t> rgba(int x, int y) { return {red(x, y), green(x, y), blue(x, y), alpha(x, y)}; }

// A 16-bit sample off the exact multiple of 257 of its 8-bit value, on the side where keeping only
// the high byte would give the value below.
std::vector<uint8_t> wide(uint8_t v, int x, int y) {
  // For v = 20 at (0, 0) this is 5140 - 90 = 5050, stored as 19 and 186: the high byte alone reads
  // 19, but 5050 / 257 rounds to 20.
  int s = v * 257 + ((x + y) % 2 ? 90 : -90);
  return {uint8_t(s >> 8), uint8_t(s & 0xFF)};
}

// Smooth colours for the lossy encoders, which keep them closely.
constexpr int LW = 32, LH = 24;
// Neighbours differ by 6 at most in a channel, and no value leaves the byte range at 32x24.
std::vector<uint8_t> smooth(int x, int y) { return {uint8_t(40 + 5 * x), uint8_t(60 + 6 * y), uint8_t(150 + 2 * x - 3 * y)}; }

std::vector<uint8_t> jpeg_file(const Image& src, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard handler exits the process on a fatal error, so no failure is returned from here.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates one with malloc and grows it as needed. The pointer
  // and size are final only after jpeg_finish_compress, and the buffer is ours to free.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(src.width);
  c.image_height = JDIMENSION(src.height);
  c.input_components = src.channels;
  c.in_color_space = src.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so it comes after that is set; quality, sampling and progression
  // override its defaults and must follow it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;  // full-resolution colour
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The library's row type is not const, though compression only reads the row. next_scanline is
    // advanced by the write call.
    JSAMPROW row = const_cast<uint8_t*>(src.at(0, int(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

std::vector<uint8_t> webp_file(const Image& src, bool lossless) {
  uint8_t* out = nullptr;
  size_t n = 0;
  int stride = src.width * src.channels;
  // The lossless call expects four channels and the lossy one three, so the caller must pass a
  // matching image. On failure both return 0, which gives an empty vector.
  if (lossless) n = WebPEncodeLosslessRGBA(src.pixels.data(), src.width, src.height, stride, &out);
  else n = WebPEncodeRGB(src.pixels.data(), src.width, src.height, stride, 95, &out);
  std::vector<uint8_t> bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

}  // namespace

// Declares 8-bit RGBA and takes 33 bytes whatever the size, as no pixel data follows.
std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height) {
  return signature_and_header(width, height, 8, 6, false);
}

int largest_difference(const Image& a, const Image& b) {
  int most = 0;
  // Compares only the length both have, so differing sizes go unnoticed here and must be checked
  // apart; two empty images give 0.
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return most;
}

std::vector<ImageSample> image_samples() {
  std::vector<ImageSample> out;
  // Grey files are expected as three equal channels, with alpha as a fourth where the file has it.
  auto grey_rgb = [](int x, int y) { return std::vector<uint8_t>{grey(x, y), grey(x, y), grey(x, y)}; };

  PngSpec g{8, 0, false, [](int x, int y) { return std::vector<uint8_t>{grey(x, y)}; }, {}, {}};
  out.push_back({"grey.png", png_file(g), pattern(W, H, 3, grey_rgb)});

  PngSpec ga{8, 4, false, [](int x, int y) { return std::vector<uint8_t>{grey(x, y), alpha(x, y)}; }, {}, {}};
  out.push_back({"grey_alpha.png", png_file(ga), pattern(W, H, 4, [](int x, int y) {
                   return std::vector<uint8_t>{grey(x, y), grey(x, y), grey(x, y), alpha(x, y)};
                 })});

  out.push_back({"rgb.png", png_file({8, 2, false, rgb, {}, {}}), pattern(W, H, 3, rgb)});
  out.push_back({"rgba.png", png_file({8, 6, false, rgba, {}, {}}), pattern(W, H, 4, rgba)});

  PngSpec deep{16, 2, false, [](int x, int y) {
                 std::vector<uint8_t> px;
                 for (uint8_t v : rgb(x, y)) {
                   auto s = wide(v, x, y);
                   px.insert(px.end(), s.begin(), s.end());
                 }
                 return px;
               }, {}, {}};
  // Expected at 8 bits, so the decoder has to round each 16-bit sample, not cut it.
  out.push_back({"rgb16.png", png_file(deep), pattern(W, H, 3, rgb)});

  // Same pixels as rgba.png, so only the order of storage differs.
  out.push_back({"interlaced.png", png_file({8, 6, true, rgba, {}, {}}), pattern(W, H, 4, rgba)});

  // Six palette entries, the first three with their own alpha.
  static const uint8_t pal[6][4] = {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 200},
                                    {250, 250, 0, 255}, {9, 99, 199, 255}, {77, 66, 55, 255}};
  // The first row alone runs through all six entries: 0 to 5, then 0 again.
  auto index = [](int x, int y) { return uint8_t((x + 2 * y) % 6); };
  PngSpec indexed{8, 3, false, [index](int x, int y) { return std::vector<uint8_t>{index(x, y)}; }, {}, {}};
  for (const auto& e : pal) indexed.palette.insert(indexed.palette.end(), e, e + 3);
  // Entries past the end of tRNS count as opaque, which matches the 255 that the last three hold
  // in `pal`.
  indexed.transparency = {pal[0][3], pal[1][3], pal[2][3]};
  out.push_back({"palette.png", png_file(indexed), pattern(W, H, 4, [index](int x, int y) {
                   const uint8_t* e = pal[index(x, y)];
                   return std::vector<uint8_t>{e[0], e[1], e[2], e[3]};
                 })});

  Image colour = pattern(LW, LH, 3, smooth);
  out.push_back({"baseline.jpg", jpeg_file(colour, false), colour, 6});
  out.push_back({"progressive.jpg", jpeg_file(colour, true), colour, 6});
  Image mono = pattern(LW, LH, 1, [](int x, int y) { return std::vector<uint8_t>{uint8_t(30 + 4 * x + 5 * y)}; });
  // Encoded from one channel but expected as three, hence the second pattern with the same
  // formula.
  out.push_back({"grey.jpg", jpeg_file(mono, false), pattern(LW, LH, 3, [](int x, int y) {
                   uint8_t v = uint8_t(30 + 4 * x + 5 * y);
                   return std::vector<uint8_t>{v, v, v};
                 }), 6});

  // The plain lossless encoder may change the colour under fully transparent pixels; alpha here
  // stays at 31 or more, so an exact match can be asked for.
  Image with_alpha = pattern(W, H, 4, rgba);
  out.push_back({"lossless.webp", webp_file(with_alpha, true), with_alpha});
  // Lossy WebP stores colour at half resolution both ways, whatever the quality, so it takes the
  // smooth picture and not the small one.
  out.push_back({"lossy.webp", webp_file(colour, false), colour, 8});
  return out;
}

}  // namespace zel::test
