// Output geometry as pure functions: the produced size, the DCT scale, the resampler's source
// span and the destination cursor for every placement and rotation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/status.h"

namespace yav::jpeg {

// Option word bits used here.
constexpr uint32_t kOptRotateMask = 0xC;
constexpr uint32_t kOptRotate90 = 0x4;
constexpr uint32_t kOptRotate180 = 0x8;
constexpr uint32_t kOptRotate270 = 0xC;
constexpr uint32_t kOptFitMask = 0x700;
constexpr uint32_t kOptFitCenter = 0x000;
constexpr uint32_t kOptFitScaled = 0x100;
constexpr uint32_t kOptFitTopLeft = 0x200;
constexpr uint32_t kOptFitClamp = 0x300;
constexpr uint32_t kOptFitExact = 0x700;
constexpr uint32_t kOptNarrowRange = 0x2000;

struct GeometryInput {
  uint32_t imageWidth = 0, imageHeight = 0;
  int32_t requestWidth = 0, requestHeight = 0;  // the caller's buffer, in pixels
  uint32_t option = 0;
  uint32_t sampleSize = 0;  // 0: none
  uint32_t decodeMode = 0;
  int32_t recordWidth = 0, recordHeight = 0;  // the record's size (EXIF thumbnail decodes)
  bool progressive = false;
  bool multiComponent = false;
  bool rectangle = false;  // a crop or region: scales below 1/8 are resampled from 1/8
};

struct Geometry {
  int32_t reqWidth = 0, reqHeight = 0;        // request after the quarter-turn transposition
  int32_t outputWidth = 0, outputHeight = 0;  // produced picture, unrotated
  uint32_t scaleShift = 0, scaleNum = 1, scaleDenom = 1;
  uint32_t scaledWidth = 0, scaledHeight = 0;
  bool exactScale = false;
  bool perCompIdct = false;
  int32_t srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
  int32_t convWidth = 0, convHeight = 0;
  uint32_t rotation = 0;
  // Samples per block side of the scale's kernels; with per-component kernels the smallest
  // component block, and twice that the largest.
  uint32_t minDctScaledSize = 8, maxDctScaledSize = 8;
  // Quarter points of the first output row in the resampler's source rows.
  uint32_t upscaleX = 0, upscaleY = 0;
};

[[nodiscard]] Status computeGeometry(const GeometryInput& in, Geometry& g);

// Where the converted picture (convWidth x convHeight, unrotated) lands in a packed buffer.
struct Placement {
  ptrdiff_t firstPixel = 0;  // byte offset of the first pixel of the first row
  ptrdiff_t pixelStep = 0;   // pixels (2-byte formats) or bytes (4-byte formats)
  ptrdiff_t rowStep = 0;     // bytes
};

// Packed formats only. Fails unless all four corners of the picture lie inside the buffer of
// bufferWidth x bufferHeight pixels of bpp bytes each.
[[nodiscard]] Status placePacked(const Geometry& g, uint32_t option, int32_t bufferWidth,
                                 int32_t bufferHeight, int bpp, Placement& out);

}  // namespace yav::jpeg
