// The kernel table and the kernel choice: every row writes its shape and every twin of a row
// gives the row's plain samples; each scale installs the twins of the row its blocks need, of the
// range kind its tables allow.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/state/setup.h"
#include "runtime/cpu_features.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

// A twin of a row, the range kind it serves, and whether it serves only blocks within the
// top-left 4x4.
struct Twin {
  ZIRKJ_IDctProc kernel;
  RangeKind kind;
  bool topLeftOnly;
};

// Every twin of the row that this processor runs.
std::vector<Twin> twinsOf(const KernelRow& row) {
  std::vector<Twin> twins;
  for (const RangeKind kind : {RangeKind::Table, RangeKind::Clamp}) {
    if (row.lanes.of(kind) != nullptr) twins.push_back({row.lanes.of(kind), kind, false});
    if (!cpuHasAvx2()) continue;
    if (row.avx2.of(kind) != nullptr) twins.push_back({row.avx2.of(kind), kind, false});
    if (row.narrow.of(kind) != nullptr) twins.push_back({row.narrow.of(kind), kind, false});
    if (row.topLeft.of(kind) != nullptr) twins.push_back({row.topLeft.of(kind), kind, true});
  }
  return twins;
}

// Whether `kernel` is the row's plain kernel, its exported name or one of its twins that maps
// samples as `kind` allows: a clamp twin only where the tables are the plain clamp.
bool servesRow(const KernelRow& row, ZIRKJ_IDctProc kernel, RangeKind kind) {
  if (kernel == nullptr) return false;
  if (kernel == row.plain || kernel == row.door) return true;
  for (const KernelForms& f : {row.lanes, row.avx2, row.narrow, row.topLeft})
    if (kernel == f.table || (kind == RangeKind::Clamp && kernel == f.clamp)) return true;
  return false;
}

// Output rows of one block, three columns in, filled with `fill`.
struct BlockOut {
  static constexpr uint32_t kCol = 3;
  uint8_t px[8][11];
  uint8_t* rows[8];
  explicit BlockOut(uint8_t fill) {
    std::memset(px, fill, sizeof px);
    for (int r = 0; r < 8; ++r) rows[r] = px[r];
  }
  bool operator==(const BlockOut& o) const { return std::memcmp(px, o.px, sizeof px) == 0; }
};

// Full-range multipliers, and coefficients dense, small, scattered or DC alone; within the
// top-left 4x4 where asked.
void randomBlock(std::mt19937& rng, bool topLeftOnly, int16_t* coef, int32_t* mult) {
  const bool wide = rng() % 2 == 0;
  const uint32_t kind = rng() % 4;
  for (int i = 0; i < 64; ++i) {
    mult[i] = wide ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 256 + 1);
    const bool keep = kind == 0 || kind == 1 || (kind == 2 && rng() % 8 == 0) || i == 0;
    coef[i] = keep ? static_cast<int16_t>(kind == 1 ? rng() % 64 - 32 : rng()) : 0;
    if (topLeftOnly && (i / 8 >= 4 || i % 8 >= 4)) coef[i] = 0;
  }
}

// The plain kernel of every row writes exactly its width x height samples (a sample is written
// where outputs over two fills agree), and each twin, and the exported name, gives the plain
// kernel's samples; the exported name finds its row.
TEST(KernelTable, EveryRowWritesItsShapeAndItsTwinsGiveItsSamples) {
  std::mt19937 rng(29);
  std::vector<uint8_t> randomRange(1024);
  for (uint8_t& b : randomRange) b = static_cast<uint8_t>(rng());
  DecoderInfo state;
  ASSERT_EQ(buildRangeTables(state, false), Status::Ok);
  for (const KernelRow* row = kernelRowsBegin(); row != kernelRowsEnd(); ++row) {
    const int shape = static_cast<int>(row->shape);
    ASSERT_EQ(kernelRowOf(row->door), row) << shape;
    ASSERT_EQ(&kernelRow(row->shape), row) << shape;
    std::vector<Twin> twins = twinsOf(*row);
    twins.push_back({row->door, RangeKind::Table, false});
    for (const Twin& t : twins) {
      const uint8_t* range =
          t.kind == RangeKind::Clamp ? state.pRangeLimit + 128 : randomRange.data();
      for (int round = 0; round < 4000; ++round) {
        int16_t coef[64];
        int32_t mult[64];
        randomBlock(rng, t.topLeftOnly, coef, mult);
        BlockOut low(0x00), high(0xFF), twin(0x00);
        row->plain(range, mult, coef, low.rows, BlockOut::kCol);
        row->plain(range, mult, coef, high.rows, BlockOut::kCol);
        for (uint32_t r = 0; r < 8; ++r)
          for (uint32_t x = 0; x < 11; ++x) {
            const bool inside =
                r < row->height && x >= BlockOut::kCol && x < BlockOut::kCol + row->width;
            ASSERT_EQ(low.px[r][x] == high.px[r][x], inside) << shape << " at " << r << "," << x;
          }
        t.kernel(range, mult, coef, twin.rows, BlockOut::kCol);
        ASSERT_TRUE(twin == low) << shape << " kind " << static_cast<int>(t.kind) << " round "
                                 << round;
      }
    }
  }
}

