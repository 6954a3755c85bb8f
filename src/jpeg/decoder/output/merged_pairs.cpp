// Pixel pairs of the merged writers. The vector kernel computes each chroma sample's three
// colour terms in 16-bit lanes, exactly as the plain loop does in 32 bits, and adds them to the
// luma there, where the clamp to 0..255 is the range table's: eight pairs a step here, and
// sixteen in the AVX2 build of the same lanes.
#include "jpeg/decoder/output/merged_pairs.h"

#include <cstring>

#include "runtime/cpu_features.h"

#if defined(__AVX2__)
#include <immintrin.h>  // the lanes' AVX2 form, where the whole build targets AVX2
#endif

namespace yav::jpeg {

namespace {

// Turns YCbCr or gray samples into packed pixels, with plain loops for any count and vector forms
// that answer how many leading pairs or pixels they wrote, so that the caller can finish the rest.
// On little-endian targets the vector forms pick AVX2 or eight lanes by a processor test made
// once; on others they write nothing and answer 0. The plain loops all store through putPixel,
// which expects channels already in 0..255, so each sum of luma and chroma term passes through
// this clamp first.
inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Stores one pixel at index j, two bytes wide for Rgb565 and four otherwise. Nothing is clamped
// here: a green above 255 would spill into the red bits of the 565 word.
template <PairFormat kFormat>
inline void putPixel(uint8_t* row, uint32_t j, int32_t r, int32_t g, int32_t b) {
  if constexpr (kFormat == PairFormat::Rgb565) {
    // Keeps the top 5, 6 and 5 bits: (255, 128, 0) gives 31 << 11 | 32 << 5 | 0 = 0xFC00.
    const uint32_t v = (uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | uint32_t(b >> 3);
    // Storing the low byte first by hand fixes the layout, 0x00 then 0xFC for that pixel, whatever
    // the host's byte order or the row's alignment.
    row[2 * j] = static_cast<uint8_t>(v);
    row[2 * j + 1] = static_cast<uint8_t>(v >> 8);
  } else {
    uint8_t* at = row + 4 * j;
    // Red and blue trade places between the two four-byte formats; green and the opaque alpha stay
    // where they are.
    at[kFormat == PairFormat::Rgba ? 0 : 2] = static_cast<uint8_t>(r);
    at[1] = static_cast<uint8_t>(g);
    at[kFormat == PairFormat::Rgba ? 2 : 0] = static_cast<uint8_t>(b);
    at[3] = 255;
  }
}

}  // namespace

// One set of chroma terms serves two pixels in each row, so four when rows is 2. Only whole pairs
// are written, which leaves the last column of an odd width to the caller.
template <PairFormat kFormat>
void mergePairsPlain(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                     const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
  for (uint32_t i = 0; i < pairs; ++i) {
    const int32_t u = cb[i] - 128, v = cr[i] - 128;
    // The factors are about 1.402, 0.344, 0.714 and 1.772 times 65536, and the shift rounds down,
    // below zero too. With cb = 128 and cr = 255, v is 127, so tr = 178, tg = -91 and tb = 0. The
    // green products are added before their one shift, because shifting each alone could come out
    // one lower.
    const int32_t tr = (91881 * v) >> 16, tg = (-22554 * u - 46802 * v) >> 16,
                  tb = (116130 * u) >> 16;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t k = 2 * i; k < 2 * i + 2; ++k) {
        const int32_t y = luma[r][k];
        // With those terms a luma of 100 gives 278, 9 and 100, stored as 255, 9 and 100.
        putPixel<kFormat>(out[r], k, clamp255(y + tr), clamp255(y + tg), clamp255(y + tb));
      }
  }
}

// Uses the arithmetic of mergePairsPlain with a chroma sample for each pixel. The factors and the
// rounding must stay the same as in the lane kernels, or the vector part of a row and its tail
// would differ in colour.
template <PairFormat kFormat>
void convertPixelsPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                        uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t u = cb[i] - 128, v = cr[i] - 128, l = y[i];
    putPixel<kFormat>(out, i, clamp255(l + ((91881 * v) >> 16)),
                      clamp255(l + ((-22554 * u - 46802 * v) >> 16)),
                      clamp255(l + ((116130 * u) >> 16)));
  }
}

// A sample already lies in 0..255, so no clamp is needed. Rgb565 still drops low bits: 200 becomes
// 25, 50 and 25, the word 0xCE59.
template <PairFormat kFormat>
void grayPixelsPlain(const uint8_t* g, uint8_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) putPixel<kFormat>(out, i, g[i], g[i], g[i]);
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

namespace {

#include "jpeg/decoder/output/merged_pairs_lanes.inc"

}  // namespace

// The answer can be less than pairs, even 0, so the caller must carry on from it and not assume
// that the row is finished.
template <PairFormat kFormat>
uint32_t mergePairsVector(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
#if defined(__x86_64__)
  // Asked at the first call of each instantiation and then only read. The test has to come before
  // the AVX2 kernel is entered, since a processor without those instructions would fault on them.
  static const bool avx2 = cpuHasAvx2();
  if (avx2) return mergePairsAvx2<kFormat>(luma, rows, cb, cr, out, pairs);
#endif
  return mergePairsEight<kFormat>(luma, rows, cb, cr, out, pairs);
}

// Stays at eight lanes whatever the processor offers, so this kernel can be run directly even
// where mergePairsVector would take AVX2.
template <PairFormat kFormat>
uint32_t mergePairsEight(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                         const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
  return mergePairsInLanes<kFormat, 8>(luma, rows, cb, cr, out, pairs);
}

