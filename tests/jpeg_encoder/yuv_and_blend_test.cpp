// The YUV helpers and the alpha blend, against worked examples and each other.
#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_encoder/encoder_fixtures.h"

namespace yav::test {
namespace {

// The fields are not masked, so red and blue must lie in 0 to 31 and green in 0 to 63; a larger
// value would spill into its neighbour.
uint16_t rgb565(int r5, int g6, int b5) { return static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5); }

uint16_t convertOne(uint8_t y, uint8_t u, uint8_t v) {
  // A 1x1 frame still has one U and one V sample, since chroma sizes round up.
  const uint8_t frame[3] = {y, u, v};
  uint16_t out = 0;
  EXPECT_EQ(olk_MiroYUV420toRGB565(frame, 1, 1, &out), 1u);
  return out;
}

TEST(YuvToRgb565, WorkedExamples) {
  EXPECT_EQ(convertOne(128, 127, 127), rgb565(16, 32, 16));
  // One step past neutral changes each channel slightly. Red and blue stay in the same 5-bit step,
  // while green drops just below 128 and so from 32 to 31.
  EXPECT_EQ(convertOne(128, 128, 128), rgb565(16, 31, 16));  // neutral at 127
  EXPECT_EQ(convertOne(255, 127, 127), 0xFFFF);
  EXPECT_EQ(convertOne(0, 127, 127), 0x0000);
  // Full red: 76 plus the table's 179 for V = 255 is exactly 255.
  EXPECT_EQ(convertOne(76, 84, 255), 0xF800);
  // Full blue: 29 + 227 = 256 is one too many and must saturate; wrapping would give 0.
  EXPECT_EQ(convertOne(29, 255, 107), 0x001F);
  EXPECT_EQ(olk_EnCrrTab[0], -178);
  EXPECT_EQ(olk_EnCrrTab[128], 1);
  EXPECT_EQ(olk_EnCrrTab[255], 179);
  EXPECT_EQ(olk_EnCbbTab[0], -225);
  EXPECT_EQ(olk_EnCbbTab[255], 227);
}

TEST(YuvToRgb565, Nv21AndI420OfOddSizesAgreeAndStayInsideTheFrame) {
  // Width and height both odd, a width of one, and both even.
  for (const auto& [w, h] : {std::pair{5, 3}, std::pair{1, 3}, std::pair{6, 4}}) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> i420 = patternImage(w * h + 2 * cw * ch, 1, 1);
    std::vector<uint8_t> nv21(i420.begin(), i420.begin() + w * h);
    // NV21 interleaves the chroma with V before U, while I420 stores the whole U plane first, so
    // the V sample is read from cw * ch further on.
    for (int i = 0; i < cw * ch; ++i)
      nv21.insert(nv21.end(), {i420[w * h + cw * ch + i], i420[w * h + i]});
    std::vector<uint16_t> a(static_cast<size_t>(w) * h), b(a.size());
    EXPECT_EQ(olk_MiroYUV420toRGB565(i420.data(), w, h, a.data()), 1u);
    EXPECT_EQ(olk_MiroPYV0420toRGB565(nv21.data(), w, h, b.data()), 1u);
    EXPECT_EQ(a, b);
    // The last pixel uses the last chroma sample of the last chroma row.
    const size_t last = static_cast<size_t>(w) * h - 1;
    EXPECT_EQ(a[last], convertOne(i420[last], i420[w * h + cw * ch - 1], i420.back()));
  }
}

