/*
 * Stands between the library and the allocator, to refuse one chosen call or to add up what is
 * asked for. With the linker's --wrap, a call to malloc lands in __wrap_malloc, and __real_malloc
 * reaches the true function. The wrappers consult global atomics that failEachInTurn and
 * tallyAllocations set around body, so threads started by body are counted too. That state is
 * shared by the whole process, so two sweeps or two tallies must not overlap.
 */
#include "alloc_failure/failing_allocator.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* ptr, size_t size);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*),
                          void* arg);
}

namespace {

// 0 disarmed; otherwise the 1-based index of the call that fails. Calls are counted only
// while armed.
std::atomic<size_t> gFailAt{0};
std::atomic<size_t> gCalls{0};
std::atomic<bool> gArmed{false};
std::atomic<yav::test::Failing> gWhat{yav::test::Failing::Allocations};

// Counting of request sizes while a tally runs.
std::atomic<bool> gTallying{false};
std::atomic<size_t> gTallyCalls{0};
std::atomic<size_t> gTallyBytes{0};
std::atomic<size_t> gTallyLargest{0};

void tally(size_t bytes) {
  if (!gTallying.load()) return;
  gTallyCalls.fetch_add(1);
  gTallyBytes.fetch_add(bytes);
  size_t seen = gTallyLargest.load();
  // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
  // has stored one at least as large.
  while (bytes > seen && !gTallyLargest.compare_exchange_weak(seen, bytes)) {
  }
}

bool shouldFail(yav::test::Failing kind) {
  if (!gArmed.load() || gWhat.load() != kind) return false;
  // n starts at 1, so a gFailAt of 0 matches no call, and the first run of a sweep counts without
  // failing anything.
  const size_t n = gCalls.fetch_add(1) + 1;
  return n == gFailAt.load();
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
  tally(size);
  return shouldFail(yav::test::Failing::Allocations) ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
  tally(count * size);
  return shouldFail(yav::test::Failing::Allocations) ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* ptr, size_t size) {
  tally(size);
  return shouldFail(yav::test::Failing::Allocations) ? nullptr : __real_realloc(ptr, size);
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*),
                          void* arg) {
  // pthread_create returns its error code directly; EAGAIN is its answer when resources for a
  // thread are lacking.
  if (shouldFail(yav::test::Failing::ThreadStarts)) return EAGAIN;
  return __real_pthread_create(thread, attr, entry, arg);
}

}  // extern "C"

namespace yav::test {

SweepResult failEachInTurn(Failing what, const std::function<void()>& body) {
  SweepResult result;
  gWhat = what;
  gFailAt = 0;
  gCalls = 0;
  gArmed = true;
  body();
  gArmed = false;
  result.failurePoints = gCalls.load();
  // The bound comes from the counting run. A run with a refused call may take another path and
  // make more or fewer calls, but the bound stays the same.
  for (size_t n = 1; n <= result.failurePoints; ++n) {
    gFailAt = n;
    gCalls = 0;
    gArmed = true;
    body();
    gArmed = false;
  }
  gFailAt = 0;
  result.finished = true;
  return result;
}

AllocationTally tallyAllocations(const std::function<void()>& body) {
  gTallyCalls = 0;
  gTallyBytes = 0;
  gTallyLargest = 0;
  gTallying = true;
  body();
  gTallying = false;
  AllocationTally t;
  t.calls = gTallyCalls.load();
  t.bytes = gTallyBytes.load();
  t.largest = gTallyLargest.load();
  return t;
}

}  // namespace yav::test
