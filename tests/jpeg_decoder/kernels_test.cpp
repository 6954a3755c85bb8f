// Derived Huffman tables, the bit reader and the inverse DCT kernels against closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <tuple>

#include "jpeg/decoder/entropy/bit_reader.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/idct/dc_only.h"
#include "jpeg/decoder/idct/idct.h"
#include "jpeg/decoder/state/setup.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

ZIRKJ_HuffTbl table(std::vector<int> counts, std::vector<uint8_t> symbols) {
  ZIRKJ_HuffTbl t{};
  for (size_t l = 0; l < counts.size(); ++l) t.bits[l + 1] = static_cast<uint8_t>(counts[l]);
  std::memcpy(t.huffval, symbols.data(), symbols.size());
  return t;
}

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

// A state over `bytes` with an empty bit buffer.
struct ReaderFixture {
  explicit ReaderFixture(std::vector<uint8_t> b) : bytes(std::move(b)) {
    window.openMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    state.pStream = &window;
    state.pHuffState = &state.huffStore;
    state.pMarkers = &state.markerStore;
  }
  std::vector<uint8_t> bytes;
  InputWindow window;
  DecoderInfo state;
};

TEST(BitReader, UnstuffsDataAndInventsBitsOnlyWhenTheyAreUsed) {
  ReaderFixture f({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9});
  BitReader in(f.state);
  uint32_t v;
  ASSERT_TRUE(in.get(8, v));
  EXPECT_EQ(v, 0x12u);
  ASSERT_TRUE(in.get(16, v));
  EXPECT_EQ(v, 0xFF34u);  // FF 00 is one data byte
  EXPECT_FALSE(in.usedInventedBits());
  ASSERT_TRUE(in.get(4, v));  // past the data: the marker pads zeros
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(in.usedInventedBits());
  EXPECT_FALSE(in.starved());  // a marker, not the bare end of the stream
  in.commit(f.state);
  EXPECT_EQ(f.state.unreadMarker, 0xD9u);
  EXPECT_EQ(f.state.pHuffState->insufficientData, 1);
  EXPECT_EQ(f.state.pHuffState->bitsLeft, 0);
}

TEST(BitReader, PeekingPastTheDataIsNotAShortage) {
  ReaderFixture f({0xA5, 0xFF, 0xD9});
  BitReader in(f.state);
  ASSERT_TRUE(in.ensure(17));  // looks further than the data goes
  EXPECT_EQ(in.peek(8), 0xA5u);
  in.drop(8);
  EXPECT_FALSE(in.usedInventedBits());
  in.commit(f.state);
  EXPECT_EQ(f.state.pHuffState->insufficientData, 0);
}

