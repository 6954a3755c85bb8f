// The output stage: the merged writers and the upsampling methods against the general path,
// which must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "jpeg/decoder/entropy/huffman_tables.h"
#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/output/output_stage.h"
#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/geometry.h"
#include "jpeg/decoder/state/markers.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

size_t bufferBytes(int width, int height, uint32_t format) {
  const int bpp = format == 2 ? 1 : (format == 0 || format == 9) ? 2 : 4;
  size_t bytes = static_cast<size_t>(width) * height * bpp;
  if (format == 2) bytes += 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  return bytes;
}

// A decoding state over a JPEG in memory, set up as the entries set it up before their row
// loop, to write width x height pixels of `format` into `pixels` (filled with `fill`). The
// window, the request and the pixels outlive the state that reads them.
struct PreparedDecode {
  std::vector<uint8_t> pixels;
  jpeg::InputWindow window;
  jpeg::DecodeRequest request;
  jpeg::DecodeResult result;
  jpeg::RowWriter writer = nullptr;
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state;
  Status status = Status::Ok;

  PreparedDecode(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t format,
                 uint32_t option = 0, uint8_t fill = 0xEE)
      : pixels(bufferBytes(width, height, format), fill) {
    window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    DecoderInfo* raw = nullptr;
    status = jpeg::createState(window, raw);
    if (!ok(status)) return;
    state.reset(raw);
    request.buffer = pixels.data();
    request.width = width;
    request.height = height;
    request.format = format;
    request.option = option;
    status = jpeg::setUpDecode(*state, request, result, writer);
  }
  PreparedDecode(const PreparedDecode&) = delete;
  PreparedDecode& operator=(const PreparedDecode&) = delete;
};

struct StageDecode {
  Status status = Status::Ok;
  uint32_t mergedMode = 0;
  std::vector<uint8_t> pixels;
};

// A whole decode, optionally with the merged writer turned off after set-up, so that the rows
// go through the upsampling methods and the converter instead.
StageDecode decodeThroughStage(const std::vector<uint8_t>& jpeg, int width, int height,
                               uint32_t format, uint32_t option, bool general) {
  StageDecode d;
  PreparedDecode p(jpeg, width, height, format, option);
  d.status = p.status;
  if (ok(d.status)) {
    d.mergedMode = p.state->mergedMode;
    if (general) p.state->mergedMode = 0;
    d.status = jpeg::runDecode(*p.state);
  }
  d.pixels = p.pixels;
  return d;
}

struct MergedCase {
  const char* name;
  int width, height;
  std::vector<std::string> args;
  uint32_t mergedMode;  // rows per merged call, 0 where the general path must serve
};

void PrintTo(const MergedCase& c, std::ostream* os) { *os << c.name; }

class MergedLayouts : public ::testing::TestWithParam<MergedCase> {};

// Every layout, in every format that a merged writer serves, turned and unturned, odd sizes
// included: the merged writer's bytes equal those of upsampling plus conversion.
TEST_P(MergedLayouts, MergedWriterEqualsUpsamplingAndConversion) {
  YAV_REQUIRE_TOOL("cjpeg");
  const MergedCase& c = GetParam();
  const Image picture = makePicture(c.width, c.height, 3, 7);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, c.args);
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t format : {0u, 2u, 7u, 8u}) {
    for (const uint32_t rotation : {0u, jpeg::kOptRotate180}) {
      if (format == 2 && rotation != 0) continue;
      SCOPED_TRACE(::testing::Message() << "format " << format << " rotation " << rotation);
      const StageDecode merged =
          decodeThroughStage(jpeg, c.width, c.height, format, rotation, false);
      ASSERT_EQ(merged.status, Status::Ok);
      EXPECT_EQ(merged.mergedMode, c.mergedMode);
      const StageDecode general =
          decodeThroughStage(jpeg, c.width, c.height, format, rotation, true);
      ASSERT_EQ(general.status, Status::Ok);
      EXPECT_EQ(merged.pixels, general.pixels);
    }
  }
}

