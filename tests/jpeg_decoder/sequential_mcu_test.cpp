// The sequential MCU decoders and their doors: skipping MCUs, the word-loading reader against
// the byte-wise one, the ratio decoder against the plain one, the full-size door's map entries
// and crop, and the DC levels of the 1/8 dual decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "jpeg/common/zigzag.h"
#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_setup.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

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

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

int16_t closedForm(int16_t v, int32_t r) {
  const int32_t p = v * r;
  return static_cast<int16_t>(v >= 0 ? p >> 13 : (p + 8191) >> 13);
}

// The ratio decoder reads the same codes as the plain one: with every ratio at 1.0 it gives
// the same blocks, with other ratios the plain values scaled by the closed form, and with an
// end-of-band run it leaves the run's blocks empty and decodes the next from the same bits.
TEST(RatioMcuDecoder, FollowsThePlainDecoderScaledByItsRatios) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(35, 21, 3, 11);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-sample", "2x2"}, {"-sample", "1x1", "-restart", "1"}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(picture, args);
    ASSERT_FALSE(jpeg.empty());
    jpeg::InputWindow wa, wb, wc, wd;
    std::vector<uint8_t> pa, pb, pc, pd;
    auto a = atScanStart(jpeg, wa, pa, 35, 21);
    auto b = atScanStart(jpeg, wb, pb, 35, 21);
    ASSERT_TRUE(a && b);
    const std::vector<Blocks> plain = allMcus(*a, ZIRKJ_DecodeMcu);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(allMcus(*b, ZIRKJ_FastDecodeMcu), plain);

    // Ratios per zigzag position, one table for every block.
    int32_t ratio[64];
    for (int k = 0; k < 64; ++k) ratio[k] = 8192 - 97 * k;
    auto c = atScanStart(jpeg, wc, pc, 35, 21);
    ASSERT_TRUE(c);
    for (const int32_t*& p : c->pHuffState->pBlkQuantRatio) p = ratio;
    const std::vector<Blocks> scaled = allMcus(*c, ZIRKJ_FastDecodeMcu);
    ASSERT_EQ(scaled.size(), plain.size());
    for (size_t m = 0; m < plain.size(); ++m)
      for (size_t k = 0; k < plain[m].size(); ++k) {
        std::array<int16_t, 64> want = plain[m][k];
        for (int z = 1; z < 64; ++z) {
          int16_t& v = want[kNaturalOrder[z]];
          v = closedForm(v, ratio[z]);
        }
        ASSERT_EQ(scaled[m][k], want) << "MCU " << m << " block " << k;
      }

    // Decode mode 1 over tables finer than the reference: the first set-up hands every block
    // its component's ratios.
    std::vector<std::string> fineArgs = args;
    fineArgs.insert(fineArgs.end(), {"-quality", "98"});
    const std::vector<uint8_t> fine = encodeWithTool(picture, fineArgs);
    jpeg::InputWindow we;
    std::vector<uint8_t> pe;
    auto e = atScanStart(fine, we, pe, 35, 21, 1);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->fineQuantTables, 1u);
    for (int blk = 0; blk < e->blocksInMcu; ++blk) {
      const ZIRKJ_QuantTbl* q = e->pScanComp[e->mcuMembership[blk]]->pQuantTbl;
      ASSERT_NE(q, nullptr);
      EXPECT_EQ(e->pHuffState->pBlkQuantRatio[blk], q->ratio) << "block " << blk;
    }

    // A run at the start: its blocks stay empty. With 4:2:0 a run of two leaves blocks 0
    // and 1 empty and decodes block 2 from the first block's bits with the same tables; a run
    // that covers the MCU passes it over and shortens by the MCU's blocks.
    auto d = atScanStart(jpeg, wd, pd, 35, 21);
    ASSERT_TRUE(d);
    const bool sixBlocks = d->blocksInMcu == 6;
    const uint32_t run = sixBlocks ? 2u : static_cast<uint32_t>(d->blocksInMcu) + 1;
    Blocks first(static_cast<size_t>(d->blocksInMcu));
    int16_t* pointers[10];
    for (size_t k = 0; k < first.size(); ++k) {
      first[k].fill(0);
      pointers[k] = first[k].data();
    }
    d->eobRun = run;
    ASSERT_EQ(ZIRKJ_FastDecodeMcu(d.get(), pointers), 1u);
    const std::array<int16_t, 64> empty{};
    if (sixBlocks) {
      EXPECT_EQ(d->eobRun, 0u);
      EXPECT_EQ(first[0], empty);
      EXPECT_EQ(first[1], empty);
      EXPECT_EQ(first[2], plain[0][0]);
    } else {
      EXPECT_EQ(d->eobRun, 1u);
      for (const auto& blk : first) EXPECT_EQ(blk, empty);
    }
  }
}

