// The leapfrog decode: two states that take iMCU rows in turn write what one thread writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "jpeg/decoder/front/dec_info.h"
#include "jpeg/decoder/state/setup.h"
#include "jpeg_test_util.h"
#include "support/test_support.h"
#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::test {
namespace {

// A master made by VELMZIRK_CreateDecInfo has to go back through its matching destroy call, so the
// unique_ptr needs this deleter.
struct RecordDeleter {
  void operator()(DecInfo* r) const { VELMZIRK_DestroyDecInfo(r); }
};

// Rows are packed without padding. Format 2 is a full luma plane plus two chroma planes halved
// both ways and rounded up: 93x151 gives 14043 + 2 * 47 * 76 = 21187 bytes. Format 0 takes 2 bytes
// a pixel, the others used here 4.
size_t bufferBytes(uint32_t format, int w, int h) {
  if (format == 2) return static_cast<size_t>(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
  return static_cast<size_t>(w) * h * (format == 0 ? 2 : 4);
}

// Two decoding states over one image and one output buffer, sharing a master.
class Leapfrog {
 public:
  // Keeps a reference to `jpeg`, so the caller's vector must outlive this object. The 0xEE fill
  // marks bytes that no thread has written.
  Leapfrog(const std::vector<uint8_t>& jpeg, int w, int h, uint32_t format, uint32_t option)
      : jpeg_(jpeg), out(bufferBytes(format, w, h), 0xEE) {
    master_.reset(VELMZIRK_CreateDecInfo(1, jpeg_.data(), static_cast<uint32_t>(jpeg_.size()),
                                         format, option));
    for (int t = 0; t < 2; ++t) {
      // Each state reads the stream through a window of its own, since the two stand at different
      // rows at times; only the bytes behind the windows are shared.
      windows_[t].openMemory(jpeg_.data(), static_cast<uint32_t>(jpeg_.size()));
      jpeg::DecoderInfo* raw = nullptr;
      EXPECT_EQ(jpeg::createState(windows_[t], raw), Status::Ok);
      states_[t].reset(raw);
      jpeg::DecodeRequest r;
      r.buffer = out.data();
      r.width = w, r.height = h;
      r.format = format;
      r.option = option;
      r.record = master_.get();
      // Both states watch the master's flag, so one storeCancel reaches both threads.
      r.cancel = &master_->cancel;
      jpeg::DecodeResult result;
      jpeg::RowWriter writer = nullptr;
      EXPECT_EQ(jpeg::setUpDecode(*raw, r, result, writer), Status::Ok);
      // Zeroed, with one entry per source row, which is more than there are iMCU rows.
      rows_.assign(static_cast<size_t>(raw->srcHeight), 0);
      params_[t] = ZIRKJ_DualDecodeParam{raw, master_.get(), nullptr, 0, 0};
    }
    // Taken only after the loop, because the second assign could move the storage. Both parameters
    // must point at the same table for the threads to share out the rows.
    for (ZIRKJ_DualDecodeParam& p : params_) p.pRowStatus = rows_.data();
  }

  ZIRKJ_DecoderInfo* state(int t) { return states_[t].get(); }
  DecInfo& master() { return *master_; }
  ZIRKJ_DualDecodeParam* param(int t) { return &params_[t]; }

  // The join comes before the return, so a test can read `out` without racing the second thread.
  void runOnTwoThreads() {
    std::thread other([this] { dualdecode_jpeg(param(1)); });
    dualdecode_jpeg(param(0));
    other.join();
  }

 private:
  const std::vector<uint8_t>& jpeg_;
  // Members are destroyed in reverse order: the states go before the windows they read and before
  // the master whose cancel flag they point at.
  std::unique_ptr<DecInfo, RecordDeleter> master_;
  jpeg::InputWindow windows_[2];
  std::unique_ptr<jpeg::DecoderInfo, jpeg::StateDeleter> states_[2];
  std::vector<uint32_t> rows_;
  ZIRKJ_DualDecodeParam params_[2];

 public:
  // Must not be resized after construction, as both states hold its data pointer.
  std::vector<uint8_t> out;
};

struct Case {
  const char* name;
  std::vector<std::string> args;
  uint32_t format, option;
  int denom = 1;  // the output is the image divided by this
};

const Case kCases[] = {
    {"4:2:0 RGB565", {}, 0, 0},
    {"4:2:0 planar", {}, 2, 0},
    {"4:4:4 RGBA", {"-sample", "1x1"}, 7, 0},
    {"4:2:2 every MCU row restarted", {"-sample", "2x1", "-restart", "1"}, 0, 0},
    {"restart every 5 MCUs, quarter turn", {"-restart", "5B"}, 8, ZIRK_OPT_ROTATE_90},
    {"gray", {"-grayscale"}, 0, 0},
    {"4:2:0 at 1/2", {}, 7, 0, 2},
    {"4:2:2 with restarts at 1/4", {"-sample", "2x1", "-restart", "2"}, 0, 0, 4},
    {"4:4:4 at 1/8", {"-sample", "1x1"}, 7, 0, 8},
};

// Neither side is a multiple of 8, so the last MCU column and row are partial. With 4:2:0 the 151
// rows make 10 iMCU rows.
constexpr int kW = 93, kH = 151;

TEST(Leapfrog, RowsTakenInTurnEqualTheOneThreadDecode) {
  YAV_REQUIRE_TOOL("cjpeg");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3, 9), c.args);
    // The only option in the table is a quarter turn, which swaps the sides: 151x93 instead of
    // 93x151.
    const bool turned = c.option != 0;
    // The exact DCT scale: the image divided by denom, truncated.
    const int w = (turned ? kH : kW) / c.denom, h = (turned ? kW : kH) / c.denom;
    const Decoded whole = decodeMemory(jpeg, w, h, c.format, c.option);
    ASSERT_EQ(whole.status, Status::Ok);
    {
      // One thread alone takes every row.
      Leapfrog run(jpeg, w, h, c.format, c.option);
      dualdecode_jpeg(run.param(0));
      EXPECT_EQ(run.out, whole.pixels);
      dualdecode_jpeg(run.param(1));  // finds every row taken, writes nothing
      EXPECT_EQ(run.out, whole.pixels);
    }
    {
      // Forced turns: A decodes, B passes and decodes the next; then B falls behind by two.
      Leapfrog run(jpeg, w, h, c.format, c.option);
      ZIRKJ_DecoderInfo* a = run.state(0);
      ZIRKJ_DecoderInfo* b = run.state(1);
      uint32_t n = 0;
      // The last argument is 0 to decode a row and 1 to pass it. Each state must go through every
      // row either way, as its place in the stream depends on the rows before.
      EXPECT_EQ(ZIRKJ_ProcessMCU(a, nullptr, &n, 1, 0), ZIRK_STATUS_ROW_MORE);
      EXPECT_EQ(ZIRKJ_ProcessMCU(b, nullptr, &n, 1, 1), ZIRK_STATUS_ROW_MORE);
      EXPECT_EQ(ZIRKJ_ProcessMCU(b, nullptr, &n, 1, 0), ZIRK_STATUS_ROW_MORE);
      EXPECT_EQ(ZIRKJ_ProcessMCU(a, nullptr, &n, 1, 1), ZIRK_STATUS_ROW_MORE);
      uint32_t r = ZIRK_STATUS_ROW_MORE;
      for (int k = 0; r == ZIRK_STATUS_ROW_MORE; ++k) {
        // Rows 0 and 1 are done, so k stands for row k + 2: A decodes rows 2 and 3, B row 4, A
        // rows 5 and 6, and so on.
        ZIRKJ_DecoderInfo* decoder = k % 3 == 2 ? b : a;
        ZIRKJ_DecoderInfo* passer = decoder == a ? b : a;
        r = ZIRKJ_ProcessMCU(decoder, nullptr, &n, 1, 0);
        const uint32_t passed = ZIRKJ_ProcessMCU(passer, nullptr, &n, 1, 1);
        // Passing the last row must report the end just as decoding it does.
        EXPECT_EQ(passed, r);
      }
      EXPECT_EQ(r, ZIRK_STATUS_ROWS_DONE);
      EXPECT_EQ(run.out, whole.pixels);
    }
    // Thread timing differs from run to run, so several rounds try more than one interleaving.
    for (int round = 0; round < 3; ++round) {
      Leapfrog run(jpeg, w, h, c.format, c.option);
      run.runOnTwoThreads();
      ASSERT_EQ(run.out, whole.pixels) << "round " << round;
    }
  }
}

