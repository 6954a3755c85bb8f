// The exported row drivers: any budget of rows per call gives the row loop's picture, and the
// crop driver fails the decode on a read error above its window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpeg/decoder/rows/image_rows.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

using jpeg::DecoderInfo;

// Drives the exported row driver with a budget of `budget` rows per call until the picture
// is out.
std::vector<uint8_t> decodeWithBudget(const std::vector<uint8_t>& jpeg, int width, int height,
                                      uint32_t budget) {
  PreparedDecode p(jpeg, width, height, ZIRK_COLOR_RGBA8888);
  if (!ok(p.status)) return {};
  auto& state = p.state;
  const bool progressive = state->pMarkers->sofKind == jpeg::kProgressive;
  if (progressive && !ok(jpeg::startProgressive(*state))) return {};
  ZIRKJ_SetupiMcu(state.get());
  for (int calls = 0; state->outputRow < static_cast<uint32_t>(height); ++calls) {
    if (calls > 10 * height + 100) return {};  // no progress
    uint32_t rows = 0;
    const int32_t st = progressive ? ZIRKJ_ProgProcessData(state.get(), nullptr, &rows, budget)
                                   : ZIRKJ_ProcessData(state.get(), nullptr, &rows, budget);
    if (st == ZIRK_STATUS_FAIL) return {};
    // A merged call writes its two rows even when only one is left in the budget.
    EXPECT_LE(rows, budget + 1);
    state->outputRow += rows;
  }
  return p.pixels;
}

// Whatever the budget of rows per call, no row group is lost or repeated: the picture equals
// that of the row loop, which asks for one row at a time.
TEST(RowDriver, AnyBudgetGivesTheRowLoopsPicture) {
  YAV_REQUIRE_TOOL("cjpeg");
  struct Case {
    int width, height;
    std::vector<std::string> args;
  };
  const Case cases[] = {{37, 29, {"-sample", "2x2"}},
                        {30, 41, {"-sample", "2x2,1x2,1x2"}},
                        {23, 9, {"-sample", "1x1"}},
                        {33, 35, {"-progressive"}},
                        {17, 16, {"-grayscale"}}};
  for (const Case& c : cases) {
    const Image picture = makePicture(c.width, c.height, 3, 9);
    const std::vector<uint8_t> jpeg = encodeWithTool(picture, c.args);
    ASSERT_FALSE(jpeg.empty());
    const Decoded whole = decodeMemory(jpeg, c.width, c.height, 7);
    ASSERT_EQ(whole.status, Status::Ok);
    for (const uint32_t budget : {1u, 2u, 3u, 16u, 1000u}) {
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " budget " << budget);
      EXPECT_EQ(decodeWithBudget(jpeg, c.width, c.height, budget), whole.pixels);
    }
  }
}

// A source over bytes that delivers a few bytes a read and fails one read, numbered from 0.
struct FlakySource {
  const std::vector<uint8_t>* bytes = nullptr;
  uint32_t pos = 0;
  int reads = 0, failAt = -1;
  static int32_t read(void* context, uint8_t* out, uint32_t n) {
    auto& s = *static_cast<FlakySource*>(context);
    if (s.reads++ == s.failAt) return -1;
    uint32_t k = static_cast<uint32_t>(s.bytes->size()) - s.pos;
    if (n < k) k = n;
    if (k > 4) k = 4;
    std::memcpy(out, s.bytes->data() + s.pos, k);
    s.pos += k;
    return static_cast<int32_t>(k);
  }
  static bool seek(void* context, uint32_t to) {
    auto& s = *static_cast<FlakySource*>(context);
    if (to > s.bytes->size()) return false;
    s.pos = to;
    return true;
  }
};

// The crop driver passes the rows above its window itself. A read error there fails the
// decode, also within the picture's last rows, where damaged data would be tolerated.
TEST(CropDriver, AReadErrorAboveTheWindowFailsTheDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(16, 20, 3, 9), {"-sample", "1x1"});
  ASSERT_FALSE(jpeg.empty());
  // Drives the crop of the bottom 4 rows with a source that fails read `failAt`; the reads made
  // when iMCU rows 1 and 2 were reached, and whether the driver failed.
  struct Run {
    int rowOne = -1, rowTwo = -1;
    bool failed = false;
  };
  auto drive = [&](int failAt) {
    Run run;
    FlakySource flaky;
    flaky.bytes = &jpeg;
    flaky.failAt = failAt;
    jpeg::InputSource source;
    source.context = &flaky;
    source.read = FlakySource::read;
    source.seek = FlakySource::seek;
    source.size = static_cast<uint32_t>(jpeg.size());
    jpeg::InputWindow window;
    if (!ok(window.openSource(source, 0))) return run;
    DecoderInfo* raw = nullptr;
    if (!ok(jpeg::createState(window, raw))) return run;
    std::unique_ptr<DecoderInfo, jpeg::StateDeleter> state(raw);
    std::vector<uint8_t> pixels(16 * 4 * 4, 0);
    jpeg::DecodeRequest r;
    r.buffer = pixels.data();
    r.width = 16;
    r.height = 20;
    r.format = ZIRK_COLOR_RGBA8888;
    r.crop = true;
    r.cropY = 16;
    r.cropWidth = 16;
    r.cropHeight = 4;
    jpeg::DecodeResult result;
    jpeg::RowWriter writer = nullptr;
    if (!ok(jpeg::setUpDecode(*state, r, result, writer))) return run;
    for (int call = 0; call < 200; ++call) {
      if (state->iMcuRow == 1 && run.rowOne < 0) run.rowOne = flaky.reads;
      if (state->iMcuRow == 2 && run.rowTwo < 0) run.rowTwo = flaky.reads;
      uint32_t rows = 0;
      const int32_t st = ZIRKJ_ProcessDataPartial(state.get(), nullptr, &rows, 1);
      state->outputRow += rows;
      if (st == static_cast<int32_t>(ZIRK_STATUS_FAIL)) run.failed = true;
      if (st == static_cast<int32_t>(ZIRK_STATUS_FAIL) ||
          st == static_cast<int32_t>(ZIRK_STATUS_ROWS_DONE))
        break;
    }
    return run;
  };
  const Run clean = drive(-1);
  ASSERT_FALSE(clean.failed);
  ASSERT_GT(clean.rowOne, 0);
  ASSERT_GT(clean.rowTwo, clean.rowOne + 1) << "row 1 needs reads of its own";
  EXPECT_TRUE(drive((clean.rowOne + clean.rowTwo) / 2).failed);
}

}  // namespace
}  // namespace yav::test
