// Rectangles: a crop, and a region decoded from the region map, stored from the buffer's start
// with the rectangle's width as pitch, equal that rectangle of the whole decode, and nothing
// else is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "jpeg/decoder/entropy/scan_walk.h"
#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/decoder_info.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

constexpr int kW = 203, kH = 131;
constexpr uint8_t kUnwritten = 0xEE;

struct Rect {
  int x, y, w, h;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

int bytesPer(uint32_t format) { return format == 0 || format == 9 ? 2 : 4; }

// The rectangle of a whole decode, clipped to the picture, at pitch r.w; the rest unwritten.
std::vector<uint8_t> rectOf(const std::vector<uint8_t>& whole, int width, int height, Rect r,
                            int bpp) {
  std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * bpp, kUnwritten);
  const int cw = std::min(r.w, width - r.x), ch = std::min(r.h, height - r.y);
  for (int y = 0; y < ch; ++y)
    std::copy_n(whole.begin() + ((static_cast<ptrdiff_t>(r.y) + y) * width + r.x) * bpp,
                static_cast<size_t>(cw) * bpp, out.begin() + static_cast<ptrdiff_t>(y) * r.w * bpp);
  return out;
}

struct RegionResult {
  int result = 0;
  std::vector<uint8_t> pixels;
};

// VELMZIRK_DecodeRegion into a buffer of exactly r.w x r.h pixels.
RegionResult decodeRect(DecInfo* master, Rect r, uint32_t format, uint32_t sampleSize = 1) {
  RegionResult out;
  out.pixels.assign(static_cast<size_t>(r.w) * r.h * bytesPer(format), kUnwritten);
  out.result =
      VELMZIRK_DecodeRegion(master, out.pixels.data(), r.w, r.h, r.x, r.y,
                            static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), sampleSize);
  return out;
}

// A rectangle from `master` into an exact RGBA buffer: decoded (1), and that rectangle of the
// whole RGBA decode of width x height pixels.
::testing::AssertionResult decodesRectOf(DecInfo* master, Rect r, const std::vector<uint8_t>& whole,
                                         int width, int height) {
  const RegionResult got = decodeRect(master, r, ZIRK_COLOR_RGBA8888);
  if (got.result != 1) return ::testing::AssertionFailure() << r << " answered " << got.result;
  if (got.pixels != rectOf(whole, width, height, r, 4))
    return ::testing::AssertionFailure() << r << " differs from the whole decode";
  return ::testing::AssertionSuccess();
}

const Rect kRects[] = {
    {0, 0, kW, kH},     {0, 0, 1, 1},    {37, 21, 50, 40}, {kW - 1, kH - 1, 1, 1}, {17, 64, 99, 30},
    {180, 100, 40, 50}, {5, 113, 7, 18}, {96, 32, 16, 16}, {1, 1, 201, 3},         {64, 0, 77, kH}};

struct Layout {
  const char* name;
  std::vector<std::string> args;
};

DecInfo* mappedMaster(StreamSource& src, Source kind, uint32_t format, uint32_t option = 0);
void release(DecInfo* master);

class CropLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(CropLayouts, CropEqualsThatRectangleOfTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 11), GetParam().args);
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t format : {uint32_t{ZIRK_COLOR_RGBA8888}, uint32_t{ZIRK_COLOR_RGB565}}) {
    const Decoded whole = decodeMemory(jpeg, kW, kH, format);
    ASSERT_EQ(whole.status, Status::Ok);
    StreamSource src(jpeg);
    for (const Source kind : {Source::Memory, Source::Callback}) {
      DecInfo* master = src.record(kind, format, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(master, nullptr);
      for (const Rect& r : kRects) {
        const RegionResult got = decodeRect(master, r, format);
        EXPECT_EQ(got.result, 1) << r << " " << sourceName(kind);
        EXPECT_TRUE(got.pixels == rectOf(whole.pixels, kW, kH, r, bytesPer(format)))
            << r << " " << sourceName(kind) << " format " << format;
      }
      EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CropLayouts,
    ::testing::Values(Layout{"s444", {"-sample", "1x1"}}, Layout{"s422", {"-sample", "2x1"}},
                      Layout{"s420", {"-sample", "2x2"}}, Layout{"s440", {"-sample", "1x2"}},
                      Layout{"mixed", {"-sample", "2x2,1x2,1x2"}}, Layout{"gray", {"-grayscale"}},
                      Layout{"gray2x2", {"-grayscale", "-sample", "2x2"}},
                      Layout{"restart7B", {"-restart", "7B"}},
                      Layout{"restart1", {"-restart", "1", "-sample", "1x1"}},
                      Layout{"restartRows", {"-restart", "2"}},
                      Layout{"progressive", {"-progressive"}},
                      Layout{"progressive444", {"-progressive", "-sample", "1x1"}},
                      Layout{"progressiveGray", {"-progressive", "-grayscale"}},
                      Layout{"progressiveRestart", {"-progressive", "-restart", "1"}}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// At sample sizes 2, 4 and 8 the picture is the decode at that scale: a crop, and a region
// from the map, equal that rectangle of it.
TEST(Crop, ScaledRectanglesEqualTheScaledWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<std::vector<std::string>> layouts = {
      {"-sample", "2x2"}, {"-sample", "1x1"}, {"-sample", "2x1", "-restart", "3"},
      {"-grayscale"},     {"-progressive"},   {"-progressive", "-sample", "1x1"}};
  for (const auto& args : layouts) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 16), args);
    ASSERT_FALSE(jpeg.empty());
    StreamSource src(jpeg);
    DecInfo* plain = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
    DecInfo* mapped = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888);
    ASSERT_NE(mapped, nullptr);
    for (const uint32_t s : {2u, 4u, 8u}) {
      const int pw = kW / static_cast<int>(s), ph = kH / static_cast<int>(s);
      const Decoded whole = decodeMemory(jpeg, pw, ph, ZIRK_COLOR_RGBA8888);
      ASSERT_EQ(whole.status, Status::Ok);
      const int sx = static_cast<int>(s);
      const Rect rects[] = {{0, 0, pw, ph},
                            {37 / sx, 21 / sx, 50 / sx + 1, 40 / sx + 1},
                            {pw - 3, ph - 2, 9, 9},
                            {96 / sx, 64 / sx, 33, 7}};
      for (const Rect& r : rects) {
        for (DecInfo* master : {plain, mapped}) {
          const RegionResult got = decodeRect(master, r, ZIRK_COLOR_RGBA8888, s);
          EXPECT_EQ(got.result, 1) << r << " at 1/" << s << " " << args.back();
          EXPECT_TRUE(got.pixels == rectOf(whole.pixels, pw, ph, r, 4))
              << r << " at 1/" << s << " " << args.back() << (master == plain ? " crop" : " map");
        }
      }
    }
    release(plain);
    release(mapped);
  }
}

