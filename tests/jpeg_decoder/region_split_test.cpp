// Regions on two threads equal the one-thread region decode byte for byte.
#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Several literal rectangles below end exactly at this size, such as x 250 plus width 70 at 320
// and y 100 plus height 300 at 400, so a change here has to be carried into them.
constexpr int kW = 320, kH = 400;

// Region decodes read the map that the scan builds, so the record asks for it with
// ZIRK_OPT_REGION_MAP and is scanned before it is handed out. A failed scan is reported with
// EXPECT because a gtest ASSERT can't return from a function that has a result.
DecInfo* mappedMaster(StreamSource& src, Source kind, uint32_t format) {
  DecInfo* master = src.record(kind, format, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
  return master;
}

// The scan's JPEG state hangs off the record, so it goes first, while the record still exists.
void release(DecInfo* master) {
  VELMZIRK_DestroyJpegInfo(master);
  VELMZIRK_DestroyDecInfo(master);
}

struct Rect {
  int32_t x, y;
  uint32_t w, h;
};

using RegionEntry = int32_t (*)(DecInfo*, uint8_t*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                uint32_t, uint32_t);

// The buffer has exactly the rectangle's size at 4 bytes a pixel, so this helper suits the 32-bit
// formats. With a sampleSize above 1 the rectangle and the buffer are both counted in reduced
// pixels.
std::vector<uint8_t> decodeWith(RegionEntry entry, DecInfo* master, Rect r, int32_t& result,
                                uint32_t sampleSize = 1) {
  // The 0xEE fill makes bytes that a decode leaves untouched visible in the comparison. The size_t
  // factor comes first so that the product isn't computed in 32 bits.
  std::vector<uint8_t> out(size_t{r.w} * r.h * 4, 0xEE);
  result = entry(master, out.data(), static_cast<int32_t>(r.w), static_cast<int32_t>(r.h), r.x, r.y,
                 r.w, r.h, sampleSize);
  return out;
}

TEST(RegionSplit, BandsAndPartsEqualTheOneThreadRegion) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Rect rects[] = {
      {17, 100, 200, 300}, {0, 0, kW, kH}, {5, 3, 77, 64}, {250, 37, 70, 63}, {1, 1, 319, 399}};
  // The three encodings vary what a split must cope with: cjpeg's default chroma subsampling,
  // restart markers every 3 MCU rows, and no subsampling, which lowers the MCU height from 16 to
  // 8.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "3"},
                           std::vector<std::string>{"-sample", "1x1"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 21), args));
    for (const Source kind : {Source::Memory, Source::Path}) {
      SCOPED_TRACE(sourceName(kind));
      DecInfo* master = mappedMaster(src, kind, ZIRK_FORMAT_RGBA8888);
      for (const Rect r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        int32_t one = 0, bands = 0, parts = 0;
        const std::vector<uint8_t> want = decodeWith(VELMZIRK_DecodeRegion, master, r, one);
        // Without this check two refused decodes would compare equal as untouched 0xEE buffers.
        ASSERT_EQ(one, 1);
        EXPECT_EQ(decodeWith(VELMZIRK_P2DecodeRegion, master, r, bands), want);
        EXPECT_EQ(bands, 1);
        EXPECT_EQ(decodeWith(VELMZIRK_PDecodeRegion, master, r, parts), want);
        EXPECT_EQ(parts, 1);
      }
      // Neither split may leave its job list on the record, which the next region decode uses
      // again.
      EXPECT_EQ(master->pJobs, nullptr);
      release(master);
    }
  }
}

