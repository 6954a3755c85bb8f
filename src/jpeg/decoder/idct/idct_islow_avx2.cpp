// The accurate 8x8 inverse DCT in AVX2 lanes: 16-bit multiply-adds for the blocks whose values
// stay small enough for them to be exact, and otherwise eight 32-bit lanes with the same
// wrapping arithmetic as the plain kernel, both passes at once for eight columns and then eight
// rows, with the plain kernel's shortcut for zero columns and rows kept lane by lane. Built with
// AVX2 enabled and called only when the processor has it.
#include "jpeg/decoder/idct/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace yav::jpeg {

namespace {

typedef uint32_t U8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef int16_t H8 __attribute__((vector_size(16)));

inline U8 sar(U8 v, int n) { return reinterpret_cast<U8>(reinterpret_cast<I8>(v) >> n); }
// All ones in lanes where `zero` is 0.
inline U8 isZero(U8 v) { return reinterpret_cast<U8>(v == 0); }
inline U8 pick(U8 mask, U8 yes, U8 no) { return mask != 0 ? yes : no; }

struct Lanes8 {
  U8 t10, t11, t12, t13, b0, b1, b2, b3;
};

inline Lanes8 eightPoint(U8 e0, U8 e1, U8 x2, U8 x6, U8 a3, U8 a2, U8 a1, U8 a0) {
  Lanes8 r;
  const U8 z1 = (x2 + x6) * 4433u;
  const U8 e2 = z1 - x6 * 15137u;
  const U8 e3 = z1 + x2 * 6270u;
  r.t10 = e0 + e3;
  r.t13 = e0 - e3;
  r.t11 = e1 + e2;
  r.t12 = e1 - e2;
  const U8 z5 = ((a0 + a1) + (a2 + a3)) * 9633u;
  const U8 z3 = z5 - (a0 + a2) * 16069u;
  const U8 z4 = z5 - (a1 + a3) * 3196u;
  const U8 zz1 = (a0 + a3) * static_cast<uint32_t>(-7373);
  const U8 zz2 = (a1 + a2) * static_cast<uint32_t>(-20995);
  r.b0 = a0 * 2446u + zz1 + z3;
  r.b1 = a1 * 16819u + zz2 + z4;
  r.b2 = a2 * 25172u + zz2 + z3;
  r.b3 = a3 * 12299u + zz1 + z4;
  return r;
}

// Rows become columns.
inline void transpose(U8 v[8]) {
  U8 a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    a[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4)
    for (int k = 0; k < 2; ++k) {
      b[i + k] = __builtin_shufflevector(a[i + k], a[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
      b[i + k + 2] = __builtin_shufflevector(a[i + k], a[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  // b[0]: rows 0-1 of columns 0,4 ... gathered into whole columns across the two halves.
  static constexpr int kOrder[4] = {0, 2, 1, 3};
  for (int k = 0; k < 4; ++k) {
    const int i = kOrder[k];
    v[k] = __builtin_shufflevector(b[i], b[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    v[k + 4] = __builtin_shufflevector(b[i], b[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

}  // namespace

namespace {

// The wrapped sample values of the block, x (sample - 128) in the lanes of out[i], row by row
// in the lanes, for column i; false when the block has no AC coefficient (`dc` is then the
// value of every sample).
[[gnu::always_inline]] inline bool transform(const int32_t* m, const int16_t* coef, U8 out[8],
                                             uint32_t& flat) {
  U8 dq[8], acOr = U8{};
  for (int r = 0; r < 8; ++r) {
    H8 c;
    __builtin_memcpy(&c, coef + 8 * r, sizeof c);
    U8 q;
    __builtin_memcpy(&q, m + 8 * r, sizeof q);
    const U8 wide = reinterpret_cast<U8>(_mm256_cvtepi16_epi32(reinterpret_cast<__m128i>(c)));
    if (r != 0) acOr |= wide;
    dq[r] = wide * q;
  }
  // A block of DC alone: every column and row takes its shortcut.
  const U8 rowOr = acOr | __builtin_shufflevector(acOr, acOr, 4, 5, 6, 7, 0, 1, 2, 3);
  const uint32_t ac =
      rowOr[0] | rowOr[1] | rowOr[2] | rowOr[3] |
      static_cast<uint16_t>(coef[1] | coef[2] | coef[3] | coef[4] | coef[5] | coef[6] | coef[7]);
  if (ac == 0) {
    flat = static_cast<uint32_t>(static_cast<int32_t>((dq[0][0] << 2) + 16u) >> 5);
    return false;
  }
  // First pass: eight columns in the lanes.
  U8 ws[8];
  {
    const U8 e0 = ((dq[0] + dq[4]) << 13) + 1024u;
    const U8 e1 = ((dq[0] - dq[4]) << 13) + 1024u;
    const Lanes8 p = eightPoint(e0, e1, dq[2], dq[6], dq[1], dq[3], dq[5], dq[7]);
    const U8 zero = isZero(acOr);
    const U8 dc = dq[0] << 2;
    ws[0] = pick(zero, dc, sar(p.t10 + p.b3, 11));
    ws[7] = pick(zero, dc, sar(p.t10 - p.b3, 11));
    ws[1] = pick(zero, dc, sar(p.t11 + p.b2, 11));
    ws[6] = pick(zero, dc, sar(p.t11 - p.b2, 11));
    ws[2] = pick(zero, dc, sar(p.t12 + p.b1, 11));
    ws[5] = pick(zero, dc, sar(p.t12 - p.b1, 11));
    ws[3] = pick(zero, dc, sar(p.t13 + p.b0, 11));
    ws[4] = pick(zero, dc, sar(p.t13 - p.b0, 11));
  }
  // Second pass: eight rows in the lanes.
  transpose(ws);
  const U8 w0 = ws[0] + 16u;
  const U8 e0 = (w0 + ws[4]) << 13;
  const U8 e1 = (w0 - ws[4]) << 13;
  const Lanes8 p = eightPoint(e0, e1, ws[2], ws[6], ws[1], ws[3], ws[5], ws[7]);
  const U8 zero = isZero(ws[1] | ws[2] | ws[3] | ws[4] | ws[5] | ws[6] | ws[7]);
  const U8 dc = sar(w0, 5);
  out[0] = pick(zero, dc, sar(p.t10 + p.b3, 18));
  out[7] = pick(zero, dc, sar(p.t10 - p.b3, 18));
  out[1] = pick(zero, dc, sar(p.t11 + p.b2, 18));
  out[6] = pick(zero, dc, sar(p.t11 - p.b2, 18));
  out[2] = pick(zero, dc, sar(p.t12 + p.b1, 18));
  out[5] = pick(zero, dc, sar(p.t12 - p.b1, 18));
  out[3] = pick(zero, dc, sar(p.t13 + p.b0, 18));
  out[4] = pick(zero, dc, sar(p.t13 - p.b0, 18));
  return true;
}

// The plain range table's mapping of x & 1023: 0..255 for x + 128 in 0..255, 255 above it up
// to 511, 0 for the rest.
inline U8 plainRange(U8 x) {
  const U8 w = (x + 128u) & 1023u;
  const U8 inside = reinterpret_cast<U8>(w < 256u);
  const U8 high = reinterpret_cast<U8>(w < 640u) & ~inside;
  return (w & inside) | (high & 255u);
}

inline uint8_t plainRange(uint32_t x) {
  const uint32_t w = (x + 128u) & 1023u;
  return static_cast<uint8_t>(w < 256 ? w : (w < 640 ? 255 : 0));
}

}  // namespace

namespace {

// The block in 16-bit lanes, while every dequantised and first-pass value lies in
// -16384..16383: there no sum of the plain transform leaves 31 bits, so its sums regrouped as
// pairs of 16-bit products (one multiply-add each) give the values of the wrapping 32-bit
// arithmetic, and the zero-column and zero-row shortcuts give what the full sums give. Each
// register holds eight pairs (x_i, x_j) of one column or row.
//
// Constant registers come from memory, where the multiply-adds and tests take them as operands;
// built from immediates each would cost three instructions.
template <int16_t kA, int16_t kB, int16_t kC, int16_t kD>
struct WordPattern {
  alignas(32) static constexpr int16_t kWords[16] = {kA, kB, kA, kB, kA, kB, kA, kB,
                                                     kC, kD, kC, kD, kC, kD, kC, kD};
};

// Pairs (a, b) in each 32-bit lane, or (a, b) in the lower half and (c, d) in the upper.
template <int16_t kA, int16_t kB, int16_t kC = kA, int16_t kD = kB>
inline __m256i constPairs() {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(WordPattern<kA, kB, kC, kD>::kWords));
}
template <int16_t kV>
inline __m256i constWords() {
  return constPairs<kV, kV>();
}
template <int32_t kV>
inline __m256i constDwords() {
  return constPairs<static_cast<int16_t>(kV & 0xFFFF), static_cast<int16_t>(kV >> 16)>();
}

// One pass over the pairs (x0,x4), (x2,x6), (x7,x5), (x3,x1); `bias` is added to the even part
// before the shift by `shift`.
template <int32_t kBias, int kShift>
[[gnu::always_inline]] inline void pass16(__m256i p04, __m256i p26, __m256i p75, __m256i p31,
                                          __m256i out[8]) {
  constexpr int shift = kShift;
  const __m256i k = constDwords<kBias>();
  const __m256i e0 = _mm256_add_epi32(_mm256_madd_epi16(p04, constPairs<8192, 8192>()), k);
  const __m256i e1 = _mm256_add_epi32(_mm256_madd_epi16(p04, constPairs<8192, -8192>()), k);
  const __m256i e3 = _mm256_madd_epi16(p26, constPairs<10703, 4433>());
  const __m256i e2 = _mm256_madd_epi16(p26, constPairs<4433, -10704>());
  const __m256i t10 = _mm256_add_epi32(e0, e3), t13 = _mm256_sub_epi32(e0, e3);
  const __m256i t11 = _mm256_add_epi32(e1, e2), t12 = _mm256_sub_epi32(e1, e2);
  const __m256i b0 = _mm256_add_epi32(_mm256_madd_epi16(p75, constPairs<-11363, 9633>()),
                                      _mm256_madd_epi16(p31, constPairs<-6436, 2260>()));
  const __m256i b1 = _mm256_add_epi32(_mm256_madd_epi16(p75, constPairs<9633, 2261>()),
                                      _mm256_madd_epi16(p31, constPairs<-11362, 6437>()));
  const __m256i b2 = _mm256_add_epi32(_mm256_madd_epi16(p75, constPairs<-6436, -11362>()),
                                      _mm256_madd_epi16(p31, constPairs<-2259, 9633>()));
  const __m256i b3 = _mm256_add_epi32(_mm256_madd_epi16(p75, constPairs<2260, 6437>()),
                                      _mm256_madd_epi16(p31, constPairs<9633, 11363>()));
  out[0] = _mm256_srai_epi32(_mm256_add_epi32(t10, b3), shift);
  out[7] = _mm256_srai_epi32(_mm256_sub_epi32(t10, b3), shift);
  out[1] = _mm256_srai_epi32(_mm256_add_epi32(t11, b2), shift);
  out[6] = _mm256_srai_epi32(_mm256_sub_epi32(t11, b2), shift);
  out[2] = _mm256_srai_epi32(_mm256_add_epi32(t12, b1), shift);
  out[5] = _mm256_srai_epi32(_mm256_sub_epi32(t12, b1), shift);
  out[3] = _mm256_srai_epi32(_mm256_add_epi32(t13, b0), shift);
  out[4] = _mm256_srai_epi32(_mm256_sub_epi32(t13, b0), shift);
}

enum class Narrow { Flat, Done, Wide };

// The 16-bit transform: Flat for a block of DC alone (`flat` is then every sample), Wide when a
// value leaves the 16-bit range (the block must take the 32-bit transform), else Done with the
// results x (sample - 128) plus kOffset (0 or 512, which passes through the final shift whole)
// in out[]: out[k] holds column k, rows 0 2 4 6 1 3 5 7 in its lanes,
// in 16 bits, two columns a register (out[k / 2], column k & 1 in each half's upper four).
template <int kOffset>
[[gnu::always_inline]] inline Narrow transform16(const int32_t* m, const int16_t* coef,
                                                 __m256i out[4], uint32_t& flat) {
  static constexpr int kRows[4][2] = {{0, 4}, {2, 6}, {7, 5}, {3, 1}};
  // Each half's (a, b) pairs in column order; a row's (0, 4) (2, 6) (7, 5) (3, 1).
  const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                         0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i rowPairs =
      _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 14, 15, 10, 11, 6, 7, 2, 3,  //
                       0, 1, 8, 9, 4, 5, 12, 13, 14, 15, 10, 11, 6, 7, 2, 3);
  const __m256i notDc =
      _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i raw[4], acOr = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) {
    raw[k] = _mm256_inserti128_si256(
        _mm256_castsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * kRows[k][0]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * kRows[k][1])), 1);
    // Every coefficient but the DC.
    acOr = _mm256_or_si256(acOr, k == 0 ? _mm256_and_si256(raw[k], notDc) : raw[k]);
  }
  if (_mm256_testz_si256(acOr, acOr)) {
    const uint32_t dq0 = static_cast<uint32_t>(coef[0]) * static_cast<uint32_t>(m[0]);
    flat = static_cast<uint32_t>(static_cast<int32_t>((dq0 << 2) + 16u) >> 5);
    return Narrow::Flat;
  }
  __m256i p[4], range = _mm256_setzero_si256(), multOr = range;
  for (int k = 0; k < 4; ++k) {
    const int a = kRows[k][0], b = kRows[k][1];
    // [a 0-3, b 0-3 | a 4-7, b 4-7]: coefficients and multipliers (saturated to 16 bits).
    const __m256i c = _mm256_permute4x64_epi64(raw[k], 0xD8);
    const __m256i q =
        _mm256_packs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 8 * a)),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 8 * b)));
    multOr = _mm256_or_si256(multOr, q);
    // c * q >> 14 must be 0 or -1, which is exact while q < 8192.
    range = _mm256_or_si256(
        range, _mm256_add_epi16(_mm256_mulhi_epi16(c, _mm256_slli_epi16(q, 2)), constWords<1>()));
    p[k] = _mm256_shuffle_epi8(_mm256_mullo_epi16(c, q), pairs);
  }
  if (!_mm256_testz_si256(range, constWords<-2>()) ||
      !_mm256_testz_si256(multOr, constWords<-8192>()))
    return Narrow::Wide;
  __m256i ws[8];
  pass16<1024, 11>(p[0], p[1], p[2], p[3], ws);
  // Two rows a register, [(r, 04) (r, 26) (r, 75) (r, 31) | the same of s].
  __m256i w[4], wide = _mm256_setzero_si256();
  for (int i = 0; i < 4; ++i) {
    const __m256i v = _mm256_packs_epi32(ws[2 * i], ws[2 * i + 1]);
    wide = _mm256_or_si256(wide, _mm256_xor_si256(v, _mm256_add_epi16(v, v)));
    w[i] = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0xD8), rowPairs);
  }
  if (!_mm256_testz_si256(wide, constWords<-32768>())) return Narrow::Wide;
  const __m256i lo01 = _mm256_unpacklo_epi32(w[0], w[1]), hi01 = _mm256_unpackhi_epi32(w[0], w[1]);
  const __m256i lo23 = _mm256_unpacklo_epi32(w[2], w[3]), hi23 = _mm256_unpackhi_epi32(w[2], w[3]);
  __m256i r[8];
  pass16<(16 << 13) + (kOffset << 18), 18>(
      _mm256_unpacklo_epi64(lo01, lo23), _mm256_unpackhi_epi64(lo01, lo23),
      _mm256_unpacklo_epi64(hi01, hi23), _mm256_unpackhi_epi64(hi01, hi23), r);
  for (int i = 0; i < 4; ++i) out[i] = _mm256_packs_epi32(r[2 * i], r[2 * i + 1]);
  return Narrow::Done;
}

