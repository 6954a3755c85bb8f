// Stored BMP pixels to output pixels: one sample reader per stored depth, one pixel store
// per output format, and the row and line kernels built from them, chosen once per decode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yav::bmp {

struct Rgba {
  uint8_t r, g, b, a;
};

// What a sample reader needs beyond the row: the palette (256 entries of blue, green,
// red, reserved) or the 16-bit masks and their shifts to RGB565 places.
struct PixelContext {
  const uint8_t* palette = nullptr;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  uint32_t redShift = 0, greenShift = 0, blueShift = 0;
};

// Whether a 32-bit image's fourth byte becomes the output alpha, or alpha is always 255.
enum class Alpha { Opaque, FromSource };

// Writes count pixels, the first at place and each next step bytes further.
using RowWriter = void (*)(const uint8_t* row, uint8_t* place, size_t count, ptrdiff_t step,
                           const PixelContext& ctx);
// sums[k] = packed sample at column colA[k] + packed sample at column colB[k].
using PairPacker = void (*)(const uint8_t* row, const uint32_t* colA, const uint32_t* colB,
                            size_t count, uint32_t* sums, const PixelContext& ctx);
// Writes count pixels of a line of four-sample sums.
using LineWriter = void (*)(const uint32_t* line, uint8_t* place, size_t count, ptrdiff_t step);

// Null for a depth or format without a kernel. Depth 8 also serves expanded run-length rows.
RowWriter rowWriterFor(unsigned depth, uint32_t format, Alpha alpha);
PairPacker pairPackerFor(unsigned depth);
// quartered: the sums of 32-bit images, whose bytes were quartered before the addition.
LineWriter lineWriterFor(bool quartered, uint32_t format, Alpha alpha);

// Bytes of one output pixel of a format the decoder writes; 0 for the others.
size_t outputPixelBytes(uint32_t format);

// A pixel step in bytes from the public unit (16-bit units for RGB565, bytes otherwise).
ptrdiff_t byteStep(uint32_t format, int32_t pixelStep);

// The packed working value of one sample, as the pair packers form it.
inline uint32_t packChannels(Rgba p) { return uint32_t{p.r} << 20 | uint32_t{p.g} << 10 | p.b; }
inline uint32_t packQuartered(Rgba p) {
  return uint32_t(p.a >> 2) << 24 | uint32_t(p.r >> 2) << 16 | uint32_t(p.g >> 2) << 8 |
         uint32_t(p.b >> 2);
}

}  // namespace yav::bmp
