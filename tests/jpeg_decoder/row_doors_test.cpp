// The exported row decoders of rectangles and of the preview scan: each decodes the rows that
// the road of its own state decodes, byte for byte, and leaves the row counter to its caller.
// The rectangle row decoders are rows of the door table (door_table.h) over the corpus states;
// the tests here hold them to their arguments on pictures made for each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "door_table.h"
#include "jpeg/decoder/control/decode_image.h"
#include "jpeg/decoder/front/dec_info.h"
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
using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, uint8_t***);

constexpr int kW = 203, kH = 131;

enum class Kind { Whole, Crop, Region };

struct Rect {
  int32_t x, y;
  uint32_t w, h;
};

// A state for `rect` of the picture at 1/s, set up as its decode sets it up and standing before
// its first row; a region reads the map of `master`.
struct RectState {
  RectState(const std::vector<uint8_t>& jpeg, Kind kind, const DecoderInfo* master, Rect r,
            uint32_t s, uint32_t decodeMode = 0, int pictureW = kW, int pictureH = kH)
      : window(jpeg) {
    jpeg::DecodeRequest q;
    q.decodeMode = decodeMode;
    q.width = kind == Kind::Whole ? pictureW / static_cast<int>(s) : static_cast<int32_t>(r.w);
    q.height = kind == Kind::Whole ? pictureH / static_cast<int>(s) : static_cast<int32_t>(r.h);
    pixels.assign(size_t{4} * q.width * q.height, 0);
    q.buffer = pixels.data();
    q.format = ZIRK_COLOR_RGBA8888;
    q.sampleSize = s;
    if (kind != Kind::Whole) {
      q.crop = true;
      q.cropX = r.x, q.cropY = r.y, q.cropWidth = r.w, q.cropHeight = r.h;
      q.mapped = kind == Kind::Region ? master : nullptr;
    }
    DecoderInfo* raw = nullptr;
    if (!ok(jpeg::createState(window.get(), raw,
                              q.crop ? jpeg::tableMasterFor(q.mapped) : nullptr)))
      return;
    state.reset(raw);
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    if (!ok(jpeg::setUpDecode(*state, q, result, writer))) {
      state.reset();
      return;
    }
    jpeg::attachRegionMaps(*state, q);
  }
  InputWindowFor window;
  std::vector<uint8_t> pixels;
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state;
};

void standAt(DecoderInfo& s, uint32_t row) {
  s.iMcuRow = row;
  s.mcuRowCtr = row;
  jpeg::setupIMcu(s);
}

uint64_t rowTop(const DecoderInfo& s) {
  return (uint64_t{s.iMcuRow} * s.mcuHeight * s.scaleNum) >> s.scaleShift;
}

bool sameSamples(DecoderInfo& a, DecoderInfo& b) {
  for (int c = 0; c < a.numComponents; ++c) {
    const Buffer<uint8_t>& x = a.outputStore.samples[c];
    const Buffer<uint8_t>& y = b.outputStore.samples[c];
    if (x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0) return false;
  }
  return true;
}

// The arguments with which the crop road calls its row decoders, by scale: MCU decoders (the
// second reads a region's first MCU of a row), kernel choice, denominator, block side, row
// shift, column step, mask and the bytes cleared before each MCU.
struct RowArgs {
  ZIRKJ_DecodeMcuProc decode, first;
  ZIRKJ_DctIndexProc index;
  ZIRKJ_DctMethodProc method;
  uint32_t denom, k, rowShift, colStep;
  int32_t mask;
  uint32_t clear;
};

RowArgs argsAt(uint32_t sampleSize, bool region, uint32_t blocksInMcu) {
  const uint32_t clear = blocksInMcu * 128;
  switch (sampleSize) {
    case 2:
      return {ZIRKJ_DecodeMcu_2to1,
              region ? ZIRKJ_DecodeMcu_2to1Region : ZIRKJ_DecodeMcu_2to1,
              ZIRKJ_GetDctMethodIndex,
              ZIRKJ_GetDctMethod2to1,
              8,
              4,
              2,
              4,
              -8,
              clear};
    case 4:
      return {ZIRKJ_DecodeMcu_4to1,
              region ? ZIRKJ_DecodeMcu_4to1Region : ZIRKJ_DecodeMcu_4to1,
              ZIRKJ_GetDctMethodIndexFirst,
              ZIRKJ_GetDctMethod4to1,
              8,
              2,
              1,
              2,
              -4,
              clear};
    default:  // 1/8, and below it, where rectangles are decoded at 1/8
      return {ZIRKJ_DecodeMcu_8to1,
              ZIRKJ_DecodeMcu_8to1Region,
              ZIRKJ_GetDctMethodIndexFirst,
              ZIRKJ_GetDctMethod8to1,
              8,
              1,
              1,
              1,
              -2,
              0};
  }
}

using ArgDoor = uint32_t (*)(ZIRKJ_DecoderInfo*, uint8_t***, ZIRKJ_DecodeMcuProc,
                             ZIRKJ_DecodeMcuProc, ZIRKJ_DctIndexProc, ZIRKJ_DctMethodProc, uint32_t,
                             uint32_t, uint32_t, uint32_t, int32_t, uint32_t);

uint32_t callWith(ArgDoor f, ZIRKJ_DecoderInfo* s, uint8_t*** rows, const RowArgs& a) {
  return f(s, rows, a.decode, a.first, a.index, a.method, a.denom, a.k, a.rowShift, a.colStep,
           a.mask, a.clear);
}

uint32_t sampleOf(const ZIRKJ_DecoderInfo* s) {
  return 1u << (s->scaleShift < 3 ? s->scaleShift : 3);
}

// The crop forms called with the arguments of their state's scale.
template <ArgDoor F>
uint32_t cropDoor(ZIRKJ_DecoderInfo* s, uint8_t*** rows) {
  return callWith(F, s, rows, argsAt(sampleOf(s), false, static_cast<uint32_t>(s->blocksInMcu)));
}
// The region form takes the rows per MCU row in place of the row shift: k on the region road.
uint32_t regionNto1With(ZIRKJ_DecoderInfo* s, uint8_t*** rows, ZIRKJ_DecodeMcuProc d,
                        ZIRKJ_DecodeMcuProc f, ZIRKJ_DctIndexProc i, ZIRKJ_DctMethodProc m,
                        uint32_t denom, uint32_t k, uint32_t, uint32_t step, int32_t mask,
                        uint32_t clear) {
  return ZIRKJ_RegionDecodeSingleiMcuResizeNto1(
      s, rows, d, f, i, m, static_cast<int32_t>(denom), static_cast<int32_t>(k),
      static_cast<int32_t>(k), static_cast<int32_t>(step), mask, static_cast<int32_t>(clear));
}
uint32_t regionNto1(ZIRKJ_DecoderInfo* s, uint8_t*** rows) {
  return callWith(regionNto1With, s, rows,
                  argsAt(sampleOf(s), true, static_cast<uint32_t>(s->blocksInMcu)));
}

// Entry 0 of the region table, which serves full size.
uint32_t fullSizeEntry(ZIRKJ_DecoderInfo* s, uint8_t*** rows) {
  return pRegionDecodingResize[0](s, rows);
}

struct MappedRecordDeleter {
  void operator()(DecInfo* record) const {
    EXPECT_EQ(VELMZIRK_DestroyJpegInfo(record), 1);
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(record), 1);
  }
};

using MappedRecord = std::unique_ptr<DecInfo, MappedRecordDeleter>;

