// Setting the decoder's stages up again on a prepared state.
#include <gtest/gtest.h>

#include <vector>

#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// Setting the stages up again on a prepared state keeps the output stage's first decisions
// and buffers, and the picture is the same.
TEST(StageSetUp, RepeatedSetUpKeepsTheDecisionsAndThePicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(29, 21, 3, 4);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  const Decoded whole = decodeMemory(jpeg, 29, 21, 0);
  ASSERT_EQ(whole.status, Status::Ok);
  PreparedDecode p(jpeg, 29, 21, ZIRK_COLOR_RGB565);
  ASSERT_EQ(p.status, Status::Ok);
  auto& state = p.state;
  std::vector<uint8_t>& pixels = p.pixels;
  const ZIRKJ_MergedWriteProc chosen = state->outputFuncs.pMergedWrite;
  uint8_t* const samples = state->pMainBuf->pSampleArray[0][0];
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(ZIRKJ_StartDecompression(state.get()), uint32_t{ZIRK_STATUS_OK});
  EXPECT_EQ(ZIRKJ_InitUpsampler(state.get()), uint32_t{ZIRK_STATUS_OK});
  EXPECT_EQ(state->outputFuncs.pMergedWrite, chosen);
  EXPECT_EQ(state->mergedMode, 2u);
  EXPECT_EQ(state->pMainBuf->pSampleArray[0][0], samples);
  const uint32_t loop = ZIRKJ_Decode_Dualcore_1to1(nullptr, nullptr, state.get(), 21);
  EXPECT_TRUE(loop == ZIRK_STATUS_ROW_MORE || loop == ZIRK_STATUS_ROWS_DONE) << loop;
  EXPECT_EQ(pixels, whole.pixels);
  // Every row is out: the loop has nothing left to do.
  EXPECT_EQ(ZIRKJ_Decode_Dualcore_1to1(nullptr, nullptr, state.get(), 21), 0u);
}

}  // namespace
}  // namespace yav::test
