// The band decoder: bands of a picture against the whole decode and closed forms, its own
// alpha and column rule, and the life of its record.
#include <gtest/gtest.h>

#include <algorithm>

#include "bmp_fixtures.h"

namespace yav::test::bmp {
namespace {

struct Picture {
  std::vector<int32_t> results;
  std::vector<uint8_t> pixels;  // the bands one after another
  bool linkedAfter = true;
  uint32_t outWidth = 0, outHeight = 0;
};

Picture decodeBands(StreamSource& src, Source kind, uint32_t format, int32_t w, int32_t h,
                    int32_t bandRows, uint32_t option = 0) {
  Record rec(src, kind, format, option);
  Picture p;
  for (int32_t done = 0; done < h; done += bandRows) {
    const int32_t rows = std::min(bandRows, h - done);
    auto band = outBuffer(w, rows, format);  // exactly the rows asked for
    p.results.push_back(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), w, h, rows));
    p.pixels.insert(p.pixels.end(), band.begin(), band.end());
  }
  p.linkedAfter = rec->pDecodeState != nullptr;
  p.outWidth = rec->outWidth;
  p.outHeight = rec->outHeight;
  return p;
}

TEST(BmpBand, BandsEqualTheWholeDecodeButForAlpha) {
  for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      const BmpSpec s = specOf(23, 19, bits, topDown, bits);
      StreamSource src(makeBmp(s));
      for (const auto& size : {std::pair{23, 19}, std::pair{30, 26}}) {
        SCOPED_TRACE(std::to_string(bits) + (topDown ? " top-down " : " bottom-up ") +
                     std::to_string(size.first));
        const Decoded whole =
            decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGBA8888, size.first, size.second);
        ASSERT_EQ(whole.result, 1);
        for (Source kind : {Source::Path, Source::Memory}) {
          const Picture p =
              decodeBands(src, kind, ZIRK_FORMAT_RGBA8888, size.first, size.second, 7);
          EXPECT_TRUE(
              std::all_of(p.results.begin(), p.results.end(), [](int32_t r) { return r == 1; }));
          EXPECT_FALSE(p.linkedAfter);
          ASSERT_EQ(p.pixels.size(), whole.pixels.size());
          for (size_t i = 0; i < p.pixels.size(); ++i) {
            if (i % 4 == 3 && bits == 32 && whole.pixels[i] != 0xA5) {
              // The band decoder keeps the fourth byte as alpha; the whole decode writes 255.
              EXPECT_EQ(whole.pixels[i], 255);
              continue;
            }
            ASSERT_EQ(p.pixels[i], whole.pixels[i]) << "byte " << i;
          }
        }
      }
    }
  }
}

TEST(BmpBand, AFittedPictureComesInBandsOfTheSameRows) {
  // 1000 x 500 into 300 x 300: 300 x 150 at row 75, in bands of 100 rows.
  const BmpSpec s = specOf(1000, 500, 24, true, 4);
  StreamSource src(makeBmp(s));
  const Decoded whole = decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGB888, 300, 300);
  ASSERT_EQ(whole.result, 1);
  const Picture p = decodeBands(src, Source::Path, ZIRK_FORMAT_RGB888, 300, 300, 100);
  EXPECT_EQ(p.results, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(p.linkedAfter);
  EXPECT_EQ(p.outWidth, 300u);
  EXPECT_EQ(p.outHeight, 150u);
  // The width is a multiple of 4, so the band's column rule samples as the whole decode.
  EXPECT_EQ(p.pixels, whole.pixels);
}

TEST(BmpBand, SecondSamplesMoveAfterTheFirstColumnPass) {
  // Width 6 to 4 columns: second samples at columns 1, 2, 4, 5 in the first pass of a call
  // and at 0, 2, 3, 5 later. Height 8 to 4 rows: samples at rows 2k and 2k + 1, so only
  // source row 0 is seen by the first pass.
  const BmpSpec s = specOf(6, 8, 24, true, 12);
  StreamSource src(makeBmp(s));
  const Picture p =
      decodeBands(src, Source::Memory, ZIRK_FORMAT_RGB888, 4, 4, 4, ZIRK_OPT_FIT_EXACT);
  const uint32_t colA[4] = {0, 1, 3, 4};
  const uint32_t colBFirst[4] = {1, 2, 4, 5}, colBLater[4] = {0, 2, 3, 5};
  std::vector<uint8_t> want;
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t j = 0; j < 4; ++j) {
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t y : {2 * k, 2 * k + 1}) {
        const uint32_t xb = y == 0 ? colBFirst[j] : colBLater[j];
        for (uint32_t x : {colA[j], xb}) {
          const uint32_t v = s.pixels[y * 6 + x];
          sum[0] += (v >> 16) & 0xFF;
          sum[1] += (v >> 8) & 0xFF;
          sum[2] += v & 0xFF;
        }
      }
      for (uint32_t c : sum) want.push_back(static_cast<uint8_t>(c / 4));
    }
  EXPECT_EQ(p.pixels, want);
}

