// The RGB scalers between the packed formats RGB565, RGB888, ARGB8888, RGBA8888 and
// BGRA8888, with rotation by quarter turns: four-sample and one-sample resampling and the
// same-size converter.
#pragma once

#include <cstdint>

#include "runtime/status.h"

namespace yav::scaler {

// Sizes in pixels, strides in pixels. dstWidth x dstHeight is the scaled image before
// rotation (0, 90, 180 or 270 degrees clockwise).
struct RgbJob {
  const uint8_t* src = nullptr;
  int64_t srcWidth = 0;
  int64_t srcHeight = 0;
  int64_t srcStride = 0;
  int srcFormat = 0;
  uint8_t* dst = nullptr;
  int64_t dstWidth = 0;
  int64_t dstHeight = 0;
  int64_t dstStride = 0;
  int dstFormat = 0;
  int rotation = 0;
};

// Every worker checks the job first and writes nothing when it refuses it: a null
// pointer, a size of 0 or less, a stride narrower than its row, an unsupported format or
// rotation, or a buffer extent that no address range can hold.

// Four samples per destination pixel, at the quarter points of the area it covers, summed
// and divided by 4. shrinkFourSample refuses a job that keeps both sizes.
Status shrinkFourSample(const RgbJob& job);
Status enlargeFourSample(const RgbJob& job);

// One sample per destination pixel, the one under its centre.
Status shrinkOneSample(const RgbJob& job);
Status enlargeOneSample(const RgbJob& job);

// Same sizes: converts the format and rotates; keeps the source alpha when both formats
// carry one.
Status convertSameSize(const RgbJob& job);

enum class Sampling { FourSample, OneSample };

// The choice of the per-format entries: the shrinking worker when both axes shrink
// strictly, the converter when both sizes are kept, the enlarging worker otherwise.
Status resizeRgb(Sampling sampling, const RgbJob& job);

}  // namespace yav::scaler