TEST(BitReader, AStreamThatJustEndsStarvesTheMcu) {
  ReaderFixture f({0xA5});
  BitReader in(f.state);
  uint32_t v;
  ASSERT_TRUE(in.get(8, v));
  EXPECT_FALSE(in.starved());
  ASSERT_TRUE(in.get(1, v));
  EXPECT_TRUE(in.starved());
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

TEST(Exports, GreatestCommonDivisor) {
  EXPECT_EQ(ZIRKJ_GetGCD(24, 16), 8);
  EXPECT_EQ(ZIRKJ_GetGCD(-6, 4), 2);
  EXPECT_EQ(ZIRKJ_GetGCD(7, 0), 7);
}

TEST(Exports, AlignedAllocatorAndSampleArrays) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{100}}) {
    void* p = ZIRK_FakeMalloc(nullptr, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ZIRK_FakeFree(p);
  }
  ZIRK_FakeFree(nullptr);
  uint32_t remainder = 99;
  uint8_t** rows = ZIRKJ_AllocSampleArry(nullptr, 100, 3, &remainder);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[1] - rows[0], 128);
  EXPECT_EQ(remainder, 0u);
  ZIRK_FakeFree(rows[0]);
  ZIRK_FakeFree(rows);
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::jpeg {
namespace {

void aanMultipliers(const int32_t* q, int32_t* m) {
  for (int i = 0; i < 64; ++i) m[i] = (q[i] * kAanScale[i]) >> 2;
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

}  // namespace
}  // namespace yav::jpeg

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::jpeg {
namespace {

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

// Decodes or skips the MCUs of a sequential fixture one by one.
struct McuWalk {
  explicit McuWalk(const std::vector<uint8_t>& jpeg, bool skipTables) {
    window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    DecoderInfo* raw = nullptr;
    ok = yav::ok(createState(window, raw));
    state.reset(raw);
    if (!ok) return;
    state->wantSkipTables = skipTables;
    ok = yav::ok(prepareComponents(*state)) && yav::ok(buildMultipliers(*state)) &&
         yav::ok(setupScan(*state));
    for (int b = 0; b < kMaxBlocksInMcu; ++b) blocks[b] = store[b];
  }
  bool decode(bool bytewise = false) {
    return decode(bytewise ? decodeSequentialMcuBytewise<Keep::All>
                           : decodeSequentialMcu<Keep::All>);
  }
  bool decode(bool (*decoder)(DecoderInfo&, int16_t* const*)) {
    std::memset(store, 0, sizeof store);
    return decoder(*state, blocks);
  }
  InputWindow window;
  std::unique_ptr<DecoderInfo, StateDeleter> state;
  bool ok = false;
  int16_t store[kMaxBlocksInMcu][64];
  int16_t* blocks[kMaxBlocksInMcu];
};

TEST(SkipMcu, PassingMcusLeavesTheNextOnesAsDecoding) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg =
      test::encodeWithTool(test::makePicture(96, 32, 3, 8), {"-quality", "97"});
  for (bool skipTables : {false, true}) {
    McuWalk all(jpeg, false), some(jpeg, skipTables);
    ASSERT_TRUE(all.ok && some.ok);
    const uint32_t count = all.state->mcusPerRow * all.state->mcuRows;
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(all.decode());
      if (i % 3 != 2) {
        ASSERT_TRUE(skipSequentialMcu(*some.state)) << i;
        continue;
      }
      ASSERT_TRUE(some.decode());
      ASSERT_EQ(std::memcmp(all.store, some.store, sizeof all.store), 0) << i << " " << skipTables;
    }
  }
}

// Where the next unread bit of a reader without a pending marker lies: the byte of the stream
// and the bit in it, the held bits walked back over whole bytes; a stuffed 0xFF 0x00, with any
// 0xFF fill before it, is one.
std::pair<uint32_t, int> nextBit(const std::vector<uint8_t>& jpeg, const DecoderInfo& s) {
  uint32_t at = s.pStream->position();
  int held = s.pHuffState->bitsLeft;
  for (; held >= 8; held -= 8) {
    if (at >= 2 && jpeg[at - 1] == 0 && jpeg[at - 2] == 0xFF) {
      at -= 2;
      while (at >= 1 && jpeg[at - 1] == 0xFF) --at;
    } else {
      --at;
    }
  }
  return {at, held};
}

// The skipper over the word-loading reader against its plain twin, on photographs and on
// their entropy data damaged at random: every MCU must end alike at the same bit with the same
// predictors and restart count, and an MCU decoded after each skipped pair must come out the
// same.
TEST(SkipMcu, WordLoadsPassAsTheBytewiseReader) {
  YAV_REQUIRE_CORPUS(corpus);
  std::mt19937 rng(29);
  for (const char* name : {"photos/8mp_420_under_1mib.jpg", "photos/12mp_422_restart4.jpg"}) {
    const std::vector<uint8_t> clean = test::readFileBytes(corpus / name);
    ASSERT_FALSE(clean.empty()) << name;
    size_t sos = 0;
    for (size_t i = 0; i + 1 < clean.size() && sos == 0; ++i)
      if (clean[i] == 0xFF && clean[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    for (int round = 0; round < 4; ++round) {
      std::vector<uint8_t> jpeg = clean;
      // Round 0 keeps the stream; later ones damage a growing share of bytes after the SOS.
      for (size_t i = sos + 16; round > 0 && i + 2 < jpeg.size(); ++i) {
        if (rng() % 4096 >= static_cast<uint32_t>(round * round)) continue;
        jpeg[i] = rng() % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
      }
      for (bool skipTables : {true, false}) {
        McuWalk word(jpeg, skipTables), bytewise(jpeg, skipTables);
        ASSERT_TRUE(word.ok && bytewise.ok);
        const uint32_t count = word.state->mcusPerRow * word.state->mcuRows;
        for (uint32_t i = 0; i < count; ++i) {
          const bool decode = i % 3 == 2;
          const bool a = decode ? word.decode() : skipSequentialMcu(*word.state);
          const bool b = decode ? bytewise.decode() : skipSequentialMcuBytewise(*bytewise.state);
          ASSERT_EQ(a, b) << name << " " << round << " " << i;
          if (!a) break;
          const ZIRKJ_HuffDecState& p = *word.state->pHuffState;
          const ZIRKJ_HuffDecState& q = *bytewise.state->pHuffState;
          // Reading further ahead, one reader may have met the next marker before the other.
          if (word.state->unreadMarker == 0 && bytewise.state->unreadMarker == 0) {
            ASSERT_EQ(nextBit(jpeg, *word.state), nextBit(jpeg, *bytewise.state))
                << name << " " << round << " " << i;
          }
          ASSERT_EQ(std::memcmp(p.lastDcVal, q.lastDcVal, sizeof p.lastDcVal), 0) << i;
          ASSERT_EQ(p.insufficientData, q.insufficientData) << i;
          ASSERT_EQ(p.restartsToGo, q.restartsToGo) << i;
          if (decode) {
            ASSERT_EQ(std::memcmp(word.store, bytewise.store, sizeof word.store), 0) << i;
          }
        }
      }
    }
  }
}

// The word-loading reader against the byte-wise one: entropy data overwritten with random bytes
// (0xFF and markers among them), with and without restart markers, so that every fallback and
// every hand-back of bytes is met. Each MCU must end alike and leave the same coefficients, in
// the whole form and in each reduced one (whose word-loading forms pass the rest of a block by
// the wide skip tables, the byte-wise ones by the 8-bit tables). The larger picture has enough
// blocks for the paired table, the smaller one is read code by code.
TEST(SequentialMcu, WordLoadsDecodeAsTheBytewiseReader) {
  YAV_REQUIRE_TOOL("cjpeg");
  using Decoder = bool (*)(DecoderInfo&, int16_t* const*);
  const struct {
    Decoder word, bytewise;
  } forms[] = {
      {decodeSequentialMcu<Keep::All>, decodeSequentialMcuBytewise<Keep::All>},
      {decodeSequentialMcu<Keep::Eighteen>, decodeSequentialMcuBytewise<Keep::Eighteen>},
      {decodeSequentialMcu<Keep::Eight>, decodeSequentialMcuBytewise<Keep::Eight>},
      {decodeSequentialMcu<Keep::Four>, decodeSequentialMcuBytewise<Keep::Four>},
      {decodeSequentialMcu<Keep::Dc>, decodeSequentialMcuBytewise<Keep::Dc>},
  };
  std::mt19937 rng(13);
  for (const auto& [width, height, restart] :
       {std::tuple{160, 48, "0"}, std::tuple{160, 48, "1"}, std::tuple{384, 256, "0"},
        std::tuple{384, 256, "1"}}) {
    ASSERT_EQ(static_cast<uint64_t>((width + 15) / 16 * ((height + 15) / 16) * 6) >= kPairMinBlocks,
              width > 160);
    const test::Image picture = test::makePicture(width, height, 3, 8);
    const std::vector<uint8_t> clean =
        test::encodeWithTool(picture, {"-quality", "95", "-restart", restart});
    size_t sos = 0;
    for (size_t i = 0; i + 1 < clean.size(); ++i)
      if (clean[i] == 0xFF && clean[i + 1] == 0xDA) sos = i;
    ASSERT_GT(sos, 0u);
    const size_t data = sos + 2 + (size_t{clean[sos + 2]} << 8 | clean[sos + 3]);
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> jpeg = clean;
      // Round 0 keeps the stream; later rounds damage more and more of it.
      for (size_t i = data; round > 0 && i + 2 < jpeg.size(); ++i) {
        if (rng() % 24 >= static_cast<uint32_t>(round)) continue;
        const uint32_t pick = rng() % 8;
        jpeg[i] = pick == 0 ? 0xFF : static_cast<uint8_t>(rng());
      }
      for (size_t f = 0; f < std::size(forms); ++f) {
        // The whole form is read without skip tables, as a full-size decode reads it.
        McuWalk word(jpeg, f != 0), bytewise(jpeg, f != 0);
        ASSERT_TRUE(word.ok && bytewise.ok);
        const uint32_t count = word.state->mcusPerRow * word.state->mcuRows;
        for (uint32_t i = 0; i < count; ++i) {
          const bool a = word.decode(forms[f].word), b = bytewise.decode(forms[f].bytewise);
          ASSERT_EQ(a, b) << restart << " " << round << " " << f << " " << i;
          if (!a) break;
          ASSERT_EQ(std::memcmp(word.store, bytewise.store, sizeof word.store), 0)
              << round << " " << f << " " << i;
          ASSERT_EQ(std::memcmp(word.state->lastCoefPos, bytewise.state->lastCoefPos,
                                sizeof word.state->lastCoefPos),
                    0);
          EXPECT_EQ(word.state->pHuffState->insufficientData,
                    bytewise.state->pHuffState->insufficientData);
          ASSERT_LE(word.state->pHuffState->bitsLeft, 32);
        }
      }
    }
  }
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::jpeg {
namespace {

TEST(BitReaderDoors, ReadBitsUnstuffsAndPadsPastAMarker) {
  ReaderFixture f({0xFF, 0x00, 0x12, 0xAB, 0xFF, 0xD9});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  ASSERT_EQ(ZIRKJ_ReadBits(&r, 0, 0, 16), 1u);
  ASSERT_GE(r.bitsLeft, 16);
  EXPECT_EQ((r.bitBuf >> (r.bitsLeft - 16)) & 0xFFFF, 0xFF12u);
  // Past 0xAB the marker stands: zero bits fill up to 25.
  ASSERT_EQ(ZIRKJ_ReadBits(&r, r.bitBuf, r.bitsLeft, 25), 1u);
  EXPECT_EQ(r.bitsLeft, 25);
  EXPECT_EQ(r.bitBuf & 0x1FFFFFF, 0xFF12ABu << 1);
  EXPECT_EQ(f.state.unreadMarker, 0xD9u);
  EXPECT_EQ(ZIRKJ_ReadBits(&r, 0, 0, 26), 0u);
}

TEST(BitReaderDoors, DecodeHuffManWalksCodesFromTheGivenLength) {
  // Codes 00 -> 5, 01 -> 6, 100 -> 7; the stream holds 00 01 100 100 00...
  const ZIRKJ_HuffTbl t = table({0, 2, 1}, {5, 6, 7});
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(t, false, d), Status::Ok);
  ReaderFixture f({0x19, 0x00});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  std::vector<int32_t> symbols;
  for (int i = 0; i < 5; ++i)
    symbols.push_back(ZIRKJ_DecodeHuffMan(&r, r.bitBuf, r.bitsLeft, &d, 1));
  EXPECT_EQ(symbols, (std::vector<int32_t>{5, 6, 7, 7, 5}));
  // Ones match no code of any length: symbol 0, and the 17 bits are gone. (The zero bytes
  // after them are data: the stream ends without a marker.)
  ReaderFixture ones({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00});
  ZIRKJ_BitReadState q{0, 0, &ones.state};
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, 0, 0, &d, 1), 0);
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, q.bitBuf, q.bitsLeft, &d, 1), 0);  // 1111111 0...: no code
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&q, q.bitBuf, q.bitsLeft, &d, 1), 5);
}