const MergedCase kMergedCases[] = {
    {"s420", 37, 29, {"-sample", "2x2"}, 2},
    {"s420even", 32, 16, {"-sample", "2x2"}, 2},
    {"s422", 41, 23, {"-sample", "2x1"}, 1},
    {"s440", 19, 35, {"-sample", "1x2"}, 2},
    {"s444", 33, 17, {"-sample", "1x1"}, 1},
    {"progressive420", 37, 29, {"-progressive"}, 2},
    // Chroma halved across only, under a luma factor of 2 down: no writer's rows fit.
    {"mixed", 30, 30, {"-sample", "2x2,1x2,1x2"}, 0},
    {"s411", 45, 21, {"-sample", "4x1"}, 0},
    // Chroma of one sample across is replicated by the general method.
    {"oneWide", 1, 9, {"-sample", "2x2"}, 0},
    {"twoWide", 2, 9, {"-sample", "2x2"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, MergedLayouts, ::testing::ValuesIn(kMergedCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MergedWriterChoice, QuarterTurnsAndLetterboxesTakeTheGeneralPath) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(24, 16, 3, 3);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  const StageDecode turned = decodeThroughStage(jpeg, 16, 24, 0, jpeg::kOptRotate90, false);
  ASSERT_EQ(turned.status, Status::Ok);
  EXPECT_EQ(turned.mergedMode, 0u);
  const StageDecode boxed = decodeThroughStage(jpeg, 30, 20, 0, 0, false);
  ASSERT_EQ(boxed.status, Status::Ok);
  EXPECT_EQ(boxed.mergedMode, 0u);
}

// A minimal state for calling the methods and writers through their doors.
struct DoorState {
  explicit DoorState(uint32_t width, uint8_t maxH, uint8_t maxV) {
    state.imageWidth = static_cast<uint16_t>(width);
    state.scaledWidth = static_cast<uint16_t>(width);
    state.maxHSampFactor = maxH;
    state.maxVSampFactor = maxV;
    EXPECT_EQ(jpeg::buildRangeTables(state, false), Status::Ok);
    state.pUpsampler = &state.outputStore.upsampler;
  }
  DecoderInfo state;
};

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// The replicating methods agree with the general integral method at the same factors, and
// with replication written out.
TEST(UpsampleMethods, HalvingMethodsEqualTheIntegralMethodAndReplication) {
  constexpr uint32_t kWidth = 13, kIn = 7;  // 13 columns from 7 samples
  DoorState door(kWidth, 2, 2);
  ZIRKJ_ComponentInfo comp{};
  comp.index = 1;
  comp.scaledWidth = kIn;
  const std::vector<uint8_t> in0 = randomBytes(kIn, 1), in1 = randomBytes(kIn, 2);
  uint8_t* inRows[2] = {const_cast<uint8_t*>(in0.data()), const_cast<uint8_t*>(in1.data())};
  for (const bool twoDown : {false, true}) {
    door.state.maxVSampFactor = 2;
    std::vector<uint8_t> a(2 * 14), b(2 * 14);
    uint8_t* aRows[2] = {a.data(), a.data() + 14};
    uint8_t* bRows[2] = {b.data(), b.data() + 14};
    uint8_t** aSlot = aRows;
    uint8_t** bSlot = bRows;
    door.state.pUpsampler->hExpand[1] = 2;
    door.state.pUpsampler->vExpand[1] = twoDown ? 2 : 1;
    if (twoDown)
      ZIRKJ_DoH2V2Upsample(&door.state, &comp, inRows, &aSlot);
    else
      ZIRKJ_DoH2V1Upsample(&door.state, &comp, inRows, &aSlot);
    ZIRKJ_DoIntegralUpsample(&door.state, &comp, inRows, &bSlot);
    for (uint32_t r = 0; r < 2; ++r) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t want = inRows[twoDown ? 0 : r][x / 2];
        EXPECT_EQ(aRows[r][x], want) << r << "," << x;
        EXPECT_EQ(bRows[r][x], want) << r << "," << x;
      }
    }
  }
  uint8_t** slot = nullptr;
  ZIRKJ_DoFullsizeUpsample(&door.state, &comp, inRows, &slot);
  EXPECT_EQ(slot, inRows);
}

