// The progressive MCU decoders and their doors: the word-loading decoders against their
// byte-wise twins, MCU by MCU and a block row at a time, on clean and damaged files, and the
// combined doors against the door of each pass.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

// The combined progressive doors are the first-pass and the refinement decoders of the scan's
// band whatever its successive approximation: each reads as the door of its pass and band.
TEST(ProgressiveMcuDoors, FirstPassAndRefinementEachReadTheirOwnPass) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(48, 32, 3, 8), {"-progressive", "-sample", "1x1"});
  ASSERT_FALSE(jpeg.empty());
  jpeg::InputWindow w0;
  std::vector<uint8_t> p0;
  auto probe = atScanStart(jpeg, w0, p0, 48, 32);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(ok(jpeg::startProgressive(*probe)));
  ASSERT_GT(probe->scanCount, 2u);
  bool sawFirst = false, sawRefine = false;
  using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);
  for (uint32_t k = 0; k < probe->scanCount; ++k) {
    const ZIRKJ_ScanInfo& scan = probe->scans[k];
    const bool dc = scan.Ss == 0;
    (scan.Ah == 0 ? sawFirst : sawRefine) = true;
    const Door first = dc ? ZIRKJ_ProgDecodeMcu_DC : ZIRKJ_ProgDecodeMcu_AC;
    const Door refine = dc ? ZIRKJ_ProgDecodeMcuRefine_DC : ZIRKJ_ProgDecodeMcuRefine_AC;
    for (const auto& [combined, own] : {std::pair{Door{ZIRKJ_ProgDecodeMcu}, first},
                                        std::pair{Door{ZIRKJ_ProgDecodeMcuRefine}, refine}}) {
      TwinStates twins(jpeg, 48, 32);
      auto& a = twins.a;
      auto& b = twins.b;
      ASSERT_TRUE(a && b);
      ASSERT_TRUE(ok(jpeg::startProgressive(*a)) && ok(jpeg::startProgressive(*b)));
      ASSERT_EQ(ZIRKJ_LoadScanInfo(a.get(), &a->scans[k]), 0);
      ASSERT_EQ(ZIRKJ_LoadScanInfo(b.get(), &b->scans[k]), 0);
      const std::vector<Blocks> want = allMcus(*a, own);
      // A door of the scan's own pass reads every MCU.
      if ((combined == Door{ZIRKJ_ProgDecodeMcu}) == (scan.Ah == 0)) {
        EXPECT_FALSE(want.empty()) << k;
      }
      EXPECT_EQ(allMcus(*b, combined), want) << "scan " << k;
    }
  }
  EXPECT_TRUE(sawFirst && sawRefine);
}

