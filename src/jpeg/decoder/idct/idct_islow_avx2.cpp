// The accurate 8x8 inverse DCT in eight 32-bit lanes: the same wrapping arithmetic as the plain
// kernel, both passes at once for eight columns and then eight rows, with the plain kernel's
// shortcut for zero columns and rows kept lane by lane. Built with AVX2 enabled and called only
// when the processor has it.
#include "jpeg/decoder/idct/idct.h"

#if defined(__x86_64__)

namespace yav::jpeg {

namespace {

typedef uint32_t U8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef int16_t H8 __attribute__((vector_size(16)));

inline U8 sar(U8 v, int n) { return reinterpret_cast<U8>(reinterpret_cast<I8>(v) >> n); }
// All ones in lanes where `zero` is 0.
inline U8 isZero(U8 v) { return reinterpret_cast<U8>(v == 0); }
inline U8 pick(U8 mask, U8 yes, U8 no) { return (yes & mask) | (no & ~mask); }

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

void idctIslowAvx2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                   uint32_t col) {
  U8 dq[8], acOr = U8{};
  for (int r = 0; r < 8; ++r) {
    H8 c;
    __builtin_memcpy(&c, coef + 8 * r, sizeof c);
    U8 q;
    __builtin_memcpy(&q, m + 8 * r, sizeof q);
    const U8 wide = reinterpret_cast<U8>(__builtin_convertvector(c, I8));
    if (r != 0) acOr |= wide;
    dq[r] = wide * q;
  }
  // First pass: eight columns in the lanes.
  U8 ws[8];
  {
    const U8 e0 = ((dq[0] + dq[4]) << 13) + 1024u;
    const U8 e1 = ((dq[0] - dq[4]) << 13) + 1024u;
    const Lanes8 p = eightPoint(e0, e1, dq[2], dq[6], dq[1], dq[3], dq[5], dq[7]);
    const U8 flat = isZero(acOr);
    const U8 dc = dq[0] << 2;
    ws[0] = pick(flat, dc, sar(p.t10 + p.b3, 11));
    ws[7] = pick(flat, dc, sar(p.t10 - p.b3, 11));
    ws[1] = pick(flat, dc, sar(p.t11 + p.b2, 11));
    ws[6] = pick(flat, dc, sar(p.t11 - p.b2, 11));
    ws[2] = pick(flat, dc, sar(p.t12 + p.b1, 11));
    ws[5] = pick(flat, dc, sar(p.t12 - p.b1, 11));
    ws[3] = pick(flat, dc, sar(p.t13 + p.b0, 11));
    ws[4] = pick(flat, dc, sar(p.t13 - p.b0, 11));
  }
  // Second pass: eight rows in the lanes.
  transpose(ws);
  const U8 w0 = ws[0] + 16u;
  const U8 e0 = (w0 + ws[4]) << 13;
  const U8 e1 = (w0 - ws[4]) << 13;
  const Lanes8 p = eightPoint(e0, e1, ws[2], ws[6], ws[1], ws[3], ws[5], ws[7]);
  const U8 flat = isZero(ws[1] | ws[2] | ws[3] | ws[4] | ws[5] | ws[6] | ws[7]);
  const U8 dc = sar(w0, 5);
  U8 out[8];
  out[0] = pick(flat, dc, sar(p.t10 + p.b3, 18));
  out[7] = pick(flat, dc, sar(p.t10 - p.b3, 18));
  out[1] = pick(flat, dc, sar(p.t11 + p.b2, 18));
  out[6] = pick(flat, dc, sar(p.t11 - p.b2, 18));
  out[2] = pick(flat, dc, sar(p.t12 + p.b1, 18));
  out[5] = pick(flat, dc, sar(p.t12 - p.b1, 18));
  out[3] = pick(flat, dc, sar(p.t13 + p.b0, 18));
  out[4] = pick(flat, dc, sar(p.t13 - p.b0, 18));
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

}  // namespace yav::jpeg

#endif
