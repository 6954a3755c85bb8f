// The dual MCU decoders: each decodes like its plain twin over a whole scan and fills the map
// that the map-building pass fills; the searching ones find the second thread's record that
// matches the reader at a snapshot column, and give a search up when the records run out.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;
using jpeg::RegionMap;

// A state over `bytes` set up for a full-size decode, standing at the first MCU.
struct ScanState {
  explicit ScanState(const std::vector<uint8_t>& bytes) : window(bytes) {
    DecoderInfo* raw = nullptr;
    if (!ok(jpeg::createState(window.get(), raw))) return;
    state.reset(raw);
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    if (!ok(jpeg::setUpDecode(*state, request(), result, writer))) state.reset();
  }
  jpeg::DecodeRequest request() {
    out.resize(size_t{512} * 64 * 4);
    jpeg::DecodeRequest r;
    r.buffer = out.data();
    r.width = 512, r.height = 64;
    r.format = 7;
    return r;
  }
  InputWindowFor window;
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state;
  std::vector<uint8_t> out;
};

struct Blocks {
  alignas(16) int16_t data[10][64];
  int16_t* p[10];
  Blocks() {
    for (int i = 0; i < 10; ++i) p[i] = data[i];
    clear();
  }
  void clear() { std::memset(data, 0, sizeof data); }
};

// Puts the state at MCU `m` of the scan, one MCU row per iMCU row (three-component scans).
void at(DecoderInfo& s, uint32_t m) {
  s.iMcuRow = m / s.mcusPerRow;
  s.mcuRowInIMcu = 0;
  s.mcuCol = m % s.mcusPerRow;
}

// 512 x 64, 64 MCUs per row of 8 x 8: snapshot columns 0, 16, 32 and 48.
std::vector<uint8_t> fixture(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"-quality", "90", "-sample", "1x1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return encodeWithTool(makePicture(512, 64, 3, 5), args);
}

TEST(DualMcuDecoders, DecodeLikeTheirTwinsAndFillTheMapOfTheScanPass) {
  YAV_REQUIRE_TOOL("cjpeg");
  using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);
  struct Case {
    const char* name;
    Door dual, twin;
    bool fastWithRestarts;
  };
  for (const bool restarts : {false, true}) {
    const std::vector<uint8_t> jpeg = restarts ? fixture({"-restart", "3B"}) : fixture();
    ASSERT_FALSE(jpeg.empty());
    for (const Case c : {Case{"8to1", ZIRKJ_DecodeMcu_8to1_dual, ZIRKJ_DecodeMcu_8to1, true},
                         Case{"1to1", ZIRKJ_DecodeMcu_1to1_dual, ZIRKJ_DecodeMcu, false}}) {
      SCOPED_TRACE(::testing::Message() << c.name << (restarts ? " with restarts" : ""));
      ScanState a(jpeg), b(jpeg);
      ASSERT_TRUE(a.state && b.state);
      DecoderInfo& s = *a.state;
      const uint32_t interval = jpeg::snapshotInterval(s.restartInterval, s.mcusPerRow);
      ASSERT_EQ(s.regionMap.start(s.mcuRows, s.mcusPerRow, interval), Status::Ok);
      Blocks x, y;
      std::vector<std::vector<int16_t>> wanted;  // the twin's blocks of every entry's MCU
      for (uint32_t m = 0; m < s.mcusPerRow * s.mcuRows; ++m) {
        x.clear(), y.clear();
        at(s, m), at(*b.state, m);
        ASSERT_EQ(c.dual(&s, x.p), 1u) << m;
        ASSERT_EQ(c.twin(b.state.get(), y.p), 1u) << m;
        ASSERT_EQ(std::memcmp(x.data, y.data, sizeof x.data), 0) << m;
        if (s.mcuCol % interval == 0) wanted.emplace_back(&y.data[0][0], &y.data[0][0] + 640);
      }
      ASSERT_EQ(s.regionMap.finish(), Status::Ok);
      // Every entry is a position from which its MCU decodes as in the whole scan, with the
      // predictors and restart count of that point.
      size_t n = 0;
      for (uint32_t r = 0; r < s.mcuRows; ++r)
        for (uint32_t col = 0; col < s.mcusPerRow; col += interval, ++n) {
          SCOPED_TRACE(::testing::Message() << "entry " << r << "," << col);
          const ZIRKJ_EntropySnapshot* e = s.regionMap.entry(r, col);
          ASSERT_NE(e, nullptr);
          const uint8_t fast = restarts && !c.fastWithRestarts ? 0 : jpeg::kEntryFast;
          EXPECT_EQ(e->flags, fast | jpeg::kEntryComplete);
          ScanState fresh(jpeg);
          ASSERT_TRUE(fresh.state);
          ASSERT_EQ(jpeg::applyPosition(*fresh.state, *e), Status::Ok);
          x.clear();
          ASSERT_EQ(c.twin(fresh.state.get(), x.p), 1u);
          EXPECT_EQ(std::memcmp(x.data, wanted[n].data(), sizeof x.data), 0);
        }
    }
  }
}