// The word-loading progressive decoders (and the masked refinement) against their byte-wise
// twins: every scan of a progressive file whose entropy bytes are partly replaced by random
// ones, each MCU decoded from the same random prior coefficients, which the refinement passes
// must correct alike. Failures, blocks and EOB runs must agree MCU by MCU.
TEST(ProgressiveMcu, WordLoadsDecodeAsTheBytewiseReader) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(96, 64, 3, 9);
  const std::vector<uint8_t> clean = encodeWithTool(picture, {"-progressive", "-quality", "95"});
  ASSERT_FALSE(clean.empty());
  std::mt19937 rng(21);
  for (int round = 0; round < 8; ++round) {
    std::vector<uint8_t> jpeg = clean;
    // Damage bytes of the entropy-coded segments only, where no marker can appear or vanish.
    bool entropy = false;
    for (size_t i = 2; i + 2 < jpeg.size(); ++i) {
      if (jpeg[i - 1] == 0xFF && jpeg[i] == 0xDA) {
        i += jpeg[i + 1] << 8 | jpeg[i + 2];
        entropy = true;
        continue;
      }
      if (jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] & 0xF8) != 0xD0) entropy = false;
      if (entropy && round > 0 && jpeg[i - 1] != 0xFF && jpeg[i] != 0xFF &&
          rng() % 40 < static_cast<uint32_t>(round))
        jpeg[i] = static_cast<uint8_t>(rng() % 0xFF);
    }
    PreparedDecode word(jpeg, 96, 64, ZIRK_COLOR_RGBA8888),
        bytewise(jpeg, 96, 64, ZIRK_COLOR_RGBA8888);
    ASSERT_TRUE(ok(word.status) && ok(bytewise.status));
    if (!ok(jpeg::startProgressive(*word.state))) continue;
    ASSERT_TRUE(ok(jpeg::startProgressive(*bytewise.state)));
    ASSERT_GT(word.state->scanCount, 4u);
    for (uint32_t n = 0; n < word.state->scanCount; ++n) {
      ASSERT_TRUE(ok(jpeg::enterScan(*word.state, word.state->scans[n])));
      ASSERT_TRUE(ok(jpeg::enterScan(*bytewise.state, bytewise.state->scans[n])));
      const jpeg::McuDecoder fast = jpeg::progressiveDecoderFor(*word.state);
      const jpeg::McuDecoder plain = jpeg::progressiveDecoderFor(*bytewise.state, true);
      for (int m = 0; m < 60; ++m) {
        int16_t a[jpeg::kMaxBlocksInMcu][64], b[jpeg::kMaxBlocksInMcu][64];
        for (auto& block : a)
          for (int16_t& c : block) c = rng() % 3 == 0 ? static_cast<int16_t>(rng()) : 0;
        std::memcpy(b, a, sizeof a);
        int16_t* blocksA[jpeg::kMaxBlocksInMcu];
        int16_t* blocksB[jpeg::kMaxBlocksInMcu];
        for (int k = 0; k < jpeg::kMaxBlocksInMcu; ++k) blocksA[k] = a[k], blocksB[k] = b[k];
        const bool okA = fast(*word.state, blocksA), okB = plain(*bytewise.state, blocksB);
        ASSERT_EQ(okA, okB) << round << " " << n << " " << m;
        if (!okA) break;
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round << " " << n << " " << m;
        ASSERT_EQ(word.state->eobRun, bytewise.state->eobRun);
      }
    }
  }
}

