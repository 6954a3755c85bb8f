// RGBA and BGRA rows to YCbCr in AVX2, 32 pixels a step. Built with AVX2 enabled and
// called only when the processor has it; it uses nothing inline from other files.
#include "jpeg/encoder/fetchers.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace yav::enc {
namespace {

// Eight 4-byte pixels to their weighted sums in 32-bit lanes, as in the SSE2 steps.
inline __m256i weigh(__m256i pixels, __m256i c02, __m256i c1) {
  const __m256i bytes02 = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00FF00FF));
  const __m256i bytes13 = _mm256_srli_epi16(pixels, 8);
  return _mm256_add_epi32(_mm256_madd_epi16(bytes02, c02), _mm256_madd_epi16(bytes13, c1));
}

inline __m256i pairOf(int16_t low, int16_t high) {
  return _mm256_set1_epi32(static_cast<int32_t>(
      static_cast<uint16_t>(low) | static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16));
}

inline __m256i load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The packs work within 128-bit halves; this puts 64-bit groups 0, 2, 1, 3 back in order.
constexpr int kOrderHalves = _MM_SHUFFLE(3, 1, 2, 0);

// 32 luma samples from 32 pixels.
inline __m256i luma32(const uint8_t* s, __m256i c02, __m256i c1) {
  __m256i y[4];
  for (int i = 0; i < 4; ++i) y[i] = _mm256_srai_epi32(weigh(load(s + 32 * i), c02, c1), 12);
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(y[0], y[1]), _mm256_packs_epi32(y[2], y[3]));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 16 chroma samples in 16-bit lanes from the even pixels of 32.
inline __m256i chroma16(const __m256i even[2], __m256i c02, __m256i c1) {
  __m256i c[2];
  for (int i = 0; i < 2; ++i)
    c[i] = _mm256_add_epi32(_mm256_srai_epi32(weigh(even[i], c02, c1), 12), _mm256_set1_epi32(128));
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(c[0], c[1]), kOrderHalves);
}

template <bool kBgr>
uint32_t rowPairToYccSteps(const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                           uint32_t width) {
  const int16_t kr = 1225, kg = 2404, kb = 467;
  const __m256i y02 = kBgr ? pairOf(kb, kr) : pairOf(kr, kb), y1 = pairOf(kg, 0);
  const __m256i cb02 = kBgr ? pairOf(2048, -691) : pairOf(-691, 2048), cb1 = pairOf(-1357, 0);
  const __m256i cr02 = kBgr ? pairOf(-333, 2048) : pairOf(2048, -333), cr1 = pairOf(-1715, 0);
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y0 + x), luma32(s0 + 4 * x, y02, y1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.y1 + x), luma32(s1 + 4 * x, y02, y1));
    __m256i even[2];
    for (int i = 0; i < 2; ++i) {
      const __m256 a = _mm256_castsi256_ps(load(s0 + 4 * x + 64 * i));
      const __m256 b = _mm256_castsi256_ps(load(s0 + 4 * x + 64 * i + 32));
      even[i] = _mm256_permute4x64_epi64(
          _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), kOrderHalves);
    }
    const __m256i both = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(chroma16(even, cb02, cb1), chroma16(even, cr02, cr1)), kOrderHalves);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.cb + x / 2), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.cr + x / 2), _mm256_extracti128_si256(both, 1));
  }
  return x;
}

}  // namespace

uint32_t rowPairToYcc4Avx2(bool bgr, const uint8_t* s0, const uint8_t* s1, const RowPairOut& out,
                           uint32_t width) {
  return bgr ? rowPairToYccSteps<true>(s0, s1, out, width)
             : rowPairToYccSteps<false>(s0, s1, out, width);
}

}  // namespace yav::enc

#endif