// A record over `src` whose region map is built; null when the scan fails.
MappedRecord mappedRecord(StreamSource& src) {
  MappedRecord record(
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP));
  if (record != nullptr && VELMZIRK_ScanHuffmanInfo(record.get()) != 1) record.reset();
  return record;
}

// A rectangle on which a row decoder is held to the road of its state: a region reads the map
// of the picture, a crop the rows above it.
struct RoadCase {
  Kind kind;
  uint32_t sampleSize;
  Rect rect;
};

// What a row decoder does with what it was not made for.
enum class Other {
  Reads,             // the scaled steps: every reduced state is their road, and they count rows
  Refuses,           // a state of another scale
  FollowsArguments,  // the arguments of 1/8 on a state of another scale: rows of its own
  FollowsMaskOnly,   // another block side, with the road's mask: the road's rows
};

// A row of the table for a rectangle row decoder: the rectangles where it must give its
// state's road, and a state of the scale `otherScale` with what it does there.
struct RoadDoor {
  const char* name;
  Door door;
  std::vector<RoadCase> cases;
  bool perComponent;  // needs the components' own kernels, which a gray state has not
  uint32_t otherScale;
  Other other;
  ArgDoor withArguments = nullptr;  // the form with an argument list
};

const RoadDoor kRoadDoors[] = {
    {"pRegionDecodingResize_0",
     fullSizeEntry,
     {{Kind::Region, 1, {37, 18, 70, 41}}, {Kind::Region, 1, {0, 40, 403, 30}}},
     false,
     4,
     Other::Refuses},
    {"RegionDecodeSingleiMcuResize2to1",
     ZIRKJ_RegionDecodeSingleiMcuResize2to1,
     {{Kind::Region, 2, {21, 9, 45, 33}}, {Kind::Region, 2, {3, 20, 90, 40}}},
     false,
     4,
     Other::Refuses},
    {"RegionDecodeSingleiMcuResize4to1",
     ZIRKJ_RegionDecodeSingleiMcuResize4to1,
     {{Kind::Region, 4, {11, 5, 30, 20}}},
     false,
     2,
     Other::Refuses},
    // The library decodes its rectangles below 1/8 at 1/8.
    {"RegionDecodeSingleiMcuResize8to1",
     ZIRKJ_RegionDecodeSingleiMcuResize8to1,
     {{Kind::Region, 8, {5, 3, 20, 13}},
      {Kind::Region, 16, {3, 2, 9, 6}},
      {Kind::Region, 64, {0, 0, 3, 2}}},
     false,
     2,
     Other::Refuses},
    {"RegionDecodeSingleiMcuResizeNto1",
     regionNto1,
     {{Kind::Region, 4, {40, 16, 10, 15}}, {Kind::Region, 2, {30, 11, 70, 50}}},
     false,
     4,
     Other::FollowsArguments,
     regionNto1With},
    {"RegionDecompressOnepass",
     ZIRKJ_RegionDecompressOnepass,
     {{Kind::Region, 2, {50, 33, 51, 32}}},
     true,
     1,
     Other::Refuses},
    {"PartialDecodeSingleiMcuResizeNto1",
     cropDoor<ZIRKJ_PartialDecodeSingleiMcuResizeNto1>,
     {{Kind::Crop, 2, {7, 10, 60, 50}}, {Kind::Crop, 4, {20, 6, 41, 30}}},
     false,
     2,
     Other::FollowsArguments,
     ZIRKJ_PartialDecodeSingleiMcuResizeNto1},
    {"PartialDecodeSingleiMcuResize8to1",
     cropDoor<ZIRKJ_PartialDecodeSingleiMcuResize8to1>,
     {{Kind::Crop, 8, {9, 4, 16, 12}}, {Kind::Crop, 32, {1, 1, 5, 3}}},
     false,
     2,
     Other::FollowsArguments,
     ZIRKJ_PartialDecodeSingleiMcuResize8to1},
    {"RegionDecodeSingleiMcu_resize",
     ZIRKJ_RegionDecodeSingleiMcu_resize,
     {{Kind::Region, 2, {21, 9, 45, 33}},
      {Kind::Region, 4, {11, 5, 30, 20}},
      {Kind::Region, 8, {5, 3, 20, 13}}},
     false,
     2,
     Other::Reads},
    {"PartialDecodeSingleiMcu_resize",
     ZIRKJ_PartialDecodeSingleiMcu_resize,
     {{Kind::Crop, 2, {7, 10, 60, 50}},
      {Kind::Crop, 4, {13, 6, 37, 26}},
      {Kind::Crop, 8, {9, 4, 16, 12}}},
     false,
     2,
     Other::Reads},
    {"PartialDecompressOnepass",
     cropDoor<ZIRKJ_PartialDecompressOnepass>,
     {{Kind::Crop, 4, {13, 6, 37, 26}}},
     true,
     4,
     Other::FollowsMaskOnly},
};

// The door on the rows of its states' own road, iMCU row by iMCU row against a twin state that
// the road drives; past the last row there is nothing to decode; a state of another kind has
// another road (a region door needs the map, a crop door a rectangle). Progressive states, whose
// rectangles are transformed from coefficient rows, and states a door does not serve are
// refused.
void roadRows(const doors::Subject& s, const RoadDoor& d) {
  StreamSource src(s.jpeg);
  const MappedRecord record = mappedRecord(src);
  ASSERT_NE(record, nullptr);
  const DecoderInfo* master = record->pJpegInfo;
  for (const RoadCase& c : d.cases) {
    SCOPED_TRACE(testing::Message()
                 << "1/" << c.sampleSize << " at " << c.rect.x << "," << c.rect.y);
    RectState road(s.jpeg, c.kind, master, c.rect, c.sampleSize);
    RectState viaDoor(s.jpeg, c.kind, master, c.rect, c.sampleSize);
    ASSERT_TRUE(road.state && viaDoor.state);
    if (c.sampleSize > 8) {
      // Point sampling serves states below 1/8, not the 1/8 states of these rectangles.
      standAt(*viaDoor.state, viaDoor.state->window.firstIMcuRow);
      uint8_t*** rows = viaDoor.state->pMainBuf->pXList[0];
      EXPECT_EQ(
          c.kind == Kind::Region
              ? ZIRKJ_RegionDecodeSingleiMcuResizeMore16(viaDoor.state.get(), rows)
              : cropDoor<ZIRKJ_PartialDecodeSingleiMcuResizeMore16>(viaDoor.state.get(), rows),
          uint32_t{ZIRK_STATUS_FAIL});
    }
    if (s.progressive() || (d.perComponent && s.gray())) {
      standAt(*viaDoor.state, viaDoor.state->window.firstIMcuRow);
      EXPECT_EQ(d.door(viaDoor.state.get(), viaDoor.state->pMainBuf->pXList[0]),
                uint32_t{ZIRK_STATUS_FAIL});
      continue;
    }
    DecoderInfo& a = *road.state;
    DecoderInfo& b = *viaDoor.state;
    // A region starts at its first row, a crop reads the rows above it.
    const uint32_t first = c.kind == Kind::Region ? a.window.firstIMcuRow : 0;
    standAt(a, first);
    standAt(b, first);
    const uint64_t end = uint64_t{a.window.y0} + a.window.height;
    uint32_t rows = 0;
    while (a.iMcuRow < a.totalIMcuRows && rowTop(a) < end) {
      a.outputRow = b.outputRow = static_cast<uint32_t>(rowTop(a));
      const jpeg::RowResult want = c.sampleSize == 1
                                       ? jpeg::regionDecodeSingleIMcu(a, a.pMainBuf->pXList[0])
                                       : jpeg::decodeSingleIMcuResize(a, a.pMainBuf->pXList[0]);
      ASSERT_TRUE(want == jpeg::RowResult::More || want == jpeg::RowResult::Done);
      const uint32_t at = b.iMcuRow;
      const uint32_t got = d.door(&b, b.pMainBuf->pXList[0]);
      if (d.other == Other::Reads) {
        // The scaled steps count their rows, as the road does.
        ASSERT_EQ(got, want == jpeg::RowResult::More ? uint32_t{ZIRK_STATUS_ROW_MORE}
                                                     : uint32_t{ZIRK_STATUS_ROWS_DONE})
            << at;
        ASSERT_EQ(b.iMcuRow, a.iMcuRow);
      } else {
        ASSERT_EQ(got, uint32_t{ZIRK_STATUS_ROW_MORE}) << at;
        ASSERT_EQ(b.iMcuRow, at);  // the caller counts the row
        standAt(b, at + 1);
      }
      ASSERT_TRUE(sameSamples(a, b)) << "iMCU row " << at;
      ++rows;
    }
    EXPECT_GT(rows, 0u);
    standAt(b, b.totalIMcuRows);
    EXPECT_EQ(d.door(&b, b.pMainBuf->pXList[0]), uint32_t{ZIRK_STATUS_ROWS_DONE});
    RectState other(s.jpeg, c.kind == Kind::Region ? Kind::Crop : Kind::Whole, master, c.rect,
                    c.sampleSize);
    ASSERT_TRUE(other.state);
    standAt(*other.state, 0);
    EXPECT_EQ(d.door(other.state.get(), other.state->pMainBuf->pXList[0]),
              uint32_t{ZIRK_STATUS_FAIL});
  }
}