TEST(RegionSplit, ReducedRegionsEqualTheOneThreadRegion) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW * 2, kH * 2, 3, 24), {}));
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_FORMAT_RGBA8888);
  // At 1/8 the 640x800 picture is 80x100 and the rectangle is 71x95 at (7,3), ending at column 78
  // and row 98, just inside both edges.
  for (const uint32_t s : {2u, 4u, 8u}) {
    SCOPED_TRACE(testing::Message() << "1/" << s);
    // A rectangle of the picture at 1/s, tall enough for bands and parts.
    const Rect r{7, 3, kW * 2 / s - 9, kH * 2 / s - 5};
    int32_t one = 0, bands = 0, parts = 0;
    // The split answers what one thread answers, pixels and result.
    const std::vector<uint8_t> want = decodeWith(VELMZIRK_DecodeRegion, master, r, one, s);
    EXPECT_EQ(decodeWith(VELMZIRK_P2DecodeRegion, master, r, bands, s), want);
    EXPECT_EQ(bands, one);
    EXPECT_EQ(decodeWith(VELMZIRK_PDecodeRegion, master, r, parts, s), want);
    EXPECT_EQ(parts, one);
  }
  release(master);
}

// Rectangles into buffers sized from the caller's own width and height, some smaller than the
// rectangle, some rectangles past the picture's edges: both splits answer as the one-thread
// region decode does, result and bytes, and write nothing past the buffer.
TEST(RegionSplit, HostileRectanglesAnswerAsTheOneThreadRegion) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    Rect r;
    int32_t bufferW, bufferH;
    uint32_t sampleSize;
  };
  // The half picture is 160x200, so the fifth rectangle, rows 150 to 249, runs 50 rows past it,
  // and the last one covers it whole with a buffer one column short.
  const Case cases[] = {
      {{0, 0, 300, 200}, 299, 200, 1},      // one column short
      {{0, 0, 300, 200}, 300, 199, 1},      // one row short
      {{0, 0, 300, 200}, 600, 100, 1},      // as many pixels, other rows
      {{250, 300, 100, 150}, 100, 150, 1},  // past the right and bottom edges
      {{0, 150, 320, 100}, 320, 100, 2},    // past the bottom edge of the half picture
      {{0, 0, 160, 200}, 159, 200, 2},
  };
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-restart", "3"}}) {
    StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 25), args));
    for (const Source kind : {Source::Memory, Source::Path}) {
      DecInfo* master = mappedMaster(src, kind, ZIRK_FORMAT_RGB565);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << sourceName(kind) << ' ' << c.r.x << ',' << c.r.y << ' '
                                        << c.r.w << 'x' << c.r.h << " into " << c.bufferW << 'x'
                                        << c.bufferH << " 1/" << c.sampleSize);
        // RGB565 takes 2 bytes a pixel. The first case gets 2 * 299 * 200 = 119600 bytes, where
        // the rectangle would fill 120000.
        const size_t bytes = size_t{2} * c.bufferW * c.bufferH;
        const auto run = [&](RegionEntry entry, int32_t& result) {
          std::vector<uint8_t> out(bytes, 0xEE);
          result = entry(master, out.data(), c.bufferW, c.bufferH, c.r.x, c.r.y, c.r.w, c.r.h,
                         c.sampleSize);
          return out;
        };
        int32_t one = -1, bands = -1, parts = -1;
        const std::vector<uint8_t> want = run(VELMZIRK_DecodeRegion, one);
        EXPECT_EQ(run(VELMZIRK_P2DecodeRegion, bands), want);
        // The result is compared with the one-thread answer and not with a fixed value, so the
        // test holds whether a case is refused or cut to fit.
        EXPECT_EQ(bands, one);
        EXPECT_EQ(run(VELMZIRK_PDecodeRegion, parts), want);
        EXPECT_EQ(parts, one);
      }
      release(master);
    }
  }
}