// Eight rows of bytes from the four registers of transform16(), mapped as the plain range
// table does; kOffset is 512 where the registers hold the results plus 512.
template <int kOffset = 0>
inline void storePlainRange16(const __m256i out[4], uint8_t** rows, uint32_t col) {
  __m256i v[4];
  for (int i = 0; i < 4; ++i) {
    if constexpr (kOffset == 512) {
      // w = (x + 128) & 1023 as w for 0..639 and w - 1024 above: packing keeps 0..255 and
      // makes 256..639 255 and the rest 0.
      v[i] = _mm256_sub_epi16(_mm256_and_si256(out[i], constWords<1023>()), constWords<384>());
    } else {
      static_assert(kOffset == 0);
      const __m256i w =
          _mm256_and_si256(_mm256_add_epi16(out[i], constWords<128>()), constWords<1023>());
      // 0..255 stay, 256..639 become 255 when packed, the rest 0.
      v[i] = _mm256_andnot_si256(_mm256_cmpgt_epi16(w, constWords<639>()), w);
    }
  }
  // Bytes column by column, four rows each; then row by row.
  const __m256i byRow = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i left = _mm256_shuffle_epi8(_mm256_packus_epi16(v[0], v[1]), byRow);
  const __m256i right = _mm256_shuffle_epi8(_mm256_packus_epi16(v[2], v[3]), byRow);
  const __m256i top = _mm256_unpacklo_epi32(left, right);
  const __m256i bottom = _mm256_unpackhi_epi32(left, right);
  const __m128i r02 = _mm256_castsi256_si128(top), r13 = _mm256_extracti128_si256(top, 1);
  const __m128i r46 = _mm256_castsi256_si128(bottom), r57 = _mm256_extracti128_si256(bottom, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[0] + col), r02);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[1] + col), r13);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[2] + col), _mm_unpackhi_epi64(r02, r02));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[3] + col), _mm_unpackhi_epi64(r13, r13));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[4] + col), r46);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[5] + col), r57);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[6] + col), _mm_unpackhi_epi64(r46, r46));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[7] + col), _mm_unpackhi_epi64(r57, r57));
}

