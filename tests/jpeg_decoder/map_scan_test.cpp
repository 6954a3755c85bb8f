// The map-building pass: on two threads its map equals the one-thread pass's map entry by
// entry, whether the second thread's records are merged, run out or hold nothing; an entry at
// the start of a restart interval holds the state after its marker, and intervals passed by
// their markers give the map that decoding them gives. Its MCU doors read the scan as the full
// decoder does and save the same entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jpeg/decoder/control/map_scan.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/region_map.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;
using jpeg::mapScanTuning;

// Sets the scan's sizes for one test and puts the defaults back after it.
struct Tuning {
  Tuning(uint32_t minSize, uint32_t lead, uint32_t chunk) {
    set(minSize, lead, chunk);
    mapScanTuning().merges.store(0);
  }
  ~Tuning() {
    set(1048576, 507904, 540672);
    mapScanTuning().nextChunkLead = 524288;
  }
  // Every chunk, the first and the later ones, starts `lead` past the main reader.
  static void set(uint32_t minSize, uint32_t lead, uint32_t chunk) {
    mapScanTuning().minStreamSize = minSize;
    mapScanTuning().chunkLead = lead;
    mapScanTuning().nextChunkLead = lead;
    mapScanTuning().chunkSize = chunk;
  }
};

constexpr uint32_t kOneThread = UINT32_MAX;

struct Map {
  int32_t result = 0;
  uint32_t rows = 0, perRow = 0, interval = 0;
  std::vector<ZIRKJ_EntropySnapshot> entries;
};

Map mapOf(StreamSource& src, Source kind) {
  Map m;
  DecInfo* record =
      src.record(kind, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  if (record == nullptr) return m;
  m.result = VELMZIRK_ScanHuffmanInfo(record);
  if (m.result == 1) {
    const jpeg::RegionMap& map = record->pJpegInfo->regionMap;
    m.rows = map.rows();
    m.perRow = record->pJpegInfo->mcusPerRow;
    m.interval = map.interval();
    for (uint32_t r = 0; r < m.rows; ++r)
      for (uint32_t x = 0; x < m.perRow; x += map.interval()) m.entries.push_back(*map.entry(r, x));
  }
  VELMZIRK_DestroyJpegInfo(record);
  VELMZIRK_DestroyDecInfo(record);
  return m;
}

::testing::AssertionResult sameEntries(const Map& a, const Map& b) {
  if (a.result != 1 || b.result != 1) return ::testing::AssertionFailure() << "a scan failed";
  if (a.entries.size() != b.entries.size() || a.rows != b.rows)
    return ::testing::AssertionFailure() << "maps of different sizes";
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const ZIRKJ_EntropySnapshot& x = a.entries[i];
    const ZIRKJ_EntropySnapshot& y = b.entries[i];
    bool same = x.streamPos == y.streamPos && x.bitBuf == y.bitBuf && x.bitsLeft == y.bitsLeft &&
                x.restartsToGo == y.restartsToGo && x.eobRun == y.eobRun &&
                x.unreadMarker == y.unreadMarker && x.nextRestartNo == y.nextRestartNo &&
                x.insufficientData == y.insufficientData && x.flags == y.flags;
    for (int c = 0; c < 4; ++c) same = same && x.lastDcVal[c] == y.lastDcVal[c];
    if (!same)
      return ::testing::AssertionFailure()
             << "entry " << i << " differs: " << x.streamPos << "/" << x.bitBuf << "/" << x.bitsLeft
             << "/" << x.lastDcVal[0] << "/" << int(x.flags) << "/" << int(x.insufficientData)
             << " vs " << y.streamPos << "/" << y.bitBuf << "/" << y.bitsLeft << "/"
             << y.lastDcVal[0] << "/" << int(y.flags) << "/" << int(y.insufficientData) << " of "
             << a.entries.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(TwoThreadMapScan, EqualsTheOneThreadMapEntryByEntry) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    int channels;
    const char* sample;
    uint32_t chunk;  // bytes the second thread reads per chunk
    bool merges;
  };
  // A chunk of one byte leaves the second thread a row of records: too few to take over.
  const Case cases[] = {{3, "2x2", 32768, true},
                        {3, "1x1", 32768, true},
                        {1, "1x1", 49152, true},
                        {3, "2x1", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    std::vector<std::string> args{"-quality", "95"};
    if (c.channels == 3) args.insert(args.end(), {"-sample", c.sample});
    StreamSource src(encodeWithTool(makePicture(640, 576, c.channels, 21), args));
    // A window refilled in pieces holds positions in a form of its own: each kind is compared
    // with the one-thread pass over the same kind.
    for (Source kind : {Source::Memory, Source::Path}) {
      SCOPED_TRACE(kind == Source::Memory ? "memory" : "path");
      Map one;
      {
        Tuning t(kOneThread, 16384, c.chunk);
        one = mapOf(src, kind);
      }
      Tuning t(1, 16384, c.chunk);
      const Map two = mapOf(src, kind);
      EXPECT_TRUE(sameEntries(one, two));
      if (c.merges)
        EXPECT_GT(mapScanTuning().merges.load(), 0u);
      else
        EXPECT_EQ(mapScanTuning().merges.load(), 0u);
    }
  }
}

// One MCU in a stream of 1 MiB: the second thread has room for no record at all.
TEST(TwoThreadMapScan, ATinyPictureInALargeStreamGetsNoRecords) {
  YAV_REQUIRE_TOOL("cjpeg");
  std::vector<uint8_t> bytes = encodeWithTool(makePicture(8, 8, 3, 3), {"-sample", "1x1"});
  bytes.resize(size_t{1} << 20, 0);
  StreamSource src(bytes);
  for (Source kind : {Source::Memory, Source::Path}) {
    Map one;
    {
      Tuning t(kOneThread, 507904, 540672);
      one = mapOf(src, kind);
    }
    Tuning t(1048576, 16384, 540672);
    EXPECT_TRUE(sameEntries(one, mapOf(src, kind)));
    EXPECT_EQ(mapScanTuning().merges.load(), 0u);
  }
}

TEST(TwoThreadMapScan, ACancelFromAnotherThreadStopsTheScan) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(640, 576, 3, 5), {"-quality", "95"}));
  Tuning t(1, 16384, 32768);
  for (bool early : {true, false}) {
    DecInfo* record =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    ASSERT_NE(record, nullptr);
    std::thread canceller([record] { storeCancel(*record, ZIRK_STATUS_CANCELLED); });
    if (early) canceller.join();
    const int32_t r = VELMZIRK_ScanHuffmanInfo(record);
    if (!early) canceller.join();
    if (early) {
      EXPECT_EQ(r, 0);
    }
    if (r == 0) {
      EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(record), 0);  // a failed scan stays failed
    }
    VELMZIRK_DestroyJpegInfo(record);
    VELMZIRK_DestroyDecInfo(record);
  }
}

