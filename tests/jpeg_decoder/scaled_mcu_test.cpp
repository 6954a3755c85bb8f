// The reduced sequential MCU decoders against the full one over whole scans: each keeps exactly
// the values whose codes start at or before its cut-off, and passes the rest of every block so
// that the next MCU starts where the full decoder's does.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/markers.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;
using jpeg::Keep;

// A state over `bytes` set up for a reduced decode, standing at the first MCU
// (1/2 of a picture 128 high unless told otherwise: skip tables are built.)
struct ScanState {
  explicit ScanState(const std::vector<uint8_t>& bytes, int width = 128, int height = 128,
                     int denominator = 2)
      : window(bytes) {
    DecoderInfo* raw = nullptr;
    if (!ok(jpeg::createState(window.get(), raw))) return;
    state.reset(raw);
    const int w = width / denominator, h = height / denominator;
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    jpeg::DecodeRequest r;
    r.buffer = out.data();
    r.width = w, r.height = h;
    r.format = 7;
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    if (!ok(jpeg::setUpDecode(*state, r, result, writer))) state.reset();
  }
  InputWindowFor window;
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state;
  std::vector<uint8_t> out;
};

// The values of a fully decoded block whose codes start at or before `cut` (zigzag order): a
// value at p follows the previous one at q through runs of 16 zeros, each its own code, so its
// code starts at q + 1 + 16 floor((p - q - 1) / 16).
void keepLike(const int16_t* full, int cut, int16_t* out) {
  std::memset(out, 0, 64 * sizeof(int16_t));
  out[0] = full[0];
  int q = 0;
  for (int p = 1; p < 64; ++p) {
    const int16_t v = full[kNaturalOrder[p]];
    if (v == 0) continue;
    const int start = q + 1 + 16 * ((p - q - 1) / 16);
    if (start > cut) return;
    out[kNaturalOrder[p]] = v;
    q = p;
  }
}

// The zigzag position of a block's last nonzero value, 0 for none.
int lastStored(const int16_t* block) {
  int last = 0;
  for (int p = 1; p < 64; ++p)
    if (block[kNaturalOrder[p]] != 0) last = p;
  return last;
}

