// The reduced accurate inverse DCTs in 16-bit multiply-adds, for the blocks whose values stay
// small enough for them to be exact; any other block takes the 32-bit lane kernels. Built with
// AVX2 enabled and called only when the processor has it.
//
// Why the results equal the plain kernels': every multiplier is below 8192 and every dequantised
// coefficient and every value between the passes lies in -16384..16383 (else the block goes to
// the 32-bit kernel). Each output of a pass is then a sum of such values times the pass's
// constants plus a rounding term, the constants' magnitudes adding up to at most 86000 a sum
// (2x2: 32768 + 29692 + 10426 + 6967 + 5906), so that no sum, partial or whole, reaches
// 16384 x 86000 + 2^19 < 2^31: the plain kernel's wrapping arithmetic wraps nowhere, and the
// same sums regrouped as pairs of 16-bit products (one multiply-add each) give the same
// integers. Where the plain kernel takes a shortcut for a column or row without AC values (4x4,
// 2x2; 8x4 takes none), its result is the full sum's, which is then (dc << a + r) >> b: in the
// first pass a = b + 2 and r < 2^b, giving the shortcut's dc << 2, in the second r = 16 << a and
// b = a + 5, giving its (dc + 16) >> 5. A column or row that the plain kernel never reads may be
// computed anyway: it enters the guards, and so may only send a block to the other kernel.
#include "jpeg/decoder/idct/dc_only.h"
#include "jpeg/decoder/idct/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

namespace yav::jpeg {

namespace {

inline __m256i pairConst(int16_t a, int16_t b) {
  return _mm256_set1_epi32(static_cast<int>(
      static_cast<uint16_t>(a) | (static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16)));
}

inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// What the guards gather: the multipliers in 16 bits, saturated (0..8191 pass), the bits of each
// product above its 14th, each against its sign (0 for a product in -16384..16383), and the
// values between the passes.
struct Bounds {
  __m256i mult = _mm256_setzero_si256();
  __m256i product = _mm256_setzero_si256();
  __m256i between = _mm256_setzero_si256();

  bool narrow() const {
    const __m256i multHigh = _mm256_srli_epi16(mult, 13);
    return _mm256_testz_si256(product, product) && _mm256_testz_si256(multHigh, multHigh) &&
           (_mm256_movemask_epi8(between) & 0xAAAAAAAA) == 0;
  }
  // Values between the passes, packed to 16 bits with saturation, must lie in -16384..16383:
  // bits 14 and 15 alike.
  void between16(__m256i v) {
    between = _mm256_or_si256(between, _mm256_xor_si256(v, _mm256_add_epi16(v, v)));
  }
};

// The dequantised pairs (a_c, b_c) of two coefficient rows, [a | b] in `raw`, with the
// multipliers of rows a and b: columns 0-3 in the low half, 4-7 in the high half.
[[gnu::always_inline]] inline __m256i dequantisedPairs(__m256i raw, __m256i multA, __m256i multB,
                                                       Bounds& bounds) {
  const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  // [a 0-3, b 0-3 | a 4-7, b 4-7], as the packed multipliers lie.
  const __m256i c = _mm256_permute4x64_epi64(raw, 0xD8);
  const __m256i q = _mm256_packs_epi32(multA, multB);
  bounds.mult = _mm256_or_si256(bounds.mult, q);
  // c * q >> 14, exact while q < 8192, must be 0 or -1.
  const __m256i high = _mm256_mulhi_epi16(c, _mm256_slli_epi16(q, 2));
  bounds.product =
      _mm256_or_si256(bounds.product, _mm256_xor_si256(high, _mm256_srai_epi16(high, 15)));
  return _mm256_shuffle_epi8(_mm256_mullo_epi16(c, q), pairs);
}

inline __m256i rowsAB(const int16_t* coef, int a, int b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(coef + 8 * a)),
                                 load128(coef + 8 * b), 1);
}

// The plain range table's mapping of x & 1023 in 16-bit lanes: 0..255 for x + 128 in 0..255,
// 256..639 (packed to 255 with unsigned saturation), 0 for the rest.
inline __m256i plainRange16(__m256i x) {
  const __m256i w =
      _mm256_and_si256(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(1023));
  return _mm256_andnot_si256(_mm256_cmpgt_epi16(w, _mm256_set1_epi16(639)), w);
}

