// The fast inverse DCT set: the AAN transform with 8-bit constants (AAN-scaled multipliers),
// full-size 8x8 kernels with and without a zero-column shortcut or an ordered dither, members
// pruned to the top-left corner of nonzero coefficients, and 4x4-output members. They are
// offered to callers; no dispatch table holds them. Every member truncates.
#include <atomic>

#include "jpeg/decoder/idct/kernel_math.h"
#include "jpeg/decoder/idct/kernels.h"
#include "runtime/export.h"

namespace yav::jpeg {

namespace {

using namespace kernel_math;
using namespace kernel_math::fast;
inline int32_t F(int32_t x, int32_t k) { return mul(x, k) >> 8; }

constexpr int32_t kM2_613125930 = -669;
// Integers nearest to 256 cos(3pi/16)/cos(pi/16), 256 cos(5pi/16)/cos(pi/16),
// 256 cos(7pi/16)/cos(pi/16) and 256 (sqrt(2) - 1).
constexpr int32_t kC3 = 217, kC5 = 145, kC7 = 51, kSqrt2Minus1 = 106;

struct Block {
  const uint8_t* range;
  const int32_t* m;
  const int16_t* coef;
  int32_t d(int k) const { return mul(coef[k], m[k]) >> 10; }
  uint8_t r(int32_t x) const { return range[(x >> 5) & 1023]; }
};

// The 8-point AAN transform: x[k] the term of frequency k, p[j] the value at position j.
void t8(const int32_t* x, int32_t* p) {
  const int32_t t10 = add(x[0], x[4]), t11 = sub(x[0], x[4]);
  const int32_t t13 = add(x[2], x[6]);
  const int32_t t12 = sub(F(sub(x[2], x[6]), k1_414213562), t13);
  const int32_t e0 = add(t10, t13), e3 = sub(t10, t13), e1 = add(t11, t12), e2 = sub(t11, t12);
  const int32_t z13 = add(x[5], x[3]), z10 = sub(x[5], x[3]);
  const int32_t z11 = add(x[1], x[7]), z12 = sub(x[1], x[7]);
  const int32_t o7 = add(z11, z13);
  const int32_t z5 = F(add(z10, z12), k1_847759065);
  const int32_t o6 = sub(add(F(z10, kM2_613125930), z5), o7);
  const int32_t o5 = sub(F(sub(z11, z13), k1_414213562), o6);
  const int32_t o4 = add(sub(F(z12, k1_082392200), z5), o5);
  p[0] = add(e0, o7), p[7] = sub(e0, o7);
  p[1] = add(e1, o6), p[6] = sub(e1, o6);
  p[2] = add(e2, o5), p[5] = sub(e2, o5);
  p[4] = add(e3, o4), p[3] = sub(e3, o4);
}

// T8 of (x0, x1, x2, 0, ...) by direct constants: one product per term.
void t8Direct(int32_t x0, int32_t x1, int32_t x2, int32_t* p) {
  const int32_t e0 = add(x0, x2), e3 = sub(x0, x2);
  const int32_t e1 = add(x0, F(x2, kSqrt2Minus1)), e2 = sub(x0, F(x2, kSqrt2Minus1));
  p[0] = add(e0, x1), p[7] = sub(e0, x1);
  p[1] = add(e1, F(x1, kC3)), p[6] = sub(e1, F(x1, kC3));
  p[2] = add(e2, F(x1, kC5)), p[5] = sub(e2, F(x1, kC5));
  p[3] = add(e3, F(x1, kC7)), p[4] = sub(e3, F(x1, kC7));
}

// The 4-point transform in scaled form.
void u4(int32_t y0, int32_t y1, int32_t y2, int32_t y3, int32_t* q) {
  q[0] = add(add(add(y0, y1), y2), F(y3, kSqrt2Minus1));
  q[1] = sub(sub(add(y0, F(y1, kSqrt2Minus1)), y2), y3);
  q[2] = add(sub(sub(y0, F(y1, kSqrt2Minus1)), y2), y3);
  q[3] = sub(add(sub(y0, y1), y2), F(y3, kSqrt2Minus1));
}

// 8x8 from the top-left n x n coefficients (n = 8: all), with the zero-column shortcut.
// `dither` adds the ordered dither of rows rho.. and columns gamma.. before the shift.
void full8(const Block& b, uint8_t** rows, uint32_t col, int n, bool shortcut,
           const int32_t (*dither)[16] = nullptr, int rho = 0, int gamma = 0) {
  int32_t ws[8][8] = {};
  for (int c = 0; c < n; ++c) {
    bool zero = true;
    for (int k = 1; k < n; ++k) zero = zero && b.coef[8 * k + c] == 0;
    if (shortcut && zero) {
      for (int r = 0; r < 8; ++r) ws[r][c] = b.d(c);
      continue;
    }
    int32_t x[8] = {}, p[8];
    for (int k = 0; k < n; ++k) x[k] = b.d(8 * k + c);
    t8(x, p);
    for (int r = 0; r < 8; ++r) ws[r][c] = p[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t p[8];
    t8(ws[r], p);
    uint8_t* out = rows[r] + col;
    for (int j = 0; j < 8; ++j)
      out[j] = dither != nullptr
                   ? b.range[(add(p[j], dither[(rho + r) & 15][gamma + j]) >> 5) & 1023]
                   : b.r(p[j]);
  }
}

void flat(const Block& b, uint8_t** rows, uint32_t col, int side) {
  const uint8_t v = b.r(b.d(0));
  for (int r = 0; r < side; ++r)
    for (int j = 0; j < side; ++j) rows[r][col + j] = v;
}

void direct1By2(const Block& b, uint8_t** rows, uint32_t col) {
  int32_t p[8];
  t8Direct(b.d(0), b.d(8), 0, p);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) rows[r][col + j] = b.r(p[r]);
}

void direct2By2All(const Block& b, uint8_t** rows, uint32_t col) {
  int32_t a[8], c[8];
  t8Direct(b.d(0), b.d(8), 0, a);
  t8Direct(b.d(1), b.d(9), 0, c);
  for (int r = 0; r < 8; ++r) {
    int32_t p[8];
    t8Direct(a[r], c[r], 0, p);
    for (int j = 0; j < 8; ++j) rows[r][col + j] = b.r(p[j]);
  }
}

// 4x4 output from the top-left n x n coefficients as a 4-point transform (n = 2, 3 or 4).
void four4(const Block& b, uint8_t** rows, uint32_t col, int n) {
  int32_t ws[4][4] = {};
  for (int c = 0; c < n; ++c) {
    int32_t y[4] = {};
    for (int k = 0; k < n; ++k) y[k] = b.d(8 * k + c);
    int32_t q[4];
    u4(y[0], y[1], y[2], y[3], q);
    for (int r = 0; r < 4; ++r) ws[r][c] = q[r];
  }
  for (int r = 0; r < 4; ++r) {
    int32_t q[4];
    u4(ws[r][0], ws[r][1], ws[r][2], ws[r][3], q);
    for (int j = 0; j < 4; ++j) rows[r][col + j] = b.r(q[j]);
  }
}

void four1x2(const Block& b, uint8_t** rows, uint32_t col) {
  int32_t q[4];
  u4(b.d(0), b.d(8), 0, 0, q);
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j) rows[r][col + j] = b.r(q[r]);
}

// Row phase and column phase of the dither, shared by every caller in the process.
std::atomic<int> gDitherRow{0};
std::atomic<int> gDitherColumn{0};

}  // namespace

