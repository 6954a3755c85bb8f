// Colour equations and pixel sinks shared by the row writers and the merged writers.
//
// No rounding term: RGB565 keeps the top bits of each channel, and the YCbCr offsets are
// floored (callers compare with stored pixels that were made the same way).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jpeg/decoder/output/merged_pairs.h"
#include "jpeg/decoder/state/decoder_info.h"

namespace yav::jpeg {

struct Rgb {
  uint8_t r, g, b;
};
struct Ycc {
  uint8_t y, cb, cr;
};

// Clamps through the state's range table (identity part; -256..639 are valid indexes).
inline uint8_t clamp(const uint8_t* rl, int32_t v) { return rl[v]; }

inline Ycc rgbToYcc(Rgb p) {
  const int32_t r = p.r, g = p.g, b = p.b;
  return Ycc{static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12),
             static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128),
             static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128)};
}

inline Rgb yccToRgb(const uint8_t* rl, int32_t y, int32_t cb, int32_t cr) {
  cb -= 128;
  cr -= 128;
  return Rgb{clamp(rl, y + ((91881 * cr) >> 16)), clamp(rl, y + ((-22554 * cb - 46802 * cr) >> 16)),
             clamp(rl, y + ((116130 * cb) >> 16))};
}

// Pixel sinks. Packed sinks store pixel j at the row start + j * pixelStep.
struct Rgb565Sink {
  static void put(uint8_t* row, ptrdiff_t step, uint32_t j, Rgb p) {
    const uint16_t v = static_cast<uint16_t>(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
    uint8_t* at = row + static_cast<ptrdiff_t>(j) * step * 2;
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
  }
};
template <int R, int G, int B, int A>
struct Bytes4Sink {
  static void put(uint8_t* row, ptrdiff_t step, uint32_t j, Rgb p) {
    uint8_t* at = row + static_cast<ptrdiff_t>(j) * step;
    at[R] = p.r;
    at[G] = p.g;
    at[B] = p.b;
    at[A] = 255;
  }
};
using RgbaSink = Bytes4Sink<0, 1, 2, 3>;
using BgraSink = Bytes4Sink<2, 1, 0, 3>;
using ArgbSink = Bytes4Sink<1, 2, 3, 0>;

// The vector kernels' format for a sink, and the natural pixel step (and bytes a pixel) it
// needs.
template <class Sink>
struct PairFormatOf {
  static constexpr bool known = false;
  static constexpr PairFormat format = PairFormat::Rgba;
  static constexpr ptrdiff_t step = 0, bytes = 0;
};
template <>
struct PairFormatOf<RgbaSink> {
  static constexpr bool known = true;
  static constexpr PairFormat format = PairFormat::Rgba;
  static constexpr ptrdiff_t step = 4, bytes = 4;
};
template <>
struct PairFormatOf<BgraSink> {
  static constexpr bool known = true;
  static constexpr PairFormat format = PairFormat::Bgra;
  static constexpr ptrdiff_t step = 4, bytes = 4;
};
template <>
struct PairFormatOf<Rgb565Sink> {
  static constexpr bool known = true;
  static constexpr PairFormat format = PairFormat::Rgb565;
  static constexpr ptrdiff_t step = 1, bytes = 2;
};

// Planar 4:2:0 from `pixel(j)`, the Ycc of pixel j of the row: Y for every pixel; on even rows
// one Cb and one Cr per pixel pair, taken from the pair's first pixel.
template <class Pixel>
inline void writePlanarRow(DecoderInfo& s, uint32_t count, Pixel pixel) {
  const bool chromaRow = (s.rowsWritten & 1) == 0;
  for (uint32_t j = 0; j < count; ++j) {
    const Ycc p = pixel(j);
    s.pOut[j] = p.y;
    if (chromaRow && (j & 1) == 0) {
      s.pOutCb[j >> 1] = p.cb;
      s.pOutCr[j >> 1] = p.cr;
    }
  }
  s.pOut += s.planeStride;
  if (chromaRow) {
    s.pOutCb += (s.planeStride + 1) >> 1;
    s.pOutCr += (s.planeStride + 1) >> 1;
  }
  ++s.rowsWritten;
}

}  // namespace yav::jpeg