// A stream that ends without a marker has no bits past its end: asking for them fails,
// whereas a marker pads with zero bits (above).
TEST(BitReaderDoors, BitsPastAStreamEndWithoutAMarkerFail) {
  struct Case {
    int32_t need;
    uint32_t result;
  };
  for (const Case c : {Case{1, 1}, Case{8, 1}, Case{16, 1}, Case{17, 0}, Case{25, 0}}) {
    ReaderFixture f({0x12, 0x34});
    ZIRKJ_BitReadState r{0, 0, &f.state};
    EXPECT_EQ(ZIRKJ_ReadBits(&r, 0, 0, c.need), c.result) << c.need;
  }
  // 0x19 is 00 01 100 1: the fourth code would need two bits past the end.
  const ZIRKJ_HuffTbl t = table({0, 2, 1}, {5, 6, 7});
  ZIRKJ_DerivedTbl d;
  ASSERT_EQ(buildDerivedTable(t, false, d), Status::Ok);
  ReaderFixture f({0x19});
  ZIRKJ_BitReadState r{0, 0, &f.state};
  std::vector<int32_t> symbols;
  for (int i = 0; i < 4; ++i)
    symbols.push_back(ZIRKJ_DecodeHuffMan(&r, r.bitBuf, r.bitsLeft, &d, 1));
  EXPECT_EQ(symbols, (std::vector<int32_t>{5, 6, 7, -1}));
}

}  // namespace
}  // namespace yav::jpeg

