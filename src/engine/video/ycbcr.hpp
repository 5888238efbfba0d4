#pragma once
// Y'CbCr pictures to RGBA: the planes a Theora decoder gives (8 bits, any row stride, chroma at
// full, half-width or half-width-and-height resolution) turned into tightly packed RGBA rows.
//
// Theora codes its pictures in the ITU-R BT.601 matrix with video range: Y' from 16 (black) to
// 235 (white), Cb and Cr from 16 to 240 around 128. Both colour spaces a Theora header can name
// (Rec. 470M and Rec. 470BG) share that matrix and range, and an unspecified one is taken the
// same way; values outside the range are clamped. Each chroma sample covers the luma samples
// it was decimated from (2 x 2 for 4:2:0, 2 x 1 for 4:2:2).
#include <cstddef>
#include <cstdint>

namespace zel {

enum class ChromaLayout { yuv420, yuv422, yuv444 };

struct YCbCrPlane {
  const std::uint8_t* data = nullptr;  // the plane's first row
  std::ptrdiff_t stride = 0;           // bytes from one row to the next (may be negative)
};

// Converts the picture at (x, y), w x h luma samples, of planes[0] (Y'), [1] (Cb) and [2] (Cr)
// into `out` (w x h x 4 bytes, alpha 255, top row first). The chroma planes are addressed in
// the same frame coordinates, decimated by the layout.
void ycbcr_to_rgba(const YCbCrPlane planes[3], ChromaLayout layout, int x, int y, int w, int h, std::uint8_t* out);

}  // namespace zel
