// The forward DCT in AVX2: two blocks at once, one in each 128-bit half. Built with AVX2
// enabled and called only when the processor has it.
#include "jpeg/encoder/forward_dct.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace yav::enc {

#include "jpeg/encoder/forward_dct_lanes.inc"

namespace {

// The AVX2 unpacks interleave within each 128-bit half and never across, so a transpose built from
// them turns two separate 8x8 blocks at once.
inline __m256i lo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i hi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i lo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i hi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i lo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i hi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }

// The cast leaves the upper half undefined until the insert fills it.
inline __m256i halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Vector operations that forwardDctLanes is instantiated with. Block a stays in the low eight
// lanes and block b in the high eight from load to store.
struct Avx2Lanes {
  using V = int16_t __attribute__((vector_size(32)));
  using U = uint16_t __attribute__((vector_size(32)));

  // Signed high half of each 16 x 16 bit product, so a * b / 65536 floored.
  static V mulHigh(V a, V b) {
    return reinterpret_cast<V>(
        _mm256_mulhi_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  }
  static V mulHighUnsigned(V a, V b) {
    return reinterpret_cast<V>(
        _mm256_mulhi_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  }
  // Reads exactly 8 bytes per block, so nothing beyond the block's last column is touched. The two
  // groups are joined before widening, which puts a's samples in lanes 0 to 7 and b's in 8 to 15.
  static V loadRow(const DctBlock& a, const DctBlock& b, int r) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.rows[r] + a.col));
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b.rows[r] + b.col));
    return reinterpret_cast<V>(_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(low, high)));
  }
  // Each half gets its own block's reciprocals, so the two blocks may use different quantisation
  // tables.
  static V loadRecip(const DctBlock& a, const DctBlock& b, int k) {
    return reinterpret_cast<V>(
        halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.recip16 + 8 * k)),
               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.recip16 + 8 * k))));
  }
  // When a and b are the same block both stores write equal values to the same place, which is
  // harmless.
  static void storeRow(const DctBlock& a, const DctBlock& b, int k, V v) {
    const __m256i w = reinterpret_cast<__m256i>(v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.out + 8 * k), _mm256_castsi256_si128(w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.out + 8 * k), _mm256_extracti128_si256(w, 1));
  }
  static void transpose(V* m) {
    transposeHalves<V, __m256i, lo16, hi16, lo32, hi32, lo64, hi64>(m);
  }
};

}  // namespace

void forwardDctPairAvx2(const DctBlock& a, const DctBlock& b) { forwardDctLanes<Avx2Lanes>(a, b); }

}  // namespace yav::enc

#endif