TEST(BmpBand, TheFourthByteIsTheBandsAlpha) {
  BmpSpec s = specOf(8, 8, 32, false, 2);
  for (uint32_t& v : s.pixels) v &= 0x00FFFFFF;  // fourth bytes 0
  StreamSource src(makeBmp(s));
  for (const auto& size : {std::pair{8, 8}, std::pair{4, 4}}) {
    const Picture p =
        decodeBands(src, Source::Memory, ZIRK_FORMAT_RGBA8888, size.first, size.second, 3);
    for (size_t i = 3; i < p.pixels.size(); i += 4) ASSERT_EQ(p.pixels[i], 0) << i;
    const Decoded whole =
        decodeWhole(src, Source::Memory, ZIRK_FORMAT_RGBA8888, size.first, size.second);
    for (size_t i = 3; i < whole.pixels.size(); i += 4) ASSERT_EQ(whole.pixels[i], 255) << i;
  }
}

TEST(BmpBand, RowsAreCountedWhenNothingIsDecoded) {
  StreamSource src(makeBmp(specOf(8, 8, 24, false)));
  struct Case {
    const char* name;
    int32_t outW, outH;
    uint32_t format;
  };
  const Case cases[] = {{"zero width", 0, 10, ZIRK_FORMAT_RGB888},
                        {"planar format", 8, 10, ZIRK_FORMAT_YUV420P}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record rec(src, Source::Memory, c.format);
    auto band = outBuffer(8, 5, c.format);
    EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), c.outW, c.outH, 5), 1);
    EXPECT_NE(rec->pDecodeState, nullptr);
    EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), c.outW, c.outH, 5), 1);
    EXPECT_EQ(rec->pDecodeState, nullptr);
    EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](uint8_t b) { return b == 0xA5; }));
  }
}

TEST(BmpBand, ACutFileEndsItsBandsAndReleasesTheRecord) {
  const BmpSpec s = specOf(10, 10, 24, false, 7);
  auto bytes = makeBmp(s);
  bytes.resize(54 + 3 * 32 + 16);
  StreamSource src(bytes);
  const Picture p = decodeBands(src, Source::Path, ZIRK_FORMAT_RGB888, 10, 10, 4);
  EXPECT_EQ(p.results, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_FALSE(p.linkedAfter);
  StreamSource full(makeBmp(s));
  const Decoded ref = decodeWhole(full, Source::Memory, ZIRK_FORMAT_RGB888, 10, 10);
  // Rows are read top row first: the band that meets the end stops there, so of the three
  // stored rows only those of the last band (rows 8 and 9) are written.
  const size_t split = 8 * 10 * 3;
  EXPECT_TRUE(
      std::all_of(p.pixels.begin(), p.pixels.begin() + split, [](uint8_t b) { return b == 0xA5; }));
  EXPECT_TRUE(std::equal(p.pixels.begin() + split, p.pixels.end(), ref.pixels.begin() + split));
}

TEST(BmpBand, OnlyPathAndMemoryStreamsAreTaken) {
  StreamSource src(makeBmp(specOf(8, 8, 24, false)));
  for (Source kind : {Source::File, Source::Callback}) {
    Record rec(src, kind, ZIRK_FORMAT_RGB888);
    auto band = outBuffer(8, 8, ZIRK_FORMAT_RGB888);
    EXPECT_EQ(VELMZIRKI_DecodeBMPLine(rec.get(), band.data(), 8, 8, 8), 0);
    EXPECT_EQ(rec->pDecodeState, nullptr);
  }
}

}  // namespace
}  // namespace yav::test::bmp
