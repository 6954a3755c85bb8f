// The scalers under failing allocations: a failed call writes nothing and says so where it
// has a result.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "alloc_failure/failing_allocator.h"
#include "yavcoder/yav_scaler.h"

namespace {

using yav::test::failEachInTurn;
using yav::test::Failing;

// Runs two scalers while allocations are made to fail, and judges each run by a destination filled
// with a known value beforehand. OlkScale has a result to branch on; olk_resize_yuv420 is called
// without one, so its failure is read from the first luma byte still holding the fill.
TEST(FailingAllocations, OlkScaleReportsZeroAndWritesNothing) {
  std::vector<uint16_t> src(40 * 30);
  // The cast keeps the low 16 bits of the product, so neighbours differ widely: 0, 31153, 62306,
  // 27923.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 2654435761u);
  for (const int dstSide : {20, 70}) {  // the shrinking and the enlarging worker
    int failures = 0;
    const auto sweep = failEachInTurn(Failing::Allocations, [&] {
      std::vector<uint16_t> dst(size_t(dstSide) * size_t(dstSide), 0x1234);
      const auto before = dst;
      if (OlkScale(src.data(), 40, 30, dst.data(), dstSide, dstSide, 2) == 0) {
        ++failures;
        EXPECT_EQ(dst, before);
      } else {
        EXPECT_NE(dst, before);
      }
    });
    EXPECT_TRUE(sweep.finished);
    EXPECT_GE(sweep.failurePoints, 1u);
    EXPECT_EQ(size_t(failures), sweep.failurePoints);
  }
}

TEST(FailingAllocations, PaddedYuvScaleWritesNothing) {
  std::vector<uint8_t> src(8 * 8 * 3 / 2, 200);
  uint8_t* srcTable[] = {src.data()};
  std::vector<uint8_t> luma(10 * 6), u(5 * 3), v(5 * 3);
  std::vector<uint8_t*> rows;
  for (int r = 0; r < 6; ++r) rows.push_back(luma.data() + r * 10);
  for (int r = 0; r < 3; ++r) rows.push_back(u.data() + r * 5);
  for (int r = 0; r < 3; ++r) rows.push_back(v.data() + r * 5);
  int failures = 0;
  failEachInTurn(Failing::Allocations, [&] {
    // Refilled in every run, because a successful scale overwrites luma and its bytes would make a
    // later failure look like a success.
    std::fill(luma.begin(), luma.end(), 7);
    olk_resize_yuv420(srcTable, rows.data(), 8, 8, 10, 6);
    if (luma[0] == 7) {
      ++failures;
      EXPECT_EQ(luma, std::vector<uint8_t>(luma.size(), 7));
    }
  });
  EXPECT_EQ(failures, 1);
}

}  // namespace