// Turns the passing of restart intervals by their markers off for one scope.
struct DecodeEveryInterval {
  DecodeEveryInterval() { jpeg::intervalPassing().on = false; }
  ~DecodeEveryInterval() { jpeg::intervalPassing().on = true; }
};

// Where each restart marker's number lies in `jpeg`.
std::vector<size_t> restartMarkers(const std::vector<uint8_t>& jpeg) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xF8) == 0xD0) at.push_back(i + 1);
  return at;
}

// An entry at the first MCU of a restart interval holds the state after the interval's marker,
// which a region decode then starts from without restart processing.
TEST(MapScan, AnEntryAtAnIntervalStartHoldsTheStateAfterItsMarker) {
  YAV_REQUIRE_TOOL("cjpeg");
  // 40 MCUs a row and an interval of 4: every entry starts an interval.
  StreamSource src(
      encodeWithTool(makePicture(640, 96, 3, 8), {"-sample", "2x2", "-restart", "4B"}));
  const std::vector<uint8_t>& bytes = src.bytes();
  for (Source kind : {Source::Memory, Source::Path}) {
    const Map m = mapOf(src, kind);
    ASSERT_EQ(m.result, 1);
    ASSERT_EQ(m.perRow, 40u);
    ASSERT_EQ(m.interval, 4u);
    for (size_t i = 0; i < m.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const ZIRKJ_EntropySnapshot& e = m.entries[i];
      const uint32_t before = static_cast<uint32_t>(i);  // intervals before the entry's MCU
      EXPECT_EQ(e.bitsLeft, 0);
      EXPECT_EQ(e.bitBuf, 0u);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(e.lastDcVal[c], 0);
      EXPECT_EQ(e.restartsToGo, 4u);
      EXPECT_EQ(e.unreadMarker, 0u);
      EXPECT_EQ(e.insufficientData, 0);
      EXPECT_NE(e.flags & jpeg::kEntryComplete, 0);
      if (before == 0) continue;
      EXPECT_EQ(e.nextRestartNo, before & 7);
      ASSERT_GE(e.streamPos, 2u);
      ASSERT_LE(e.streamPos, bytes.size());
      EXPECT_EQ(bytes[e.streamPos - 2], 0xFF);
      EXPECT_EQ(bytes[e.streamPos - 1], 0xD0 + ((before - 1) & 7));
    }
  }
}