// The door's first row on a state of another scale, as its row says, against the road's.
void otherScaleRow(const doors::Subject& s, const RoadDoor& d) {
  if (d.other == Other::Reads || s.progressive() || (d.perComponent && s.gray()))
    return;  // refused above
  StreamSource src(s.jpeg);
  const MappedRecord record = mappedRecord(src);
  ASSERT_NE(record, nullptr);
  const RoadCase& c = d.cases.front();
  const Rect r{c.rect.x * static_cast<int32_t>(c.sampleSize) / static_cast<int32_t>(d.otherScale),
               c.rect.y * static_cast<int32_t>(c.sampleSize) / static_cast<int32_t>(d.otherScale),
               c.rect.w * c.sampleSize / d.otherScale, c.rect.h * c.sampleSize / d.otherScale};
  RectState road(s.jpeg, c.kind, record->pJpegInfo, r, d.otherScale);
  RectState viaDoor(s.jpeg, c.kind, record->pJpegInfo, r, d.otherScale);
  ASSERT_TRUE(road.state && viaDoor.state);
  DecoderInfo& a = *road.state;
  DecoderInfo& b = *viaDoor.state;
  const bool region = c.kind == Kind::Region;
  const uint32_t first = a.window.firstIMcuRow;
  // Rows above the window are only parsed, so both states are taken to the window's first row
  // by their road; there the road decodes one more.
  for (DecoderInfo* st : {&a, &b}) {
    standAt(*st, region ? first : 0);
    while (d.other != Other::Refuses && st->iMcuRow < first) {
      st->outputRow = static_cast<uint32_t>(rowTop(*st));
      ASSERT_EQ(jpeg::decodeSingleIMcuResize(*st, st->pMainBuf->pXList[0]), jpeg::RowResult::More);
    }
    st->outputRow = static_cast<uint32_t>(rowTop(*st));
  }
  if (d.other != Other::Refuses) {
    ASSERT_EQ(jpeg::decodeSingleIMcuResize(a, a.pMainBuf->pXList[0]), jpeg::RowResult::More);
  }
  const RowArgs eighth = argsAt(8, region, static_cast<uint32_t>(b.blocksInMcu));
  const RowArgs own = argsAt(d.otherScale, region, static_cast<uint32_t>(b.blocksInMcu));
  const uint32_t at = b.pStream->position();
  switch (d.other) {
    case Other::Reads:
      break;
    case Other::Refuses:
      EXPECT_EQ(d.door(&b, b.pMainBuf->pXList[0]), uint32_t{ZIRK_STATUS_FAIL});
      EXPECT_EQ(b.pStream->position(), at);
      break;
    case Other::FollowsArguments:
      EXPECT_EQ(callWith(d.withArguments, &b, b.pMainBuf->pXList[0], eighth),
                uint32_t{ZIRK_STATUS_ROW_MORE});
      EXPECT_FALSE(sameSamples(a, b));
      break;
    case Other::FollowsMaskOnly: {
      RowArgs otherK = own;
      otherK.k = 8;
      EXPECT_EQ(callWith(ZIRKJ_PartialDecompressOnepass, &b, b.pMainBuf->pXList[0], otherK),
                uint32_t{ZIRK_STATUS_ROW_MORE});
      EXPECT_TRUE(sameSamples(a, b));
      break;
    }
  }
}

template <size_t I>
void roadDoorRow(const doors::Subject& s) {
  roadRows(s, kRoadDoors[I]);
  otherScaleRow(s, kRoadDoors[I]);
}

