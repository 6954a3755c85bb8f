// Streams assembled bit by bit for what no encoder writes: fill mode, codes
// that wrap, mode fields that are read and ignored, the 21-byte header, the
// skip bit and the 24- and 32-bit output layouts.
#include <gtest/gtest.h>

#include "yav_fixtures.h"

namespace {

using yavt::Bits;
using yavt::Bytes;
using yavt::hex;
using yavt::Image;

constexpr uint16_t kV = 0x1111, kA = 0xA0A0, kB = 0xB0B0, kC = 0xC0C0, kD = 0xD0D0;

Image decodeKernel(uint32_t (*kernel)(const void*, void*, int32_t, int32_t, int32_t, int32_t),
                   const Bytes& stream, int w, int h, uint32_t* result = nullptr) {
  Bytes out(2 * static_cast<size_t>(w) * h);
  const uint32_t r = kernel(stream.data(), out.data(), w % 4, h % 4, 0, 1);
  if (result) *result = r;
  return r == 0 ? Image{} : yavt::imageFromBytes(w, h, out.data());
}

Image decodeRegionStandalone(const Bytes& stream, int w, int h) {
  Bytes out(2 * static_cast<size_t>(w) * h);
  return ZB_DecodeOneFrame_A9LL_partial(stream.data(), out.data(), 1) == 0
             ? Image{}
             : yavt::imageFromBytes(w, h, out.data());
}

// 5 x 2: the first block holds A and B in column 0; the first-strip block in
// fill mode repeats them along each of its two rows.
TEST(FillMode, FirstStripBlockRepeatsEachRowsLeftPixel) {
  const Bits bits = Bits().put("00 111 111 11");
  const Image expected{5, 2, {kA, kA, kA, kA, kA, kB, kB, kB, kB, kB}};
  uint32_t result = 0;
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL, yavt::makeFullStream(5, 2, bits, {0, kA, kB}), 5,
                         2, &result),
            expected);
  EXPECT_EQ(result, 20u + 3 + 2);  // three raw entries: the fill block took none
  EXPECT_EQ(
      decodeRegionStandalone(yavt::makeRegionStream(5, 2, 0, 0, 5, 2, bits, {0, kA, kB}), 5, 2),
      expected);
}

// 5 x 5: row 0 is V, column 0 below it A to D; the interior block in fill mode
// repeats column 0 along each of its rows.
TEST(FillMode, InteriorBlockRepeatsEachRowsLeftPixel) {
  Image expected{5, 5, std::vector<uint16_t>(5, kV)};
  for (uint16_t v : {kA, kB, kC, kD}) expected.px.insert(expected.px.end(), 5, v);
  const std::vector<uint16_t> raw = {0, kV, 0x000F, 0, kA, kB, kC, kD};
  const Bits full = Bits().put("00 111  00  01 111 111 111 111  11");
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL, yavt::makeFullStream(5, 5, full, raw), 5, 5),
            expected);
  EXPECT_EQ(decodeRegionStandalone(yavt::makeRegionStream(9, 9, 2, 3, 5, 5, full, raw), 5, 5),
            expected);
  const Bits lite = Bits().put("1  1111  11");
  EXPECT_EQ(
      decodeKernel(&ZB_DecodeOneFrame_A9LL_Lite, yavt::makeLiteStream(5, 5, lite, {}, raw), 5, 5),
      expected);
}

TEST(Wrapping, DifferencesAreAppliedModulo65536) {
  const Image expected{2, 1, {0x0010, 0xFFF0}};  // 0x0010 - 32
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL,
                         yavt::makeFullStream(2, 1, Bits().put("00 111 0000"), {0, 0x0010}), 2, 1),
            expected);
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL_Lite,
                         yavt::makeLiteStream(2, 1, Bits().put("1 0"), {0x00}, {0, 0x0010}), 2, 1),
            expected);
}

TEST(ModeFields, FirstColumnIgnoresItsFieldAndFirstStripReadsOnlyFill) {
  for (const char* mode : {"00", "01", "10", "11"}) {
    SCOPED_TRACE(mode);
    const Bits column = Bits().put("00 111").put(mode);
    EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL,
                           yavt::makeFullStream(1, 5, column, {0, kV, 0x000F}), 1, 5),
              yavt::flatImage(1, 5, kV));
  }
  for (const char* mode : {"00", "01", "10"}) {
    SCOPED_TRACE(mode);
    const Bits strip = Bits().put("00 111").put(mode).put("010000 010000 010000 010000");
    EXPECT_EQ(
        decodeKernel(&ZB_DecodeOneFrame_A9LL, yavt::makeFullStream(5, 1, strip, {0, kV, 0}), 5, 1),
        (Image{5, 1, {kV, kV + 1, kV + 2, kV + 3, kV + 4}}));
  }
}

// The 2 x 1 image 0x1235, 0xFFFF, both pixels escaped.
Bytes twoPixels(uint8_t flags6, uint8_t flags8) {
  return yavt::makeFullStream(2, 1, Bits().put("00 111 111"), {0, 0x1235, 0xFFFF}, flags6, flags8);
}