// Restart intervals passed by their markers give the map that decoding every MCU gives, entry
// by entry, and the same result on damaged and cut data, which the passing must not hide.
TEST(MapScan, IntervalsPassedByTheirMarkersGiveTheDecodedMap) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    const char* name;
    int channels;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"4:2:0, every 4 MCUs: entries start intervals", 3, {"-sample", "2x2", "-restart", "4B"}},
      {"4:2:2, every 3 MCUs: intervals across rows", 3, {"-sample", "2x1", "-restart", "3B"}},
      {"4:4:4, every 20 MCUs: entries inside", 3, {"-sample", "1x1", "-restart", "20B"}},
      {"gray, every row", 1, {"-restart", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-quality", "95"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::vector<uint8_t> clean = encodeWithTool(makePicture(640, 576, c.channels, 31), args);
    const std::vector<size_t> rst = restartMarkers(clean);
    ASSERT_GT(rst.size(), 20u);
    std::vector<std::pair<const char*, std::vector<uint8_t>>> variants;
    variants.emplace_back("clean", clean);
    auto variant = [&](const char* name, auto change) {
      std::vector<uint8_t> b = clean;
      change(b);
      variants.emplace_back(name, std::move(b));
    };
    variant("a marker numbered wrong", [&](auto& b) { b[rst[5]] = 0xD0 | ((b[rst[5]] + 1) & 7); });
    variant("a marker lost", [&](auto& b) { b[rst[7] - 1] = 0x12, b[rst[7]] = 0x34; });
    variant("bytes changed in an interval", [&](auto& b) {
      for (size_t i = rst[9] + 4; i < rst[9] + 12; ++i) b[i] ^= 0x5A;
    });
    variant("an end marker in the data",
            [&](auto& b) { b[rst[11] - 6] = 0xFF, b[rst[11] - 5] = 0xD9; });
    variant("cut short", [&](auto& b) { b.resize(rst[rst.size() * 2 / 3] - 3); });
    for (const auto& [name, bytes] : variants) {
      SCOPED_TRACE(name);
      StreamSource src(bytes);
      for (Source kind : {Source::Memory, Source::Path}) {
        SCOPED_TRACE(kind == Source::Memory ? "memory" : "path");
        Map decoded;
        {
          DecodeEveryInterval every;
          decoded = mapOf(src, kind);
        }
        const uint32_t before = jpeg::intervalPassing().passed.load();
        const Map passed = mapOf(src, kind);
        ASSERT_EQ(decoded.result, passed.result);
        if (decoded.result == 1) {
          EXPECT_TRUE(sameEntries(decoded, passed));
        }
        if (name == std::string("clean")) {
          EXPECT_EQ(decoded.result, 1);
          EXPECT_GT(jpeg::intervalPassing().passed.load(), before);
        }
      }
    }
  }
}

// The MCU doors of the map-building pass: with the first thread's flag they record an entry
// every interval MCUs and read the scan as the full decoder does (the preview door keeping the
// DC coefficients alone); without a record array the second thread's flag is refused before
// any bit is read.
TEST(MapScanMcuDoors, RecordEntriesAndReadAsTheFullDecoder) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(80, 16, 3, 6);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  jpeg::InputWindow wa, wb, wc;
  std::vector<uint8_t> pa, pb, pc;
  auto a = atScanStart(jpeg, wa, pa, 80, 16);
  auto b = atScanStart(jpeg, wb, pb, 80, 16);
  auto c = atScanStart(jpeg, wc, pc, 80, 16);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->mcuRows, 1u);
  const std::vector<Blocks> plain = allMcus(*a, ZIRKJ_DecodeMcu);
  ASSERT_FALSE(plain.empty());
  for (DecoderInfo* s : {b.get(), c.get()})
    ASSERT_TRUE(ok(s->regionMap.start(s->mcuRows, s->mcusPerRow, 2)));

  int16_t scratch[10][64] = {};
  int16_t* pointers[10];
  for (int i = 0; i < 10; ++i) pointers[i] = scratch[i];
  b->mcuCol = 0;
  EXPECT_EQ(ZIRKJ_DecodeMcuScan(b.get(), pointers, 1), 0u);
  EXPECT_EQ(ZIRKJ_DecodeMcuScanWithDec(b.get(), pointers, 1), 0u);

  std::vector<Blocks> dcOnly = plain;
  for (Blocks& mcu : dcOnly)
    for (auto& blk : mcu) std::fill(blk.begin() + 1, blk.end(), int16_t{0});
  EXPECT_EQ(allMcus(*b, [](ZIRKJ_DecoderInfo* s,
                           int16_t** p) { return ZIRKJ_DecodeMcuScanWithDec(s, p, 0); }),
            dcOnly);
  const std::vector<Blocks> parsed =
      allMcus(*c, [](ZIRKJ_DecoderInfo* s, int16_t** p) { return ZIRKJ_DecodeMcuScan(s, p, 0); });
  ASSERT_EQ(parsed.size(), plain.size());
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(c->pHuffState->lastDcVal[k], a->pHuffState->lastDcVal[k]) << k;
  // The same bit of the stream: bytes read less the bits still held.
  auto bitAt = [](const DecoderInfo& s) {
    return int64_t{s.pStream->position()} * 8 - s.pHuffState->bitsLeft;
  };
  EXPECT_EQ(bitAt(*c), bitAt(*a));
  for (DecoderInfo* s : {b.get(), c.get()}) EXPECT_TRUE(ok(s->regionMap.finish()));
}