#include "jpeg/decoder/output/merged_pairs.h"
#include "runtime/cpu_features.h"

namespace yav::jpeg {
namespace {

using PairKernel = uint32_t (*)(const uint8_t* const*, uint32_t, const uint8_t*, const uint8_t*,
                                uint8_t* const*, uint32_t);

template <PairFormat kFormat>
void expectPairKernelAgrees(PairKernel kernel, uint32_t bytesPerPixel) {
  std::mt19937 rng(7);
  // The last size holds every pair of chroma values, and three more.
  for (uint32_t pairs : {0u, 7u, 8u, 9u, 16u, 24u, 33u, 61u, 65539u}) {
    for (uint32_t rows : {1u, 2u}) {
      std::vector<uint8_t> y0(2 * pairs), y1(2 * pairs), cb(pairs), cr(pairs);
      for (auto* v : {&y0, &y1, &cb, &cr})
        for (uint8_t& b : *v) b = static_cast<uint8_t>(rng());
      if (pairs > 65536)
        for (uint32_t i = 0; i < 65536; ++i)
          cb[i] = static_cast<uint8_t>(i), cr[i] = static_cast<uint8_t>(i >> 8);
      std::vector<uint8_t> plain0(2 * pairs * bytesPerPixel), plain1(plain0.size());
      std::vector<uint8_t> fast0(plain0.size()), fast1(plain0.size());
      const uint8_t* luma[2] = {y0.data(), y1.data()};
      uint8_t* plainOut[2] = {plain0.data(), plain1.data()};
      uint8_t* fastOut[2] = {fast0.data(), fast1.data()};
      mergePairsPlain<kFormat>(luma, rows, cb.data(), cr.data(), plainOut, pairs);
      const uint32_t done = kernel(luma, rows, cb.data(), cr.data(), fastOut, pairs);
      ASSERT_LE(done, pairs);
      // The rest is the plain loop's, from where the kernel stopped.
      const uint8_t* lumaRest[2] = {y0.data() + 2 * done, y1.data() + 2 * done};
      uint8_t* fastRest[2] = {fast0.data() + 2 * done * bytesPerPixel,
                              fast1.data() + 2 * done * bytesPerPixel};
      mergePairsPlain<kFormat>(lumaRest, rows, cb.data() + done, cr.data() + done, fastRest,
                               pairs - done);
      EXPECT_EQ(fast0, plain0) << pairs << " " << rows;
      EXPECT_EQ(fast1, plain1) << pairs << " " << rows;
    }
  }
}

template <PairFormat kFormat>
void expectPairKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<PairKernel> kernels = {mergePairsEight<kFormat>, mergePairsVector<kFormat>};
#if defined(__x86_64__)
  if (cpuHasAvx2()) kernels.push_back(mergePairsAvx2<kFormat>);
#endif
  for (const PairKernel kernel : kernels) expectPairKernelAgrees<kFormat>(kernel, bytesPerPixel);
}

TEST(MergedPairs, VectorKernelsEqualThePlainLoopOnRandomSamples) {
  expectPairKernelsAgree<PairFormat::Rgba>(4);
  expectPairKernelsAgree<PairFormat::Bgra>(4);
  expectPairKernelsAgree<PairFormat::Rgb565>(2);
}

using PixelKernel = uint32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                                 uint32_t);