// The whole decode with a sample size: a picture of width / s x height / s.
Decoded decodeAtSampleSize(const std::vector<uint8_t>& jpeg, int width, int height, uint32_t s,
                           uint32_t format) {
  const int pw = width / static_cast<int>(s), ph = height / static_cast<int>(s);
  return decodeMemory(jpeg, pw, ph, format, 0, s);
}

// Where the picture at a sample size is not a DCT scale it is resampled: a crop equals that
// rectangle of the resampled whole decode, with the one-sample converter of small pictures
// and the quarter-point one of pictures with a side above 99. Below 1/8 a rectangle is
// resampled from the decode at 1/8, as a whole decode to that size without a sample size is.
TEST(Crop, ResampledRectanglesEqualTheResampledWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    int w, h;
    std::vector<std::string> args;
    std::vector<uint32_t> sizes;
  };
  const Case cases[] = {
      {kW, kH, {"-sample", "2x2"}, {3, 5}},
      {611, 409, {"-sample", "2x2"}, {3, 5, 6, 7, 12, 16, 40}},
      {611, 409, {"-sample", "1x1", "-restart", "2"}, {3, 7}},
      {611, 409, {"-sample", "2x1"}, {3, 10}},
      {611, 409, {"-grayscale"}, {3, 9, 32}},
      {611, 409, {"-progressive"}, {3, 6, 16}},
      {611, 409, {"-progressive", "-grayscale"}, {5}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(c.w, c.h, 3, 17), c.args);
    ASSERT_FALSE(jpeg.empty());
    StreamSource src(jpeg);
    for (const uint32_t format : {uint32_t{ZIRK_COLOR_RGBA8888}, uint32_t{ZIRK_COLOR_RGB565}}) {
      DecInfo* plain = src.record(Source::Memory, format, ZIRK_OPT_THUMB_NONE);
      ASSERT_NE(plain, nullptr);
      for (const uint32_t s : c.sizes) {
        const int pw = c.w / static_cast<int>(s), ph = c.h / static_cast<int>(s);
        const Decoded whole = s < 16 ? decodeAtSampleSize(jpeg, c.w, c.h, s, format)
                                     : decodeMemory(jpeg, pw, ph, format);
        ASSERT_EQ(whole.status, Status::Ok) << s;
        const Rect rects[] = {{0, 0, pw, ph},         {1, 1, 1, 1},        {pw / 3, ph / 4, 37, 21},
                              {pw - 5, ph - 3, 9, 9}, {pw / 2, 0, 13, ph}, {0, ph / 2, pw, 5}};
        for (const Rect& r : rects) {
          const RegionResult got = decodeRect(plain, r, format, s);
          EXPECT_EQ(got.result, 1) << r << " at 1/" << s << " " << c.args.front();
          EXPECT_TRUE(got.pixels == rectOf(whole.pixels, pw, ph, r, bytesPer(format)))
              << r << " at 1/" << s << " " << c.w << " " << c.args[0] << " " << c.args.back()
              << " format " << format;
        }
      }
      EXPECT_EQ(VELMZIRK_DestroyDecInfo(plain), 1);
    }
  }
}

// Planar rectangles that are resampled in the one-sample form and start at an odd column,
// as crops and as regions from a map: the first chroma centre lies left of the decoded columns.
// They stay inside them, and a crop's Y plane is that rectangle of the whole decode's.
TEST(Crop, ResampledPlanarRectanglesAtOddColumnsStayInsideTheirRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 611, h = 409;
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(w, h, 3, 23), {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  StreamSource src(jpeg);
  DecInfo* plain = src.record(Source::Memory, ZIRK_COLOR_YUV420, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(plain, nullptr);
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_YUV420);
  ASSERT_NE(master, nullptr);
  for (const uint32_t s : {3u, 5u}) {
    const int pw = w / static_cast<int>(s), ph = h / static_cast<int>(s);
    const Decoded whole = decodeAtSampleSize(jpeg, w, h, s, ZIRK_COLOR_YUV420);
    ASSERT_EQ(whole.status, Status::Ok) << s;
    const std::vector<uint8_t> luma(whole.pixels.begin(),
                                    whole.pixels.begin() + static_cast<ptrdiff_t>(pw) * ph);
    const Rect rects[] = {
        {13, 7, 37, 21}, {1, 1, 9, 9}, {pw - 5, ph - 3, 5, 3}, {pw - 7, 3, 61, 9}};
    for (const Rect& r : rects) {
      for (DecInfo* record : {plain, master}) {
        const size_t lumaBytes = static_cast<size_t>(r.w) * r.h;
        std::vector<uint8_t> out(lumaBytes + 2 * size_t((r.w + 1) / 2) * ((r.h + 1) / 2),
                                 kUnwritten);
        ASSERT_EQ(VELMZIRK_DecodeRegion(record, out.data(), r.w, r.h, r.x, r.y,
                                        static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), s),
                  1)
            << r << " at 1/" << s;
        out.resize(lumaBytes);
        if (record == plain) {
          EXPECT_TRUE(out == rectOf(luma, pw, ph, r, 1)) << r << " at 1/" << s;
        }
      }
    }
  }
  release(master);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(plain), 1);
}

// A small picture's planar region at 1/3 that overhangs the right edge from an odd column:
// its chroma centres reach past the decoded columns on both sides.
TEST(Region, SmallPlanarRegionsOverhangingTheRightEdgeStayInsideTheirRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(40, 33, 3, 29), {"-sample", "2x2", "-quality", "60"});
  ASSERT_FALSE(jpeg.empty());
  StreamSource src(jpeg);
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_YUV420);
  ASSERT_NE(master, nullptr);
  const Rect rects[] = {{11, 6, 14, 9}, {12, 3, 14, 9}, {0, 0, 14, 9}};
  for (const uint32_t mode : {0u, 4u}) {
    master->decodeMode = mode;
    for (const Rect& r : rects) {
      std::vector<uint8_t> out(
          static_cast<size_t>(r.w) * r.h + 2 * size_t((r.w + 1) / 2) * ((r.h + 1) / 2), kUnwritten);
      EXPECT_EQ(VELMZIRK_DecodeRegion(master, out.data(), r.w, r.h, r.x, r.y,
                                      static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), 3),
                1)
          << r << " mode " << mode;
    }
  }
  release(master);
}