inline uint8_t plainRangeOne(uint32_t x) {
  const uint32_t w = (x + 128u) & 1023u;
  return static_cast<uint8_t>(w < 256 ? w : (w < 640 ? 255 : 0));
}

inline void store32(uint8_t* at, int v) { std::memcpy(at, &v, sizeof v); }

// The one sample of a block of DC alone, as the plain kernels give it.
template <bool kPlainRange>
inline uint8_t flatSample(const uint8_t* range, const int16_t* coef, const int32_t* m) {
  const uint32_t v = static_cast<uint32_t>(dcOnlyValue(coef[0], m[0]));
  return kPlainRange ? plainRangeOne(v) : range[v & 1023];
}

// The constants of one output of a second pass, for the pairs of columns that rowDots() reads:
// `even` pairs columns (0, 1) | (4, 5), `odd` (2, 3) | (6, 7).
struct RowPairs {
  alignas(32) int16_t even[16];
  alignas(32) int16_t odd[16];
};
constexpr RowPairs rowPairs(const int16_t (&k)[8]) {
  RowPairs r{};
  for (int i = 0; i < 16; i += 2) {
    const int half = i < 8 ? 0 : 4;
    r.even[i] = k[half], r.even[i + 1] = k[half + 1];
    r.odd[i] = k[half + 2], r.odd[i + 1] = k[half + 3];
  }
  return r;
}

// The second pass over rows 0-3 as dot products, output j of a row being the sum over columns c
// of w_c k[j].c, shifted by `shift`. w01 and w23 hold words [row r columns 0-3, row r + 1
// columns 0-3 | columns 4-7 of both] for r = 0 and 2; out[j / 2] holds outputs j (low half) and
// j + 1 (high half) of rows 0, 2, 1, 3 in its lanes.
template <int kOutputs>
[[gnu::always_inline]] inline void rowDots(__m256i w01, __m256i w23, const RowPairs* k, int shift,
                                           __m256i* out) {
  // Column pairs (0,1) (2,3) | (4,5) (6,7), each of rows 0, 2, 1, 3.
  const __m256i lo = _mm256_unpacklo_epi32(w01, w23), hi = _mm256_unpackhi_epi32(w01, w23);
  const __m256i even = _mm256_unpacklo_epi64(lo, hi), odd = _mm256_unpackhi_epi64(lo, hi);
  for (int j = 0; j < kOutputs; j += 2) {
    const __m256i a = _mm256_add_epi32(_mm256_madd_epi16(even, load256(k[j].even)),
                                       _mm256_madd_epi16(odd, load256(k[j].odd)));
    const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(even, load256(k[j + 1].even)),
                                       _mm256_madd_epi16(odd, load256(k[j + 1].odd)));
    const __m256i sum = _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                                         _mm256_permute2x128_si256(a, b, 0x31));
    out[j / 2] = _mm256_srai_epi32(sum, shift);
  }
}

// The second halves of pairs (x, 1), ORed into pairs (x, 0); the 1 of column 0 is 33, so that
// where the first pass takes the 1s as its rounding, column 0 comes out 16 higher: the rounding
// of the second pass.
alignas(32) constexpr int16_t kRounding[16] = {0, 33, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};

