// The derived Huffman tables and the skip tables built from them, against worked codes, and
// the table builder doors that scans set up through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

using test::table;

TEST(HuffmanTables, BuildCanonicalCodesAndRefuseImpossibleCounts) {
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(table({1}, {0}), true, d), Status::Ok);
  EXPECT_EQ(d.maxCode[1], 0);
  EXPECT_EQ(d.lookAhead[0], 0x100);
  EXPECT_EQ(d.lookAhead[127], 0x100);
  EXPECT_EQ(d.lookAhead[128], kLongCode);
  // Two codes of length 2 and one of length 3: 00, 01, 100.
  ASSERT_EQ(buildDerivedTable(table({0, 2, 1}, {5, 6, 7}), false, d), Status::Ok);
  EXPECT_EQ(d.lookAhead[0x00], (2 << 8) | 5);
  EXPECT_EQ(d.lookAhead[0x40], (2 << 8) | 6);
  EXPECT_EQ(d.lookAhead[0x80], (3 << 8) | 7);
  EXPECT_EQ(d.lookAhead[0xA0], kLongCode);
  EXPECT_EQ(buildDerivedTable(table({2}, {0, 1}), false, d), Status::Corrupt);  // all-ones code
  EXPECT_EQ(buildDerivedTable(table({3}, {0, 1, 2}), false, d), Status::Corrupt);
  EXPECT_EQ(buildDerivedTable(table({1}, {16}), true, d), Status::Corrupt);  // DC category 16
  EXPECT_EQ(buildDerivedTable(table({1}, {16}), false, d), Status::Ok);
  ZIRKJ_HuffTbl big{};
  big.bits[16] = 255, big.bits[15] = 2;
  EXPECT_EQ(buildDerivedTable(big, false, d), Status::Corrupt);  // 257 symbols
}

TEST(SkipTables, ChainsWholeCodesOfTheLookAhead) {
  // 00: run 0 size 3; 010: end of block; 011: ZRL; 1000: run 1 size 1.
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(table({0, 1, 2, 1}, {0x03, 0x00, 0xF0, 0x11}), false, d), Status::Ok);
  uint32_t skip[256];
  buildSkipTable(d, skip);
  EXPECT_EQ(skip[0x40], (kSkipEob << 16) | 3);              // 010: an end of block alone
  EXPECT_EQ(skip[0b00000010], ((1 + kSkipEob) << 16) | 8);  // 00 vvv 010
  // 011 011 00: two ZRLs and a code whose value bits lie past the look-ahead.
  EXPECT_EQ(skip[0b01101100], (33u << 16) | 11);
  EXPECT_EQ(skip[0b10000000], (3u << 16) | 10);  // 1000 v 00: run 1, then run 0
  EXPECT_EQ(skip[0b10001100], (2u << 16) | 5);   // 1000 v, then 1000 does not fit
  EXPECT_EQ(skip[0xFF], 0u);                     // no code of up to 8 bits
}

TEST(SkipTables, WideTableChainsCodesOfTwelveBits) {
  // The table above: 00 run 0 size 3; 010 end of block; 011 ZRL; 1000 run 1 size 1.
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(table({0, 1, 2, 1}, {0x03, 0x00, 0xF0, 0x11}), false, d), Status::Ok);
  std::vector<uint16_t> wide(size_t{1} << kWideSkipBits);
  buildWideSkipTable(d, wide.data());
  auto entry = [](uint32_t bits, uint32_t reach, bool eob) {
    return static_cast<uint16_t>(bits | reach << 5 | (eob ? kWideSkipEob : 0));
  };
  EXPECT_EQ(wide[0b010000000000], entry(3, 1, true));     // an end of block alone
  EXPECT_EQ(wide[0b000000100000], entry(8, 2, true));     // 00 vvv 010: reach one past the value
  EXPECT_EQ(wide[0b011011011011], entry(12, 64, false));  // four ZRLs
  EXPECT_EQ(wide[0b100001000010], entry(10, 4, false));   // 1000 v 1000 v, then 10 of 1000
  // 1000 v 00 vvv 00: the last code's value bits lie past the look-ahead.
  EXPECT_EQ(wide[0b100000000000], entry(15, 4, false));
  EXPECT_EQ(wide[0b111111111111], entry(0, kWideSkipNone, false));  // no code
}