// On damaged data, where runs overshoot the last position and store into it, the ratio decoder
// with unit ratios from an exactly sized table still gives the plain decoder's blocks.
TEST(RatioMcuDecoder, DamagedRunsStayInsideTheRatioTable) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(48, 32, 3, 4);
  const std::vector<uint8_t> clean = encodeWithTool(picture, {"-sample", "1x1"});
  ASSERT_FALSE(clean.empty());
  size_t sos = 0;
  for (size_t i = 0; i + 1 < clean.size(); ++i)
    if (clean[i] == 0xFF && clean[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  const size_t dataStart = sos + 2 + (size_t{clean[sos + 2]} << 8 | clean[sos + 3]);
  std::mt19937 rng(3);
  std::unique_ptr<int32_t[]> unit(new int32_t[64]);
  for (int k = 0; k < 64; ++k) unit[k] = 8192;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<uint8_t> jpeg = clean;
    for (int n = 0; n < 6; ++n) {
      const size_t at = dataStart + rng() % (jpeg.size() - 2 - dataStart);
      uint8_t v = static_cast<uint8_t>(rng());
      if (v == 0xFF) v = 0xFE;
      if (jpeg[at] != 0xFF && (at == 0 || jpeg[at - 1] != 0xFF)) jpeg[at] = v;
    }
    TwinStates twins(jpeg, 48, 32);
    auto& a = twins.a;
    auto& b = twins.b;
    ASSERT_TRUE(a && b);
    for (const int32_t*& p : b->pHuffState->pBlkQuantRatio) p = unit.get();
    EXPECT_EQ(allMcus(*b, ZIRKJ_FastDecodeMcu), allMcus(*a, ZIRKJ_DecodeMcu)) << trial;
  }
}

