// The whole, iterative and two-step entry points: stream kinds, bands, resampling, rotation
// and the life of the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

struct Fixture {
  const char* name;
  BmpSpec spec;
};

// Both the ImageMagick test and the stream test walk this list, so a layout added here is checked
// twice. A new 16-bit layout must suit the field widths assumed in the first.
std::vector<Fixture> fixtures() {
  BmpSpec core = specOf(13, 7, 8, false, 3);
  core.core = true;
  BmpSpec wide = specOf(11, 5, 4, false, 4);
  wide.headerSize = 56;
  // Pixels that begin inside the first 54 bytes.
  BmpSpec core24 = specOf(4, 6, 24, false, 6);
  // With a 14-byte file header, a 12-byte core header and no palette, the rows start at byte 26. A
  // reader that takes 54 bytes at once has then already consumed pixel data.
  core24.core = true;
  BmpSpec rgb555 = specOf(9, 6, 16, true, 5);
  rgb555.compression = 0;
  rgb555.masks.clear();
  return {{"bits1", specOf(19, 9, 1, false)},
          {"bits4", specOf(18, 11, 4, true)},
          {"bits8", specOf(17, 10, 8, false)},
          {"bits16", specOf(15, 8, 16, false)},
          {"bits24", specOf(21, 12, 24, true)},
          {"bits32", specOf(14, 9, 32, false)},
          {"core8", core},
          {"header56", wide},
          {"core24", core24},
          {"rgb555", rgb555}};
}

// Ties the written files to an independent decoder. Tests that compare one entry point with
// another show agreement alone, so they lean on this one for the right picture.
TEST(BmpFixtures, WrittenFilesEqualImageMagick) {
  YAV_REQUIRE_MAGICK();
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    StreamSource src(makeBmp(f.spec));
    const auto expected = magickPixels(src.path(), false);
    ASSERT_TRUE(expected.has_value());
    Decoded d = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, f.spec.width, f.spec.height);
    ASSERT_EQ(d.result, 1);
    std::vector<uint8_t> want = *expected;
    if (f.spec.bits == 16) {
      // ImageMagick scales the fields; the decoder widens them with zero low bits.
      const int bits[3] = {5, f.spec.compression == 3 ? 6 : 5, 5};
      // Bytes run R, G, B, so i % 3 picks the channel. A full five-bit field is 255 from
      // ImageMagick and 31 << 3 = 248 from the decoder; masking 255 with 0xFF << 3 gives 248 as
      // well. Six-bit green keeps 0xFC.
      for (size_t i = 0; i < want.size(); ++i)
        want[i] = static_cast<uint8_t>(want[i] & (0xFF << (8 - bits[i % 3])));
    }
    EXPECT_EQ(d.pixels, want);
  }
}

TEST(BmpEntries, EveryStreamKindGivesTheSameBytes) {
  for (const Fixture& f : fixtures()) {
    const auto bytes = makeBmp(f.spec);
    // A chunk of 7 bytes is shorter than the 14-byte file header, so data handed out that way
    // splits headers, palette entries and rows at odd places.
    for (uint32_t chunk : {16384u, 7u}) {
      StreamSource src(bytes, chunk);
      const int32_t w = f.spec.width, h = f.spec.height;
      for (const auto& size : {std::pair{w, h}, std::pair{w / 2 + 1, h / 2 + 1}}) {
        SCOPED_TRACE(std::string(f.name) + " chunk " + std::to_string(chunk) + " at " +
                     std::to_string(size.first) + "x" + std::to_string(size.second));
        const Decoded ref =
            decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGBA8888, size.first, size.second);
        ASSERT_EQ(ref.result, 1);
        for (Source kind : kAllSources) {
          SCOPED_TRACE(sourceName(kind));
          const Decoded whole =
              decodeWhole(src, kind, ZIRK_FORMAT_RGBA8888, size.first, size.second);
          EXPECT_EQ(whole.result, 1);
          EXPECT_EQ(whole.pixels, ref.pixels);
          const Decoded two =
              decodeTwoStep(src, kind, ZIRK_FORMAT_RGBA8888, size.first, size.second);
          EXPECT_EQ(two.result, 1);
          EXPECT_EQ(two.pixels, ref.pixels);
        }
      }
    }
  }
}