// 4x4: columns 0-7 in the lanes of the first pass (column 4 is computed and never read), rows
// 0-3 of the second as dot products with each output's constants. kTailless is for a block
// without values in rows 5-7 (as a decode at 1/2 leaves most): their products are all 0, so
// the sums without them are the same integers, and their multipliers enter no product.
//
// The sample (x - 128) of output j of the 4x4 block: out[j / 2] holds outputs j (low half) and
// j + 1 of rows 0, 2, 1, 3 in its lanes. False when the block must take the 32-bit kernel.
template <bool kTailless>
[[gnu::always_inline]] inline bool transform4x4(const int32_t* m, const int16_t* coef,
                                                __m256i out[2]) {
  Bounds bounds;
  // (dq0, dq2), (dq6, 1), (dq1, dq3), (dq5, dq7); row 4 is never read.
  const __m256i p02 = dequantisedPairs(rowsAB(coef, 0, 2), load256(m), load256(m + 16), bounds);
  const __m256i p13 = dequantisedPairs(rowsAB(coef, 1, 3), load256(m + 8), load256(m + 24), bounds);
  __m256i t10 = _mm256_madd_epi16(p02, pairConst(16384, 15137));
  __m256i t12 = _mm256_madd_epi16(p02, pairConst(16384, -15137));
  __m256i o2 = _mm256_madd_epi16(p13, pairConst(20995, 7373));
  __m256i o0 = _mm256_madd_epi16(p13, pairConst(8697, -17799));
  // The first pass's rounding 2048 from the pairs (dq6, 1): in column 0, 33 of them.
  if constexpr (kTailless) {
    const __m256i rounding = _mm256_setr_epi32(33 * 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048);
    t10 = _mm256_add_epi32(t10, rounding);
    t12 = _mm256_add_epi32(t12, rounding);
  } else {
    const __m256i p61 =
        _mm256_or_si256(dequantisedPairs(_mm256_zextsi128_si256(load128(coef + 48)),
                                         load256(m + 48), _mm256_setzero_si256(), bounds),
                        load256(kRounding));
    const __m256i p57 =
        dequantisedPairs(rowsAB(coef, 5, 7), load256(m + 40), load256(m + 56), bounds);
    t10 = _mm256_add_epi32(t10, _mm256_madd_epi16(p61, pairConst(-6270, 2048)));
    t12 = _mm256_add_epi32(t12, _mm256_madd_epi16(p61, pairConst(6270, 2048)));
    o2 = _mm256_add_epi32(o2, _mm256_madd_epi16(p57, pairConst(-4926, -4176)));
    o0 = _mm256_add_epi32(o0, _mm256_madd_epi16(p57, pairConst(11893, -1730)));
  }
  // Words [row 0 columns 0-3, row 1 columns 0-3 | row 0 columns 4-7, row 1 columns 4-7].
  const __m256i w01 = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(t10, o2), 12),
                                         _mm256_srai_epi32(_mm256_add_epi32(t12, o0), 12));
  const __m256i w23 = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_sub_epi32(t12, o0), 12),
                                         _mm256_srai_epi32(_mm256_sub_epi32(t10, o2), 12));
  bounds.between16(w01);
  bounds.between16(w23);
  if (!bounds.narrow()) return false;
  // Output j of a row: the sum over columns c of w_c k_jc, with k_j4 = 0.
  static constexpr RowPairs kRows[4] = {
      rowPairs({16384, 20995, 15137, 7373, 0, -4926, -6270, -4176}),
      rowPairs({16384, 8697, -15137, -17799, 0, 11893, 6270, -1730}),
      rowPairs({16384, -8697, -15137, 17799, 0, -11893, 6270, 1730}),
      rowPairs({16384, -20995, 15137, -7373, 0, 4926, -6270, 4176})};
  rowDots<4>(w01, w23, kRows, 19, out);
  return true;
}

template <bool kPlainRange>
inline void idct4x4Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef,
                          uint8_t** rows, uint32_t col) {
  // A block of DC alone (row 4 and column 4 are not read, but a value there merely takes the
  // full transform).
  const __m256i tail =
      _mm256_or_si256(rowsAB(coef, 5, 7), _mm256_zextsi128_si256(load128(coef + 48)));
  const bool tailless = _mm256_testz_si256(tail, tail);
  const __m256i acOr = _mm256_or_si256(
      _mm256_and_si256(rowsAB(coef, 0, 2), _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                             -1, -1, -1, -1, -1, -1)),
      rowsAB(coef, 1, 3));
  if (tailless && _mm256_testz_si256(acOr, acOr)) {
    const uint8_t sample = flatSample<kPlainRange>(range, coef, m);
    for (int r = 0; r < 4; ++r) std::memset(rows[r] + col, sample, 4);
    return;
  }
  __m256i out[2];
  if (!(tailless ? transform4x4<true>(m, coef, out) : transform4x4<false>(m, coef, out))) {
    return kPlainRange ? idct4x4Avx2PlainRange(range, m, coef, rows, col)
                       : idct4x4Avx2(range, m, coef, rows, col);
  }
  // Words [output 0 of rows 0 2 1 3, output 2 of them | output 1, output 3].
  const __m256i words = _mm256_packs_epi32(out[0], out[1]);
  if constexpr (kPlainRange) {
    const __m256i bytes = _mm256_packus_epi16(plainRange16(words), plainRange16(words));
    const __m128i all =
        _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    // Bytes [output 0, 2, 1, 3 of rows 0 2 1 3] to rows 0-3 of outputs 0-3.
    const __m128i byRow =
        _mm_shuffle_epi8(all, _mm_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15));
    store32(rows[0] + col, _mm_cvtsi128_si32(byRow));
    store32(rows[1] + col, _mm_extract_epi32(byRow, 1));
    store32(rows[2] + col, _mm_extract_epi32(byRow, 2));
    store32(rows[3] + col, _mm_extract_epi32(byRow, 3));
  } else {
    uint16_t index[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index),
                        _mm256_and_si256(words, _mm256_set1_epi16(1023)));
    static constexpr int kRowOf[4] = {0, 2, 1, 3};
    for (int e = 0; e < 16; ++e) {
      const int within = e % 8, j = 2 * (within / 4) + e / 8;
      rows[kRowOf[within % 4]][col + j] = range[index[e]];
    }
  }
}

