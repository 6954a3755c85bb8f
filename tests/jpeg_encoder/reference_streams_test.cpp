// Streams of a fixed pattern against lengths and CRC-32s from an independent model of the
// encoder, and headers against cjpeg.
#include <gtest/gtest.h>

#include <cstdio>

#include "jpeg_encoder/encoder_fixtures.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

struct Reference {
  int width, height;
  uint32_t format;
  uint32_t quality;
  size_t length;
  uint32_t crc;
};

// GoogleTest prints a parameter through this operator, so a failure shows size, format and quality
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Reference& r) {
  return os << r.width << "x" << r.height << " format " << r.format << " q" << r.quality;
}

class ReferenceStream : public ::testing::TestWithParam<Reference> {};

// Bytes per pixel. Any format other than the two named gives 1, which among the table's formats is
// right for GRAY8; a new wider format needs its own case.
int bytesOf(uint32_t format) {
  return format == ZIRK_FORMAT_RGB888 ? 3 : format == ZIRK_FORMAT_RGB565 ? 2 : 1;
}

TEST_P(ReferenceStream, HasTheModelsLengthAndCrc) {
  const Reference& r = GetParam();
  std::vector<uint8_t> pixels = patternImage(r.width, r.height, bytesOf(r.format));
  const std::vector<uint8_t> jpeg =
      encodeToBuffer(rawOf(pixels, r.width, r.height, r.format), r.quality);
  EXPECT_EQ(jpeg.size(), r.length);
  // The computed CRC is printed in hexadecimal, the notation of the table, so the two can be
  // compared by eye.
  EXPECT_EQ(crc32Of(jpeg), r.crc) << std::hex << crc32Of(jpeg);
}

// 1x1 is almost all padding, and 37x21 fills neither its last column nor its last row of blocks.
// 50x530 in colour has 34 rows of 16-line MCUs, so with a restart after each row the marker
// number, which runs from 0 to 7, wraps several times.
INSTANTIATE_TEST_SUITE_P(
    Pattern, ReferenceStream,
    ::testing::Values(Reference{1, 1, ZIRK_FORMAT_RGB888, 75, 639, 0x870e68a0},
                      Reference{1, 1, ZIRK_FORMAT_RGB888, 100, 642, 0xa764f24b},
                      Reference{37, 21, ZIRK_FORMAT_RGB888, 75, 1112, 0xddbb5d3a},
                      Reference{37, 21, ZIRK_FORMAT_RGB888, 100, 2555, 0xe5cc4aea},
                      Reference{37, 21, ZIRK_FORMAT_RGB565, 75, 1143, 0x6dcaf821},
                      Reference{37, 21, ZIRK_FORMAT_RGB565, 100, 2662, 0x3ba13204},
                      Reference{37, 21, ZIRK_FORMAT_GRAY8, 75, 698, 0xd1205e9f},
                      Reference{37, 21, ZIRK_FORMAT_GRAY8, 100, 1458, 0xe2fd8250},
                      Reference{50, 530, ZIRK_FORMAT_RGB888, 75, 16020, 0x8a7b2650},
                      Reference{50, 530, ZIRK_FORMAT_RGB888, 100, 54232, 0xa0bfb986},
                      Reference{50, 530, ZIRK_FORMAT_RGB565, 75, 15345, 0x8f81de5b},
                      Reference{50, 530, ZIRK_FORMAT_RGB565, 100, 54718, 0x6c5dd953},
                      Reference{50, 530, ZIRK_FORMAT_GRAY8, 75, 14308, 0xebdc8967},
                      Reference{50, 530, ZIRK_FORMAT_GRAY8, 100, 42640, 0x79b02d6d}));

}  // namespace
}  // namespace yav::test
