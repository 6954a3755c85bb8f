// Cases found by fuzzing the decoder, each written here as the smallest file and request that
// show it: the decode stays inside the caller's buffer and gives the right pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_base.h"

namespace yav::test {
namespace {

// A clamped placement that narrows the picture to a buffer thinner (or shorter) than the
// picture's aspect: the output is the centred part of the full-size decode.
TEST(HostileInput, ClampedPlacementStaysInsideANarrowBuffer) {
  YAV_REQUIRE_TOOL("cjpeg");
  constexpr int W = 64, H = 16;
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(W, H, 3, 9), {});
  const Decoded full = decodeMemory(jpeg, W, H, ZIRK_COLOR_RGBA8888);
  ASSERT_EQ(full.status, Status::Ok);
  struct Case {
    int w, h;
    uint32_t rotation;
  };
  for (const Case c : {Case{4, 16, 0}, Case{64, 3, 0}, Case{16, 4, ZIRK_OPT_ROTATE_270},
                       Case{10, 16, ZIRK_OPT_ROTATE_180}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " turn " << c.rotation);
    const Decoded d =
        decodeMemory(jpeg, c.w, c.h, ZIRK_COLOR_RGBA8888, ZIRK_OPT_FIT_CLAMP | c.rotation);
    ASSERT_EQ(d.status, Status::Ok);
    if (c.rotation != 0) continue;  // the turns have tests of their own
    const int x0 = (W - c.w) / 2, y0 = (H - c.h) / 2;
    for (int y = 0; y < c.h; ++y)
      ASSERT_EQ(0, std::memcmp(&d.pixels[static_cast<size_t>(y) * c.w * 4],
                               &full.pixels[(static_cast<size_t>(y0 + y) * W + x0) * 4],
                               static_cast<size_t>(c.w) * 4))
          << "row " << y;
  }
}

// A progressive image whose scans of a component two blocks tall number more maps than a
// state keeps: a plain decode needs no maps, and gives the pixels of the same coefficients
// in one baseline scan.
TEST(HostileInput, ProgressiveScansBeyondTheMapCountDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  YAV_REQUIRE_TOOL("jpegtran");
  constexpr int W = 48, H = 40;
  const std::vector<uint8_t> baseline = encodeWithTool(makePicture(W, H, 3, 4), {"-sample", "2x2"});
  // Sixteen luma scans of four coefficients each count two maps apiece.
  std::string script = "0,1,2: 0-0, 0, 0;\n";
  for (int ss = 1; ss <= 61; ss += 4)
    script += "0: " + std::to_string(ss) + "-" + std::to_string(std::min(ss + 3, 63)) + ", 0, 0;\n";
  script += "1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";
  TempDir dir;
  writeFileBytes(dir / "scans.txt", std::vector<uint8_t>(script.begin(), script.end()));
  const ToolResult t = runTool({"jpegtran", "-scans", (dir / "scans.txt").string()}, baseline);
  ASSERT_EQ(t.exitCode, 0) << t.err;
  ASSERT_TRUE(isProgressive(t.out));
  const Decoded want = decodeMemory(baseline, W, H, ZIRK_COLOR_RGBA8888);
  const Decoded got = decodeMemory(t.out, W, H, ZIRK_COLOR_RGBA8888);
  ASSERT_EQ(want.status, Status::Ok);
  ASSERT_EQ(got.status, Status::Ok);
  EXPECT_EQ(got.pixels, want.pixels);
}

}  // namespace
}  // namespace yav::test
