// The owning buffer, the checked size helpers and the in-memory byte reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "runtime/buffer.h"
#include "runtime/byte_reader.h"
#include "runtime/checked_size.h"

namespace {

// The largest size_t: adding 1 wraps it to 0, and doubling kMax / 2 + 1 also lands on 0, so an
// unchecked product or sum would look small and valid.
constexpr size_t kMax = std::numeric_limits<size_t>::max();

TEST(CheckedSize, OverflowIsReportedNotWrapped) {
  size_t out = 0;
  // 65536 * 65535 = 4294901760 is still below 2^32, so this product fits even where size_t has 32
  // bits.
  EXPECT_TRUE(yav::checkedMul(65536, 65535, out));
  EXPECT_EQ(out, size_t{4294901760u});
  EXPECT_FALSE(yav::checkedMul(kMax / 2 + 1, 2, out));
  // The first product fits and the second does not: with a 64-bit size_t, 2^54 * 32 = 2^59, and
  // times 32 again is 2^64. Both steps need their own check.
  EXPECT_FALSE(yav::checkedMul(kMax / 1024 + 1, 32, 32, out));
  EXPECT_TRUE(yav::checkedMul(kMax / 1024, 32, 32, out));
  EXPECT_FALSE(yav::checkedAdd(kMax, 1, out));
  EXPECT_TRUE(yav::rangeFits(4, 6, 10));
  EXPECT_FALSE(yav::rangeFits(4, 7, 10));
  EXPECT_FALSE(yav::rangeFits(11, 0, 10));
  // 2 + kMax wraps to 1, so a test written as offset + length <= size would accept this range.
  EXPECT_FALSE(yav::rangeFits(2, kMax, 10));
}

TEST(Buffer, OverflowingCountGivesAnEmptyBuffer) {
  EXPECT_TRUE(yav::Buffer<uint32_t>::allocate(kMax / 2).empty());
  EXPECT_TRUE(yav::Buffer<uint8_t>::allocate(0).empty());
}

TEST(Buffer, ZeroedMoveAndRelease) {
  auto a = yav::Buffer<uint16_t>::allocateZeroed(9);
  ASSERT_FALSE(a.empty());
  for (uint16_t v : a) EXPECT_EQ(v, 0);
  a[8] = 7;
  yav::Buffer<uint16_t> b = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(b.size(), 9u);
  EXPECT_EQ(b.bytes(), 18u);
  // release() gives up ownership without freeing, so the memory stays readable through raw and the
  // caller has to free it.
  uint16_t* raw = b.release();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(raw[8], 7);
  VELMZIRK_OsFree(raw);
}

TEST(ByteReader, ReadsBothByteOrders) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  yav::ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.u16be(), 0x1234);
  EXPECT_EQ(r.u16le(), 0x7856);
  EXPECT_EQ(r.u8(), 0x9A);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.remaining(), 0u);
  yav::ByteReader s(bytes, sizeof bytes);
  EXPECT_EQ(s.u32be(), 0x12345678u);
  s.seek(1);
  EXPECT_EQ(s.u32le(), 0x9A785634u);
}

TEST(ByteReader, FailureIsStickyAndMovesNothing) {
  const uint8_t bytes[] = {1, 2, 3};
  yav::ByteReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.u16be(), 0x0102);
  EXPECT_EQ(r.u16be(), 0);  // one byte short
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.offset(), 2u);
  EXPECT_EQ(r.u8(), 0);  // stays failed although a byte is left
  yav::ByteReader s(bytes, sizeof bytes);
  EXPECT_FALSE(s.skip(kMax));
  yav::ByteReader t(bytes, sizeof bytes);
  // Position 3, just past the last byte, is a valid place to seek to; 4 is not.
  EXPECT_TRUE(t.seek(3));
  EXPECT_FALSE(t.seek(4));
  yav::ByteReader u(bytes, sizeof bytes);
  yav::ByteReader sub = u.sub(2);
  EXPECT_TRUE(sub.ok());
  EXPECT_EQ(sub.size(), 2u);
  EXPECT_EQ(u.offset(), 2u);
  // The first sub(2) moved u to offset 2, so one byte is left and a second reader of two bytes
  // comes back already failed.
  EXPECT_FALSE(u.sub(2).ok());
}

}  // namespace
