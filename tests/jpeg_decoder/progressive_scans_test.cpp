// The scans of a progressive file: snapshot numbers count block rows, a scan entered and saved
// again stands where it stood, and an MCU's sample width follows the scan in a region state.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

// Vertical factor of each component id, and each scan's component count and first id, read
// from the file's own frame and scan headers.
struct ScanList {
  std::map<int, int> vFactor;
  std::vector<std::pair<int, int>> scans;
};
ScanList readScans(const std::vector<uint8_t>& f) {
  ScanList l;
  size_t i = 2;
  while (i + 4 <= f.size() && f[i] == 0xFF) {
    const int m = f[i + 1];
    const size_t len = static_cast<size_t>(f[i + 2]) << 8 | f[i + 3];
    if (m == 0xC2 || m == 0xC0) {
      for (int c = 0; c < f[i + 9]; ++c) l.vFactor[f[i + 10 + 3 * c]] = f[i + 11 + 3 * c] & 15;
    }
    if (m == 0xDA) {
      l.scans.emplace_back(f[i + 4], f[i + 5]);
      i += 2 + len;
      while (i + 1 < f.size() &&
             !(f[i] == 0xFF && f[i + 1] != 0 && (f[i + 1] < 0xD0 || f[i + 1] > 0xD7)))
        ++i;
      continue;
    }
    i += 2 + len;
  }
  return l;
}

TEST(ScanSnapshots, NumbersCountBlockRowsOfSingleComponentScans) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(40, 40, 3, 2);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive"});
  ASSERT_FALSE(jpeg.empty());
  const ScanList list = readScans(jpeg);
  ASSERT_GT(list.scans.size(), 2u);
  jpeg::InputWindow window;
  window.openMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
  DecoderInfo* raw = nullptr;
  ASSERT_EQ(jpeg::createState(window, raw), Status::Ok);
  std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state(raw);
  ASSERT_EQ(jpeg::prepareComponents(*state), Status::Ok);
  ASSERT_EQ(jpeg::startProgressive(*state), Status::Ok);
  ASSERT_EQ(state->scanCount, list.scans.size());
  uint32_t want = 0;
  for (size_t k = 0; k < list.scans.size(); ++k) {
    EXPECT_EQ(ZIRKJ_GetSnapshotNumber(state.get(), static_cast<int32_t>(k)), want) << k;
    want +=
        list.scans[k].first > 1 ? 1u : static_cast<uint32_t>(list.vFactor.at(list.scans[k].second));
  }
  EXPECT_EQ(ZIRKJ_GetCurrentSnapshotNumber(state.get()), want);
  // A scan entered from its snapshot and saved again stands where it stood.
  ZIRKJ_ScanInfo* scan = &state->scans[1];
  const ZIRKJ_EntropySnapshot before = scan->position;
  ASSERT_EQ(ZIRKJ_LoadScanInfo(state.get(), scan), 0);
  ZIRKJ_SaveScanInfo(state.get(), scan);
  EXPECT_EQ(scan->position.streamPos, before.streamPos);
  EXPECT_EQ(state->compsInScan, list.scans[1].first);
}

// Source pixels across an MCU of each scan of a 4:2:0 progressive file 96 pixels wide: 16 in an
// interleaved scan; in a region state 8 in a luma-only scan and 16 in a chroma-only one.
TEST(ProgressiveScans, McuSampleWidthFollowsTheScanInARegionState) {
  YAV_REQUIRE_TOOL("cjpeg");
  const Image picture = makePicture(96, 32, 3, 7);
  const std::vector<uint8_t> jpeg = encodeWithTool(picture, {"-progressive", "-sample", "2x2"});
  ASSERT_FALSE(jpeg.empty());
  PreparedDecode prepared(jpeg, 96, 32, ZIRK_COLOR_RGBA8888, 0, 0);
  ASSERT_TRUE(ok(prepared.status));
  auto& state = prepared.state;
  ASSERT_TRUE(ok(jpeg::startProgressive(*state)));
  bool sawLuma = false, sawChroma = false;
  for (uint32_t k = 0; k < state->scanCount; ++k) {
    ASSERT_EQ(ZIRKJ_LoadScanInfo(state.get(), &state->scans[k]), 0) << k;
    const bool single = state->compsInScan == 1;
    const bool luma = single && state->pScanComp[0]->index == 0;
    sawLuma = sawLuma || luma;
    sawChroma = sawChroma || (single && !luma);
    state->pScanMaps = nullptr;
    EXPECT_EQ(ZIRKJ_GetMcuSampleWidth(state.get()), 16) << k;
    state->pScanMaps = state->scanMaps;
    EXPECT_EQ(ZIRKJ_GetMcuSampleWidth(state.get()), luma ? 8 : 16) << k;
  }
  state->pScanMaps = nullptr;
  EXPECT_TRUE(sawLuma && sawChroma);
}

}  // namespace
}  // namespace yav::test