TEST(UpsampleMethods, IntegralMethodRepeatsByItsFactors) {
  DoorState door(10, 4, 3);  // hExpand 4, vExpand 3
  ZIRKJ_ComponentInfo comp{};
  comp.index = 2;
  door.state.pUpsampler->hExpand[2] = 4;
  door.state.pUpsampler->vExpand[2] = 3;
  const std::vector<uint8_t> in = randomBytes(3, 5);
  uint8_t* inRows[1] = {const_cast<uint8_t*>(in.data())};
  // 10 columns of factor 4 write up to 12 samples per row.
  std::vector<uint8_t> out(3 * 12);
  uint8_t* outRows[3] = {out.data(), out.data() + 12, out.data() + 24};
  uint8_t** slot = outRows;
  ZIRKJ_DoIntegralUpsample(&door.state, &comp, inRows, &slot);
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(outRows[r][x], in[x / 4]) << r << "," << x;
}

// A two-row call whose window starts and ends on odd rows writes only the wanted row, and the
// door of each format equals the 1:1 row writer over replicated chroma.
TEST(MergedWriterDoors, WriteOnlyTheWindowsRowsAsTheRowWriterDoes) {
  constexpr uint32_t kWidth = 9;
  const std::vector<uint8_t> y0 = randomBytes(kWidth + 1, 11), y1 = randomBytes(kWidth + 1, 12);
  const std::vector<uint8_t> cb = randomBytes(5, 13), cr = randomBytes(5, 14);
  std::vector<uint8_t> cbFull(kWidth + 1), crFull(kWidth + 1);
  for (uint32_t x = 0; x <= kWidth; ++x) cbFull[x] = cb[x / 2], crFull[x] = cr[x / 2];
  struct Member {
    ZIRKJ_MergedWriteProc door;
    uint32_t format;
    int bpp;
  };
  const Member members[] = {{ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565, 0, 2},
                            {ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888, 7, 4},
                            {ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888, 8, 4}};
  for (const Member& m : members) {
    for (const uint32_t top : {0u, 1u}) {     // window starts at row 0 or 1
      for (const uint32_t rows : {1u, 2u}) {  // and holds one or two rows
        if (top + rows > 2 && top == 1 && rows == 2) continue;
        SCOPED_TRACE(::testing::Message() << m.format << " top " << top << " rows " << rows);
        const uint32_t want = (top == 0 ? 1 : 0) + (top + rows >= 2 ? 1 : 0);
        DoorState a(kWidth + 1, 2, 2), b(kWidth + 1, 2, 2);
        std::vector<uint8_t> outA(want * kWidth * m.bpp, 0xEE), outB(outA);
        for (DoorState* d : {&a, &b}) {
          d->state.outputFormat = m.format;
          d->state.pixelStep = 1;
          d->state.rowStep = static_cast<ptrdiff_t>(kWidth) * m.bpp;
          d->state.window = ZIRKJ_OutputWindow{1, top, kWidth, rows};
        }
        a.state.pOut = outA.data();
        b.state.pOut = outB.data();
        m.door(&a.state, const_cast<uint8_t*>(y0.data()), const_cast<uint8_t*>(y1.data()),
               const_cast<uint8_t*>(cb.data()), const_cast<uint8_t*>(cr.data()), kWidth);
        const std::vector<uint8_t>* luma[2] = {&y0, &y1};
        for (uint32_t r = 0; r < 2; ++r) {
          if (r < top || r >= top + rows) continue;
          ZIRKJ_YcbcrWriteOutput1to1(&b.state, const_cast<uint8_t*>(luma[r]->data()) + 1,
                                     cbFull.data() + 1, crFull.data() + 1, kWidth);
        }
        EXPECT_EQ(a.state.rowsWritten, static_cast<int32_t>(want));
        EXPECT_EQ(b.state.rowsWritten, static_cast<int32_t>(want));
        EXPECT_EQ(outA, outB);
      }
    }
  }
}

