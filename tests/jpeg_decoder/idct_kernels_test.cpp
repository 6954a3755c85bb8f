// The inverse DCT kernels against the floating-point transform and against each other: the
// accurate kernel and its reduced and pruned sizes, the rectangular kernels of per-component
// scaling, the fast kernel set, and every fast twin against the kernel that it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg/common/aan_scale.h"
#include "jpeg/decoder/idct/dc_only.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/cpu_features.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

// The inverse DCT of the w x h low-frequency corner of dequantised coefficients, sampled at
// w x h points: the 8x8 transform with each axis reduced to its own number of points.
double reducedIdct(const int32_t* dq, int w, int h, int x, int y) {
  double sum = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
      sum += cu * cv * dq[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / (2 * w)) *
             std::cos((2 * y + 1) * v * M_PI / (2 * h));
    }
  return std::clamp(sum / 4 + 128, 0.0, 255.0);
}

struct Range {
  Range() { EXPECT_EQ(buildRangeTables(state, false), Status::Ok); }
  const uint8_t* centre() const { return state.pRangeLimit + 128; }
  DecoderInfo state;
};

// Random moderate coefficients inside the w x h corner.
void randomCorner(std::mt19937& rng, int w, int h, int16_t* coef) {
  std::memset(coef, 0, 64 * sizeof(int16_t));
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u)
      coef[8 * v + u] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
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
      uint8_t out[8][9], out2[8][9];
      uint8_t* rows[8];
      uint8_t* rows2[8];
      for (int r = 0; r < 8; ++r) rows[r] = out[r], rows2[r] = out2[r];
      k.kernel(range.centre(), mult, coef, rows, 1);
      k.kernel(range.centre(), mult, noisy, rows2, 1);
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
  EXPECT_EQ(kernelForSize(8, 2), nullptr);
}

// AAN-scaled multipliers of a quantisation table q.
void aanMultipliers(const int32_t* q, int32_t* m) {
  for (int i = 0; i < 64; ++i) m[i] = (q[i] * kAanScale[i]) >> 2;
}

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
  coef[0] = 20, coef[8] = -7;
  uint8_t a[8][8], b[8][8];
  runKernel(ZIRKJ_DoIdct2By2, range.centre(), m, coef, a);
  runKernel(ZIRKJ_DoIdct1By2, range.centre(), m, coef, b);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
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
  for (ZIRKJ_IDctProc k : {ZIRKJ_DoIdct, ZIRKJ_DoIdct1By1, ZIRKJ_DoIdct1x1, ZIRKJ_DoIdct_2to1,
                           ZIRKJ_DoIdct1x1For4x4}) {
    runKernel(k, range.centre(), m, coef, a);
    EXPECT_EQ(a[0][0], 132);
  }
  // An all-zero block takes the dither alone: the first call after loading starts at row 0.
  int16_t zero[64] = {};
  runKernel(ZIRKJ_DoIdctDither, range.centre(), m, zero, a);
  EXPECT_EQ(a[0][0], 132);
  EXPECT_EQ(a[0][1], 125);
  EXPECT_EQ(a[0][2], 130);
  EXPECT_EQ(a[0][3], 124);
}

// The 2-D inverse DCT in double precision, level shift included.
double referenceIdct(const int32_t* dq, double x, double y) {
  double sum = 0;
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const double cu = u == 0 ? std::sqrt(0.5) : 1, cv = v == 0 ? std::sqrt(0.5) : 1;
      sum += cu * cv * dq[v * 8 + u] * std::cos((2 * x + 1) * u * M_PI / 16) *
             std::cos((2 * y + 1) * v * M_PI / 16);
    }
  return sum / 4 + 128;
}

TEST(InverseDct, AccurateKernelIsWithinOneOfTheExactTransform) {
  DecoderInfo s;
  ASSERT_EQ(buildRangeTables(s, false), Status::Ok);
  const uint8_t* range = s.pRangeLimit + 128;
  std::mt19937 rng(3);
  int32_t mult[64];
  for (int i = 0; i < 64; ++i) mult[i] = 1 + i % 5;
  for (int trial = 0; trial < 300; ++trial) {
    int16_t coef[64] = {};
    const int used = 1 + static_cast<int>(rng() % 64);
    for (int i = 0; i < used; ++i)
      coef[rng() % 64] = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
    coef[0] = static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
    uint8_t samples[8][8];
    uint8_t* rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = samples[r];
    ZIRKJ_DoIdct_islow(range, mult, coef, rows, 0);
    int32_t dq[64];
    for (int i = 0; i < 64; ++i) dq[i] = coef[i] * mult[i];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const double want = std::clamp(referenceIdct(dq, x, y), 0.0, 255.0);
        ASSERT_NEAR(samples[y][x], want, 1.0) << trial << " " << x << "," << y;
      }
  }
}

