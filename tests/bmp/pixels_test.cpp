// The exported row and line writers against the pixel layouts of each output format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "yavcoder/yav_bmp.h"

namespace {

// One pixel of R, G, B in each output format, alpha 255.
std::vector<uint8_t> layout(uint32_t format, uint8_t r, uint8_t g, uint8_t b) {
  // The 5-6-5 word keeps the top bits of each channel: 248, 0, 248 gives 31 << 11 | 0 | 31 =
  // 0xF81F.
  const uint16_t w = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  switch (format) {
    // The copy keeps the host's byte order, because the writer stores whole 16-bit words for this
    // format. The RGB565A case below spells out low byte first instead, followed by the alpha
    // byte.
    case ZIRK_FORMAT_RGB565: {
      std::vector<uint8_t> v(2);
      std::memcpy(v.data(), &w, 2);
      return v;
    }
    case ZIRK_FORMAT_RGB888:
      return {r, g, b};
    case ZIRK_FORMAT_ARGB8888:
      return {255, r, g, b};
    case ZIRK_FORMAT_RGB565A:
      return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), 255};
    case ZIRK_FORMAT_RGBA8888:
      return {r, g, b, 255};
    // BGRA8888 lands here, and so would a format not listed above, so callers should pass only
    // values from kFormats.
    default:
      return {b, g, r, 255};
  }
}

const uint32_t kFormats[] = {ZIRK_FORMAT_RGB565,  ZIRK_FORMAT_RGB888,   ZIRK_FORMAT_ARGB8888,
                             ZIRK_FORMAT_RGB565A, ZIRK_FORMAT_RGBA8888, ZIRK_FORMAT_BGRA8888};

// The writers count the step in 16-bit words for RGB565 and in bytes for the other formats, so
// adjacent pixels are 1 apart there, and 3 or 4 apart elsewhere. Passing 2 for RGB565 would leave
// a gap of one word.
int32_t unitStep(uint32_t format) {
  return format == ZIRK_FORMAT_RGB565 ? 1 : static_cast<int32_t>(layout(format, 0, 0, 0).size());
}

TEST(BmpWriters, SixteenBitFieldsAreWidenedWithZeroLowBits) {
  // A mask selects a channel's bits and its shift moves them left to the top of that channel's
  // 5-6-5 slot. For 0x0F5A with 4-4-4 masks, red 0xF00 << 4 is 0xF000, green 0x50 << 3 is 0x280
  // and blue 0xA << 1 is 0x14, which read back as 240, 80 and 160.
  struct Case {
    uint32_t masks[3], shifts[3];
    uint16_t pixel;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {{0x7C00, 0x3E0, 0x1F}, {1, 1, 0}, 0x7FFF, 248, 248, 248},
      {{0x7C00, 0x3E0, 0x1F}, {1, 1, 0}, 0x4210, 128, 128, 128},
      {{0xF800, 0x7E0, 0x1F}, {0, 0, 0}, 0xF81F, 248, 0, 248},
      {{0xF800, 0x7E0, 0x1F}, {0, 0, 0}, 0x07E0, 0, 252, 0},
      {{0xF00, 0xF0, 0xF}, {4, 3, 1}, 0x0F5A, 240, 80, 160},
  };
  for (const Case& c : cases) {
    for (uint32_t format : kFormats) {
      SCOPED_TRACE(std::to_string(c.pixel) + " format " + std::to_string(format));
      // The source pixel is little-endian in the file, so the low byte goes first whatever the
      // host's order.
      const uint8_t row[2] = {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8)};
      const std::vector<uint8_t> want = layout(format, c.r, c.g, c.b);
      // The 0xA5 fill makes a byte the writer skips show up in the comparison, alpha included.
      std::vector<uint8_t> out(want.size(), 0xA5);
      ZIRKI_BMP_Write16bitOutput(row, out.data(), 1, unitStep(format), c.masks[0], c.masks[1],
                                 c.masks[2], c.shifts[0], c.shifts[1], c.shifts[2], format);
      EXPECT_EQ(out, want);
    }
  }
  // 5-5-5 white reaches RGB565 with its lowest green bit clear.
  const uint8_t white[2] = {0xFF, 0x7F};
  uint16_t w = 0;
  ZIRKI_BMP_Write16bitOutput(white, &w, 1, 1, 0x7C00, 0x3E0, 0x1F, 1, 1, 0, ZIRK_FORMAT_RGB565);
  // Red gives 0xF800, green 0x3E0 << 1 = 0x7C0 and blue 0x1F, which together make 0xFFDF; bit 5
  // stays 0 because the source has only five green bits.
  EXPECT_EQ(w, 0xFFDF);
}