TEST(GrayRgbaRows, EachSampleThroughTheRangeTableWithOpaqueAlpha) {
  DoorState door(4, 1, 1);
  uint8_t r0[4] = {0, 1, 128, 255}, r1[4] = {9, 8, 7, 6};
  uint8_t* list[2] = {r0, r1};
  uint8_t** input = list;
  std::vector<uint8_t> out(16);
  uint8_t* outRows[1] = {out.data()};
  ycc_rgb_convert_internal(4, door.state.pRangeLimit, &input, 1, outRows, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9, 255, 8, 8, 8, 255, 7, 7, 7, 255, 6, 6, 6, 255}));
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Drives the exported row driver with a budget of `budget` rows per call until the picture
// is out.
std::vector<uint8_t> decodeWithBudget(const std::vector<uint8_t>& jpeg, int width, int height,
                                      uint32_t budget) {
  PreparedDecode p(jpeg, width, height, ZIRK_COLOR_RGBA8888);
  if (!ok(p.status)) return {};
  auto& state = p.state;
  const bool progressive = state->pMarkers->sofKind == jpeg::kProgressive;
  if (progressive && !ok(jpeg::startProgressive(*state))) return {};
  ZIRKJ_SetupiMcu(state.get());
  for (int calls = 0; state->outputRow < static_cast<uint32_t>(height); ++calls) {
    if (calls > 10 * height + 100) return {};  // no progress
    uint32_t rows = 0;
    const int32_t st = progressive ? ZIRKJ_ProgProcessData(state.get(), nullptr, &rows, budget)
                                   : ZIRKJ_ProcessData(state.get(), nullptr, &rows, budget);
    if (st == ZIRK_STATUS_FAIL) return {};
    // A merged call writes its two rows even when only one is left in the budget.
    EXPECT_LE(rows, budget + 1);
    state->outputRow += rows;
  }
  return p.pixels;
}

// Whatever the budget of rows per call, no row group is lost or repeated: the picture equals
// that of the row loop, which asks for one row at a time.
TEST(RowDriver, AnyBudgetGivesTheRowLoopsPicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    int width, height;
    std::vector<std::string> args;
  };
  const Case cases[] = {{37, 29, {"-sample", "2x2"}},
                        {30, 41, {"-sample", "2x2,1x2,1x2"}},
                        {23, 9, {"-sample", "1x1"}},
                        {33, 35, {"-progressive"}},
                        {17, 16, {"-grayscale"}}};
  for (const Case& c : cases) {
    const Image picture = makePicture(c.width, c.height, 3, 9);
    const std::vector<uint8_t> jpeg = encodeWithTool(picture, c.args);
    ASSERT_FALSE(jpeg.empty());
    const Decoded whole = decodeMemory(jpeg, c.width, c.height, 7);
    ASSERT_EQ(whole.status, Status::Ok);
    for (const uint32_t budget : {1u, 2u, 3u, 16u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " budget " << budget);
      EXPECT_EQ(decodeWithBudget(jpeg, c.width, c.height, budget), whole.pixels);
    }
  }
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Setting the stages up again on a prepared state keeps the output stage's first decisions
// and buffers, and the picture is the same.
TEST(StageSetUp, RepeatedSetUpKeepsTheDecisionsAndThePicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(29, 21, 3, 4);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  const Decoded whole = decodeMemory(jpeg, 29, 21, 0);
  ASSERT_EQ(whole.status, Status::Ok);
  PreparedDecode p(jpeg, 29, 21, ZIRK_COLOR_RGB565);
  ASSERT_EQ(p.status, Status::Ok);
  auto& state = p.state;
  std::vector<uint8_t>& pixels = p.pixels;
  const ZIRKJ_MergedWriteProc chosen = state->outputFuncs.pMergedWrite;
  uint8_t* const samples = state->pMainBuf->pSampleArray[0][0];
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(ZIRKJ_StartDecompression(state.get()), uint32_t{ZIRK_STATUS_OK});
  EXPECT_EQ(ZIRKJ_InitUpsampler(state.get()), uint32_t{ZIRK_STATUS_OK});
  EXPECT_EQ(state->outputFuncs.pMergedWrite, chosen);
  EXPECT_EQ(state->mergedMode, 2u);
  EXPECT_EQ(state->pMainBuf->pSampleArray[0][0], samples);
  const uint32_t loop = ZIRKJ_Decode_Dualcore_1to1(nullptr, nullptr, state.get(), 21);
  EXPECT_TRUE(loop == ZIRK_STATUS_ROW_MORE || loop == ZIRK_STATUS_ROWS_DONE) << loop;
  EXPECT_EQ(pixels, whole.pixels);
  // Every row is out: the loop has nothing left to do.
  EXPECT_EQ(ZIRKJ_Decode_Dualcore_1to1(nullptr, nullptr, state.get(), 21), 0u);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Vertical factor of each component id, and each scan's component count and first id, read
// from the file's own frame and scan headers.
struct ScanList {
  std::map<int, int> vFactor;
  std::vector<std::pair<int, int>> scans;
};
ScanList readScans(const std::vector<uint8_t>& f) {
  ScanList l;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const int m = f[i + 1];
    const size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
    if (m == 0xC2 || m == 0xC0) {
      for (int c = 0; c < f[i + 9]; ++c) l.vFactor[f[i + 10 + 3 * c]] = f[i + 11 + 3 * c] & 15;
    }
    if (m == 0xDA) {
      l.scans.emplace_back(f[i + 4], f[i + 5]);
      i += 2 + len;
      while (i + 1 < f.size() &&
             !(f[i] == 0xFF && f[i + 1] != 0 && (f[i + 1] < 0xD0 || f[i + 1] > 0xD7)))
        ++i;
      continue;
    }
    i += 2 + len;
  }
  return l;
}