TEST(LongHeader, AlphaFlagMovesTheOffsetsAndTheBitstream) {
  const Bytes shortHeader = twoPixels(0, 0);
  const Bytes longHeader = twoPixels(0, 0x40);
  ASSERT_EQ(longHeader.size(), shortHeader.size() + 4);
  const Image expected{2, 1, {0x1235, 0xFFFF}};
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL, longHeader, 2, 1), expected);
  const Bits lite = Bits().put("1 1");
  EXPECT_EQ(decodeKernel(&ZB_DecodeOneFrame_A9LL_Lite,
                         yavt::makeLiteStream(2, 1, lite, {}, {0, 0x1235, 0xFFFF}, 0x40), 2, 1),
            expected);
}

TEST(OutputLayouts, FrameDecodersDeliverTheDepthAndAlphaTheHeaderAsks) {
  struct Case {
    const char* name;
    uint8_t flags6, flags8;
    const char* bytes;
  };
  // Nothing codes the alpha plane, so it reads as opaque.
  const Case cases[] = {
      {"rgb565", 0x00, 0x00, "35 12 FF FF"},
      {"rgb565_swapped", 0x00, 0x10, "12 35 FF FF"},
      {"rgb888", 0x00, 0x08, "10 44 A8 F8 FC F8"},
      {"rgb888_swapped", 0x00, 0x18, "30 A0 90 F8 FC F8"},
      {"rgbx", 0x40, 0x00, "10 44 A8 FF F8 FC F8 FF"},
      {"rgbx_wins_over_rgb888", 0x40, 0x08, "10 44 A8 FF F8 FC F8 FF"},
      {"rgb_opaque_plane", 0x40, 0x20, "10 44 A8 F8 FC F8 FF FF"},
      {"rgb565_alpha", 0x00, 0x40, "35 12 FF FF FF FF"},
      {"rgb565_alpha_plane", 0x00, 0x60, "35 12 FF FF FF FF"},
      {"rgb888_alpha", 0x00, 0x48, "10 44 A8 FF F8 FC F8 FF"},
      {"rgb888_alpha_plane", 0x00, 0x68, "10 44 A8 F8 FC F8 FF FF"},
      {"rgbx_with_alpha", 0x40, 0x40, "10 44 A8 FF F8 FC F8 FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = twoPixels(c.flags6, c.flags8);
    const Bytes expected = hex(c.bytes);
    Bytes out(expected.size());
    // The kernel's result (raw offset 20 or 24, three entries, + 2); the alpha entry adds 0.
    EXPECT_EQ(YavDecoder_DecodeFrame(stream.data(), out.data()), (c.flags8 & 0x40) ? 29u : 25u);
    EXPECT_EQ(out, expected);
  }
}

TEST(SkipBit, FullDecoderWritesNothingAndLiteDecoderIgnoresIt) {
  const Bytes stream = twoPixels(0x20, 0);
  Bytes out(4, 0xAB);
  EXPECT_EQ(YavDecoder_DecodeFrame(stream.data(), out.data()), 20u);  // the raw area's offset
  EXPECT_EQ(out, Bytes(4, 0xAB));
  EXPECT_EQ(YavDecoder_DecodeFrameLite(
                yavt::makeLiteStream(2, 1, Bits().put("1 1"), {}, {0, 0x1235, 0xFFFF}).data(),
                out.data()),
            25u);
  EXPECT_EQ(out, hex("35 12 FF FF"));
  // At 24 bits the decoder's own pixel buffer is delivered: zeros, not garbage.
  const Bytes deep = twoPixels(0x20, 0x08);
  Bytes rgb(6, 0xAB);
  EXPECT_NE(YavDecoder_DecodeFrame(deep.data(), rgb.data()), 0u);
  EXPECT_EQ(rgb, Bytes(6, 0));
}

TEST(Kernels, RefuseAnyLayoutButOne) {
  const Bytes stream = twoPixels(0, 0);
  Bytes out(4, 0xAB);
  for (int32_t layout : {0, 2, 3}) {
    YavDec_LastErr = 0;
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL(stream.data(), out.data(), 2, 1, 0, layout), 0u);
    EXPECT_EQ(ZB_DecodeOneFrame_A9LL_Lite(stream.data(), out.data(), 2, 1, 0, layout), 0u);
    EXPECT_EQ(YavDec_LastErr, -1);
  }
  EXPECT_EQ(out, Bytes(4, 0xAB));
}

TEST(Kernels, TakeTheBlockGeometryFromTheHeader) {
  // Wrong first-column and first-strip arguments change nothing.
  const Bytes stream = yavt::encodeFull(yavt::noiseImage(7, 6, 3));
  Bytes a(2 * 42), b(2 * 42);
  EXPECT_NE(ZB_DecodeOneFrame_A9LL(stream.data(), a.data(), 3, 2, 0, 1), 0u);
  EXPECT_NE(ZB_DecodeOneFrame_A9LL(stream.data(), b.data(), 0, 1, 0x1F, 1), 0u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(yavt::imageFromBytes(7, 6, a.data()), yavt::noiseImage(7, 6, 3));
}

}  // namespace
