// The runtime layer under failing allocations and thread starts.
#include <gtest/gtest.h>

#include "alloc_failure/failing_allocator.h"
#include "runtime/buffer.h"
#include "yavcoder/yav_runtime.h"

namespace {

using yav::test::failEachInTurn;
using yav::test::Failing;

// Sweeps failures through a buffer allocation and a thread start. Each swept body counts the runs
// in which its call failed, and both tests expect exactly one.
TEST(FailingAllocations, BufferIsEmptyWhenItsAllocationFails) {
  int failures = 0;
  const auto sweep = failEachInTurn(Failing::Allocations, [&] {
    auto b = yav::Buffer<uint32_t>::allocateZeroed(100);
    if (b.empty()) ++failures;
  });
  EXPECT_EQ(sweep.failurePoints, 1u);
  EXPECT_EQ(failures, 1);
}

void* nothing(void*) { return nullptr; }

TEST(FailingThreadStarts, FailedStartReportsZeroAndKeepsTheId) {
  int failures = 0;
  failEachInTurn(Failing::ThreadStarts, [&] {
    pthread_t id{};
    if (VELMZIRK_OsThreadCreate(nothing, nullptr, &id) == 1) {
      EXPECT_EQ(VELMZIRK_OsThreadWait(id), 0);
    } else {
      ++failures;
      // id began as pthread_t{}, so equality with a fresh one shows the failed start stored
      // nothing.
      EXPECT_TRUE(pthread_equal(id, pthread_t{}));
    }
  });
  EXPECT_EQ(failures, 1);
}

}  // namespace
