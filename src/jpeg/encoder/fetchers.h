// Input fetchers: one MCU row of the caller's pixels into the encoder's sample rows, one
// 8-bit plane per component at the component's resolution, extended to whole blocks.
#pragma once

#include <cstdint>

#include "yavcoder/yav_jpeg_encoder.h"

namespace yav::enc {

using Fetcher = uint32_t (*)(OlkJpegEncInfo*);

// The fetcher of the context's input format, or null when the format is unknown or the
// context's component layout is one that this fetcher cannot fill.
Fetcher fetcherFor(const OlkJpegEncInfo& info);

// The rows that one pair of pixel rows fills: two luma rows and a row of each chroma.
struct RowPairOut {
  uint8_t* y0;
  uint8_t* y1;
  uint8_t* cb;
  uint8_t* cr;
};

// A pair of rows of RGBA (bgr: BGRA) pixels, width of them, to luma and to chroma from the
// top-left pixel of each 2x2 block; s1 is null when the second row is missing. The plain
// twin, and the same in vector steps where the processor has them.
void rowPairToYcc4Plain(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                        uint32_t width);
void rowPairToYcc4(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                   uint32_t width);
#if defined(__x86_64__)
// Vector steps over both rows (s1 not null) from pixel `from` on, 16 (SSE2) or 32 (AVX2,
// only where cpuHasAvx2()) pixels each; return the pixels done.
uint32_t rowPairToYcc4Sse2(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                           uint32_t from, uint32_t width);
uint32_t rowPairToYcc4Avx2(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                           uint32_t width);
#endif

// RGB to YCbCr, JFIF equations in 12-bit fixed point, floored, no clamping needed.
struct Ycc {
  uint8_t y, cb, cr;
};
constexpr uint8_t lumaOf(int r, int g, int b) {
  return static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12);
}
constexpr Ycc yccOf(int r, int g, int b) {
  return {lumaOf(r, g, b), static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128),
          static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128)};
}

// RGB565 widened to 8 bits per channel with half a step added.
struct Rgb {
  int r, g, b;
};
constexpr Rgb widen565(uint16_t p) {
  return {((p & 0xF800) >> 8) + 4, ((p & 0x07E0) >> 3) + 2, ((p << 3) & 0xFF) + 4};
}

}  // namespace yav::enc