// 8x4: columns 0-7 in the lanes of the first pass (the 4-point transform of rows 0-3), rows 0-3
// of the second as dot products with the 8-point transform's constants. The plain kernel takes
// no shortcut.
//
// The sample (x - 128) of output j of the 8x4 block: out[j / 2] holds outputs j (low half) and
// j + 1 of rows 0, 2, 1, 3 in its lanes. False when the block must take the 32-bit kernel.
[[gnu::always_inline]] inline bool transform8x4(const int32_t* m, const int16_t* coef,
                                                __m256i out[4]) {
  Bounds bounds;
  const __m256i p02 = dequantisedPairs(rowsAB(coef, 0, 2), load256(m), load256(m + 16), bounds);
  const __m256i p13 = dequantisedPairs(rowsAB(coef, 1, 3), load256(m + 8), load256(m + 24), bounds);
  const __m256i t10 = _mm256_madd_epi16(p02, pairConst(4, 4));
  const __m256i t12 = _mm256_madd_epi16(p02, pairConst(4, -4));
  const __m256i rounding = _mm256_set1_epi32(1024);
  const __m256i t0 = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(p13, pairConst(10703, 4433)), rounding), 11);
  const __m256i t2 = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(p13, pairConst(4433, -10704)), rounding), 11);
  // Words [row 0 columns 0-3, row 1 columns 0-3 | row 0 columns 4-7, row 1 columns 4-7], column
  // 0 carrying the second pass's rounding.
  const __m256i dcRounding = _mm256_setr_epi16(16, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i w01 = _mm256_add_epi16(
      _mm256_packs_epi32(_mm256_add_epi32(t10, t0), _mm256_add_epi32(t12, t2)), dcRounding);
  const __m256i w23 = _mm256_add_epi16(
      _mm256_packs_epi32(_mm256_sub_epi32(t12, t2), _mm256_sub_epi32(t10, t0)), dcRounding);
  bounds.between16(w01);
  bounds.between16(w23);
  if (!bounds.narrow()) return false;
  static constexpr RowPairs kRows[8] = {
      rowPairs({8192, 11363, 10703, 9633, 8192, 6437, 4433, 2260}),
      rowPairs({8192, 9633, 4433, -2259, -8192, -11362, -10704, -6436}),
      rowPairs({8192, 6437, -4433, -11362, -8192, 2261, 10704, 9633}),
      rowPairs({8192, 2260, -10703, -6436, 8192, 9633, -4433, -11363}),
      rowPairs({8192, -2260, -10703, 6436, 8192, -9633, -4433, 11363}),
      rowPairs({8192, -6437, -4433, 11362, -8192, -2261, 10704, -9633}),
      rowPairs({8192, -9633, 4433, 2259, -8192, 11362, -10704, 6436}),
      rowPairs({8192, -11363, 10703, -9633, 8192, -6437, 4433, -2260})};
  rowDots<8>(w01, w23, kRows, 18, out);
  return true;
}