TEST(InverseDct, ReducedKernelsOfADcBlockAreFlat) {
  DecoderInfo s;
  ASSERT_EQ(buildRangeTables(s, false), Status::Ok);
  int16_t coef[64] = {};
  coef[0] = 10;
  int32_t mult[64];
  for (int32_t& m : mult) m = 4;
  // DC 40 -> 40 / 8 = 5 above the level shift.
  uint8_t samples[8][8];
  uint8_t* rows[8];
  for (int r = 0; r < 8; ++r) rows[r] = samples[r];
  for (ZIRKJ_IDctProc kernel :
       {ZIRKJ_DoIdct_islow, ZIRKJ_DoIdct_4x4, ZIRKJ_DoIdct_2x2, ZIRKJ_DoIdct_1x1}) {
    std::memset(samples, 0, sizeof samples);
    kernel(s.pRangeLimit + 128, mult, coef, rows, 0);
    EXPECT_EQ(samples[0][0], 133);
  }
  // Damaged coefficients wrap through the table instead of reading outside it.
  coef[0] = 32767;
  for (int32_t& m : mult) m = 65535;
  ZIRKJ_DoIdct_islow(s.pRangeLimit + 128, mult, coef, rows, 0);
}

TEST(InverseDct, AanKernelsOfADcBlockTruncate) {
  DecoderInfo s;
  ASSERT_EQ(buildRangeTables(s, false), Status::Ok);
  int32_t q[64], m[64];
  for (int32_t& v : q) v = 3;
  aanMultipliers(q, m);
  int16_t coef[64] = {};
  coef[0] = 13;  // 39 / 8 = 4.875: truncated to 4
  uint8_t samples[3][3];
  uint8_t* rows[3] = {samples[0], samples[1], samples[2]};
  for (ZIRKJ_IDctProc k : {ZIRKJ_DoIdct_8to3, ZIRKJ_DoIdct_4to1, ZIRKJ_DoIdct_8to1}) {
    std::memset(samples, 0, sizeof samples);
    k(s.pRangeLimit + 128, m, coef, rows, 0);
    EXPECT_EQ(samples[0][0], 132);
  }
  // Only row 3 of column 0 set: the 3/8 column pass sees rows 1 and 2 empty.
  coef[24] = 20;
  ZIRKJ_DoIdct_8to3(s.pRangeLimit + 128, m, coef, rows, 0);
  EXPECT_EQ(std::memcmp(samples[0], samples[1], 3), 0);
  EXPECT_EQ(std::memcmp(samples[0], samples[2], 3), 0);
}

// The 3/8 kernel samples the transform (inputs 4 to 7 zero) at rows 0, 4 and 6, and across a
// row takes the means of columns 0 and 1 and of 6 and 7, and the point midway between 3 and 4.
TEST(InverseDct, ThreeEighthsKernelFollowsTheExactTransform) {
  DecoderInfo s;
  ASSERT_EQ(buildRangeTables(s, false), Status::Ok);
  std::mt19937 rng(5);
  int32_t q[64], m[64];
  for (int32_t& v : q) v = 2;
  aanMultipliers(q, m);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t coef[64] = {};
    for (int v = 0; v < 4; ++v)
      for (int u = 0; u < 3; ++u)
        coef[v * 8 + u] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
    coef[0] = static_cast<int16_t>(static_cast<int>(rng() % 100) - 50);
    uint8_t samples[3][3];
    uint8_t* rows[3] = {samples[0], samples[1], samples[2]};
    ZIRKJ_DoIdct_8to3(s.pRangeLimit + 128, m, coef, rows, 0);
    int32_t dq[64] = {};
    for (int v = 0; v < 4; ++v)
      for (int u = 0; u < 3; ++u) dq[v * 8 + u] = coef[v * 8 + u] * q[v * 8 + u];
    const int rowsAt[3] = {0, 4, 6};
    for (int y = 0; y < 3; ++y) {
      auto at = [&](double x) { return std::clamp(referenceIdct(dq, x, rowsAt[y]), 0.0, 255.0); };
      const double want[3] = {(at(0) + at(1)) / 2, at(3.5), (at(6) + at(7)) / 2};
      for (int x = 0; x < 3; ++x)
        ASSERT_NEAR(samples[y][x], want[x], 2.5) << trial << " " << x << "," << y;
    }
  }
}