// Below 1/8 the rectangle forms sample as the whole picture's point-sampling row does, on a
// state that the library makes below 1/8 and that is given a rectangle (and, for a region, the
// map of the image): a crop row holds the rectangle's columns of the whole row from the left
// edge rounded down to 2, and reads as many iMCU rows; a region row, through the table's entry
// for the scale, reads one iMCU row from the map and holds the same columns. Progressive states
// are refused. The library's set-up goes below 1/8 by one step of decode mode 2, to 1/16; the
// 1/32 and 1/64 states are such a state at a smaller scale, whose rows have room for it.
void pointSampledRows(const doors::Subject& s, Kind which) {
  StreamSource src(s.jpeg);
  const MappedRecord record = mappedRecord(src);
  ASSERT_NE(record, nullptr);
  struct Small {
    uint32_t sampleSize;
    Rect rect;
  };
  const Small smalls[] = {{16, {3, 1, 7, 5}}, {32, {2, 1, 3, 2}}, {64, {2, 0, 1, 2}}};
  const bool region = which == Kind::Region;
  for (const Small& sm : smalls) {
    SCOPED_TRACE(sm.sampleSize);
    const Rect r = sm.rect;
    constexpr uint32_t kSpeed = 2;  // one scale step below the request
    RectState whole(s.jpeg, Kind::Whole, nullptr, {}, 16, kSpeed, s.width, s.height);
    RectState rect(s.jpeg, Kind::Whole, nullptr, {}, 16, kSpeed, s.width, s.height);
    ASSERT_TRUE(whole.state && rect.state);
    DecoderInfo& a = *whole.state;
    DecoderInfo& b = *rect.state;
    if (!s.progressive()) {
      ASSERT_EQ(a.scaleShift, 4u);
      for (DecoderInfo* st : {&a, &b})
        while ((1u << st->scaleShift) < sm.sampleSize) ++st->scaleShift;
    }
    jpeg::setOutputWindow(b, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), r.w, r.h,
                          true);
    if (region) b.pRegionMap = &record->pJpegInfo->regionMap;
    for (DecoderInfo* st : {&a, &b}) standAt(*st, 0);
    const RowArgs args = argsAt(8, false, static_cast<uint32_t>(b.blocksInMcu));
    uint8_t*** rows = b.pMainBuf->pXList[0];
    const Door entry = pRegionDecodingResize[a.scaleShift < 7 ? a.scaleShift : 0];
    auto viaDoor = [&](DecoderInfo& st, uint8_t*** into) {
      return region ? entry(&st, into)
                    : callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &st, into, args);
    };
    if (s.progressive()) {
      EXPECT_EQ(region ? ZIRKJ_RegionDecodeSingleiMcuResizeMore16(&b, rows)
                       : callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &b, rows, args),
                uint32_t{ZIRK_STATUS_FAIL});
      continue;
    }
    ASSERT_EQ(1u << a.scaleShift, sm.sampleSize);
    const uint32_t bottom = static_cast<uint32_t>(r.y) + r.h;
    const uint32_t right = static_cast<uint32_t>(r.x) + r.w;
    uint32_t compared = 0;
    bool ended = false;
    while (a.iMcuRow < a.totalIMcuRows) {
      const uint32_t at = a.iMcuRow;
      const uint32_t top = static_cast<uint32_t>(rowTop(a));
      a.outputRow = b.outputRow = top;
      ASSERT_EQ(ZIRKJ_DecodeSingleiMcuResizeMore16(&a, a.pMainBuf->pXList[0]),
                uint32_t{ZIRK_STATUS_ROW_MORE});
      const uint32_t got = viaDoor(b, rows);
      if (top >= bottom) {
        // Below the rectangle nothing is read.
        EXPECT_EQ(got, uint32_t{ZIRK_STATUS_ROWS_DONE});
        if (!region) {
          EXPECT_EQ(b.mcuRowCtr, at);
        }
        ended = true;
        break;
      }
      ASSERT_EQ(got, uint32_t{ZIRK_STATUS_ROW_MORE}) << at;
      EXPECT_EQ(b.iMcuRow, at);  // the caller counts the rows
      if (!region) {
        EXPECT_EQ(b.mcuRowCtr, a.mcuRowCtr) << at;
      }
      if (top + a.maxVSampFactor > static_cast<uint32_t>(r.y)) {
        const uint32_t firstWide = a.pScanComp[0]->mcuBlocksWide;
        for (int p = 0; p < a.compsInScan; ++p) {
          const ZIRKJ_ComponentInfo& k = *a.pScanComp[p];
          const uint32_t start = k.mcuBlocksWide * (static_cast<uint32_t>(r.x) & ~1u) / firstWide;
          const uint32_t limit = (right * k.mcuBlocksWide + firstWide - 1) / firstWide;
          for (uint32_t row = 0; row < k.mcuBlocksHigh; ++row) {
            const uint8_t* w = a.pMainBuf->pXList[0][k.index][row];
            const uint8_t* x = rows[k.index][row];
            for (uint32_t j = 0; start + j < limit; ++j)
              ASSERT_EQ(x[j], w[start + j]) << "iMCU row " << at << " component " << k.index
                                            << " row " << row << " column " << j;
          }
        }
        ++compared;
      }
      standAt(a, a.mcuRowCtr);
      standAt(b, a.iMcuRow);
    }
    EXPECT_GT(compared, 0u);
    EXPECT_TRUE(ended);
    standAt(a, 0);
    if (region) {
      // A region form needs the map.
      b.pRegionMap = nullptr;
      standAt(b, 0);
      EXPECT_EQ(entry(&b, rows), uint32_t{ZIRK_STATUS_FAIL});
      continue;
    }
    // Null MCU decoders are refused before anything is read.
    standAt(b, 0);
    b.outputRow = 0;
    RowArgs none = args;
    none.decode = nullptr;
    EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &b, rows, none),
              uint32_t{ZIRK_STATUS_FAIL});
    none = args;
    none.first = nullptr;
    EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &b, rows, none),
              uint32_t{ZIRK_STATUS_FAIL});
    EXPECT_EQ(b.mcuRowCtr, 0u);
    // A crop form needs a rectangle.
    EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &a, a.pMainBuf->pXList[0], args),
              uint32_t{ZIRK_STATUS_FAIL});
  }
}

// The scaled step of whole pictures runs each reduced state's road at 1/2 to 1/8 and counts its
// rows, as the road does.
void scaledStepRows(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t sample) {
  RectState road(jpeg, Kind::Whole, nullptr, {}, sample, 0, width, height);
  RectState viaDoor(jpeg, Kind::Whole, nullptr, {}, sample, 0, width, height);
  ASSERT_TRUE(road.state && viaDoor.state);
  DecoderInfo& a = *road.state;
  DecoderInfo& b = *viaDoor.state;
  standAt(a, 0);
  standAt(b, 0);
  uint32_t rows = 0;
  for (jpeg::RowResult want = jpeg::RowResult::More; want == jpeg::RowResult::More; ++rows) {
    a.outputRow = b.outputRow = static_cast<uint32_t>(rowTop(a));
    const uint32_t at = a.iMcuRow;
    want = jpeg::decodeSingleIMcuResize(a, a.pMainBuf->pXList[0]);
    ASSERT_TRUE(want == jpeg::RowResult::More || want == jpeg::RowResult::Done);
    ASSERT_EQ(ZIRKJ_DecodeSingleiMcu_resize(&b, b.pMainBuf->pXList[0]),
              want == jpeg::RowResult::More ? uint32_t{ZIRK_STATUS_ROW_MORE}
                                            : uint32_t{ZIRK_STATUS_ROWS_DONE})
        << at;
    ASSERT_EQ(b.iMcuRow, a.iMcuRow);
    ASSERT_TRUE(sameSamples(a, b)) << "iMCU row " << at;
  }
  EXPECT_EQ(rows, a.totalIMcuRows);
}

// Of progressive pictures the step serves only the 1/8 road that reads the first scan alone,
// when that scan holds every DC value at full precision (a corpus file whose first scan does);
// other progressive states, whose rows come from coefficient rows, are refused.
void wholeScaledStep(const doors::Subject& s) {
  for (const uint32_t sample : {2u, 4u, 8u}) {
    SCOPED_TRACE(sample);
    if (!s.progressive()) {
      scaledStepRows(s.jpeg, s.width, s.height, sample);
      continue;
    }
    RectState st(s.jpeg, Kind::Whole, nullptr, {}, sample, 0, s.width, s.height);
    ASSERT_TRUE(st.state);
    ASSERT_FALSE(jpeg::dcOnlyRoad(*st.state));  // its first scan halves the DC values
    standAt(*st.state, 0);
    const uint32_t at = st.state->pStream->position();
    EXPECT_EQ(ZIRKJ_DecodeSingleiMcu_resize(st.state.get(), st.state->pMainBuf->pXList[0]),
              uint32_t{ZIRK_STATUS_FAIL});
    EXPECT_EQ(st.state->pStream->position(), at);
  }
  if (!s.progressive()) return;
  const auto dir = corpusDir();
  ASSERT_TRUE(dir.has_value());
  const std::vector<uint8_t> fullDc =
      readFileBytes(*dir / "jpeg/assorted/rebuilt_relax_fill_bytes_before_marker.jpg");
  ASSERT_FALSE(fullDc.empty());
  DecInfo* record =
      VELMZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(fullDc.data()),
                             static_cast<uint32_t>(fullDc.size()), 0, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(record, nullptr);
  VELMZIRK_ImageInfo info{};
  ASSERT_EQ(VELMZIRK_Parser(record, &info), uint32_t{ZIRK_IMAGE_JPEG});
  VELMZIRK_DestroyDecInfo(record);
  const int w = static_cast<int>(info.width), h = static_cast<int>(info.height);
  RectState probe(fullDc, Kind::Whole, nullptr, {}, 8, 0, w, h);
  ASSERT_TRUE(probe.state);
  ASSERT_TRUE(jpeg::dcOnlyRoad(*probe.state));
  scaledStepRows(fullDc, w, h, 8);
}

