// Pixel pairs of the merged writers. The vector kernel computes each chroma sample's three
// colour terms in 32-bit lanes, exactly as the plain loop does, and adds them to the luma in
// 16-bit lanes, where the clamp to 0..255 is the range table's.
#include "jpeg/decoder/output/merged_pairs.h"

#include <cstring>

namespace yav::jpeg {

namespace {

inline int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

template <PairFormat kFormat>
inline void putPixel(uint8_t* row, uint32_t j, int32_t r, int32_t g, int32_t b) {
  if constexpr (kFormat == PairFormat::Rgb565) {
    const uint32_t v = (uint32_t(r >> 3) << 11) | (uint32_t(g >> 2) << 5) | uint32_t(b >> 3);
    row[2 * j] = static_cast<uint8_t>(v);
    row[2 * j + 1] = static_cast<uint8_t>(v >> 8);
  } else {
    uint8_t* at = row + 4 * j;
    at[kFormat == PairFormat::Rgba ? 0 : 2] = static_cast<uint8_t>(r);
    at[1] = static_cast<uint8_t>(g);
    at[kFormat == PairFormat::Rgba ? 2 : 0] = static_cast<uint8_t>(b);
    at[3] = 255;
  }
}

}  // namespace

template <PairFormat kFormat>
void mergePairsPlain(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                     const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
  for (uint32_t i = 0; i < pairs; ++i) {
    const int32_t u = cb[i] - 128, v = cr[i] - 128;
    const int32_t tr = (91881 * v) >> 16, tg = (-22554 * u - 46802 * v) >> 16,
                  tb = (116130 * u) >> 16;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t k = 2 * i; k < 2 * i + 2; ++k) {
        const int32_t y = luma[r][k];
        putPixel<kFormat>(out[r], k, clamp255(y + tr), clamp255(y + tg), clamp255(y + tb));
      }
  }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

namespace {

typedef uint8_t U8x8 __attribute__((vector_size(8)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef int16_t I16x8 __attribute__((vector_size(16)));
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef int32_t I32x8 __attribute__((vector_size(32)));

inline I16x8 clampLanes(I16x8 v) {
  v &= ~(v < 0);
  const I16x8 high = v > 255;
  return (v & ~high) | (high & 255);
}

template <PairFormat kFormat>
inline void storeSixteen(uint8_t* at, I16x8 r, I16x8 g, I16x8 b) {
  if constexpr (kFormat == PairFormat::Rgb565) {
    const U16x8 v = (U16x8(r >> 3) << 11) | (U16x8(g >> 2) << 5) | U16x8(b >> 3);
    std::memcpy(at, &v, sizeof v);
  } else {
    const I16x8 first = kFormat == PairFormat::Rgba ? r : b;
    const I16x8 third = kFormat == PairFormat::Rgba ? b : r;
    const U16x8 low = U16x8(first) | (U16x8(g) << 8);
    const U16x8 high = U16x8(third) | 0xFF00;
    const U16x8 a = __builtin_shufflevector(low, high, 0, 8, 1, 9, 2, 10, 3, 11);
    const U16x8 c = __builtin_shufflevector(low, high, 4, 12, 5, 13, 6, 14, 7, 15);
    std::memcpy(at, &a, sizeof a);
    std::memcpy(at + 16, &c, sizeof c);
  }
}

}  // namespace

template <PairFormat kFormat>
uint32_t mergePairsVector(const uint8_t* const* luma, uint32_t rows, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* const* out, uint32_t pairs) {
  constexpr uint32_t kBytes = kFormat == PairFormat::Rgb565 ? 2 : 4;
  uint32_t i = 0;
  for (; i + 8 <= pairs; i += 8) {
    U8x8 cb8, cr8;
    std::memcpy(&cb8, cb + i, 8);
    std::memcpy(&cr8, cr + i, 8);
    const I32x8 u = __builtin_convertvector(cb8, I32x8) - 128;
    const I32x8 v = __builtin_convertvector(cr8, I32x8) - 128;
    const I16x8 tr = __builtin_convertvector((91881 * v) >> 16, I16x8);
    const I16x8 tg = __builtin_convertvector((-22554 * u - 46802 * v) >> 16, I16x8);
    const I16x8 tb = __builtin_convertvector((116130 * u) >> 16, I16x8);
    // Each term serves the two pixels of its pair.
    const I16x8 trLow = __builtin_shufflevector(tr, tr, 0, 0, 1, 1, 2, 2, 3, 3);
    const I16x8 tgLow = __builtin_shufflevector(tg, tg, 0, 0, 1, 1, 2, 2, 3, 3);
    const I16x8 tbLow = __builtin_shufflevector(tb, tb, 0, 0, 1, 1, 2, 2, 3, 3);
    const I16x8 trHigh = __builtin_shufflevector(tr, tr, 4, 4, 5, 5, 6, 6, 7, 7);
    const I16x8 tgHigh = __builtin_shufflevector(tg, tg, 4, 4, 5, 5, 6, 6, 7, 7);
    const I16x8 tbHigh = __builtin_shufflevector(tb, tb, 4, 4, 5, 5, 6, 6, 7, 7);
    for (uint32_t r = 0; r < rows; ++r) {
      U8x16 y16;
      std::memcpy(&y16, luma[r] + 2 * i, 16);
      const I16x8 yLow =
          __builtin_convertvector(__builtin_shufflevector(y16, y16, 0, 1, 2, 3, 4, 5, 6, 7), I16x8);
      const I16x8 yHigh = __builtin_convertvector(
          __builtin_shufflevector(y16, y16, 8, 9, 10, 11, 12, 13, 14, 15), I16x8);
      uint8_t* at = out[r] + 2 * i * kBytes;
      storeSixteen<kFormat>(at, clampLanes(yLow + trLow), clampLanes(yLow + tgLow),
                            clampLanes(yLow + tbLow));
      storeSixteen<kFormat>(at + 8 * kBytes, clampLanes(yHigh + trHigh), clampLanes(yHigh + tgHigh),
                            clampLanes(yHigh + tbHigh));
    }
  }
  return i;
}

#else

template <PairFormat kFormat>
uint32_t mergePairsVector(const uint8_t* const*, uint32_t, const uint8_t*, const uint8_t*,
                          uint8_t* const*, uint32_t) {
  return 0;
}

#endif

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

}  // namespace yav::jpeg