// A YCbCr region from the map at a sample size that is not a DCT scale takes, for picture
// pixel (x, y), the scaled sample nearest below (x, y) times the scale in 16.16 steps. A
// progressive region reads the scans of 1, 2, 4 and 8 only, and 1/8 below that.
TEST(Region, ResampledRegionsTakeTheNearestScaledSample) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int w = 611, h = 409;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-sample", "1x1"}, {"-progressive", "-sample", "1x1"}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(w, h, 3, 18), args);
    ASSERT_FALSE(jpeg.empty());
    StreamSource src(jpeg);
    DecInfo* mapped = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888);
    ASSERT_NE(mapped, nullptr);
    const bool progressive = args.front() == "-progressive";
    if (progressive) {
      for (const uint32_t s : {3u, 5u, 12u})
        EXPECT_EQ(decodeRect(mapped, {0, 0, 9, 9}, ZIRK_COLOR_RGBA8888, s).result, 0) << s;
    }
    // 1/3 and 1/5 are resampled from the decode at 1/2 and 1/4, below 1/8 from 1/8.
    const std::vector<std::pair<int, int>> sizes =
        progressive ? std::vector<std::pair<int, int>>{{16, 8}, {64, 8}}
                    : std::vector<std::pair<int, int>>{{3, 2}, {5, 4}, {16, 8}, {64, 8}};
    for (const auto& [s, scaled] : sizes) {
      const int sw = w / scaled, sh = h / scaled, pw = w / s, ph = h / s;
      const Decoded at = decodeMemory(jpeg, sw, sh, ZIRK_COLOR_RGBA8888);
      ASSERT_EQ(at.status, Status::Ok);
      const uint64_t hstep = (uint64_t{static_cast<uint32_t>(sw)} << 16) / pw;
      const uint64_t vstep = (uint64_t{static_cast<uint32_t>(sh)} << 16) / ph;
      for (const Rect& r :
           {Rect{0, 0, pw, ph}, Rect{pw / 3, ph / 5, 41, 23}, Rect{pw - 4, ph - 6, 9, 9}}) {
        const RegionResult got =
            decodeRect(mapped, r, ZIRK_COLOR_RGBA8888, static_cast<uint32_t>(s));
        EXPECT_EQ(got.result, 1) << r << " at 1/" << s;
        std::vector<uint8_t> want(static_cast<size_t>(r.w) * r.h * 4, kUnwritten);
        for (int y = 0; y < std::min(r.h, ph - r.y); ++y)
          for (int x = 0; x < std::min(r.w, pw - r.x); ++x) {
            const size_t sy = static_cast<size_t>(((r.y + y) * vstep) >> 16);
            const size_t sx = static_cast<size_t>(((r.x + x) * hstep) >> 16);
            std::copy_n(at.pixels.begin() + static_cast<ptrdiff_t>((sy * sw + sx) * 4), 4,
                        want.begin() + (static_cast<ptrdiff_t>(y) * r.w + x) * 4);
          }
        EXPECT_TRUE(got.pixels == want) << r << " at 1/" << s << " " << args.front();
      }
    }
    release(mapped);
  }
}

// Rectangles that start outside the picture or are empty decode nothing and write nothing.
TEST(Crop, RectanglesOutsideThePictureOrEmptyFail) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 11), {});
  StreamSource src(jpeg);
  DecInfo* master = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(master, nullptr);
  std::vector<uint8_t> buffer(64 * 64 * 4, kUnwritten);
  const std::vector<uint8_t> untouched = buffer;
  const struct {
    int x, y;
    uint32_t w, h;
  } cases[] = {{-1, 0, 8, 8}, {0, -1, 8, 8}, {kW, 0, 8, 8},
               {0, kH, 8, 8}, {0, 0, 0, 8},  {0, 0, 8, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(VELMZIRK_DecodeRegion(master, buffer.data(), 64, 64, c.x, c.y, c.w, c.h, 1), 0)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(buffer, untouched);
  }
  // A buffer too small for the rectangle's rows is refused.
  EXPECT_EQ(VELMZIRK_DecodeRegion(master, buffer.data(), 8, 8, 0, 0, 16, 16, 1), 0);
  EXPECT_EQ(buffer, untouched);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
}

// A half turn turns the rectangle within itself; a quarter turn takes the whole picture only.
TEST(Crop, TurnsActOnTheRectangle) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 11), {"-sample", "2x2"});
  const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
  StreamSource src(jpeg);
  DecInfo* turned =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_ROTATE_180);
  ASSERT_NE(turned, nullptr);
  for (const Rect& r : kRects) {
    const RegionResult got = decodeRect(turned, r, ZIRK_COLOR_RGBA8888);
    EXPECT_EQ(got.result, 1) << r;
    // The clipped rectangle, pixel order reversed, at the clipped width as its own pitch when
    // the rectangle is clipped across; rows beyond the clipped height stay unwritten.
    const int cw = std::min(r.w, kW - r.x), ch = std::min(r.h, kH - r.y);
    std::vector<uint8_t> want(got.pixels.size(), kUnwritten);
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        std::copy_n(whole.pixels.begin() + ((static_cast<ptrdiff_t>(r.y) + y) * kW + r.x + x) * 4,
                    4,
                    want.begin() + ((static_cast<ptrdiff_t>(ch) - 1 - y) * r.w + cw - 1 - x) * 4);
    EXPECT_TRUE(got.pixels == want) << r;
  }
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(turned), 1);

  DecInfo* quarter =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_ROTATE_90);
  ASSERT_NE(quarter, nullptr);
  EXPECT_EQ(decodeRect(quarter, {37, 21, 50, 40}, ZIRK_COLOR_RGBA8888).result, 0);
  const RegionResult all = decodeRect(quarter, {0, 0, kW, kH}, ZIRK_COLOR_RGBA8888);
  EXPECT_EQ(all.result, 1);
  const Decoded wholeTurned = decodeMemory(jpeg, kH, kW, ZIRK_COLOR_RGBA8888, ZIRK_OPT_ROTATE_90);
  ASSERT_EQ(wholeTurned.status, Status::Ok);
  EXPECT_TRUE(all.pixels == wholeTurned.pixels);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(quarter), 1);
}

// A master record with the region map built.
DecInfo* mappedMaster(StreamSource& src, Source kind, uint32_t format, uint32_t option) {
  DecInfo* master = src.record(kind, format, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP | option);
  EXPECT_NE(master, nullptr);
  if (master == nullptr) return nullptr;
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
  return master;
}

void release(DecInfo* master) {
  EXPECT_EQ(VELMZIRK_DestroyJpegInfo(master), 1);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(master), 1);
}

class RegionLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(RegionLayouts, RegionEqualsThatRectangleOfTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 12), GetParam().args);
  ASSERT_FALSE(jpeg.empty());
  const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
  ASSERT_EQ(whole.status, Status::Ok);
  StreamSource src(jpeg, 1000);
  for (const Source kind : {Source::Memory, Source::Path, Source::Callback}) {
    DecInfo* master = mappedMaster(src, kind, ZIRK_COLOR_RGBA8888);
    ASSERT_NE(master, nullptr);
    // Forwards and backwards, so that each rectangle restores positions others left behind.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < std::size(kRects); ++i) {
        const Rect& r = kRects[pass == 0 ? i : std::size(kRects) - 1 - i];
        const RegionResult got = decodeRect(master, r, ZIRK_COLOR_RGBA8888);
        EXPECT_EQ(got.result, 1) << r << " " << sourceName(kind);
        EXPECT_TRUE(got.pixels == rectOf(whole.pixels, kW, kH, r, 4))
            << r << " " << sourceName(kind);
      }
    }
    release(master);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RegionLayouts,
    ::testing::Values(Layout{"s444", {"-sample", "1x1"}}, Layout{"s422", {"-sample", "2x1"}},
                      Layout{"s420", {"-sample", "2x2"}}, Layout{"s440", {"-sample", "1x2"}},
                      Layout{"mixed", {"-sample", "2x2,1x2,1x2"}}, Layout{"gray", {"-grayscale"}},
                      Layout{"gray2x2", {"-grayscale", "-sample", "2x2"}},
                      Layout{"restart7B", {"-restart", "7B"}},
                      Layout{"restart6", {"-restart", "6", "-sample", "1x1"}},
                      Layout{"restart24", {"-restart", "24", "-sample", "1x1"}},
                      Layout{"restartRows", {"-restart", "1"}},
                      Layout{"progressive", {"-progressive"}},
                      Layout{"progressive444", {"-progressive", "-sample", "1x1"}},
                      Layout{"progressive422", {"-progressive", "-sample", "2x1"}},
                      Layout{"progressiveGray", {"-progressive", "-grayscale"}},
                      Layout{"progressiveRestart", {"-progressive", "-restart", "1"}}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// A tile reads its own rows' data and one window per MCU row, not the rows above it.
TEST(Region, TileReadsItsOwnRowsOnly) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int kBigW = 1024, kBigH = 768;
  const std::vector<uint8_t> jpeg =
      encodeWithTool(makePicture(kBigW, kBigH, 3, 13), {"-sample", "2x2", "-quality", "95"});
  StreamSource src(jpeg);
  DecInfo* master = mappedMaster(src, Source::Callback, ZIRK_COLOR_RGBA8888);
  ASSERT_NE(master, nullptr);
  const yav::jpeg::RegionMap& map = master->pJpegInfo->regionMap;
  ASSERT_EQ(map.state(), yav::jpeg::RegionMap::State::Ready);
  const Rect r{kBigW - 200, kBigH - 64, 200, 64};  // the last four MCU rows
  const uint32_t firstRow = static_cast<uint32_t>(r.y) / 16, rows = 4;
  const uint32_t c0 = static_cast<uint32_t>(r.x) / 16 / map.interval() * map.interval();
  // Bytes from each row's starting entry to the end of the row, a window for each row, and
  // the header with its window.
  uint64_t bound = map.entry(0, 0)->streamPos + 16384;
  for (uint32_t row = firstRow; row < firstRow + rows; ++row) {
    const uint32_t end = row + 1 < map.rows() ? map.entry(row + 1, 0)->streamPos : src.size();
    bound += end - map.entry(row, c0)->streamPos + 16384;
  }
  src.callback().bytesRead = 0;
  const RegionResult got = decodeRect(master, r, ZIRK_COLOR_RGBA8888);
  EXPECT_EQ(got.result, 1);
  EXPECT_LE(src.callback().bytesRead, bound);
  EXPECT_LT(src.callback().bytesRead, src.size() / 2);
  release(master);
}

// Without a finished map the rectangle entries of a record with the map option fail; without
// the option they crop.
TEST(Region, MapOptionWithoutAFinishedMapFails) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 12), {});
  StreamSource src(jpeg);
  const Rect r{37, 21, 50, 40};
  DecInfo* unmapped =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  EXPECT_EQ(decodeRect(unmapped, r, ZIRK_COLOR_RGBA8888).result, 0);
  // The child's decode names the missing map (destroying the child clears the word again).
  DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(unmapped, r.x, r.y, r.w, r.h, 1);
  ASSERT_NE(child, nullptr);
  std::vector<uint8_t> rect(static_cast<size_t>(r.w) * r.h * 4, kUnwritten);
  EXPECT_EQ(VELMZIRK_DecodeRegionBase(child, rect.data(), r.w, r.h), 0);
  EXPECT_EQ(gVELMZIRK_Error, ZIRK_ERR_INIT);
  EXPECT_EQ(rect, std::vector<uint8_t>(rect.size(), kUnwritten));
  VELMZIRK_DestroyDecInfo(child);
  release(unmapped);

  // A sequential image in one scan per component is not mapped; the failure is final.
  TempDir dir;
  const std::string scans = (dir.path() / "scans.txt").string();
  const std::string script = "0;\n1;\n2;\n";
  writeFileBytes(scans, std::vector<uint8_t>(script.begin(), script.end()));
  const std::vector<uint8_t> separate =
      encodeWithTool(makePicture(kW, kH, 3, 12), {"-scans", scans});
  ASSERT_FALSE(separate.empty());
  StreamSource psrc(separate);
  DecInfo* failed =
      psrc.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(failed), 0);
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(failed), 0);
  EXPECT_EQ(decodeRect(failed, r, ZIRK_COLOR_RGBA8888).result, 0);
  std::vector<uint8_t> all(static_cast<size_t>(kW) * kH * 4);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(failed, all.data(), kW, kH), 0);
  release(failed);

  // A pass stopped by the check hook leaves no map and no kept state; the failure is final.
  DecInfo* stopped =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  stopped->pCheckFn = [](DecInfo*, uint32_t) -> uint32_t { return 0; };
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(stopped), 0);
  EXPECT_EQ(stopped->pJpegInfo, nullptr);
  stopped->pCheckFn = nullptr;
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(stopped), 0);
  EXPECT_EQ(decodeRect(stopped, r, ZIRK_COLOR_RGBA8888).result, 0);
  release(stopped);

  // FILE streams cannot be reopened for the rectangles.
  DecInfo* file =
      src.record(Source::File, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(file), 0);
  release(file);
}

