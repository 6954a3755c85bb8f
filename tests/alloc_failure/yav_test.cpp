// The YAV codec under failing allocations: the encoders and the decode of
// plain 16-bit streams allocate nothing; the other decodes fail cleanly.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "yavcoder/yav_yav.h"

namespace {

using Bytes = std::vector<uint8_t>;
using yav::test::failEachInTurn;
using yav::test::Failing;

// Runs the encoders and decoders while allocations are made to fail. One small noise image goes
// through three encoders, and each stream goes back through its own decoders in the same swept
// body, which must meet no failure point. A short stream written out by hand then covers a decode
// that allocates twice.
constexpr int kW = 13, kH = 9;

Bytes noise() {
  // The fixed seed makes the noise the same in every run, so a mismatch can be reproduced.
  std::mt19937 rng(1);
  Bytes b(2 * kW * kH);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

TEST(YavAllocations, EncodersAndPlainDecodesAllocateNothing) {
  const Bytes pixels = noise();
  Bytes full(4096), lite(4096), stn(4096), raw(4096), bytes(4096), out(2 * kW * kH);
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    EXPECT_GT(YavEncodeImage(pixels.data(), full.data(), raw.data(), kW, kH), 0);
    EXPECT_GT(YavEncodeImageLite(pixels.data(), lite.data(), raw.data(), bytes.data(), kW, kH), 0);
    EXPECT_GT(YavEncodeImagePartialSTN(pixels.data(), stn.data(), raw.data(), kW, kH, kH), 0);
    EXPECT_NE(YavDecoder_DecodeFrame(full.data(), out.data()), 0u);
    EXPECT_EQ(out, pixels);
    EXPECT_NE(YavDecoder_DecodeFrameLite(lite.data(), out.data()), 0u);
    EXPECT_EQ(out, pixels);
    EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ALL(stn.data(), out.data()), 0u);
    EXPECT_EQ(out, pixels);
    EXPECT_NE(YavDecoder_DecodeFrame_PartialSTN_ONE(stn.data(), out.data()), 0u);
  });
  // Zero means that no call in the body reached an allocation the sweep could fail.
  EXPECT_EQ(sweep.failurePoints, 0u);
}

TEST(YavAllocations, DecodesWithWorkBuffersFailCleanly) {
  // 2 x 1, both pixels escaped; 21-byte header with an alpha plane, 24-bit output.
  const Bytes stream = {0x5A, 0x42, 0x02, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x48, 0x20, 0x00,
                        0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x3F,
                        0x80, 0x00, 0x00, 0x00, 0x35, 0x12, 0xFF, 0xFF, 0x00, 0x00};
  const Bytes expected = {0x10, 0x44, 0xA8, 0xFF, 0xF8, 0xFC, 0xF8, 0xFF};
  int failures = 0;
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    // 0xAB occurs nowhere in expected, so a byte the decoder wrote correctly cannot pass for an
    // untouched one.
    Bytes out(expected.size(), 0xAB);
    // Cleared in each run, so a -1 seen afterwards comes from this decode and not from an earlier
    // one.
    YavDec_LastErr = 0;
    if (YavDecoder_DecodeFrame(stream.data(), out.data()) == 0) {
      ++failures;
      EXPECT_EQ(YavDec_LastErr, -1);
      EXPECT_EQ(out, Bytes(expected.size(), 0xAB));
    } else {
      EXPECT_EQ(out, expected);
    }
  });
  EXPECT_EQ(sweep.failurePoints, 2u);  // the pixel buffer and the alpha buffer
  // Equal to the failure points: losing either buffer has to end the decode with 0.
  EXPECT_EQ(failures, 2);
}

}  // namespace