// Chooses as mergePairsVector does, but its count and its answer are in pixels, not pairs.
template <PairFormat kFormat>
uint32_t convertPixelsVector(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                             uint32_t count) {
#if defined(__x86_64__)
  static const bool avx2 = cpuHasAvx2();
  if (avx2) return convertPixelsAvx2<kFormat>(y, cb, cr, out, count);
#endif
  return convertPixelsEight<kFormat>(y, cb, cr, out, count);
}

template <PairFormat kFormat>
uint32_t convertPixelsEight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                            uint32_t count) {
  return convertPixelsInLanes<kFormat, 8>(y, cb, cr, out, count);
}

template <PairFormat kFormat>
uint32_t grayPixelsVector(const uint8_t* g, uint8_t* out, uint32_t count) {
#if defined(__x86_64__)
  static const bool avx2 = cpuHasAvx2();
  if (avx2) return grayPixelsAvx2<kFormat>(g, out, count);
#endif
  return grayPixelsEight<kFormat>(g, out, count);
}

template <PairFormat kFormat>
uint32_t grayPixelsEight(const uint8_t* g, uint8_t* out, uint32_t count) {
  return grayPixelsInLanes<kFormat, 8>(g, out, count);
}

#else

// Where the target is not little-endian the lane code is left out, and 0 tells the caller that its
// own loop has the whole row to write. These bodies let callers and the instantiations below stay
// free of conditions.
template <PairFormat kFormat>
uint32_t grayPixelsVector(const uint8_t*, uint8_t*, uint32_t) {
  return 0;
}

template <PairFormat kFormat>
uint32_t grayPixelsEight(const uint8_t*, uint8_t*, uint32_t) {
  return 0;
}

template <PairFormat kFormat>
uint32_t convertPixelsVector(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t) {
  return 0;
}

template <PairFormat kFormat>
uint32_t convertPixelsEight(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t) {
  return 0;
}

// A merged writer takes 0 pairs as an empty vector range, so its own loop then covers every
// column.
template <PairFormat kFormat>
uint32_t mergePairsVector(const uint8_t* const*, uint32_t, const uint8_t*, const uint8_t*,
                          uint8_t* const*, uint32_t) {
  return 0;
}

template <PairFormat kFormat>
uint32_t mergePairsEight(const uint8_t* const*, uint32_t, const uint8_t*, const uint8_t*,
                         uint8_t* const*, uint32_t) {
  return 0;
}

#endif

// The template bodies are visible only in this file, so each format that other files use must be
// instantiated here or the link fails. A new PairFormat needs an entry in every group below, and
// in the AVX2 file.
template void mergePairsPlain<PairFormat::Rgba>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                const uint8_t*, uint8_t* const*, uint32_t);
template void mergePairsPlain<PairFormat::Bgra>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                const uint8_t*, uint8_t* const*, uint32_t);
template void mergePairsPlain<PairFormat::Rgb565>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                  const uint8_t*, uint8_t* const*, uint32_t);
template uint32_t mergePairsVector<PairFormat::Rgba>(const uint8_t* const*, uint32_t,
                                                     const uint8_t*, const uint8_t*,
                                                     uint8_t* const*, uint32_t);
template uint32_t mergePairsVector<PairFormat::Bgra>(const uint8_t* const*, uint32_t,
                                                     const uint8_t*, const uint8_t*,
                                                     uint8_t* const*, uint32_t);
template uint32_t mergePairsVector<PairFormat::Rgb565>(const uint8_t* const*, uint32_t,
                                                       const uint8_t*, const uint8_t*,
                                                       uint8_t* const*, uint32_t);
template uint32_t mergePairsEight<PairFormat::Rgba>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                    const uint8_t*, uint8_t* const*, uint32_t);
template uint32_t mergePairsEight<PairFormat::Bgra>(const uint8_t* const*, uint32_t, const uint8_t*,
                                                    const uint8_t*, uint8_t* const*, uint32_t);
template uint32_t mergePairsEight<PairFormat::Rgb565>(const uint8_t* const*, uint32_t,
                                                      const uint8_t*, const uint8_t*,
                                                      uint8_t* const*, uint32_t);

// Each macro instantiates the plain, chosen and eight-lane forms for one format; the AVX2 forms
// are instantiated where they are defined.
#define YAV_CONVERT_PIXELS(format)                                                              \
  template void convertPixelsPlain<format>(const uint8_t*, const uint8_t*, const uint8_t*,      \
                                           uint8_t*, uint32_t);                                 \
  template uint32_t convertPixelsVector<format>(const uint8_t*, const uint8_t*, const uint8_t*, \
                                                uint8_t*, uint32_t);                            \
  template uint32_t convertPixelsEight<format>(const uint8_t*, const uint8_t*, const uint8_t*,  \
                                               uint8_t*, uint32_t);
#define YAV_GRAY_PIXELS(format)                                                   \
  template void grayPixelsPlain<format>(const uint8_t*, uint8_t*, uint32_t);      \
  template uint32_t grayPixelsVector<format>(const uint8_t*, uint8_t*, uint32_t); \
  template uint32_t grayPixelsEight<format>(const uint8_t*, uint8_t*, uint32_t);
// The macro bodies carry their own semicolons, so the uses have none.
YAV_GRAY_PIXELS(PairFormat::Rgba)
YAV_GRAY_PIXELS(PairFormat::Bgra)
YAV_GRAY_PIXELS(PairFormat::Rgb565)
#undef YAV_GRAY_PIXELS

YAV_CONVERT_PIXELS(PairFormat::Rgba)
YAV_CONVERT_PIXELS(PairFormat::Bgra)
YAV_CONVERT_PIXELS(PairFormat::Rgb565)
#undef YAV_CONVERT_PIXELS

}  // namespace yav::jpeg