// The same rows through the given range table.
inline void storeRange16(const uint8_t* range, const __m256i out[4], uint8_t** rows, uint32_t col) {
  uint16_t index[4][16];
  for (int i = 0; i < 4; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(index[i]),
                        _mm256_and_si256(out[i], constWords<1023>()));
  for (int i = 0; i < 4; ++i)
    for (int e = 0; e < 16; ++e) {
      const int within = e % 8;
      rows[2 * (within % 4) + e / 8][col + 2 * i + within / 4] = range[index[i][e]];
    }
}

// The 16-bit transform of a block whose coefficients outside the top-left 4x4 are zero, with
// results as transform16() gives them, plus kOffset (0 or 512); false when a value leaves the
// 16-bit range. With rows and
// columns 4..7 zero each pass needs only the pairs (x0, x2) and (x1, x3); the first pass takes
// its columns in the order 0 2 1 3, so that its packed results are those pairs of each row.
template <int kOffset>
[[gnu::always_inline]] inline bool topLeft16(const int32_t* m, const int16_t* coef,
                                             __m256i out[4]) {
  auto rows = [](const void* a, const void* b) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(a)),
                              _mm_loadl_epi64(static_cast<const __m128i*>(b)));
  };
  auto quads = [](const int32_t* a, const int32_t* b) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
  };
  // [rows 0, 2 | rows 1, 3], columns 0..3 of each: coefficients and multipliers (saturated).
  const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(rows(coef, coef + 16)),
                                            rows(coef + 8, coef + 24), 1);
  const __m256i q = _mm256_packs_epi32(quads(m, m + 8), quads(m + 16, m + 24));
  // c * q >> 14 must be 0 or -1, which is exact while q < 8192.
  const __m256i range =
      _mm256_add_epi16(_mm256_mulhi_epi16(c, _mm256_slli_epi16(q, 2)), constWords<1>());
  if (!_mm256_testz_si256(range, constWords<-2>()) || !_mm256_testz_si256(q, constWords<-8192>()))
    return false;
  // [(x0, x2) | (x1, x3)] of columns 0 2 1 3.
  const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15,  //
                                         0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
  const __m256i dq = _mm256_shuffle_epi8(_mm256_mullo_epi16(c, q), pairs);
  const __m256i even = _mm256_permute4x64_epi64(dq, 0x44), odd = _mm256_permute4x64_epi64(dq, 0xEE);
  // [t10 | t12], [t11 | t13], [b3 | b1], [b2 | b0].
  const __m256i bias = constDwords<1024>();
  const __m256i ea =
      _mm256_add_epi32(_mm256_madd_epi16(even, constPairs<8192, 10703, 8192, -4433>()), bias);
  const __m256i eb =
      _mm256_add_epi32(_mm256_madd_epi16(even, constPairs<8192, 4433, 8192, -10703>()), bias);
  const __m256i ba = _mm256_madd_epi16(odd, constPairs<11363, 9633, 6437, -11362>());
  const __m256i bb = _mm256_madd_epi16(odd, constPairs<9633, -2259, 2260, -6436>());
  // [rows 0, 6 | rows 2, 4] and [rows 1, 7 | rows 3, 5], four 16-bit values a row.
  const __m256i r02 = _mm256_srai_epi32(_mm256_add_epi32(ea, ba), 11);
  const __m256i r75 = _mm256_srai_epi32(_mm256_sub_epi32(ea, ba), 11);
  const __m256i r13 = _mm256_srai_epi32(_mm256_add_epi32(eb, bb), 11);
  const __m256i r64 = _mm256_srai_epi32(_mm256_sub_epi32(eb, bb), 11);
  const __m256i evenRows = _mm256_packs_epi32(r02, r64), oddRows = _mm256_packs_epi32(r13, r75);
  const __m256i wide =
      _mm256_or_si256(_mm256_xor_si256(evenRows, _mm256_add_epi16(evenRows, evenRows)),
                      _mm256_xor_si256(oddRows, _mm256_add_epi16(oddRows, oddRows)));
  if (!_mm256_testz_si256(wide, constWords<-32768>())) return false;
  // Rows 0 2 4 6 (or 1 3 5 7): [(w0, w2) of each | (w1, w3) of each].
  const __m256i order = _mm256_setr_epi32(0, 4, 6, 2, 1, 5, 7, 3);
  const __m256i e = _mm256_permutevar8x32_epi32(evenRows, order);
  const __m256i o = _mm256_permutevar8x32_epi32(oddRows, order);
  // The rounding term 16 joins w0 (which stays below 16400); the offset is a multiple of the
  // final divisor, so it passes through the shift whole.
  const __m256i p02 = _mm256_add_epi16(_mm256_permute2x128_si256(e, o, 0x20), constPairs<16, 0>());
  const __m256i p13 = _mm256_permute2x128_si256(e, o, 0x31);
  auto plusOffset = [](__m256i v) {
    if constexpr (kOffset == 0) return v;
    return _mm256_add_epi32(v, constDwords<(kOffset << 18)>());
  };
  const __m256i t10 = plusOffset(_mm256_madd_epi16(p02, constPairs<8192, 10703>()));
  const __m256i t13 = plusOffset(_mm256_madd_epi16(p02, constPairs<8192, -10703>()));
  const __m256i t11 = plusOffset(_mm256_madd_epi16(p02, constPairs<8192, 4433>()));
  const __m256i t12 = plusOffset(_mm256_madd_epi16(p02, constPairs<8192, -4433>()));
  const __m256i b0 = _mm256_madd_epi16(p13, constPairs<2260, -6436>());
  const __m256i b1 = _mm256_madd_epi16(p13, constPairs<6437, -11362>());
  const __m256i b2 = _mm256_madd_epi16(p13, constPairs<9633, -2259>());
  const __m256i b3 = _mm256_madd_epi16(p13, constPairs<11363, 9633>());
  __m256i r[8];
  r[0] = _mm256_srai_epi32(_mm256_add_epi32(t10, b3), 18);
  r[7] = _mm256_srai_epi32(_mm256_sub_epi32(t10, b3), 18);
  r[1] = _mm256_srai_epi32(_mm256_add_epi32(t11, b2), 18);
  r[6] = _mm256_srai_epi32(_mm256_sub_epi32(t11, b2), 18);
  r[2] = _mm256_srai_epi32(_mm256_add_epi32(t12, b1), 18);
  r[5] = _mm256_srai_epi32(_mm256_sub_epi32(t12, b1), 18);
  r[3] = _mm256_srai_epi32(_mm256_add_epi32(t13, b0), 18);
  r[4] = _mm256_srai_epi32(_mm256_sub_epi32(t13, b0), 18);
  for (int i = 0; i < 4; ++i) out[i] = _mm256_packs_epi32(r[2 * i], r[2 * i + 1]);
  return true;
}

}  // namespace

