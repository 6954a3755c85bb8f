// Streams worked out by hand from the format: every encoder must write them
// byte for byte, and every decoder must read them back with its stated result.
#include <gtest/gtest.h>

#include "yav_fixtures.h"

namespace {

using yavt::Bytes;
using yavt::hex;
using yavt::Image;

const std::vector<uint16_t> kFive = {0x0000, 0x0001, 0xFFFF, 0x8000, 0x0820};

Image row(std::vector<uint16_t> px) { return Image{static_cast<int>(px.size()), 1, px}; }
Image column(std::vector<uint16_t> px) { return Image{1, static_cast<int>(px.size()), px}; }

struct Worked {
  const char* name;
  Image image;
  const char* bytes;
  uint32_t kernelResult;  // raw offset + entries read, + 2 unless a multiple of 4
};

// Alignment bytes and the entry that evens the raw count are written as zeros.
const Worked kFullStreams[] = {
    {"five_wide", row(kFive),
     "5A 42 05 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 38 87 FC"
     " 00 00 00 00 00 00 FF FF 00 80 20 08",
     28},
    {"five_high", column(kFive),
     "5A 42 01 00 05 00 00 FF 00 14 00 00 00 14 00 00 00 3A 87 FC"
     " 00 00 00 00 00 00 FF FF 00 80 20 08",
     28},
    {"one_pixel", row({0x1234}),
     "5A 42 01 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 38 00 00 00 00 34 12", 24},
    {"two_equal", row({0xBEEF, 0xBEEF}),
     "5A 42 02 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 38 00 00 02 00 EF BE", 24},
    {"two_by_two", Image{2, 2, {0x0000, 0x0020, 0x0800, 0x0820}},
     "5A 42 02 00 02 00 00 FF 00 14 00 00 00 14 00 00 00 38 F1 00 00 00 00 00 00 08 00 00", 25},
    {"flat_4x4", yavt::flatImage(4, 4, 0x5555),
     "5A 42 04 00 04 00 00 FF 00 14 00 00 00 14 00 00 00 3F FC 00"
     " EE EE 55 55 55 55 55 55 55 55 00 00",
     27},
    {"flat_8x8", yavt::flatImage(8, 8, 0x1357),
     "5A 42 08 00 08 00 00 FF 00 14 00 00 00 14 00 00 00 3F FC 40"
     " EE EE 57 13 57 13 57 13 57 13 FF FF FF FF FF FF",
     28},
};

const Worked kLiteStreams[] = {
    {"five_by_five",
     Image{5, 5,
           [] {
             std::vector<uint16_t> v;
             for (int i = 0; i < 5; ++i) v.insert(v.end(), kFive.begin(), kFive.end());
             return v;
           }()},
     "5A 42 05 00 05 00 00 FF 00 14 00 00 00 15 00 00 00 BA 00 00 06"
     " 00 00 00 00 00 00 FF FF 00 80 20 08 0F 00 FF FF",
     29},
    {"one_pixel", row({0x1234}),
     "5A 42 01 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 80 00 00 00 00 34 12", 24},
    {"two_equal", row({0xBEEF, 0xBEEF}),
     "5A 42 02 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 80 00 00 02 00 EF BE", 24},
    {"flat_4x4", yavt::flatImage(4, 4, 0x5555),
     "5A 42 04 00 04 00 00 FF 00 14 00 00 00 14 00 00 00 F0 00 00"
     " EE EE 55 55 55 55 55 55 55 55 00 00",
     27},
    {"flat_8x8", yavt::flatImage(8, 8, 0x1357),
     "5A 42 08 00 08 00 00 FF 00 14 00 00 00 14 00 00 00 F0 00 00"
     " EE EE 57 13 57 13 57 13 57 13 FF FF FF FF FF FF",
     28},
    // -10598 is dictionary position 255, the last one stored as a byte.
    {"last_byte_position", row({0x8000, 0x569A}),
     "5A 42 02 00 01 00 00 FF 00 14 00 00 00 15 00 00 00 80 00 00 FF 00 00 00 80", 25},
    // -6275 is position 256: stored raw.
    {"first_raw_position", row({0x8000, 0x677D}),
     "5A 42 02 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 C0 00 00 00 00 00 80 7D 67 00 00", 25},
    // +65504 is not in the dictionary, though -32 gives the same value modulo 65536.
    {"no_wrap_when_writing", row({0x0010, 0xFFF0}),
     "5A 42 02 00 01 00 00 FF 00 14 00 00 00 14 00 00 00 C0 00 00 00 00 10 00 F0 FF 00 00", 25},
};

const Worked kRegionStreams[] = {
    {"five_wide", row(kFive),
     "58 45 58 45 01 00 05 00 01 00 05 00 00 00 00 00 00 00 FF 00 07 00 00 00"
     " 38 87 FC 00 00 00 00 00 00 00 FF FF 00 80 20 08",
     15},
    {"one_pixel", row({0x1234}),
     "58 45 58 45 01 00 01 00 01 00 01 00 00 00 00 00 00 00 FF 00 07 00 00 00"
     " 38 00 00 00 00 00 34 12",
     11},
    {"two_equal", row({0xBEEF, 0xBEEF}),
     "58 45 58 45 01 00 02 00 01 00 02 00 00 00 00 00 00 00 FF 00 07 00 00 00"
     " 38 00 00 00 02 00 EF BE",
     11},
};

class FullStreams : public testing::TestWithParam<Worked> {};
class LiteStreams : public testing::TestWithParam<Worked> {};
class RegionStreams : public testing::TestWithParam<Worked> {};

TEST_P(FullStreams, EncodeAndDecodeByteForByte) {
  const Worked& w = GetParam();
  EXPECT_EQ(yavt::encodeFull(w.image), hex(w.bytes));
  uint32_t result = 0;
  EXPECT_EQ(yavt::decodeFull(hex(w.bytes), &result), w.image);
  EXPECT_EQ(result, w.kernelResult);
}

TEST_P(LiteStreams, EncodeAndDecodeByteForByte) {
  const Worked& w = GetParam();
  EXPECT_EQ(yavt::encodeLite(w.image), hex(w.bytes));
  uint32_t result = 0;
  EXPECT_EQ(yavt::decodeLite(hex(w.bytes), &result), w.image);
  EXPECT_EQ(result, w.kernelResult);
}

TEST_P(RegionStreams, EncodeAndDecodeByteForByte) {
  const Worked& w = GetParam();
  EXPECT_EQ(yavt::encodeRegion(w.image, 0, 0, w.image.width, w.image.height), hex(w.bytes));
  const Bytes stream = hex(w.bytes);
  std::vector<uint8_t> out(2 * w.image.px.size());
  const uint32_t result = ZB_DecodeOneFrame_A9LL_partial(stream.data(), out.data(), 1);
  EXPECT_NE(result, 0u);
  EXPECT_EQ(result, w.kernelResult);
  EXPECT_EQ(yavt::imageFromBytes(w.image.width, w.image.height, out.data()), w.image);
}

std::string nameOf(const testing::TestParamInfo<Worked>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Worked, FullStreams, testing::ValuesIn(kFullStreams), nameOf);
INSTANTIATE_TEST_SUITE_P(Worked, LiteStreams, testing::ValuesIn(kLiteStreams), nameOf);
INSTANTIATE_TEST_SUITE_P(Worked, RegionStreams, testing::ValuesIn(kRegionStreams), nameOf);

// The interior block's mode field is the 42nd and 43rd bit of a full or region
// stream and the 10th and 11th of a Lite stream for a 5 x 5 image whose first
// row steps by +32 and first column by -32 (codes of 4 bits, or flags 0).
unsigned interiorModeOf(const Bytes& stream, size_t firstBit) {
  const size_t bit = firstBit;
  const auto at = [&](size_t b) { return (stream[b / 8] >> (7 - b % 8)) & 1u; };
  return at(bit) << 1 | at(bit + 1);
}

Image steppedImage(uint16_t (*interior)(int x, int y)) {
  Image i{5, 5, {}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      i.px.push_back(x == 0 || y == 0 ? static_cast<uint16_t>(0x4000 + 32 * x - 32 * y)
                                      : interior(x, y));
  return i;
}

TEST(InteriorModes, CheapestPredictorWinsInEveryStreamKind) {
  struct Case {
    const char* name;
    uint16_t (*interior)(int, int);
    unsigned mode;
  };
  const Case cases[] = {
      // Each pixel equals its above-left neighbour: costs 80, 80 and 16.
      {"above_left", [](int x, int y) { return static_cast<uint16_t>(0x4000 + 32 * x - 32 * y); },
       2},
      // Columns repeat the first row: above costs 16, above-left 104, left 119.
      {"above", [](int x, int) { return static_cast<uint16_t>(0x4000 + 32 * x); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = steppedImage(c.interior);
    EXPECT_EQ(interiorModeOf(yavt::encodeFull(image), 17 * 8 + 41), c.mode);
    EXPECT_EQ(interiorModeOf(yavt::encodeRegion(image, 0, 0, 5, 5), 24 * 8 + 41), c.mode);
    EXPECT_EQ(interiorModeOf(yavt::encodeLite(image), 17 * 8 + 9), c.mode);
    EXPECT_EQ(yavt::decodeFull(yavt::encodeFull(image)), image);
    EXPECT_EQ(yavt::decodeLite(yavt::encodeLite(image)), image);
  }
}

}  // namespace