TEST(Leapfrog, ACancelStopsBothThreadsAndPassingStopsAtTheWantedRows) {
  YAV_REQUIRE_TOOL("cjpeg");
  const std::vector<uint8_t> jpeg = encodeWithTool(makePicture(kW, kH, 3), {});
  {
    Leapfrog run(jpeg, kW, kH, 0, 0);
    // Joined before the decode starts, so the cancel is certain to be seen first and the buffer
    // must keep its fill.
    std::thread([&] { storeCancel(run.master(), ZIRK_STATUS_CANCELLED); }).join();
    run.runOnTwoThreads();
    EXPECT_EQ(run.out, std::vector<uint8_t>(run.out.size(), 0xEE));
  }
  {
    // A cancel while the threads run: whatever they wrote is rows of the picture.
    const Decoded whole = decodeMemory(jpeg, kW, kH, 0);
    Leapfrog run(jpeg, kW, kH, 0, 0);
    std::thread canceller([&] { storeCancel(run.master(), ZIRK_STATUS_CANCELLED); });
    run.runOnTwoThreads();
    canceller.join();
    // The cancel may land before, during or after the decode, so the number of rows written is
    // open. Each row of 93 * 2 = 186 bytes must be either untouched or complete; a half-written
    // one matches neither.
    for (size_t i = 0; i < run.out.size(); i += kW * 2) {
      const bool untouched = std::all_of(run.out.begin() + i, run.out.begin() + i + kW * 2,
                                         [](uint8_t v) { return v == 0xEE; });
      if (!untouched) {
        EXPECT_TRUE(std::equal(run.out.begin() + i, run.out.begin() + i + kW * 2,
                               whole.pixels.begin() + i));
      }
    }
  }
  {
    // Past the crop's end nothing more is read.
    Leapfrog run(jpeg, kW, kH, 0, 0);
    // The picture has 10 iMCU rows, so the end reported by the third call below comes from this
    // limit and not from the end of the picture.
    run.master().regionMode = 1;
    run.master().regionHeight = 16;
    ZIRKJ_DecoderInfo* a = run.state(0);
    EXPECT_EQ(ZIRKJ_SkipSingleiMcu(a), ZIRK_STATUS_ROW_MORE);
    uint32_t n = 0;
    EXPECT_EQ(ZIRKJ_ProcessMCU(a, nullptr, &n, 1, 1), ZIRK_STATUS_ROW_MORE);  // rows 16 to 31
    EXPECT_EQ(ZIRKJ_SkipSingleiMcu(a), ZIRK_STATUS_ROWS_DONE);
  }
  {
    // A resampled output is no exact scale: the threads end at once.
    Leapfrog run(jpeg, kW / 2 + 1, kH / 2 + 1, 0, 0);
    // The size asked for is 47x76, while the exact half is 46x75. Set-up accepts it, so it is the
    // thread function that declines and leaves the fill in place.
    run.runOnTwoThreads();
    EXPECT_EQ(run.out, std::vector<uint8_t>(run.out.size(), 0xEE));
  }
  EXPECT_EQ(dualdecode_jpeg(nullptr), nullptr);
}

}  // namespace
}  // namespace yav::test