// Full-resolution rows: every pair of chroma values at the largest size, random luma.
template <PairFormat kFormat>
void expectPixelKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<PixelKernel> kernels = {convertPixelsEight<kFormat>, convertPixelsVector<kFormat>};
#if defined(__x86_64__)
  if (cpuHasAvx2()) kernels.push_back(convertPixelsAvx2<kFormat>);
#endif
  std::mt19937 rng(5);
  for (const PixelKernel kernel : kernels) {
    for (uint32_t count : {0u, 7u, 8u, 15u, 16u, 17u, 40u, 65541u}) {
      std::vector<uint8_t> y(count), cb(count), cr(count);
      for (uint32_t i = 0; i < count; ++i) {
        y[i] = static_cast<uint8_t>(rng());
        cb[i] = static_cast<uint8_t>(count > 65536 ? i : rng());
        cr[i] = static_cast<uint8_t>(count > 65536 ? i >> 8 : rng());
      }
      std::vector<uint8_t> plain(count * bytesPerPixel), fast(plain.size());
      convertPixelsPlain<kFormat>(y.data(), cb.data(), cr.data(), plain.data(), count);
      const uint32_t done = kernel(y.data(), cb.data(), cr.data(), fast.data(), count);
      ASSERT_LE(done, count);
      convertPixelsPlain<kFormat>(y.data() + done, cb.data() + done, cr.data() + done,
                                  fast.data() + done * bytesPerPixel, count - done);
      EXPECT_EQ(fast, plain) << count;
    }
  }
}