// A map that cannot be set up or built leaves ZIRK_ERR_INIT in the last-error word; what
// cannot be mapped at all (four components, a FILE stream) and a cancel leave it alone. The
// scan door answers 201 for a scan that could not be set up and 0 for a pass that failed.
TEST(Region, MapFailuresNameTheirCause) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> baseline = encodeWithTool(makePicture(kW, kH, 3, 12), {});
  const std::vector<uint8_t> progressive =
      encodeWithTool(makePicture(kW, kH, 3, 12), {"-progressive"});
  std::vector<uint8_t> extended = baseline;
  for (size_t i = 0; i + 1 < extended.size(); ++i)
    if (extended[i] == 0xFF && extended[i + 1] == 0xC0) {
      extended[i + 1] = 0xC1;
      break;
    }
  const auto cut = [](const std::vector<uint8_t>& j) {
    return std::vector<uint8_t>(j.begin(), j.begin() + static_cast<ptrdiff_t>(j.size() / 3));
  };
  // Where ImageMagick is missing, the four-component row is left out.
  const ToolResult cmyk = runTool(
      {"/usr/bin/convert", "-size", "40x24", "gradient:red-blue", "-colorspace", "CMYK", "jpg:-"});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Source kind;
    bool cancel;
    int32_t result, error;
    uint32_t scan;  // ZIRKJ_ScanImage's answer
  };
  std::vector<Case> cases = {
      {"intact", baseline, Source::Memory, false, 1, ZIRK_ERR_NONE, ZIRK_STATUS_OK},
      {"intact progressive", progressive, Source::Memory, false, 1, ZIRK_ERR_NONE, ZIRK_STATUS_OK},
      {"extended sequential frame", extended, Source::Memory, false, 0, ZIRK_ERR_INIT,
       ZIRK_STATUS_FAIL},
      {"baseline cut in its first rows", cut(baseline), Source::Memory, false, 0, ZIRK_ERR_INIT, 0},
      {"progressive cut", cut(progressive), Source::Memory, false, 0, ZIRK_ERR_INIT, 0},
      {"FILE stream", baseline, Source::File, false, 0, ZIRK_ERR_NONE, ZIRK_STATUS_FAIL},
      {"cancelled", baseline, Source::Memory, true, 0, ZIRK_ERR_NONE, ZIRK_STATUS_CANCELLED},
  };
  if (cmyk.exitCode == 0 && !cmyk.out.empty())
    cases.push_back(
        {"four components", cmyk.out, Source::Memory, false, 0, ZIRK_ERR_NONE, ZIRK_STATUS_FAIL});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamSource src(c.bytes);
    DecInfo* record =
        src.record(c.kind, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    ASSERT_NE(record, nullptr);
    if (c.cancel) storeCancel(*record, ZIRK_STATUS_CANCELLED);
    gVELMZIRK_Error = 77;
    EXPECT_EQ(VELMZIRK_ScanHuffmanInfo(record), c.result);
    EXPECT_EQ(gVELMZIRK_Error, c.error);
    release(record);
    DecInfo* scanned =
        src.record(c.kind, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    ASSERT_NE(scanned, nullptr);
    if (c.cancel) storeCancel(*scanned, ZIRK_STATUS_CANCELLED);
    EXPECT_EQ(ZIRKJ_ScanImage(scanned, nullptr, nullptr), c.scan);
    EXPECT_EQ(scanned->pJpegInfo != nullptr, c.scan == ZIRK_STATUS_OK);
    release(scanned);
  }
}

// The whole-image entry of a master with the option builds the map, then decodes the record's
// rectangle when it has one and the whole image otherwise; the rectangle is left as it was.
TEST(Region, MasterEntryBuildsTheMapThenDecodes) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 12), {"-sample", "2x2"});
  const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
  StreamSource src(jpeg);
  DecInfo* master =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  std::vector<uint8_t> all(static_cast<size_t>(kW) * kH * 4, kUnwritten);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(master, all.data(), kW, kH), 1);
  EXPECT_TRUE(all == whole.pixels);
  ASSERT_NE(master->pRegionMapReady, nullptr);
  EXPECT_EQ(*master->pRegionMapReady, 1u);
  const Rect r{17, 64, 99, 30};
  master->regionX = r.x, master->regionY = r.y;
  master->regionWidth = static_cast<uint32_t>(r.w),
  master->regionHeight = static_cast<uint32_t>(r.h);
  std::vector<uint8_t> rect(static_cast<size_t>(r.w) * r.h * 4, kUnwritten);
  EXPECT_EQ(VELMZIRK_DecodeJPEG(master, rect.data(), r.w, r.h), 1);
  EXPECT_TRUE(rect == rectOf(whole.pixels, kW, kH, r, 4));
  EXPECT_EQ(master->regionX, r.x);
  EXPECT_EQ(master->regionWidth, static_cast<uint32_t>(r.w));
  release(master);
}

// A ninth child is not registered and still decodes; a cancelled region returns 0 and leaves
// the map as good as before.
TEST(Region, ChildrenAndCancels) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 12), {"-sample", "2x1"});
  const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
  StreamSource src(jpeg);
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888);
  ASSERT_NE(master, nullptr);
  const Rect r{37, 21, 50, 40};
  DecInfo* children[ZIRK_MAX_CHILDREN] = {};
  for (DecInfo*& child : children) {
    child = VELMZIRK_CreateRegionDecoderInstance(master, r.x, r.y, r.w, r.h, 1);
    ASSERT_NE(child, nullptr);
  }
  EXPECT_EQ(master->childCount, ZIRK_MAX_CHILDREN);
  EXPECT_TRUE(decodesRectOf(master, r, whole.pixels, kW, kH));
  for (int i = 0; i < ZIRK_MAX_CHILDREN; ++i) EXPECT_EQ(master->pChildren[i], children[i]);

  std::vector<uint8_t> buffer(static_cast<size_t>(r.w) * r.h * 4, kUnwritten);
  storeCancel(*children[0], ZIRK_STATUS_CANCELLED);
  EXPECT_EQ(VELMZIRK_DecodeRegionBase(children[0], buffer.data(), r.w, r.h), 0);
  for (DecInfo* child : children) EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
  for (DecInfo* slot : master->pChildren) EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(decodesRectOf(master, r, whole.pixels, kW, kH));
  release(master);
}

// A tiny file that claims a huge picture maps with little memory: rows that begin after its
// data has run out share one row of entries.
TEST(Region, ClaimedHugePictureMapsSmall) {
  YAV_REQUIRE_TOOL("cjpeg");
  std::vector<uint8_t> jpeg = encodeWithTool(makePicture(64, 64, 3, 12), {"-sample", "2x2"});
  // The frame header's height and width, big-endian after its length and precision.
  size_t sof = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  ASSERT_NE(sof, 0u);
  for (const size_t at : {sof + 5, sof + 7}) {
    jpeg[at] = 50000 >> 8;
    jpeg[at + 1] = 50000 & 0xFF;
  }
  StreamSource src(jpeg);
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888);
  ASSERT_NE(master, nullptr);
  ASSERT_NE(master->pJpegInfo, nullptr);
  EXPECT_LT(master->pJpegInfo->regionMap.bytes(), size_t{64} << 10);
  // A rectangle deep in the missing rows decodes, as mid-grey.
  const RegionResult got = decodeRect(master, {40000, 40000, 16, 16}, ZIRK_COLOR_RGBA8888);
  EXPECT_EQ(got.result, 1);
  release(master);
}