// A state of three components, with the block sizes given, range tables with or without the
// narrowed chroma table, at a scale.
struct ChoiceState {
  DecoderInfo s;
  ZIRKJ_ComponentInfo comps[3] = {};
  ChoiceState(uint32_t shift, uint32_t num, bool perComponent, bool narrow,
              const uint32_t (&sizes)[3][2]) {
    EXPECT_EQ(buildRangeTables(s, narrow), Status::Ok);
    s.scaleShift = shift, s.scaleNum = num, s.perCompIdct = perComponent ? 1 : 0;
    s.numComponents = 3;
    s.pCompInfo = comps;
    for (int c = 0; c < 3; ++c) {
      comps[c].index = static_cast<uint8_t>(c);
      comps[c].dctHScaledSize = sizes[c][0], comps[c].dctVScaledSize = sizes[c][1];
    }
    chooseIdctKernels(s);
  }
};

// Each scale installs the row of its blocks in every slot that its rows read, and the accurate
// row of its side for coefficient rows; a DC-only block is one sample only through an accurate
// row of the component's own size; twins that compute the plain clamp only over plain tables.
TEST(KernelChoice, EachScaleInstallsTheRowOfItsBlocks) {
  const struct {
    uint32_t shift, num;
    uint32_t side;  // of every block
    KernelShape slots, coefRow;
    int slotsRead;
    bool flat;
  } cases[] = {
      {0, 1, 8, KernelShape::Accurate8x8, KernelShape::Accurate8x8, kFullSizeSlots, false},
      {1, 1, 4, KernelShape::Accurate4x4, KernelShape::Accurate4x4, kScaledSlots, true},
      {2, 1, 2, KernelShape::Accurate2x2, KernelShape::Accurate2x2, kScaledSlots, true},
      {3, 1, 1, KernelShape::Accurate1x1, KernelShape::Accurate1x1, kScaledSlots, true},
      {3, 3, 3, KernelShape::Aan3x3, KernelShape::Accurate1x1, kScaledSlots, false},
  };
  for (const auto& c : cases)
    for (const bool narrow : {false, true}) {
      const uint32_t sizes[3][2] = {{c.side, c.side}, {c.side, c.side}, {c.side, c.side}};
      const ChoiceState st(c.shift, c.num, false, narrow, sizes);
      const RangeKind kind = narrow ? RangeKind::Table : RangeKind::Clamp;
      for (int i = 0; i < c.slotsRead; ++i) {
        ASSERT_TRUE(servesRow(kernelRow(c.slots), st.s.pIDct[i], kind)) << c.shift << " " << i;
        // The top-left twin serves the slots of blocks that end within the top-left 4x4 alone.
        const KernelForms topLeft = kernelRow(c.slots).topLeft;
        if (i > kLastTopLeftSlot && st.s.pIDct[i] != nullptr) {
          ASSERT_NE(st.s.pIDct[i], topLeft.table) << c.shift << " " << i;
          ASSERT_NE(st.s.pIDct[i], topLeft.clamp) << c.shift << " " << i;
        }
      }
      ASSERT_TRUE(servesRow(kernelRow(c.coefRow), st.s.pCoefRowIdct, kind)) << c.shift;
      // Full size reads neither.
      for (int comp = 0; comp < 3 && c.shift != 0; ++comp) {
        EXPECT_EQ(st.s.idctFlatWhenDcOnly[comp], c.flat) << c.shift;
        EXPECT_EQ(st.s.pIDctTopLeft[comp], nullptr) << c.shift;
      }
    }
  // Below 1/8 no coefficient row is transformed.
  const uint32_t ones[3][2] = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(ChoiceState(4, 1, false, false, ones).s.pCoefRowIdct, nullptr);
}

// With per-component sizes every component's slot holds the plain-clamp row of its own size (its
// rows always read the plain table), an 8x8 component also the top-left twin where there is one,
// and a DC-only block of each is one sample.
TEST(KernelChoice, PerComponentSizesInstallEachComponentsOwnRow) {
  const uint32_t sizes[3][2] = {{4, 4}, {8, 8}, {4, 8}};
  const ChoiceState st(1, 1, true, true, sizes);
  for (int c = 0; c < 3; ++c) {
    const KernelRow* row = kernelRowForSize(sizes[c][0], sizes[c][1]);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(servesRow(*row, st.s.pIDct[c], RangeKind::Clamp)) << c;
    EXPECT_TRUE(st.s.idctFlatWhenDcOnly[c]) << c;
    const ZIRKJ_IDctProc topLeft = cpuHasAvx2() ? row->topLeft.clamp : nullptr;
    EXPECT_EQ(st.s.pIDctTopLeft[c], topLeft) << c;
  }
}

}  // namespace
}  // namespace yav::jpeg