// Dither values in 1/32 of a sample level, added before the shift by 5.
const int32_t kDitherTable[16][16] = {
    {135, -68, 84, -119, 123, -81, 71, -132, 132, -71, 81, -123, 119, -84, 68, -135},
    {0, 67, -51, 16, -13, 54, -64, 3, -3, 64, -54, 13, -16, 51, -67, 0},
    {101, -102, 118, -85, 89, -115, 106, -98, 98, -106, 115, -89, 85, -118, 102, -101},
    {-34, 33, -17, 50, -47, 20, -30, 37, -37, 30, -20, 47, -50, 17, -33, 34},
    {127, -77, 76, -128, 131, -73, 80, -124, 124, -80, 73, -131, 128, -76, 77, 135},
    {-9, 59, -60, 7, -4, 63, -55, 12, -12, 55, -63, 4, -7, 60, -59, 9},
    {93, -111, 110, -94, 97, -107, 114, -90, 90, -114, 107, -97, 94, -110, 111, -93},
    {-43, 25, -26, 42, -38, 29, -21, 46, -46, 21, -29, 38, -42, 26, -25, 43},
    {133, -70, 82, -122, 121, -83, 69, -134, 134, -69, 83, -121, 122, -82, 70, -133},
    {-2, 65, -53, 14, -15, 52, -66, 1, -1, 66, -52, 15, -14, 53, -65, 2},
    {99, -105, 116, -87, 86, -117, 103, -100, 100, -103, 117, -86, 87, -116, 105, -99},
    {-36, 31, -19, 48, -49, 18, -32, 35, -35, 32, -18, 49, -48, 19, -31, 36},
    {125, -79, 74, -130, 129, -75, 78, -126, 126, -78, 75, -129, 130, -74, 79, -125},
    {-11, 57, -62, 5, -6, 61, -58, 10, -10, 58, -61, 6, -5, 62, -57, 11},
    {91, -113, 108, -96, 95, -109, 112, -92, 92, -112, 109, -95, 96, -108, 113, -91},
    {-45, 22, -28, 39, -41, 27, -23, 44, -44, 23, -27, 41, -39, 28, -22, 45},
};

}  // namespace yav::jpeg