// The full-size MCU door saves a map entry every interval MCUs of a state building its map,
// and in a crop without a map passes the restart intervals above the window by their markers,
// storing nothing there; the window's rows are then decoded as a full pass decodes them.
TEST(FullSizeMcuDoor, SavesMapEntriesAndPassesIntervalsAboveACrop) {
  YAV_REQUIRE_TOOL("cjpeg");
  {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(80, 16, 3, 6), {"-sample", "2x2"});
    ASSERT_FALSE(jpeg.empty());
    TwinStates twins(jpeg, 80, 16);
    auto& a = twins.a;
    auto& b = twins.b;
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->mcuRows, 1u);
    for (DecoderInfo* s : {a.get(), b.get()})
      ASSERT_TRUE(ok(s->regionMap.start(s->mcuRows, s->mcusPerRow, 2)));
    const std::vector<Blocks> byScan =
        allMcus(*a, [](ZIRKJ_DecoderInfo* s, int16_t** p) { return ZIRKJ_DecodeMcuScan(s, p, 0); });
    const std::vector<Blocks> decoded = allMcus(*b, ZIRKJ_DecodeMcu);
    ASSERT_EQ(decoded.size(), byScan.size());
    ASSERT_TRUE(ok(a->regionMap.finish()));
    ASSERT_TRUE(ok(b->regionMap.finish()));
    for (uint32_t x = 0; x < a->mcusPerRow; x += 2) {
      const ZIRKJ_EntropySnapshot& e = *a->regionMap.entry(0, x);
      const ZIRKJ_EntropySnapshot& f = *b->regionMap.entry(0, x);
      EXPECT_TRUE(e.streamPos == f.streamPos && e.bitBuf == f.bitBuf && e.bitsLeft == f.bitsLeft &&
                  e.restartsToGo == f.restartsToGo && e.flags == f.flags &&
                  std::equal(e.lastDcVal, e.lastDcVal + 4, f.lastDcVal))
          << x;
    }
  }
  // Restart intervals of one MCU row; the crop starts at MCU row 3.
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(64, 48, 3, 7), {"-sample", "1x1", "-restart", "1"});
  ASSERT_FALSE(jpeg.empty());
  jpeg::InputWindow wa, wb;
  std::vector<uint8_t> pa;
  auto a = atScanStart(jpeg, wa, pa, 64, 48);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->restartInterval, a->mcusPerRow);
  std::vector<uint8_t> pb(size_t{64} * 16 * 4);
  wb.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  DecoderInfo* raw = nullptr;
  ASSERT_TRUE(ok(jpeg::createState(wb, raw)));
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> b(raw);
  jpeg::DecodeRequest r;
  r.buffer = pb.data();
  r.width = 64;
  r.height = 16;
  r.format = 7;
  r.crop = true;
  r.cropX = 0, r.cropY = 24, r.cropWidth = 64, r.cropHeight = 16;
  jpeg::DecodeResult result;
  jpeg::RowWriter writer = nullptr;
  ASSERT_TRUE(ok(jpeg::setUpDecode(*b, r, result, writer)));
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t x = 0; x < a->mcusPerRow; ++x) {
      Blocks want(3), got(3);
      int16_t* pw[10];
      int16_t* pg[10];
      for (int k = 0; k < 3; ++k) {
        want[k].fill(0), got[k].fill(0);
        pw[k] = want[k].data(), pg[k] = got[k].data();
      }
      for (DecoderInfo* s : {a.get(), b.get()}) {
        s->iMcuRow = s->mcuRowCtr = row;
        s->mcuRowInIMcu = 0;
        s->mcuCol = x;
      }
      ASSERT_EQ(ZIRKJ_DecodeMcu(a.get(), pw), 1u);
      ASSERT_EQ(ZIRKJ_DecodeMcu(b.get(), pg), 1u);
      if (row < 3) {
        EXPECT_EQ(got, Blocks(3)) << row << "," << x;
      } else {
        EXPECT_EQ(got, want) << x;
      }
    }
}

// The 1/8 dual decoder stores DC levels without the range check of the 1/8 decoder.
TEST(DualEighthDecoder, StoresDcLevelsOutsideTheEightBitRange) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(32, 16, 3, 9), {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  TwinStates twins(jpeg, 32, 16);
  auto& a = twins.a;
  auto& b = twins.b;
  ASSERT_TRUE(a && b);
  for (DecoderInfo* s : {a.get(), b.get()}) s->pHuffState->lastDcVal[0] = 3000;
  const std::vector<Blocks> full = allMcus(*a, ZIRKJ_DecodeMcu);
  const std::vector<Blocks> dual = allMcus(*b, ZIRKJ_DecodeMcu_8to1_dual);
  ASSERT_EQ(dual.size(), full.size());
  for (size_t m = 0; m < full.size(); ++m)
    for (size_t k = 0; k < full[m].size(); ++k) {
      EXPECT_EQ(dual[m][k][0], full[m][k][0]) << m << "," << k;
      EXPECT_TRUE(
          std::all_of(dual[m][k].begin() + 1, dual[m][k].end(), [](int16_t v) { return v == 0; }));
    }
  EXPECT_GT(full[0][0][0], 2047);
}

}  // namespace
}  // namespace yav::test
