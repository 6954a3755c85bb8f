// The progressive row transform: the whole-row transform against the kernel block by block,
// the crop transform's columns against the whole row's, and the region transform at each
// sample size.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// The progressive row transform equals the accurate kernel run block by block over the same
// coefficient row, and counts the rows of the picture.
TEST(ProgressiveRowTransform, EqualsTheKernelBlockByBlockAndCountsRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(40, 20, 3, 5);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 40, 20, ZIRK_COLOR_RGBA8888, 0, 0xEE);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  ZIRKJ_SetupiMcu(state.get());
  ASSERT_EQ(state->totalIMcuRows, 2u);

  // Moderate random coefficients in every block of the row.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-60, 60);
  const size_t count = state->coefOffset[state->numComponents];
  for (size_t i = 0; i < count; ++i) state->coefStore.data()[i] = static_cast<int16_t>(value(rng));

  // Rows of 48 samples (three MCUs of 16) for each component, 8 x v rows each.
  const int comps = state->numComponents;
  std::vector<std::vector<uint8_t>> got(comps), want(comps);
  std::vector<std::vector<uint8_t*>> gotRows(comps), wantRows(comps);
  std::vector<uint8_t**> lists(comps);
  for (int c = 0; c < comps; ++c) {
    const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
    const size_t width = 3 * k.hSampFactor * 8, height = 8 * k.vSampFactor;
    got[c].assign(width * height, 0);
    want[c].assign(width * height, 1);
    for (size_t y = 0; y < height; ++y) {
      gotRows[c].push_back(got[c].data() + y * width);
      wantRows[c].push_back(want[c].data() + y * width);
    }
    lists[c] = gotRows[c].data();
    const int16_t* coef = state->coefStore.data() + state->coefOffset[c];
    const uint8_t* range = (c == 0 ? state->pRangeLimit : state->pRangeLimitChroma) + 128;
    for (uint32_t by = 0; by < k.vSampFactor; ++by)
      for (uint32_t bx = 0; bx < 3 * k.hSampFactor; ++bx, coef += 64)
        ZIRKJ_DoIdct_islow(range, k.pIDctMult, coef, wantRows[c].data() + 8 * by, 8 * bx);
  }
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROW_MORE});
  for (int c = 0; c < comps; ++c) EXPECT_EQ(got[c], want[c]) << "component " << c;
  EXPECT_EQ(state->iMcuRow, 1u);
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  EXPECT_EQ(state->iMcuRow, 2u);
  EXPECT_EQ(ZIRKJ_ProgIDct(state.get(), nullptr), uint32_t{ZIRK_STATUS_FAIL});
}

// The crop transform writes the whole-row transform's columns of the MCUs that hold the crop's
// columns, from the first of them at column 0, and nothing else.
TEST(ProgressiveRowTransform, CropColumnsAreTheWholeRowsColumns) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(144, 16, 3, 8);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 144, 16, ZIRK_COLOR_RGBA8888, 0, 0);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  ZIRKJ_SetupiMcu(state.get());
  ASSERT_EQ(state->totalIMcuRows, 1u);
  ASSERT_EQ(state->numComponents, 3);
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> value(-60, 60);
  for (size_t i = 0; i < state->coefOffset[3]; ++i)
    state->coefStore.data()[i] = static_cast<int16_t>(value(rng));

  struct Planes {
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::vector<uint8_t*>> rows;
    std::vector<uint8_t**> lists;
  };
  auto planes = [&](uint8_t fill) {
    Planes p;
    p.data.resize(3);
    p.rows.resize(3);
    for (int c = 0; c < 3; ++c) {
      const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
      const size_t width = 9 * k.hSampFactor * 8, height = 8 * k.vSampFactor;
      p.data[c].assign(width * height, fill);
      for (size_t y = 0; y < height; ++y) p.rows[c].push_back(p.data[c].data() + y * width);
      p.lists.push_back(p.rows[c].data());
    }
    return p;
  };
  Planes whole = planes(0), crop = planes(0xEE);
  ASSERT_EQ(ZIRKJ_ProgIDct(state.get(), whole.lists.data()), uint32_t{ZIRK_STATUS_ROWS_DONE});
  state->iMcuRow = 0;

  // Columns 70 .. 109 lie in MCUs 4 .. 6: luma 64 .. 111, chroma 32 .. 55.
  jpeg::setOutputWindow(*state, 70, 0, 40, 16, true);
  const uint32_t st = ZIRKJ_ProgIDctPartial(state.get(), crop.lists.data());
  ASSERT_EQ(st, uint32_t{ZIRK_STATUS_ROWS_DONE});
  const size_t startX[3] = {64, 32, 32}, endX[3] = {112, 56, 56};
  for (int c = 0; c < 3; ++c) {
    const size_t width = c == 0 ? 144 : 72, height = c == 0 ? 16 : 8;
    for (size_t y = 0; y < height; ++y)
      for (size_t x = 0; x < width; ++x) {
        // Blocks whose left column lies in [startX, endX) are written.
        const size_t blockX = startX[c] + x / 8 * 8;
        const bool written = blockX < endX[c] && blockX + (x % 8) < width;
        const uint8_t want = written ? whole.data[c][y * width + startX[c] + x] : 0xEE;
        ASSERT_EQ(crop.data[c][y * width + x], want) << c << " " << x << "," << y;
      }
  }
}

