// Crops: a rectangle of the picture, stored from the buffer's start with the rectangle's width
// as pitch, equals that rectangle of the whole decode, and nothing else is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "jpeg_test_util.h"
#include "support/stream_sources.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Encodes a generated picture with cjpeg in many layouts, decodes it whole, and checks that region
// decodes give the matching part of that whole decode. The expected buffer is cut from the whole
// decode by rectOf, or built in reverse pixel order for the half turn, and decodeRect makes the
// actual one. Both start filled with the same marker byte, so a single comparison covers the
// decoded pixels and the bytes that must stay untouched. Each record is reused for several
// rectangles and destroyed after the last one, so state left behind by one decode can show up in
// the next.
constexpr int kW = 203, kH = 131;
// Fill value of the buffers before a decode; a byte that still holds it is taken as not written.
constexpr uint8_t kUnwritten = 0xEE;

struct Rect {
  int x, y, w, h;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// Only for packed formats: codes 0 and 9 take two bytes per pixel and any other code is counted as
// four, which does not fit planar output.
int bytesPer(uint32_t format) { return format == 0 || format == 9 ? 2 : 4; }

// The rectangle of a whole decode, clipped to the picture, at pitch r.w; the rest unwritten.
std::vector<uint8_t> rectOf(const std::vector<uint8_t>& whole, int width, int height, Rect r,
                            int bpp) {
  // The rectangle must start inside the picture, or the clipped sizes below are not positive.
  // {180, 100, 40, 50} in a 203x131 picture clips to 23x31: columns 23 to 39 of each row and rows
  // 31 to 49 keep the marker.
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
  // The buffer ends with the rectangle's last pixel, so a write past it leaves the vector, where
  // AddressSanitizer can catch it.
  RegionResult out;
  out.pixels.assign(static_cast<size_t>(r.w) * r.h * bytesPer(format), kUnwritten);
  out.result =
      VELMZIRK_DecodeRegion(master, out.pixels.data(), r.w, r.h, r.x, r.y,
                            static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h), sampleSize);
  return out;
}

// The picture's sides are not multiples of 8, so its last blocks are partial. The list has the
// whole picture, its first and last pixel, starts off the block grid, a rectangle on the 16-pixel
// grid, thin and tall ones, and {180, 100, 40, 50}, the only one that runs over the right and
// bottom edges.
const Rect kRects[] = {
    {0, 0, kW, kH},     {0, 0, 1, 1},    {37, 21, 50, 40}, {kW - 1, kH - 1, 1, 1}, {17, 64, 99, 30},
    {180, 100, 40, 50}, {5, 113, 7, 18}, {96, 32, 16, 16}, {1, 1, 201, 3},         {64, 0, 77, kH}};

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores; args go to cjpeg.
struct Layout {
  const char* name;
  std::vector<std::string> args;
};

class CropLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(CropLayouts, CropEqualsThatRectangleOfTheWholeDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 11), GetParam().args);
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t format : {uint32_t{ZIRK_COLOR_RGBA8888}, uint32_t{ZIRK_COLOR_RGB565}}) {
    // Crops are held against the decoder's own whole decode in the same format, so they must match
    // byte for byte with no tolerance.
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

// Without -sample, cjpeg halves the chroma of colour pictures both ways. A restart value with B
// counts MCUs, one without it counts MCU rows. At 16 pixels per MCU this picture has 13 per row,
// so 7B puts restarts before MCU 7 and MCU 14, inside rows 0 and 1, and crops can start in the
// middle of an interval.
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

// Rectangles that start outside the picture or are empty decode nothing and write nothing.
TEST(Crop, RectanglesOutsideThePictureOrEmptyFail) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 11), {});
  StreamSource src(jpeg);
  DecInfo* master = src.record(Source::Memory, ZIRK_COLOR_RGBA8888, ZIRK_OPT_THUMB_NONE);
  ASSERT_NE(master, nullptr);
  std::vector<uint8_t> buffer(64 * 64 * 4, kUnwritten);
  const std::vector<uint8_t> untouched = buffer;
  // The offsets are signed so that they can be negative. The size kW or kH used as an offset is
  // the first position outside the picture. All the sizes fit the 64x64 buffer, so the rectangle
  // alone causes the refusal.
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
  // The memory still holds 64x64 pixels although the call was told 8x8, so rows written in spite
  // of the refusal would show up here.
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
    // Rows keep a step of r.w. {180, 100, 40, 50} clips to 23x31, so picture pixel (180, 100)
    // lands in row 30, column 22, at index 30 * 40 + 22 = 1222.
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
  // The rectangle is given in unturned picture coordinates, on the record that has just refused a
  // partial one.
  const RegionResult all = decodeRect(quarter, {0, 0, kW, kH}, ZIRK_COLOR_RGBA8888);
  EXPECT_EQ(all.result, 1);
  // The whole decode is asked for the turned size, 131 wide and 203 high. Both buffers hold 106372
  // bytes, so they can be compared directly.
  const Decoded wholeTurned = decodeMemory(jpeg, kH, kW, ZIRK_COLOR_RGBA8888, ZIRK_OPT_ROTATE_90);
  ASSERT_EQ(wholeTurned.status, Status::Ok);
  EXPECT_TRUE(all.pixels == wholeTurned.pixels);
  EXPECT_EQ(VELMZIRK_DestroyDecInfo(quarter), 1);
}

}  // namespace
}  // namespace yav::test
