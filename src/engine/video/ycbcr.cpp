#include "engine/video/ycbcr.hpp"

#include <array>

namespace zel {

namespace {

// BT.601 video range in 8.8 fixed point: R = 1.164 (Y' - 16) + 1.596 (Cr - 128), and so on.
struct Tables {
  std::array<int, 256> y{}, r_cr{}, g_cb{}, g_cr{}, b_cb{};
  std::array<std::uint8_t, 1024> clamp{};  // index + 384: 8-bit value clamped to 0..255
  Tables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      r_cr[i] = 409 * (i - 128);
      g_cb[i] = -100 * (i - 128);
      g_cr[i] = -208 * (i - 128);
      b_cb[i] = 516 * (i - 128);
    }
    for (int i = 0; i < 1024; ++i) {
      const int v = i - 384;
      clamp[i] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

inline void put(const Tables& t, int luma, int r, int g, int b, std::uint8_t* px) {
  // (298 * 239 + 516 * 127 + 128) >> 8 stays inside the clamp table's reach on both sides.
  px[0] = t.clamp[((luma + r) >> 8) + 384];
  px[1] = t.clamp[((luma + g) >> 8) + 384];
  px[2] = t.clamp[((luma + b) >> 8) + 384];
  px[3] = 255;
}

}  // namespace

void ycbcr_to_rgba(const YCbCrPlane planes[3], ChromaLayout layout, int x, int y, int w, int h, std::uint8_t* out) {
  const Tables& t = tables();
  const int hs = layout == ChromaLayout::yuv444 ? 0 : 1;
  const int vs = layout == ChromaLayout::yuv420 ? 1 : 0;
  for (int row = 0; row < h; ++row) {
    const int fy = y + row;
    const std::uint8_t* yl = planes[0].data + static_cast<std::ptrdiff_t>(fy) * planes[0].stride;
    const std::uint8_t* cb = planes[1].data + static_cast<std::ptrdiff_t>(fy >> vs) * planes[1].stride;
    const std::uint8_t* cr = planes[2].data + static_cast<std::ptrdiff_t>(fy >> vs) * planes[2].stride;
    std::uint8_t* px = out + static_cast<std::size_t>(row) * static_cast<std::size_t>(w) * 4;
    int col = 0;
    if (hs) {
      // A first sample that shares its chroma with the one left of the picture.
      if (x & 1) {
        const int c = x >> 1;
        put(t, t.y[yl[x]], t.r_cr[cr[c]], t.g_cb[cb[c]] + t.g_cr[cr[c]], t.b_cb[cb[c]], px);
        px += 4;
        col = 1;
      }
      // Then pairs of luma samples with one chroma sample each.
      for (; col + 1 < w; col += 2, px += 8) {
        const int fx = x + col;
        const int c = fx >> 1;
        const int r = t.r_cr[cr[c]], g = t.g_cb[cb[c]] + t.g_cr[cr[c]], b = t.b_cb[cb[c]];
        put(t, t.y[yl[fx]], r, g, b, px);
        put(t, t.y[yl[fx + 1]], r, g, b, px + 4);
      }
      if (col < w) {
        const int fx = x + col;
        const int c = fx >> 1;
        put(t, t.y[yl[fx]], t.r_cr[cr[c]], t.g_cb[cb[c]] + t.g_cr[cr[c]], t.b_cb[cb[c]], px);
      }
    } else {
      for (; col < w; ++col, px += 4) {
        const int fx = x + col;
        put(t, t.y[yl[fx]], t.r_cr[cr[fx]], t.g_cb[cb[fx]] + t.g_cr[cr[fx]], t.b_cb[cb[fx]], px);
      }
    }
  }
}

}  // namespace zel
