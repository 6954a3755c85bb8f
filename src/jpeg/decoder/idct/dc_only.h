// The samples of a block whose AC coefficients are all zero, as the accurate kernels give them,
// so that row decoders can fill such blocks without a kernel call.
#pragma once

#include <cstdint>

#include "jpeg/decoder/idct/kernel_math.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {

// C[((d + 4) >> 3) & 1023] for d = dc x m0, in the kernels' wrapping 32-bit arithmetic. Every
// accurate kernel writes it at each sample of a DC-only block, because only bits 3-12 of d + 4
// reach the table:
//  - 1x1 computes it as written; 2x1 and 1x2 add and subtract a second term that is 0;
//  - 8x8, 4x4 and 2x2 take their zero-column shortcut (4d) and then their flat row,
//    (4d + 16) >> 5, whose bits 0-9 are bits 3-12 of d + 4;
//  - the rows of 8x4 (whose columns give 4d) and of 4x8 (zero-column shortcut, 4d) carry
//    (4d + 16) << 13 to every sample before the shift by 18;
//  - 4x2 carries (d + 4) << 13 and 2x4 (d << 13) + 32768 before the shift by 16.
// Their vector twins give the kernels' samples; a twin that computes the plain clamp is installed
// only where the table given is that clamp.
inline int32_t dcOnlyValue(int16_t dc, int32_t m0) {
  using namespace kernel_math;
  return add(mul(dc, m0), 4) >> 3;
}
inline uint8_t dcOnlySample(const uint8_t* range, int16_t dc, int32_t m0) {
  return kernel_math::clampSample(range, dcOnlyValue(dc, m0));
}

}  // namespace yav::jpeg