// Only the job list is tested, so the record wraps 16 zero bytes that are never decoded and the
// sample size is set by hand. Band edges lie on multiples of the band height counted from the top
// of the picture, not of the rectangle: 128 rows at sample size 1, 64 at 2 and 16 at 4. Rows 100
// to 399 therefore split at 128, 256 and 384 into 28, 128, 128 and 16 rows.
TEST(RegionSplit, JobListsFollowTheBandHeightOfTheSampleSize) {
  std::vector<uint8_t> bytes(16, 0);
  DecInfo* record = VELMZIRK_CreateDecInfo(1, bytes.data(), 16, ZIRK_FORMAT_RGB565, 0);
  std::vector<uint8_t> buffer(size_t{640} * 10 * 2);  // the rectangles' rows, 10 pixels wide
  uint8_t* out = buffer.data();
  struct Case {
    uint32_t sampleSize;
    int32_t y;
    uint32_t h;
    std::vector<int32_t> rows;
  };
  const Case cases[] = {
      {1, 100, 300, {28, 128, 128, 16}},
      {4, 8, 100, {8, 16, 16, 16, 16, 16, 12}},
      {2, 0, 65, {64, 1}},
  };
  for (const Case& c : cases) {
    record->sampleSize = c.sampleSize;
    // The same record serves each case, so a new list has to replace the used-up one and start
    // again at its first job.
    ASSERT_EQ(ZIRKJ_MakeRDJobList(record, out, 3, c.y, 10, c.h), 1);
    ASSERT_EQ(record->jobCount, static_cast<int32_t>(c.rows.size()));
    int32_t y = c.y;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      ZIRKJ_RDJob* job = ZIRKJ_GetOneJob(record);
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->y, y);
      EXPECT_EQ(job->rows, c.rows[i]);
      // Output offsets count from the rectangle's first row, and x, here 3, adds nothing. In the
      // first case the job at y 128 starts 28 * 10 * 2 = 560 bytes into the buffer.
      EXPECT_EQ(job->pOutput, out + static_cast<ptrdiff_t>(y - c.y) * 10 * 2);
      y += job->rows;
    }
    // Running out of jobs is answered with null and also recorded in jobsExhausted.
    EXPECT_EQ(ZIRKJ_GetOneJob(record), nullptr);
    EXPECT_EQ(record->jobsExhausted, 1u);
  }
  record->sampleSize = 2;
  EXPECT_EQ(ZIRKJ_MakeRDJobList(record, out, 0, 0, 10, 64), 0);  // one band
  // The bands lie p bytes a pixel apart: the planar format counts 2, the 3-byte codes 3; gray
  // and the codes above 9 get no list.
  const struct {
    uint32_t format;
    ptrdiff_t p;
  } formats[] = {{ZIRK_FORMAT_RGB565, 2},  {ZIRK_FORMAT_RGB888, 3},   {ZIRK_FORMAT_YUV420P, 2},
                 {ZIRK_FORMAT_CODE3, 3},   {ZIRK_FORMAT_GRAY8, 0},    {ZIRK_FORMAT_ARGB8888, 4},
                 {ZIRK_FORMAT_RGB565A, 3}, {ZIRK_FORMAT_RGBA8888, 4}, {ZIRK_FORMAT_BGRA8888, 4},
                 {ZIRK_FORMAT_CODE9, 2},   {ZIRK_FORMAT_CODE10, 0}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    record->outputFormat = f.format;
    record->sampleSize = 2;
    // 65 rows at sample size 2 are the fewest that give two bands, 64 rows and 1, so the second
    // job's pointer shows the bytes per pixel: 64 * 10 * 3 = 1920 for RGB888.
    ASSERT_EQ(ZIRKJ_MakeRDJobList(record, out, 0, 0, 10, 65), f.p != 0 ? 1 : 0);
    if (f.p == 0) continue;
    ASSERT_EQ(record->jobCount, 2);
    EXPECT_EQ(record->pJobs[1].pOutput, out + 64 * 10 * f.p);
  }
  VELMZIRK_DestroyDecInfo(record);
}