using GrayKernel = uint32_t (*)(const uint8_t*, uint8_t*, uint32_t);

template <PairFormat kFormat>
void expectGrayKernelsAgree(uint32_t bytesPerPixel) {
  std::vector<GrayKernel> kernels = {grayPixelsEight<kFormat>, grayPixelsVector<kFormat>};
#if defined(__x86_64__)
  if (cpuHasAvx2()) kernels.push_back(grayPixelsAvx2<kFormat>);
#endif
  for (const GrayKernel kernel : kernels) {
    // Every sample value, at every count up to beyond two steps of the widest kernel.
    for (uint32_t count = 0; count <= 259; count += count < 40 ? 1 : 219) {
      std::vector<uint8_t> g(count);
      for (uint32_t i = 0; i < count; ++i) g[i] = static_cast<uint8_t>(255 - i);
      std::vector<uint8_t> plain(count * bytesPerPixel), fast(plain.size());
      grayPixelsPlain<kFormat>(g.data(), plain.data(), count);
      const uint32_t done = kernel(g.data(), fast.data(), count);
      ASSERT_LE(done, count);
      grayPixelsPlain<kFormat>(g.data() + done, fast.data() + done * bytesPerPixel, count - done);
      EXPECT_EQ(fast, plain) << count;
    }
  }
}

