// Rectangular accurate inverse DCTs for components scaled by their own block size: each reads
// the low-frequency corner its output needs and combines the 8-point, 4-point, 2-point and
// 1-point transforms of the accurate integer method (13-bit constants, plain multipliers).
#include "jpeg/decoder/idct/kernel_math.h"
#include "jpeg/decoder/idct/kernels.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

using namespace kernel_math;
using namespace kernel_math::accurate;

// The 4-point transform of y0..y3 with rounding term f, outputs scaled by 2^13.
struct Four {
  int32_t o[4];
};
// f joins y0 before the shift by 13, so each output carries f * 2^13. That must be half the
// caller's final divisor: 16 gives 2^17 for a shift by 18, 4 gives 2^15 for a shift by 16.
inline Four fourPoint(int32_t y0, int32_t y1, int32_t y2, int32_t y3, int32_t f) {
  const int32_t t10 = shl(add(add(y0, f), y2), 13);
  const int32_t t12 = shl(sub(add(y0, f), y2), 13);
  // One shared product serves both odd terms, which saves a multiplication: t0 weighs y1 by 0.541
  // + 0.765 and t2 weighs y3 by 0.541 - 1.848.
  const int32_t z1 = mul(add(y1, y3), k0_541196100);
  const int32_t t0 = add(z1, mul(y1, k0_765366865));
  const int32_t t2 = sub(z1, mul(y3, k1_847759065));
  return Four{{add(t10, t0), add(t12, t2), sub(t12, t2), sub(t10, t0)}};
}

// The 8-point transform of w[0..7] (w[0] already carries its rounding), outputs scaled by 2^13.
struct Eight {
  int32_t o[8];
};
// With only w[0] nonzero, every product is 0 and all eight outputs equal w[0] << 13.
inline Eight eightPoint(const int32_t* w) {
  const int32_t z1 = mul(add(w[2], w[6]), k0_541196100);
  const int32_t e2 = sub(z1, mul(w[6], k1_847759065));
  const int32_t e3 = add(z1, mul(w[2], k0_765366865));
  const int32_t e0 = shl(add(w[0], w[4]), 13);
  const int32_t e1 = shl(sub(w[0], w[4]), 13);
  const int32_t t10 = add(e0, e3), t13 = sub(e0, e3), t11 = add(e1, e2), t12 = sub(e1, e2);
  // The odd inputs are taken in reverse, so b3 belongs to w[1] and b0 to w[7]; the output line
  // pairs them with t10 to t13 accordingly.
  const int32_t a0 = w[7], a1 = w[5], a2 = w[3], a3 = w[1];
  const int32_t z5 = mul(add(add(a0, a1), add(a2, a3)), k1_175875602);
  const int32_t z3 = sub(z5, mul(add(a0, a2), k1_961570560));
  const int32_t z4 = sub(z5, mul(add(a1, a3), k0_390180644));
  const int32_t zz1 = mul(add(a0, a3), -k0_899976223);
  const int32_t zz2 = mul(add(a1, a2), -k2_562915447);
  const int32_t b0 = add(add(mul(a0, k0_298631336), zz1), z3);
  const int32_t b1 = add(add(mul(a1, k2_053119869), zz2), z4);
  const int32_t b2 = add(add(mul(a2, k3_072711026), zz2), z3);
  const int32_t b3 = add(add(mul(a3, k1_501321110), zz1), z4);
  // Outputs j and 7 - j share an even part and differ only in the sign of the odd part.
  return Eight{{add(t10, b3), add(t11, b2), add(t12, b1), add(t13, b0), sub(t13, b0), sub(t12, b1),
                sub(t11, b2), sub(t10, b3)}};
}

}  // namespace

// Eight samples wide, four high: 4-point transforms down all eight columns, then an 8-point
// transform along each row. Coefficient rows 4-7 are never read.
void idct8x4(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[4][8];
  for (int c = 0; c < 8; ++c) {
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    // The even part needs no multiplication, so it is scaled by 4 directly, matching the odd
    // part's 2^13 >> 11.
    const int32_t t10 = shl(add(dq(0), dq(2)), 2);
    const int32_t t12 = shl(sub(dq(0), dq(2)), 2);
    // Half of 2^11, added once in the shared product so that both t0 and t2 are rounded.
    const int32_t z1 = add(mul(add(dq(1), dq(3)), k0_541196100), 1024);
    const int32_t t0 = add(z1, mul(dq(1), k0_765366865)) >> 11;
    const int32_t t2 = sub(z1, mul(dq(3), k1_847759065)) >> 11;
    ws[0][c] = add(t10, t0);
    ws[3][c] = sub(t10, t0);
    ws[1][c] = add(t12, t2);
    ws[2][c] = sub(t12, t2);
  }
  for (int r = 0; r < 4; ++r) {
    int32_t w[8];
    for (int i = 0; i < 8; ++i) w[i] = ws[r][i];
    // Rounds the shift by 18, which removes 13 bits of constants, 2 of the first pass and 3 of
    // normalisation. A lone DC of 80 becomes 320, then 336 << 13 >> 18 = 10.
    w[0] = add(w[0], 16);
    const Eight p = eightPoint(w);
    uint8_t* out = rows[r] + col;
    for (int j = 0; j < 8; ++j) out[j] = clampSample(range, p.o[j] >> 18);
  }
}