TEST(ScanSnapshots, NumbersCountBlockRowsOfSingleComponentScans) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(40, 40, 3, 2);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive"});
  ASSERT_FALSE(jpeg.empty());
  const ScanList list = readScans(jpeg);
  ASSERT_GT(list.scans.size(), 2u);
  jpeg::InputWindow window;
  window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  DecoderInfo* raw = nullptr;
  ASSERT_EQ(jpeg::createState(window, raw), Status::Ok);
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state(raw);
  ASSERT_EQ(jpeg::prepareComponents(*state), Status::Ok);
  ASSERT_EQ(jpeg::startProgressive(*state), Status::Ok);
  ASSERT_EQ(state->scanCount, list.scans.size());
  uint32_t want = 0;
  for (size_t k = 0; k < list.scans.size(); ++k) {
    EXPECT_EQ(ZIRKJ_GetSnapshotNumber(state.get(), static_cast<int32_t>(k)), want) << k;
    want +=
        list.scans[k].first > 1 ? 1u : static_cast<uint32_t>(list.vFactor.at(list.scans[k].second));
  }
  EXPECT_EQ(ZIRKJ_GetCurrentSnapshotNumber(state.get()), want);
  // A scan entered from its snapshot and saved again stands where it stood.
  ZIRKJ_ScanInfo* scan = &state->scans[1];
  const ZIRKJ_EntropySnapshot before = scan->position;
  ASSERT_EQ(ZIRKJ_LoadScanInfo(state.get(), scan), 0);
  ZIRKJ_SaveScanInfo(state.get(), scan);
  EXPECT_EQ(scan->position.streamPos, before.streamPos);
  EXPECT_EQ(state->compsInScan, list.scans[1].first);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

TEST(IntegerLog, HalvingsBeforeZeroLessOne) {
  const struct {
    int32_t n, log;
  } cases[] = {{0, -1}, {1, 0},   {2, 1},   {3, 1},  {4, 2},  {8, 3},          {-8, 3},
               {-1, 0}, {255, 7}, {256, 8}, {16, 4}, {64, 6}, {INT32_MAX, 30}, {INT32_MIN, 31}};
  for (const auto& c : cases) EXPECT_EQ(ZIRKJ_LOGN(c.n), c.log) << c.n;
}