// The exported region transform serves sample sizes 1, 2, 4 and 8 with the kernel of that
// scale: over a whole-picture window it writes what the whole-row transform writes. Below 1/8
// it refuses.
TEST(ProgressiveRowTransform, RegionTransformServesSampleSizesOneToEight) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(64, 32, 3, 4);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  for (const uint32_t size : {1u, 2u, 4u, 8u}) {
    PreparedDecode prepared(jpeg, static_cast<int>(64 / size), static_cast<int>(32 / size),
                            ZIRK_COLOR_RGBA8888, 0, 0);
    ASSERT_TRUE(ok(prepared.status)) << size;
    auto& state = prepared.state;
    ASSERT_EQ(1u << state->scaleShift, size);
    ASSERT_TRUE(ok(jpeg::startProgressive(*state))) << size;
    ZIRKJ_SetupiMcu(state.get());
    std::mt19937 rng(size);
    std::uniform_int_distribution<int> value(-60, 60);
    for (size_t i = 0; i < state->coefOffset[3]; ++i)
      state->coefStore.data()[i] = static_cast<int16_t>(value(rng));
    const uint32_t side = 8 / size;
    std::vector<std::vector<uint8_t>> whole(3), region(3);
    std::vector<std::vector<uint8_t*>> wholeRows(3), regionRows(3);
    std::vector<uint8_t**> wholeLists, regionLists;
    for (int c = 0; c < 3; ++c) {
      const ZIRKJ_ComponentInfo& k = state->pCompInfo[c];
      const size_t width = 4 * k.hSampFactor * side, height = k.vSampFactor * side;
      whole[c].assign(width * height, 0);
      region[c].assign(width * height, 0xEE);
      for (size_t y = 0; y < height; ++y) {
        wholeRows[c].push_back(whole[c].data() + y * width);
        regionRows[c].push_back(region[c].data() + y * width);
      }
      wholeLists.push_back(wholeRows[c].data());
      regionLists.push_back(regionRows[c].data());
    }
    ASSERT_EQ(ZIRKJ_ProgIDct(state.get(), wholeLists.data()), uint32_t{ZIRK_STATUS_ROW_MORE});
    state->iMcuRow = 0;
    EXPECT_EQ(ZIRKJ_RegionProgIDct(state.get(), regionLists.data()), uint32_t{ZIRK_STATUS_ROW_MORE})
        << size;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(region[c], whole[c]) << size << " component " << c;
    if (size == 8) {
      // A state below 1/8 has no kernel here.
      state->iMcuRow = 0;
      state->scaleShift = 4;
      EXPECT_EQ(ZIRKJ_RegionProgIDct(state.get(), regionLists.data()), uint32_t{ZIRK_STATUS_FAIL});
    }
  }
}

}  // namespace
}  // namespace yav::test