// The fill of samples that no row has written yet; twins start from it alike.
constexpr uint8_t kUnwritten = 0xEE;

void clearSamples(DecoderInfo& s) {
  for (int c = 0; c < s.numComponents; ++c)
    std::memset(s.outputStore.samples[c].data(), kUnwritten, s.outputStore.samples[c].size());
}

// Progressive rectangles below 1/8 are 1/8 states that transform their coefficient rows, one
// sample a block: the door gives the samples of the road's row from the coefficients that the
// road decoded for it, and counts the row. A state with no coefficient row (a sequential one,
// or a progressive one before the walk over its scans) and one of another scale are refused.
void progressiveBelowAnEighth(const doors::Subject& s) {
  RectState road(s.jpeg, Kind::Whole, nullptr, {}, 8, 0, s.width, s.height);
  RectState viaDoor(s.jpeg, Kind::Whole, nullptr, {}, 8, 0, s.width, s.height);
  RectState half(s.jpeg, Kind::Whole, nullptr, {}, 2, 0, s.width, s.height);
  ASSERT_TRUE(road.state && viaDoor.state && half.state);
  DecoderInfo& a = *road.state;
  DecoderInfo& b = *viaDoor.state;
  ASSERT_EQ(b.scaleShift, 3u);
  uint8_t*** rows = b.pMainBuf->pXList[0];
  standAt(b, 0);
  EXPECT_EQ(ZIRKJ_RegionProgIDctMore16(&b, rows), uint32_t{ZIRK_STATUS_FAIL});
  if (!s.progressive()) return;
  for (DecoderInfo* st : {&a, &b, half.state.get()}) {
    ASSERT_TRUE(ok(jpeg::startProgressive(*st)));
    standAt(*st, 0);
  }
  EXPECT_EQ(ZIRKJ_RegionProgIDctMore16(half.state.get(), half.state->pMainBuf->pXList[0]),
            uint32_t{ZIRK_STATUS_FAIL});
  uint32_t compared = 0;
  while (a.iMcuRow < a.totalIMcuRows) {
    const uint32_t at = a.iMcuRow;
    a.outputRow = b.outputRow = static_cast<uint32_t>(rowTop(a));
    clearSamples(a);
    const jpeg::RowResult want = jpeg::progDecodeSingleIMcu(a, a.pMainBuf->pXList[0]);
    ASSERT_TRUE(want == jpeg::RowResult::More || want == jpeg::RowResult::Done);
    ASSERT_EQ(jpeg::progDecodeSingleIMcu(b, rows), want);
    // The same coefficient row again, into samples cleared first, as the road's were.
    clearSamples(b);
    b.iMcuRow = b.mcuRowCtr = at;
    ASSERT_EQ(ZIRKJ_RegionProgIDctMore16(&b, rows), want == jpeg::RowResult::More
                                                        ? uint32_t{ZIRK_STATUS_ROW_MORE}
                                                        : uint32_t{ZIRK_STATUS_ROWS_DONE})
        << at;
    EXPECT_EQ(b.iMcuRow, a.iMcuRow);
    ASSERT_TRUE(sameSamples(a, b)) << "iMCU row " << at;
    ++compared;
  }
  EXPECT_EQ(compared, a.totalIMcuRows);
}

template <Kind K>
void pointSampledRowsOf(const doors::Subject& s) {
  pointSampledRows(s, K);
}

template <size_t... I>
std::vector<doors::Door> roadDoorRows(std::index_sequence<I...>) {
  return {{kRoadDoors[I].name, roadDoorRow<I>}...};
}

std::vector<doors::Door> rowsOfRectangleDoors() {
  std::vector<doors::Door> rows = roadDoorRows(std::make_index_sequence<std::size(kRoadDoors)>());
  rows.push_back({"RegionDecodeSingleiMcuResizeMore16", pointSampledRowsOf<Kind::Region>});
  rows.push_back({"PartialDecodeSingleiMcuResizeMore16", pointSampledRowsOf<Kind::Crop>});
  rows.push_back({"RegionProgIDctMore16", progressiveBelowAnEighth});
  rows.push_back({"DecodeSingleiMcu_resize", wholeScaledStep});
  return rows;
}

}  // namespace

std::vector<doors::Door> doors::rectangleRowDoors() { return rowsOfRectangleDoors(); }

namespace {

// The samples of a point-sampled crop follow from the DC values alone: on flat 8x8 blocks at
// quality 100 (quantiser 1) a block's DC is 8 (v - 128), and the DC formula gives back v. In a
// gray image MCU x is block x; output column c of 1/2^(t + 3) is written by the MCUs whose
// samples start there, x = c 2^t .. (c + 1) 2^t - 1, of which every (t + 1)-th is passed over,
// so that the last one written stays; the first of every 2^t block rows is written.
TEST(RectangleRowDoors, BelowAnEighthTheCropSamplesAreThoseOfThePickedBlocks) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr uint32_t kBlocksAcross = 20, kBlocksDown = 16;
  auto value = [](uint32_t bx, uint32_t by) { return static_cast<uint8_t>(20 + 8 * bx + 3 * by); };
  Image flat;
  flat.width = 8 * kBlocksAcross, flat.height = 8 * kBlocksDown, flat.channels = 1;
  for (uint32_t y = 0; y < 8 * kBlocksDown; ++y)
    for (uint32_t x = 0; x < 8 * kBlocksAcross; ++x) flat.pixels.push_back(value(x / 8, y / 8));
  const std::vector<uint8_t> jpeg = encodeWithTool(flat, {"-grayscale", "-quality", "100"});
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t t : {1u, 2u}) {
    SCOPED_TRACE(t);
    RectState crop(jpeg, Kind::Whole, nullptr, {}, 16, 2);
    ASSERT_TRUE(crop.state);
    DecoderInfo& b = *crop.state;
    ASSERT_EQ(b.scaleShift, 4u);
    b.scaleShift = 3 + t;
    const Rect r{3, 1, 2, 2};
    jpeg::setOutputWindow(b, static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), r.w, r.h,
                          true);
    const uint32_t colStart = static_cast<uint32_t>(r.x) & ~1u;
    const uint32_t right = static_cast<uint32_t>(r.x) + r.w;
    const RowArgs args = argsAt(8, false, 1);
    uint8_t*** rows = b.pMainBuf->pXList[0];
    standAt(b, 0);
    uint32_t checked = 0;
    for (uint32_t call = 0;; ++call) {
      b.outputRow = call;
      const uint32_t got = callWith(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, &b, rows, args);
      if (got == uint32_t{ZIRK_STATUS_ROWS_DONE}) break;
      ASSERT_EQ(got, uint32_t{ZIRK_STATUS_ROW_MORE});
      ASSERT_EQ(b.mcuRowCtr, (call + 1) << t);
      if (call >= static_cast<uint32_t>(r.y)) {
        for (uint32_t c = colStart; c < right; ++c) {
          uint32_t picked = kBlocksAcross;
          for (uint32_t x = c << t; x < (c + 1) << t && x < kBlocksAcross; ++x)
            if (x % (t + 1) != t) picked = x;
          ASSERT_LT(picked, kBlocksAcross);
          EXPECT_EQ(rows[0][0][c - colStart], value(picked, call << t))
              << "row " << call << " column " << c;
          ++checked;
        }
      }
      standAt(b, b.mcuRowCtr);
    }
    EXPECT_EQ(checked, r.h * (right - colStart));
  }
}

