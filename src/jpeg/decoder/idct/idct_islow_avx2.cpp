// The accurate 8x8 inverse DCT in eight 32-bit lanes: the same wrapping arithmetic as the plain
// kernel, both passes at once for eight columns and then eight rows, with the plain kernel's
// shortcut for zero columns and rows kept lane by lane. Built with AVX2 enabled and called only
// when the processor has it.
#include "jpeg/decoder/idct/idct.h"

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

void idctIslowAvx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                   uint32_t col) {
  U8 out[8];
  uint32_t dc = 0;
  if (!transform(m, coef, out, dc)) {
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
  U8 out[8];
  uint32_t dc = 0;
  if (!transform(m, coef, out, dc)) {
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
