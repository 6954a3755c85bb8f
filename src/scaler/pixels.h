// The packed pixel formats of the RGB scalers: how a pixel widens into a working word, and
// how red, green, blue and alpha are stored, with a rotated destination that they step
// through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "yavcoder/yav_base.h"

namespace yav::scaler {

// A working word holds red in bits 20-29, green in bits 10-19 and blue in bits 0-9: one
// 8-bit sample per field, or the sum of up to four, which cannot spill into the next.
constexpr uint32_t workingWord(uint32_t r, uint32_t g, uint32_t b) { return r << 20 | g << 10 | b; }

// A same-size line carries one pixel per word as r | g << 8 | b << 16 | a << 24.
constexpr uint32_t rgbaWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

struct Rgb565 {
  static constexpr int kCode = ZIRK_FORMAT_RGB565;
  static constexpr size_t kBytes = 2;
  static uint16_t load(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // Shifts only: the low bits of each channel are zero, so white widens to 248, 252, 248.
  static uint32_t widen(const uint8_t* p) {
    const uint32_t v = load(p);
    return workingWord((v & 0xF800) >> 8, (v & 0x07E0) >> 3, (v << 3) & 0xFF);
  }
  static uint32_t alpha(const uint8_t*) { return 255; }
  static void store(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t) {
    const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    std::memcpy(p, &v, sizeof v);
  }
};

// A format of 8-bit channels at the given byte places; kA < 0 means no alpha byte.
template <int Code, size_t N, int kR, int kG, int kB, int kA>
struct BytePixel {
  static constexpr int kCode = Code;
  static constexpr size_t kBytes = N;
  static constexpr int kRed = kR, kGreen = kG, kBlue = kB, kAlpha = kA;
  static uint32_t widen(const uint8_t* p) { return workingWord(p[kR], p[kG], p[kB]); }
  static uint32_t alpha(const uint8_t* p) {
    if constexpr (kA < 0)
      return 255;
    else
      return p[kA];
  }
  static void store(uint8_t* p, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    p[kR] = static_cast<uint8_t>(r);
    p[kG] = static_cast<uint8_t>(g);
    p[kB] = static_cast<uint8_t>(b);
    if constexpr (kA >= 0) p[kA] = static_cast<uint8_t>(a);
  }
};

using Rgb888 = BytePixel<ZIRK_FORMAT_RGB888, 3, 0, 1, 2, -1>;
using Argb8888 = BytePixel<ZIRK_FORMAT_ARGB8888, 4, 1, 2, 3, 0>;
using Rgba8888 = BytePixel<ZIRK_FORMAT_RGBA8888, 4, 0, 1, 2, 3>;
using Bgra8888 = BytePixel<ZIRK_FORMAT_BGRA8888, 4, 2, 1, 0, 3>;

// The formats in the order of the dispatch tables.
inline constexpr int kFormatCount = 5;

// The place of a format code in the dispatch tables, or -1 for a code the scalers refuse.
constexpr int formatSlot(int code) {
  switch (code) {
    case ZIRK_FORMAT_RGB565:
      return 0;
    case ZIRK_FORMAT_RGB888:
      return 1;
    case ZIRK_FORMAT_ARGB8888:
      return 2;
    case ZIRK_FORMAT_RGBA8888:
      return 3;
    case ZIRK_FORMAT_BGRA8888:
      return 4;
    default:
      return -1;
  }
}

// Where pixel (row i, column j) of the unrotated image lands: at pixel offset
// origin + i rowStep + j colStep from base. Offsets are formed as integers and turned into
// a pointer only for a pixel that is written, so no pointer ever leaves the buffer.
struct Placement {
  uint8_t* base = nullptr;
  size_t bytesPerPixel = 0;
  ptrdiff_t origin = 0;
  ptrdiff_t rowStep = 0;
  ptrdiff_t colStep = 0;

  uint8_t* at(ptrdiff_t offset) const {
    return base + offset * static_cast<ptrdiff_t>(bytesPerPixel);
  }
};

// width x height is the image before rotation; rotation is 0, 90, 180 or 270 degrees
// clockwise; stride is in pixels.
constexpr Placement placeRotated(uint8_t* base, size_t bytesPerPixel, ptrdiff_t width,
                                 ptrdiff_t height, ptrdiff_t stride, int rotation) {
  switch (rotation) {
    case 90:
      return {base, bytesPerPixel, height - 1, -1, stride};
    case 180:
      return {base, bytesPerPixel, (height - 1) * stride + width - 1, -stride, -1};
    case 270:
      return {base, bytesPerPixel, (width - 1) * stride, 1, -stride};
    default:
      return {base, bytesPerPixel, 0, stride, 1};
  }
}

}  // namespace yav::scaler
