// Picture decoding (PNG, JPEG, WebP, SVG through its rasterised PNG), writing and resizing.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include "core/console.hpp"
#include "core/files.hpp"
#include "engine/render/image.hpp"
#include "image_samples.hpp"
#include "support/test_support.hpp"

namespace zel {
namespace {

// Checks image decoding, writing and resizing by building small pictures with known pixels,
// encoding them in memory and comparing what images::decode returns. The checker picture feeds the
// exact comparisons and the PNG written beside an SVG, while write_cb gathers the stb writers'
// output into a vector that goes straight to the decoder. Samples from test::image_samples pass
// through the same decoder whole and then truncated. The remaining tests call Image's own
// resizing, mip and RGBA conversions on pixels small enough to work out by hand.
Image checker(int w, int h) {
  Image img = Image::make(w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(x * 40);
      p[1] = uint8_t(y * 60);
      p[2] = uint8_t((x + y) % 2 ? 255 : 0);
      p[3] = uint8_t(200 + x);
    }
  return img;
}

// The stb writers may hand over one file in several pieces, so each call appends to the vector
// behind ctx and must not replace what it holds.
void write_cb(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

TEST(Images, LosslessFormatsRoundTripExactly) {
  Image src = checker(5, 3);
  auto png = images::encode_png(src);
  auto from_png = images::decode(png);
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->pixels, src.pixels);

  uint8_t* out = nullptr;
  // A return of 0 means the encoder failed. On success the library owns the buffer in out, so its
  // bytes are copied into webp before WebPFree releases it. The alpha of 200 to 204 matters too:
  // lossless WebP may by default rewrite the colour under fully transparent pixels, which would
  // break the exact comparison.
  size_t n = WebPEncodeLosslessRGBA(src.pixels.data(), src.width, src.height, src.width * 4, &out);
  ASSERT_GT(n, 0u);
  std::vector<uint8_t> webp(out, out + n);
  WebPFree(out);
  auto from_webp = images::decode(webp);
  ASSERT_TRUE(from_webp);
  EXPECT_EQ(from_webp->width, 5);
  EXPECT_EQ(from_webp->pixels, src.pixels);
}

TEST(Images, JpegDecodesCloseToTheSource) {
  Image src = Image::make(16, 16, 3, 0);
  // Only the first of every three bytes is set, giving a uniform (200, 0, 0). With no edges to
  // blur, JPEG's loss stays within the tolerance of 6.
  for (size_t i = 0; i < src.pixels.size(); i += 3) src.pixels[i] = 200;
  std::vector<uint8_t> jpg;
  stbi_write_jpg_to_func(write_cb, &jpg, 16, 16, 3, src.pixels.data(), 95);
  auto img = images::decode(jpg);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->channels, 3);
  EXPECT_NEAR(img->at(8, 8)[0], 200, 6);
  EXPECT_NEAR(img->at(8, 8)[1], 0, 6);
}

TEST(Images, GreyFilesDecodeAsGreyColour) {
  struct Case {
    const char* name;
    int file_channels;
    std::vector<uint8_t> file_pixel;
    std::vector<uint8_t> decoded;
  };
  const Case cases[] = {
      {"grey", 1, {90}, {90, 90, 90}},
      {"grey with alpha", 2, {90, 40}, {90, 90, 90, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file_px;
    for (int i = 0; i < 4; ++i) file_px.insert(file_px.end(), c.file_pixel.begin(), c.file_pixel.end());
    std::vector<uint8_t> png;
    stbi_write_png_to_func(write_cb, &png, 2, 2, c.file_channels, file_px.data(), 2 * c.file_channels);
    auto img = images::decode(png);
    ASSERT_TRUE(img);
    // Grey must be widened while decoding, to 3 channels or 4 with alpha. Left at one channel,
    // to_rgba would read the 90 as coverage and give white with alpha 90.
    EXPECT_EQ(img->channels, int(c.decoded.size()));
    EXPECT_EQ(std::vector<uint8_t>(img->at(1, 1), img->at(1, 1) + img->channels), c.decoded);
    // Uploaded as RGBA it stays grey (not white with a grey alpha).
    Image rgba = img->to_rgba();
    EXPECT_EQ(rgba.at(0, 0)[0], 90);
    EXPECT_EQ(rgba.at(0, 0)[3], c.file_channels == 2 ? 40 : 255);
  }
}

TEST(Images, WellFormedPicturesDecodeToTheirPixels) {
  for (const auto& s : test::image_samples()) {
    SCOPED_TRACE(s.file);
    std::string why;
    auto img = images::decode(s.bytes, &why);
    ASSERT_TRUE(img) << why;
    EXPECT_EQ(img->width, s.expected.width);
    EXPECT_EQ(img->height, s.expected.height);
    // Channel count and buffer size are asserted, not just expected, because the pixel comparison
    // below needs two pictures of the same shape.
    ASSERT_EQ(img->channels, s.expected.channels);
    ASSERT_EQ(img->pixels.size(), s.expected.pixels.size());
    EXPECT_LE(test::largest_difference(*img, s.expected), s.tolerance);
    // Asked for RGBA, the same pixels arrive with opaque alpha where the file has none.
    auto rgba = images::decode(s.bytes.data(), s.bytes.size(), &why, images::Channels::Rgba);
    ASSERT_TRUE(rgba) << why;
    ASSERT_EQ(rgba->channels, 4);
    Image want = s.expected.to_rgba();
    ASSERT_EQ(rgba->pixels.size(), want.pixels.size());
    EXPECT_LE(test::largest_difference(*rgba, want), s.tolerance);
  }
}

TEST(Images, PicturesCutShortAreRefused) {
  for (const auto& s : test::image_samples()) {
    SCOPED_TRACE(s.file);
    // Halfway, and short of the last bytes of the pixel data.
    for (size_t keep : {s.bytes.size() / 2, s.bytes.size() - 20}) {
      // The second value of keep is an unsigned subtraction, so a sample must hold at least 20
      // bytes; a shorter one would wrap and put the end of this range past the buffer.
      std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + long(keep));
      std::string why;
      EXPECT_FALSE(images::decode(cut, &why)) << keep << " of " << s.bytes.size() << " bytes";
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(Images, BadDataAndMissingFilesAreValues) {
  std::string why;
  EXPECT_FALSE(images::decode({}, &why));
  EXPECT_FALSE(images::decode({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 1, 2}, &why));
  EXPECT_FALSE(images::decode({0x89, 'P', 'N', 'G', 1, 2, 3}, &why));
  test::TempDir tmp;
  // Capture starts after the direct decode calls, so the two warnings counted below belong to the
  // two failed loads: the absent file and the undecodable one.
  console::Capture cap;
  EXPECT_FALSE(images::load((tmp / "absent.png").string()));
  auto bad = tmp.write("bad.jpg", "not a picture");
  EXPECT_FALSE(images::load(bad.string()));
  ASSERT_EQ(cap.warnings().size(), 2u);
  EXPECT_TRUE(cap.contains("Image: "));
}

TEST(Images, SvgReadsThePngRasterisedBesideIt) {
  test::TempDir tmp;
  // The SVG holds no shapes or size, so the width of 4 and height of 2 found below can only come
  // from crown.png.
  tmp.write("crown.svg", "<svg/>");
  ASSERT_TRUE(images::save_png(checker(4, 2), (tmp / "crown.png").string()).ok);
  auto img = images::load((tmp / "crown.svg").string());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 4);
  auto tex = Texture::load((tmp / "crown.svg").string());
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->height(), 2);
}

TEST(Images, BilinearResizeMatchesHandValues) {
  Image row = Image::make(2, 1, 1);
  row.pixels = {0, 255};
  Image wide = row.resized_bilinear(4, 1);
  // Sampling is by pixel centres: output x reads source position (x + 0.5) * 2 / 4 - 0.5, giving
  // -0.25, 0.25, 0.75 and 1.25. The outer two clamp to the edge pixels, the inner two give 63.75
  // and 191.25, rounded to 64 and 191.
  EXPECT_EQ(wide.pixels, (std::vector<uint8_t>{0, 64, 191, 255}));
  Image same = row.resized_bilinear(2, 1);
  EXPECT_EQ(same.pixels, row.pixels);
  Image flat = Image::make(8, 8, 3, 77).resized_bilinear(3, 5);
  for (uint8_t v : flat.pixels) EXPECT_EQ(v, 77);
}

TEST(Images, MipChainHalvesToOnePixel) {
  Image img = Image::make(5, 3, 1, 0);
  // The odd width makes alternating indices a checkerboard, so any 2 x 2 block averages 150. The
  // mean of all 15 pixels is about 146.7 (2200 / 15), outside the tolerance checked at the end.
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = i % 2 ? 200 : 100;
  auto chain = img.mip_chain();
  // Sizes halve rounding down but not below 1: 5 x 3, then 2 x 1, then 1 x 1, with the full-size
  // level counted as the first.
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[1].width, 2);
  EXPECT_EQ(chain[1].height, 1);
  EXPECT_EQ(chain[2].width, 1);
  EXPECT_NEAR(chain[2].pixels[0], 150, 2);
}

// A single channel counts as coverage here, unlike a grey file, which decode has already widened
// to colour.
TEST(Images, CoverageMasksBecomeWhiteWithAlpha) {
  Image mask = Image::make(1, 1, 1, 90);
  Image rgba = mask.to_rgba();
  EXPECT_EQ(rgba.pixels, (std::vector<uint8_t>{255, 255, 255, 90}));
}

}  // namespace
}  // namespace zel