TEST(YuyvDownScale, WorkedExamples) {
  // 4 x 4 YUYV: Y = 10 x row + col, U = 100 + row, V = 200 + row.
  std::vector<uint8_t> src;
  // Each group is Y, U, Y, V for two pixels. The second group of a row has chroma one higher than
  // the first, so row 0 holds U = 100, 101 and V = 200, 201.
  for (int r = 0; r < 4; ++r)
    for (int pair = 0; pair < 2; ++pair)
      src.insert(src.end(), {uint8_t(10 * r + 2 * pair), uint8_t(100 + r + pair),
                             uint8_t(10 * r + 2 * pair + 1), uint8_t(200 + r + pair)});
  // Planar output: four luma bytes, then one U at index 4 and one V at index 5.
  std::vector<uint8_t> dst(4 + 2);
  __olk_jpeg_enc_down_scale_yuv422(src.data(), 4, 4, 4, dst.data(), 2, 2);
  // Each output pixel averages a 2x2 source area, rounding down: 22 / 4 gives 5.
  EXPECT_EQ(dst[0], (0 + 1 + 10 + 11) / 4);
  EXPECT_EQ(dst[1], (2 + 3 + 12 + 13) / 4);
  EXPECT_EQ(dst[2], (20 + 21 + 30 + 31) / 4);
  // 402 / 4 is 100.5 and becomes 100, which shows that the chroma average rounds down too.
  EXPECT_EQ(dst[4], (100 + 100 + 101 + 101) / 4);
  EXPECT_EQ(dst[5], (200 + 200 + 201 + 201) / 4);

  // The same size gives the source back; chroma from even rows and columns.
  std::vector<uint8_t> same(16 + 2 * 2 * 2);
  __olk_jpeg_enc_down_scale_yuv422(src.data(), 4, 4, 4, same.data(), 4, 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(same[r * 4 + c], 10 * r + c);
  // U starts at 16 and V at 20. Index 18 is the second chroma row, taken from source row 2, hence
  // 102 and not row 1's 101.
  EXPECT_EQ(same[16], 100);
  EXPECT_EQ(same[17], 101);
  EXPECT_EQ(same[18], 102);
  EXPECT_EQ(same[20], 200);

  // An odd width of 3: two chroma samples per even row.
  std::vector<uint8_t> odd(3 * 2 + 2 * 2 * 1);
  __olk_jpeg_enc_down_scale_yuv422(src.data(), 4, 4, 4, odd.data(), 3, 2);
  EXPECT_EQ(odd[7], 101);  // U of output column 2, from source pair 1
}

TEST(YuyvDownScale, ArgumentsOutsideTheContractWriteNothing) {
  std::vector<uint8_t> src(4 * 4 * 2, 50);
  // Each case breaks one rule: output wider than the source, output taller, odd source width,
  // stride below the width, no output width, no source height.
  const int cases[][5] = {// srcW, srcH, stride, dstW, dstH
                          {4, 4, 4, 5, 2}, {4, 4, 4, 2, 5}, {3, 4, 4, 2, 2},
                          {4, 4, 3, 2, 2}, {4, 4, 4, 0, 2}, {4, 0, 4, 2, 2}};
  for (const auto& c : cases) {
    // The filler value differs from the source's 50, so a stray write of a copied sample shows.
    std::vector<uint8_t> dst(64, 0xEE);
    __olk_jpeg_enc_down_scale_yuv422(src.data(), c[0], c[1], c[2], dst.data(), c[3], c[4]);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE)) << c[0] << " " << c[3] << "x" << c[4];
  }
}

TEST(YuyvInput, WidthOneEncodesAsBlackWithNeutralChroma) {
  std::vector<uint8_t> planar = {0, 0, 0, 128, 128, 128, 128};  // 1 x 3: Y, U (2), V (2)
  VelmZirkRawInfo raw = rawOf(planar, 1, 3, ZIRK_FORMAT_YUV420P);
  // The ordinary planar path supplies the expected stream: black luma with chroma 128.
  const std::vector<uint8_t> expected = encodeToBuffer(raw, 75);
  OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
  OlkJpegEncOptions options = {75, nullptr, 0};
  OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&raw, &desc, &options, nullptr);
  ASSERT_NE(ctx, nullptr);
  uint8_t yuyv[1] = {0x99};  // a row of width 1 holds no group
  // The context was made for planar input; replacing its pixel pointer feeds the YUYV row reader
  // by hand. The value 0x99 must leave no trace in the stream.
  ctx->pInPixels = yuyv;
  ASSERT_EQ(__olk_jpeg_enc_get_raw_mirovan422_data(ctx), 1u);
  ASSERT_EQ(__olk_jpeg_enc_compress_data(ctx, ctx->pSampleRows->pRows), 1);
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // Finishing hands over the buffer and its size, and adoptStream turns them into a vector for the
  // comparison.
  olk_jpeg_enc_mcu_finish(ctx, &buffer, &size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(adoptStream(buffer, size), expected);
}