// The parser has already read from the stream, so each entry must go back to the first byte itself
// or it would take later bytes for the header.
TEST(BmpEntries, DetectionThenDecodeReadsFromTheStart) {
  const BmpSpec s = specOf(33, 21, 8, false, 2);
  StreamSource src(makeBmp(s), 11);
  const Decoded ref = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 33, 21);
  for (Source kind : kAllSources) {
    SCOPED_TRACE(sourceName(kind));
    for (int entry = 0; entry < 3; ++entry) {
      Record rec(src, kind, ZIRK_FORMAT_RGB888);
      VELMZIRK_ImageInfo info;
      ASSERT_EQ(VELMZIRK_Parser(rec.get(), &info), uint32_t{ZIRK_IMAGE_BMP});
      EXPECT_EQ(rec->width, 33u);
      EXPECT_EQ(rec->height, 21u);
      auto out = outBuffer(33, 21, ZIRK_FORMAT_RGB888);
      int32_t r = 0;
      if (entry == 0) r = VELMZIRKI_DecodeBMP(rec.get(), out.data(), 33, 21);
      // 21 rows fit in one band of 100, so a single call finishes the image and gives 1, like the
      // other entries.
      if (entry == 1) r = VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 33, 21);
      if (entry == 2 && VELMZIRKI_PreInitBMP(rec.get(), 1) == 1)
        r = VELMZIRKI_DecodeBMPSKIA(rec.get(), out.data(), 33, 21);
      EXPECT_EQ(r, 1) << entry;
      EXPECT_EQ(out, ref.pixels) << entry;
    }
  }
}

TEST(BmpEntries, IterativeBandsEqualTheWholeImage) {
  struct Case {
    bool topDown;
    int32_t outW, outH;
    uint32_t option;
  };
  // One to one for either storage; resampled for top-down files, whose bands sample the
  // same rows as one whole pass. 480 to 360 rows takes bands of 100 across uneven steps.
  const Case cases[] = {{false, 64, 250, 0},
                        {true, 64, 250, 0},
                        {true, 48, 187, ZIRK_OPT_FIT_EXACT},
                        {true, 17, 360, ZIRK_OPT_FIT_EXACT},
                        {true, 90, 400, ZIRK_OPT_FIT_EXACT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH) +
                 (c.topDown ? " top-down" : " bottom-up"));
    BmpSpec s = specOf(64, c.outH == 360 ? 480 : 250, 24, c.topDown, 9);
    StreamSource src(makeBmp(s));
    for (Source kind : kAllSources) {
      SCOPED_TRACE(sourceName(kind));
      const Decoded whole = decodeWhole(src, kind, ZIRK_FORMAT_RGB565, c.outW, c.outH, c.option);
      ASSERT_EQ(whole.result, 1);
      // The bands add up to 460 rows, enough for the tallest output of 400, and their seams fall
      // elsewhere than those of the fixed bands below.
      const Decoded bands =
          decodeIter(src, kind, ZIRK_FORMAT_RGB565, c.outW, c.outH, {10, 50, 200, 200}, c.option);
      EXPECT_EQ(bands.result, 1);
      EXPECT_EQ(bands.pixels, whole.pixels);
      Record rec(src, kind, ZIRK_FORMAT_RGB565, c.option);
      auto out = outBuffer(c.outW, c.outH, ZIRK_FORMAT_RGB565);
      std::vector<int32_t> results;
      // The tallest output needs four calls, so six bound the loop if the iterator never reports
      // its end.
      for (int i = 0; i < 6; ++i) {
        results.push_back(VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), c.outW, c.outH));
        if (results.back() != ZIRK_ITER_MORE) break;
      }
      // One ZIRK_ITER_MORE for each band but the last, with the band count rounded up. 250 rows
      // give (250 + 99) / 100 = 3 calls: more, more, done. 400 rows give exactly 4, so a full last
      // band must itself report the end, with no empty call after it.
      std::vector<int32_t> want(static_cast<size_t>((c.outH + 99) / 100) - 1, ZIRK_ITER_MORE);
      want.push_back(ZIRK_ITER_DONE);
      EXPECT_EQ(results, want);
      EXPECT_EQ(out, whole.pixels);
      EXPECT_EQ(rec->pDecodeState, nullptr);
    }
  }
}