template <bool kPlainRange>
inline void idct8x4Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef,
                          uint8_t** rows, uint32_t col) {
  // A block of DC alone.
  const __m256i acOr = _mm256_or_si256(
      _mm256_and_si256(load256(coef), _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                        -1, -1, -1, -1, -1)),
      load256(coef + 16));
  if (_mm256_testz_si256(acOr, acOr)) {
    const uint8_t sample = flatSample<kPlainRange>(range, coef, m);
    for (int r = 0; r < 4; ++r) std::memset(rows[r] + col, sample, 8);
    return;
  }
  __m256i out[4];
  if (!transform8x4(m, coef, out)) {
    return kPlainRange ? idct8x4Avx2PlainRange(range, m, coef, rows, col)
                       : idct8x4Avx2(range, m, coef, rows, col);
  }
  // Words [outputs 0 and 2 of rows 0 2 1 3 | outputs 1 and 3], the same of 4, 6 | 5, 7.
  const __m256i low = _mm256_packs_epi32(out[0], out[1]);
  const __m256i high = _mm256_packs_epi32(out[2], out[3]);
  if constexpr (kPlainRange) {
    // Bytes [outputs 0 2 4 6 | 1 3 5 7], each of rows 0 2 1 3, to [the even outputs of rows 0-3
    // | the odd ones], then interleaved.
    const __m256i byRow = _mm256_setr_epi8(0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15,  //
                                           0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15);
    const __m256i bytes =
        _mm256_shuffle_epi8(_mm256_packus_epi16(plainRange16(low), plainRange16(high)), byRow);
    const __m128i evens = _mm256_castsi256_si128(bytes), odds = _mm256_extracti128_si256(bytes, 1);
    const __m128i rows01 = _mm_unpacklo_epi8(evens, odds), rows23 = _mm_unpackhi_epi8(evens, odds);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[0] + col), rows01);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[1] + col), _mm_unpackhi_epi64(rows01, rows01));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2] + col), rows23);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[3] + col), _mm_unpackhi_epi64(rows23, rows23));
  } else {
    uint16_t index[2][16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index[0]),
                        _mm256_and_si256(low, _mm256_set1_epi16(1023)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index[1]),
                        _mm256_and_si256(high, _mm256_set1_epi16(1023)));
    static constexpr int kRowOf[4] = {0, 2, 1, 3};
    for (int h = 0; h < 2; ++h)
      for (int e = 0; e < 16; ++e) {
        const int within = e % 8, j = 4 * h + 2 * (within / 4) + e / 8;
        rows[kRowOf[within % 4]][col + j] = range[index[h][e]];
      }
  }
}

// 2x2: columns 0-7 in the lanes of the first pass (columns 2, 4 and 6 are computed and never
// read), rows 0 and 1 of the second as dot products. The plain kernel reads rows and columns 0,
// 1, 3, 5 and 7.
//
// The samples (x - 128) of the 2x2 block: rows 0 and 1 of column 0, then of column 1. False when
// the block must take the 32-bit kernel. kTailless is for a block without values in rows 5 and
// 7 (as a decode at 1/4 leaves most): their products are all 0, as for the 4x4 kernel.
template <bool kTailless>
[[gnu::always_inline]] inline bool transform2x2(const int32_t* m, const int16_t* coef,
                                                __m128i& out) {
  Bounds bounds;
  // (dq0, 1), (dq1, dq3), (dq5, dq7), the 1 of column 0 being 33 as for the 4x4 kernel.
  const __m256i p01 = _mm256_or_si256(dequantisedPairs(_mm256_zextsi128_si256(load128(coef)),
                                                       load256(m), _mm256_setzero_si256(), bounds),
                                      load256(kRounding));
  const __m256i p13 = dequantisedPairs(rowsAB(coef, 1, 3), load256(m + 8), load256(m + 24), bounds);
  // Twice 16384 dq0 + 2048 is the plain kernel's dq0 << 15 with its rounding 4096; in column 0
  // also 16 << 13, the second pass's rounding.
  const __m256i half = _mm256_madd_epi16(p01, pairConst(16384, 2048));
  const __m256i even = _mm256_add_epi32(half, half);
  __m256i odd = _mm256_madd_epi16(p13, pairConst(29692, -10426));
  if constexpr (!kTailless) {
    const __m256i p57 =
        dequantisedPairs(rowsAB(coef, 5, 7), load256(m + 40), load256(m + 56), bounds);
    odd = _mm256_add_epi32(odd, _mm256_madd_epi16(p57, pairConst(6967, -5906)));
  }
  // Words [row 0 columns 0-3, row 1 columns 0-3 | row 0 columns 4-7, row 1 columns 4-7].
  const __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(even, odd), 13),
                                       _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 13));
  bounds.between16(w);
  if (!bounds.narrow()) return false;
  // Column 0 in place of column 2 too, so that 16384 on each gives the 32768 of w0 << 15.
  const __m256i twice = _mm256_shuffle_epi8(
      w, _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 6, 7, 8, 9, 10, 11, 8, 9, 14, 15,  //
                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m256i left = _mm256_madd_epi16(
      twice, _mm256_setr_epi16(16384, 29692, 16384, -10426, 16384, 29692, 16384, -10426,  //
                               0, 6967, 0, -5906, 0, 6967, 0, -5906));
  const __m256i right = _mm256_madd_epi16(
      twice, _mm256_setr_epi16(16384, -29692, 16384, 10426, 16384, -29692, 16384, 10426,  //
                               0, -6967, 0, 5906, 0, -6967, 0, 5906));
  // [row 0 left, row 1 left, row 0 right, row 1 right] of columns 0-3 | of columns 4-7.
  const __m256i sums = _mm256_hadd_epi32(left, right);
  out = _mm_srai_epi32(
      _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)), 20);
  return true;
}