TEST(Blend, ChecksComeInOrderAndTheEdgesHold) {
  std::vector<uint8_t> overlay(2 * 2 * 4, 255), dst(4 * 3 * 3, 0);
  // The error code is a global that outlives a call, so it is reset before the first check.
  debug_ZirkCodecError = 0;
  // The null overlay and the format 7 are both wrong here. Code 15 shows that the pointer is
  // judged first; the next call, with the pointer valid, gives 9 for the format.
  EXPECT_EQ(VELMZIRK_CODEC_Blend(nullptr, dst.data(), 2, 2, 4, 3, 0, 0, 7), 0);
  EXPECT_EQ(debug_ZirkCodecError, 15u);
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, 0, 0, 7), 0);
  EXPECT_EQ(debug_ZirkCodecError, 9u);
  // The overlay would end at column 3 + 2 = 5 of 4; the next call ends at row 2 + 2 = 4 of 3.
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, 3, 1, 5), 0);
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, 2, 2, 5), 0);
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, -1, 0, 5), 0);
  // With offsets at the limits of int32_t, a plain sum of offset and size could overflow, and a
  // wrapped result might pass the bounds check.
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, 0, INT32_MIN, 5), 0);
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, INT32_MAX, 0, 5), 0);
  EXPECT_EQ(debug_ZirkCodecError, 12u);
  EXPECT_EQ(dst, std::vector<uint8_t>(dst.size(), 0));
  // Ending exactly at the right and bottom edges is accepted; the earlier code stays.
  EXPECT_EQ(VELMZIRK_CODEC_Blend(overlay.data(), dst.data(), 2, 2, 4, 3, 2, 1, 5), 1);
  EXPECT_EQ(debug_ZirkCodecError, 12u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(dst[(r * 4 + c) * 3], r >= 1 && c >= 2 ? 255 : 0) << r << "," << c;
}

TEST(Blend, WorkedValuesInBothFormats) {
  // Alpha 128 is about half of 255, so over a black pixel 200 becomes 100 and 100 becomes 50.
  const uint8_t over5[4] = {200, 100, 0, 128};
  uint8_t dst5[3] = {0, 0, 0};
  ASSERT_EQ(VELMZIRK_CODEC_Blend(over5, dst5, 1, 1, 1, 1, 0, 0, 5), 1);
  EXPECT_EQ(dst5[0], 100);
  EXPECT_EQ(dst5[1], 50);
  EXPECT_EQ(dst5[2], 0);

  // RGB565: alpha 0 keeps, 255 copies; the overlay lands at column 3 of row 1.
  const uint8_t over6[2 * 3] = {0x34, 0x12, 255, 0xCD, 0xAB, 0};
  std::vector<uint8_t> dst6(5 * 3 * 2, 0x11);
  ASSERT_EQ(VELMZIRK_CODEC_Blend(over6, dst6.data(), 2, 1, 5, 3, 3, 1, 6), 1);
  std::vector<uint8_t> expected(dst6.size(), 0x11);
  // Row 1 starts at pixel 5, so column 3 is pixel 8, at bytes 16 and 17. The second overlay pixel
  // has alpha 0, and bytes 18 and 19 keep 0x11.
  expected[(5 + 3) * 2] = 0x34;
  expected[(5 + 3) * 2 + 1] = 0x12;
  EXPECT_EQ(dst6, expected);
}

}  // namespace
}  // namespace yav::test
