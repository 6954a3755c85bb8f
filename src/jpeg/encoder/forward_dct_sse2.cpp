// The forward DCT in SSE2, one block at a time.
#include "jpeg/encoder/forward_dct.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace yav::enc {

#include "jpeg/encoder/forward_dct_lanes.inc"

namespace {

// Interleaves of 16, 32 and 64-bit groups, handed to transposeHalves as template arguments so that
// the shared transpose needs no knowledge of the instruction set.
inline __m128i lo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i hi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i lo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i hi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i lo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i hi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }

// Vector operations for forwardDctLanes with one block in eight lanes. Only the first block
// argument of the loads and the store is used.
struct Sse2Lanes {
  using V = int16_t __attribute__((vector_size(16)));
  using U = uint16_t __attribute__((vector_size(16)));

  static V mulHigh(V a, V b) {
    return reinterpret_cast<V>(
        _mm_mulhi_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
  }
  // Reciprocals can exceed 32767, for example 65536 / 2 = 32768, and a signed multiply would take
  // those as negative.
  static V mulHighUnsigned(V a, V b) {
    return reinterpret_cast<V>(
        _mm_mulhi_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
  }
  static V loadRow(const DctBlock& a, const DctBlock&, int r) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a.rows[r] + a.col));
    // Interleaving with zero bytes widens the samples without sign: 200 stays 200 and does not
    // become -56.
    return reinterpret_cast<V>(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
  }
  static V loadRecip(const DctBlock& a, const DctBlock&, int k) {
    return reinterpret_cast<V>(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.recip16 + 8 * k)));
  }
  static void storeRow(const DctBlock& a, const DctBlock&, int k, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a.out + 8 * k), reinterpret_cast<__m128i>(v));
  }
  static void transpose(V* m) {
    transposeHalves<V, __m128i, lo16, hi16, lo32, hi32, lo64, hi64>(m);
  }
};

}  // namespace

void forwardDctPairSse2(const DctBlock& a, const DctBlock& b) {
  // The block goes in as both arguments because the lanes read only the first, so a real pair
  // takes two runs.
  forwardDctLanes<Sse2Lanes>(a, a);
  if (&a != &b) forwardDctLanes<Sse2Lanes>(b, b);
}

}  // namespace yav::enc

#endif