// The MCU rows of every scan decoded a call a row against the byte-wise decoders MCU by MCU,
// from the same random prior coefficients, each row split at a random column into two calls:
// on the clean file, with random entropy bytes, with the data of a scan shortened and with the
// file cut short, so that rows meet the marker after a scan's data with much of the file after
// it, and the end of the stream. Every row must end alike.
TEST(ProgressiveMcu, BlockRowsDecodeAsMcusOneByOne) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(256, 192, 3, 5);
  const std::vector<uint8_t> clean = encodeWithTool(picture, {"-progressive", "-quality", "95"});
  ASSERT_FALSE(clean.empty());
  // The entropy-coded data of each scan, as [begin, end).
  std::vector<std::pair<size_t, size_t>> data;
  for (size_t i = 1; i + 2 < clean.size(); ++i) {
    if (clean[i - 1] != 0xFF || clean[i] != 0xDA) continue;
    size_t end = i + 1 + (clean[i + 1] << 8 | clean[i + 2]);
    const size_t begin = end;
    while (end + 1 < clean.size() && !(clean[end] == 0xFF && clean[end + 1] != 0)) ++end;
    data.emplace_back(begin, end);
    i = end;
  }
  ASSERT_GT(data.size(), 4u);
  std::mt19937 rng(33);
  int rowsInRun = 0;
  for (int round = 0; round < 16; ++round) {
    std::vector<uint8_t> jpeg = clean;
    if (round % 4 == 1) {
      for (size_t i = clean.size() / 3; i + 2 < jpeg.size(); ++i)
        if (jpeg[i - 1] != 0xFF && jpeg[i] != 0xFF && rng() % 200 < static_cast<uint32_t>(round))
          jpeg[i] = static_cast<uint8_t>(rng() % 0xFF);
    } else if (round % 4 == 2) {
      const auto [begin, end] = data[1 + rng() % (data.size() - 1)];
      jpeg.erase(jpeg.begin() + static_cast<ptrdiff_t>(begin + (end - begin) / 2),
                 jpeg.begin() + static_cast<ptrdiff_t>(end));
    } else if (round % 4 == 3) {
      jpeg.resize(clean.size() / 4 + rng() % (clean.size() * 3 / 4));
    }
    PreparedDecode word(jpeg, 256, 192, ZIRK_COLOR_RGBA8888),
        bytewise(jpeg, 256, 192, ZIRK_COLOR_RGBA8888);
    ASSERT_TRUE(ok(word.status) && ok(bytewise.status));
    if (!ok(jpeg::startProgressive(*word.state))) continue;
    ASSERT_TRUE(ok(jpeg::startProgressive(*bytewise.state)));
    for (uint32_t n = 0; n < word.state->scanCount; ++n) {
      ASSERT_TRUE(ok(jpeg::enterScan(*word.state, word.state->scans[n])));
      ASSERT_TRUE(ok(jpeg::enterScan(*bytewise.state, bytewise.state->scans[n])));
      const jpeg::McuRowDecoder row = jpeg::progressiveRowDecoderFor(*word.state);
      const jpeg::McuDecoder plain = jpeg::progressiveDecoderFor(*bytewise.state, true);
      DecoderInfo& s = *word.state;
      // One MCU row of the scan's components, each as block rows of MCUs across x blocks
      // across an MCU; block b of MCU x at coefficient first[b] + x * step[b].
      const uint32_t across = s.mcusPerRow;
      std::vector<size_t> first;
      std::vector<size_t> step;
      size_t coefficients = 0;
      for (int k = 0; k < s.compsInScan; ++k) {
        const ZIRKJ_ComponentInfo& c = *s.pScanComp[k];
        const uint32_t wide = s.compsInScan > 1 ? c.hSampFactor : 1;
        const uint32_t high = s.compsInScan > 1 ? c.vSampFactor : 1;
        for (uint32_t by = 0; by < high; ++by)
          for (uint32_t bx = 0; bx < wide; ++bx) {
            first.push_back((coefficients + by * across * wide + bx) * 64);
            step.push_back(size_t{64} * wide);
          }
        coefficients += size_t{across} * wide * high;
      }
      ASSERT_EQ(first.size(), static_cast<size_t>(s.blocksInMcu));
      std::vector<int16_t> a(coefficients * 64), b(a.size());
      auto blocksOf = [&](std::vector<int16_t>& store, uint32_t x, int16_t** blocks) {
        for (size_t k = 0; k < first.size(); ++k) blocks[k] = store.data() + first[k] + x * step[k];
      };
      for (uint32_t y = 0; y < s.mcuRows; ++y) {
        for (int16_t& v : a) v = rng() % 3 == 0 ? static_cast<int16_t>(rng()) : 0;
        b = a;
        const uint32_t split = rng() % (across + 1);
        int16_t* blocks[jpeg::kMaxBlocksInMcu];
        uint32_t left = 0, right = 0;
        blocksOf(a, 0, blocks);
        bool okA = row(s, blocks, split, left);
        blocksOf(a, split, blocks);
        if (okA) okA = row(s, blocks, across - split, right);
        uint32_t doneB = 0;
        bool okB = true;
        for (; doneB < across && okB; ++doneB) {
          blocksOf(b, doneB, blocks);
          okB = plain(*bytewise.state, blocks);
        }
        if (!okB) --doneB;
        ASSERT_EQ(okA, okB) << round << " " << n << " " << y;
        ASSERT_EQ(left + right, doneB) << round << " " << n << " " << y;
        ASSERT_EQ(a, b) << round << " " << n << " " << y;
        ASSERT_EQ(s.eobRun, bytewise.state->eobRun);
        const ZIRKJ_HuffDecState& p = *s.pHuffState;
        const ZIRKJ_HuffDecState& q = *bytewise.state->pHuffState;
        ASSERT_EQ(p.insufficientData, q.insufficientData);
        ASSERT_EQ(std::memcmp(p.lastDcVal, q.lastDcVal, sizeof p.lastDcVal), 0);
        if (!okA) break;
        if (s.pStream->available() > 1024) ++rowsInRun;
      }
    }
  }
  // The rows of the clean file lie far from the end of their data: one reader took them.
  EXPECT_GT(rowsInRun, 100);
}

}  // namespace
}  // namespace yav::test