using yav::jpeg::Block;

#define YAV_FAST_DOOR(name)                                                            \
  YAV_EXPORT void name(const uint8_t* range, const int32_t* mult, const int16_t* coef, \
                       uint8_t** rows, uint32_t col)

YAV_FAST_DOOR(ZIRKJ_DoIdct) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 8, true); }
YAV_FAST_DOOR(ZIRKJ_DoIdct8By8) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 8, false); }
// Eight rows of the table from the row phase, eight columns from the column phase; the row
// phase then stands eight rows on and the column phase alternates between 0 and 8.
YAV_FAST_DOOR(ZIRKJ_DoIdctDither) {
  using namespace yav::jpeg;
  const int rho = gDitherRow.fetch_add(8, std::memory_order_relaxed) & 15;
  const int gamma = gDitherColumn.fetch_xor(8, std::memory_order_relaxed) & 8;
  gDitherRow.fetch_and(15, std::memory_order_relaxed);
  full8(Block{range, mult, coef}, rows, col, 8, true, kDitherTable, rho, gamma);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct1By1) { yav::jpeg::flat(Block{range, mult, coef}, rows, col, 8); }
YAV_FAST_DOOR(ZIRKJ_DoIdct1x1) { yav::jpeg::flat(Block{range, mult, coef}, rows, col, 1); }
YAV_FAST_DOOR(ZIRKJ_DoIdct1By2) { yav::jpeg::direct1By2(Block{range, mult, coef}, rows, col); }
YAV_FAST_DOOR(ZIRKJ_DoIdct2By1) {
  const Block b{range, mult, coef};
  int32_t p[8];
  yav::jpeg::t8Direct(b.d(0), b.d(1), 0, p);
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) rows[r][col + j] = b.r(p[j]);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct2By2All) {
  yav::jpeg::direct2By2All(Block{range, mult, coef}, rows, col);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct2By2) {
  if (coef[1] == 0 && coef[9] == 0)
    yav::jpeg::direct1By2(Block{range, mult, coef}, rows, col);
  else
    yav::jpeg::direct2By2All(Block{range, mult, coef}, rows, col);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct3By3) {
  const Block b{range, mult, coef};
  int32_t ws[8][3];
  for (int c = 0; c < 3; ++c) {
    int32_t p[8];
    yav::jpeg::t8Direct(b.d(c), b.d(8 + c), b.d(16 + c), p);
    for (int r = 0; r < 8; ++r) ws[r][c] = p[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t p[8];
    yav::jpeg::t8Direct(ws[r][0], ws[r][1], ws[r][2], p);
    for (int j = 0; j < 8; ++j) rows[r][col + j] = b.r(p[j]);
  }
}
YAV_FAST_DOOR(ZIRKJ_DoIdct4By4) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 4, false); }
YAV_FAST_DOOR(ZIRKJ_DoIdct5By5) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 5, false); }
YAV_FAST_DOOR(ZIRKJ_DoIdct6By6) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 6, false); }
YAV_FAST_DOOR(ZIRKJ_DoIdct7By7) { yav::jpeg::full8(Block{range, mult, coef}, rows, col, 7, false); }

