// computeSampleSize on worked examples: halve until the tested side drops below its request.
#include <gtest/gtest.h>

#include "yavcoder/yav_java.h"

namespace {

TEST(ComputeSampleSize, TestsTheLongSideWithMode0AndTheShortOneOtherwise) {
  struct Case {
    int32_t w, h, reqW, reqH, mode, expected;
  };
  const Case cases[] = {
      {4000, 3000, 500, 500, 0, 8},  // widths 2000, 1000, 500 pass; 250 < 500
      {4000, 3000, 500, 500, 1, 4},  // heights 1500, 750 pass; 375 < 500
      {3000, 4000, 500, 500, 0, 8},  // portrait: the height is the long side
      {3000, 4000, 500, 500, 1, 4}, {1, 1000, 7, 7, 0, 1},  // half the width is 0
      {1000, 1, 7, 7, 1, 1},        {8, 8, 1, 1, 0, 8},     // halving ends when a half becomes 0
      {100, 100, 1000, 1000, 0, 1},                         // already below the request
  };
  for (const Case& c : cases)
    EXPECT_EQ(computeSampleSize(c.w, c.h, c.reqW, c.reqH, c.mode), c.expected)
        << c.w << "x" << c.h << " for " << c.reqW << "x" << c.reqH << " mode " << c.mode;
}

}  // namespace
