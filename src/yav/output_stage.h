// The decoders' last step: RGB565 samples to the output depth and alpha
// layout that a stream's header asks for.
#ifndef YAV_YAV_OUTPUT_STAGE_H_
#define YAV_YAV_OUTPUT_STAGE_H_

#include <cstddef>
#include <cstdint>

namespace yav {

struct OutputRequest {
  bool byteSwap = false;      // samples are read big-endian
  bool planarAlpha = false;   // alpha follows the image as a plane
  bool alphaPresent = false;  // an alpha buffer is given
  int depth = 16;             // 16, 24 or 32; others write nothing
  int width = 0;
  int height = 0;
};

// Bytes the request writes into out; false when they do not fit size_t.
[[nodiscard]] bool outputSize(const OutputRequest& request, size_t& bytes);

// pixels: width x height samples, not overlapping out, except at depth 16
// without alpha, where out holds the samples and pixels is not read.
// alpha: one byte a pixel, rows of width rounded up to even; read only at
// depths 16 and 24 with alphaPresent.
void writeOutput(const OutputRequest& request, uint8_t* out, const uint8_t* pixels,
                 const uint8_t* alpha);

}  // namespace yav

#endif  // YAV_YAV_OUTPUT_STAGE_H_