template <bool kPlainRange>
inline void idct2x2Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef,
                          uint8_t** rows, uint32_t col) {
  // A block of DC alone (rows 2, 4, 6 are not read, nor columns 2, 4, 6, but a value there in
  // rows 0 and 1 merely takes the full transform).
  const __m256i tail = rowsAB(coef, 5, 7);
  const bool tailless = _mm256_testz_si256(tail, tail);
  const __m256i acOr = _mm256_or_si256(
      _mm256_and_si256(load256(coef), _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                        -1, -1, -1, -1, -1)),
      _mm256_zextsi128_si256(load128(coef + 24)));
  if (tailless && _mm256_testz_si256(acOr, acOr)) {
    const uint8_t sample = flatSample<kPlainRange>(range, coef, m);
    std::memset(rows[0] + col, sample, 2);
    std::memset(rows[1] + col, sample, 2);
    return;
  }
  __m128i out;
  if (!(tailless ? transform2x2<true>(m, coef, out) : transform2x2<false>(m, coef, out))) {
    return kPlainRange ? idct2x2Avx2PlainRange(range, m, coef, rows, col)
                       : idct2x2Avx2(range, m, coef, rows, col);
  }
  if constexpr (kPlainRange) {
    const __m128i w = _mm_and_si128(_mm_add_epi32(out, _mm_set1_epi32(128)), _mm_set1_epi32(1023));
    const __m128i v = _mm_andnot_si128(_mm_cmpgt_epi32(w, _mm_set1_epi32(639)), w);
    // Bytes row 0 left, row 1 left, row 0 right, row 1 right.
    const uint32_t b =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
    const uint16_t row0 = static_cast<uint16_t>((b & 0xFF) | ((b >> 8) & 0xFF00));
    const uint16_t row1 = static_cast<uint16_t>(((b >> 8) & 0xFF) | ((b >> 16) & 0xFF00));
    std::memcpy(rows[0] + col, &row0, 2);
    std::memcpy(rows[1] + col, &row1, 2);
  } else {
    alignas(16) uint32_t x[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), out);
    rows[0][col] = range[x[0] & 1023];
    rows[1][col] = range[x[1] & 1023];
    rows[0][col + 1] = range[x[2] & 1023];
    rows[1][col + 1] = range[x[3] & 1023];
  }
}

}  // namespace

void idct4x4Avx2Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                       uint32_t col) {
  idct4x4Narrow<false>(range, m, coef, rows, col);
}
void idct4x4Avx2NarrowPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  idct4x4Narrow<true>(range, m, coef, rows, col);
}

void idct8x4Avx2Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                       uint32_t col) {
  idct8x4Narrow<false>(range, m, coef, rows, col);
}
void idct8x4Avx2NarrowPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  idct8x4Narrow<true>(range, m, coef, rows, col);
}

void idct2x2Avx2Narrow(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                       uint32_t col) {
  idct2x2Narrow<false>(range, m, coef, rows, col);
}
void idct2x2Avx2NarrowPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  idct2x2Narrow<true>(range, m, coef, rows, col);
}

}  // namespace yav::jpeg

#endif