// The progressive row transform equals the accurate kernel run block by block over the same
// coefficient row, and counts the rows of the picture.
TEST(ProgressiveRowTransform, EqualsTheKernelBlockByBlockAndCountsRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(40, 20, 3, 5);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 40, 20, ZIRK_COLOR_RGBA8888, 0, 0xEE);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  ZIRKJ_SetupiMcu(state.get());
  ASSERT_EQ(state->totalIMcuRows, 2u);

  // Moderate random coefficients in every block of the row.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-60, 60);
  const size_t count = state->coefOffset[state->numComponents];
  for (size_t i = 0; i < count; ++i) state->coefStore.data()[i] = static_cast<int16_t>(value(rng));

  // Rows of 48 samples (three MCUs of 16) for each component, 8 x v rows each.
  const int comps = state->numComponents;
  std::vector<std::vector<uint8_t>> got(comps), want(comps);
  std::vector<std::vector<uint8_t*>> gotRows(comps), wantRows(comps);
  std::vector<uint8_t**> lists(comps);
  for (int c = 0; c < comps; ++c) {
    const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
    const size_t width = 3 * k.hSampFactor * 8, height = 8 * k.vSampFactor;
    got[c].assign(width * height, 0);
    want[c].assign(width * height, 1);
    for (size_t y = 0; y < height; ++y) {
      gotRows[c].push_back(got[c].data() + y * width);
      wantRows[c].push_back(want[c].data() + y * width);
    }
    lists[c] = gotRows[c].data();
    const int16_t* coef = state->coefStore.data() + state->coefOffset[c];
    const uint8_t* range = (c == 0 ? state->pRangeLimit : state->pRangeLimitChroma) + 128;
    for (uint32_t by = 0; by < k.vSampFactor; ++by)
      for (uint32_t bx = 0; bx < 3 * k.hSampFactor; ++bx, coef += 64)
        ZIRKJ_DoIdct_islow(range, k.pIDctMult, coef, wantRows[c].data() + 8 * by, 8 * bx);
  }
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROW_MORE});
  for (int c = 0; c < comps; ++c) EXPECT_EQ(got[c], want[c]) << "component " << c;
  EXPECT_EQ(state->iMcuRow, 1u);
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  EXPECT_EQ(state->iMcuRow, 2u);
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), nullptr), uint32_t{ZIRK_STATUS_FAIL});
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// Every MCU of the scan through `decode`; the blocks of each MCU in turn.
std::vector<Blocks> allMcus(DecoderInfo& s, uint32_t (*decode)(ZIRKJ_DecoderInfo*, int16_t**),
                            uint32_t eobRunAtStart = 0) {
  std::vector<Blocks> out;
  const uint32_t mcus = s.mcusPerRow * s.mcuRows;
  s.eobRun = eobRunAtStart;
  for (uint32_t m = 0; m < mcus; ++m) {
    Blocks blocks(static_cast<size_t>(s.blocksInMcu));
    int16_t* pointers[10];
    for (size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].fill(0);
      pointers[b] = blocks[b].data();
    }
    s.mcuCol = m % s.mcusPerRow;
    if (decode(&s, pointers) != 1) return {};
    out.push_back(blocks);
  }
  return out;
}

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

// A source over bytes that delivers a few bytes a read and fails one read, numbered from 0.
struct FlakySource {
  const std::vector<uint8_t>* bytes = nullptr;
  uint32_t pos = 0;
  int reads = 0, failAt = -1;
  static int32_t read(void* context, uint8_t* out, uint32_t n) {
    auto& s = *static_cast<FlakySource*>(context);
    if (s.reads++ == s.failAt) return -1;
    uint32_t k = static_cast<uint32_t>(s.bytes->size()) - s.pos;
    if (n < k) k = n;
    if (k > 4) k = 4;
    std::memcpy(out, s.bytes->data() + s.pos, k);
    s.pos += k;
    return static_cast<int32_t>(k);
  }
  static bool seek(void* context, uint32_t to) {
    auto& s = *static_cast<FlakySource*>(context);
    if (to > s.bytes->size()) return false;
    s.pos = to;
    return true;
  }
};