TEST(RectangleRowDoors, RefuseAStateOfAnotherScale) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 22), {"-grayscale"});
  ASSERT_FALSE(jpeg.empty());
  RectState half(jpeg, Kind::Crop, nullptr, {0, 0, 20, 20}, 2);
  ASSERT_TRUE(half.state);
  standAt(*half.state, 0);
  uint8_t*** rows = half.state->pMainBuf->pXList[0];
  // The 1/8 crop form follows what it is given, with the state's first kernel.
  RectState other(jpeg, Kind::Crop, nullptr, {0, 0, 20, 20}, 2);
  ASSERT_TRUE(other.state);
  standAt(*other.state, 0);
  EXPECT_EQ(cropDoor<ZIRKJ_PartialDecodeSingleiMcuResize8to1>(other.state.get(),
                                                              other.state->pMainBuf->pXList[0]),
            uint32_t{ZIRK_STATUS_ROW_MORE});
  // A gray image has one kernel for every component.
  EXPECT_EQ(cropDoor<ZIRKJ_PartialDecompressOnepass>(half.state.get(), rows),
            uint32_t{ZIRK_STATUS_FAIL});
  EXPECT_EQ(cropDoor<ZIRKJ_PartialDecodeSingleiMcuResizeNto1>(half.state.get(), rows),
            uint32_t{ZIRK_STATUS_ROW_MORE});
  // A null decoder or kernel choice is refused before any MCU is read, and so are steps wider
  // than the state's blocks.
  standAt(*half.state, 0);
  const uint32_t blocks = static_cast<uint32_t>(half.state->blocksInMcu);
  RowArgs noDecoder = argsAt(2, false, blocks);
  noDecoder.decode = nullptr;
  RowArgs noKernel = argsAt(2, false, blocks);
  noKernel.method = nullptr;
  RowArgs wider = argsAt(2, false, blocks);
  wider.k = wider.colStep = 8;
  const uint32_t at = half.state->pStream->position();
  for (const RowArgs& a : {noDecoder, noKernel, wider})
    EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, half.state.get(), rows, a),
              uint32_t{ZIRK_STATUS_FAIL});
  EXPECT_EQ(half.state->pStream->position(), at);
  // Arguments of 1/8 are followed: one DC sample a block, so the row differs from the road's.
  RectState road(jpeg, Kind::Crop, nullptr, {0, 0, 20, 20}, 2);
  RectState eighth(jpeg, Kind::Crop, nullptr, {0, 0, 20, 20}, 2);
  ASSERT_TRUE(road.state && eighth.state);
  standAt(*road.state, 0);
  standAt(*eighth.state, 0);
  EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, road.state.get(),
                     road.state->pMainBuf->pXList[0], argsAt(2, false, blocks)),
            uint32_t{ZIRK_STATUS_ROW_MORE});
  EXPECT_EQ(callWith(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, eighth.state.get(),
                     eighth.state->pMainBuf->pXList[0], argsAt(8, false, blocks)),
            uint32_t{ZIRK_STATUS_ROW_MORE});
  EXPECT_FALSE(sameSamples(*road.state, *eighth.state));
}

// Wrappers that count what an argument door runs and hand on to the decoder and kernel choice
// of the road; a kernel that marks its samples.
ZIRKJ_DecodeMcuProc gInnerDecode = nullptr, gInnerFirst = nullptr;
ZIRKJ_DctMethodProc gInnerMethod = nullptr;
uint32_t gDecoded = 0, gFirsts = 0, gKernels = 0;
constexpr uint8_t kMark = 7;
uint32_t countedDecode(ZIRKJ_DecoderInfo* s, int16_t** blocks) {
  ++gDecoded;
  return gInnerDecode(s, blocks);
}
uint32_t countedFirst(ZIRKJ_DecoderInfo* s, int16_t** blocks) {
  ++gFirsts;
  return gInnerFirst(s, blocks);
}
ZIRKJ_IDctProc countedMethod(ZIRKJ_DecoderInfo* s, int32_t index) {
  ++gKernels;
  return gInnerMethod(s, index);
}
template <uint32_t Side>
void markKernel(const uint8_t*, const int32_t*, const int16_t*, uint8_t** rows, uint32_t col) {
  for (uint32_t r = 0; r < Side; ++r) std::memset(rows[r] + col, kMark, Side);
}
template <uint32_t Side>
ZIRKJ_IDctProc markMethod(ZIRKJ_DecoderInfo*, int32_t) {
  return markKernel<Side>;
}

TEST(RectangleRowDoors, UseTheDecodersAndKernelsTheyAreGiven) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(kW, kH, 3, 24), {"-grayscale", "-restart", "3"});
  ASSERT_FALSE(jpeg.empty());
  StreamSource src(jpeg);
  const MappedRecord record = mappedRecord(src);
  ASSERT_NE(record, nullptr);
  const DecoderInfo* master = record->pJpegInfo;
  const ArgDoor regionDoor = regionNto1With;  // k rows per MCU row, as on the region road
  struct ArgCase {
    const char* name;
    ArgDoor door;
    Kind kind;
    uint32_t sampleSize;
    bool tableKernel;  // the door's own kernel, pIDct[0], in place of the chooser's
  };
  // A left edge on a multiple of 8 at each scale: there the origin of the mask and the MCU
  // column at the edge meet.
  const Rect rect{64, 9, 90, 66};
  const ArgCase cases[] = {
      {"crop generic 1/2", ZIRKJ_PartialDecodeSingleiMcuResizeNto1, Kind::Crop, 2, false},
      {"crop generic 1/4", ZIRKJ_PartialDecodeSingleiMcuResizeNto1, Kind::Crop, 4, false},
      {"crop 1/8", ZIRKJ_PartialDecodeSingleiMcuResize8to1, Kind::Crop, 8, true},
      {"region generic 1/2", regionDoor, Kind::Region, 2, false},
      {"region generic 1/8", regionDoor, Kind::Region, 8, false}};
  for (const ArgCase& d : cases) {
    SCOPED_TRACE(d.name);
    const Rect r{rect.x / static_cast<int32_t>(d.sampleSize),
                 rect.y / static_cast<int32_t>(d.sampleSize), rect.w / d.sampleSize,
                 rect.h / d.sampleSize};
    RectState road(jpeg, d.kind, master, r, d.sampleSize);
    RectState counted(jpeg, d.kind, master, r, d.sampleSize);
    RectState marked(jpeg, d.kind, master, r, d.sampleSize);
    ASSERT_TRUE(road.state && counted.state && marked.state);
    const uint32_t first = road.state->window.firstIMcuRow;
    const bool region = d.kind == Kind::Region;
    const RowArgs own =
        argsAt(d.sampleSize, region, static_cast<uint32_t>(road.state->blocksInMcu));
    // Rows above the window are only parsed, so every state is taken to the window's first row
    // by its road.
    for (RectState* st : {&road, &counted, &marked}) {
      DecoderInfo& s = *st->state;
      standAt(s, region ? first : 0);
      while (s.iMcuRow < first) {
        s.outputRow = static_cast<uint32_t>(rowTop(s));
        ASSERT_EQ(jpeg::decodeSingleIMcuResize(s, s.pMainBuf->pXList[0]), jpeg::RowResult::More);
      }
      s.outputRow = static_cast<uint32_t>(rowTop(s));
    }
    DecoderInfo& a = *road.state;
    ASSERT_EQ(callWith(d.door, &a, a.pMainBuf->pXList[0], own), uint32_t{ZIRK_STATUS_ROW_MORE});

    // The road's decoders and kernels behind counting wrappers: the same samples, every MCU of
    // the row decoded by the decoders given (a region's first MCU of a row by the second) and
    // the kernel chosen through the given chooser.
    DecoderInfo& b = *counted.state;
    RowArgs wrapped = own;
    gInnerDecode = own.decode, gInnerFirst = own.first, gInnerMethod = own.method;
    wrapped.decode = countedDecode, wrapped.first = countedFirst, wrapped.method = countedMethod;
    gDecoded = gFirsts = gKernels = 0;
    ASSERT_EQ(callWith(d.door, &b, b.pMainBuf->pXList[0], wrapped), uint32_t{ZIRK_STATUS_ROW_MORE});
    EXPECT_TRUE(sameSamples(a, b));
    const uint32_t mcuRows = b.pIMcuCtl->mcuRowsPerIMcuRow;
    if (region) {
      EXPECT_EQ(gFirsts, mcuRows);
      EXPECT_GT(gDecoded, 0u);
      EXPECT_LT(gDecoded + gFirsts, b.mcusPerRow * mcuRows);  // the row ends at the window
    } else {
      EXPECT_EQ(gDecoded, b.mcusPerRow * mcuRows);
      EXPECT_EQ(gFirsts, 0u);
    }
    if (d.tableKernel) {
      EXPECT_EQ(gKernels, 0u);
      continue;
    }
    EXPECT_GT(gKernels, 0u);
    EXPECT_LE(gKernels, (gDecoded + gFirsts) * static_cast<uint32_t>(b.blocksInMcu));

    // A kernel of the caller's own: the window's samples of the row are its marks.
    DecoderInfo& c = *marked.state;
    RowArgs marking = own;
    const uint32_t k = own.k;
    marking.method = k == 4 ? markMethod<4> : k == 2 ? markMethod<2> : markMethod<1>;
    ASSERT_EQ(callWith(d.door, &c, c.pMainBuf->pXList[0], marking), uint32_t{ZIRK_STATUS_ROW_MORE});
    for (int comp = 0; comp < c.numComponents; ++comp) {
      uint8_t* row = c.pMainBuf->pXList[0][comp][0];
      for (uint32_t x = 0; x < c.window.cols[comp]; ++x)
        ASSERT_EQ(row[x], kMark) << "component " << comp << " column " << x;
    }
  }
}