// 4x4 from the top-left 4x4 coefficients: the 8-point transform at the even rows, and the
// mean of each pair of columns.
YAV_FAST_DOOR(ZIRKJ_DoIdct_2to1) {
  const Block b{range, mult, coef};
  int32_t ws[4][4];
  for (int c = 0; c < 4; ++c) {
    if (coef[8 + c] == 0 && coef[16 + c] == 0 && coef[24 + c] == 0) {
      for (int r = 0; r < 4; ++r) ws[r][c] = b.d(c);
      continue;
    }
    int32_t x[8] = {b.d(c), b.d(8 + c), b.d(16 + c), b.d(24 + c)}, p[8];
    yav::jpeg::t8(x, p);
    for (int r = 0; r < 4; ++r) ws[r][c] = p[2 * r];
  }
  for (int r = 0; r < 4; ++r) {
    uint8_t* out = rows[r] + col;
    if ((ws[r][1] | ws[r][2] | ws[r][3]) == 0) {
      for (int i = 0; i < 4; ++i) out[i] = b.r(ws[r][0]);
      continue;
    }
    int32_t x[8] = {ws[r][0], ws[r][1], ws[r][2], ws[r][3]}, p[8];
    yav::jpeg::t8(x, p);
    for (int i = 0; i < 4; ++i)
      out[i] = static_cast<uint8_t>((b.r(p[2 * i]) + b.r(p[2 * i + 1])) >> 1);
  }
}

YAV_FAST_DOOR(ZIRKJ_DoIdct1x1For4x4) { yav::jpeg::flat(Block{range, mult, coef}, rows, col, 4); }
YAV_FAST_DOOR(ZIRKJ_DoIdct1x2For4x4) { yav::jpeg::four1x2(Block{range, mult, coef}, rows, col); }
YAV_FAST_DOOR(ZIRKJ_DoIdct2x1For4x4) {
  const Block b{range, mult, coef};
  int32_t q[4];
  yav::jpeg::u4(b.d(0), b.d(1), 0, 0, q);
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 4; ++j) rows[r][col + j] = b.r(q[j]);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct2x2AllFor4x4) {
  yav::jpeg::four4(Block{range, mult, coef}, rows, col, 2);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct2x2For4x4) {
  if (coef[1] == 0 && coef[9] == 0)
    yav::jpeg::four1x2(Block{range, mult, coef}, rows, col);
  else
    yav::jpeg::four4(Block{range, mult, coef}, rows, col, 2);
}
YAV_FAST_DOOR(ZIRKJ_DoIdct3x3For4x4) { yav::jpeg::four4(Block{range, mult, coef}, rows, col, 3); }
YAV_FAST_DOOR(ZIRKJ_DoIdct4x4For4x4) { yav::jpeg::four4(Block{range, mult, coef}, rows, col, 4); }
