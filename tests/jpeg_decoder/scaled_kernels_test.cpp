// The rectangular kernels of per-component scaling and the fast kernel set, against the
// floating-point inverse DCT and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "jpeg/common/aan_scale.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/state/setup.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

// The inverse DCT of the w x h low-frequency corner of dequantised coefficients, sampled at
// w x h points: the 8x8 transform with each axis reduced to its own number of points.
double reducedIdct(const int32_t* dq, int w, int h, int x, int y) {
  // Whatever w and h are, coefficients are read at 8 per row and the scale stays 1/4 with
  // sqrt(0.5) per zero index, so a DC alone gives dq[0] / 8 at every size: dq[0] = 80 sums to 40,
  // / 4 = 10, plus 128 = 138.
  double sum = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
      sum += cu * cv * dq[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / (2 * w)) *
             std::cos((2 * y + 1) * v * M_PI / (2 * h));
    }
  return std::clamp(sum / 4 + 128, 0.0, 255.0);
}

// Holds the decoder state whose range table the kernels read, so it must outlive each pointer
// taken from centre(). The constructor uses EXPECT because gtest's ASSERT macros return and cannot
// be used in a constructor.
struct Range {
  Range() { EXPECT_EQ(buildRangeTables(state, false), Status::Ok); }
  // Kernels index this with the value before the level shift, negative ones included: a value of 4
  // reads 132.
  const uint8_t* centre() const { return state.pRangeLimit + 128; }
  DecoderInfo state;
};

// Random moderate coefficients inside the w x h corner.
void randomCorner(std::mt19937& rng, int w, int h, int16_t* coef) {
  // Everything outside the corner stays zero, which lets a full kernel and a pruned one be given
  // the same effective input.
  std::memset(coef, 0, 64 * sizeof(int16_t));
  // AC values run from -20 to 20; the cast to int comes before the subtraction because the
  // generator's result is unsigned and would wrap.
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      coef[8 * v + u] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
  // Replaces the DC drawn by the loop with one from the wider range -80 to 79.
  coef[0] = static_cast<int16_t>(static_cast<int>(rng() % 160) - 80);
}

struct Rect {
  ZIRKJ_IDctProc kernel;
  int w, h;
};

TEST(ScaledKernels, RectangularKernelsAreWithinOneOfTheReducedTransform) {
  const Range range;
  std::mt19937 rng(11);
  int32_t mult[64];
  for (int i = 0; i < 64; ++i) mult[i] = 1 + i % 4;
  for (const Rect k :
       {Rect{ZIRKJ_DoIdct_8x4, 8, 4}, Rect{ZIRKJ_DoIdct_4x8, 4, 8}, Rect{ZIRKJ_DoIdct_4x2, 4, 2},
        Rect{ZIRKJ_DoIdct_2x4, 2, 4}, Rect{ZIRKJ_DoIdct_2x1, 2, 1}, Rect{ZIRKJ_DoIdct_1x2, 1, 2}}) {
    for (int trial = 0; trial < 200; ++trial) {
      int16_t coef[64];
      randomCorner(rng, k.w, k.h, coef);
      // Coefficients outside the corner must not change the output.
      int16_t noisy[64];
      std::memcpy(noisy, coef, sizeof coef);
      for (int i = 0; i < 64; ++i)
        if (i / 8 >= k.h || i % 8 >= k.w) noisy[i] = static_cast<int16_t>(rng() % 50);
      // Nine columns, because the kernels are called at column 1 and the widest writes eight.
      // Samples a kernel does not produce stay uninitialised, so only the w x h part is compared.
      uint8_t out[8][9], out2[8][9];
      uint8_t* rows[8];
      uint8_t* rows2[8];
      for (int r = 0; r < 8; ++r) rows[r] = out[r], rows2[r] = out2[r];
      k.kernel(range.centre(), mult, coef, rows, 1);
      k.kernel(range.centre(), mult, noisy, rows2, 1);
      // The kernels multiply by mult themselves, while the reference transform expects values
      // already dequantised.
      int32_t dq[64];
      for (int i = 0; i < 64; ++i) dq[i] = coef[i] * mult[i];
      for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
          ASSERT_NEAR(out[y][x + 1], reducedIdct(dq, k.w, k.h, x, y), 1.0)
              << k.w << "x" << k.h << " trial " << trial << " at " << x << "," << y;
          ASSERT_EQ(out[y][x + 1], out2[y][x + 1]) << k.w << "x" << k.h;
        }
    }
  }
}

TEST(ScaledKernels, SizeCodesNameTheirKernels) {
  auto kernelForSize = [](uint32_t w, uint32_t h) {
    const KernelRow* row = kernelRowForSize(w, h);
    return row != nullptr ? row->door : nullptr;
  };
  EXPECT_EQ(kernelForSize(8, 8), ZIRKJ_DoIdct_islow);
  EXPECT_EQ(kernelForSize(8, 4), ZIRKJ_DoIdct_8x4);
  EXPECT_EQ(kernelForSize(1, 2), ZIRKJ_DoIdct_1x2);
  EXPECT_EQ(kernelForSize(2, 2), ZIRKJ_DoIdct_2x2);
  // The rectangles that have kernels are 2:1; 8 x 2 would be 4:1 and has no row, so the lookup
  // gives null.
  EXPECT_EQ(kernelForSize(8, 2), nullptr);
}