TEST(YccPixels, VectorKernelsEqualThePlainLoopOnEveryChromaPair) {
  expectPixelKernelsAgree<PairFormat::Rgba>(4);
  expectPixelKernelsAgree<PairFormat::Bgra>(4);
  expectPixelKernelsAgree<PairFormat::Rgb565>(2);
}

TEST(GrayPixels, VectorKernelsEqualThePlainLoopOnEverySample) {
  expectGrayKernelsAgree<PairFormat::Rgba>(4);
  expectGrayKernelsAgree<PairFormat::Bgra>(4);
  expectGrayKernelsAgree<PairFormat::Rgb565>(2);
}

}  // namespace
}  // namespace yav::jpeg

namespace yav::jpeg {
namespace {

// A kernel's twin and the range table it is given: random bytes for a twin that reads the
// table, the plain clamp for one that computes it.
struct KernelTwin {
  ZIRKJ_IDctProc twin;
  bool plainRange;
};

// The AVX2 twins exist on x86-64 alone.
#if defined(__x86_64__)
#define YAV_AVX2_TWINS(kernel) kernel##Avx2, kernel##Avx2PlainRange
#else
#define YAV_AVX2_TWINS(kernel) nullptr, nullptr
#endif

std::vector<KernelTwin> twinsOf(ZIRKJ_IDctProc kernel, ZIRKJ_IDctProc lanes,
                                ZIRKJ_IDctProc lanesPlain, ZIRKJ_IDctProc avx2,
                                ZIRKJ_IDctProc avx2Plain) {
  std::vector<KernelTwin> twins;
  for (const bool plain : {false, true}) {
    const ZIRKJ_IDctProc fast = fastestTwin(kernel, plain);
    if (fast != kernel) twins.push_back({fast, plain});
  }
  if (lanes != nullptr) twins.insert(twins.end(), {{lanes, false}, {lanesPlain, true}});
#if defined(__x86_64__)
  if (avx2 != nullptr && cpuHasAvx2())
    twins.insert(twins.end(), {{avx2, false}, {avx2Plain, true}});
#else
  (void)avx2, (void)avx2Plain;
#endif
  return twins;
}

// The twins for the blocks of one full-size slot, where they differ from the last slot's.
std::vector<KernelTwin> slotTwins(int slot) {
  std::vector<KernelTwin> twins;
  for (const bool plain : {false, true}) {
    const ZIRKJ_IDctProc fast = fastestTwinForSlot(ZIRKJ_DoIdct_islow, plain, slot);
    if (fast != fastestTwinForSlot(ZIRKJ_DoIdct_islow, plain, 28)) twins.push_back({fast, plain});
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
      {"8x8", ZIRKJ_DoIdct_islow, twinsOf(ZIRKJ_DoIdct_islow, nullptr, nullptr, nullptr, nullptr)},
      {"8x8, top-left 4x4", ZIRKJ_DoIdct_islow, slotTwins(9), inTopLeft},
      {"4x4", ZIRKJ_DoIdct_4x4,
       twinsOf(ZIRKJ_DoIdct_4x4, idct4x4Lanes, idct4x4LanesPlainRange, YAV_AVX2_TWINS(idct4x4))},
      {"8x4", ZIRKJ_DoIdct_8x4,
       twinsOf(ZIRKJ_DoIdct_8x4, idct8x4Lanes, idct8x4LanesPlainRange, YAV_AVX2_TWINS(idct8x4))},
      {"4x8", ZIRKJ_DoIdct_4x8,
       twinsOf(ZIRKJ_DoIdct_4x8, idct4x8Lanes, idct4x8LanesPlainRange, YAV_AVX2_TWINS(idct4x8))},
      {"4x2", ZIRKJ_DoIdct_4x2,
       twinsOf(ZIRKJ_DoIdct_4x2, idct4x2Lanes, idct4x2LanesPlainRange, YAV_AVX2_TWINS(idct4x2))},
      {"2x2", ZIRKJ_DoIdct_2x2,
       twinsOf(ZIRKJ_DoIdct_2x2, idct2x2Lanes, idct2x2LanesPlainRange, YAV_AVX2_TWINS(idct2x2))},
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
      {ZIRKJ_DoIdct_islow, 8, 8, twinsOf(ZIRKJ_DoIdct_islow, nullptr, nullptr, nullptr, nullptr)},
      {ZIRKJ_DoIdct_8x4, 8, 4,
       twinsOf(ZIRKJ_DoIdct_8x4, idct8x4Lanes, idct8x4LanesPlainRange, YAV_AVX2_TWINS(idct8x4))},
      {ZIRKJ_DoIdct_4x8, 4, 8,
       twinsOf(ZIRKJ_DoIdct_4x8, idct4x8Lanes, idct4x8LanesPlainRange, YAV_AVX2_TWINS(idct4x8))},
      {ZIRKJ_DoIdct_4x4, 4, 4,
       twinsOf(ZIRKJ_DoIdct_4x4, idct4x4Lanes, idct4x4LanesPlainRange, YAV_AVX2_TWINS(idct4x4))},
      {ZIRKJ_DoIdct_4x2, 4, 2,
       twinsOf(ZIRKJ_DoIdct_4x2, idct4x2Lanes, idct4x2LanesPlainRange, YAV_AVX2_TWINS(idct4x2))},
      {ZIRKJ_DoIdct_2x4, 2, 4, twinsOf(ZIRKJ_DoIdct_2x4, nullptr, nullptr, nullptr, nullptr)},
      {ZIRKJ_DoIdct_2x2, 2, 2,
       twinsOf(ZIRKJ_DoIdct_2x2, idct2x2Lanes, idct2x2LanesPlainRange, YAV_AVX2_TWINS(idct2x2))},
      {ZIRKJ_DoIdct_2x1, 2, 1, twinsOf(ZIRKJ_DoIdct_2x1, nullptr, nullptr, nullptr, nullptr)},
      {ZIRKJ_DoIdct_1x2, 1, 2, twinsOf(ZIRKJ_DoIdct_1x2, nullptr, nullptr, nullptr, nullptr)},
      {ZIRKJ_DoIdct_1x1, 1, 1, twinsOf(ZIRKJ_DoIdct_1x1, nullptr, nullptr, nullptr, nullptr)},
  };
  for (const auto& c : cases) {
    for (const bool plain : {false, true})
      ASSERT_TRUE(flatWhenDcOnly(fastestTwin(c.kernel, plain), c.w, c.h)) << c.w << "x" << c.h;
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
  EXPECT_FALSE(flatWhenDcOnly(ZIRKJ_DoIdct_8to3, 3, 3));
  for (const ZIRKJ_IDctProc pruned : {ZIRKJ_DoIdct_4to1, ZIRKJ_DoIdct_4to1_CBCR})
    EXPECT_FALSE(flatWhenDcOnly(pruned, 2, 2));
  EXPECT_FALSE(flatWhenDcOnly(ZIRKJ_DoIdct_8to1, 1, 1));
  // A kernel of another size writes other samples.
  EXPECT_FALSE(flatWhenDcOnly(ZIRKJ_DoIdct_2x2, 1, 1));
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
      const ZIRKJ_IDctProc fast = fastestTwinForSlot(kernel, plain, slot);
      if (fast == kernel) continue;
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