// The crop driver passes the rows above its window itself. A read error there fails the
// decode, also within the picture's last rows, where damaged data would be tolerated.
TEST(CropDriver, AReadErrorAboveTheWindowFailsTheDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(16, 20, 3, 9), {"-sample", "1x1"});
  ASSERT_FALSE(jpeg.empty());
  // Drives the crop of the bottom 4 rows with a source that fails read `failAt`; the reads made
  // when iMCU rows 1 and 2 were reached, and whether the driver failed.
  struct Run {
    int rowOne = -1, rowTwo = -1;
    bool failed = false;
  };
  auto drive = [&](int failAt) {
    Run run;
    FlakySource flaky;
    flaky.bytes = &jpeg;
    flaky.failAt = failAt;
    jpeg::InputSource source;
    source.context = &flaky;
    source.read = FlakySource::read;
    source.seek = FlakySource::seek;
    source.size = static_cast<uint32_t>(jpeg.size());
    jpeg::InputWindow window;
    if (!ok(window.openSource(source, 0))) return run;
    DecoderInfo* raw = nullptr;
    if (!ok(jpeg::createState(window, raw))) return run;
    std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state(raw);
    std::vector<uint8_t> pixels(16 * 4 * 4, 0);
    jpeg::DecodeRequest r;
    r.buffer = pixels.data();
    r.width = 16;
    r.height = 20;
    r.format = ZIRK_COLOR_RGBA8888;
    r.crop = true;
    r.cropY = 16;
    r.cropWidth = 16;
    r.cropHeight = 4;
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    if (!ok(jpeg::setUpDecode(*state, r, result, writer))) return run;
    for (int call = 0; call < 200; ++call) {
      if (state->iMcuRow == 1 && run.rowOne < 0) run.rowOne = flaky.reads;
      if (state->iMcuRow == 2 && run.rowTwo < 0) run.rowTwo = flaky.reads;
      uint32_t rows = 0;
      const int32_t st = ZIRKJ_ProcessDataPartial(state.get(), nullptr, &rows, 1);
      state->outputRow += rows;
      if (st == static_cast<int32_t>(ZIRK_STATUS_FAIL)) run.failed = true;
      if (st == static_cast<int32_t>(ZIRK_STATUS_FAIL) ||
          st == static_cast<int32_t>(ZIRK_STATUS_ROWS_DONE))
        break;
    }
    return run;
  };
  const Run clean = drive(-1);
  ASSERT_FALSE(clean.failed);
  ASSERT_GT(clean.rowOne, 0);
  ASSERT_GT(clean.rowTwo, clean.rowOne + 1) << "row 1 needs reads of its own";
  EXPECT_TRUE(drive((clean.rowOne + clean.rowTwo) / 2).failed);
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

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The crop transform writes the whole-row transform's columns of the MCUs that hold the crop's
// columns, from the first of them at column 0, and nothing else.
TEST(ProgressiveRowTransform, CropColumnsAreTheWholeRowsColumns) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(144, 16, 3, 8);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 144, 16, ZIRK_COLOR_RGBA8888, 0, 0);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  ZIRKJ_SetupiMcu(state.get());
  ASSERT_EQ(state->totalIMcuRows, 1u);
  ASSERT_EQ(state->numComponents, 3);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> value(-60, 60);
  for (size_t i = 0; i < state->coefOffset[3]; ++i)
    state->coefStore.data()[i] = static_cast<int16_t>(value(rng));

  struct Planes {
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t*>> rows;
    std::vector<uint8_t**> lists;
  };
  auto planes = [&](uint8_t fill) {
    Planes p;
    p.data.resize(3);
    p.rows.resize(3);
    for (int c = 0; c < 3; ++c) {
      const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
      const size_t width = 9 * k.hSampFactor * 8, height = 8 * k.vSampFactor;
      p.data[c].assign(width * height, fill);
      for (size_t y = 0; y < height; ++y) p.rows[c].push_back(p.data[c].data() + y * width);
      p.lists.push_back(p.rows[c].data());
    }
    return p;
  };
  Planes whole = planes(0), crop = planes(0xEE);
  ASSERT_EQ(ZIRKJ_ProgIDct(state.get(), whole.lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  state->iMcuRow = 0;

  // Columns 70 .. 109 lie in MCUs 4 .. 6: luma 64 .. 111, chroma 32 .. 55.
  jpeg::setOutputWindow(*state, 70, 0, 40, 16, true);
  const uint32_t st = ZIRKJ_ProgIDctPartial(state.get(), crop.lists.data());
  ASSERT_EQ(st, uint32_t{ZIRK_STATUS_ROWS_DONE});
  const size_t startX[3] = {64, 32, 32}, endX[3] = {112, 56, 56};
  for (int c = 0; c < 3; ++c) {
    const size_t width = c == 0 ? 144 : 72, height = c == 0 ? 16 : 8;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        // Blocks whose left column lies in [startX, endX) are written.
        const size_t blockX = startX[c] + x / 8 * 8;
        const bool written = blockX < endX[c] && blockX + (x % 8) < width;
        const uint8_t want = written ? whole.data[c][y * width + startX[c] + x] : 0xEE;
        ASSERT_EQ(crop.data[c][y * width + x], want) << c << " " << x << "," << y;
      }
  }
}

