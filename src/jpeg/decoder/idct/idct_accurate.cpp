// The accurate integer inverse DCTs: 8x8 (Loeffler-Ligtenberg-Moschytz with 13-bit constants
// and 2 extra bits between the passes) and its reduced 4x4, 2x2 and 1x1 forms.
#include "jpeg/decoder/idct/kernel_math.h"
#include "jpeg/decoder/idct/kernels.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

using namespace kernel_math;
using namespace kernel_math::accurate;

// Unshifted halves of the eight outputs. Outputs 0 to 3 are t10 + b3, t11 + b2, t12 + b1 and t13 +
// b0; outputs 7 to 4 are the same pairs subtracted. The caller shifts, since the two passes drop
// different numbers of bits.
struct EightPoint {
  int32_t t10, t11, t12, t13, b0, b1, b2, b3;
};

// Even part from (x0 + x4, x0 - x4) already scaled and rounded, odd part from x1, x3, x5, x7.
inline EightPoint eightPoint(int32_t e0, int32_t e1, int32_t x2, int32_t x6, int32_t a3, int32_t a2,
                             int32_t a1, int32_t a0) {
  EightPoint r;
  // One shared product makes the rotation of x2 and x6 cost three multiplications instead of four:
  // e3 is about 1.307 x2 + 0.541 x6, and e2 about 0.541 x2 - 1.307 x6.
  const int32_t z1 = mul(add(x2, x6), k0_541196100);
  const int32_t e2 = sub(z1, mul(x6, k1_847759065));
  const int32_t e3 = add(z1, mul(x2, k0_765366865));
  r.t10 = add(e0, e3);
  r.t13 = sub(e0, e3);
  r.t11 = add(e1, e2);
  r.t12 = sub(e1, e2);
  // z5 is shared by z3 and z4 in the same way. The AVX2 eightPoint repeats these steps with
  // literal constants, so a change here must be made there too or the two paths will give
  // different samples.
  const int32_t z5 = mul(add(add(a0, a1), add(a2, a3)), k1_175875602);
  const int32_t z3 = sub(z5, mul(add(a0, a2), k1_961570560));
  const int32_t z4 = sub(z5, mul(add(a1, a3), k0_390180644));
  const int32_t zz1 = mul(add(a0, a3), -k0_899976223);
  const int32_t zz2 = mul(add(a1, a2), -k2_562915447);
  r.b0 = add(add(mul(a0, k0_298631336), zz1), z3);
  r.b1 = add(add(mul(a1, k2_053119869), zz2), z4);
  r.b2 = add(add(mul(a2, k3_072711026), zz2), z3);
  r.b3 = add(add(mul(a3, k1_501321110), zz1), z4);
  return r;
}

}  // namespace

void idctIslow(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
               uint32_t col) {
  // Holds the column results at four times their value, row by row; the row pass removes that
  // factor.
  int32_t ws[64];
  for (int c = 0; c < 8; ++c) {
    // The product is used without a shift, so this kernel needs plain multipliers, not the
    // AAN-scaled ones.
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    if (coef[8 + c] == 0 && coef[16 + c] == 0 && coef[24 + c] == 0 && coef[32 + c] == 0 &&
        coef[40 + c] == 0 && coef[48 + c] == 0 && coef[56 + c] == 0) {
      // Matches the full path when nothing overflows: for a dequantised DC of 5, (5 * 8192 + 1024)
      // >> 11 is 20, the same as 5 << 2.
      const int32_t dc = shl(dq(0), 2);
      for (int r = 0; r < 8; ++r) ws[8 * r + c] = dc;
      continue;
    }
    // 1024 is half of the divisor 2048. Each output contains exactly one of e0 and e1, so adding
    // it to both rounds every output once.
    const int32_t e0 = add(shl(add(dq(0), dq(4)), 13), 1024);
    const int32_t e1 = add(shl(sub(dq(0), dq(4)), 13), 1024);
    const EightPoint p = eightPoint(e0, e1, dq(2), dq(6), dq(1), dq(3), dq(5), dq(7));
    ws[8 * 0 + c] = add(p.t10, p.b3) >> 11;
    ws[8 * 7 + c] = sub(p.t10, p.b3) >> 11;
    ws[8 * 1 + c] = add(p.t11, p.b2) >> 11;
    ws[8 * 6 + c] = sub(p.t11, p.b2) >> 11;
    ws[8 * 2 + c] = add(p.t12, p.b1) >> 11;
    ws[8 * 5 + c] = sub(p.t12, p.b1) >> 11;
    ws[8 * 3 + c] = add(p.t13, p.b0) >> 11;
    ws[8 * 4 + c] = sub(p.t13, p.b0) >> 11;
  }
  for (int r = 0; r < 8; ++r) {
    const int32_t* w = ws + 8 * r;
    uint8_t* out = rows[r] + col;
    // The OR is zero only if all seven values are zero. The row then reduces to (w[0] + 16) >> 5:
    // a dequantised DC of 80 was stored as 320 and gives 336 >> 5 = 10.
    if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
      const uint8_t v = clampSample(range, add(w[0], 16) >> 5);
      for (int i = 0; i < 8; ++i) out[i] = v;
      continue;
    }
    // Adding 16 before the shift by 13 adds 131072, half of the final divisor. The shift by 18
    // removes 13 constant bits, the 2 bits kept between passes and 3 bits for the transform's
    // factor of 8.
    const int32_t e0 = shl(add(add(w[0], 16), w[4]), 13);
    const int32_t e1 = shl(sub(add(w[0], 16), w[4]), 13);
    const EightPoint p = eightPoint(e0, e1, w[2], w[6], w[1], w[3], w[5], w[7]);
    out[0] = clampSample(range, add(p.t10, p.b3) >> 18);
    out[7] = clampSample(range, sub(p.t10, p.b3) >> 18);
    out[1] = clampSample(range, add(p.t11, p.b2) >> 18);
    out[6] = clampSample(range, sub(p.t11, p.b2) >> 18);
    out[2] = clampSample(range, add(p.t12, p.b1) >> 18);
    out[5] = clampSample(range, sub(p.t12, p.b1) >> 18);
    out[3] = clampSample(range, add(p.t13, p.b0) >> 18);
    out[4] = clampSample(range, sub(p.t13, p.b0) >> 18);
  }
}