TEST(BmpWriters, IndexesAreTakenMostSignificantFirst) {
  std::vector<uint8_t> palette(1024, 0);
  // Each channel is a different function of the index, so a swapped channel fails as surely as a
  // wrong index: entry 1 is blue 1, green 254, red 0x54.
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<uint8_t>(i);             // blue
    palette[4 * i + 1] = static_cast<uint8_t>(255 - i);   // green
    palette[4 * i + 2] = static_cast<uint8_t>(i ^ 0x55);  // red
    palette[4 * i + 3] = 0xEE;                            // reserved, never used
  }
  // Builds the wanted pixels from the formulas and not from the palette bytes, so the reserved
  // 0xEE would show if it leaked into alpha.
  auto expect = [&](const std::vector<int>& indexes) {
    std::vector<uint8_t> v;
    for (int i : indexes) {
      const auto p = layout(ZIRK_FORMAT_RGBA8888, static_cast<uint8_t>(i ^ 0x55),
                            static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i));
      v.insert(v.end(), p.begin(), p.end());
    }
    return v;
  };
  // 0xA5 is 10100101 and gives the first eight pixels; the ninth is the top bit of 0x80. The other
  // seven bits of that byte are padding.
  const uint8_t bits1[] = {0xA5, 0x80};
  std::vector<uint8_t> out(9 * 4);
  ZIRKI_BMP_Write1bitOutput(bits1, out.data(), 9, 4, palette.data(), ZIRK_FORMAT_RGBA8888);
  EXPECT_EQ(out, expect({1, 0, 1, 0, 0, 1, 0, 1, 1}));
  // Three pixels end in the middle of a byte: 0x1F gives 1 then 15, 0xC0 gives 12, and its low
  // half is not used.
  const uint8_t bits4[] = {0x1F, 0xC0};
  out.assign(3 * 4, 0);
  ZIRKI_BMP_Write4bitOutput(bits4, out.data(), 3, 4, palette.data(), ZIRK_FORMAT_RGBA8888);
  EXPECT_EQ(out, expect({1, 15, 12}));
  const uint8_t bits8[] = {7, 200};
  out.assign(2 * 4, 0);
  ZIRKI_BMP_Write8bitOutput(bits8, out.data(), 2, 4, palette.data(), ZIRK_FORMAT_RGBA8888);
  EXPECT_EQ(out, expect({7, 200}));
}

TEST(BmpWriters, StepsPlacePixelsAnywhereAndOtherFormatsWriteNothing) {
  // Three 24-bit pixels written backwards into RGB565 (step -1 unit) and every second
  // RGB888 pixel (step 6 bytes).
  const uint8_t row[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  uint16_t words[3] = {0, 0, 0};
  // The pointer starts at the last word and a step of -1 walks down to words[0]; a caller must
  // point at the first pixel written, not at the lowest address. Source bytes are blue, green,
  // red, so 10, 20, 30 means red 30.
  ZIRKI_BMP_Write24bitOutput(row, &words[2], 3, -1, ZIRK_FORMAT_RGB565);
  auto w565 = [](uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  };
  EXPECT_EQ(words[2], w565(30, 20, 10));
  EXPECT_EQ(words[1], w565(60, 50, 40));
  EXPECT_EQ(words[0], w565(90, 80, 70));
  // Two steps of 6 plus one 3-byte pixel make 15, so the vector ends right after the last pixel,
  // and the zeros between pixels prove that the gaps are left alone.
  std::vector<uint8_t> spaced(15, 0);
  ZIRKI_BMP_Write24bitOutput(row, spaced.data(), 3, 6, ZIRK_FORMAT_RGB888);
  EXPECT_EQ(spaced, (std::vector<uint8_t>{30, 20, 10, 0, 0, 0, 60, 50, 40, 0, 0, 0, 90, 80, 70}));
  // 32-bit pixels keep alpha 255 in the row writers.
  const uint8_t px32[] = {1, 2, 3, 0};
  std::vector<uint8_t> argb(4);
  // The source's fourth byte is 0, so the 255 expected below cannot have been copied from it.
  ZIRKI_BMP_Write32bitOutput(px32, argb.data(), 1, 4, ZIRK_FORMAT_BGRA8888);
  EXPECT_EQ(argb, (std::vector<uint8_t>{1, 2, 3, 255}));
  std::vector<uint8_t> untouched(8, 0xA5);
  ZIRKI_BMP_Write24bitOutput(row, untouched.data(), 2, 4, ZIRK_FORMAT_YUV420P);
  EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xA5));
}

TEST(BmpWriters, LinesOfFourSampleSumsAreMeans) {
  // Red sums 1020 (mean 255), green 402 (100), blue 7 (1).
  const uint32_t line[1] = {1020u << 20 | 402u << 10 | 7u};
  // Each sum has 10 bits, which is enough because 4 x 255 = 1020 is below 1024. Dividing by 4
  // rounds down: 402 / 4 gives 100 and 7 / 4 gives 1.
  for (uint32_t format : kFormats) {
    const std::vector<uint8_t> want = layout(format, 255, 100, 1);
    std::vector<uint8_t> out(want.size());
    ZIRKI_BMP_WriteResizedOutput(line, out.data(), 1, unitStep(format), format);
    EXPECT_EQ(out, want) << format;
  }
  // Averaged 32-bit bytes: blue in byte 0, green 1, red 2; alpha is 255.
  const uint32_t avg[1] = {0x11223344u};
  std::vector<uint8_t> out(4);
  // The top byte 0x11 must not reach the output, although the function's name speaks of alpha.
  ZIRKI_BMP_WriteResizedOutputWithAlpha(avg, out.data(), 1, 4, ZIRK_FORMAT_RGBA8888);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x22, 0x33, 0x44, 255}));
}

}  // namespace