// Quantisation ratios in the state's blocks are for ZIRKJ_FastDecodeMcu: the full-size dual
// decoder still stores the coefficients as decoded, as ZIRKJ_DecodeMcu does.
TEST(DualMcuDecoders, OneToOneStoresCoefficientsAsDecodedWhateverTheRatios) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  ASSERT_FALSE(jpeg.empty());
  ScanState a(jpeg), b(jpeg);
  ASSERT_TRUE(a.state && b.state);
  std::vector<int32_t> ratio(64);
  for (int k = 0; k < 64; ++k) ratio[k] = 8192 - 97 * k;
  for (const int32_t*& r : a.state->pHuffState->pBlkQuantRatio) r = ratio.data();
  Blocks x, y;
  for (uint32_t m = 0; m < a.state->mcusPerRow * a.state->mcuRows; ++m) {
    x.clear(), y.clear();
    at(*a.state, m), at(*b.state, m);
    ASSERT_EQ(ZIRKJ_DecodeMcu_1to1_dual(a.state.get(), x.p), 1u) << m;
    ASSERT_EQ(ZIRKJ_DecodeMcu(b.state.get(), y.p), 1u) << m;
    ASSERT_EQ(std::memcmp(x.data, y.data, sizeof x.data), 0) << m;
  }
  for (const int32_t* r : a.state->pHuffState->pBlkQuantRatio) EXPECT_EQ(r, ratio.data());
}

TEST(DualMcuDecoders, OneToOneHonoursARunOfEmptyBlocksAndThePointTransform) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  ScanState a(jpeg), b(jpeg), c(jpeg);
  ASSERT_TRUE(a.state && b.state && c.state);
  ASSERT_EQ(a.state->blocksInMcu, 3);
  Blocks x, y;
  // A run that covers the MCU: nothing is read and nothing stored.
  a.state->eobRun = 5;
  const uint32_t before = a.state->pStream->position();
  ASSERT_EQ(ZIRKJ_DecodeMcu_1to1_dual(a.state.get(), x.p), 1u);
  EXPECT_EQ(a.state->eobRun, 2u);
  EXPECT_EQ(a.state->pStream->position(), before);
  const int16_t zero[10][64] = {};
  EXPECT_EQ(std::memcmp(x.data, zero, sizeof zero), 0);
  // With a point transform of 1 every DC level is doubled, the rest as decoded.
  ASSERT_EQ(ZIRKJ_DecodeMcu(b.state.get(), y.p), 1u);
  c.state->Al = 1;
  ASSERT_EQ(ZIRKJ_DecodeMcu_1to1_dual(c.state.get(), x.p), 1u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(x.data[k][0], 2 * y.data[k][0]) << k;
    EXPECT_EQ(std::memcmp(x.data[k] + 1, y.data[k] + 1, 63 * sizeof(int16_t)), 0) << k;
  }
}

// Records as a second thread writes them: the reader's position after every MCU.
std::vector<ZIRKJ_DualScanRecord> recordScan(const std::vector<uint8_t>& jpeg) {
  ScanState r(jpeg);
  std::vector<ZIRKJ_DualScanRecord> records;
  if (!r.state) return records;
  DecoderInfo& s = *r.state;
  for (uint32_t m = 0; m < s.mcusPerRow * s.mcuRows; ++m) {
    if (!jpeg::skipSequentialMcu(s)) return {};
    ZIRKJ_DualScanRecord rec{};
    rec.streamPos = s.pStream->position();
    rec.bitBuf = s.pHuffState->bitBuf;
    rec.bitsLeft = static_cast<int8_t>(s.pHuffState->bitsLeft);
    rec.restartsToGo = static_cast<uint16_t>(s.pHuffState->restartsToGo);
    records.push_back(rec);
  }
  return records;
}

