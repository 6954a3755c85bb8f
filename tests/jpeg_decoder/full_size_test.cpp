// Full-size decodes against the reference decoder.
#include <gtest/gtest.h>

#include "jpeg_test_util.h"
#include "support/test_support.h"

namespace yav::test {
namespace {

struct Layout {
  const char* name;
  int width, height;
  bool gray;
  std::vector<std::string> args;
};

// googletest finds this by argument lookup, so it must stay in the namespace of Layout; failures
// then show the layout's name instead of its raw bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class EveryLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(EveryLayout, MatchesReferenceDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("djpeg");
  const Layout& l = GetParam();
  const Image picture = makePicture(l.width, l.height, l.gray ? 1 : 3);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, l.args);
  ASSERT_FALSE(jpeg.empty());
  Image ref;
  // The same file goes through both decoders, so the loss from encoding cancels out and only
  // differences between the decoders remain.
  ASSERT_TRUE(referenceDecode(jpeg, ref));
  const Decoded d = decodeMemory(jpeg, l.width, l.height, 7);
  ASSERT_EQ(d.status, Status::Ok);
  EXPECT_TRUE(matchesReference(d.pixels, ref, l.gray));
}

// Sizes are mostly no multiple of the iMCU, so partly filled edge units are covered. In "mixed"
// the chroma factors 1x2 against luma 2x2 halve the chroma in width only.
const Layout kLayouts[] = {
    {"baseline420", 64, 48, false, {"-quality", "90"}},
    {"odd420", 37, 29, false, {"-quality", "75"}},
    {"s444", 33, 17, false, {"-sample", "1x1"}},
    {"s422", 41, 23, false, {"-sample", "2x1"}},
    {"s440", 19, 35, false, {"-sample", "1x2"}},
    {"s411", 45, 21, false, {"-sample", "4x1"}},
    {"mixed", 30, 30, false, {"-sample", "2x2,1x2,1x2"}},
    {"gray", 31, 27, true, {"-grayscale"}},
    {"restart1", 50, 40, false, {"-restart", "1B"}},
    {"restart5", 50, 40, false, {"-restart", "5B"}},
    {"optimized", 50, 40, false, {"-optimize"}},
    {"progressive", 64, 48, false, {"-progressive"}},
    {"progressiveOdd", 37, 29, false, {"-progressive", "-quality", "95"}},
    {"progressiveRestart", 50, 40, false, {"-progressive", "-restart", "1B"}},
    {"progressiveGray", 33, 21, true, {"-progressive", "-grayscale"}},
    {"progressive444", 23, 31, false, {"-progressive", "-sample", "1x1"}},
    {"tiny", 1, 1, false, {}},
    {"twoWide", 2, 9, false, {"-progressive"}},
};

// The names become part of the test names, so each must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace yav::test