// The per-component crop form reads its state's own MCU decoders and each component's kernel;
// of its arguments it follows the mask (and whether k is 3). So with the road's mask and
// another k it writes the road's row, and with a wider mask the road's samples stand further
// right by the difference of the two origins.
TEST(RectangleRowDoors, PerComponentCropFollowsItsMask) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 26), {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  struct MaskCase {
    uint32_t sampleSize;
    Rect rect;  // left edges where the road's origin and one at a multiple of 16 differ
  };
  for (const MaskCase& m :
       {MaskCase{2, {26, 9, 60, 40}}, MaskCase{4, {13, 5, 30, 20}}, MaskCase{8, {5, 3, 15, 10}}}) {
    SCOPED_TRACE(m.sampleSize);
    RectState road(jpeg, Kind::Crop, nullptr, m.rect, m.sampleSize);
    RectState anyK(jpeg, Kind::Crop, nullptr, m.rect, m.sampleSize);
    RectState wider(jpeg, Kind::Crop, nullptr, m.rect, m.sampleSize);
    ASSERT_TRUE(road.state && anyK.state && wider.state);
    ASSERT_NE(road.state->perCompIdct, 0u);
    const RowArgs own = argsAt(m.sampleSize, false, static_cast<uint32_t>(road.state->blocksInMcu));
    RowArgs otherK = own;
    otherK.k = 8;
    RowArgs wide = own;
    wide.mask = -16;
    const uint32_t first = road.state->window.firstIMcuRow;
    for (RectState* st : {&road, &anyK, &wider}) {
      DecoderInfo& s = *st->state;
      standAt(s, 0);
      while (s.iMcuRow < first) {
        s.outputRow = static_cast<uint32_t>(rowTop(s));
        ASSERT_EQ(jpeg::decodeSingleIMcuResize(s, s.pMainBuf->pXList[0]), jpeg::RowResult::More);
      }
      s.outputRow = static_cast<uint32_t>(rowTop(s));
    }
    DecoderInfo& a = *road.state;
    DecoderInfo& b = *anyK.state;
    DecoderInfo& c = *wider.state;
    ASSERT_EQ(callWith(ZIRKJ_PartialDecompressOnepass, &a, a.pMainBuf->pXList[0], own),
              uint32_t{ZIRK_STATUS_ROW_MORE});
    ASSERT_EQ(callWith(ZIRKJ_PartialDecompressOnepass, &b, b.pMainBuf->pXList[0], otherK),
              uint32_t{ZIRK_STATUS_ROW_MORE});
    EXPECT_TRUE(sameSamples(a, b));
    ASSERT_EQ(callWith(ZIRKJ_PartialDecompressOnepass, &c, c.pMainBuf->pXList[0], wide),
              uint32_t{ZIRK_STATUS_ROW_MORE});
    const uint32_t x0 = static_cast<uint32_t>(m.rect.x);
    const uint32_t shift = (x0 & static_cast<uint32_t>(own.mask)) - (x0 & ~15u);
    ASSERT_GT(shift, 0u);
    for (int p = 0; p < a.compsInScan; ++p) {
      const ZIRKJ_ComponentInfo& k = *a.pScanComp[p];
      for (uint32_t row = 0; row < k.mcuBlocksHigh * k.dctVScaledSize; ++row) {
        const uint8_t* want = a.pMainBuf->pXList[0][k.index][row];
        const uint8_t* got = c.pMainBuf->pXList[0][k.index][row];
        for (uint32_t j = 0; j < a.window.cols[k.index]; ++j)
          ASSERT_EQ(got[j + shift], want[j])
              << "component " << k.index << " row " << row << " column " << j;
      }
    }
    // Null arguments are refused, whichever of them the decoder reads.
    standAt(b, first);
    RowArgs noDecoder = own, noFirst = own, noIndex = own, noMethod = own;
    noDecoder.decode = nullptr;
    noFirst.first = nullptr;
    noIndex.index = nullptr;
    noMethod.method = nullptr;
    for (const RowArgs& none : {noDecoder, noFirst, noIndex, noMethod})
      EXPECT_EQ(callWith(ZIRKJ_PartialDecompressOnepass, &b, b.pMainBuf->pXList[0], none),
                uint32_t{ZIRK_STATUS_FAIL});
  }
}

TEST(RegionDecodingResize, HoldsTheRegionRowDecodersByScaleShift) {
  const Door want[7] = {
      ZIRKJ_RegionDecodeSingleiMcuResize2to1,   ZIRKJ_RegionDecodeSingleiMcuResize2to1,
      ZIRKJ_RegionDecodeSingleiMcuResize4to1,   ZIRKJ_RegionDecodeSingleiMcuResize8to1,
      ZIRKJ_RegionDecodeSingleiMcuResizeMore16, ZIRKJ_RegionDecodeSingleiMcuResizeMore16,
      ZIRKJ_RegionDecodeSingleiMcuResizeMore16};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(pRegionDecodingResize[k], want[k]) << k;
}

// The encodings that the map scan's doors are driven over: 4:2:0, 4:2:2 with restarts, gray.
const std::vector<std::vector<std::string>> kScanEncodings = {
    {"-sample", "2x2"}, {"-sample", "2x1", "-restart", "2"}, {"-grayscale"}};