namespace {

// Unshifted halves again: outputs 0 and 3 are t10 plus and minus o2, outputs 1 and 2 are t12 plus
// and minus o0.
struct FourPoint {
  int32_t t10, t12, o0, o2;
};

inline FourPoint fourPoint(int32_t e0, int32_t x2, int32_t x6, int32_t z1, int32_t z2, int32_t z3,
                           int32_t z4) {
  FourPoint r;
  // Each output stands for the mean of two neighbouring outputs of the 8-point transform. Halving
  // that sum is left to the shift, so the constants have 14 fraction bits and e0 must come in
  // shifted by 14: 15137 / 16384 is about 0.924, the mean of 1.307 and 0.541.
  const int32_t e2 = sub(mul(x2, 15137), mul(x6, 6270));
  r.t10 = add(e0, e2);
  r.t12 = sub(e0, e2);
  // z1 to z4 are frequencies 7, 5, 3 and 1, in that order; swapping arguments would still compile
  // but mix up the weights.
  r.o0 = add(add(mul(z1, -1730), mul(z2, 11893)), add(mul(z3, -17799), mul(z4, 8697)));
  r.o2 = add(add(mul(z1, -4176), mul(z2, -4926)), add(mul(z3, 7373), mul(z4, 20995)));
  return r;
}

}  // namespace

void idct4x4(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[32];
  for (int c = 0; c < 8; ++c) {
    // Frequency 4 has opposite signs in the two points of each pair and cancels in the mean.
    // Column 4 of ws therefore stays uninitialised, and the row pass must not read w[4]; row 4 of
    // the coefficients is skipped for the same reason.
    if (c == 4) continue;
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    if (coef[8 + c] == 0 && coef[16 + c] == 0 && coef[24 + c] == 0 && coef[40 + c] == 0 &&
        coef[48 + c] == 0 && coef[56 + c] == 0) {
      const int32_t dc = shl(dq(0), 2);
      for (int r = 0; r < 4; ++r) ws[8 * r + c] = dc;
      continue;
    }
    const FourPoint p = fourPoint(shl(dq(0), 14), dq(2), dq(6), dq(7), dq(5), dq(3), dq(1));
    // 12 is the 14 constant bits less the 2 kept for the row pass, and 2048 is half of that
    // divisor.
    ws[8 * 0 + c] = add(add(p.t10, p.o2), 2048) >> 12;
    ws[8 * 3 + c] = add(sub(p.t10, p.o2), 2048) >> 12;
    ws[8 * 1 + c] = add(add(p.t12, p.o0), 2048) >> 12;
    ws[8 * 2 + c] = add(sub(p.t12, p.o0), 2048) >> 12;
  }
  for (int r = 0; r < 4; ++r) {
    const int32_t* w = ws + 8 * r;
    uint8_t* out = rows[r] + col;
    if ((w[1] | w[2] | w[3] | w[5] | w[6] | w[7]) == 0) {
      const uint8_t v = clampSample(range, add(w[0], 16) >> 5);
      for (int i = 0; i < 4; ++i) out[i] = v;
      continue;
    }
    const FourPoint p = fourPoint(shl(w[0], 14), w[2], w[6], w[7], w[5], w[3], w[1]);
    // 19 is 14 constant bits, 2 kept bits and 3 for the factor of 8; 262144 is half of 2 to the
    // 19th.
    out[0] = clampSample(range, add(add(p.t10, p.o2), 262144) >> 19);
    out[3] = clampSample(range, add(sub(p.t10, p.o2), 262144) >> 19);
    out[1] = clampSample(range, add(add(p.t12, p.o0), 262144) >> 19);
    out[2] = clampSample(range, add(sub(p.t12, p.o0), 262144) >> 19);
  }
}