// The larger pictures have enough blocks for the paired table; the smaller ones are read code by
// code.
TEST(ReducedMcuDecoders, KeepTheValuesTheirCutOffAllowsAndStayInStep) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& [args, width] :
       {std::pair{std::vector<std::string>{"-quality", "98"}, 128},
        std::pair{std::vector<std::string>{"-quality", "60", "-restart", "1"}, 128},
        std::pair{std::vector<std::string>{"-quality", "95", "-sample", "1x1"}, 128},
        std::pair{std::vector<std::string>{"-quality", "98"}, 1024},
        std::pair{std::vector<std::string>{"-quality", "60", "-restart", "1"}, 1024}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(width, 128, 3, 8), args);
    ASSERT_FALSE(jpeg.empty());
    struct Form {
      jpeg::McuDecoder decode;
      int cut;
    };
    for (const Form f : {Form{jpeg::decodeSequentialMcu<Keep::Dc>, 0},
                         Form{jpeg::decodeSequentialMcu<Keep::Four>, 4},
                         Form{jpeg::decodeSequentialMcu<Keep::Eight>, 8},
                         Form{jpeg::decodeSequentialMcu<Keep::Eighteen>, 18}}) {
      SCOPED_TRACE(::testing::Message() << args[1] << " width " << width << " cut " << f.cut);
      ScanState full(jpeg, width), reduced(jpeg, width);
      ASSERT_TRUE(full.state && reduced.state);
      DecoderInfo& a = *full.state;
      DecoderInfo& b = *reduced.state;
      alignas(16) int16_t blocksA[10][64], blocksB[10][64];
      int16_t* pa[10];
      int16_t* pb[10];
      for (int i = 0; i < 10; ++i) pa[i] = blocksA[i], pb[i] = blocksB[i];
      const uint32_t mcus = a.mcusPerRow * a.mcuRows;
      ASSERT_EQ(uint64_t{mcus} * static_cast<uint32_t>(a.blocksInMcu) >= jpeg::kPairMinBlocks,
                width > 128);
      for (uint32_t m = 0; m < mcus; ++m) {
        std::memset(blocksA, 0, sizeof blocksA);
        std::memset(blocksB, 0, sizeof blocksB);
        ASSERT_TRUE(jpeg::decodeSequentialMcu<Keep::All>(a, pa)) << m;
        ASSERT_TRUE(f.decode(b, pb)) << m;
        for (int k = 0; k < a.blocksInMcu; ++k) {
          int16_t want[64];
          keepLike(blocksA[k], f.cut, want);
          ASSERT_EQ(std::memcmp(want, blocksB[k], sizeof want), 0) << "MCU " << m << " block " << k;
          // Each decoder's last position covers what it stored: the rows clear up to it.
          ASSERT_GE(a.lastCoefPos[k], lastStored(blocksA[k])) << "MCU " << m << " block " << k;
          ASSERT_GE(b.lastCoefPos[k], lastStored(want)) << "MCU " << m << " block " << k;
          ASSERT_LE(a.lastCoefPos[k], 63);
          ASSERT_LE(b.lastCoefPos[k], 63);
        }
        // Out of step, the next MCU would decode other values; the predictors agree too.
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(a.pHuffState->lastDcVal[c], b.pHuffState->lastDcVal[c]) << m;
      }
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Decode mode 1 at full size gives each table finer than the reference (the tables of quality
// 85) the ratio of each value to the reference one, by zigzag position.
TEST(DecodeModes, ModeOneFillsTheRatiosOfFineTables) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(64, 64, 3, 2);
  const std::vector<uint8_t> fine = encodeWithTool(picture, {"-quality", "98"});
  const std::vector<uint8_t> reference = encodeWithTool(picture, {"-quality", "85"});
  InputWindowFor refWindow(reference);
  DecoderInfo* raw = nullptr;
  ASSERT_EQ(jpeg::createState(refWindow.get(), raw), Status::Ok);
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> ref(raw);
  for (const uint32_t mode : {0u, 1u}) {
    InputWindowFor window(fine);
    ASSERT_EQ(jpeg::createState(window.get(), raw), Status::Ok);
    std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state(raw);
    std::vector<uint8_t> out(64 * 64 * 4);
    jpeg::DecodeRequest r;
    r.buffer = out.data();
    r.width = r.height = 64;
    r.format = 7;
    r.decodeMode = mode;
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    ASSERT_EQ(jpeg::setUpDecode(*state, r, result, writer), Status::Ok);
    for (int t = 0; t < 2; ++t) {
      const ZIRKJ_QuantTbl& q = *state->pQuantTbl[t];
      const ZIRKJ_QuantTbl& q85 = *ref->pQuantTbl[t];
      for (int k = 1; k < 64; ++k) {
        const int n = kNaturalOrder[k];
        const int32_t want =
            mode == 1 && q.value[n] < q85.value[n] ? q.value[n] * 8192 / q85.value[n] : 8192;
        ASSERT_EQ(q.ratio[k], want) << "mode " << mode << " table " << t << " at " << k;
      }
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The region forms of the reduced decoders start a row at any snapshot column of a built map
// and give the values a sequential pass gives there.
TEST(ReducedMcuDecoders, RegionFormsStartFromTheMapsEntries) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(256, 128, 3, 31), {"-sample", "2x2", "-quality", "95"});
  ASSERT_FALSE(jpeg.empty());
  StreamSource src(jpeg);
  DecInfo* master = src.record(Source::Memory, 7, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  ASSERT_NE(master, nullptr);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
  const jpeg::RegionMap& map = master->pJpegInfo->regionMap;
  ASSERT_EQ(map.state(), jpeg::RegionMap::State::Ready);
  struct Form {
    jpeg::McuDecoder sequential;
    uint32_t (*region)(ZIRKJ_DecoderInfo*, int16_t**);
  };
  for (const Form f :
       {Form{jpeg::decodeSequentialMcu<Keep::Dc>, ZIRKJ_DecodeMcu_8to1Region},
        Form{jpeg::decodeSequentialMcu<Keep::Four>, ZIRKJ_DecodeMcu_4to1Region},
        Form{jpeg::decodeSequentialMcu<Keep::Eighteen>, ZIRKJ_DecodeMcu_2to1Region}}) {
    ScanState seq(jpeg), region(jpeg);
    ASSERT_TRUE(seq.state && region.state);
    DecoderInfo& a = *seq.state;
    DecoderInfo& b = *region.state;
    b.pRegionMap = &map;
    const uint32_t across = a.mcusPerRow, rows = a.mcuRows;
    std::vector<int16_t> want(size_t{across} * rows * 6 * 64);
    int16_t* pa[10];
    for (uint32_t m = 0; m < across * rows; ++m) {
      for (int k = 0; k < 6; ++k) pa[k] = want.data() + (size_t{m} * 6 + k) * 64;
      ASSERT_TRUE(f.sequential(a, pa)) << m;
    }
    alignas(16) int16_t blocks[10][64];
    int16_t* pb[10];
    for (int k = 0; k < 10; ++k) pb[k] = blocks[k];
    // Rows taken out of order, each from its second snapshot column to its end.
    for (const uint32_t row : {rows - 1, 1u, 0u}) {
      b.iMcuRow = row;
      b.mcuRowInIMcu = 0;
      for (uint32_t x = map.interval() < across ? map.interval() : 0; x < across; ++x) {
        b.mcuCol = x;
        std::memset(blocks, 0, sizeof blocks);
        ASSERT_EQ(f.region(&b, pb), 1u) << row << "," << x;
        for (int k = 0; k < 6; ++k)
          ASSERT_EQ(std::memcmp(blocks[k], want.data() + ((size_t{row} * across + x) * 6 + k) * 64,
                                64 * sizeof(int16_t)),
                    0)
              << "row " << row << " column " << x << " block " << k;
      }
    }
    b.pRegionMap = nullptr;
  }
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(master), 1);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// A picture with flat 16 x 16 tiles on its left third, so that some blocks hold a DC alone.
Image withFlatTiles(Image p) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width / 3; ++x)
      for (int c = 0; c < p.channels; ++c)
        p.pixels[(static_cast<size_t>(y) * p.width + x) * p.channels + c] =
            static_cast<uint8_t>(40 * c + 13 * (x / 16) + 29 * (y / 16));
  return p;
}

// The samples of one component: its blocks' rows of every iMCU row, side by side.
struct Plane {
  size_t width = 0;
  std::vector<uint8_t> samples;
  std::vector<uint8_t*> rows;
  Plane(size_t w, size_t h) : width(w), samples(w * h, 0xEE), rows(h) {
    for (size_t r = 0; r < h; ++r) rows[r] = samples.data() + r * w;
  }
};

// The reduced rows against the plain kernels over the full decode: inside the picture each block
// keeps what the scale's decoder keeps (the codes that start at or before 18, 4 or 0), in the
// last MCU column and in the bottom rows (output rows past the scaled height less the MCU height)
// every value. So each component's own kernel, the blocks without AC values and the coefficients
// cleared between MCUs all give the samples the plain road gives.
TEST(ReducedRows, EqualThePlainKernelsOverTheFullDecodeCutByTheScale) {
  YAV_REQUIRE_TOOL("cjpeg");
  // Tall enough for rows above the bottom ones at 1/8, whose test reaches 16 rows up.
  constexpr int kW = 200, kH = 400;
  const Image picture = withFlatTiles(makePicture(kW, kH, 3, 41));
  struct Fixture {
    std::vector<std::string> args;
    bool cut;  // the data ends half way: the MCUs after it are passed for lack of data
  };
  for (const Fixture& f :
       {Fixture{{"-sample", "2x2", "-quality", "90"}, false},
        Fixture{{"-sample", "2x1", "-quality", "75"}, false},
        Fixture{{"-sample", "1x1", "-restart", "1"}, false},
        Fixture{{"-sample", "4x1", "-quality", "95"}, false}, Fixture{{"-sample", "2x2"}, true}}) {
    std::vector<uint8_t> jpeg = encodeWithTool(picture, f.args);
    ASSERT_FALSE(jpeg.empty());
    if (f.cut) {
      jpeg.resize(jpeg.size() / 2);
      jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    }
    for (const auto& [denominator, cut] : {std::pair{2, 18}, std::pair{4, 4}, std::pair{8, 0}}) {
      SCOPED_TRACE(::testing::Message()
                   << f.args[1] << (f.cut ? " cut" : "") << " 1/" << denominator);
      ScanState full(jpeg, kW, kH, denominator), reduced(jpeg, kW, kH, denominator);
      ASSERT_TRUE(full.state && reduced.state);
      DecoderInfo& a = *full.state;
      DecoderInfo& b = *reduced.state;
      ASSERT_NE(b.perCompIdct, 0u);
      ASSERT_EQ(b.pIMcuCtl->mcuRowsPerIMcuRow, 1u);
      std::vector<Plane> want, got;
      for (int p = 0; p < a.compsInScan; ++p) {
        const ZIRKJ_ComponentInfo& c = *a.pScanComp[p];
        const size_t w = size_t{a.mcusPerRow} * c.mcuBlocksWide * c.dctHScaledSize;
        const size_t h = size_t{a.totalIMcuRows} * c.mcuBlocksHigh * c.dctVScaledSize;
        want.emplace_back(w, h);
        got.emplace_back(w, h);
      }
      alignas(16) int16_t blocks[10][64];
      int16_t* pa[10];
      for (int i = 0; i < 10; ++i) pa[i] = blocks[i];
      int dcOnly = 0;
      for (uint32_t row = 0; row < a.totalIMcuRows; ++row) {
        const int64_t outputRow = (int64_t{row} * a.mcuHeight) / denominator;
        for (uint32_t x = 0; x < a.mcusPerRow; ++x) {
          std::memset(blocks, 0, sizeof blocks);
          ASSERT_TRUE(jpeg::decodeSequentialMcu<Keep::All>(a, pa)) << row << "," << x;
          const bool edge =
              x + 1 == a.mcusPerRow || outputRow > int64_t{a.scaledHeight} - a.mcuHeight;
          int b0 = 0;
          for (int p = 0; p < a.compsInScan; ++p) {
            const ZIRKJ_ComponentInfo& c = *a.pScanComp[p];
            const uint32_t w = c.dctHScaledSize, h = c.dctVScaledSize;
            const uint32_t across = x + 1 == a.mcusPerRow ? c.lastColWidth : c.mcuBlocksWide;
            for (uint32_t r = 0; r < c.mcuBlocksHigh; ++r)
              for (uint32_t j = 0; j < across; ++j) {
                const int16_t* block = blocks[b0 + r * c.mcuBlocksWide + j];
                int16_t kept[64];
                if (edge)
                  std::memcpy(kept, block, sizeof kept);
                else
                  keepLike(block, cut, kept);
                dcOnly += lastStored(kept) == 0 && !edge;
                jpeg::kernelRowForSize(w, h)->door(
                    a.pRangeLimit + 128, c.pIDctMult, kept,
                    want[p].rows.data() + (row * c.mcuBlocksHigh + r) * h,
                    (x * c.mcuBlocksWide + j) * w);
              }
            b0 += static_cast<int>(c.mcuBlocks);
          }
        }
      }
      EXPECT_GT(dcOnly, 0) << "the fixture has no block without AC values";
      for (uint32_t row = 0; row < b.totalIMcuRows; ++row) {
        b.iMcuRow = b.mcuRowCtr = row;
        jpeg::setupIMcu(b);
        b.outputRow = static_cast<uint32_t>((uint64_t{row} * b.mcuHeight) / denominator);
        uint8_t** lists[4] = {};
        for (int p = 0; p < b.compsInScan; ++p) {
          const ZIRKJ_ComponentInfo& c = *b.pScanComp[p];
          lists[c.index] = got[p].rows.data() + row * c.mcuBlocksHigh * c.dctVScaledSize;
        }
        ASSERT_EQ(ZIRKJ_DecompressOnepass(&b, lists), uint32_t{ZIRK_STATUS_ROW_MORE}) << row;
      }
      for (int p = 0; p < a.compsInScan; ++p)
        EXPECT_TRUE(want[p].samples == got[p].samples) << "component " << p;
    }
  }
}

}  // namespace
}  // namespace yav::test
