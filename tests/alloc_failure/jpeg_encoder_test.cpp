// The JPEG encoder under failing allocations and thread starts: a strip whose thread cannot
// start is encoded on the calling thread, and a failed allocation fails the encode cleanly.
#include <gtest/gtest.h>

#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "yavcoder/yav_jpeg_encoder.h"
#include "yavcoder/yav_runtime.h"

namespace {

using yav::test::failEachInTurn;
using yav::test::Failing;

// Three bytes per pixel, as RGB888 needs. The shifted term moves the sequence on every 128 bytes,
// so it does not repeat every 256: byte 128 is 896 + 1, stored as 129.
std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + (i >> 7));
  return p;
}

std::vector<uint8_t> encodeStrips(VelmZirkRawInfo raw, bool& ok) {
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  ok = VELMZIRK_PEncodeJpegToBuffer(&raw, &buffer, &size, 80) == 1;
  std::vector<uint8_t> out;
  // A failed encode copies zero bytes even if it handed back a buffer, so the reported size is
  // used only on success.
  if (buffer) out.assign(buffer, buffer + (ok ? size : 0));
  VELMZIRK_OsFree(buffer);
  return out;
}

TEST(FailingThreadStarts, StripsWhoseThreadCannotStartRunOnTheCaller) {
  std::vector<uint8_t> pixels = pattern(48, 520);
  VelmZirkRawInfo raw = {48, 520, pixels.data(), 0, 0, 0, 0, 0, ZIRK_FORMAT_RGB888, nullptr};
  bool ok = false;
  const std::vector<uint8_t> expected = encodeStrips(raw, ok);
  ASSERT_TRUE(ok);
  const auto sweep = failEachInTurn(Failing::ThreadStarts, [&] {
    bool done = false;
    EXPECT_EQ(encodeStrips(raw, done), expected);
    EXPECT_TRUE(done);
  });
  // An exact count: a change in how many threads 520 rows start fails here even when the bytes
  // still match.
  EXPECT_EQ(sweep.failurePoints, 6u);
}

TEST(FailingAllocations, EveryEncoderAllocationFailsTheEncodeWithoutLeaks) {
  std::vector<uint8_t> pixels = pattern(40, 520);
  VelmZirkRawInfo raw = {40, 520, pixels.data(), 0, 0, 0, 0, 0, ZIRK_FORMAT_RGB888, nullptr};
  bool ok = false;
  const std::vector<uint8_t> expected = encodeStrips(raw, ok);
  ASSERT_TRUE(ok);
  failEachInTurn(Failing::Allocations, [&] {
    bool done = false;
    const std::vector<uint8_t> got = encodeStrips(raw, done);
    // A run that succeeds despite a failed allocation must still give the undisturbed bytes.
    if (done) {
      EXPECT_EQ(got, expected);
    }
  });
  // The MCU-row interface: a failed growth leaves nothing behind.
  VelmZirkRawInfo small = raw;
  // Shares the 520-row pixel buffer and reads only its first 40 rows.
  small.height = 40;
  failEachInTurn(Failing::Allocations, [&] {
    OlkJpegEncDestDesc desc = {OLK_DEST_MEMORY, nullptr, nullptr, 0};
    OlkJpegEncOptions options = {100, nullptr, 0};
    OlkJpegEncInfo* ctx = olk_jpeg_enc_mcu_init(&small, &desc, &options, nullptr);
    if (!ctx) {
      // Without a context there is no finish call to hand the buffer over, so it is released
      // through the descriptor.
      VELMZIRK_OsFree(desc.pBuffer);
      return;
    }
    bool failed = false;
    // The process call advances `next`; the loop ends at row 40 or at the first call that returns
    // 0.
    for (uint32_t next = 0; !failed && next < 40;)
      failed = olk_jpeg_enc_muc_process(ctx, nullptr, &next) == 0;
    uint8_t* buffer = nullptr;
    // Starts nonzero so that the zero expected after a failure must have been written by the
    // finish call, which runs on both outcomes.
    uint32_t size = 7;
    olk_jpeg_enc_mcu_finish(ctx, &buffer, &size);
    if (failed) {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_EQ(size, 0u);
    }
    VELMZIRK_OsFree(buffer);
  });
}

}  // namespace
