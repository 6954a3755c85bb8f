// Pruned inverse DCTs after Arai, Agui and Nakajima, with 8-bit constants: the 3x3 output of
// the 3/8 scale and the small exported 2x2, 2x1 and 1x1 kernels. They take AAN-scaled
// multipliers (quantisation value x kAanScale >> 2) and truncate where the accurate kernels
// round.
#include "jpeg/decoder/idct/kernel_math.h"
#include "jpeg/decoder/idct/kernels.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

using namespace kernel_math;
using namespace kernel_math::fast;

// Borrows the three input pointers of one block for the length of a kernel call. The range table
// needs 1024 readable entries, because r() masks its index to 0..1023 instead of testing it.
struct Aan {
  const uint8_t* range;
  const int32_t* m;
  const int16_t* coef;
  // Dequantises term k and keeps some fraction bits: coefficient 10 with multiplier 65536 gives
  // 655360 >> 10 = 640, which r() turns into index 20.
  int32_t d(int k) const { return mul(coef[k], m[k]) >> 10; }
  // The shift rounds down for negative products too, so f(-x, k) can differ from -f(x, k) by one,
  // and regrouping terms can change output samples.
  static int32_t f(int32_t x, int32_t k) { return mul(x, k) >> 8; }
  // A negative x lands at the top of the table: -1 >> 5 is still -1, and the mask makes it entry
  // 1023.
  uint8_t r(int32_t x) const { return range[(x >> 5) & 1023]; }
};

// Rows 0 and 1 of the exported 2x2 kernel, from outputs 1 and 5 of the column transform.
void twoByTwo(const Aan& a, uint8_t** rows, uint32_t col, int outRows) {
  int32_t top[2], bottom[2];
  for (int u = 0; u < 2; ++u) {
    const int32_t g = a.d(8 + u);
    // With frequency 1 as the sole odd input, this is the odd term of output 1, about 0.848 g.
    // Output 5 reuses it after taking off 1.414 g.
    const int32_t shared = sub(Aan::f(g, k1_847759065), g);
    top[u] = add(a.d(u), shared);
    bottom[u] = add(sub(a.d(u), Aan::f(g, k1_414213562)), shared);
  }
  // With outRows 1 the bottom values go unused and rows[1] is left alone.
  for (int r = 0; r < outRows; ++r) {
    const int32_t x0 = r == 0 ? top[0] : bottom[0];
    const int32_t x1 = r == 0 ? top[1] : bottom[1];
    uint8_t* out = rows[r] + col;
    // Gives what the full path would: with x1 zero all four points equal x0, and the mean of two
    // equal samples is that sample.
    if (x1 == 0) {
      out[0] = out[1] = a.r(x0);
      continue;
    }
    const int32_t g = Aan::f(x1, k1_847759065);
    const int32_t e = sub(g, x1);
    const int32_t j = Aan::f(x1, k1_414213562);
    // k is the odd term of points 3 and 4 of the 8-point row transform. out[0] is the mean of
    // points 3 and 1, out[1] that of points 7 and 5.
    const int32_t k = add(sub(add(sub(Aan::f(x1, k1_082392200), g), x1), g), j);
    out[0] = static_cast<uint8_t>((a.r(sub(x0, k)) + a.r(add(x0, e))) >> 1);
    out[1] = static_cast<uint8_t>((a.r(sub(x0, x1)) + a.r(sub(add(x0, e), j))) >> 1);
  }
}

}  // namespace