TEST(RegionSplit, RefusalsAndOneThreadCases) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 22), {}));
  DecInfo* gray = mappedMaster(src, Source::Memory, ZIRK_FORMAT_GRAY8);
  std::vector<uint8_t> out(size_t{kW} * kH * 4, 0xEE);
  EXPECT_EQ(VELMZIRK_P2DecodeRegion(gray, out.data(), kW, kH, 0, 0, kW, kH, 1), 0);
  EXPECT_EQ(VELMZIRK_PDecodeRegion(gray, out.data(), kW, kH, 0, 0, kW, kH, 1), 0);
  // The refusal has to come before any output is written.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
  // The MCU height follows the file's sampling and not the output format: cjpeg's default 2x2 luma
  // gives 16 even for a gray record.
  EXPECT_EQ(ZIRKJ_GetMcuHeight(gray), 16);
  release(gray);
  EXPECT_EQ(ZIRKJ_GetMcuHeight(nullptr), -1);
  EXPECT_EQ(VELMZIRK_P2DecodeRegion(nullptr, out.data(), kW, kH, 0, 0, kW, kH, 1), 0);
  EXPECT_EQ(decode_jpeg_greedy(nullptr), nullptr);
  EXPECT_EQ(decode_jpeg2(nullptr), nullptr);
}

}  // namespace
}  // namespace yav::test

namespace yav::test {
namespace {

// The row-band iterator builds the region map when a band call asks for it: regions from that
// map equal regions from a map built by the scan entry.
TEST(IteratorMap, RegionsFromTheIteratorsMapEqualRegionsFromAScannedMap) {
  YAV_REQUIRE_TOOL("cjpeg");
  StreamSource src(encodeWithTool(makePicture(kW, kH, 3, 23), {}));
  DecInfo* scanned = mappedMaster(src, Source::Memory, ZIRK_FORMAT_RGBA8888);
  for (const bool context : {false, true}) {
    SCOPED_TRACE(context ? "context bands" : "bands");
    DecInfo* record =
        src.record(Source::Memory, ZIRK_FORMAT_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    int32_t r = ZIRK_ITER_MORE;
    // The cap of 64 calls turns a prepare step that never finishes into a failed assertion instead
    // of a hang.
    for (int calls = 0; r == ZIRK_ITER_MORE && calls < 64; ++calls)
      r = VELMZIRK_PrepareJPEGIter(record, kW, kH);
    ASSERT_EQ(r, ZIRK_ITER_DONE);
    // The buffer holds 34 rows, two more than the 32 passed to the band calls. Each call
    // overwrites it, since only the map is compared here.
    std::vector<uint8_t> band(size_t{kW} * 4 * 34);
    r = ZIRK_ITER_MORE;
    while (r == ZIRK_ITER_MORE)
      r = context ? VELMZIRK_DecodeJPEGIter4HVB(record, band.data(), kW, 32, 3, 32)
                  : VELMZIRK_DecodeJPEGIter(record, band.data(), kW, 32, 3, 32);
    ASSERT_EQ(r, ZIRK_ITER_DONE);
    ASSERT_NE(record->pRegionMapReady, nullptr);
    EXPECT_EQ(*record->pRegionMapReady, 1u);
    ASSERT_NE(record->pJpegInfo, nullptr);
    EXPECT_EQ(VELMZIRK_GetCurOutputRow(record), kH);
    // These decodes must run before the abort below, which drops the map they read. The last
    // rectangle ends at 320 and 400, the picture's bottom right corner.
    for (const Rect rect : {Rect{17, 100, 200, 300}, Rect{0, 0, kW, kH}, Rect{301, 391, 19, 9}}) {
      int32_t a = 0, b = 0;
      const std::vector<uint8_t> want = decodeWith(VELMZIRK_DecodeRegion, scanned, rect, a);
      EXPECT_EQ(decodeWith(VELMZIRK_DecodeRegion, record, rect, b), want);
      EXPECT_EQ(a, 1);
      EXPECT_EQ(b, 1);
    }
    // Its end reports the finished map and releases it with the iteration.
    EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_DONE);
    EXPECT_EQ(record->pJpegInfo, nullptr);
    EXPECT_EQ(record->pRegionMapReady, nullptr);
    // A second abort finds no iteration left and says so, so ending twice does no harm.
    EXPECT_EQ(VELMZIRK_AbortJPEGIter(record), ZIRK_ITER_NOTHING);
    // The abort has already cleared pJpegInfo, so only the record itself is left to destroy,
    // unlike in release().
    VELMZIRK_DestroyDecInfo(record);
  }
  release(scanned);
}

}  // namespace
}  // namespace yav::test