// The full-size and map-scan MCU doors over each baseline encoding that the map scan meets
// (4:2:0 with and without restarts, gray), MCU after MCU down the whole scan: the MCU door
// gives the blocks of the state's own full decoder, the preview door their DC coefficients
// alone, and all three, on states building their maps, save the same entries and end at the
// same bit.
TEST(MapScanMcuDoors, EveryBaselineEncodingReadsAsTheFullDecoderAndMapsTheSameEntries) {
  YAV_REQUIRE_TOOL("cjpeg");
  const McuDoor road = [](ZIRKJ_DecoderInfo* s, int16_t** p) -> uint32_t {
    return jpeg::decodeSequentialMcu<jpeg::Keep::All>(*s, p) ? 1 : 0;
  };
  const McuDoor scan = [](ZIRKJ_DecoderInfo* s, int16_t** p) {
    return ZIRKJ_DecodeMcuScan(s, p, 0);
  };
  const McuDoor withDc = [](ZIRKJ_DecoderInfo* s, int16_t** p) {
    return ZIRKJ_DecodeMcuScanWithDec(s, p, 0);
  };
  const std::vector<std::vector<std::string>> encodings{
      {"-sample", "2x2", "-restart", "2"}, {"-sample", "2x2"}, {"-grayscale", "-restart", "1"}};
  for (const auto& args : encodings) {
    SCOPED_TRACE(args[1]);
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(80, 48, 3, 25), args);
    ASSERT_FALSE(jpeg.empty());
    jpeg::InputWindow w[4];
    std::vector<uint8_t> px[4];
    std::unique_ptr<DecoderInfo, jpeg::StateDeleter> states[4];
    for (int i = 0; i < 4; ++i) {
      states[i] = atScanStart(jpeg, w[i], px[i], 80, 48);
      ASSERT_TRUE(states[i]);
    }
    ASSERT_GT(states[0]->mcuRows, 1u);
    const uint32_t interval = 2;
    for (int i = 1; i < 4; ++i)
      ASSERT_TRUE(
          ok(states[i]->regionMap.start(states[i]->mcuRows, states[i]->mcusPerRow, interval)));
    const McuDoor doors[4] = {road, ZIRKJ_DecodeMcu, scan, withDc};
    std::vector<Blocks> got[4];
    for (int i = 0; i < 4; ++i) {
      const ScanRun run = eachMcu(*states[i], doors[i]);
      ASSERT_EQ(run.last, 1u) << "door " << i << " MCU " << run.mcus.size();
      got[i] = run.mcus;
    }
    EXPECT_EQ(got[1], got[0]);
    std::vector<Blocks> dcOnly = got[0];
    for (Blocks& mcu : dcOnly)
      for (auto& blk : mcu) std::fill(blk.begin() + 1, blk.end(), int16_t{0});
    EXPECT_EQ(got[3], dcOnly);
    for (int i = 1; i < 4; ++i) {
      DecoderInfo& s = *states[i];
      EXPECT_EQ(bitAt(s), bitAt(*states[0])) << "door " << i;
      ASSERT_TRUE(ok(s.regionMap.finish()));
    }
    for (uint32_t row = 0; row < states[1]->mcuRows; ++row)
      for (uint32_t x = 0; x < states[1]->mcusPerRow; x += interval) {
        const ZIRKJ_EntropySnapshot* e = states[1]->regionMap.entry(row, x);
        ASSERT_NE(e, nullptr);
        for (int i = 2; i < 4; ++i) {
          const ZIRKJ_EntropySnapshot* f = states[i]->regionMap.entry(row, x);
          ASSERT_NE(f, nullptr);
          EXPECT_TRUE(sameEntry(*e, *f)) << "door " << i << " at " << row << "," << x;
        }
      }
  }
}

}  // namespace
}  // namespace yav::test