void idct8to3(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
              uint32_t col) {
  const Aan a{range, m, coef};
  int32_t ws[3][3];
  for (int c = 0; c < 3; ++c) {
    if (coef[8 + c] == 0 && coef[16 + c] == 0) {
      ws[0][c] = ws[1][c] = ws[2][c] = a.d(c);
      continue;
    }
    const int32_t d0 = a.d(c), d1 = a.d(8 + c), d2 = a.d(16 + c), d3 = a.d(24 + c);
    const int32_t s = add(d1, d3), t = sub(d1, d3);
    // Frequencies 5 and 7 are taken as zero, which folds the odd butterflies into d1, d3, their
    // sum s and their difference t. b is the odd term shared by points 1 and 6.
    const int32_t p = sub(Aan::f(d1, k1_082392200), Aan::f(t, k1_847759065));
    const int32_t q = add(Aan::f(t, k1_847759065), Aan::f(d3, k2_613125930));
    const int32_t b = sub(q, s);
    // The three rows kept are points 0, 4 and 6 of the 8-point column transform.
    ws[0][c] = add(add(d0, d2), s);
    ws[1][c] = sub(add(add(sub(Aan::f(t, k1_414213562), b), p), d0), d2);
    ws[2][c] = sub(add(sub(Aan::f(d2, k1_414213562), d2), d0), b);
  }
  for (int r = 0; r < 3; ++r) {
    const int32_t* w = ws[r];
    uint8_t* out = rows[r] + col;
    if (w[1] == 0 && w[2] == 0) {
      out[0] = out[1] = out[2] = a.r(w[0]);
      continue;
    }
    // t and u are the even and odd terms of points 1 and 6. out[0] averages points 0 and 1, and
    // out[2] points 6 and 7. For points 3 and 4 the odd terms cancel in the mean, so out[1] needs
    // just w[0] - w[2].
    const int32_t t = add(sub(Aan::f(w[2], k1_414213562), w[2]), w[0]);
    const int32_t u = sub(Aan::f(w[1], k1_847759065), w[1]);
    out[0] = static_cast<uint8_t>((a.r(add(add(w[0], w[2]), w[1])) + a.r(add(t, u))) >> 1);
    out[1] = a.r(sub(w[0], w[2]));
    out[2] = static_cast<uint8_t>((a.r(sub(t, u)) + a.r(sub(add(w[0], w[2]), w[1]))) >> 1);
  }
}

void idct4to1(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
              uint32_t col) {
  twoByTwo(Aan{range, m, coef}, rows, col, 2);
}

void idct4to1Chroma(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
                    uint32_t col) {
  twoByTwo(Aan{range, m, coef}, rows, col, 1);
}

void idct8to1(const uint8_t* range, const int32_t* m, const int16_t* coef, uint8_t** rows,
              uint32_t col) {
  // The shift by 15 joins the 10 bits of Aan::d and the 5 of Aan::r; rounding down once or twice
  // gives the same index.
  rows[0][col] = range[(mul(coef[0], m[0]) >> 15) & 1023];
}

}  // namespace yav::jpeg

YAV_BEGIN_EXPORTED_DATA
ZIRKJ_IDctProc const pIDctResizeFunc8to3[7] = {
    ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_8to3,
    ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_8to3};
YAV_END_EXPORTED_DATA

YAV_EXPORT void ZIRKJ_DoIdct_8to3(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                  uint8_t** rows, uint32_t col) {
  yav::jpeg::idct8to3(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_4to1(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                  uint8_t** rows, uint32_t col) {
  yav::jpeg::idct4to1(range, mult, coef, rows, col);
}
// Runs the same kernel as ZIRKJ_DoIdct_4to1 under a second exported name.
YAV_EXPORT void ZIRKJ_DoProgIdct_4to1(const uint8_t* range, const int32_t* mult,
                                      const int16_t* coef, uint8_t** rows, uint32_t col) {
  yav::jpeg::idct4to1(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_4to1_CBCR(const uint8_t* range, const int32_t* mult,
                                       const int16_t* coef, uint8_t** rows, uint32_t col) {
  yav::jpeg::idct4to1Chroma(range, mult, coef, rows, col);
}
YAV_EXPORT void ZIRKJ_DoIdct_8to1(const uint8_t* range, const int32_t* mult, const int16_t* coef,
                                  uint8_t** rows, uint32_t col) {
  yav::jpeg::idct8to1(range, mult, coef, rows, col);
}
