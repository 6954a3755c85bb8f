/*
 * Wraps the allocator to keep a running total of live heap bytes and its highest value, from which
 * HeapMeter reports a peak above its starting point. The counters are global and atomic, so the
 * allocations of worker threads count too. Meters must not overlap, because constructing one
 * resets the base and peak for both.
 */
#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* ptr, size_t size);
void __real_free(void* ptr);
}

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};
std::atomic<int64_t> gBase{0};

void grew(void* p) {
  if (!p) return;
  const int64_t now = gLive.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                      static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = gPeak.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
  // value.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

void shrank(void* p) {
  if (p) gLive.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  grew(p);
  return p;
}

void* __wrap_calloc(size_t count, size_t size) {
  void* p = __real_calloc(count, size);
  grew(p);
  return p;
}

void* __wrap_realloc(void* ptr, size_t size) {
  // The old size has to be read before the real call, which may free the block. If that call fails
  // for a nonzero size, the old block is still live and is counted again.
  shrank(ptr);
  void* p = __real_realloc(ptr, size);
  grew(p ? p : (size ? ptr : nullptr));
  return p;
}

void __wrap_free(void* ptr) {
  shrank(ptr);
  __real_free(ptr);
}

}  // extern "C"

namespace bench {

HeapMeter::HeapMeter() {
  gBase = gLive.load();
  gPeak = gBase.load();
}

HeapMeter::~HeapMeter() = default;

size_t HeapMeter::peakBytes() const {
  const int64_t d = gPeak.load() - gBase.load();
  return d > 0 ? static_cast<size_t>(d) : 0;
}

}  // namespace bench