// The preview written while scanning holds the DC of each block at 1/8 (every step-th of
// them beyond), which is the reference's 1/8 decode up to its rounding. Subsampled chroma is
// one value per block where the reference transforms it at 2 x 2: there the luma of the
// pixels is compared. The map still serves.
TEST(Region, ScanPreviewIsTheEighthScaleDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  constexpr int kPW = 413, kPH = 301;
  const struct {
    std::vector<std::string> args;
    bool lumaOnly;
    int worst;  // largest difference in any channel (or in luma)
  } cases[] = {
      {{"-grayscale"}, false, 1}, {{"-sample", "1x1"}, false, 4}, {{"-sample", "2x2"}, true, 4}};
  auto luma = [](const uint8_t* p, int step) {
    return (77 * p[0] + 150 * p[step] + 29 * p[2 * step]) >> 8;
  };
  for (const auto& k : cases) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kPW, kPH, 3, 14), k.args);
    const ToolResult eighth =
        runTool({"djpeg", "-dct", "int", "-nosmooth", "-scale", "1/8", "-pnm"}, jpeg);
    Image ref;
    ASSERT_TRUE(eighth.exitCode == 0 && parsePnm(eighth.out, ref));
    for (const uint32_t s : {8u, 16u, 32u}) {
      SCOPED_TRACE(k.args.back() + " at 1/" + std::to_string(s));
      StreamSource src(jpeg);
      DecInfo* master = src.record(Source::Memory, ZIRK_COLOR_RGBA8888,
                                   ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
      const int pw = kPW / static_cast<int>(s), ph = kPH / static_cast<int>(s);
      std::vector<uint8_t> preview(static_cast<size_t>(pw) * ph * 4 + 4, kUnwritten);
      ASSERT_EQ(VELMZIRK_ScanHuffmanInfoWithDec(master, preview.data(), s), 1);
      const int step = static_cast<int>(s) / 8;
      int worst = 0;
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          const uint8_t* want =
              &ref.pixels[(static_cast<size_t>(y * step) * ref.width + x * step) * ref.channels];
          const uint8_t* got = &preview[(static_cast<size_t>(y) * pw + x) * 4];
          if (k.lumaOnly) {
            worst = std::max(worst, std::abs(luma(got, 1) - luma(want, 1)));
            continue;
          }
          for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(got[c] - want[ref.channels == 1 ? 0 : c]));
        }
      EXPECT_LE(worst, k.worst);
      EXPECT_EQ(preview[static_cast<size_t>(pw) * ph * 4], kUnwritten);
      EXPECT_EQ(master->previewSample, 0u);
      const Rect r{100, 40, 50, 30};
      const Decoded whole = decodeMemory(jpeg, kPW, kPH, ZIRK_COLOR_RGBA8888);
      EXPECT_TRUE(decodesRectOf(master, r, whole.pixels, kPW, kPH));
      release(master);
    }
  }
}

// The set-up doors give a child a region state over its master's maps; releasing it leaves
// the maps as they were.
TEST(Region, RegionStatesThroughTheSetUpDoors) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args :
       {std::vector<std::string>{"-sample", "2x2"}, std::vector<std::string>{"-progressive"}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 15), args);
    const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
    StreamSource src(jpeg);
    const Rect r{33, 50, 70, 41};
    DecInfo* plain =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    plain->regionMode = 1;
    ZIRKJ_StreamBuffer unmappedWindow{plain->pIO, 0, src.size(), 0, 0, nullptr};
    std::vector<uint8_t> out(static_cast<size_t>(r.w) * r.h * 4, kUnwritten);
    ZIRKJ_OutputRequest request{0, 0, out.data(), r.w, r.h};
    EXPECT_EQ(ZIRKJ_GetJpegRegionInfo(plain, &unmappedWindow, &request), nullptr);
    release(plain);

    DecInfo* master =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    EXPECT_EQ(ZIRKJ_ScanImage(master, nullptr, nullptr), uint32_t{ZIRK_STATUS_OK});
    DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(master, r.x, r.y, r.w, r.h, 1);
    ASSERT_NE(child, nullptr);
    ZIRKJ_StreamBuffer window{child->pIO, 0, src.size(), 0, 0, nullptr};
    for (int round = 0; round < 2; ++round) {
      std::fill(out.begin(), out.end(), kUnwritten);
      ZIRKJ_DecoderInfo* state = ZIRKJ_GetJpegRegionInfo(child, &window, &request);
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(jpeg::runDecode(*state), Status::Ok);
      EXPECT_TRUE(out == rectOf(whole.pixels, kW, kH, r, 4)) << args.back();
      ZIRKJ_RegionDeleteDecoderInfo(state);
      jpeg::destroyState(state);
    }
    child->pJpegInfo = nullptr;
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
    release(master);
  }
}

// A baseline region state reads its master's tables and holds none of its own, whatever the
// colour layout and chroma range; a progressive one owns its tables. A cancelled, a finished and
// a released region state leave the master able to decode the rectangle again.
TEST(Region, BaselineRegionStatesBorrowTheMastersTables) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    std::vector<std::string> args;
    uint32_t option;
    bool borrows;
  };
  const Case cases[] = {{{"-sample", "2x2", "-restart", "3"}, 0, true},
                        {{"-sample", "1x1"}, ZIRK_OPT_NARROW_RANGE, true},
                        {{"-grayscale"}, 0, true},
                        {{"-progressive"}, 0, false}};
  const Rect r{33, 50, 70, 41};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 15), c.args);
    ASSERT_FALSE(jpeg.empty());
    const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888, c.option);
    ASSERT_EQ(whole.status, Status::Ok);
    const std::vector<uint8_t> want = rectOf(whole.pixels, kW, kH, r, 4);
    StreamSource src(jpeg);
    DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888, c.option);
    ASSERT_NE(master, nullptr);
    const ZIRKJ_DecoderInfo* kept = master->pJpegInfo;
    ASSERT_NE(kept, nullptr);
    DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(master, r.x, r.y, r.w, r.h, 1);
    ASSERT_NE(child, nullptr);
    ZIRKJ_StreamBuffer window{child->pIO, 0, src.size(), 0, 0, nullptr};
    std::vector<uint8_t> out(want.size(), kUnwritten);
    ZIRKJ_OutputRequest request{0, 0, out.data(), r.w, r.h};
    for (const bool cancel : {true, false}) {
      std::fill(out.begin(), out.end(), kUnwritten);
      ZIRKJ_DecoderInfo* state = ZIRKJ_GetJpegRegionInfo(child, &window, &request);
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(state->pTableMaster, c.borrows ? kept : nullptr);
      if (c.borrows) {
        for (int t = 0; t < 4; ++t) {
          EXPECT_TRUE(state->quantStore[t].empty());
          EXPECT_TRUE(state->skipStore[t].empty());
          EXPECT_TRUE(state->wideSkipStore[t].empty());
          EXPECT_EQ(state->pQuantTbl[t], kept->pQuantTbl[t]);
          EXPECT_EQ(state->pDcHuffTbl[t], kept->pDcHuffTbl[t]);
          EXPECT_EQ(state->pAcHuffTbl[t], kept->pAcHuffTbl[t]);
        }
        EXPECT_EQ(state->huffTblCount, 0u);
        EXPECT_TRUE(state->huffTblPool[0].empty());
        EXPECT_EQ(state->derivedLogCount, 0u);
        EXPECT_TRUE(state->rangeStore.empty());
        EXPECT_TRUE(state->narrowRangeStore.empty());
        EXPECT_EQ(state->pRangeLimit, kept->rangeStore.data() + 256);
        EXPECT_EQ(state->pRangeLimitChroma != state->pRangeLimit,
                  (c.option & ZIRK_OPT_NARROW_RANGE) != 0 && c.args.front() != "-grayscale");
        for (uint32_t b = 0; b < state->blocksInMcu; ++b) {
          EXPECT_EQ(state->huffStore.pBlkDcDerived[b], kept->huffStore.pBlkDcDerived[b]);
          EXPECT_EQ(state->huffStore.pBlkAcDerived[b], kept->huffStore.pBlkAcDerived[b]);
          EXPECT_EQ(state->huffStore.pBlkAcSkip[b], kept->huffStore.pBlkAcSkip[b]);
          EXPECT_EQ(state->pBlkAcWideSkip[b], kept->pBlkAcWideSkip[b]);
          EXPECT_NE(state->pBlkAcWideSkip[b], nullptr);
        }
      }
      storeCancel(*child, cancel ? ZIRK_STATUS_CANCELLED : 0);
      EXPECT_EQ(jpeg::runDecode(*state), cancel ? Status::Cancelled : Status::Ok);
      if (!cancel) {
        EXPECT_TRUE(out == want);
      }
      storeCancel(*child, 0);
      ZIRKJ_RegionDeleteDecoderInfo(state);
      jpeg::destroyState(state);
    }
    child->pJpegInfo = nullptr;
    EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
    const RegionResult again = decodeRect(master, r, ZIRK_COLOR_RGBA8888);
    EXPECT_EQ(again.result, 1);
    EXPECT_TRUE(again.pixels == want);
    release(master);
  }
}