TEST(DualMcuDecoders, SearchNotesTheMatchingRecordOrGivesUp) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  const std::vector<ZIRKJ_DualScanRecord> all = recordScan(jpeg);
  ASSERT_EQ(all.size(), 512u);
  using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);
  struct Case {
    const char* what;
    uint32_t mcu;     // where the main reader stands (its column is mcu % 64)
    uint32_t cursor;  // the search's start
    uint32_t count;   // records handed over (the array is exactly this long)
    uint8_t state, synced;
    uint32_t cursorAfter;
  };
  // Record 15 is the position before MCU 16.
  const Case cases[] = {
      {"match", 16, 1, 400, 0, 1, 17},
      {"match in a later row", 64 + 32, 1, 400, 0, 1, 64 + 33},
      {"records ahead of the reader", 16, 40, 400, 1, 0, 40},
      {"not a snapshot column", 17, 1, 400, 1, 0, 1},
      {"match too near the end", 16, 1, 15 + 64 + 4, 0, 0, 15},
      {"records run out", 48, 1, 20, 0, 0, 20},
      {"cursor at the count", 16, 20, 20, 0, 0, 20},
  };
  for (const Door door : {Door{ZIRKJ_DecodeMcu_skip_dual}, Door{ZIRKJ_DecodeMcu_8to1_dual}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      ScanState main(jpeg), twin(jpeg);
      ASSERT_TRUE(main.state && twin.state);
      DecoderInfo& s = *main.state;
      for (uint32_t m = 0; m < c.mcu; ++m) ASSERT_TRUE(jpeg::skipSequentialMcu(s));
      for (uint32_t m = 0; m <= c.mcu; ++m) ASSERT_TRUE(jpeg::skipSequentialMcu(*twin.state));
      const std::vector<ZIRKJ_DualScanRecord> handed(all.begin(), all.begin() + c.count);
      s.pDualScanRecords = handed.data();
      s.scanRecCount = c.count;
      s.scanRecCursor = c.cursor;
      s.scanThreadState = 1;
      at(s, c.mcu);
      Blocks x;
      ASSERT_EQ(door(&s, x.p), 1u);
      x.clear();
      EXPECT_EQ(s.scanThreadState, c.state);
      EXPECT_EQ(s.scanSynced, c.synced);
      EXPECT_EQ(s.scanRecCursor, c.cursorAfter);
      if (c.synced == 1) {
        EXPECT_EQ(s.rstDiff, 0);
      }
      // The search moves nothing but its own fields: the MCU is read as usual, and the next
      // one decodes as in the twin.
      EXPECT_EQ(std::memcmp(s.pHuffState->lastDcVal, twin.state->pHuffState->lastDcVal,
                            sizeof s.pHuffState->lastDcVal),
                0);
      Blocks y;
      ASSERT_EQ(ZIRKJ_DecodeMcu(&s, x.p), 1u);
      ASSERT_EQ(ZIRKJ_DecodeMcu(twin.state.get(), y.p), 1u);
      EXPECT_EQ(std::memcmp(x.data, y.data, sizeof x.data), 0);
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Each record holds the reader's position after its MCU and the DC differences that the plain
// decoder's levels give; the records' room is tested before each write.
TEST(DualMcuDecoders, DecodeDcRecordsEachMcuUntilTheRecordsAreFull) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = fixture();
  ScanState a(jpeg), b(jpeg);
  ASSERT_TRUE(a.state && b.state);
  DecoderInfo& s = *a.state;
  ASSERT_EQ(s.blocksInMcu, 3);
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(&s, nullptr, 1), 0u);  // no records at all
  std::vector<ZIRKJ_DualScanRecord> records(3);
  s.pDualScanOut = records.data();
  s.dualScanCapacity = 3;
  int32_t level[3] = {0, 0, 0};
  Blocks y;
  for (uint32_t m = 0; m < 3; ++m) {
    at(s, m), at(*b.state, m);
    EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(&s, nullptr, 1), m < 2 ? 1u : 0u) << m;
    y.clear();
    ASSERT_EQ(ZIRKJ_DecodeMcu(b.state.get(), y.p), 1u);
    const ZIRKJ_DualScanRecord& r = records[m];
    const ZIRKJ_HuffDecState& h = *b.state->pHuffState;
    EXPECT_EQ(r.streamPos, b.state->pStream->position()) << m;
    EXPECT_EQ(r.bitBuf, h.bitBuf) << m;
    EXPECT_EQ(r.bitsLeft, h.bitsLeft) << m;
    EXPECT_EQ(r.flags, 6) << m;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r.dcDiff[k], y.data[k][0] - level[k]) << m << "," << k;
      level[k] = y.data[k][0];
    }
  }
  EXPECT_EQ(s.dualScanWritten, 3u);
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(&s, nullptr, 1), 0u);  // full: nothing more written
  EXPECT_EQ(s.dualScanWritten, 3u);
}

}  // namespace
}  // namespace yav::test