// AAN-scaled multipliers of a quantisation table q.
void aanMultipliers(const int32_t* q, int32_t* m) {
  // The fast kernels take the table with the AAN scale folded in, so tests keep q as well for the
  // reference transform.
  for (int i = 0; i < 64; ++i) m[i] = (q[i] * kAanScale[i]) >> 2;
}

// Taking out by reference to array keeps sizeof at 64 bytes. Clearing it first gives samples a
// kernel leaves alone a defined value, so whole blocks can be compared.
void runKernel(ZIRKJ_IDctProc k, const uint8_t* range, const int32_t* m, const int16_t* coef,
               uint8_t (&out)[8][8]) {
  uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = out[r];
  std::memset(out, 0, sizeof out);
  k(range, m, coef, rows, 0);
}

TEST(FastKernels, FullKernelIsWithinThreeOfTheExactTransform) {
  const Range range;
  std::mt19937 rng(5);
  int32_t q[64], m[64];
  for (int i = 0; i < 64; ++i) q[i] = 1 + i % 6;
  aanMultipliers(q, m);
  for (int trial = 0; trial < 300; ++trial) {
    int16_t coef[64];
    randomCorner(rng, 8, 8, coef);
    uint8_t a[8][8], b[8][8];
    runKernel(ZIRKJ_DoIdct, range.centre(), m, coef, a);
    runKernel(ZIRKJ_DoIdct8By8, range.centre(), m, coef, b);
    int32_t dq[64];
    // Plain q here, not m: the reference transform has no AAN scaling to undo.
    for (int i = 0; i < 64; ++i) dq[i] = coef[i] * q[i];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        ASSERT_NEAR(a[y][x], reducedIdct(dq, 8, 8, x, y), 3.0) << trial;
        ASSERT_EQ(a[y][x], b[y][x]) << trial;
      }
  }
}

TEST(FastKernels, PrunedMembersEqualTheFullKernelOnTheirCorner) {
  const Range range;
  std::mt19937 rng(6);
  int32_t q[64], m[64];
  for (int i = 0; i < 64; ++i) q[i] = 2 + i % 5;
  aanMultipliers(q, m);
  // n is the side of the low-frequency corner the kernel uses; its output is still compared over
  // all 8 x 8 samples. tolerance is the largest difference allowed per sample.
  struct Pruned {
    ZIRKJ_IDctProc kernel;
    int n;
    int tolerance;
  };
  for (const Pruned p : {Pruned{ZIRKJ_DoIdct1By1, 1, 0}, Pruned{ZIRKJ_DoIdct2By2, 2, 1},
                         Pruned{ZIRKJ_DoIdct3By3, 3, 1}, Pruned{ZIRKJ_DoIdct4By4, 4, 0},
                         Pruned{ZIRKJ_DoIdct5By5, 5, 0}, Pruned{ZIRKJ_DoIdct6By6, 6, 0},
                         Pruned{ZIRKJ_DoIdct7By7, 7, 0}}) {
    for (int trial = 0; trial < 100; ++trial) {
      int16_t coef[64];
      randomCorner(rng, p.n, p.n, coef);
      uint8_t a[8][8], b[8][8];
      runKernel(ZIRKJ_DoIdct, range.centre(), m, coef, a);
      runKernel(p.kernel, range.centre(), m, coef, b);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_NEAR(a[y][x], b[y][x], p.tolerance) << p.n;
    }
  }
  // 2By2 without coefficients 1 and 9 is exactly 1By2; 1By2 is flat across each row.
  int16_t coef[64] = {};
  // Only the DC and the first vertical term are set, so rows differ while columns do not.
  coef[0] = 20, coef[8] = -7;
  uint8_t a[8][8], b[8][8];
  runKernel(ZIRKJ_DoIdct2By2, range.centre(), m, coef, a);
  runKernel(ZIRKJ_DoIdct1By2, range.centre(), m, coef, b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  // Guards against a flat result, which would meet the other checks even if the vertical term were
  // ignored.
  EXPECT_NE(b[0][0], b[7][0]);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(b[y][0], b[y][7]);
}

TEST(FastKernels, DcBlockTruncatesAndTheDitherPhaseAdvances) {
  const Range range;
  int32_t q[64], m[64];
  for (int i = 0; i < 64; ++i) q[i] = 3;
  aanMultipliers(q, m);
  int16_t coef[64] = {};
  coef[0] = 13;  // 13 x 3 / 8 = 4.875 above the level shift: truncated to 4
  uint8_t a[8][8];
  // Only the first sample is checked, since the reduced kernels in the list do not fill the block.
  for (ZIRKJ_IDctProc k : {ZIRKJ_DoIdct, ZIRKJ_DoIdct1By1, ZIRKJ_DoIdct1x1, ZIRKJ_DoIdct_2to1,
                           ZIRKJ_DoIdct1x1For4x4}) {
    runKernel(k, range.centre(), m, coef, a);
    EXPECT_EQ(a[0][0], 132);
  }
  // An all-zero block takes the dither alone: the first call after loading starts at row 0.
  int16_t zero[64] = {};
  // The phase carries over from call to call, so these values hold only while no earlier call has
  // advanced it. Around 128 the first row's offsets are +4, -3, +2 and -4.
  runKernel(ZIRKJ_DoIdctDither, range.centre(), m, zero, a);
  EXPECT_EQ(a[0][0], 132);
  EXPECT_EQ(a[0][1], 125);
  EXPECT_EQ(a[0][2], 130);
  EXPECT_EQ(a[0][3], 124);
}

}  // namespace
}  // namespace yav::jpeg