void idctIslowAvx2TopLeft(const uint8_t* range, const int32_t* m, const int16_t* coef,
                          uint8_t** rows, uint32_t col) {
  __m256i narrow[4];
  if (!topLeft16<0>(m, coef, narrow)) return idctIslowAvx2(range, m, coef, rows, col);
  storeRange16(range, narrow, rows, col);
}

void idctIslowAvx2TopLeftPlainRange(const uint8_t* range, const int32_t* m, const int16_t* coef,
                                    uint8_t** rows, uint32_t col) {
  __m256i narrow[4];
  if (!topLeft16<512>(m, coef, narrow)) return idctIslowAvx2PlainRange(range, m, coef, rows, col);
  storePlainRange16<512>(narrow, rows, col);
}

void idctIslowAvx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                   uint32_t col) {
  __m256i narrow[4];
  uint32_t flat = 0;
  const Narrow n = transform16<0>(m, coef, narrow, flat);
  if (n == Narrow::Done) return storeRange16(range, narrow, rows, col);
  U8 out[8];
  uint32_t dc = flat;
  if (n == Narrow::Flat || !transform(m, coef, out, dc)) {
    const uint8_t v = range[dc & 1023];
    for (int r = 0; r < 8; ++r) __builtin_memset(rows[r] + col, v, 8);
    return;
  }
  uint32_t index[8][8];
  for (int i = 0; i < 8; ++i) {
    const U8 v = out[i] & 1023u;
    __builtin_memcpy(index[i], &v, sizeof v);
  }
  for (int r = 0; r < 8; ++r) {
    uint8_t* o = rows[r] + col;
    for (int i = 0; i < 8; ++i) o[i] = range[index[i][r]];
  }
}