// The map-building doors write the preview of the record's preview sample size into the buffer
// they are given, as the preview entry does, and map the image all the same.
TEST(RegionMap, TheMapDoorsWriteThePreviewIntoTheirBuffer) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 17), {"-sample", "2x2"});
  StreamSource src(jpeg);
  constexpr uint32_t kSample = 16;
  const size_t bytes = size_t{kW / kSample} * (kH / kSample) * 4;
  DecInfo* viaEntry =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  std::vector<uint8_t> want(bytes, kUnwritten);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfoWithDec(viaEntry, want.data(), kSample), 1);
  ASSERT_NE(want, std::vector<uint8_t>(bytes, kUnwritten));
  release(viaEntry);
  for (int door = 0; door < 3; ++door) {
    SCOPED_TRACE(door);
    DecInfo* record =
        src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
    record->previewSample = kSample;
    std::vector<uint8_t> got(bytes, kUnwritten);
    ZIRKJ_StreamBuffer window{record->pIO, 0, src.size(), 0, 0, nullptr};
    ZIRKJ_OutputRequest request{0, 0, got.data(), kW / static_cast<int32_t>(kSample),
                                kH / static_cast<int32_t>(kSample)};
    const int32_t result =
        door == 0   ? ZIRKJ_CreateRegionMap(record, got.data())
        : door == 1 ? ZIRKJ_ScanJPEG4Region(record, got.data(), kW, kH)
                    : (ZIRKJ_ScanImage(record, &window, &request) == ZIRK_STATUS_OK ? 1 : 0);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(got == want);
    record->previewSample = 0;
    ASSERT_NE(record->pJpegInfo, nullptr);
    const Rect r{37, 21, 50, 40};
    if (door == 0) {
      const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
      EXPECT_TRUE(decodesRectOf(record, r, whole.pixels, kW, kH));
    }
    release(record);
  }
}

// A child over a source the caller gives, FILE streams included (which a child of the master's
// own stream cannot reopen), decodes the rectangle that a child over the master's stream does.
TEST(Region, ChildrenOverAGivenSourceDecodeTheRectangle) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 18), {"-sample", "2x2"});
  StreamSource src(jpeg);
  DecInfo* master =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfo(master), 1);
  const Rect r{37, 21, 50, 40};
  const RegionResult want = decodeRect(master, r, ZIRK_COLOR_RGBA8888);
  ASSERT_EQ(want.result, 1);
  for (const Source kind : {Source::Memory, Source::Path, Source::File}) {
    SCOPED_TRACE(sourceName(kind));
    const std::string path = src.path();
    void* source = kind == Source::Memory ? const_cast<uint8_t*>(src.bytes().data())
                   : kind == Source::Path ? const_cast<char*>(path.c_str())
                                          : static_cast<void*>(src.file());
    const uint32_t code = kind == Source::Memory ? ZIRK_IO_MEMORY
                          : kind == Source::Path ? ZIRK_IO_PATH
                                                 : ZIRK_IO_FILE;
    DecInfo* child = ZIRKJ_CreateTemporaryDecInfoWithIIO(master, code, source, src.size());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->regionMode, 1u);
    child->regionX = r.x, child->regionY = r.y;
    child->regionWidth = static_cast<uint32_t>(r.w),
    child->regionHeight = static_cast<uint32_t>(r.h);
    child->sampleSize = 1;
    std::vector<uint8_t> got(want.pixels.size(), kUnwritten);
    EXPECT_EQ(VELMZIRK_DecodeRegionBase(child, got.data(), r.w, r.h), 1);
    EXPECT_TRUE(got == want.pixels);
    VELMZIRK_DestroyDecInfo(child);
  }
  release(master);
}