TEST(SkipTables, WideTableFollowsTheScansTable) {
  ZIRKJ_HuffTbl first = table({0, 1, 2, 1}, {0x03, 0x00, 0xF0, 0x11});
  ZIRKJ_HuffTbl second = table({1}, {0x00});  // 0: end of block
  ZIRKJ_DerivedTbl a, b;
  ASSERT_EQ(buildDerivedTable(first, false, a), Status::Ok);
  ASSERT_EQ(buildDerivedTable(second, false, b), Status::Ok);
  auto state = std::make_unique<DecoderInfo>();
  const uint16_t* slot = nullptr;
  ASSERT_EQ(prepareWideSkipTable(*state, 1, a, slot), Status::Ok);
  EXPECT_EQ(slot[0b010000000000], 3 | 1 << 5 | kWideSkipEob);
  // A later scan whose DHT segment redefined the id must not pass codes by the old one.
  ASSERT_EQ(prepareWideSkipTable(*state, 1, b, slot), Status::Ok);
  EXPECT_EQ(slot[0b010000000000], 1 | 1 << 5 | kWideSkipEob);
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::test {
namespace {

// The baseline table builder gives an AC table its skip table, the one built from the same
// derived table, only when the state passes coefficients over; a DC table gets none.
TEST(TableBuilderDoor, GivesAcTablesTheirSkipTableWhenCoefficientsArePassed) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(16, 16, 3, 2), {"-sample", "1x1"});
  ASSERT_FALSE(jpeg.empty());
  struct Case {
    bool passes;
    int32_t isDc;
    bool skipTable;
  };
  for (const Case c : {Case{false, 0, false}, Case{true, 1, false}, Case{true, 0, true}}) {
    jpeg::InputWindow window;
    std::vector<uint8_t> pixels;
    auto state = atScanStart(jpeg, window, pixels, 16, 16);
    ASSERT_TRUE(state);
    state->wantSkipTables = c.passes;
    const int32_t id = c.isDc != 0 ? state->pScanComp[0]->dcTblNo : state->pScanComp[0]->acTblNo;
    ZIRKJ_HuffDecState huff{};
    const ZIRKJ_DerivedTbl* derived = nullptr;
    ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(state.get(), c.isDc, id, &derived, &huff),
              uint32_t{ZIRK_STATUS_OK});
    ASSERT_NE(derived, nullptr);
    ASSERT_EQ(huff.pAcSkip[id] != nullptr, c.skipTable) << c.passes << " " << c.isDc;
    if (!c.skipTable) continue;
    uint32_t want[256];
    jpeg::buildSkipTable(*derived, want);
    EXPECT_TRUE(std::equal(want, want + 256, huff.pAcSkip[id]));
  }
}

// The baseline builder rebuilds the table that its slot already holds, so that a scan may be
// set up any number of times; the progressive builder gives every build a block of its own.
TEST(TableBuilderDoor, BaselineBuildsReuseTheTableInTheirSlot) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(16, 16, 3, 2), {});
  ASSERT_FALSE(jpeg.empty());
  jpeg::InputWindow window;
  std::vector<uint8_t> pixels;
  auto state = atScanStart(jpeg, window, pixels, 16, 16);
  ASSERT_TRUE(state);
  for (int k = 0; k < 200; ++k)
    ASSERT_EQ(ZIRKJ_SetupScan(state.get()), uint32_t{ZIRK_STATUS_OK}) << k;
  const int32_t id = state->pScanComp[0]->acTblNo;
  ZIRKJ_HuffDecState huff{};
  const ZIRKJ_DerivedTbl* derived = nullptr;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(state.get(), 0, id, &derived, &huff), uint32_t{ZIRK_STATUS_OK});
  const ZIRKJ_DerivedTbl* first = derived;
  for (int k = 0; k < 200; ++k) {
    ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(state.get(), 0, id, &derived, &huff),
              uint32_t{ZIRK_STATUS_OK})
        << k;
    ASSERT_EQ(derived, first);
  }
  ASSERT_EQ(ZIRKJ_P_PrepareDerivedTbl(state.get(), 0, id, &derived, &huff),
            uint32_t{ZIRK_STATUS_OK});
  EXPECT_NE(derived, first);
}

}  // namespace
}  // namespace yav::test
