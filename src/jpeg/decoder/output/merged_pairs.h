// Pixel pairs of a halved-across YCbCr row group, the inner loop of the merged writers, and
// pixels of full-resolution YCbCr rows, the inner loop of their row writers: each as a plain
// loop and as a vector kernel in 16-bit lanes that gives the same bytes.
#pragma once

#include <cstdint>

namespace yav::jpeg {

enum class PairFormat { Rgba, Bgra, Rgb565 };

// Pair i covers luma samples 2i and 2i + 1 of each of `rows` (1 or 2) rows and chroma sample
// i; its pixels go to out[r] at pixel 2i, packed. The range table is the plain clamp.
template <PairFormat kFormat>
void mergePairsPlain(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                     const uint8_t* cr, uint8_t* const* out, uint32_t pairs);

// The same for the leading pairs in whole steps of the fastest kernel; answers the pairs
// written.
template <PairFormat kFormat>
uint32_t mergePairsVector(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* const* out, uint32_t pairs);

// The kernels it chooses from: eight pairs a step, and sixteen only where cpuHasAvx2().
template <PairFormat kFormat>
uint32_t mergePairsEight(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                         const uint8_t* cr, uint8_t* const* out, uint32_t pairs);
template <PairFormat kFormat>
uint32_t mergePairsAvx2(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                        const uint8_t* cr, uint8_t* const* out, uint32_t pairs);

// Pixel i from y[i], cb[i] and cr[i], packed at pixel i of `out`. The range table is the plain
// clamp.
template <PairFormat kFormat>
void convertPixelsPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                        uint32_t count);

// The same for the leading pixels in whole steps of the fastest kernel; answers the pixels
// written.
template <PairFormat kFormat>
uint32_t convertPixelsVector(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                             uint32_t count);

// The kernels it chooses from: eight pixels a step, and sixteen only where cpuHasAvx2().
template <PairFormat kFormat>
uint32_t convertPixelsEight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                            uint32_t count);
template <PairFormat kFormat>
uint32_t convertPixelsAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                           uint32_t count);

// Gray rows: pixel i from the sample g[i] as r = g = b, packed; and the same for the leading
// pixels in whole steps of the fastest kernel, or of the ones it chooses from.
template <PairFormat kFormat>
void grayPixelsPlain(const uint8_t* g, uint8_t* out, uint32_t count);
template <PairFormat kFormat>
uint32_t grayPixelsVector(const uint8_t* g, uint8_t* out, uint32_t count);
template <PairFormat kFormat>
uint32_t grayPixelsEight(const uint8_t* g, uint8_t* out, uint32_t count);
template <PairFormat kFormat>
uint32_t grayPixelsAvx2(const uint8_t* g, uint8_t* out, uint32_t count);

}  // namespace yav::jpeg
