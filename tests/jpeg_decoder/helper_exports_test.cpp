// The small exported helpers of the decoder: greatest common divisor, integer log, and the
// aligned allocator with its sample arrays.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "yavcoder/yav_jpeg_decoder.h"

namespace yav::jpeg {
namespace {

TEST(Exports, GreatestCommonDivisor) {
  EXPECT_EQ(ZIRKJ_GetGCD(24, 16), 8);
  // A remainder loop in C++ turns -6 and 4 into -2, since % keeps the dividend's sign; the result
  // must still be positive.
  EXPECT_EQ(ZIRKJ_GetGCD(-6, 4), 2);
  EXPECT_EQ(ZIRKJ_GetGCD(7, 0), 7);
}

TEST(Exports, AlignedAllocatorAndSampleArrays) {
  // A request for zero bytes must also give a non-null, aligned pointer that can be freed.
  for (size_t n : {size_t{0}, size_t{1}, size_t{100}}) {
    void* p = ZIRK_FakeMalloc(nullptr, n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    ZIRK_FakeFree(p);
  }
  ZIRK_FakeFree(nullptr);
  // Starts non-zero so that the 0 expected below shows the call wrote it.
  uint32_t remainder = 99;
  uint8_t** rows = ZIRKJ_AllocSampleArry(nullptr, 100, 3, &remainder);
  ASSERT_NE(rows, nullptr);
  // Rows 100 samples wide lie 128 bytes apart, so the width is not the stride.
  EXPECT_EQ(rows[1] - rows[0], 128);
  EXPECT_EQ(remainder, 0u);
  // The samples go first, because their address is read from the pointer array freed next.
  ZIRK_FakeFree(rows[0]);
  ZIRK_FakeFree(rows);
}

TEST(IntegerLog, HalvingsBeforeZeroLessOne) {
  // Halving truncates toward zero, so negatives end too: -8, -4, -2, -1, 0 is four halvings, less
  // one gives 3. Zero needs none, hence -1.
  const struct {
    int32_t n, log;
  } cases[] = {{0, -1}, {1, 0},   {2, 1},   {3, 1},  {4, 2},  {8, 3},          {-8, 3},
               {-1, 0}, {255, 7}, {256, 8}, {16, 4}, {64, 6}, {INT32_MAX, 30}, {INT32_MIN, 31}};
  for (const auto& c : cases) EXPECT_EQ(ZIRKJ_LOGN(c.n), c.log) << c.n;
}

}  // namespace
}  // namespace yav::jpeg