TEST(BmpEntries, AbortThenIterateStartsAgainAtTheTop) {
  // 230 rows take three bands, so the first call is sure to leave a decode under way to abort.
  StreamSource src(makeBmp(specOf(20, 230, 8, false)));
  const Decoded whole = decodeWhole(src, Source::Path, ZIRK_FORMAT_RGB888, 20, 230);
  Record rec(src, Source::Path, ZIRK_FORMAT_RGB888);
  auto out = outBuffer(20, 230, ZIRK_FORMAT_RGB888);
  ASSERT_EQ(VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 20, 230), ZIRK_ITER_MORE);
  EXPECT_EQ(VELMZIRKI_AbortBMPIter(rec.get()), 1);
  EXPECT_EQ(rec->pDecodeState, nullptr);
  // Refilled with the marker, so rows written before the abort cannot pass for rows of the second
  // run.
  out = outBuffer(20, 230, ZIRK_FORMAT_RGB888);
  int32_t r = ZIRK_ITER_MORE;
  while (r == ZIRK_ITER_MORE) r = VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), 20, 230);
  EXPECT_EQ(r, ZIRK_ITER_DONE);
  EXPECT_EQ(out, whole.pixels);
}

// Channels of pixel (x, y) of a fixture, as the decoder reads them.
Rgb sourcePixel(const BmpSpec& s, uint32_t x, uint32_t y) {
  // Pixels lie top row first as 0xRRGGBB, which holds for the 24- and 32-bit specs used here; in a
  // palette spec the same field holds indexes.
  const uint32_t p = s.pixels[size_t{y} * s.width + x];
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

// Output pixel (k, j) is the truncated mean of the samples at rows floor((k H + H/4) / SH)
// and floor((k H + 3H/4) / SH) and the matching columns.
std::vector<uint8_t> closedFormResample(const BmpSpec& s, uint32_t SW, uint32_t SH) {
  const uint64_t W = s.width, H = s.height;
  std::vector<uint8_t> out;
  for (uint32_t k = 0; k < SH; ++k) {
    // With H = 30 and SH = 7, row k = 1 samples (30 + 7) / 7 = 5 and (30 + 22) / 7 = 7. Stretching
    // 2 rows to 4 makes both samples the same row, so each source row appears twice. The offsets
    // stay below H, so no sample falls past the last row.
    const uint32_t ys[2] = {static_cast<uint32_t>((k * H + (H >> 2)) / SH),
                            static_cast<uint32_t>((k * H + ((3 * H) >> 2)) / SH)};
    for (uint32_t j = 0; j < SW; ++j) {
      const uint32_t xs[2] = {static_cast<uint32_t>((j * W + (W >> 2)) / SW),
                              static_cast<uint32_t>((j * W + ((3 * W) >> 2)) / SW)};
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t y : ys)
        for (uint32_t x : xs) {
          const Rgb p = sourcePixel(s, x, y);
          // The 32-bit path cuts each sample before adding: four samples of 255 give 4 * 63 = 252,
          // where the 24-bit path gives 1020 / 4 = 255. So even the 37x23 case, kept at its own
          // size, is expected to lose the two low bits.
          if (s.bits == 32) {
            sum[0] += p.r >> 2;
            sum[1] += p.g >> 2;
            sum[2] += p.b >> 2;
          } else {
            sum[0] += p.r;
            sum[1] += p.g;
            sum[2] += p.b;
          }
        }
      for (uint32_t c : sum) out.push_back(static_cast<uint8_t>(s.bits == 32 ? c : c / 4));
    }
  }
  return out;
}

TEST(BmpEntries, TopDownResamplingEqualsTheClosedForm) {
  struct Case {
    int32_t w, h, outW, outH;
    uint16_t bits;
    uint32_t option;
  };
  const Case cases[] = {{40, 30, 13, 7, 24, ZIRK_OPT_FIT_EXACT},
                        {2, 2, 4, 4, 24, ZIRK_OPT_FIT_EXACT},
                        {6, 5, 4, 5, 24, ZIRK_OPT_FIT_EXACT},
                        {37, 23, 37, 23, 32, ZIRK_OPT_FIT_EXACT},
                        {101, 60, 50, 50, 32, 0},
                        {100, 41, 33, 90, 24, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.outW) +
                 "x" + std::to_string(c.outH));
    const BmpSpec s = specOf(c.w, c.h, c.bits, true, 11);
    StreamSource src(makeBmp(s));
    Record rec(src, Source::Memory, ZIRK_FORMAT_RGB888, c.option);
    auto out = outBuffer(c.outW, c.outH, ZIRK_FORMAT_RGB888);
    ASSERT_EQ(VELMZIRKI_DecodeBMP(rec.get(), out.data(), c.outW, c.outH), 1);
    // The fitted size is read back after the decode. The subtractions below are unsigned, so they
    // count on the image being no larger than the buffer.
    const uint32_t SW = rec->outWidth, SH = rec->outHeight;
    // Fit keeps the aspect ratio and centres the image.
    const size_t x0 = (c.outW - SW) / 2, y0 = (c.outH - SH) / 2;
    std::vector<uint8_t> got;
    for (uint32_t y = 0; y < SH; ++y)
      got.insert(got.end(), out.begin() + ((y0 + y) * c.outW + x0) * 3,
                 out.begin() + ((y0 + y) * c.outW + x0 + SW) * 3);
    EXPECT_EQ(got, closedFormResample(s, SW, SH));
  }
}

