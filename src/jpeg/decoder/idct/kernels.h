// The inverse DCT kernels by name, for the files that define them, the kernel table that
// holds them and the tests that hold them to each other. The decoder reaches them only through
// the table (idct.h).
//
// Every kernel dequantises with the component's multipliers, transforms columns then rows in
// 32-bit arithmetic that wraps, and maps each result x (sample - 128) through C[x & 1023], C
// being the range-limit centre, so that damaged data can never index outside the table.
#pragma once

#include <cstdint>

#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {

// Accurate integer kernels (13-bit fixed point; plain multipliers).
void idctIslow(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
               uint32_t col);
void idct4x4(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct2x2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct1x1(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);

// Pruned AAN kernels (AAN-scaled multipliers): 3x3 at 3/8, and 2x2, 2x1 and 1x1.
void idct8to3(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
              uint32_t col);
void idct4to1(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
              uint32_t col);
void idct4to1Chroma(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                    uint32_t col);
void idct8to1(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
              uint32_t col);

// Rectangular accurate kernels for per-component block sizes (width x height).
void idct8x4(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct4x8(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct4x2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct2x4(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct2x1(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);
void idct1x2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
             uint32_t col);

// The accurate 8x8 kernel in AVX2 lanes, with the same results; only where cpuHasAvx2(). The
// second form maps samples as the plain range table does, whatever `range` holds.
void idctIslowAvx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                   uint32_t col);
void idctIslowAvx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                             uint8_t** rows, uint32_t col);
// The same for blocks whose coefficients outside the top-left 4x4 are all zero.
void idctIslowAvx2TopLeft(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                          uint8_t** rows, uint32_t col);
void idctIslowAvx2TopLeftPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                    uint8_t** rows, uint32_t col);

// The reduced 4x4, 2x2, 8x4, 4x8 and 4x2 kernels in 32-bit lanes, with the same results: in the
// compiler's vector types for any processor, and built for AVX2 (only where cpuHasAvx2()). The
// PlainRange forms map samples as the plain range table does, whatever `range` holds.
void idct4x4Lanes(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                  uint32_t col);
void idct4x4LanesPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                            uint8_t** rows, uint32_t col);
void idct2x2Lanes(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                  uint32_t col);
void idct2x2LanesPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                            uint8_t** rows, uint32_t col);
void idct8x4Lanes(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                  uint32_t col);
void idct8x4LanesPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                            uint8_t** rows, uint32_t col);
void idct8x4Avx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                 uint32_t col);
void idct8x4Avx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                           uint8_t** rows, uint32_t col);
void idct4x8Lanes(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                  uint32_t col);
void idct4x8LanesPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                            uint8_t** rows, uint32_t col);
void idct4x8Avx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                 uint32_t col);
void idct4x8Avx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                           uint8_t** rows, uint32_t col);
void idct4x2Lanes(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                  uint32_t col);
void idct4x2LanesPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                            uint8_t** rows, uint32_t col);
void idct4x2Avx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                 uint32_t col);
void idct4x2Avx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                           uint8_t** rows, uint32_t col);
void idct4x4Avx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                 uint32_t col);
void idct4x4Avx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                           uint8_t** rows, uint32_t col);
void idct2x2Avx2(const uint8_t* range, const int32_t* mult, const int16_t* coef, uint8_t** rows,
                 uint32_t col);
void idct2x2Avx2PlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                           uint8_t** rows, uint32_t col);

// The reduced kernels in 16-bit multiply-adds with the same results, for blocks whose values stay
// small enough (the others take the 32-bit lane kernels); only where cpuHasAvx2().
void idct4x4Avx2Narrow(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                       uint8_t** rows, uint32_t col);
void idct4x4Avx2NarrowPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col);
void idct8x4Avx2Narrow(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                       uint8_t** rows, uint32_t col);
void idct8x4Avx2NarrowPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col);
void idct2x2Avx2Narrow(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                       uint8_t** rows, uint32_t col);
void idct2x2Avx2NarrowPlainRange(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col);

}  // namespace yav::jpeg