// A state that builds its map from the first scan, standing at its first row.
void startMap(DecoderInfo& s) {
  ASSERT_EQ(s.regionMap.start(s.mcuRows, s.mcusPerRow,
                              jpeg::snapshotInterval(s.restartInterval, s.mcusPerRow)),
            Status::Ok);
  standAt(s, 0);
}

TEST(PreviewScanRowDoor, FillsTheCallersRowsAsThePreviewScanFillsItsOwn) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : kScanEncodings) {
    SCOPED_TRACE(args.back());
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 23), args);
    ASSERT_FALSE(jpeg.empty());
    RectState road(jpeg, Kind::Whole, nullptr, {}, 1), viaDoor(jpeg, Kind::Whole, nullptr, {}, 1);
    ASSERT_TRUE(road.state && viaDoor.state);
    DecoderInfo& a = *road.state;
    DecoderInfo& b = *viaDoor.state;
    // Not while no map is being built.
    uint8_t** none[4] = {};
    EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScanWithDec(&b, none, 0), uint32_t{ZIRK_STATUS_FAIL});
    startMap(a);
    startMap(b);
    // The road's own rows; nothing is written out (a preview of no rows).
    jpeg::ScanPreview preview;
    preview.rowWidth = jpeg::previewRowWidth(a);
    preview.height = 0;
    const size_t bytes = size_t{preview.rowWidth} * a.maxVSampFactor;
    std::vector<std::vector<uint8_t>> mine(static_cast<size_t>(b.numComponents),
                                           std::vector<uint8_t>(bytes, 0));
    std::vector<std::vector<uint8_t*>> lists(static_cast<size_t>(b.numComponents));
    uint8_t** compRows[4] = {};
    for (int c = 0; c < a.numComponents; ++c) {
      preview.rows[c] = Buffer<uint8_t>::allocateZeroed(bytes);
      ASSERT_FALSE(preview.rows[c].empty());
      for (uint32_t r = 0; r < b.maxVSampFactor; ++r)
        lists[c].push_back(mine[c].data() + size_t{r} * preview.rowWidth);
      compRows[c] = lists[c].data();
    }
    EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScanWithDec(&b, compRows, 1), uint32_t{ZIRK_STATUS_FAIL});
    jpeg::RowResult want = jpeg::RowResult::More;
    while (want == jpeg::RowResult::More) {
      const uint32_t at = a.iMcuRow;
      want = jpeg::scanSingleIMcu(a, &preview);
      ASSERT_TRUE(want == jpeg::RowResult::More || want == jpeg::RowResult::Done);
      EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScanWithDec(&b, compRows, 0),
                want == jpeg::RowResult::More ? uint32_t{ZIRK_STATUS_ROW_MORE}
                                              : uint32_t{ZIRK_STATUS_ROWS_DONE});
      EXPECT_EQ(b.iMcuRow, a.iMcuRow);
      for (int c = 0; c < a.numComponents; ++c)
        ASSERT_EQ(std::memcmp(preview.rows[c].data(), mine[c].data(), bytes), 0)
            << "component " << c << " iMCU row " << at;
    }
    // And the same map, entry by entry.
    ASSERT_EQ(a.regionMap.finish(), Status::Ok);
    ASSERT_EQ(b.regionMap.finish(), Status::Ok);
    for (uint32_t row = 0; row < a.mcuRows; ++row)
      for (uint32_t x = 0; x < a.mcusPerRow; x += a.regionMap.interval()) {
        const ZIRKJ_EntropySnapshot* e = a.regionMap.entry(row, x);
        const ZIRKJ_EntropySnapshot* f = b.regionMap.entry(row, x);
        ASSERT_TRUE(e != nullptr && f != nullptr);
        EXPECT_EQ(std::memcmp(e, f, sizeof *e), 0) << row << "," << x;
      }
  }
}

// The map scan's thread bodies over the block their callers hand them (state, record, MCU
// decoder), sized exactly: the second thread records the position before every MCU, which at
// each entry column is the one-thread map's entry; the one-thread body builds that map.
TEST(ScanThreadBodies, RunOnTheirBlockAsTheOneThreadScanDoes) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : kScanEncodings) {
    SCOPED_TRACE(args.back());
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 23), args);
    ASSERT_FALSE(jpeg.empty());
    std::unique_ptr<DecInfo, MappedRecordDeleter> record(VELMZIRK_CreateDecInfo(
        ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()),
        ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE));
    ASSERT_NE(record, nullptr);
    RectState road(jpeg, Kind::Whole, nullptr, {}, 1), ahead(jpeg, Kind::Whole, nullptr, {}, 1),
        mid(jpeg, Kind::Whole, nullptr, {}, 1);
    ASSERT_TRUE(road.state && ahead.state && mid.state);
    DecoderInfo& a = *road.state;
    startMap(a);
    while (jpeg::scanSingleIMcu(a, nullptr) == jpeg::RowResult::More) {
    }
    ASSERT_EQ(a.regionMap.finish(), Status::Ok);

    // Refusals: no block, no state, no record, no record array.
    DecoderInfo& b = *ahead.state;
    standAt(b, 0);
    scan_jpeg(nullptr);
    auto block =
        std::make_unique<ZIRKJ_ScanThreadParam>(ZIRKJ_ScanThreadParam{nullptr, record.get(), 0});
    scan_jpeg(block.get());
    *block = ZIRKJ_ScanThreadParam{&b, nullptr, 0};
    scan_jpeg(block.get());
    *block = ZIRKJ_ScanThreadParam{&b, record.get(), 0};
    scan_jpeg(block.get());
    EXPECT_EQ(b.scanRecCount, 0u);
    EXPECT_EQ(b.scanThreadState, 0u);
    EXPECT_EQ(b.iMcuRow, 0u);

    // One record per MCU, to the end of the scan.
    const uint32_t mcus = a.mcusPerRow * a.mcuRows;
    std::vector<ZIRKJ_EntropySnapshot> records(mcus, ZIRKJ_EntropySnapshot{});
    b.pScanSnapshots = records.data();
    b.scanRecCapacity = mcus + 1;
    b.scanByteLimit = static_cast<uint32_t>(jpeg.size());
    scan_jpeg(block.get());
    ASSERT_EQ(b.scanRecCount, mcus);
    EXPECT_EQ(b.scanThreadState, 3u);
    for (uint32_t row = 0; row < a.mcuRows; ++row)
      for (uint32_t x = 0; x < a.mcusPerRow; x += a.regionMap.interval()) {
        const ZIRKJ_EntropySnapshot* e = a.regionMap.entry(row, x);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(sameEntry(*e, records[row * a.mcusPerRow + x])) << row << "," << x;
      }

    // The one-thread body builds the state's own map.
    DecoderInfo& c = *mid.state;
    startMap(c);
    block = std::make_unique<ZIRKJ_ScanThreadParam>(ZIRKJ_ScanThreadParam{&c, record.get(), 0});
    scan_jpeg_mid_point(block.get());
    ASSERT_EQ(c.regionMap.finish(), Status::Ok);
    for (uint32_t row = 0; row < a.mcuRows; ++row)
      for (uint32_t x = 0; x < a.mcusPerRow; x += a.regionMap.interval()) {
        const ZIRKJ_EntropySnapshot* e = a.regionMap.entry(row, x);
        const ZIRKJ_EntropySnapshot* f = c.regionMap.entry(row, x);
        ASSERT_TRUE(e != nullptr && f != nullptr);
        EXPECT_TRUE(sameEntry(*e, *f)) << row << "," << x;
      }
  }
}

}  // namespace
}  // namespace yav::test