// out(x, y) of a turned image from the upright one, pixel size B.
std::vector<uint8_t> turn(const std::vector<uint8_t>& in, int32_t w, int32_t h, int quarter,
                          size_t B) {
  const bool swap = quarter % 2 == 1;
  const int32_t ow = swap ? h : w;
  std::vector<uint8_t> out(in.size());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t tx = x, ty = y;
      // The turns are clockwise: for 23x14, the top-left pixel goes to column 13 of row 0 after
      // one turn, to (22, 13) after two and to (0, 22) after three.
      if (quarter == 1) tx = h - 1 - y, ty = x;
      if (quarter == 2) tx = w - 1 - x, ty = h - 1 - y;
      if (quarter == 3) tx = y, ty = w - 1 - x;
      std::memcpy(&out[(size_t{static_cast<size_t>(ty)} * ow + tx) * B],
                  &in[(size_t{static_cast<size_t>(y)} * w + x) * B], B);
    }
  return out;
}

TEST(BmpEntries, RotationEqualsTheUprightOutputTurned) {
  for (bool topDown : {false, true}) {
    const BmpSpec s = specOf(23, 14, 24, topDown, 5);
    StreamSource src(makeBmp(s));
    for (const auto& size : {std::pair{23, 14}, std::pair{11, 6}}) {
      // At 11x6 exact fit leaves no margins, so turning the entire buffer equals turning the
      // image. At 23x14 the size already matches.
      const uint32_t fit = size.first == 23 ? 0u : uint32_t{ZIRK_OPT_FIT_EXACT};
      const Decoded upright =
          decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB565, size.first, size.second, fit);
      ASSERT_EQ(upright.result, 1);
      for (int q = 1; q < 4; ++q) {
        SCOPED_TRACE("quarter turns " + std::to_string(q));
        const bool swap = q % 2 == 1;
        // The count of quarter turns sits in bits 2 and 3 of the option word, giving 4, 8 and 12.
        // The size passed is that of the turned output.
        const Decoded turned =
            decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB565, swap ? size.second : size.first,
                        swap ? size.first : size.second, fit | static_cast<uint32_t>(q) << 2);
        ASSERT_EQ(turned.result, 1);
        EXPECT_EQ(turned.pixels, turn(upright.pixels, size.first, size.second, q, 2));
      }
    }
  }
}

TEST(BmpEntries, PlacementFollowsTheOptionWord) {
  const BmpSpec s = specOf(1000, 500, 8, false, 2);
  StreamSource src(makeBmp(s));
  struct Case {
    int32_t outW, outH;
    uint32_t option;
    uint32_t sw, sh;
    size_t firstRow, firstCol;  // the image's top-left pixel in the output
  };
  // 1000x500 fitted to 300x300 becomes 300x150, centred at row (300 - 150) / 2 = 75. Turned, it
  // spans columns 75 to 224 and its top-left pixel lands in the top-right corner. In 2000x600 the
  // image is not enlarged and starts at row (600 - 500) / 2 = 50, column 500.
  const Case cases[] = {{300, 300, 0, 300, 150, 75, 0},
                        {300, 300, ZIRK_OPT_ROTATE_90, 300, 150, 0, 224},
                        {300, 300, ZIRK_OPT_FIT_SCALED, 300, 150, 0, 0},
                        {2000, 600, 0, 1000, 500, 50, 500},
                        {200, 200, ZIRK_OPT_FIT_EXACT, 200, 200, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outW) + "x" + std::to_string(c.outH) + " option " +
                 std::to_string(c.option));
    Record rec(src, Source::Memory, ZIRK_FORMAT_RGB888, c.option);
    auto out = outBuffer(c.outW, c.outH, ZIRK_FORMAT_RGB888);
    ASSERT_EQ(VELMZIRKI_DecodeBMP(rec.get(), out.data(), c.outW, c.outH), 1);
    EXPECT_EQ(rec->outWidth, c.sw);
    EXPECT_EQ(rec->outHeight, c.sh);
    // The margins keep their marker; the image's first written pixel is where it belongs.
    const bool quarter = (c.option & ZIRK_OPT_ROTATE_MASK) != 0;
    const size_t spanW = quarter ? c.sh : c.sw, spanH = quarter ? c.sw : c.sh;
    // For the turn to the right firstCol is the right-most column, so the left edge is 224 + 1 -
    // 150 = 75.
    const size_t x0 = quarter ? c.firstCol + 1 - spanW : c.firstCol;
    // The first counter takes the rectangle's positions within the buffer whatever their bytes, as
    // image data may equal the marker; the second takes changed pixels beyond it.
    size_t written = 0, outside = 0;
    for (size_t y = 0; y < static_cast<size_t>(c.outH); ++y)
      for (size_t x = 0; x < static_cast<size_t>(c.outW); ++x) {
        const uint8_t* p = &out[(y * c.outW + x) * 3];
        const bool marked = p[0] == 0xA5 && p[1] == 0xA5 && p[2] == 0xA5;
        const bool inside = y >= c.firstRow && y < c.firstRow + spanH && x >= x0 && x < x0 + spanW;
        if (!inside && !marked) ++outside;
        if (inside) ++written;
      }
    EXPECT_EQ(outside, 0u);
    EXPECT_EQ(written, size_t{c.sw} * c.sh);
  }
}