void idct2x2(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  int32_t ws[16];
  // Each output is the mean of four neighbouring points of the 8-point transform, where
  // frequencies 2, 4 and 6 cancel. Columns 2, 4 and 6 of ws stay unset and are not read below.
  static constexpr int kCols[5] = {0, 1, 3, 5, 7};
  auto odd = [](int32_t x7, int32_t x5, int32_t x3, int32_t x1) {
    // The weights sum four points, so they have 15 fraction bits and the DC term is shifted by 15
    // to match.
    return add(add(mul(x7, -5906), mul(x5, 6967)), add(mul(x3, -10426), mul(x1, 29692)));
  };
  for (int c : kCols) {
    auto dq = [&](int r) { return mul(coef[8 * r + c], m[8 * r + c]); };
    if (coef[8 + c] == 0 && coef[24 + c] == 0 && coef[40 + c] == 0 && coef[56 + c] == 0) {
      ws[c] = ws[8 + c] = shl(dq(0), 2);
      continue;
    }
    const int32_t t10 = shl(dq(0), 15);
    const int32_t t0 = odd(dq(7), dq(5), dq(3), dq(1));
    ws[c] = add(add(t10, t0), 4096) >> 13;
    ws[8 + c] = add(sub(t10, t0), 4096) >> 13;
  }
  for (int r = 0; r < 2; ++r) {
    const int32_t* w = ws + 8 * r;
    uint8_t* out = rows[r] + col;
    if ((w[1] | w[3] | w[5] | w[7]) == 0) {
      out[0] = out[1] = clampSample(range, add(w[0], 16) >> 5);
      continue;
    }
    const int32_t t10 = shl(w[0], 15);
    const int32_t t0 = odd(w[7], w[5], w[3], w[1]);
    // 20 is 15 constant bits, 2 kept bits and 3 for the factor of 8, with half the divisor added
    // first.
    out[0] = clampSample(range, add(add(t10, t0), 524288) >> 20);
    out[1] = clampSample(range, add(sub(t10, t0), 524288) >> 20);
  }
}

void idct1x1(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
             uint32_t col) {
  // The block's mean is the dequantised DC over 8, with halves rounded up: 20 gives 24 >> 3 = 3,
  // and -20 gives -16 >> 3 = -2.
  rows[0][col] = clampSample(range, add(mul(coef[0], m[0]), 4) >> 3);
}

}  // namespace yav::jpeg

// Dispatch tables: at full size one slot per last-coefficient position (capped at 28); scaled
// tables have 7. Every slot of a table holds the same kernel. Their exported declarations are
// in the public header; the decoder installs its own kernels from the kernel table (idct.h).
#define YAV_SLOTS7(k) k, k, k, k, k, k, k
// Four groups of seven and one more make the 29 slots for positions 0 to 28.
#define YAV_SLOTS29(k) YAV_SLOTS7(k), YAV_SLOTS7(k), YAV_SLOTS7(k), YAV_SLOTS7(k), k

YAV_BEGIN_EXPORTED_DATA
ZIRKJ_IDctProc const pIDctFunc[29] = {YAV_SLOTS29(ZIRKJ_DoIdct_islow)};
ZIRKJ_IDctProc const pIDctFuncIslow[29] = {YAV_SLOTS29(ZIRKJ_DoIdct_islow)};
// The ratio in a table's name is the reduction per side of the 8x8 block: 2to1 gives 4x4 samples,
// 4to1 gives 2x2 and 8to1 a single one.
ZIRKJ_IDctProc const pIDctResizeFunc2to1[7] = {YAV_SLOTS7(ZIRKJ_DoIdct_4x4)};
ZIRKJ_IDctProc const pIDctResizeFunc4to1[7] = {YAV_SLOTS7(ZIRKJ_DoIdct_2x2)};
ZIRKJ_IDctProc const pIDctResizeFunc8to1[7] = {YAV_SLOTS7(ZIRKJ_DoIdct_1x1)};
YAV_END_EXPORTED_DATA

YAV_EXPORT void ZIRKJ_DoIdct_islow(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                   uint8_t** rows, uint32_t col) {
  yav::jpeg::idctIslow(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_4x4(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  yav::jpeg::idct4x4(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_2x2(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  yav::jpeg::idct2x2(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_1x1(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                 uint8_t** rows, uint32_t col) {
  yav::jpeg::idct1x1(range, mult, coef, rows, col);
}