// A kernel's twin and the range table it is given: random bytes for a twin that reads the
// table, the plain clamp for one that computes it.
struct KernelTwin {
  ZIRKJ_IDctProc twin;
  bool plainRange;
};

RangeKind kindOf(bool plainRange) { return plainRange ? RangeKind::Clamp : RangeKind::Table; }

// The twins of a table row: the fastest on this processor where it is not the plain kernel, the
// lanes, and the AVX2 lanes where the processor has them.
std::vector<KernelTwin> twinsOf(KernelShape shape) {
  const KernelRow& row = kernelRow(shape);
  std::vector<KernelTwin> twins;
  for (const bool plain : {false, true}) {
    const ZIRKJ_IDctProc fast = fastestForm(row, kindOf(plain));
    if (fast != row.plain) twins.push_back({fast, plain});
  }
  const auto add = [&](ZIRKJ_IDctProc twin, bool plain) {
    for (const KernelTwin& t : twins)
      if (t.twin == twin) return;
    if (twin != nullptr) twins.push_back({twin, plain});
  };
  add(row.lanes.table, false), add(row.lanes.clamp, true);
  if (cpuHasAvx2()) add(row.avx2.table, false), add(row.avx2.clamp, true);
  return twins;
}

// The twins for the blocks of one full-size slot, where they differ from the last slot's.
std::vector<KernelTwin> slotTwins(int slot) {
  const KernelRow& row = kernelRow(KernelShape::Accurate8x8);
  std::vector<KernelTwin> twins;
  for (const bool plain : {false, true}) {
    const ZIRKJ_IDctProc fast = fastestForm(row, kindOf(plain), slot);
    if (fast != fastestForm(row, kindOf(plain))) twins.push_back({fast, plain});
  }
  return twins;
}

// An 8 x 8 block's output rows, three columns in and filled with 0xAA, so that a kernel that
// writes outside its block or leaves a sample unwritten shows.
struct BlockOut {
  static constexpr uint32_t kCol = 3;
  uint8_t px[8][11];
  uint8_t* rows[8];
  BlockOut() {
    std::memset(px, 0xAA, sizeof px);
    for (int r = 0; r < 8; ++r) rows[r] = px[r];
  }
  bool operator==(const BlockOut& o) const { return std::memcmp(px, o.px, sizeof px) == 0; }
};

// A range table of random bytes, for the twins that read the table they are given.
std::vector<uint8_t> randomRangeTable(std::mt19937& rng) {
  std::vector<uint8_t> table(1024);
  for (uint8_t& b : table) b = static_cast<uint8_t>(rng());
  return table;
}

// Slot 9 and those before it hold the blocks whose coefficients all lie in the top-left 4x4.
bool inTopLeft(int i) { return i / 8 < 4 && i % 8 < 4; }

// Full-range coefficients and multipliers (so that the wrapping arithmetic and both shortcuts
// are met) and blocks of every sparsity, through each kernel and each of its twins.
TEST(InverseDct, FastTwinsEqualTheAccurateKernelsOnRandomBlocks) {
  std::mt19937 rng(11);
  const std::vector<uint8_t> randomRange = randomRangeTable(rng);
  DecoderInfo state;
  ASSERT_EQ(buildRangeTables(state, false), Status::Ok);
  const struct {
    const char* name;
    ZIRKJ_IDctProc kernel;
    std::vector<KernelTwin> twins;
    bool (*within)(int) = nullptr;  // where the coefficients lie, when not anywhere
  } cases[] = {
      {"8x8", ZIRKJ_DoIdct_islow, twinsOf(KernelShape::Accurate8x8)},
      {"8x8, top-left 4x4", ZIRKJ_DoIdct_islow, slotTwins(9), inTopLeft},
      {"4x4", ZIRKJ_DoIdct_4x4, twinsOf(KernelShape::Accurate4x4)},
      {"8x4", ZIRKJ_DoIdct_8x4, twinsOf(KernelShape::Accurate8x4)},
      {"4x8", ZIRKJ_DoIdct_4x8, twinsOf(KernelShape::Accurate4x8)},
      {"4x2", ZIRKJ_DoIdct_4x2, twinsOf(KernelShape::Accurate4x2)},
      {"2x2", ZIRKJ_DoIdct_2x2, twinsOf(KernelShape::Accurate2x2)},
  };
  for (const auto& c : cases) {
    for (const KernelTwin& t : c.twins) {
      const uint8_t* range = t.plainRange ? state.pRangeLimit + 128 : randomRange.data();
      for (int round = 0; round < 20000; ++round) {
        int16_t coef[64] = {};
        int32_t mult[64];
        const bool wide = rng() % 2 == 0;
        // Dense, small values, the first row and column, the first column, scattered, the first
        // five in zigzag order (as a decode at 1/4 keeps them), rows 0-4 alone (as a decode at
        // 1/2 leaves most blocks), DC alone.
        const uint32_t kind = rng() % 8;
        for (int i = 0; i < 64; ++i) {
          mult[i] = wide ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 256 + 1);
          const bool keep = kind < 2 || (kind == 2 && (i < 8 || i % 8 == 0)) ||
                            (kind == 3 && i % 8 == 0) || (kind == 4 && rng() % 16 == 0) ||
                            (kind == 5 && (i == 1 || i == 8 || i == 9 || i == 16) && rng() % 2) ||
                            (kind == 6 && i < 40) || i == 0;
          if (keep) coef[i] = static_cast<int16_t>(kind == 1 ? rng() % 64 - 32 : rng());
          if (c.within != nullptr && !c.within(i)) coef[i] = 0;
        }
        BlockOut plainOut, twinOut;
        c.kernel(range, mult, coef, plainOut.rows, BlockOut::kCol);
        t.twin(range, mult, coef, twinOut.rows, BlockOut::kCol);
        ASSERT_TRUE(plainOut == twinOut) << c.name << " " << t.plainRange << " " << round;
      }
    }
  }
}