TEST(BmpEntries, TwoStepReportsTheSizeAtTheSampleSize) {
  BmpSpec s = specOf(101, 51, 24, true);
  StreamSource src(makeBmp(s));
  Record rec(src, Source::Callback, ZIRK_FORMAT_RGB888);
  EXPECT_EQ(VELMZIRKI_PreInitBMP(rec.get(), 0), 0);
  // Sizes are halved by truncation, 101 / 2 = 50 and 51 / 2 = 25, while width and height keep the
  // file's own size. The refused call before it must leave the record usable.
  ASSERT_EQ(VELMZIRKI_PreInitBMP(rec.get(), 2), 1);
  EXPECT_EQ(rec->width, 101u);
  EXPECT_EQ(rec->height, 51u);
  EXPECT_EQ(rec->outWidth, 50u);
  EXPECT_EQ(rec->outHeight, 25u);
  EXPECT_EQ(rec->imageType, uint32_t{ZIRK_IMAGE_BMP});
  // The second step fits the image to the buffer exactly.
  auto out = outBuffer(50, 25, ZIRK_FORMAT_RGB888);
  ASSERT_EQ(VELMZIRKI_DecodeBMPSKIA(rec.get(), out.data(), 50, 25), 1);
  EXPECT_EQ(rec->pDecodeState, nullptr);
  // The limit is 3750 / 50 = 75 bytes. A single blank column would already leave 25 * 3 = 75
  // markers and a blank row 150, so either fails the strict comparison.
  const size_t marked = static_cast<size_t>(std::count(out.begin(), out.end(), 0xA5));
  EXPECT_LT(marked, out.size() / 50);  // no margins: only pixel bytes that happen to be 0xA5
}

}  // namespace
}  // namespace yav::test::bmp

namespace yav::test::bmp {
namespace {

TEST(BmpEntries, NothingToWriteStillSucceeds) {
  StreamSource src(makeBmp(specOf(9, 7, 24, false)));
  struct Case {
    const char* name;
    uint32_t format;
    int32_t w, h;
  };
  const Case cases[] = {{"planar output", ZIRK_FORMAT_YUV420P, 9, 7},
                        {"zero width", ZIRK_FORMAT_RGB888, 0, 7},
                        {"zero height", ZIRK_FORMAT_RGB888, 9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = outBuffer(9, 7, c.format);
    const auto before = out;
    Record rec(src, Source::Memory, c.format);
    EXPECT_EQ(VELMZIRKI_DecodeBMP(rec.get(), out.data(), c.w, c.h), 1);
    // With no rows to produce, the iterator reports the end on its first call and leaves no state
    // behind.
    EXPECT_EQ(VELMZIRKI_DecodeBMPIter(rec.get(), out.data(), c.w, c.h), ZIRK_ITER_DONE);
    EXPECT_EQ(out, before);
    EXPECT_EQ(rec->pDecodeState, nullptr);
  }
}

}  // namespace
}  // namespace yav::test::bmp