void idctIslowAvx2PlainRange(const uint8_t*, const int32_t* m, const int16_t* coef, uint8_t** rows,
                             uint32_t col) {
  __m256i narrow[4];
  uint32_t flat = 0;
  const Narrow n = transform16<512>(m, coef, narrow, flat);
  if (n == Narrow::Done) return storePlainRange16<512>(narrow, rows, col);
  U8 out[8];
  uint32_t dc = flat;
  if (n == Narrow::Flat || !transform(m, coef, out, dc)) {
    const uint8_t v = plainRange(dc);
    for (int r = 0; r < 8; ++r) __builtin_memset(rows[r] + col, v, 8);
    return;
  }
  transpose(out);
  // Four rows of 0..255 to bytes at a time: the packs interleave the 128-bit halves, and the
  // permutation puts each row's eight bytes together.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int r = 0; r < 8; r += 4) {
    const __m256i a = _mm256_packs_epi32(reinterpret_cast<__m256i>(plainRange(out[r])),
                                         reinterpret_cast<__m256i>(plainRange(out[r + 1])));
    const __m256i b = _mm256_packs_epi32(reinterpret_cast<__m256i>(plainRange(out[r + 2])),
                                         reinterpret_cast<__m256i>(plainRange(out[r + 3])));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
    const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r] + col), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 1] + col), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 2] + col), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[r + 3] + col), _mm_unpackhi_epi64(high, high));
  }
}

}  // namespace yav::jpeg

#endif