// Source pixels across an MCU of each scan of a 4:2:0 progressive file 96 pixels wide: 16 in an
// interleaved scan; in a region state 8 in a luma-only scan and 16 in a chroma-only one.
TEST(ProgressiveScans, McuSampleWidthFollowsTheScanInARegionState) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(96, 32, 3, 7);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 96, 32, ZIRK_COLOR_RGBA8888, 0, 0);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  bool sawLuma = false, sawChroma = false;
  for (uint32_t k = 0; k < state->scanCount; ++k) {
    ASSERT_EQ(ZIRKJ_LoadScanInfo(state.get(), &state->scans[k]), 0) << k;
    const bool single = state->compsInScan == 1;
    const bool luma = single && state->pScanComp[0]->index == 0;
    sawLuma = sawLuma || luma;
    sawChroma = sawChroma || (single && !luma);
    state->pScanMaps = nullptr;
    EXPECT_EQ(ZIRKJ_GetMcuSampleWidth(state.get()), 16) << k;
    state->pScanMaps = state->scanMaps;
    EXPECT_EQ(ZIRKJ_GetMcuSampleWidth(state.get()), luma ? 8 : 16) << k;
  }
  state->pScanMaps = nullptr;
  EXPECT_TRUE(sawLuma && sawChroma);
}

// The exported region transform serves sample sizes 1, 2, 4 and 8 with the kernel of that
// scale: over a whole-picture window it writes what the whole-row transform writes. Below 1/8
// it refuses.
TEST(ProgressiveRowTransform, RegionTransformServesSampleSizesOneToEight) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(64, 32, 3, 4);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t size : {1u, 2u, 4u, 8u}) {
    PreparedDecode prepared(jpeg, static_cast<int>(64 / size), static_cast<int>(32 / size),
                            ZIRK_COLOR_RGBA8888, 0, 0);
    ASSERT_TRUE(ok(prepared.status)) << size;
    auto& state = prepared.state;
    ASSERT_EQ(1u << state->scaleShift, size);
    ASSERT_TRUE(ok(jpeg::startProgressive(*state))) << size;
    ZIRKJ_SetupiMcu(state.get());
    std::mt19937 rng(size);
    std::uniform_int_distribution<int> value(-60, 60);
    for (size_t i = 0; i < state->coefOffset[3]; ++i)
      state->coefStore.data()[i] = static_cast<int16_t>(value(rng));
    const uint32_t side = 8 / size;
    std::vector<std::vector<uint8_t>> whole(3), region(3);
    std::vector<std::vector<uint8_t*>> wholeRows(3), regionRows(3);
    std::vector<uint8_t**> wholeLists, regionLists;
    for (int c = 0; c < 3; ++c) {
      const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
      const size_t width = 4 * k.hSampFactor * side, height = k.vSampFactor * side;
      whole[c].assign(width * height, 0);
      region[c].assign(width * height, 0xEE);
      for (size_t y = 0; y < height; ++y) {
        wholeRows[c].push_back(whole[c].data() + y * width);
        regionRows[c].push_back(region[c].data() + y * width);
      }
      wholeLists.push_back(wholeRows[c].data());
      regionLists.push_back(regionRows[c].data());
    }
    ASSERT_EQ(ZIRKJ_ProgIDct(state.get(), wholeLists.data()), uint32_t{ZIRK_STATUS_ROW_MORE});
    state->iMcuRow = 0;
    EXPECT_EQ(ZIRKJ_RegionProgIDct(state.get(), regionLists.data()), uint32_t{ZIRK_STATUS_ROW_MORE})
        << size;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(region[c], whole[c]) << size << " component " << c;
    if (size == 8) {
      // A state below 1/8 has no kernel here.
      state->iMcuRow = 0;
      state->scaleShift = 4;
      EXPECT_EQ(ZIRKJ_RegionProgIDct(state.get(), regionLists.data()), uint32_t{ZIRK_STATUS_FAIL});
    }
  }
}

}  // namespace
}  // namespace yav::test

#include "jpeg/decoder/entropy/mcu_decoders.h"
#include "jpeg/decoder/entropy/scan_walk.h"

namespace yav::test {
namespace {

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
