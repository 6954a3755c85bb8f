// Whole lines of pixels in and out of working words: one reader per source format, one
// writer per destination format. The unrotated writers and the row wideners work on runs
// of pixels in vector registers; each has a plain twin that gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/tap_stepper.h"
#include "scaler/pixels.h"

namespace yav::scaler {

// n working words of pixels 0..n-1 of a row.
using RowWidener = void (*)(const uint8_t* row, int64_t n, uint32_t* out);
// n sums of the working words of pixels 0..n-1 of two rows.
using RowPairWidener = void (*)(const uint8_t* rowA, const uint8_t* rowB, int64_t n, uint32_t* out);

struct SourceReader {
  size_t bytesPerPixel;
  RowWidener widenRow;
  RowPairWidener widenRowPair;
  // For each of n destination columns, the sum of the working words at its two taps in
  // each of the two rows.
  void (*quadSums)(const uint8_t* rowA, const uint8_t* rowB, TapStepper a, TapStepper b, int64_t n,
                   uint32_t* out);
  // For each of n destination columns, the working word at its tap.
  void (*pick)(const uint8_t* row, TapStepper tap, int64_t n, uint32_t* out);
  // n same-size words (r, g, b and the alpha, 255 when the format has none).
  void (*readRgba)(const uint8_t* row, int64_t n, uint32_t* out);
};

// Stores n working words as pixels of destination row `row` of the unrotated image. A
// word holds sums of 2^shift samples per channel, divided back with truncation; alpha is
// 255.
using WordWriter = void (*)(const uint32_t* line, int64_t n, const Placement& place, int64_t row,
                            int shift);
// Stores n same-size words as pixels firstCol.. of row `row`, alpha included.
using RgbaWriter = void (*)(const uint32_t* line, int64_t n, const Placement& place, int64_t row,
                            int64_t firstCol);

// The shrinking four-sample scaler between two pixels of one 4-byte format, unrotated,
// works on bytes: each byte is a channel, summed down two rows and across two taps and
// divided by 4, and the alpha byte becomes 255.
struct SameFormatShrink {
  // out[k] = rowA[k] + rowB[k] for the `bytes` bytes of two rows.
  void (*sumRows)(const uint8_t* rowA, const uint8_t* rowB, int64_t bytes, uint16_t* out);
  // n pixels: byte k of pixel j from the byte sums of the source pixels taps[2j] and
  // taps[2j + 1]; byte alphaByte is 255.
  void (*averageTaps)(const uint16_t* sums, const uint32_t* taps, int64_t n, int alphaByte,
                      uint8_t* out);
};

// The vector form, which holds for any byte order, and its plain twin.
const SameFormatShrink& sameFormatShrink();
const SameFormatShrink& plainSameFormatShrink();

// All take a slot of formatSlot().
const SourceReader& sourceReader(int slot);
// Pixel by pixel along any rotated path.
WordWriter pathWordWriter(int slot);
// Only for a placement that steps +1 pixel per column (rotation 0).
WordWriter rowWordWriter(int slot);
RgbaWriter rgbaWriter(int slot);
// The plain twins of sourceReader(slot).widenRow and .widenRowPair.
RowWidener plainRowWidener(int slot);
RowPairWidener plainRowPairWidener(int slot);

// Working words of sums of four (or one) samples.
inline constexpr int kSumOfFourShift = 2;
inline constexpr int kSingleSampleShift = 0;

}  // namespace yav::scaler