// The MCU decoders of a region state restore each entry column's position from the map, so
// an MCU of any row decodes alike however often it is asked for; the reduced ones keep a part
// of what the full one gives.
TEST(Region, MapMcuDecodersRestoreAndKeepTheirCoefficients) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 19), {"-sample", "2x2"});
  StreamSource src(jpeg);
  DecInfo* master =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  ASSERT_EQ(ZIRKJ_ScanImage(master, nullptr, nullptr), uint32_t{ZIRK_STATUS_OK});
  DecInfo* child = VELMZIRK_CreateRegionDecoderInstance(master, 0, 0, kW, kH, 1);
  ASSERT_NE(child, nullptr);
  ZIRKJ_StreamBuffer window{child->pIO, 0, src.size(), 0, 0, nullptr};
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 4, kUnwritten);
  ZIRKJ_OutputRequest request{0, 0, out.data(), kW, kH};
  ZIRKJ_DecoderInfo* state = ZIRKJ_GetJpegRegionInfo(child, &window, &request);
  ASSERT_NE(state, nullptr);
  using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);
  const Door doors[] = {ZIRKJ_DecodeMcu_2to1Region, ZIRKJ_DecodeMcu_4to1Region,
                        ZIRKJ_DecodeMcu_8to1Region};
  auto decodeAt = [&](Door door, uint32_t row, std::vector<int16_t>& coef) {
    coef.assign(64 * static_cast<size_t>(jpeg::kMaxBlocksInMcu), 0);
    int16_t* blocks[jpeg::kMaxBlocksInMcu];
    for (int b = 0; b < jpeg::kMaxBlocksInMcu; ++b) blocks[b] = coef.data() + 64 * b;
    state->iMcuRow = row;
    state->mcuRowInIMcu = 0;
    state->mcuCol = 0;
    return door(state, blocks);
  };
  for (const uint32_t row : {3u, 0u, 7u}) {
    std::vector<int16_t> full, again, reduced;
    ASSERT_EQ(decodeAt(ZIRKJ_DecodeMcuRegion, row, full), 1u) << row;
    ASSERT_EQ(decodeAt(ZIRKJ_DecodeMcuRegion, row, again), 1u) << row;
    EXPECT_EQ(full, again) << row;
    for (const Door door : doors) {
      ASSERT_EQ(decodeAt(door, row, reduced), 1u) << row;
      for (size_t i = 0; i < full.size(); ++i) {
        if (i % 64 == 0 || reduced[i] != 0) {
          EXPECT_EQ(reduced[i], full[i]) << row << " at " << i;
        }
      }
    }
  }
  // Without a map there is no position to restore.
  const auto* map = state->pRegionMap;
  state->pRegionMap = nullptr;
  std::vector<int16_t> none;
  EXPECT_EQ(decodeAt(ZIRKJ_DecodeMcu_4to1Region, 1, none), 0u);
  state->pRegionMap = map;
  ZIRKJ_RegionDeleteDecoderInfo(state);
  jpeg::destroyState(state);
  child->pJpegInfo = nullptr;
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(child), 1);
  release(master);
}

// A progressive MCU restored from its entry equals the one reached by decoding every MCU
// before it in the row from the row's first entry; a finished map takes no more entries.
TEST(Region, ProgressiveMapMcuDecodersRestoreEntries) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(611, 64, 3, 20), {"-progressive"});
  StreamSource src(jpeg);
  DecInfo* master = mappedMaster(src, Source::Memory, ZIRK_COLOR_RGBA8888);
  ASSERT_NE(master, nullptr);
  ZIRKJ_DecoderInfo* kept = master->pJpegInfo;
  ASSERT_NE(kept, nullptr);
  ASSERT_GE(kept->scanCount, 1u);
  ASSERT_TRUE(kept->scans[0].Ss == 0 && kept->scans[0].compsInScan == 3);
  jpeg::selectScan(*kept, kept->scans[0]);
  kept->scanMapNumber = 0;
  const uint32_t interval = kept->scanMaps[0].interval();
  ASSERT_LT(interval, 39u);
  using Door = uint32_t (*)(ZIRKJ_DecoderInfo*, int16_t**);
  auto decodeAt = [&](Door door, uint32_t row, uint32_t col, std::vector<int16_t>& coef) {
    coef.assign(64 * static_cast<size_t>(jpeg::kMaxBlocksInMcu), 0);
    int16_t* blocks[jpeg::kMaxBlocksInMcu];
    for (int b = 0; b < jpeg::kMaxBlocksInMcu; ++b) blocks[b] = coef.data() + 64 * b;
    kept->iMcuRow = row;
    kept->mcuCol = col;
    return door(kept, blocks);
  };
  for (const uint32_t row : {2u, 0u, 3u}) {
    std::vector<int16_t> walked, restored;
    for (uint32_t x = 0; x <= interval; ++x)
      ASSERT_EQ(
          decodeAt(x == 0 ? ZIRKJ_ProgDecodeMcu_DCRegion : ZIRKJ_ProgDecodeMcu_DC, row, x, walked),
          1u)
          << row << " " << x;
    ASSERT_EQ(decodeAt(ZIRKJ_ProgDecodeMcu_DCRegion, row, interval, restored), 1u) << row;
    EXPECT_EQ(walked, restored) << row;
  }
  std::vector<int16_t> none;
  EXPECT_EQ(decodeAt(ZIRKJ_ProgDecodeMcu_DCScan, 1, 0, none), 0u);
  EXPECT_EQ(decodeAt(ZIRKJ_ProgDecodeMcu_DCRegion, 4, 0, none), 0u);  // past the last row
  release(master);
}

// Cut and damaged files never crash, read out of bounds or leak: crops, map passes and the
// regions of whatever map was built.
TEST(Region, CutAndDamagedFilesStayClean) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const auto& args : {std::vector<std::string>{"-sample", "2x2", "-restart", "1"},
                           std::vector<std::string>{"-progressive"}}) {
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 17), args);
    std::vector<std::vector<uint8_t>> variants;
    for (const size_t cut : {size_t{700}, jpeg.size() / 3, jpeg.size() - 40})
      variants.emplace_back(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(cut));
    for (const size_t at : {jpeg.size() / 4, jpeg.size() / 2, jpeg.size() - 100}) {
      std::vector<uint8_t> damaged = jpeg;
      for (size_t i = at; i < at + 24 && i < damaged.size(); ++i) damaged[i] ^= 0x5A;
      variants.push_back(damaged);
    }
    for (const std::vector<uint8_t>& bytes : variants) {
      StreamSource src(bytes);
      for (const uint32_t option : {0u, uint32_t{ZIRK_OPT_REGION_MAP}}) {
        DecInfo* master =
            src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | option);
        ASSERT_NE(master, nullptr);
        if (option != 0) (void)VELMZIRK_ScanHuffmanInfo(master);
        for (const Rect& r : {Rect{0, 0, kW, kH}, Rect{90, 70, 60, 61}, Rect{kW - 5, kH - 5, 9, 9}})
          (void)decodeRect(master, r, ZIRK_COLOR_RGBA8888);
        release(master);
      }
    }
  }
}

// Other sample sizes, and progressive images, decode the preview first and scan after.
TEST(Region, OtherPreviewsDecodeFirst) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 12), {"-progressive"});
  const Decoded whole = decodeMemory(jpeg, kW, kH, ZIRK_COLOR_RGBA8888);
  StreamSource src(jpeg);
  DecInfo* master =
      src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP);
  std::vector<uint8_t> preview(static_cast<size_t>(kW) * kH * 4, kUnwritten);
  ASSERT_EQ(VELMZIRK_ScanHuffmanInfoWithDec(master, preview.data(), 1), 1);
  EXPECT_TRUE(preview == whole.pixels);
  EXPECT_EQ(master->option, uint32_t{ZIRK_OPT_THUMB_NONE | ZIRK_OPT_REGION_MAP});
  const Rect r{17, 64, 99, 30};
  EXPECT_TRUE(decodesRectOf(master, r, whole.pixels, kW, kH));
  EXPECT_EQ(VELMZIRK_ScanHuffmanInfoWithDec(master, preview.data(), 1), 0);  // mapped already
  release(master);
}

}  // namespace
}  // namespace yav::test