// A block whose one coefficient is the DC, with full-range DC and multipliers: every sample of
// every accurate kernel and of each of its twins is dcOnlySample, which the row decoders write
// for such blocks in place of the kernel. The pruned fast kernels truncate instead and are not
// taken for it, nor is a kernel for another block size.
TEST(InverseDct, DcOnlyBlocksOfTheAccurateKernelsAreTheOneSampleOfTheirDc) {
  std::mt19937 rng(17);
  const std::vector<uint8_t> randomRange = randomRangeTable(rng);
  DecoderInfo state;
  ASSERT_EQ(buildRangeTables(state, false), Status::Ok);
  const struct {
    ZIRKJ_IDctProc kernel;
    int w, h;
    std::vector<KernelTwin> twins;
  } cases[] = {
      {ZIRKJ_DoIdct_islow, 8, 8, twinsOf(KernelShape::Accurate8x8)},
      {ZIRKJ_DoIdct_8x4, 8, 4, twinsOf(KernelShape::Accurate8x4)},
      {ZIRKJ_DoIdct_4x8, 4, 8, twinsOf(KernelShape::Accurate4x8)},
      {ZIRKJ_DoIdct_4x4, 4, 4, twinsOf(KernelShape::Accurate4x4)},
      {ZIRKJ_DoIdct_4x2, 4, 2, twinsOf(KernelShape::Accurate4x2)},
      {ZIRKJ_DoIdct_2x4, 2, 4, twinsOf(KernelShape::Accurate2x4)},
      {ZIRKJ_DoIdct_2x2, 2, 2, twinsOf(KernelShape::Accurate2x2)},
      {ZIRKJ_DoIdct_2x1, 2, 1, twinsOf(KernelShape::Accurate2x1)},
      {ZIRKJ_DoIdct_1x2, 1, 2, twinsOf(KernelShape::Accurate1x2)},
      {ZIRKJ_DoIdct_1x1, 1, 1, twinsOf(KernelShape::Accurate1x1)},
  };
  for (const auto& c : cases) {
    ASSERT_NE(kernelRowOf(c.kernel), nullptr) << c.w << "x" << c.h;
    ASSERT_TRUE(flatWhenDcOnly(*kernelRowOf(c.kernel), c.w, c.h)) << c.w << "x" << c.h;
    std::vector<KernelTwin> all = c.twins;
    all.push_back({c.kernel, false});
    for (const KernelTwin& t : all) {
      const uint8_t* range = t.plainRange ? state.pRangeLimit + 128 : randomRange.data();
      for (int round = 0; round < 5000; ++round) {
        int16_t coef[64] = {};
        int32_t mult[64];
        coef[0] = static_cast<int16_t>(rng());
        const bool wide = rng() % 2 == 0;
        for (int32_t& m : mult)
          m = wide ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 256 + 1);
        BlockOut out, want;
        for (int r = 0; r < c.h; ++r)
          std::memset(want.rows[r] + BlockOut::kCol, dcOnlySample(range, coef[0], mult[0]), c.w);
        t.twin(range, mult, coef, out.rows, BlockOut::kCol);
        ASSERT_TRUE(out == want) << c.w << "x" << c.h << " " << t.plainRange << " dc " << coef[0]
                                 << " m " << mult[0];
      }
    }
  }
  EXPECT_FALSE(flatWhenDcOnly(*kernelRowOf(ZIRKJ_DoIdct_8to3), 3, 3));
  for (const ZIRKJ_IDctProc pruned : {ZIRKJ_DoIdct_4to1, ZIRKJ_DoIdct_4to1_CBCR})
    EXPECT_FALSE(flatWhenDcOnly(*kernelRowOf(pruned), 2, 2));
  EXPECT_FALSE(flatWhenDcOnly(*kernelRowOf(ZIRKJ_DoIdct_8to1), 1, 1));
  // A kernel of another size writes other samples.
  EXPECT_FALSE(flatWhenDcOnly(*kernelRowOf(ZIRKJ_DoIdct_2x2), 1, 1));
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::jpeg {
namespace {

// Everyday multipliers with coefficients whose dequantised values, or the first pass's sums,
// fall either side of the bounds where a twin leaves 16-bit products for 32-bit ones: a block
// just inside must give what one just outside gives through the other arithmetic.
TEST(InverseDct, FastTwinsEqualTheAccurateKernelsAcrossTheNarrowBound) {
  std::mt19937 rng(13);
  DecoderInfo state;
  ASSERT_EQ(buildRangeTables(state, false), Status::Ok);
  const std::vector<uint8_t> randomRange = randomRangeTable(rng);
  static constexpr int32_t kLimits[] = {2048, 4091,  4092,  4095,  4097,
                                        8192, 16383, 16384, 16385, 24000};
  // Multipliers either side of the largest that the 16-bit products take, within 16 bits and
  // beyond them.
  static constexpr int32_t kBigMultipliers[] = {4095,  8191,  8192,  12000, 16383,
                                                16384, 32767, 32768, 65535, 65536 + 3};
  // The twin of each kernel's full-size slot `slot`, whose coefficients lie `within` there.
  const struct {
    const char* name;
    ZIRKJ_IDctProc kernel;
    int slot = 28;
    bool (*within)(int) = nullptr;
  } cases[] = {{"8x8", ZIRKJ_DoIdct_islow}, {"8x8, top-left 4x4", ZIRKJ_DoIdct_islow, 9, inTopLeft},
               {"4x4", ZIRKJ_DoIdct_4x4},   {"8x4", ZIRKJ_DoIdct_8x4},
               {"4x8", ZIRKJ_DoIdct_4x8},   {"4x2", ZIRKJ_DoIdct_4x2},
               {"2x2", ZIRKJ_DoIdct_2x2}};
  for (const auto& [name, kernel, slot, within] : cases) {
    for (const bool plain : {false, true}) {
      const ZIRKJ_IDctProc fast = fastestForm(*kernelRowOf(kernel), kindOf(plain), slot);
      if (fast == kernelRowOf(kernel)->plain) continue;
      const uint8_t* range = plain ? state.pRangeLimit + 128 : randomRange.data();
      for (int round = 0; round < 20000; ++round) {
        int16_t coef[64] = {};
        int32_t mult[64];
        const int32_t limit = kLimits[rng() % std::size(kLimits)];
        const uint32_t every = 1 + rng() % 8;
        // Half the blocks without values in rows 5-7, which take shorter forms; now and then one
        // large multiplier with a small coefficient.
        const int end = rng() % 2 ? 64 : 40;
        int big = rng() % 4 == 0 ? static_cast<int>(rng() % end) : -1;
        if (big >= 0 && within != nullptr && !within(big)) big = 0;
        for (int i = 0; i < 64; ++i) {
          mult[i] = i == big ? kBigMultipliers[rng() % std::size(kBigMultipliers)]
                             : static_cast<int32_t>(rng() % 64 + 1);
          if (i >= end || (i != 0 && rng() % every != 0) || (within != nullptr && !within(i)))
            continue;
          // Mostly at the limit, so that sums reach it too, else anywhere below it.
          const int32_t top = limit / mult[i];
          const int32_t v = rng() % 2 ? top : static_cast<int32_t>(rng() % (top + 1));
          coef[i] = static_cast<int16_t>(rng() % 2 ? v : -v);
        }
        if (big >= 0) coef[big] = static_cast<int16_t>(static_cast<int>(rng() % 81) - 40);
        BlockOut plainOut, twinOut;
        kernel(range, mult, coef, plainOut.rows, BlockOut::kCol);
        fast(range, mult, coef, twinOut.rows, BlockOut::kCol);
        ASSERT_TRUE(plainOut == twinOut) << name << " " << plain << " " << round;
      }
    }
  }
}

}  // namespace
}  // namespace yav::jpeg