// Four samples wide, eight high: only columns 0-3 are read, though coefficient rows stay 8 entries
// apart.
void idct4x8(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[8][4];
  for (int c = 0; c < 4; ++c) {
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    // The raw coefficients are tested, so a column without AC values skips both their
    // dequantisation and the transform.
    if (coef[8 + c] == 0 && coef[16 + c] == 0 && coef[24 + c] == 0 && coef[32 + c] == 0 &&
        coef[40 + c] == 0 && coef[48 + c] == 0 && coef[56 + c] == 0) {
      // Equals the full path's result, since the 1024 is lost in the shift: for 80, (655360 +
      // 1024) >> 11 = 320.
      const int32_t dc = shl(dq(0), 2);
      for (int r = 0; r < 8; ++r) ws[r][c] = dc;
      continue;
    }
    int32_t w[8];
    for (int r = 0; r < 8; ++r) w[r] = dq(r);
    // As the first pass of the 8x8 kernel: rounded by 1024 before the shift by 11.
    const Eight p = eightPoint(w);
    for (int r = 0; r < 8; ++r) ws[r][c] = add(p.o[r], 1024) >> 11;
  }
  for (int r = 0; r < 8; ++r) {
    const Four p = fourPoint(ws[r][0], ws[r][1], ws[r][2], ws[r][3], 16);
    uint8_t* out = rows[r] + col;
    for (int j = 0; j < 4; ++j) out[j] = clampSample(range, p.o[j] >> 18);
  }
}

// The 2-point column pass is exact and adds no scale, so the final shift is 13 + 3 bits and the
// rounding term 4.
void idct4x2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[2][4];
  for (int c = 0; c < 4; ++c) {
    const int32_t a = mul(coef[c], m[c]), b = mul(coef[8 + c], m[8 + c]);
    ws[0][c] = add(a, b);
    ws[1][c] = sub(a, b);
  }
  for (int r = 0; r < 2; ++r) {
    const Four p = fourPoint(ws[r][0], ws[r][1], ws[r][2], ws[r][3], 4);
    uint8_t* out = rows[r] + col;
    for (int j = 0; j < 4; ++j) out[j] = clampSample(range, p.o[j] >> 16);
  }
}

void idct2x4(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[4][2];
  for (int c = 0; c < 2; ++c) {
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    // No rounding or shift here: the values keep their 2^13 scale, and the row pass rounds once
    // with 32768, half of 2^16.
    const Four p = fourPoint(dq(0), dq(1), dq(2), dq(3), 0);
    for (int r = 0; r < 4; ++r) ws[r][c] = p.o[r];
  }
  for (int r = 0; r < 4; ++r) {
    uint8_t* out = rows[r] + col;
    out[0] = clampSample(range, add(add(ws[r][0], 32768), ws[r][1]) >> 16);
    out[1] = clampSample(range, sub(add(ws[r][0], 32768), ws[r][1]) >> 16);
  }
}

void idct2x1(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  // The 4 sits in a alone, so both the sum and the difference are rounded: a = 84 and b = 8 give
  // 11 and 9.
  const int32_t a = add(mul(coef[0], m[0]), 4), b = mul(coef[1], m[1]);
  rows[0][col] = clampSample(range, add(a, b) >> 3);
  rows[0][col + 1] = clampSample(range, sub(a, b) >> 3);
}

void idct1x2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  // coef[8] is the first coefficient of the second row, so the pair differs vertically and goes to
  // two output rows.
  const int32_t a = add(mul(coef[0], m[0]), 4), b = mul(coef[8], m[8]);
  rows[0][col] = clampSample(range, add(a, b) >> 3);
  rows[1][col] = clampSample(range, sub(a, b) >> 3);
}

}  // namespace yav::jpeg

// Defines an exported function outside the namespace that forwards its arguments unchanged to the
// kernel; each use expands to a whole definition and takes no semicolon.
#define YAV_KERNEL_DOOR(name, impl)                                                    \
  YAV_EXPORT void name(const uint8_t* range, const int32_t* mult, const int16_t* coef, \
                       uint8_t** rows, uint32_t col) {                                 \
    yav::jpeg::impl(range, mult, coef, rows, col);                                     \
  }
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_8x4, idct8x4)
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_4x8, idct4x8)
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_4x2, idct4x2)
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_2x4, idct2x4)
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_2x1, idct2x1)
YAV_KERNEL_DOOR(ZIRKJ_DoIdct_1x2, idct1x2)
