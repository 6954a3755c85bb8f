// Makes the library's allocations and thread starts fail on demand. The test program is
// linked with --wrap for malloc, calloc, realloc and pthread_create, so the library itself
// carries no hook; calls from shared libraries (the C++ runtime, libpng) are not affected.
#pragma once

#include <cstddef>
#include <functional>

namespace yav::test {

struct SweepResult {
  size_t failurePoints = 0;  // allocations (or thread starts) made by a run that fails none
  bool finished = false;     // the sweep reached a run that failed nothing
};

enum class Failing { Allocations, ThreadStarts };

// Runs body once with nothing failing to count the calls, then once for each call n,
// failing the n-th call of that run (and only it). body must check its own result: that
// the call reported failure, fell back, or wrote nothing. LeakSanitizer reports any leak
// when the program ends.
SweepResult failEachInTurn(Failing what, const std::function<void()>& body);

struct AllocationTally {
  size_t calls = 0;
  size_t bytes = 0;    // the sum of the sizes asked for, freed or not
  size_t largest = 0;  // the largest single request
};

// Runs body once, failing nothing, and counts the allocations that it asks for.
AllocationTally tallyAllocations(const std::function<void()>& body);

}  // namespace yav::test
